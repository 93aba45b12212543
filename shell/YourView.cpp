#include "YourView.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Ogre/Renderer.h>
#include <CEGUI/RendererModules/Ogre/WindowTarget.h>
#include <Ogre.h>

#include "Clock.h"
#include "GAAudioManager.h"
#include "GACameraController.h"
#include "GACollideManager.h"
#include "GADataFile.h"
#include "GAEffectManager.h"
#include "GAGUIAtlasFont.h"
#include "GAGUILabelEx.h"
#include "GAGUIIconEx.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGUIRecruit.h"
#include "GAGlobals.h"
#include "GAInput.h"
#include "GALogManager.h"
#include "GAMeshLayout.h"
#include "GAMain.h"
#include "GAPAK.h"
#include "GAPlayerSave.h"
#include "GAPreloadManager.h"
#include "GARandom.h"
#include "GAStartScene.h"
#include "GASettings.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitSounds.h"
#include "GAUnitManager.h"
#include "GAUnitTemplate.h"
#include "ShellRules.h"
#include "WinApi.h"

namespace {

CYourView* g_View = nullptr;

constexpr const char* kSetupSource = "CYourView::SetupOgre";

[[noreturn]] void SetupFault(const char* message)
{
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, message, kSetupSource);
}

void ClientSize(int* width, int* height)
{
    RECT rc;
    if (!GetClientRect(GetMainWindow(), &rc))
        rc = RECT();
    *width = rc.right - rc.left;
    *height = rc.bottom - rc.top;
}

// CEGUI's Ogre renderer clips each window it draws with the scissor test and
// leaves it on, set to the last window's rectangle, when the frame ends. The next
// frame's 3D view would then be cleared and drawn only inside that rectangle (under
// a button), and the rest of the window would keep a stale picture: units placed
// and effects shown after the interface appeared never reached the screen. Every
// viewport of the window starts with the scissor test off.
class ScissorReset : public Ogre::RenderTargetListener {
public:
    void preViewportUpdate(const Ogre::RenderTargetViewportEvent&) override
    {
        if (Ogre::RenderSystem* rs = Ogre::Root::getSingleton().getRenderSystem())
            rs->setScissorTest(false);
    }
};

// The start scene's show units are units of the unit manager.
StartSceneUnitHooks MakeStartSceneHooks()
{
    StartSceneUnitHooks hooks;
    hooks.Create = [](const std::string& typeName, const std::string& unitName, const Ogre::Vector3& position,
                      float yaw, uint64_t id) -> CGAUnit* {
        CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
        CGAUnit* unit = units ? units->CreateUnit(typeName, unitName) : nullptr;
        if (!unit)
            return nullptr;
        unit->SetType(8);
        unit->SetPosition(position);
        unit->SetId(id);
        unit->SetYaw(yaw);
        return unit;
    };
    hooks.Remove = [](CGAUnit* unit) {
        unit->SetRemoving(true, 100);
        unit->SetVisible(false);
    };
    hooks.TypeName = [](const CGAUnit* unit) { return unit->GetTypeName(); };
    hooks.Id = [](const CGAUnit* unit) { return unit->GetId(); };
    hooks.Turn = [](CGAUnit* unit, float degrees) { unit->SetYaw(unit->GetYaw() + degrees); };
    hooks.PlayAction = [](CGAUnit* unit, const std::string& action) { unit->PlayAction(action); };
    return hooks;
}

