// CGAInput with CEGUI's Null renderer: what reaches the interface, and when.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <OISFactoryCreator.h>
#include <OISKeyboard.h>

#include "GAInput.h"
#include "SdlKeyboard.h"

namespace {

// The fixture builds a CEGUI system on the Null renderer with an 800 x 600 display and a full-size
// root window whose four subscriptions record each key down, key up, character and mouse press it
// receives, then creates one CGAInput. Every test gets a fresh system, input and empty recording
// vectors.
class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Renderer = &CEGUI::NullRenderer::create();
        m_Renderer->setDisplaySize(CEGUI::Sizef(800, 600));
        CEGUI::System::create(*m_Renderer);
        CEGUI::GUIContext& gui = Gui();
        // With click generation off, a press gives only the button-down event that m_Presses
        // records, with no synthesized click or double click on release.
        gui.setMouseClickEventGenerationEnabled(false);
        m_Root = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "root");
        m_Root->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
        gui.setRootWindow(m_Root);
        // Key and character events go to the active window, so the root must be active for the
        // three keyboard subscriptions below to see anything.
        m_Root->activate();
        m_Root->subscribeEvent(CEGUI::Window::EventKeyDown, [this](const CEGUI::EventArgs& e) {
            m_KeysDown.push_back(static_cast<const CEGUI::KeyEventArgs&>(e).scancode);
            return true;
        });
        m_Root->subscribeEvent(CEGUI::Window::EventKeyUp, [this](const CEGUI::EventArgs& e) {
            m_KeysUp.push_back(static_cast<const CEGUI::KeyEventArgs&>(e).scancode);
            return true;
        });
        m_Root->subscribeEvent(CEGUI::Window::EventCharacterKey, [this](const CEGUI::EventArgs& e) {
            m_Chars.push_back(static_cast<const CEGUI::KeyEventArgs&>(e).codepoint);
            return true;
        });
        m_Root->subscribeEvent(CEGUI::Window::EventMouseButtonDown, [this](const CEGUI::EventArgs& e) {
            m_Presses.push_back(static_cast<const CEGUI::MouseEventArgs&>(e).position);
            return true;
        });
        // Created only after CEGUI exists, because the input sends what it captures into the
        // default GUI context.
        m_Input = new CGAInput(1);
    }
    void TearDown() override
    {
        // Teardown runs in reverse order: the input goes first, while the CEGUI system it sends to
        // still exists.
        delete m_Input;
        CEGUI::System::destroy();
        CEGUI::NullRenderer::destroy(*m_Renderer);
    }
    static CEGUI::GUIContext& Gui() { return CEGUI::System::getSingleton().getDefaultGUIContext(); }
    static CEGUI::Vector2f Cursor() { return Gui().getMouseCursor().getPosition(); }

    CEGUI::NullRenderer* m_Renderer = nullptr;
    CEGUI::Window* m_Root = nullptr;
    CGAInput* m_Input = nullptr;
    // Events are kept in arrival order, and tests compare whole vectors, so an extra or missing
    // event fails a check.
    std::vector<CEGUI::Key::Scan> m_KeysDown, m_KeysUp;
    std::vector<CEGUI::String::value_type> m_Chars;
    std::vector<CEGUI::Vector2f> m_Presses;
};

} // namespace

