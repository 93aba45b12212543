#pragma once
// The base of every screen and icon widget: the screen's root window and the
// conversion of the game's GBK text for CEGUI.

#include <CEGUI/String.h>

namespace CEGUI {
class Window;
}

class CGAGUICommon {
public:
    explicit CGAGUICommon(CEGUI::Window* root = nullptr) : m_Root(root) {}
    virtual ~CGAGUICommon() = default;

    // Makes the root window the GUI sheet (nothing when there is none).
    virtual void Show();
    CEGUI::Window* GetRoot() const { return m_Root; }

    // GBK text (NUL-terminated; null reads as empty) as a CEGUI string. Bytes that
    // are no GBK become U+FFFD. Each call answers its own string, so two converted
    // texts can be joined directly.
    static CEGUI::String AnsiToGuiString(const char* text);

protected:
    CEGUI::Window* m_Root;
};
