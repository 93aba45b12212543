/*
 * Supplies OIS with a keyboard device that is fed key events from outside rather than read from
 * the system. QueueKeyboardEvent takes an OIS key code, which OisKeyFromSdlScancode gives for an
 * SDL scancode, and hands it to the one live SdlKeyboard through g_Keyboard. Later, capture()
 * applies the queued events to the down-key table and modifier bits and, when buffered with a
 * listener, reports each press and release. SdlKeyboardFactory, once registered with an OIS input
 * manager, lends out one keyboard at a time, and events that arrive while none exists are dropped.
 */
#include "SdlKeyboard.h"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include <OISException.h>
#include <OISFactoryCreator.h>
#include <OISInputManager.h>
#include <OISKeyboard.h>

#include <cstring>
#include <deque>

// The one vendor name, matched by the factory and given to the device.
const char* const kSdlKeyboardVendor = "SDL";

namespace {

struct KeyRecord {
    OIS::KeyCode key;
    bool pressed;
    // Text character passed on in the OIS key event.
    unsigned text;
};

class SdlKeyboard;
// Set by the keyboard's constructor and cleared by its destructor only if it still points there,
// so a later keyboard is never unhooked by an older one.
SdlKeyboard* g_Keyboard = nullptr;

class SdlKeyboard : public OIS::Keyboard {
public:
    // Device id 0, with buffering as the factory was asked.
    SdlKeyboard(OIS::InputManager* creator, bool buffered) : OIS::Keyboard(kSdlKeyboardVendor, buffered, 0, creator)
    {
        // Every key starts up.
        std::memset(m_Down, 0, sizeof(m_Down));
        g_Keyboard = this;
    }
    ~SdlKeyboard() override
    {
        if (g_Keyboard == this)
            g_Keyboard = nullptr;
    }

    // Only the flag changes; queued events are kept either way.
    void setBuffered(bool buffered) override { mBuffered = buffered; }

    void capture() override
    {
        // Events queued by a listener's reaction wait for the next capture.
        std::deque<KeyRecord> events;
        // Swapping first means events queued from inside a listener go to the fresh m_Queue and
        // wait for the next capture, and the deque being walked never changes under the loop.
        events.swap(m_Queue);
        for (const KeyRecord& e : events) {
            // The key table is updated before the listener runs, so isKeyDown inside keyPressed
            // already sees the new state; QueueKeyboardEvent keeps the code within 1..255.
            m_Down[e.key] = e.pressed ? 1 : 0;
            UpdateModifiers(e.key, e.pressed);
            // Unbuffered, events only change the state that isKeyDown and copyKeyStates report.
            if (mBuffered && mListener) {
                OIS::KeyEvent event(this, e.key, e.text);
                if (e.pressed)
                    mListener->keyPressed(event);
                else
                    mListener->keyReleased(event);
            }
        }
    }

    // No extra OIS interfaces are offered.
    OIS::Interface* queryInterface(OIS::Interface::IType) override { return nullptr; }
    void _initialize() override {}
    // Masking keeps the index inside the 256-entry table.
    bool isKeyDown(OIS::KeyCode key) const override { return m_Down[key & 0xFF] != 0; }

    const std::string& getAsString(OIS::KeyCode key) override
    {
        // The name is kept in m_Name because a reference is returned; the next call overwrites it.
        m_Name = SDL_GetScancodeName(ScancodeOf(key));
        return m_Name;
    }

    // One byte per key code: 1 for down, 0 for up.
    void copyKeyStates(char keys[256]) const override { std::memcpy(keys, m_Down, sizeof(m_Down)); }

    void Queue(const KeyRecord& record) { m_Queue.push_back(record); }

private:
    void UpdateModifiers(OIS::KeyCode key, bool pressed)
    {
        unsigned bit = 0;
        // Keys other than Shift, Ctrl and Alt leave bit 0, so the modifiers do not change.
        if (key == OIS::KC_LSHIFT || key == OIS::KC_RSHIFT)
            bit = Shift;
        else if (key == OIS::KC_LCONTROL || key == OIS::KC_RCONTROL)
            bit = Ctrl;
        else if (key == OIS::KC_LMENU || key == OIS::KC_RMENU)
            bit = Alt;
        if (pressed)
            mModifiers |= bit;
        else
            mModifiers &= ~bit;
    }

    static SDL_Scancode ScancodeOf(OIS::KeyCode key)
    {
        // Searches every scancode for the first that maps to key, so each call walks the whole
        // range; a code absent from the table gives SDL_SCANCODE_UNKNOWN.
        for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
            if (OisKeyFromSdlScancode(s) == key)
                return static_cast<SDL_Scancode>(s);
        return SDL_SCANCODE_UNKNOWN;
    }