// What a play-through or a benchmark watches from outside, written only when asked:
// YUNLEI_FRAMES names a file that receives every frame's time in milliseconds (one
// a line, the time from the end of the previous frame to the end of this one, then
// the processor time the main thread spent in that span, less what this watch
// itself spent after the previous frame: a host that stalls the whole machine
// lengthens the first but not the second, and the second is the game's own; then
// the draw calls and triangles of the 3D view in that frame, the interface's not
// counted: on a software renderer the main thread's time follows the draw calls), then
// the time from the start of the frame's work to its end, waits for the GL driver
// included (the frame's busy time, without the pause before the next), then the
// processor time of the game's own work in the frame: input, sound, units, effects,
// terrain, camera, the interface's rules and labels, everything before OGRE and
// the interface draw (a budget for the game's code that the renderer's cost does
// not hide), and YUNLEI_STATE=1 prints a "STATE" line on stdout whenever the observed state
// changes. Neither accepts anything: the game is played only through its window.
class PlayWatch {
public:
    PlayWatch()
    {
        if (const char* path = std::getenv("YUNLEI_FRAMES"); path && *path)
            m_Frames = std::fopen(path, "w");
        const char* state = std::getenv("YUNLEI_STATE");
        m_State = state && std::string(state) == "1";
    }

    void FrameStarted()
    {
        if (m_Frames) {
            m_Started = std::chrono::steady_clock::now();
            m_StartedCpu = ThreadMilliseconds();
        }
    }

    void DrawingStarts()
    {
        if (m_Frames)
            m_OwnWork = ThreadMilliseconds() - m_StartedCpu;
    }

