#pragma once
// The root of the interface. Start-up creates the one instance after CEGUI, the
// unit manager and the effect manager exist; it sets CEGUI's look, creates the
// interface animation manager (which it owns) and reads the level table into
// g_Levels, and creates the screens, which it owns. It lives until the process
// ends; its destruction (in tests) deletes the screens and the animation manager.
// Once a frame, after the camera update, the tick calls
// InjectTimePulse, which raises the per-frame window events the screens run on.

#include <OgreSingleton.h>

namespace CEGUI {
class Window;
}

class CGAGUIAnimManager;
class CGAGUILock;
class CGAGUIMain;
class CGAGUIStart;

class CGAGUIManager : public Ogre::Singleton<CGAGUIManager> {
public:
    // Needs the scheme "WindowsLook.scheme" and the font "simhei-10" in CEGUI's reach;
    // the start screen it creates becomes the GUI sheet.
    CGAGUIManager();
    ~CGAGUIManager();

    // Makes the main screen the GUI sheet and starts level n there (a level number
    // outside the table leaves the screen without a level).
    void StartLevel(int n);
    // Back to the start screen.
    void ShowStart();
    // Opens the unlock panel; closing it makes `returnSheet` the GUI sheet again.
    void ShowLock(CEGUI::Window* returnSheet);
    CGAGUIMain* GetMain() const { return m_Main; }
    CGAGUILock* GetLock() const { return m_Lock; }
    CGAGUIStart* GetStart() const { return m_Start; }

    // Advances CEGUI's clock and the default GUI context's by this frame's g_FrameSeconds.
    void InjectTimePulse();

    static CGAGUIManager& getSingleton();
    static CGAGUIManager* getSingletonPtr();

private:
    CGAGUIAnimManager* m_Anims = nullptr;
    CGAGUIMain* m_Main = nullptr;
    CGAGUIStart* m_Start = nullptr;
    CGAGUILock* m_Lock = nullptr;
};
