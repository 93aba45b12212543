// Unit icons: icon images, the price, mask and cooldown that follow the game
// state each frame, drawing, clicks through the listener, and dragging.
#include "GuiWorld.h"

#include <algorithm>
#include <limits>
#include <set>

#include <CEGUI/CEGUI.h>

#include "ColourBuffer.h"
#include "GAGUIAnim.h"
#include "GAGUICommon.h"
#include "GAGUIIconEx.h"
#include "GAGlobals.h"
#include "GAUnitTemplate.h"
#include "Gbk.h"

namespace {

struct ClickLog : CGAGUIIconEx::Listener {
    bool OnIconClick(const CEGUI::EventArgs&, CGAGUIIconEx* icon) override
    {
        Clicked.push_back(icon);
        return true;
    }
    std::vector<CGAGUIIconEx*> Clicked;
};

class Icons : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        CEGUI::SchemeManager::getSingleton().createFromFile("WindowsLook.scheme");
        // The generated icon imagesets, as the game has them.
        auto* provider = static_cast<CEGUI::DefaultResourceProvider*>(CEGUI::System::getSingleton().getResourceProvider());
        provider->setResourceGroupDirectory("gen", std::string(YUNLEI_RUN_DIR) + "/gen/gui/");
        CEGUI::ImageManager::setImagesetDefaultResourceGroup("gen");
        // A nine-frame cooldown sweep.
        WriteSheet("sweep.tga", 288, 32);
        Write("anims.xml", R"(<GUIAnims><Anim ID="icon_effect_1" Image="sweep.tga" Size="w:32 h:32" )"
                           R"(Start="x:0 y:0" End="x:256 y:0" LastTime="100"/></GUIAnims>)");
        AddDataFolder();
        m_Anims = new CGAGUIAnimManager;
        m_Anims->LoadAnimations("anims.xml");
        CEGUI::GUIContext& gui = CEGUI::System::getSingleton().getDefaultGUIContext();
        gui.setDefaultFont("simhei-10");
        gui.setMouseClickEventGenerationEnabled(true);
        m_Root = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "root");
        m_Root->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
        gui.setRootWindow(m_Root);
        m_Slot = Slot("slot", 100);
        m_Unit.Id = "swordsman";
        m_Unit.Name = Utf8ToGbk("剑士");
        m_Unit.Text = Utf8ToGbk("近战。");
        m_Unit.Icon = "UnitIcons/swordsman";
        m_Unit.Type = 2;
        m_Unit.Hp = 120;
        m_Unit.Price = 150;
        m_Unit.UnlockPrice = 300;
        m_Unit.Range = 2;
        m_Unit.AttackTime = 1200;
        m_Unit.AttackValue = -20;
        m_Unit.Ready = 10000;
        m_Unit.Unlocked = true;
        g_Silver = 100;
        g_GameOver = 0;
        g_Paused = false;
        g_FrameMilliseconds = 125;
        g_FrameSeconds = 0.125f;
    }
    void TearDown() override
    {
        delete m_Anims;
        CEGUI::ImageManager::setImagesetDefaultResourceGroup("imagesets");
        GuiWorld::TearDown();
    }
    CEGUI::Window* Slot(const char* name, float x)
    {
        CEGUI::Window* slot = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", name);
        slot->setPosition(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, 100)));
        slot->setSize(CEGUI::USize(CEGUI::UDim(0, 64), CEGUI::UDim(0, 64)));
        m_Root->addChild(slot);
        return slot;
    }
    // One frame of the interface: every icon's update runs.
    static void Frame() { CEGUI::System::getSingleton().getDefaultGUIContext().injectTimePulse(g_FrameSeconds); }
    static void MouseAt(float x, float y) { CEGUI::System::getSingleton().getDefaultGUIContext().injectMousePosition(x, y); }
    static void Press(CEGUI::MouseButton button) { CEGUI::System::getSingleton().getDefaultGUIContext().injectMouseButtonDown(button); }
    static void Release(CEGUI::MouseButton button) { CEGUI::System::getSingleton().getDefaultGUIContext().injectMouseButtonUp(button); }

    CGAGUIAnimManager* m_Anims = nullptr;
    CEGUI::Window* m_Root = nullptr;
    CEGUI::Window* m_Slot = nullptr;
    CGAUnitTemplate m_Unit;
};

} // namespace