    void FrameEnded(Ogre::Camera* camera, const Ogre::RenderTarget& window)
    {
        if (m_Frames) {
            const auto now = std::chrono::steady_clock::now();
            const double cpu = ThreadMilliseconds();
            const Ogre::RenderTarget::FrameStats& drawn = window.getStatistics();
            if (m_Last)
                std::fprintf(m_Frames, "%.2f %.3f %zu %zu %.3f %.3f\n",
                             std::chrono::duration<double, std::milli>(now - *m_Last).count(), cpu - m_LastCpu,
                             drawn.batchCount, drawn.triangleCount,
                             std::chrono::duration<double, std::milli>(now - m_Started).count(),
                             m_OwnWork);
            m_LastCpu = cpu;
            // The game may end with exit() from a button: each line reaches the file at once.
            std::fflush(m_Frames);
            m_Last = now;
        }
        if (m_State) {
            const std::string line = StateLine(camera);
            if (line != m_LastLine) {
                std::printf("STATE %s\n", line.c_str());
                std::fflush(stdout);
                m_LastLine = line;
            }
        }
        // The state line walks the interface and the units every frame; it is the
        // observer's work, not the game's, so the next frame's span starts after it.
        if (m_Frames)
            m_LastCpu = ThreadMilliseconds();
    }

private:
    static double ThreadMilliseconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    }

    // Named windows shown on the sheet, two levels down: the panels and dialogs.
    static void OpenWindows(const CEGUI::Window* window, int depth, std::ostringstream& out)
    {
        for (size_t i = 0; i < window->getChildCount(); ++i) {
            const CEGUI::Window* child = window->getChildAtIdx(i);
            // Parts a widget makes for itself have names of CEGUI's; a slider's thumb is
            // the one the player drags.
            const CEGUI::String& name = child->getName();
            if (!child->isEffectiveVisible() || (name.compare(0, 2, "__") == 0 && name != "__auto_thumb__"))
                continue;
            out << ' ' << child->getNamePath().c_str() << '@' << Rect(child);
            if (depth < 2)
                OpenWindows(child, depth + 1, out);
        }
    }

    // Where a window is drawn, in the interface's pixels.
    static std::string Rect(const CEGUI::Window* window)
    {
        const CEGUI::Rectf r = window->getUnclippedOuterRect().get();
        std::ostringstream out;
        out << std::lround(r.left()) << ',' << std::lround(r.top()) << ',' << std::lround(r.right()) << ','
            << std::lround(r.bottom());
        return out.str();
    }

    // The unit icons of a row of slots: type, where it is drawn, and "off" when disabled.
    template <class IconAt> static void Icons(int count, IconAt iconAt, std::ostringstream& out)
    {
        bool first = true;
        for (int i = 0; i < count; ++i) {
            const CGAGUIIconEx* icon = iconAt(i);
            if (!icon || !icon->GetUnit())
                continue;
            out << (first ? "" : ";") << icon->GetUnit()->Id << '@' << Rect(icon->GetWindow())
                << (icon->GetItem() && icon->GetItem()->Disabled ? ":off" : "");
            first = false;
        }
        if (first)
            out << '-';
    }

    static std::string StateLine(Ogre::Camera* camera)
    {
        std::ostringstream out;
        const CEGUI::Window* sheet = CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow();
        out << "sheet=" << (sheet ? sheet->getName().c_str() : "-") << " paused=" << g_Paused << " over=" << g_GameOver
            << " silver=" << g_Silver << " levelgold=" << g_LevelGold << " gold=" << g_PlayerRecord.Gold
            << " maxlevel=" << g_PlayerRecord.MaxLevel;
        if (const CGAAudioManager* audio = CGAAudioManager::getSingletonPtr())
            out << " music=" << audio->CountPlayingMusic();
        const CGAGUIManager* gui = CGAGUIManager::getSingletonPtr();
        const CGAGUIMain* main = gui ? gui->GetMain() : nullptr;
        if (main) {
            out << " level=" << main->GetLevelIndex() << " waves=" << main->GetWaveCounter()
                << " delete=" << main->IsDeleteMode() << " bar=";
            Icons(CGAGUIMain::kRecruitSlots, [main](int i) { return main->GetBarIcon(i); }, out);
            out << " grid=";
            const CGAGUIRecruit* recruit = main->GetRecruitPanel();
            if (recruit && recruit->IsVisible())
                Icons(CGAGUIRecruit::kSlots, [recruit](int i) { return recruit->GetIcon(i); }, out);
            else
                out << '-';
            if (const CGAUnit* preview = main->GetPreviewUnit())
                out << " preview=" << std::lround(preview->GetPosition().x) << ','
                    << std::lround(preview->GetPosition().z);
            else
                out << " preview=-";
        }
        int enemies = 0, friends = 0;
        std::ostringstream coins;
        if (const CGAUnitManager* units = CGAUnitManager::getSingletonPtr()) {
            const Ogre::Matrix4 view = camera->getProjectionMatrix() * Ogre::Matrix4(camera->getViewMatrix());
            for (CGAUnit* unit : units->GetUnits()) {
                if (unit->IsRemoving() || unit->GetType() == CGAUnitType::kUntargetable)
                    continue;
                if (unit->GetType() == CGAUnitType::kPickup) {
                    // Where the coin is drawn, in the interface's 800 x 600 pixels,
                    // rounded so that a bobbing coin does not print every frame.
                    const Ogre::Vector3 p = view * unit->GetPosition();
                    const long x = std::lround((p.x * 0.5 + 0.5) * 800 / 4) * 4;
                    const long y = std::lround((0.5 - p.y * 0.5) * 600 / 4) * 4;
                    coins << (coins.tellp() > 0 ? ";" : "") << unit->GetTypeName() << ':' << x << ':' << y;
                } else if (unit->GetIntAttribute(CGAAttributeSlot::kFaction) == 0) {
                    ++enemies;
                } else {
                    ++friends;
                }
            }
        }
        out << " enemies=" << enemies << " friends=" << friends << " coins=" << (coins.tellp() > 0 ? coins.str() : "-");
        out << " open=";
        if (sheet)
            OpenWindows(sheet, 0, out);
        return out.str();
    }

    FILE* m_Frames = nullptr;
    bool m_State = false;
    std::optional<std::chrono::steady_clock::time_point> m_Last; // the previous frame's end
    std::chrono::steady_clock::time_point m_Started; // when this frame's work began
    double m_LastCpu = 0.0; // the main thread's processor time then, in ms
    double m_StartedCpu = 0.0; // its processor time when this frame's work began
    double m_OwnWork = 0.0; // its processor time from then until the drawing began
    std::string m_LastLine;
};

} // namespace

