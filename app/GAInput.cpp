#include "GAInput.h"

#include <string>

#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>
#include <OISInputManager.h>

#include "Gbk.h"
#include "SdlKeyboard.h"
#include "WinApi.h"

template <> CGAInput* Ogre::Singleton<CGAInput>::msSingleton = nullptr;

CGAInput& CGAInput::getSingleton() { return *msSingleton; }
CGAInput* CGAInput::getSingletonPtr() { return msSingleton; }

namespace {

// Pairing state is process-wide: a lead byte waits for the next character
// message, whichever window or key produced it.
CGAImeCharPairer g_ImePairer;

CEGUI::GUIContext* Gui()
{
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    return system ? &system->getDefaultGUIContext() : nullptr;
}

// Input methods send the two bytes of a GB2312 character, both from 0xA1 on;
// every lower byte is a character of its own.
constexpr unsigned kFirstPairByte = 0xA1;

} // namespace

bool CGAImeCharPairer::Feed(unsigned wParam, unsigned* out)
{
    const unsigned b = wParam & 0xFFu;
    if (b < kFirstPairByte) {
        // A lead left waiting never gets its trail now.
        m_Pending = false;
        *out = wParam;
        return true;
    }
    if (!m_Pending) {
        m_Pending = true;
        m_Lead = static_cast<unsigned char>(b);
        return false;
    }
    m_Pending = false;
    const std::string pair{static_cast<char>(m_Lead), static_cast<char>(b)};
    const std::u32string text = GbkToUtf32(pair);
    // A pair that GBK does not assign gives nothing rather than a stray mark.
    if (text.size() != 1 || text[0] == U'\uFFFD')
        return false;
    *out = static_cast<unsigned>(text[0]);
    return true;
}

void InjectImeChar(unsigned wParam)
{
    unsigned character = 0;
    if (!g_ImePairer.Feed(wParam, &character))
        return;
    if (CEGUI::GUIContext* gui = Gui())
        gui->injectChar(character);
}

CGAInput::CGAInput(std::size_t windowHandle)
{
    OIS::ParamList params;
    params.insert(std::make_pair(std::string("WINDOW"), std::to_string(windowHandle)));
    m_InputManager = OIS::InputManager::createInputSystem(params);
    try {
        m_InputManager->addFactoryCreator(GetSdlKeyboardFactory());
        m_Keyboard = static_cast<OIS::Keyboard*>(
            m_InputManager->createInputObject(OIS::OISKeyboard, true, kSdlKeyboardVendor));
    } catch (...) {
        OIS::InputManager::destroyInputSystem(m_InputManager);
        m_InputManager = nullptr;
        throw;
    }
    m_Keyboard->setEventCallback(this);
}

CGAInput::~CGAInput()
{
    if (m_InputManager) {
        if (m_Keyboard)
            m_InputManager->destroyInputObject(m_Keyboard);
        m_InputManager->removeFactoryCreator(GetSdlKeyboardFactory());
        OIS::InputManager::destroyInputSystem(m_InputManager);
    }
    m_Keyboard = nullptr;
    m_InputManager = nullptr;
}

void CGAInput::Capture()
{
    // Both bytes of a character are posted together and handled before the timer
    // message of the next frame, so a lead byte still waiting now is stale.
    g_ImePairer.DropPending();
    CEGUI::GUIContext* gui = Gui();
    // A minimised window has no drawing area: keep the position until it has one.
    if ((m_MouseX != m_InjectedX || m_MouseY != m_InjectedY) && m_Width > 0 && m_Height > 0) {
        if (gui)
            gui->injectMousePosition(static_cast<float>(m_MouseX) * kGuiWidth / static_cast<float>(m_Width),
                                     static_cast<float>(m_MouseY) * kGuiHeight / static_cast<float>(m_Height));
        m_InjectedX = m_MouseX;
        m_InjectedY = m_MouseY;
    }
    m_MoveX = 0;
    m_MoveY = 0;
    m_Wheel = 0;
    if (m_Keyboard)
        m_Keyboard->capture();
}

bool CGAInput::keyPressed(const OIS::KeyEvent& event)
{
    if (m_ImeComposing)
        return true;
    if (CEGUI::GUIContext* gui = Gui())
        gui->injectKeyDown(static_cast<CEGUI::Key::Scan>(event.key));
    return true;
}

bool CGAInput::keyReleased(const OIS::KeyEvent& event)
{
    if (CEGUI::GUIContext* gui = Gui())
        gui->injectKeyUp(static_cast<CEGUI::Key::Scan>(event.key));
    return true;
}

void CGAInput::SetImeComposing(bool composing) { m_ImeComposing = composing; }

void CGAInput::InjectChar(unsigned wParam)
{
    if (ImmIsIME()) {
        InjectImeChar(wParam);
        return;
    }
    if (CEGUI::GUIContext* gui = Gui())
        gui->injectChar(wParam);
}

void CGAInput::MouseMove(int x, int y)
{
    m_MoveX = m_MouseX - x;
    m_MoveY = m_MouseY - y;
    m_MouseX = x;
    m_MouseY = y;
}

void CGAInput::MouseDown(int button) { SetButton(button, true); }

void CGAInput::MouseUp(int button) { SetButton(button, false); }

void CGAInput::SetButton(int button, bool down)
{
    bool* state = button == 0 ? &m_LeftDown : button == 1 ? &m_RightDown : button == 2 ? &m_MiddleDown : nullptr;
    if (!state)
        return;
    *state = down;
    CEGUI::GUIContext* gui = Gui();
    if (!gui)
        return;
    if (down)
        gui->injectMouseButtonDown(static_cast<CEGUI::MouseButton>(button));
    else
        gui->injectMouseButtonUp(static_cast<CEGUI::MouseButton>(button));
}

void CGAInput::SetWindowSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

void CGAInput::MouseWheel(int delta) { m_Wheel = delta > 0 ? 1 : -1; }
