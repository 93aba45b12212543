// What the screens offer beyond the game's own calls: labels bound to a unit,
// the start screen's buttons that no window of start.layout raises, and the
// icon's hover picture and selection.
#include "GuiWorld.h"

#include <cstdio>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "ColourBuffer.h"
#include "GAGUIAnim.h"
#include "GAGUIIconEx.h"
#include "GAGUILabelEx.h"
#include "GAGUILevels.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGUIStart.h"
#include "GAGlobals.h"
#include "GAListBoxRichItem.h"
#include "GAPlayerSave.h"
#include "GASettings.h"
#include "GAUnit.h"
#include "GAUnitManager.h"

namespace {

class BoundLabels : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        m_Ogre->LoadImageCodec();
        m_Ogre->AddGameMaterials();
        m_Ogre->AddFolder(SourceDir() + "/data/units", "Main");
        m_Ogre->AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
        m_Units = new CGAUnitManager(m_Ogre->scene());
        m_Units->LoadUnitTemplates("Main");
        ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
        m_Labels = new CGAGUILabelEx;
        g_FrameSeconds = 0.125f;
        g_FrameMilliseconds = 125;
        g_Paused = false;
    }
    void TearDown() override
    {
        delete m_Labels;
        delete m_Units;
        GuiWorld::TearDown();
    }
    // One frame as the tick runs it: units, the labels' ageing, then CEGUI draws.
    void Frame()
    {
        m_Units->Update();
        m_Labels->Update();
        CEGUI::System::getSingleton().renderAllGUIContexts();
    }
    CGAListBoxRichItem* Label(float x, float y) { return m_Labels->AddLabel("+$5", Ogre::Vector3(x, y, 0), 1.0f, "simhei-10"); }

    CGAUnitManager* m_Units = nullptr;
    CGAGUILabelEx* m_Labels = nullptr;
};

} // namespace

TEST_F(BoundLabels, StayAndLiveUntilTheirUnitGoes)
{
    CGAUnit* unit = m_Units->NewUnit("swordsman");
    ASSERT_NE(unit, nullptr);
    CGAListBoxRichItem* bound = Label(400, 300);
    CGAListBoxRichItem* free = Label(100, 300);
    EXPECT_TRUE(m_Labels->BindLabel(bound, unit));
    CGAListBoxRichItem stranger("x");
    EXPECT_FALSE(m_Labels->BindLabel(&stranger, unit));

    // Two seconds: the free label rises and expires after its one second; the
    // bound one keeps its place and its life.
    for (int frame = 0; frame < 16; ++frame)
        Frame();
    ASSERT_EQ(m_Labels->GetLabels().size(), 1u);
    const CGAGUILabelEx::Label* label = m_Labels->FindLabel(bound);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(m_Labels->FindLabel(free), nullptr);
    EXPECT_FLOAT_EQ(label->Position.y, 300.0f);
    EXPECT_FLOAT_EQ(label->Life, 1.0f);

    // It goes in the frame its unit's removal falls due, before the unit is deleted.
    unit->SetRemoving(true, 200);
    bool due = false;
    for (int frame = 0; frame < 8 && !due; ++frame) {
        Frame();
        due = unit->IsRemoveDue();
        EXPECT_EQ(m_Labels->FindLabel(bound) == nullptr, due) << frame;
    }
    EXPECT_TRUE(due);
    EXPECT_TRUE(m_Labels->GetLabels().empty());
}

TEST_F(BoundLabels, GoWithAUnitDeletedBeforeItsRemovalIsDueAndCanBeFreed)
{
    CGAUnit* a = m_Units->NewUnit("swordsman");
    CGAUnit* b = m_Units->NewUnit("swordsman");
    ASSERT_TRUE(a && b);
    CGAListBoxRichItem* onA = Label(10, 300);
    CGAListBoxRichItem* onB = Label(20, 300);
    CGAListBoxRichItem* freed = Label(30, 300);
    ASSERT_TRUE(m_Labels->BindLabel(onA, a));
    ASSERT_TRUE(m_Labels->BindLabel(onB, b));
    ASSERT_TRUE(m_Labels->BindLabel(freed, a));
    // Unbound again: it rises and ages as any label, and no longer hangs on a.
    ASSERT_TRUE(m_Labels->BindLabel(freed, nullptr));
    Frame();
    const CGAGUILabelEx::Label* label = m_Labels->FindLabel(freed);
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->Position.y, 287.5f);
    EXPECT_FLOAT_EQ(label->Life, 0.875f);

    // A level reset deletes every unit at once: no label is left holding one.
    m_Units->DestroyAllUnits();
    EXPECT_EQ(m_Labels->FindLabel(onA), nullptr);
    EXPECT_EQ(m_Labels->FindLabel(onB), nullptr);
    EXPECT_NE(m_Labels->FindLabel(freed), nullptr);
    Frame();
    EXPECT_EQ(m_Labels->GetLabels().size(), 1u);
}

