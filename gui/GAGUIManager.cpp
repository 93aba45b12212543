/*
 * Sets CEGUI's scheme, default font and tooltip, then creates the animation manager, the main
 * screen, the start screen and the unlock panel in that order, and refills g_Levels from the level
 * table. The start screen is shown as soon as it exists. Afterwards the manager only forwards
 * calls to the screens it owns.
 */
#include "GAGUIManager.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/System.h>
#include <CEGUI/widgets/Tooltip.h>

#include "GAGUIAnim.h"
#include "GAGUILevels.h"
#include "GAGUILock.h"
#include "GAGUIMain.h"
#include "GAGUIStart.h"
#include "GAGlobals.h"
#include "GAUnitManager.h"

// Ogre::Singleton's constructor sets this pointer. getSingleton dereferences it unchecked, so it
// must not be called before the manager exists; getSingletonPtr returns null then.
template <> CGAGUIManager* Ogre::Singleton<CGAGUIManager>::msSingleton = nullptr;
CGAGUIManager& CGAGUIManager::getSingleton() { return *msSingleton; }
CGAGUIManager* CGAGUIManager::getSingletonPtr() { return msSingleton; }

CGAGUIManager::CGAGUIManager()
{
    CEGUI::SchemeManager::getSingleton().createFromFile("WindowsLook.scheme");
    CEGUI::GUIContext& gui = CEGUI::System::getSingleton().getDefaultGUIContext();
    gui.setDefaultFont("simhei-10");
    gui.setDefaultTooltipType("WindowsLook/Tooltip");
    if (CEGUI::Tooltip* tooltip = gui.getDefaultTooltipObject()) {
        // Tooltips show at once and never hide by themselves; CEGUI 0.8 has no fade time.
        tooltip->setDisplayTime(0.0f);
        tooltip->setHoverTime(0.1f);
        tooltip->setMousePassThroughEnabled(true);
    }
    m_Anims = new CGAGUIAnimManager;
    m_Anims->LoadAnimations("gui_animation.xml");
    m_Main = new CGAGUIMain;
    m_Start = new CGAGUIStart;
    m_Start->Show();
    m_Lock = new CGAGUILock;
    // Cleared first so that reading the table never appends to entries left from an earlier run.
    g_Levels.clear();
    ReadLevelTable(g_Levels);
}

CGAGUIManager::~CGAGUIManager()
{
    // The objects are deleted in the reverse order of their creation.
    delete m_Lock;
    delete m_Start;
    delete m_Main;
    delete m_Anims;
    g_Levels.clear();
}

void CGAGUIManager::InjectTimePulse()
{
    CEGUI::System& system = CEGUI::System::getSingleton();
    // Both clocks advance: the default context's pulse is what raises the windows' updated events
    // that the screens' OnUpdate handlers run on.
    system.injectTimePulse(g_FrameSeconds);
    system.getDefaultGUIContext().injectTimePulse(g_FrameSeconds);
}

void CGAGUIManager::StartLevel(int n)
{
    // Show comes first because it hides the message, while StartLevel ends by showing the level's
    // name as a message.
    m_Main->Show();
    m_Main->StartLevel(n);
}

void CGAGUIManager::ShowLock(CEGUI::Window* returnSheet)
{
    m_Lock->SetReturnSheet(returnSheet);
    m_Lock->Show(true);
}

void CGAGUIManager::ShowStart() { m_Start->Show(); }