TEST_F(Icons, IconImagesComeFromImagesetsOrIconSheets)
{
    WriteSheet("UIHEAD2.tga", 256, 128);
    const CEGUI::Image* cell = GetUnitIcon("UIHEAD", "2 3 1");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getName(), "UIHEAD2/3_1");
    EXPECT_EQ(cell->getRenderedSize(), CEGUI::Sizef(64, 64));
    EXPECT_TRUE(CEGUI::System::getSingleton().getRenderer()->isTextureDefined("UIHEAD2"));
    // It draws from the sheet's texture: one quad.
    RecordingGeometryBuffer drawn;
    cell->render(drawn, CEGUI::Rectf(0, 0, 64, 64), nullptr, CEGUI::ColourRect(CEGUI::Colour(1, 1, 1, 1)));
    EXPECT_EQ(drawn.getVertexCount(), 6u);
    EXPECT_EQ(GetUnitIcon("UIHEAD", "2 3 1"), cell);
    // Sheet 0, column 0 and row 0 are cells like any other; only a number below 0
    // means "no picture".
    WriteSheet("UIHEAD0.tga", 128, 192);
    const std::pair<const char*, const char*> corners[] = {
        {"2 0 0", "UIHEAD2/0_0"}, {"0 1 2", "UIHEAD0/1_2"}, {"0 0 1", "UIHEAD0/0_1"}};
    for (const auto& [icon, name] : corners) {
        const CEGUI::Image* image = GetUnitIcon("UIHEAD", icon);
        ASSERT_NE(image, nullptr) << icon;
        EXPECT_EQ(image->getName(), name);
        EXPECT_EQ(image->getRenderedSize(), CEGUI::Sizef(64, 64)) << icon;
    }

    const CEGUI::Image* named = GetUnitIcon("UIHEAD", "UnitIcons/farmer");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getRenderedSize(), CEGUI::Sizef(64, 64));
    const CEGUI::Image* unknown = GetUnitIcon("UIHEAD", "-1 0 0");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->getName(), "DefaultIcon/DefaultIcon");
    EXPECT_TRUE(m_Log.errors.empty());

    // A set's name may be a single letter; a name without one names nothing, quietly.
    WriteSheet("q.tga", 16, 16);
    Write("Q.imageset", "<Imageset version=\"2\" name=\"Q\" imagefile=\"q.tga\"><Image name=\"x\" xPos=\"0\" "
                        "yPos=\"0\" width=\"8\" height=\"8\"/></Imageset>");
    CEGUI::ImageManager::setImagesetDefaultResourceGroup("test");
    const CEGUI::Image* letter = GetUnitIcon("UIHEAD", "Q/x");
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(letter->getName(), "Q/x");
    EXPECT_EQ(CGAGUICommon::NamedImage("/x"), nullptr);
    CEGUI::ImageManager::setImagesetDefaultResourceGroup("gen");
    EXPECT_TRUE(m_Log.errors.empty());

    // What cannot be had is null and logged, never an exception.
    EXPECT_EQ(GetUnitIcon("UIHEAD", "5 0 0"), nullptr);
    EXPECT_EQ(GetUnitIcon("UIHEAD", "UnitIcons/nobody"), nullptr);
    EXPECT_EQ(GetUnitIcon("UIHEAD", "Nowhere/x"), nullptr);
    EXPECT_TRUE(m_Log.Has({"UIHEAD5.tga"}));
    EXPECT_TRUE(m_Log.Has({"UnitIcons/nobody"}));
    EXPECT_TRUE(m_Log.Has({"Nowhere.imageset"}));
}