TEST_F(Input, PositionIsScaledIntoTheInterfaceAtTheNextFrame)
{
    const CEGUI::Vector2f start = Cursor();
    // The window is twice the 800 x 600 display, so positions are halved: (400, 1000) becomes
    // (200, 500), and (801, 601) becomes (400.5, 300.5).
    m_Input->SetWindowSize(1600, 1200);
    m_Input->MouseMove(400, 1000);
    EXPECT_EQ(Cursor(), start); // nothing injected before the frame
    // Capture is the frame step that sends the waiting position to CEGUI.
    m_Input->Capture();
    EXPECT_FLOAT_EQ(Cursor().d_x, 200.0f);
    EXPECT_FLOAT_EQ(Cursor().d_y, 500.0f);
    m_Input->MouseMove(800, 600);
    m_Input->Capture();
    EXPECT_FLOAT_EQ(Cursor().d_x, 400.0f);
    EXPECT_FLOAT_EQ(Cursor().d_y, 300.0f);

    // One pixel in the window is half a pixel in the interface, and the fraction is kept.
    m_Input->MouseMove(801, 601);
    m_Input->Capture();
    EXPECT_FLOAT_EQ(Cursor().d_x, 400.5f); // not rounded
    EXPECT_FLOAT_EQ(Cursor().d_y, 300.5f);

    // A move along one axis is a move too.
    m_Input->MouseMove(1000, 601);
    m_Input->Capture();
    EXPECT_EQ(Cursor(), CEGUI::Vector2f(500.0f, 300.5f));
    // Only y changes here, from 601 to 800, giving 300.5 to 400.
    m_Input->MouseMove(1000, 800);
    m_Input->Capture();
    EXPECT_EQ(Cursor(), CEGUI::Vector2f(500.0f, 400.0f));
}

TEST_F(Input, UnchangedPositionIsNotInjectedAgain)
{
    m_Input->MouseMove(100, 100);
    m_Input->Capture();
    EXPECT_EQ(Cursor(), CEGUI::Vector2f(100, 100));
    EXPECT_EQ(m_Input->GetMoveX(), 0); // movement is per frame
    // Someone else moves CEGUI's cursor; frames without mouse messages leave it.
    Gui().getMouseCursor().setPosition(CEGUI::Vector2f(5, 5));
    // Without a mouse message since the last frame, Capture sends no position, so the cursor stays
    // at (5, 5).
    for (int i = 0; i < 3; ++i)
        m_Input->Capture();
    EXPECT_EQ(Cursor(), CEGUI::Vector2f(5, 5));
    // A message back to the same spot is no change either.
    m_Input->MouseMove(100, 100);
    // The comparison is with the last position the input sent, (100, 100), not with CEGUI's
    // cursor, so nothing is sent.
    m_Input->Capture();
    EXPECT_EQ(Cursor(), CEGUI::Vector2f(5, 5));
}

TEST_F(Input, MovementAndButtonsAtTheLastInjectedPosition)
{
    EXPECT_FALSE(m_Input->IsLeftDown()) << "no button is down before the first press";
    // Before the first mouse message nothing has moved, and a frame puts the cursor nowhere.
    Gui().getMouseCursor().setPosition(CEGUI::Vector2f(5, 5));
    m_Input->Capture();
    EXPECT_EQ(Cursor(), CEGUI::Vector2f(5, 5));
    EXPECT_EQ(m_Input->GetMoveX(), 0);
    EXPECT_EQ(m_Input->GetMoveY(), 0);
    EXPECT_EQ(m_Input->GetWheel(), 0);
    // The first message moves from (0, 0).
    m_Input->MouseMove(10, 20);
    // Movement is the previous message position minus the new one: 0 - 10 = -10 and 0 - 20 = -20.
    EXPECT_EQ(m_Input->GetMoveX(), -10);
    EXPECT_EQ(m_Input->GetMoveY(), -20);
    m_Input->Capture();
    m_Input->MouseMove(30, 25);
    // The frame cleared the movement, so it is measured again from (10, 20): 10 - 30 = -20 and 20
    // - 25 = -5.
    EXPECT_EQ(m_Input->GetMoveX(), -20);
    EXPECT_EQ(m_Input->GetMoveY(), -5);
    // A press reaches CEGUI at once, without a Capture, at the last position sent, (10, 20),
    // because (30, 25) is still waiting for the next frame.
    m_Input->MouseDown(0);
    EXPECT_TRUE(m_Input->IsLeftDown());
    ASSERT_EQ(m_Presses.size(), 1u);
    EXPECT_EQ(m_Presses[0], CEGUI::Vector2f(10, 20)); // the new position comes with the frame
    m_Input->MouseUp(0);
    EXPECT_FALSE(m_Input->IsLeftDown());
    m_Input->MouseDown(1);
    EXPECT_TRUE(m_Input->IsRightDown());
    // Only the sign of a wheel step counts, however small the step.
    const std::pair<int, int> steps[] = {{1, 1}, {120, 1}, {0, -1}, {-1, -1}, {-120, -1}};
    // Each call replaces the wheel value instead of adding to it: 120 still reads 1. A delta of 0
    // reads -1, like a downward step.
    for (const auto& [delta, wheel] : steps) {
        m_Input->MouseWheel(delta);
        EXPECT_EQ(m_Input->GetWheel(), wheel) << delta;
    }
    // Capture clears the wheel and the movement of the frame.
    m_Input->Capture();
    EXPECT_EQ(m_Input->GetWheel(), 0);
    EXPECT_EQ(m_Input->GetMoveX(), 0);
}

