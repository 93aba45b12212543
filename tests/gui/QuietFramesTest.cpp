// Frames where nothing shown changes: the main screen's counters keep their
// text (CEGUI lays a text out again on every setText), yet show every change.
#include "GuiWorld.h"

#include <CEGUI/CEGUI.h>

#include "GAGUIMain.h"
#include "GAGlobals.h"

namespace {

class QuietFrames : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        CEGUI::SchemeManager::getSingleton().createFromFile("WindowsLook.scheme");
        g_Paused = false;
        g_GameOver = 0;
        g_FrameMilliseconds = 15;
        g_FrameSeconds = 0.015f;
    }
    static void Frame() { CEGUI::System::getSingleton().getDefaultGUIContext().injectTimePulse(g_FrameSeconds); }
};

// Counts the texts a window is given.
struct TextChanges {
    explicit TextChanges(CEGUI::Window* window)
        : Window(window),
          Connection(window->subscribeEvent(CEGUI::Window::EventTextChanged, [this](const CEGUI::EventArgs&) {
              ++Count;
              return true;
          }))
    {
    }
    ~TextChanges() { Connection->disconnect(); }
    CEGUI::Window* Window;
    CEGUI::Event::Connection Connection;
    int Count = 0;
};

} // namespace

TEST_F(QuietFrames, CountersAreWrittenOnlyWhenTheirValueChanges)
{
    CGAGUIMain main;
    main.Show();
    TextChanges price(main.GetRoot()->getChild("price"));
    TextChanges gold(main.GetRoot()->getChild("gold"));
    auto shows = [](const TextChanges& w) { return std::string(w.Window->getText().c_str()); };

    g_Silver = 1300;
    g_LevelGold = 0;
    Frame();
    EXPECT_EQ(shows(price), "1300");
    EXPECT_EQ(shows(gold), "0");
    const int priceBefore = price.Count, goldBefore = gold.Count;
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(price.Count, priceBefore);
    EXPECT_EQ(gold.Count, goldBefore);

    // Each change shows on the next frame, the other counter untouched.
    g_Silver = 1250;
    Frame();
    EXPECT_EQ(shows(price), "1250");
    EXPECT_EQ(price.Count, priceBefore + 1);
    EXPECT_EQ(gold.Count, goldBefore);
    g_LevelGold = 30;
    Frame();
    Frame();
    EXPECT_EQ(shows(gold), "30");
    EXPECT_EQ(gold.Count, goldBefore + 1);
    EXPECT_EQ(price.Count, priceBefore + 1);

    // Paused frames show the counters too, and a text put there by anything
    // else is put right on the next frame.
    g_Paused = true;
    g_Silver = 0;
    price.Window->setText("?");
    Frame();
    EXPECT_EQ(shows(price), "0");
    EXPECT_EQ(shows(gold), "30");
}