TEST_F(Icons, PriceMaskAndCooldownFollowTheGameState)
{
    CGAGUIIconEx icon(0);
    icon.SetUnit(&m_Unit);
    icon.AttachTo(m_Slot, true);
    CGAGUIIconItem* item = icon.GetItem();
    EXPECT_EQ(item->IconImage, &CEGUI::ImageManager::getSingleton().get("UnitIcons/swordsman"));
    ASSERT_NE(item->CooldownAnim, nullptr);
    // The item fills the list's item area, inside its frame: no scroll bars.
    EXPECT_EQ(item->getPixelSize(), icon.GetListbox()->getListRenderArea().getSize());
    EXPECT_GT(item->getPixelSize().d_width, 56.0f);
    EXPECT_FALSE(icon.GetListbox()->getVertScrollbar()->isVisible());
    // An item in no list has no area to fill.
    EXPECT_EQ(CGAGUIIconItem("").getPixelSize(), CEGUI::Sizef(0, 0));
    // The picture's list covers the slot it sits in.
    EXPECT_EQ(icon.GetListbox()->getUnclippedOuterRect().get(), m_Slot->getUnclippedOuterRect().get());

    Frame();
    // The mask's imageset is read when it is first needed.
    ASSERT_TRUE(CEGUI::ImageManager::getSingleton().isDefined("Mask/Mask_0"));
    const CEGUI::Image* mask = &CEGUI::ImageManager::getSingleton().get("Mask/Mask_0");
    EXPECT_EQ(item->MaskImage, mask); // 150 > 100 silver
    EXPECT_EQ(item->getText(), "150");
    g_Silver = 150;
    Frame();
    EXPECT_EQ(item->MaskImage, nullptr);

    // Just placed: the counter falls by the frame time on unpaused frames.
    m_Unit.Cooldown = 10000;
    EXPECT_EQ(item->GetCooldownFrame(), -1);
    g_Paused = true;
    Frame();
    EXPECT_EQ(m_Unit.Cooldown, 10000);
    g_Paused = false;
    Frame();
    EXPECT_EQ(m_Unit.Cooldown, 9875);
    EXPECT_NEAR(item->Progress, 0.0125f, 1e-6f);
    EXPECT_EQ(item->GetCooldownFrame(), 1); // frame 0 only at the very start
    for (int i = 0; i < 59; ++i)
        Frame();
    EXPECT_EQ(m_Unit.Cooldown, 2500);
    EXPECT_FLOAT_EQ(item->Progress, 0.75f);
    EXPECT_EQ(item->GetCooldownFrame(), 6);
    // A second icon of the type counts the same counter down.
    CGAGUIIconEx other(0);
    other.SetUnit(&m_Unit);
    other.AttachTo(Slot("other", 200), true);
    Frame();
    EXPECT_EQ(m_Unit.Cooldown, 2250);
    // The last millisecond of the counter still shows the sweep's last frame
    // (each of the two icons counts 125 ms off it).
    m_Unit.Cooldown = 251;
    Frame();
    EXPECT_EQ(m_Unit.Cooldown, 1);
    for (const CGAGUIIconItem* shown : {item, other.GetItem()}) {
        EXPECT_LT(shown->Progress, 1.0f);
        EXPECT_EQ(shown->GetCooldownFrame(), 7);
    }
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(m_Unit.Cooldown, 0);
    EXPECT_FLOAT_EQ(item->Progress, 1.0f);
    EXPECT_EQ(item->GetCooldownFrame(), -1);

    // The unlock panel: the unlock price and the mask on locked types only.
    g_GameOver = 2;
    Frame();
    EXPECT_EQ(item->getText(), "");
    EXPECT_EQ(item->MaskImage, nullptr);
    m_Unit.Unlocked = false;
    Frame();
    EXPECT_EQ(item->getText(), "300");
    EXPECT_EQ(item->MaskImage, mask);

    // A hidden icon does nothing.
    g_GameOver = 0;
    m_Unit.Unlocked = true;
    m_Slot->hide();
    Frame();
    EXPECT_EQ(item->getText(), "300");
}

