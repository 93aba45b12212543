#pragma once
// A GuiWorld with the managers a level needs, made as start-up makes them over
// the demo map, units and effects, then the GUI root; deleted in reverse order.

#include <cstdlib>
#include <functional>
#include <string>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAGUIIconEx.h"
#include "GAGUILabelEx.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGlobals.h"
#include "GATerrainManager.h"
#include "GAUnitManager.h"
#include "GuiWorld.h"

class LevelWorld : public GuiWorld {
protected:
    void TearDown() override
    {
        delete m_Gui;
        delete m_Labels;
        delete m_Effects;
        delete m_Units;
        delete m_Camera;
        delete m_Terrain;
        g_PlayerName.clear();
        GuiWorld::TearDown();
    }

    static std::string MapFolder()
    {
        if (const char* run = std::getenv("YUNLEI_RUN_DIR"))
            return std::string(run) + "/gen/maps";
        return YUNLEI_DEMO_MAP_DIR;
    }

    // The demo levels, linked into the test's folder.
    void LinkDemoLevels()
    {
        for (const char* name : {"level_1.xml", "level_2.xml"})
            std::filesystem::create_symlink(SourceDir() + "/data/levels/" + name, m_Dir + "/" + name);
    }

    // After the test's own files are written: the data folders, the managers, and
    // the GUI root. `placeCamera` puts the camera before the scene's nodes are
    // updated, since projections read the camera node's derived place.
    void BuildManagers(const std::function<void(CGACameraController&)>& placeCamera)
    {
        AddDataFolder();
        m_Ogre->AddFolder(MapFolder(), "Main");
        m_Ogre->AddFolder(SourceDir() + "/data/units", "Main");
        m_Ogre->AddFolder(SourceDir() + "/data/effects", "Main");
        m_Ogre->AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
        Ogre::SceneManager* scene = m_Ogre->scene();
        m_Terrain = new CGATerrainManager(scene, false);
        Ogre::Camera* camera = m_Ogre->camera();
        camera->setAspectRatio(800.0f / 600.0f);
        camera->setNearClipDistance(1); // as start-up has it: rays start at the camera
        m_Camera = new CGACameraController(camera, scene);
        placeCamera(*m_Camera);
        scene->getRootSceneNode()->_update(true, false);
        m_Units = new CGAUnitManager(scene);
        m_Units->LoadUnitTemplates("Main");
        ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
        Ogre::SceneNode* effectRoot = scene->getRootSceneNode()->createChildSceneNode("effect_root");
        m_Effects = new CGAEffectManager(scene, effectRoot, nullptr);
        m_Effects->LoadAllEffects("Main");
        m_Labels = new CGAGUILabelEx;
        m_Gui = new CGAGUIManager;
        m_Main = m_Gui->GetMain();
        ASSERT_NE(m_Main, nullptr);
    }

    // One tick's game part: units unless paused, effects, then the time pulse
    // that runs the main screen's rule check, and the floating labels.
    void Tick()
    {
        if (!g_Paused)
            m_Units->Update();
        m_Effects->Update();
        m_Gui->InjectTimePulse();
        m_Labels->Update();
    }

    // The interface point where the world point shows (an 800 x 600 display).
    CEGUI::Vector2f Screen(const Ogre::Vector3& world) const
    {
        Ogre::Vector3 screen;
        EXPECT_TRUE(m_Camera->WorldToScreen(world, screen));
        return CEGUI::Vector2f(screen.x * 800.0f, screen.y * 600.0f);
    }
    Ogre::Vector3 Ground(float x, float z) const { return Ogre::Vector3(x, m_Terrain->GetHeightAt(x, z), z); }
    // A mouse event of the main screen's root at the ground point (x, z).
    void MouseOnMap(const CEGUI::String& event, float x, float z, CEGUI::MouseButton button = CEGUI::LeftButton)
    {
        CEGUI::MouseEventArgs args(m_Main->GetRoot());
        args.position = Screen(Ground(x, z));
        args.button = button;
        m_Main->GetRoot()->fireEvent(event, args, CEGUI::Window::EventNamespace);
    }
    void ClickMap(float x, float z, CEGUI::MouseButton button = CEGUI::LeftButton)
    {
        MouseOnMap(CEGUI::Window::EventMouseClick, x, z, button);
    }
    void MoveMouse(float x, float z) { MouseOnMap(CEGUI::Window::EventMouseMove, x, z); }

    CEGUI::Window* Window(const char* path) const { return m_Main->GetRoot()->getChild(path); }
    // A left click on the window at `path` below `root` (the main screen's by default).
    void Click(const char* path, CEGUI::Window* root = nullptr)
    {
        CEGUI::Window* window = root ? root->getChild(path) : Window(path);
        CEGUI::MouseEventArgs args(window);
        args.button = CEGUI::LeftButton;
        window->fireEvent(CEGUI::Window::EventMouseClick, args, CEGUI::Window::EventNamespace);
    }
    // A left click on a unit icon.
    static void ClickIcon(CGAGUIIconEx* icon)
    {
        ASSERT_NE(icon, nullptr);
        CEGUI::MouseEventArgs args(icon->GetWindow());
        args.button = CEGUI::LeftButton;
        icon->GetWindow()->fireEvent(CEGUI::Window::EventMouseClick, args, CEGUI::Window::EventNamespace);
    }

    CGATerrainManager* m_Terrain = nullptr;
    CGACameraController* m_Camera = nullptr;
    CGAUnitManager* m_Units = nullptr;
    CGAEffectManager* m_Effects = nullptr;
    CGAGUILabelEx* m_Labels = nullptr;
    CGAGUIManager* m_Gui = nullptr;
    CGAGUIMain* m_Main = nullptr;
};