TEST_F(Input, MinimisedWindowGivesNoInfiniteOrNaNPosition)
{
    const CEGUI::Vector2f start = Cursor();
    // A 0 x 0 window leaves no size to scale by, so the position is held, not sent, and the cursor
    // stays where it started.
    m_Input->SetWindowSize(0, 0);
    m_Input->MouseMove(10, 10);
    m_Input->Capture();
    EXPECT_TRUE(std::isfinite(Cursor().d_x) && std::isfinite(Cursor().d_y));
    EXPECT_EQ(Cursor(), start);
    // Restored: the waiting position arrives.
    m_Input->SetWindowSize(800, 600);
    // The held (10, 10) is sent at the first frame with a drawing area; 800 x 600 matches the
    // display, so it is not scaled.
    m_Input->Capture();
    EXPECT_EQ(Cursor(), CEGUI::Vector2f(10, 10));
    // The smallest drawing area is a drawing area.
    m_Input->SetWindowSize(1, 1);
    m_Input->MouseMove(0, 0);
    m_Input->Capture();
    EXPECT_EQ(Cursor(), CEGUI::Vector2f(0, 0));
    // A window dragged flat (or narrow) has no drawing area either: the position waits.
    const std::pair<int, int> squeezed[] = {{800, 0}, {0, 600}};
    // With 800 x 0 the message is (28, 30) and with 0 x 600 it is (20, 36); each waits while one
    // side is zero and arrives unscaled after the window is restored.
    for (const auto& [width, height] : squeezed) {
        m_Input->SetWindowSize(width, height);
        m_Input->MouseMove(20 + width / 100, 30 + height / 100);
        m_Input->Capture();
        EXPECT_EQ(Cursor(), CEGUI::Vector2f(0, 0)) << width << " x " << height;
        m_Input->SetWindowSize(800, 600);
        m_Input->Capture();
        EXPECT_EQ(Cursor(), CEGUI::Vector2f(float(20 + width / 100), float(30 + height / 100)));
        // Returning to (0, 0) keeps the next case's first check, which expects the origin, valid.
        m_Input->MouseMove(0, 0);
        m_Input->Capture();
    }
}