CYourView::CYourView()
{
    g_View = this;
    try {
        Init();
    } catch (...) {
        // The object never came to be: the window procedure must not reach it.
        g_View = nullptr;
        throw;
    }
}

CYourView* CYourView::getSingletonPtr() { return g_View; }

void CYourView::Init()
{
    const GameSettings settings = ReadGameSettings();
    if (settings.Debug != 0) {
        FreeConsole();
        AllocConsole();
    }
    std::printf("/***游戏启动***\n");
    std::printf("/***Init***\n");

    SetupOgre();

    std::printf("/***Init Input***\n");
    m_Input = new CGAInput(GetNativeWindowHandle(GetMainWindow()));
    Ogre::MaterialManager::getSingleton().setDefaultAnisotropy(
        DefaultAnisotropyFor(m_Root->getRenderSystem()->getCapabilities()->getDeviceName()));

    std::printf("/***Init UI***\n");
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.initialiseResourceGroup("Main");
    // No "CHS" locale here: the game's text is converted with iconv where it is used.
    m_GuiRenderer = &CEGUI::OgreRenderer::bootstrapSystem(*m_RenderWindow);

    SetLoadingStatus(0, "初始化资源");
    groups.initialiseAllResourceGroups();
    StartGui();
    // The window may have left the size it was made with before the view could
    // hear of it (maximised at once on a screen smaller than 800 x 600): input,
    // the render window, the camera and the stretched interface take its size
    // now. The stretched interface's picture is a window of the scheme just loaded.
    OnSize();
    std::printf("/***预读资源组*** \n");
    SetLoadingStatus(50, "预读资源");
    std::printf("/***加载管理器***\n");
    SetLoadingStatus(70, "加载管理器");

    Ogre::LogManager::getSingleton().setLogDetail(static_cast<Ogre::LoggingLevel>(settings.ogrelog));
    CEGUI::Logger::getSingleton().setLoggingLevel(static_cast<CEGUI::LoggingLevel>(settings.ceguilog));

    CreateGameLog();
    CGATerrainManager* terrain = new CGATerrainManager(m_SceneManager, false);
    terrain->SetShadowsEnabled(settings.Shadow != 0);
    new CGACollideManager(m_SceneManager);
    CGAUnitManager* units = new CGAUnitManager(m_SceneManager);
    SetUnitMessageBoxHandler(
        [](const std::string& text, const std::string& caption) { MessageBoxA(GetMainWindow(), text.c_str(), caption.c_str(), MB_OK); });
    // A map names the unit types it uses; the unit manager loads them with it.
    terrain->SetUnitListLoader([units](const std::string& file) { units->LoadUnitList(file, true); });
    CGACameraController* camera = new CGACameraController(m_Camera, m_SceneManager);
    Ogre::SceneNode* effectRoot = m_SceneManager->getRootSceneNode()->createChildSceneNode(
        "effect_root", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    CGAEffectManager* effects = new CGAEffectManager(m_SceneManager, effectRoot, m_Camera);
    // A map's scene effects live with the effects; the terrain keeps their names.
    terrain->SetSceneEffectHook(effects);
    // A collidable object that streams in may stand where units are: they are placed anew.
    terrain->SetCollidablesChangedHandler([units]() { units->RefreshUnitPositions(); });
    new CGAPreloadManager;
    CGAAudioManager* audio = new CGAAudioManager;
    static const bool s_ClosedAtExit = std::atexit(CloseSoundOutput) == 0;
    (void)s_ClosedAtExit;
    // Unit actions name the sounds they make; the audio manager plays them.
    static CGAUnitSoundPlayer unitSounds;
    SetUnitSoundHook(&unitSounds);
    CGAStartScene* startScene = new CGAStartScene;
    startScene->SetUnitHooks(MakeStartSceneHooks());

    Ogre::Animation::setDefaultInterpolationMode(Ogre::Animation::IM_LINEAR);
    Ogre::Animation::setDefaultRotationInterpolationMode(Ogre::Animation::RIM_LINEAR);
    // Without a sound device the game goes on, silent.
    audio->Init();
    camera->SetPitchLimits(Ogre::Vector2(30, 50));
    camera->SetDistanceLimits(Ogre::Vector2(10, 25));
    camera->SetLookAt(Ogre::Vector3(42, 32, 48));
    camera->Zoom(4);
    camera->Rotate(0, -20);
    camera->SetSmooth(true);

    uint32_t started = GetTickCount();
    effects->LoadAllEffects("Main");
    std::printf("读取特效脚本 %d \n", static_cast<int>(GetTickCount() - started));
    started = GetTickCount();
    units->LoadUnitTemplates("Main");
    std::printf("读取单位脚本 %d \n", static_cast<int>(GetTickCount() - started));

    SetLoadingStatus(100, "初始化完毕");
    std::printf("/***装载完毕*** \n");

    // The first frame measures from here.
    m_Timer = new Ogre::Timer;
    g_TimeMilliseconds = 0;
    // The settings panel resizes the main window through the application object.
    CGAWindowCommands windowCommands;
    windowCommands.SetFullScreen = [this](bool full) { SetFullScreen(full); };
    windowCommands.SetWindowSize = [this](int width, int height) { SetWindowSize(width, height); };
    SetWindowCommands(std::move(windowCommands));
    // The interface root reads the level table and creates the screens; the label
    // overlay registers itself with units and effects.
    new CGAGUIManager;
    new CGAGUILabelEx;

    if (settings.full != 0) {
        HWND hwnd = GetMainWindow();
        SetWindowPos(hwnd, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
        SetWindowLongA(hwnd, GWL_STYLE, static_cast<long>(WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE));
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    }
    m_Started = true;
    std::fflush(stdout);
}

void CYourView::SetupOgre()
{
    // OGRE's GL render system opens the X display while the root loads its
    // plug-ins; when that fails, the root unloads the plug-in while its exception
    // is still in flight, and the exception's own code goes with it. Without an
    // X11 window the render system could not draw anyway: say so first.
    if (!GetNativeWindowHandle(GetMainWindow()))
        throw std::runtime_error("the main window has no X11 drawing area for OpenGL (is DISPLAY an X server?)");
    m_Root = new Ogre::Root("plugins.cfg", "ogre.cfg", "Ogre.log");
    // Every random draw of the game, OGRE's included, comes from one sequence.
    BindOgreRandomToCrt();
    // Resource locations may be pak archives; the factory lives as long as the process.
    Ogre::ArchiveManager::getSingleton().addArchiveFactory(new Ogre::PakArchiveFactory(LogDataError));
    // Meshes a skeleton deforms on the CPU get their positions and normals a buffer
    // of their own as they load. The listener lives as long as the process.
    static CGAMeshLayout meshLayout;
    Ogre::MeshManager::getSingleton().setListener(&meshLayout);
    // OGRE's log goes to "Ogre.log"; the console is for the game's own lines.
    Ogre::LogManager::getSingleton().getDefaultLog()->setDebugOutputEnabled(false);

    // Look-ups by name search "General" and the groups of the global pool only, so
    // the game's own groups join that pool before any location is added to them.
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    for (const char* group : {"Main", "ET"})
        if (!groups.resourceGroupExists(group))
            groups.createResourceGroup(group, true);

    Ogre::ConfigFile config;
    config.load("resources.cfg", "\t:=", true);
    for (const auto& section : config.getSettingsBySection())
        for (const auto& setting : section.second) {
            // A location that cannot be opened (a damaged pak) is left out with a line
            // naming it: the game starts without what it holds.
            try {
                groups.addResourceLocation(setting.second, setting.first, section.first, false);
            } catch (const Ogre::Exception& e) {
                LogDataError("resources.cfg: " + setting.first + "=" + setting.second + " left out: " +
                             e.getDescription());
            }
        }

    if (!Ogre::Root::getSingletonPtr())
        SetupFault("No root node available!");

    const Ogre::RenderSystemList& renderers = m_Root->getAvailableRenderers();
    std::vector<std::string> names;
    for (Ogre::RenderSystem* rs : renderers)
        names.push_back(rs->getName());
    const int chosen = ChooseRenderSystem(names);
    if (chosen < 0)
        SetupFault("No supported render system available!");
    Ogre::RenderSystem* renderSystem = renderers[static_cast<size_t>(chosen)];
    renderSystem->setConfigOption("Full Screen", "No");
    renderSystem->setConfigOption("VSync", "Yes");
    // This render system has no "Anti aliasing" option; FSAA is its name for it.
    renderSystem->setConfigOption("FSAA", "0");
    renderSystem->setConfigOption("Video Mode", "800 x 600 @ 32-bit colour");
    m_Root->setRenderSystem(renderSystem);
    m_Root->initialise(false, "OGRE Render Window", "");

    // OGRE draws into the main window at the size of its drawing area.
    int width = 0, height = 0;
    ClientSize(&width, &height);
    Ogre::NameValuePairList params;
    params["parentWindowHandle"] = std::to_string(GetNativeWindowHandle(GetMainWindow()));
    m_RenderWindow = m_Root->createRenderWindow("renderwin", static_cast<unsigned>(width > 0 ? width : 800),
                                                static_cast<unsigned>(height > 0 ? height : 600), false, &params);
    m_SceneManager = m_Root->createSceneManager("OctreeSceneManager");
    if (!m_RenderWindow)
        SetupFault("Couldn't create render window!");
    // The view lives until the process ends, and so does the window's listener.
    static ScissorReset scissorReset;
    m_RenderWindow->addListener(&scissorReset);
    if (!m_SceneManager)
        SetupFault("Couldn't create generic scene manager!");

    m_Camera = m_SceneManager->createCamera("maincam");
    if (!m_Camera)
        SetupFault("Couldn't create main camera!");
    m_Camera->setNearClipDistance(1);
    m_Camera->setFarClipDistance(20000);
    m_Camera->setAspectRatio(static_cast<Ogre::Real>(m_RenderWindow->getWidth()) /
                             static_cast<Ogre::Real>(m_RenderWindow->getHeight()));
    // The camera sits on its own node; the camera controller moves that node.
    Ogre::SceneNode* node = m_SceneManager->getRootSceneNode()->createChildSceneNode("maincam_node");
    node->attachObject(m_Camera);
    node->setFixedYawAxis(true);
    node->setPosition(40.864f, 45.1078f, 54.2307f);
    node->setDirection(Ogre::Vector3(0.0f, -0.927184f, -0.374607f), Ogre::Node::TS_WORLD);

    m_Viewport = m_RenderWindow->addViewport(m_Camera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    if (!m_Viewport)
        SetupFault("Couldn't create viewport!");
    m_Viewport->setBackgroundColour(Ogre::ColourValue(0, 0, 0, 1));
    m_Viewport->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);

    m_RenderWindow->setActive(true);
    m_RenderWindow->update();
}

void CYourView::StartGui()
{
    // The interface is laid out for 800 x 600 whatever the window's size.
    CEGUI::System::getSingleton().notifyDisplaySizeChanged(CEGUI::Sizef(CGAInput::kGuiWidth, CGAInput::kGuiHeight));
    // CEGUI's parser says where in a file it stopped, not which file: the box
    // that ends start-up names it.
    const auto load = [](const char* file, auto&& create) {
        try {
            create(file);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("interface: cannot load ") + file + ": " + e.what());
        }
    };
    load("WindowsLook.scheme", [](const char* file) { CEGUI::SchemeManager::getSingleton().createFromFile(file); });
    for (const char* font : {"DejaVuSans-10.font", "simhei-10.font"})
        load(font, [](const char* file) { CGAGUIAtlasFont::CreateFromFile(file); });
}

void CYourView::FitInterfaceToWindow(int width, int height)
{
    if (!m_GuiRenderer || width <= 0 || height <= 0)
        return;
    CEGUI::System& system = CEGUI::System::getSingleton();
    CEGUI::GUIContext& gui = system.getDefaultGUIContext();
    const bool stretch = width != static_cast<int>(CGAInput::kGuiWidth) || height != static_cast<int>(CGAInput::kGuiHeight);
    if (!stretch) {
        if (m_GuiStretched) {
            gui.setRenderTarget(m_GuiRenderer->getDefaultRenderTarget());
            m_StretchContext->getRootWindow()->hide();
            m_GuiStretched = false;
        }
        return;
    }
    // CEGUI clips in window pixels, so a stretched viewport alone would cut the
    // interface off: it is drawn into an 800 x 600 texture instead, which a second
    // context shows over the whole drawing area.
    if (!m_StretchContext) {
        m_GuiTexture = m_GuiRenderer->createTextureTarget();
        m_GuiTexture->declareRenderSize(CEGUI::Sizef(CGAInput::kGuiWidth, CGAInput::kGuiHeight));
        auto& image = static_cast<CEGUI::BasicImage&>(
            CEGUI::ImageManager::getSingleton().create("BasicImage", "yunlei/interface"));
        image.setTexture(&m_GuiTexture->getTexture());
        image.setArea(m_GuiTexture->isRenderingInverted()
                          ? CEGUI::Rectf(0, CGAInput::kGuiHeight, CGAInput::kGuiWidth, 0)
                          : CEGUI::Rectf(0, 0, CGAInput::kGuiWidth, CGAInput::kGuiHeight));
        image.setAutoScaled(CEGUI::ASM_Disabled);
        m_StretchTarget = new CEGUI::OgreWindowTarget(*m_GuiRenderer, *m_Root->getRenderSystem(), *m_RenderWindow);
        m_StretchContext = &system.createGUIContext(*m_StretchTarget);
        CEGUI::Window* picture = CEGUI::WindowManager::getSingleton().createWindow("WindowsLook/StaticImage");
        picture->setProperty("FrameEnabled", "false");
        picture->setProperty("BackgroundEnabled", "false");
        picture->setProperty("Image", "yunlei/interface");
        picture->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
        picture->setMousePassThroughEnabled(true);
        // The texture holds colours already multiplied by their alpha.
        picture->getGeometryBuffer().setBlendMode(CEGUI::BM_RTT_PREMULTIPLIED);
        m_StretchContext->setRootWindow(picture);
    }
    m_StretchTarget->setArea(CEGUI::Rectf(0, 0, static_cast<float>(width), static_cast<float>(height)));
    m_StretchContext->getRootWindow()->show();
    m_StretchContext->markAsDirty();
    if (!m_GuiStretched) {
        gui.setRenderTarget(*m_GuiTexture);
        m_GuiStretched = true;
    }
}

void CYourView::ForceInterfaceRedraw()
{
    CEGUI::GUIContext& gui = CEGUI::System::getSingleton().getDefaultGUIContext();
    gui.markAsDirty();
    m_GuiRenderer->setDisplaySize(m_GuiRenderer->getDisplaySize());
    int width = 0, height = 0;
    ClientSize(&width, &height);
    FitInterfaceToWindow(width, height);
    if (CEGUI::Window* root = gui.getRootWindow()) {
        root->setAlpha(0.5f);
        root->setAlpha(1.0f);
    }
}

void CYourView::Tick()
{
    static PlayWatch watch;
    watch.FrameStarted();
    if (AdvanceRedrawCountdown(g_RedrawCountdown, g_FrameMilliseconds) && m_GuiRenderer)
        ForceInterfaceRedraw();
    AdvanceFrameClock(static_cast<uint32_t>(m_Timer->getMilliseconds()));
    m_Input->Capture();
    if (CGAAudioManager* audio = CGAAudioManager::getSingletonPtr()) {
        const CGACameraController* camera = CGACameraController::getSingletonPtr();
        audio->Update(camera ? *camera->GetLookAt() : audio->GetListenerPosition(), g_FrameSeconds);
    }
    if (!g_Paused)
        if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr())
            units->Update();
    // Damage dealt by effects this frame is acted on by the units next frame.
    if (CGAEffectManager* effects = CGAEffectManager::getSingletonPtr())
        effects->Update();
    if (CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr())
        terrain->Update();
    if (CGACameraController* camera = CGACameraController::getSingletonPtr())
        camera->Update();
    // The screens' per-frame rules run inside the time pulse, after units and effects.
    if (CGAGUIManager* gui = CGAGUIManager::getSingletonPtr())
        gui->InjectTimePulse();
    if (CGAGUILabelEx* labels = CGAGUILabelEx::getSingletonPtr())
        labels->Update();
    // A window manager may apply a new size after WM_SIZE was handled; OGRE reads
    // the window's size again until it agrees.
    int width = 0, height = 0;
    ClientSize(&width, &height);
    if (width > 0 && height > 0 &&
        (m_RenderWindow->getWidth() != static_cast<unsigned>(width) ||
         m_RenderWindow->getHeight() != static_cast<unsigned>(height)))
        m_RenderWindow->resize(static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The interface redraws its texture every frame, all of it: the clipping
    // rectangle the interface left, in window pixels, must not cut the clear
    // short when the window is smaller than the texture.
    if (m_GuiStretched) {
        m_Root->getRenderSystem()->setScissorTest(false);
        m_GuiTexture->clear();
    }
    watch.DrawingStarts();
    m_Root->renderOneFrame();
    watch.FrameEnded(m_Camera, *m_RenderWindow);
}

bool CYourView::SavePlayer(const std::string& name)
{
    return SavePlayerRecord(name, g_PlayerRecord);
}

bool CYourView::LoadPlayer(const std::string& name)
{
    return LoadPlayerRecord(name, g_PlayerRecord, [] {
        if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr())
            units->LoadUnitInfo("unit.xml");
    });
}

