#pragma once
// The root of the interface. Start-up creates the one instance after CEGUI, the
// unit manager and the effect manager exist; it sets CEGUI's look, creates the
// interface animation manager (which it owns) and reads the level table into
// g_Levels. It lives until the process ends; its destruction (in tests) deletes
// the animation manager. Once a frame, after the camera update, the tick calls
// InjectTimePulse, which raises the per-frame window events the screens run on.

#include <OgreSingleton.h>

class CGAGUIAnimManager;

class CGAGUIManager : public Ogre::Singleton<CGAGUIManager> {
public:
    // Needs the scheme "WindowsLook.scheme" and the font "simhei-10" in CEGUI's reach.
    CGAGUIManager();
    ~CGAGUIManager();

    // Advances CEGUI's clock and the default GUI context's by this frame's g_FrameSeconds.
    void InjectTimePulse();

    static CGAGUIManager& getSingleton();
    static CGAGUIManager* getSingletonPtr();

private:
    CGAGUIAnimManager* m_Anims = nullptr;
};