TEST_F(Input, KeyboardEventsArriveAtCaptureAndCompositionHoldsPresses)
{
    // Queued events reach CEGUI only when Capture runs.
    QueueKeyboardEvent(OIS::KC_A, true, 'a');
    QueueKeyboardEvent(OIS::KC_A, false, 'a');
    EXPECT_TRUE(m_KeysDown.empty()); // buffered until the frame
    m_Input->Capture();
    EXPECT_EQ(m_KeysDown, std::vector<CEGUI::Key::Scan>{CEGUI::Key::A});
    EXPECT_EQ(m_KeysUp, std::vector<CEGUI::Key::Scan>{CEGUI::Key::A});
    // A press and a release captured in the same frame leave the key up.
    EXPECT_FALSE(m_Input->GetKeyboard()->isKeyDown(OIS::KC_A));

    m_KeysDown.clear();
    m_KeysUp.clear();
    // While composing, key presses are held back from CEGUI but releases are not, so Backspace
    // gives only a key up.
    m_Input->SetImeComposing(true);
    QueueKeyboardEvent(OIS::KC_BACK, true, 8);
    QueueKeyboardEvent(OIS::KC_BACK, false, 8);
    m_Input->Capture();
    EXPECT_TRUE(m_KeysDown.empty());
    EXPECT_EQ(m_KeysUp, std::vector<CEGUI::Key::Scan>{CEGUI::Key::Backspace});
    m_Input->SetImeComposing(false);
    // Once its press is captured, Left Shift is reported both as a CEGUI key and as an OIS
    // modifier.
    QueueKeyboardEvent(OIS::KC_LSHIFT, true, 0);
    m_Input->Capture();
    EXPECT_EQ(m_KeysDown, std::vector<CEGUI::Key::Scan>{CEGUI::Key::LeftShift});
    EXPECT_TRUE(m_Input->GetKeyboard()->isModifierDown(OIS::Keyboard::Shift));
    // The release is captured so Shift does not stay down.
    QueueKeyboardEvent(OIS::KC_LSHIFT, false, 0);
    m_Input->Capture();
}

// An unbuffered keyboard keeps its key states and tells the listener nothing.
TEST_F(Input, UnbufferedKeyboardKeepsStatesButTellsNoListener)
{
    OIS::Keyboard* keyboard = m_Input->GetKeyboard();
    // Unbuffered, Capture still updates the key states but sends the listener no events.
    keyboard->setBuffered(false);
    QueueKeyboardEvent(OIS::KC_B, true, 'b');
    m_Input->Capture();
    EXPECT_TRUE(keyboard->isKeyDown(OIS::KC_B));
    char keys[256];
    // copyKeyStates fills one byte per key code, 1 for down, which is why the array is 256 long.
    keyboard->copyKeyStates(keys);
    EXPECT_EQ(keys[OIS::KC_B], 1);
    EXPECT_EQ(keys[OIS::KC_A], 0);
    EXPECT_TRUE(m_KeysDown.empty());
    // Buffered again before the release, so the key-up reaches CEGUI as the state clears.
    keyboard->setBuffered(true);
    QueueKeyboardEvent(OIS::KC_B, false, 'b');
    m_Input->Capture();
    EXPECT_FALSE(keyboard->isKeyDown(OIS::KC_B));
    EXPECT_EQ(m_KeysUp, std::vector<CEGUI::Key::Scan>{CEGUI::Key::B});
}

// Keys without an OIS code, or outside OIS's range, reach nobody.
TEST_F(Input, KeysWithoutACodeAreDropped)
{
    // KC_UNASSIGNED and the out-of-range -1 and 256 are all refused; the 'x' characters queued
    // with them are dropped too, so text is tied to a usable key.
    for (int key : {int(OIS::KC_UNASSIGNED), -1, 256}) {
        QueueKeyboardEvent(key, true, 'x');
        QueueKeyboardEvent(key, false, 'x');
    }
    // One Capture delivers all six queued events, and none reaches the root.
    m_Input->Capture();
    EXPECT_TRUE(m_KeysDown.empty());
    EXPECT_TRUE(m_KeysUp.empty());
    EXPECT_TRUE(m_Chars.empty());
}

