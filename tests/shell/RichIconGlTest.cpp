// A rich text in a list box and a row of unit icons drawn by the real start-up.
#include "ShellGlFixture.h"

#include "GlPicture.h"

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "GAGUIIconEx.h"
#include "GAGlobals.h"
#include "GAListBoxRichItem.h"
#include "GAMain.h"
#include "GATerrainManager.h"
#include "GAUnitManager.h"
#include "YourView.h"
#include "common/RecordingGeometryBuffer.h"

TEST_F(ShellGl, RichTextAndUnitIconsAreDrawn)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    CYourView* view = CYourView::getSingletonPtr();
    CEGUI::Window* root = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "root");
    root->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
    root->setMousePassThroughEnabled(true);
    CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(root);

    // The generated icon sheet: eight 64-pixel cells to a row, in unit table order.
    const CEGUI::Image* farmer = GetUnitIcon("UIHEAD", "UnitIcons/farmer");
    ASSERT_NE(farmer, nullptr);
    RecordingGeometryBuffer cell;
    farmer->render(cell, CEGUI::Vector2f(0, 0));
    const CEGUI::Rectf area = cell.SheetArea(CEGUI::Sizef(512, 128));
    EXPECT_NEAR(area.d_min.d_x, 64.0f, 0.01f);
    EXPECT_NEAR(area.d_min.d_y, 0.0f, 0.01f);
    EXPECT_NEAR(area.getWidth(), 64.0f, 0.01f);

    auto* list = static_cast<CEGUI::Listbox*>(PlaceWindow(root, "WindowsLook/Listbox", 40, 40, 320, 120));
    auto* item = new CGAListBoxRichItem("{colour,FFFF0000}RRRRRR{colour,FF00FF00}GGGGGG\n{online,FF0000FF}"
                                        "{colour,FFFFFFFF}Outlined {offline}{hlink,1,Link}{anim,icon_effect_1}");
    item->SetFont("simhei-10");
    list->addItem(item);
    item->SetSize(item->Parse(300));
    ASSERT_EQ(item->GetSegments().size(), 5u);

    // The demo map loads the unit types it names with their table rows.
    ASSERT_TRUE(CGATerrainManager::getSingleton().LoadMap("demo.xml", 16));
    CGAUnitManager::getSingleton().LoadUnitInfo("unit.xml");
    g_Silver = 60;
    const char* types[] = {"swordsman", "farmer", "monk", "wall"};
    std::vector<std::unique_ptr<CGAGUIIconEx>> icons;
    auto& templates = const_cast<std::map<std::string, CGAUnitTemplate>&>(CGAUnitManager::getSingleton().GetUnitTemplates());
    for (int i = 0; i < 4; ++i) {
        CEGUI::Window* slot = PlaceWindow(root, "DefaultWindow", 40.0f + 80 * i, 300, 64, 64);
        icons.push_back(std::make_unique<CGAGUIIconEx>(0));
        ASSERT_EQ(templates.count(types[i]), 1u);
        icons.back()->SetUnit(&templates[types[i]]);
        icons.back()->AttachTo(slot, true);
    }
    icons[3]->SetDisabled(true);
    ASSERT_TRUE(PumpFrames(4));
    const Picture shot = Grab(view->GetRenderWindow());
    view->GetRenderWindow()->writeContentsToFile("richicons.png");

    // First line: red glyphs, then green ones to their right.
    const float gap = item->GetLineGap(), h = item->GetLineHeight();
    const int top = 40 + static_cast<int>(gap), bottom = top + static_cast<int>(h) + 2;
    const int split = 42 + static_cast<int>(item->GetSegments()[1]->Offset.d_x);
    auto red = [](int r, int g, int b) { return r > 180 && g < 80 && b < 80; };
    auto green = [](int r, int g, int b) { return g > 180 && r < 80 && b < 80; };
    EXPECT_GT(shot.Count(40, top, split, bottom, red), 20);
    EXPECT_EQ(shot.Count(split + 1, top, 360, bottom, red), 0);
    EXPECT_GT(shot.Count(split, top, 360, bottom, green), 20);
    // Second line: blue outline around white glyphs, and the link in green.
    auto blue = [](int r, int g, int b) { return b > 180 && r < 80 && g < 80; };
    EXPECT_GT(shot.Count(40, bottom, 360, 160, blue), 20);
    EXPECT_GT(shot.Count(40, bottom, 360, 160, green), 10);

    // Icons: each its own colour; the monk (75 silver of 60) under the mask,
    // the wall at half brightness; prices in white in the corners.
    double means[4];
    for (int i = 0; i < 4; ++i) {
        const int x0 = 40 + 80 * i;
        means[i] = shot.Mean(x0 + 8, 308, x0 + 56, 330, 0) + shot.Mean(x0 + 8, 308, x0 + 56, 330, 1) +
                   shot.Mean(x0 + 8, 308, x0 + 56, 330, 2);
        EXPECT_GT(shot.Count(x0 + 32, 348, x0 + 64, 364, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }), 3)
            << types[i];
    }
    EXPECT_NE(means[0], means[1]);
    EXPECT_NE(icons[2]->GetItem()->MaskImage, nullptr);
    EXPECT_EQ(icons[0]->GetItem()->MaskImage, nullptr);
    EXPECT_EQ(icons[2]->GetItem()->getText(), "75");

    // Placing a unit starts the sweep over its icon.
    const Picture before = shot;
    templates["swordsman"].Cooldown = templates["swordsman"].Ready;
    ASSERT_TRUE(PumpFrames(2));
    const Picture cooling = Grab(view->GetRenderWindow());
    EXPECT_LT(cooling.Mean(48, 308, 96, 356, 0) + cooling.Mean(48, 308, 96, 356, 1),
              before.Mean(48, 308, 96, 356, 0) + before.Mean(48, 308, 96, 356, 1));
    templates["swordsman"].Cooldown = 0;

    icons.clear();
    CGATerrainManager::getSingleton().UnloadMap();
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}