namespace {

class OfferedStartButtons : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        CEGUI::SchemeManager::getSingleton().createFromFile("WindowsLook.scheme");
        Write("gui_animation.xml", "<GUIAnims/>");
        std::string levels = "<r>";
        for (int i = 0; i < 3; ++i)
            levels += "<level id=\"demo.xml\" money=\"300\" gold_rat=\"0\" name=\"L\"><des/><units/><assaults/></level>";
        Write("level_1.xml", levels + "</r>");
        AddDataFolder();
    }
    void TearDown() override
    {
        g_PlayerName.clear();
        g_PlayerRecord.Reset();
        GuiWorld::TearDown();
    }
    // A click on a window of that name under the start screen's root, as a
    // layout that routes it to the screen's handler would raise it.
    static void Click(CGAGUIStart& start, const char* name)
    {
        CEGUI::Window* window = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", name);
        start.GetRoot()->addChild(window);
        CEGUI::MouseEventArgs args(window);
        args.button = CEGUI::LeftButton;
        start.OnClick(args);
        CEGUI::WindowManager::getSingleton().destroyWindow(window);
    }
};

} // namespace

TEST_F(OfferedStartButtons, ContinueStartsTheLevelOfGameCfgAndSelectDoesNothing)
{
    CGAGUIManager gui;
    CGAGUIStart& start = *gui.GetStart();
    ASSERT_EQ(g_Levels.size(), 3u);
    CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();

    Click(start, "select_game");
    EXPECT_EQ(context.getRootWindow(), start.GetRoot());

    // "level" of game.cfg, as written there; -1 for no game.cfg at all (level 0).
    struct Case {
        int written;
        int started; // -1: refused, the start screen stays
    };
    for (const Case c : {Case{-1, 0}, Case{2, 2}, Case{1, 1}, Case{3, -1}, Case{-4, -1}}) {
        if (c.written == -1)
            std::remove(kGameConfigFile);
        else
            ASSERT_TRUE(WriteGameSetting("level", c.written));
        gui.ShowStart();
        Click(start, "continue_game");
        if (c.started < 0) {
            EXPECT_EQ(context.getRootWindow(), start.GetRoot()) << c.written;
        } else {
            EXPECT_EQ(context.getRootWindow(), gui.GetMain()->GetRoot()) << c.written;
            EXPECT_EQ(gui.GetMain()->GetLevel(), &g_Levels[static_cast<size_t>(c.started)]) << c.written;
        }
    }
}

namespace {

class IconHover : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        WriteSheet("sheet.tga", 64, 32);
        Write("anims.xml", R"(<GUIAnims>)"
                           R"(<Anim ID="hover" Image="sheet.tga" Size="w:32 h:32" Start="x:0 y:0" End="x:32 y:0" LastTime="100"/>)"
                           R"(<Anim ID="pictures" Image="sheet.tga" Size="w:32 h:32" Start="x:0 y:0" End="x:32 y:0" LastTime="100"/>)"
                           R"(</GUIAnims>)");
        AddDataFolder();
        m_Anims = new CGAGUIAnimManager;
        m_Anims->LoadAnimations("anims.xml");
    }
    void TearDown() override
    {
        delete m_Anims;
        GuiWorld::TearDown();
    }
    CGAGUIAnimManager* m_Anims = nullptr;
};

} // namespace

// The game sets no hover picture and selects no icon; an icon given them draws
// them over its picture, in the alpha it is drawn with.
TEST_F(IconHover, HoverPicturesAndSelectionAreDrawnInTheirTurn)
{
    CGAGUIAnimInfo* hover = m_Anims->Find("hover");
    CGAGUIAnimInfo* pictures = m_Anims->Find("pictures");
    ASSERT_TRUE(hover && pictures && pictures->Frames.size() == 2);
    CGAGUIIconItem item("");
    item.IconImage = pictures->Frames[0];
    const CEGUI::Rectf target(0, 0, 64, 64);
    auto quads = [&] {
        ColourBuffer buffer;
        item.draw(buffer, target, 0.5f, nullptr);
        EXPECT_EQ(buffer.Vertices.size() % 6, 0u);
        for (size_t i = 6; i < buffer.Vertices.size(); ++i)
            EXPECT_EQ(buffer.ColourAt(i), CEGUI::Colour(1, 1, 1, 0.5f)) << i;
        return buffer.Vertices.size() / 6;
    };
    EXPECT_EQ(quads(), 1u);
    // A hover image shows only while the mouse is over the icon.
    item.HoverImage = pictures->Frames[1];
    EXPECT_EQ(quads(), 1u);
    item.Hover = true;
    EXPECT_EQ(quads(), 2u);
    item.Hover = false;
    item.HoverAnim = hover;
    EXPECT_EQ(quads(), 2u);
    // A selected item with a selection brush draws the brush; the brush alone, or
    // the selection alone, draws nothing.
    item.setSelected(true);
    EXPECT_EQ(quads(), 2u);
    item.setSelected(false);
    item.setSelectionBrushImage(pictures->Frames[1]);
    EXPECT_EQ(quads(), 2u);
    item.setSelected(true);
    EXPECT_EQ(quads(), 3u);
    item.Hover = true;
    EXPECT_EQ(quads(), 4u);
}