// OIS sees one keyboard of ours, in use while the input has it, and nothing else.
TEST_F(Input, TheFactoryOffersOneKeyboard)
{
    OIS::FactoryCreator* factory = GetSdlKeyboardFactory();
    EXPECT_EQ(factory->totalDevices(OIS::OISKeyboard), 1);
    EXPECT_EQ(factory->totalDevices(OIS::OISMouse), 0);
    // The only keyboard is held by m_Input, so none is free and the free list is empty.
    EXPECT_EQ(factory->freeDevices(OIS::OISKeyboard), 0); // the input's
    EXPECT_TRUE(factory->freeDeviceList().empty());
    EXPECT_TRUE(factory->vendorExist(OIS::OISKeyboard, kSdlKeyboardVendor));
    EXPECT_FALSE(factory->vendorExist(OIS::OISMouse, kSdlKeyboardVendor));
    EXPECT_FALSE(factory->vendorExist(OIS::OISKeyboard, "X11"));
    // Deleting the input gives its keyboard back to the factory, which then lists it as free.
    delete m_Input;
    m_Input = nullptr;
    EXPECT_EQ(factory->freeDevices(OIS::OISKeyboard), 1);
    EXPECT_EQ(factory->freeDeviceList().size(), 1u);
    // Recreated so TearDown has an input to delete and the keyboard is taken again.
    m_Input = new CGAInput(1);
}

// Either key of a pair holds its modifier while it is down; other keys hold none.
TEST_F(Input, ModifierKeysHoldTheirModifierWhileDown)
{
    OIS::Keyboard* keyboard = m_Input->GetKeyboard();
    struct Case {
        OIS::KeyCode key;
        OIS::Keyboard::Modifier modifier; // Alt for none below
        bool isModifier;
    } cases[] = {
        {OIS::KC_LSHIFT, OIS::Keyboard::Shift, true}, {OIS::KC_RSHIFT, OIS::Keyboard::Shift, true},
        {OIS::KC_LCONTROL, OIS::Keyboard::Ctrl, true}, {OIS::KC_RCONTROL, OIS::Keyboard::Ctrl, true},
        {OIS::KC_LMENU, OIS::Keyboard::Alt, true},     {OIS::KC_RMENU, OIS::Keyboard::Alt, true},
        {OIS::KC_A, OIS::Keyboard::Alt, false},        {OIS::KC_CAPITAL, OIS::Keyboard::Shift, false},
    };
    const OIS::Keyboard::Modifier all[] = {OIS::Keyboard::Shift, OIS::Keyboard::Ctrl, OIS::Keyboard::Alt};
    for (const Case& c : cases) {
        // Names the key in any failure message.
        SCOPED_TRACE(keyboard->getAsString(c.key));
        QueueKeyboardEvent(c.key, true, 0);
        m_Input->Capture();
        for (OIS::Keyboard::Modifier m : all)
            EXPECT_EQ(keyboard->isModifierDown(m), c.isModifier && m == c.modifier) << m;
        QueueKeyboardEvent(c.key, false, 0);
        m_Input->Capture();
        // After the release no modifier remains down.
        for (OIS::Keyboard::Modifier m : all)
            EXPECT_FALSE(keyboard->isModifierDown(m)) << m;
    }
}

TEST_F(Input, GbkBytesBecomeCharacters)
{
    // 0xC4 0xE3 pair into one character, 0x41 gives 'A' alone, and the last 0xC4 waits as a lead
    // byte.
    for (unsigned b : {0xC4u, 0xE3u, 0x41u, 0xC4u})
        m_Input->InjectChar(b);
    m_Input->Capture(); // the last lead byte never got its trail
    // The next frame's pair is whole: the stale lead is not taken for its lead.
    for (unsigned b : {0xD4u, 0xC6u, 0x42u})
        m_Input->InjectChar(b);
    // Characters reach CEGUI as soon as a pair completes, with no Capture: 0xD4 0xC6 gave 0x4E91
    // and 0x42 gave 'B', while the held lead from the earlier frame added nothing.
    EXPECT_EQ(m_Chars, (std::vector<CEGUI::String::value_type>{0x4F60, 'A', 0x4E91, 'B'}));
}