TEST_F(Icons, TooltipShowsTheTypesValues)
{
    CGAGUIIconEx icon(0);
    icon.SetUnit(&m_Unit);
    EXPECT_EQ(icon.GetUnit(), &m_Unit);
    auto tooltip = [&] { return std::string(icon.GetWindow()->getTooltipText().c_str()); };
    EXPECT_EQ(tooltip(), "     剑士 \n体质：120 \n攻击：20 \n速度：1.2 秒\n距离：2 \n视野：1 \n费用：150 \n 近战。");
    m_Unit.Type = 1;
    m_Unit.AttackValue = 25;
    m_Unit.ExtraAttributes = {{12, 2}, {14, 3}};
    icon.SetUnit(&m_Unit);
    EXPECT_EQ(tooltip(), "     剑士 \n体质：120 \n产出：17 - 25 \n速度：1.2 秒\n距离：2 \n视野：3 \n费用：150 \n 近战。");
    m_Unit.Type = 3;
    icon.SetUnit(&m_Unit);
    EXPECT_NE(tooltip().find("治疗：25 \n"), std::string::npos);
    // A long description is shown whole.
    m_Unit.Text = std::string(600, 'x');
    icon.SetUnit(&m_Unit);
    EXPECT_NE(tooltip().find(std::string(600, 'x')), std::string::npos);
    // The most negative attack has no int magnitude: the largest int stands for it.
    m_Unit.AttackValue = std::numeric_limits<int>::min();
    icon.SetUnit(&m_Unit);
    EXPECT_NE(tooltip().find("治疗：2147483647 \n"), std::string::npos);
}