    char m_Down[256];
    std::deque<KeyRecord> m_Queue;
    std::string m_Name;
};

class SdlKeyboardFactory : public OIS::FactoryCreator {
public:
    OIS::DeviceList freeDeviceList() override
    {
        OIS::DeviceList list;
        // While the keyboard is lent out, no device is listed as free.
        if (!m_InUse)
            list.insert(std::make_pair(OIS::OISKeyboard, std::string(kSdlKeyboardVendor)));
        return list;
    }
    // One keyboard exists in total, whether lent out or not.
    int totalDevices(OIS::Type type) override { return type == OIS::OISKeyboard ? 1 : 0; }
    int freeDevices(OIS::Type type) override { return type == OIS::OISKeyboard && !m_InUse ? 1 : 0; }
    bool vendorExist(OIS::Type type, const std::string& vendor) override
    {
        return type == OIS::OISKeyboard && vendor == kSdlKeyboardVendor;
    }
    OIS::Object* createObject(OIS::InputManager* creator, OIS::Type type, bool buffered,
                              const std::string& vendor) override
    {
        // An empty vendor accepts this device; a second request before destroyObject throws.
        if (type != OIS::OISKeyboard || m_InUse || (!vendor.empty() && vendor != kSdlKeyboardVendor))
            OIS_EXCEPT(OIS::E_InputDeviceNonExistant, "No SDL keyboard is free");
        m_InUse = true;
        // The new keyboard registers itself in g_Keyboard.
        return new SdlKeyboard(creator, buffered);
    }
    void destroyObject(OIS::Object* object) override
    {
        delete object;
        // Frees the slot so createObject can hand out a new keyboard.
        m_InUse = false;
    }

private:
    bool m_InUse = false;
};

// OIS key codes are DirectInput scan codes; SDL scancodes follow USB HID usages.
struct KeyPair {
    SDL_Scancode sdl;
    OIS::KeyCode ois;
};

// Rows pair SDL scancodes with OIS codes; scancodes left out translate to 0, KC_UNASSIGNED.
const KeyPair kKeyPairs[] = {
    {SDL_SCANCODE_ESCAPE, OIS::KC_ESCAPE},       {SDL_SCANCODE_1, OIS::KC_1},
    {SDL_SCANCODE_2, OIS::KC_2},                 {SDL_SCANCODE_3, OIS::KC_3},
    {SDL_SCANCODE_4, OIS::KC_4},                 {SDL_SCANCODE_5, OIS::KC_5},
    {SDL_SCANCODE_6, OIS::KC_6},                 {SDL_SCANCODE_7, OIS::KC_7},
    {SDL_SCANCODE_8, OIS::KC_8},                 {SDL_SCANCODE_9, OIS::KC_9},
    {SDL_SCANCODE_0, OIS::KC_0},                 {SDL_SCANCODE_MINUS, OIS::KC_MINUS},
    {SDL_SCANCODE_EQUALS, OIS::KC_EQUALS},       {SDL_SCANCODE_BACKSPACE, OIS::KC_BACK},
    {SDL_SCANCODE_TAB, OIS::KC_TAB},             {SDL_SCANCODE_Q, OIS::KC_Q},
    {SDL_SCANCODE_W, OIS::KC_W},                 {SDL_SCANCODE_E, OIS::KC_E},
    {SDL_SCANCODE_R, OIS::KC_R},                 {SDL_SCANCODE_T, OIS::KC_T},
    {SDL_SCANCODE_Y, OIS::KC_Y},                 {SDL_SCANCODE_U, OIS::KC_U},
    {SDL_SCANCODE_I, OIS::KC_I},                 {SDL_SCANCODE_O, OIS::KC_O},
    {SDL_SCANCODE_P, OIS::KC_P},                 {SDL_SCANCODE_LEFTBRACKET, OIS::KC_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, OIS::KC_RBRACKET}, {SDL_SCANCODE_RETURN, OIS::KC_RETURN},
    {SDL_SCANCODE_LCTRL, OIS::KC_LCONTROL},      {SDL_SCANCODE_A, OIS::KC_A},
    {SDL_SCANCODE_S, OIS::KC_S},                 {SDL_SCANCODE_D, OIS::KC_D},
    {SDL_SCANCODE_F, OIS::KC_F},                 {SDL_SCANCODE_G, OIS::KC_G},
    {SDL_SCANCODE_H, OIS::KC_H},                 {SDL_SCANCODE_J, OIS::KC_J},
    {SDL_SCANCODE_K, OIS::KC_K},                 {SDL_SCANCODE_L, OIS::KC_L},
    {SDL_SCANCODE_SEMICOLON, OIS::KC_SEMICOLON}, {SDL_SCANCODE_APOSTROPHE, OIS::KC_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, OIS::KC_GRAVE},         {SDL_SCANCODE_LSHIFT, OIS::KC_LSHIFT},
    {SDL_SCANCODE_BACKSLASH, OIS::KC_BACKSLASH}, {SDL_SCANCODE_Z, OIS::KC_Z},
    {SDL_SCANCODE_X, OIS::KC_X},                 {SDL_SCANCODE_C, OIS::KC_C},
    {SDL_SCANCODE_V, OIS::KC_V},                 {SDL_SCANCODE_B, OIS::KC_B},
    {SDL_SCANCODE_N, OIS::KC_N},                 {SDL_SCANCODE_M, OIS::KC_M},
    {SDL_SCANCODE_COMMA, OIS::KC_COMMA},         {SDL_SCANCODE_PERIOD, OIS::KC_PERIOD},
    {SDL_SCANCODE_SLASH, OIS::KC_SLASH},         {SDL_SCANCODE_RSHIFT, OIS::KC_RSHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, OIS::KC_MULTIPLY}, {SDL_SCANCODE_LALT, OIS::KC_LMENU},
    {SDL_SCANCODE_SPACE, OIS::KC_SPACE},         {SDL_SCANCODE_CAPSLOCK, OIS::KC_CAPITAL},
    {SDL_SCANCODE_F1, OIS::KC_F1},               {SDL_SCANCODE_F2, OIS::KC_F2},
    {SDL_SCANCODE_F3, OIS::KC_F3},               {SDL_SCANCODE_F4, OIS::KC_F4},
    {SDL_SCANCODE_F5, OIS::KC_F5},               {SDL_SCANCODE_F6, OIS::KC_F6},
    {SDL_SCANCODE_F7, OIS::KC_F7},               {SDL_SCANCODE_F8, OIS::KC_F8},
    {SDL_SCANCODE_F9, OIS::KC_F9},               {SDL_SCANCODE_F10, OIS::KC_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, OIS::KC_NUMLOCK}, {SDL_SCANCODE_SCROLLLOCK, OIS::KC_SCROLL},
    {SDL_SCANCODE_KP_7, OIS::KC_NUMPAD7},        {SDL_SCANCODE_KP_8, OIS::KC_NUMPAD8},
    {SDL_SCANCODE_KP_9, OIS::KC_NUMPAD9},        {SDL_SCANCODE_KP_MINUS, OIS::KC_SUBTRACT},
    {SDL_SCANCODE_KP_4, OIS::KC_NUMPAD4},        {SDL_SCANCODE_KP_5, OIS::KC_NUMPAD5},
    {SDL_SCANCODE_KP_6, OIS::KC_NUMPAD6},        {SDL_SCANCODE_KP_PLUS, OIS::KC_ADD},
    {SDL_SCANCODE_KP_1, OIS::KC_NUMPAD1},        {SDL_SCANCODE_KP_2, OIS::KC_NUMPAD2},
    {SDL_SCANCODE_KP_3, OIS::KC_NUMPAD3},        {SDL_SCANCODE_KP_0, OIS::KC_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, OIS::KC_DECIMAL},   {SDL_SCANCODE_NONUSBACKSLASH, OIS::KC_OEM_102},
    {SDL_SCANCODE_F11, OIS::KC_F11},             {SDL_SCANCODE_F12, OIS::KC_F12},
    {SDL_SCANCODE_F13, OIS::KC_F13},             {SDL_SCANCODE_F14, OIS::KC_F14},
    {SDL_SCANCODE_F15, OIS::KC_F15},             {SDL_SCANCODE_INTERNATIONAL2, OIS::KC_KANA},
    {SDL_SCANCODE_INTERNATIONAL1, OIS::KC_ABNT_C1}, {SDL_SCANCODE_INTERNATIONAL4, OIS::KC_CONVERT},
    {SDL_SCANCODE_INTERNATIONAL5, OIS::KC_NOCONVERT}, {SDL_SCANCODE_INTERNATIONAL3, OIS::KC_YEN},
    {SDL_SCANCODE_KP_EQUALS, OIS::KC_NUMPADEQUALS}, {SDL_SCANCODE_AUDIOPREV, OIS::KC_PREVTRACK},
    {SDL_SCANCODE_STOP, OIS::KC_STOP},           {SDL_SCANCODE_AUDIONEXT, OIS::KC_NEXTTRACK},
    {SDL_SCANCODE_KP_ENTER, OIS::KC_NUMPADENTER}, {SDL_SCANCODE_RCTRL, OIS::KC_RCONTROL},
    {SDL_SCANCODE_AUDIOMUTE, OIS::KC_MUTE},      {SDL_SCANCODE_CALCULATOR, OIS::KC_CALCULATOR},
    {SDL_SCANCODE_AUDIOPLAY, OIS::KC_PLAYPAUSE}, {SDL_SCANCODE_AUDIOSTOP, OIS::KC_MEDIASTOP},
    {SDL_SCANCODE_VOLUMEDOWN, OIS::KC_VOLUMEDOWN}, {SDL_SCANCODE_VOLUMEUP, OIS::KC_VOLUMEUP},
    {SDL_SCANCODE_AC_HOME, OIS::KC_WEBHOME},     {SDL_SCANCODE_KP_COMMA, OIS::KC_NUMPADCOMMA},
    {SDL_SCANCODE_KP_DIVIDE, OIS::KC_DIVIDE},    {SDL_SCANCODE_PRINTSCREEN, OIS::KC_SYSRQ},
    {SDL_SCANCODE_RALT, OIS::KC_RMENU},          {SDL_SCANCODE_PAUSE, OIS::KC_PAUSE},
    {SDL_SCANCODE_HOME, OIS::KC_HOME},           {SDL_SCANCODE_UP, OIS::KC_UP},
    {SDL_SCANCODE_PAGEUP, OIS::KC_PGUP},         {SDL_SCANCODE_LEFT, OIS::KC_LEFT},
    {SDL_SCANCODE_RIGHT, OIS::KC_RIGHT},         {SDL_SCANCODE_END, OIS::KC_END},
    {SDL_SCANCODE_DOWN, OIS::KC_DOWN},           {SDL_SCANCODE_PAGEDOWN, OIS::KC_PGDOWN},
    {SDL_SCANCODE_INSERT, OIS::KC_INSERT},       {SDL_SCANCODE_DELETE, OIS::KC_DELETE},
    {SDL_SCANCODE_LGUI, OIS::KC_LWIN},           {SDL_SCANCODE_RGUI, OIS::KC_RWIN},
    {SDL_SCANCODE_APPLICATION, OIS::KC_APPS},    {SDL_SCANCODE_POWER, OIS::KC_POWER},
    {SDL_SCANCODE_SLEEP, OIS::KC_SLEEP},         {SDL_SCANCODE_AC_SEARCH, OIS::KC_WEBSEARCH},
    {SDL_SCANCODE_AC_BOOKMARKS, OIS::KC_WEBFAVORITES}, {SDL_SCANCODE_AC_REFRESH, OIS::KC_WEBREFRESH},
    {SDL_SCANCODE_AC_STOP, OIS::KC_WEBSTOP},     {SDL_SCANCODE_AC_FORWARD, OIS::KC_WEBFORWARD},
    {SDL_SCANCODE_AC_BACK, OIS::KC_WEBBACK},     {SDL_SCANCODE_COMPUTER, OIS::KC_MYCOMPUTER},
    {SDL_SCANCODE_MAIL, OIS::KC_MAIL},           {SDL_SCANCODE_MEDIASELECT, OIS::KC_MEDIASELECT},
};

} // namespace

OIS::FactoryCreator* GetSdlKeyboardFactory()
{
    // A function-local static, built on the first call and alive until exit, so every caller gets
    // the same factory and the same in-use flag.
    static SdlKeyboardFactory factory;
    return &factory;
}

void QueueKeyboardEvent(int keyCode, bool pressed, unsigned text)
{
    // Events are dropped when no keyboard exists, and codes outside 1..255 are dropped so that
    // m_Down is never indexed out of range.
    if (g_Keyboard && keyCode > 0 && keyCode < 256)
        g_Keyboard->Queue(KeyRecord{static_cast<OIS::KeyCode>(keyCode), pressed, text});
}

int OisKeyFromSdlScancode(int scancode)
{
    // Filled once on the first call; afterwards each lookup is one array read.
    static int table[SDL_NUM_SCANCODES] = {};
    static bool filled = false;
    if (!filled) {
        for (const KeyPair& p : kKeyPairs)
            table[p.sdl] = p.ois;
        filled = true;
    }
    // Scancode 0 and out-of-range values give KC_UNASSIGNED before the table is indexed.
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES)
        return OIS::KC_UNASSIGNED;
    return table[scancode];
}