// From the cases: a byte from 0xA1 up starts a pair and a following byte from 0xA1 up completes
// it, a lower byte after a lead drops the lead and passes alone, bytes 0x80 to 0xA0 pass alone,
// and an unassigned pair such as 0xFF 0xFF yields nothing.
TEST(ImePairing, Table)
{
    struct Case {
        const char* what;
        std::vector<unsigned> bytes;
        std::vector<unsigned> chars;
    } cases[] = {
        {"GB2312 pair", {0xC4, 0xE3}, {0x4F60}},
        {"ASCII alone", {0x41}, {'A'}},
        {"lead then a byte below 0xA1 passes that byte alone", {0xC4, 0x41}, {'A'}},
        {"GBK-only trail 0x40 is a byte of its own", {0x81, 0x40}, {0x81, 0x40}},
        {"bytes 0x80 to 0xA0 pass alone", {0x80, 0xA0, 0x9F}, {0x80, 0xA0, 0x9F}},
        {"lead then a control character", {0xC4, 0x0D}, {0x0D}},
        {"lead then 0x7F", {0xC4, 0x7F}, {0x7F}},
        {"0xA1 pairs as a lead", {0xA1, 0xA1}, {0x3000}},
        {"unassigned pair gives nothing, the next pair is whole", {0xFF, 0xFF, 0xC4, 0xE3}, {0x4F60}},
        {"two characters", {0xD4, 0xC6, 0xC0, 0xDD}, {0x4E91, 0x5792}},
        {"wParam kept whole below 0xA1", {0x0141}, {0x0141}},
        {"lead, lower byte, then a fresh pair", {0xC4, 0x20, 0xC4, 0xE3}, {' ', 0x4F60}},
    };
    for (const Case& c : cases) {
        // A fresh pairer for each case, so no lead byte carries over from the previous case.
        CGAImeCharPairer pairer;
        std::vector<unsigned> got;
        for (unsigned b : c.bytes) {
            unsigned ch = 0;
            // Feed returns true only when it has a character to give, so a waiting lead adds
            // nothing to got.
            if (pairer.Feed(b, &ch))
                got.push_back(ch);
        }
        EXPECT_EQ(got, c.chars) << c.what;
    }

    // A lone lead is dropped when a frame passes: the next 'A' is itself.
    CGAImeCharPairer pairer;
    unsigned ch = 0;
    EXPECT_FALSE(pairer.Feed(0xC4, &ch));
    // HasPending reports the held lead until DropPending discards it.
    EXPECT_TRUE(pairer.HasPending());
    pairer.DropPending();
    ASSERT_TRUE(pairer.Feed(0x41, &ch));
    EXPECT_EQ(ch, 'A');
}

TEST(SdlKeyboard, ScancodesMapToOisKeyCodes)
{
    // SDL scancodes are USB usage ids.
    struct Case {
        int sdl;
        int ois;
    } cases[] = {{4, OIS::KC_A},       {29, OIS::KC_Z},      {30, OIS::KC_1},   {39, OIS::KC_0},
                 {40, OIS::KC_RETURN}, {41, OIS::KC_ESCAPE}, {42, OIS::KC_BACK}, {44, OIS::KC_SPACE},
                 {58, OIS::KC_F1},     {69, OIS::KC_F12},    {79, OIS::KC_RIGHT}, {88, OIS::KC_NUMPADENTER},
                 {224, OIS::KC_LCONTROL}, {226, OIS::KC_LMENU}, {230, OIS::KC_RMENU}, {0, OIS::KC_UNASSIGNED},
                 {-1, OIS::KC_UNASSIGNED}, {100000, OIS::KC_UNASSIGNED}};
    // Scancodes with no entry, including 0, negative and very large ones, map to KC_UNASSIGNED.
    for (const Case& c : cases)
        EXPECT_EQ(OisKeyFromSdlScancode(c.sdl), c.ois) << c.sdl;
}