void CYourView::OnPaint()
{
    if (m_GuiRenderer)
        g_RedrawCountdown = kRedrawDelay;
}

void CYourView::OnSize()
{
    int width = 0, height = 0;
    ClientSize(&width, &height);
    if (m_Input)
        m_Input->SetWindowSize(width, height);
    // Minimised: nothing to draw into, and no aspect ratio to take.
    if (width <= 0 || height <= 0)
        return;
    if (m_RenderWindow)
        m_RenderWindow->resize(static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (m_Camera)
        m_Camera->setAspectRatio(static_cast<Ogre::Real>(width) / static_cast<Ogre::Real>(height));
    FitInterfaceToWindow(width, height);
}

void CYourView::SetFullScreen(bool full)
{
    HWND hwnd = GetMainWindow();
    if (!full) {
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
        return;
    }
    RECT r;
    r.right = GetSystemMetrics(SM_CXSCREEN);
    r.bottom = GetSystemMetrics(SM_CYSCREEN);
    AdjustWindowRect(&r, static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), 0);
    ShowWindow(hwnd, SW_RESTORE);
    MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, 1);
}

void CYourView::SetWindowSize(int width, int height)
{
    int clientWidth = 0, clientHeight = 0;
    ClientSize(&clientWidth, &clientHeight);
    if (clientWidth == width && clientHeight == height)
        return;
    PlaceMainWindow(GetMainWindow(), width, height);
}