TEST_F(Icons, TheListIsDrawnAgainWhenTheSweepShowsAnotherFrame)
{
    CGAGUIIconEx icon(0);
    icon.SetUnit(&m_Unit);
    icon.AttachTo(m_Slot, true);
    CGAGUIIconItem* item = icon.GetItem();
    g_Silver = 150;
    Frame();
    int redrawn = 0;
    // A list is drawn anew after it is invalidated.
    icon.GetListbox()->subscribeEvent(CEGUI::Window::EventInvalidated, [&](const CEGUI::EventArgs&) {
        ++redrawn;
        return true;
    });
    // 10 s at 125 ms a frame over the nine-frame sweep: the counter moves every
    // frame, the sweep's frame every tenth or so, and only then is the list drawn.
    m_Unit.Cooldown = 10000;
    std::set<int> shown;
    int changes = 0;
    for (int i = 0; i < 82; ++i) {
        const int before = item->GetCooldownFrame();
        const int redrawnBefore = redrawn;
        Frame();
        const int after = item->GetCooldownFrame();
        shown.insert(after);
        changes += after != before;
        EXPECT_EQ(redrawn - redrawnBefore, after != before ? 1 : 0) << "frame " << i << ": sweep " << before << " -> " << after;
    }
    EXPECT_EQ(m_Unit.Cooldown, 0);
    EXPECT_EQ(shown, (std::set<int>{-1, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(redrawn, changes);
    // Ready and unchanged: nothing more to draw.
    Frame();
    EXPECT_EQ(redrawn, changes);
}

TEST_F(Icons, DrawsPictureMaskSweepAndPrice)
{
    CGAGUIIconEx icon(0);
    icon.SetUnit(&m_Unit);
    icon.AttachTo(m_Slot, true);
    CGAGUIIconItem* item = icon.GetItem();
    const CEGUI::Rectf target(100, 100, 164, 164);
    auto draw = [&] {
        ColourBuffer buffer;
        item->draw(buffer, target, 1.0f, nullptr);
        return buffer;
    };
    // The picture alone: one quad over the target.
    ColourBuffer plain = draw();
    ASSERT_EQ(plain.Vertices.size(), 6u);
    EXPECT_EQ(plain.ColourAt(0), CEGUI::Colour(1, 1, 1, 1));
    icon.SetDisabled(true);
    EXPECT_EQ(draw().ColourAt(0), CEGUI::Colour(0.5f, 0.5f, 0.5f, 1));
    // The sweep is drawn while the type cools down, its full shade (frame 0) at
    // the very moment of placing too; a ready type shows none.
    for (const float progress : {0.0f, 0.5f}) {
        item->Progress = progress;
        EXPECT_EQ(draw().Vertices.size(), 12u) << progress;
    }
    EXPECT_EQ(item->GetCooldownFrame(), 4);
    item->Progress = 0.0f;
    EXPECT_EQ(item->GetCooldownFrame(), 0);
    item->Progress = 1.0f;
    EXPECT_EQ(draw().Vertices.size(), 6u);
    // Masked, cooling down and priced: picture, mask, sweep, then the price's
    // glyphs four times in black and once in white, its lower right at the target's.
    Frame();
    m_Unit.Cooldown = 5000;
    Frame();
    ASSERT_EQ(item->getText(), "150");
    ColourBuffer full = draw();
    ASSERT_EQ(full.Vertices.size(), 6u * 3 + 6u * 3 * 5);
    EXPECT_EQ(full.ColourAt(0), CEGUI::Colour(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(full.ColourAt(6), CEGUI::Colour(1, 1, 1, 1));
    EXPECT_EQ(full.ColourAt(18), CEGUI::Colour(0, 0, 0, 1));
    EXPECT_EQ(full.ColourAt(18 + 6 * 12), CEGUI::Colour(1, 1, 1, 1));
    float right = 0, bottom = 0;
    for (size_t i = 18 + 6 * 12; i < full.Vertices.size(); ++i) {
        right = std::max(right, full.Vertices[i].position.d_x);
        bottom = std::max(bottom, full.Vertices[i].position.d_y);
    }
    EXPECT_LE(right, 164.5f);
    EXPECT_GT(right, 150.0f);
    EXPECT_LE(bottom, 164.5f);
    EXPECT_GT(bottom, 150.0f);
    // The black copies lie one pixel off diagonally, each way: the price's outline.
    auto cornerOf = [&](size_t copy) {
        CEGUI::Vector2f corner(1e9f, 1e9f);
        for (size_t i = 18 + 6 * 3 * copy; i < 18 + 6 * 3 * (copy + 1); ++i) {
            corner.d_x = std::min(corner.d_x, full.Vertices[i].position.d_x);
            corner.d_y = std::min(corner.d_y, full.Vertices[i].position.d_y);
        }
        return corner;
    };
    const CEGUI::Vector2f outline[4] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (size_t copy = 0; copy < 4; ++copy)
        EXPECT_EQ(cornerOf(copy), cornerOf(4) + outline[copy]) << copy;
}

TEST_F(Icons, LeftClicksReachTheListener)
{
    CGAGUIIconEx icon(0);
    ClickLog log;
    icon.SetUnit(&m_Unit);
    icon.SetListener(&log);
    icon.AttachTo(m_Slot, true);
    Frame();
    ASSERT_NE(icon.GetItem()->MaskImage, nullptr);
    MouseAt(130, 130);
    EXPECT_TRUE(icon.GetItem()->Hover);
    Press(CEGUI::RightButton);
    Release(CEGUI::RightButton);
    EXPECT_TRUE(log.Clicked.empty());
    Press(CEGUI::LeftButton);
    Release(CEGUI::LeftButton);
    ASSERT_EQ(log.Clicked.size(), 1u);
    EXPECT_EQ(log.Clicked[0], &icon);
    // The click lifts the mask until the next update finds it still due.
    EXPECT_EQ(icon.GetItem()->MaskImage, nullptr);
    Frame();
    EXPECT_NE(icon.GetItem()->MaskImage, nullptr);
    // Leaving the icon takes the hover picture off the screen at once: the
    // interface is drawn anew.
    CEGUI::GUIContext& gui = CEGUI::System::getSingleton().getDefaultGUIContext();
    CEGUI::System::getSingleton().renderAllGUIContexts();
    ASSERT_FALSE(gui.isDirty());
    MouseAt(300, 300);
    EXPECT_FALSE(icon.GetItem()->Hover);
    EXPECT_TRUE(gui.isDirty());
    // Hiding the panel takes the hover picture away whether or not the pointer
    // was on the icon: shown again, it is drawn plain until the pointer comes.
    m_Slot->hide();
    m_Slot->show();
    EXPECT_FALSE(icon.GetItem()->Hover);
    MouseAt(130, 130);
    ASSERT_TRUE(icon.GetItem()->Hover);
    m_Slot->hide();
    EXPECT_FALSE(icon.GetItem()->Hover);
    m_Slot->show();
    MouseAt(300, 300);
    // A panel hidden and shown again still takes clicks.
    m_Slot->hide();
    m_Slot->show();
    MouseAt(131, 131);
    Press(CEGUI::LeftButton);
    Release(CEGUI::LeftButton);
    EXPECT_EQ(log.Clicked.size(), 2u);
    // Without a listener a click changes nothing else.
    icon.SetListener(nullptr);
    MouseAt(130, 130);
    Press(CEGUI::LeftButton);
    Release(CEGUI::LeftButton);
    EXPECT_EQ(log.Clicked.size(), 2u);
}

TEST_F(Icons, SlotsAndDragging)
{
    CGAGUIIconEx icon(0);
    icon.AttachTo(m_Slot, true);
    EXPECT_EQ(icon.GetWindow()->getParent(), m_Slot);
    EXPECT_FALSE(icon.GetWindow()->isDraggingEnabled());
    EXPECT_EQ(icon.GetWindow()->getUserData(), &icon);
    // Detaching keeps the slot recorded; attaching to the same slot does nothing.
    icon.AttachTo(nullptr, true);
    EXPECT_EQ(icon.GetWindow()->getParent(), nullptr);
    EXPECT_EQ(icon.GetSlot(), m_Slot);
    CEGUI::Window* other = Slot("other", 300);
    icon.AttachTo(other, false);
    EXPECT_EQ(icon.GetWindow()->getParent(), other);
    EXPECT_TRUE(icon.GetWindow()->isDraggingEnabled());

    // A drag starts past the threshold; moving the icon to another slot ends it
    // where it began.
    const CEGUI::UVector2 home(CEGUI::UDim(0, 0), CEGUI::UDim(0, 0));
    auto drag = [&](float x) {
        MouseAt(x + 30, 130);
        Press(CEGUI::LeftButton);
        MouseAt(x + 60, 160);
        MouseAt(x + 80, 200);
    };
    drag(300);
    ASSERT_TRUE(icon.GetWindow()->isBeingDragged());
    icon.AttachTo(m_Slot, false);
    EXPECT_FALSE(icon.GetWindow()->isBeingDragged());
    EXPECT_EQ(icon.GetWindow()->getParent(), m_Slot);
    Release(CEGUI::LeftButton);
    EXPECT_EQ(icon.GetWindow()->getPosition(), home);
    // Hiding the icon's slot ends a drag as well, and the release drops nothing.
    drag(100);
    ASSERT_TRUE(icon.GetWindow()->isBeingDragged());
    m_Slot->hide();
    EXPECT_FALSE(icon.GetWindow()->isBeingDragged());
    Release(CEGUI::LeftButton);
    EXPECT_EQ(icon.GetWindow()->getPosition(), home);
    EXPECT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getInputCaptureWindow(), nullptr);

    // A deleted icon takes its windows with it and leaves its slot empty.
    auto* gone = new CGAGUIIconEx(1);
    gone->AttachTo(other, true);
    const CEGUI::Window* window = gone->GetWindow();
    const CEGUI::Window* list = gone->GetListbox();
    delete gone;
    EXPECT_EQ(other->getChildCount(), 0u);
    EXPECT_FALSE(CEGUI::WindowManager::getSingleton().isAlive(window));
    EXPECT_FALSE(CEGUI::WindowManager::getSingleton().isAlive(list));
}

TEST_F(Icons, RegistryFindsAndDeletesIcons)
{
    CGAGUIIconRegistry registry;
    auto* a = new CGAGUIIconEx(1);
    auto* b = new CGAGUIIconEx(2);
    registry.Add(a);
    registry.Add(b);
    EXPECT_EQ(registry.Find(2), b);
    EXPECT_EQ(registry.Find(3), nullptr);
    EXPECT_TRUE(registry.Remove(b));
    EXPECT_FALSE(registry.Remove(b));
    EXPECT_EQ(registry.Find(2), nullptr);
    EXPECT_EQ(registry.Find(1), a);
}
