#pragma once
// Keyboard, mouse and typed text as CEGUI input. Start-up creates the one instance
// on the main window; it lives until the process ends. Mouse buttons and typed
// characters are injected as their window messages arrive (between frames); the
// mouse position and the buffered keyboard are injected once a frame in Capture,
// the first step of the tick. The interface works in a fixed 800 x 600 space:
// positions in the drawing area are scaled into it.

#include <cstddef>

#include <OISKeyboard.h>
#include <OgreSingleton.h>

namespace OIS {
class InputManager;
}

// Joins the GBK bytes of typed text (one WM_CHAR per byte) into characters.
// A byte from 0xA1 on waits for a second one from 0xA1 on, and the two make one
// character; a byte below 0xA1 passes alone and drops a waiting one, as does
// the next frame.
class CGAImeCharPairer {
public:
    // Feeds one WM_CHAR; true with the character to inject in `out`, false when
    // nothing is to be injected (a waiting lead byte, or a pair GBK does not assign).
    bool Feed(unsigned wParam, unsigned* out);
    // Drops a waiting lead byte.
    void DropPending() { m_Pending = false; }
    bool HasPending() const { return m_Pending; }

private:
    bool m_Pending = false;
    unsigned char m_Lead = 0;
};

// Pairs input-method bytes with the process's pairer and injects the characters into CEGUI.
void InjectImeChar(unsigned wParam);

class CGAInput : public OIS::KeyListener, public Ogre::Singleton<CGAInput> {
public:
    static constexpr float kGuiWidth = 800.0f;
    static constexpr float kGuiHeight = 600.0f;

    // Opens OIS on the window `windowHandle` (its X11 id: OGRE reports 0 for a window
    // it did not create) with a buffered keyboard fed by the window layer, and
    // listens to it. OIS failures are OIS exceptions.
    explicit CGAInput(std::size_t windowHandle);
    // Destroys the keyboard and the OIS input system.
    ~CGAInput() override;

    // Once a frame: injects the mouse position when it changed, clears the frame's
    // movement and wheel, then delivers the keyboard's buffered events.
    void Capture();
    // Key down to CEGUI unless an input-method composition is open.
    bool keyPressed(const OIS::KeyEvent& event) override;
    // Key up to CEGUI, also during a composition.
    bool keyReleased(const OIS::KeyEvent& event) override;
    // From WM_IME_STARTCOMPOSITION (true) and WM_IME_ENDCOMPOSITION (false).
    void SetImeComposing(bool composing);
    // From WM_CHAR: through the GBK pairing when the layout is an input method,
    // otherwise injected unchanged.
    void InjectChar(unsigned wParam);
    // From WM_MOUSEMOVE, in drawing-area pixels: records the position and the
    // movement; nothing is injected until Capture.
    void MouseMove(int x, int y);
    // Button 0 left, 1 right, 2 middle: injected at once at the last injected position.
    void MouseDown(int button);
    void MouseUp(int button);
    // The drawing area's size (from WM_SIZE); 0 x 0 while minimised.
    void SetWindowSize(int width, int height);
    // +1 for a positive delta, else -1; cleared at the next Capture.
    void MouseWheel(int delta);

    bool IsLeftDown() const { return m_LeftDown; }
    bool IsRightDown() const { return m_RightDown; }
    bool IsMiddleDown() const { return m_MiddleDown; }
    int GetWheel() const { return m_Wheel; }
    int GetMouseX() const { return m_MouseX; }
    int GetMouseY() const { return m_MouseY; }
    // Previous position minus new position of the last mouse message.
    int GetMoveX() const { return m_MoveX; }
    int GetMoveY() const { return m_MoveY; }
    OIS::Keyboard* GetKeyboard() const { return m_Keyboard; }

    static CGAInput& getSingleton();
    static CGAInput* getSingletonPtr();

private:
    // Records button 0, 1 or 2 as down or up and injects it; other buttons are ignored.
    void SetButton(int button, bool down);

    OIS::InputManager* m_InputManager = nullptr;
    OIS::Keyboard* m_Keyboard = nullptr;
    bool m_ImeComposing = false;
    bool m_LeftDown = false;
    bool m_RightDown = false;
    bool m_MiddleDown = false;
    int m_Wheel = 0;
    int m_Width = 800;
    int m_Height = 600;
    int m_InjectedX = 0;
    int m_InjectedY = 0;
    int m_MouseX = 0;
    int m_MouseY = 0;
    int m_MoveX = 0;
    int m_MoveY = 0;
};
