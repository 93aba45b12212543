#pragma once
// The one application object. WinMain creates it once the main window exists; its
// constructor runs the whole start-up (OGRE, input, resources, CEGUI, the managers,
// the frame timer). It is never deleted: nothing it points to is destroyed before
// the process ends. Every WM_TIMER runs one Tick: input, the managers in their
// fixed order, then one rendered frame.

#include <string>

namespace Ogre {
class Camera;
class RenderWindow;
class Root;
class SceneManager;
class Timer;
class Viewport;
} // namespace Ogre

namespace CEGUI {
class GUIContext;
class OgreRenderer;
class OgreWindowTarget;
class TextureTarget;
} // namespace CEGUI

class CGAInput;

class CYourView {
public:
    // Stores the instance and runs Init; start-up faults are exceptions.
    CYourView();
    CYourView(const CYourView&) = delete;
    CYourView& operator=(const CYourView&) = delete;

    // The application object; null before its constructor runs.
    static CYourView* getSingletonPtr();

    // The start-up sequence, once.
    void Init();
    // The OGRE part of start-up: root, resource locations, render system, render
    // window on the main window, scene manager, camera "maincam", viewport.
    void SetupOgre();
    // One frame.
    void Tick();
    // A paint message: once CEGUI runs, the interface is redrawn 500 ms later.
    void OnPaint();
    // The drawing area changed size: input scaling, OGRE's window, the camera's
    // aspect and the interface's drawing area follow it.
    void OnSize();
    CGAInput* GetInput() const { return m_Input; }
    // Settings panel: true puts the drawing area over the whole screen, false maximises.
    void SetFullScreen(bool full);
    // Settings panel: the drawing-area size wanted, centred in the work area or maximised.
    void SetWindowSize(int width, int height);
    // Writes the running player's record to save/<name>; false (logged) on failure.
    bool SavePlayer(const std::string& name);
    // Reads save/<name> into the running player's record (a new player's values when
    // there is none) and applies the unit table's unlock marks to it.
    bool LoadPlayer(const std::string& name);

    // True once Init has run to its end.
    bool IsStarted() const { return m_Started; }
    Ogre::Root* GetRoot() const { return m_Root; }
    Ogre::SceneManager* GetSceneManager() const { return m_SceneManager; }
    Ogre::Camera* GetCamera() const { return m_Camera; }
    Ogre::RenderWindow* GetRenderWindow() const { return m_RenderWindow; }
    Ogre::Viewport* GetViewport() const { return m_Viewport; }
    CEGUI::OgreRenderer* GetGuiRenderer() const { return m_GuiRenderer; }

private:
    void StartGui();
    void ForceInterfaceRedraw();
    // The interface keeps its 800 x 600 space and is stretched over the drawing area,
    // so that a click lands on the element drawn under the pointer at any size.
    void FitInterfaceToWindow(int width, int height);

    Ogre::Root* m_Root = nullptr;
    Ogre::SceneManager* m_SceneManager = nullptr;
    Ogre::Camera* m_Camera = nullptr;
    Ogre::RenderWindow* m_RenderWindow = nullptr;
    Ogre::Viewport* m_Viewport = nullptr;
    Ogre::Timer* m_Timer = nullptr;
    CEGUI::OgreRenderer* m_GuiRenderer = nullptr;
    CGAInput* m_Input = nullptr;
    bool m_Started = false;
    // The interface stretched over a drawing area that is not 800 x 600.
    bool m_GuiStretched = false;
    CEGUI::TextureTarget* m_GuiTexture = nullptr;
    CEGUI::OgreWindowTarget* m_StretchTarget = nullptr;
    CEGUI::GUIContext* m_StretchContext = nullptr;
};
