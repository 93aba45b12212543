#pragma once
// The base of every screen and icon widget: the screen's root window and the
// conversion of the game's GBK text for CEGUI.

#include <CEGUI/String.h>

namespace CEGUI {
class Image;
class Window;
} // namespace CEGUI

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
    // UTF-8 text (the screens' own Chinese texts are UTF-8 in the source) as a CEGUI string.
    static CEGUI::String Utf8(const char* text);
    // Has the font `window` draws with make every glyph of `text` ready now. A
    // font draws its glyphs in pages of 256 characters the first time one of a
    // page is shown, and a page of Chinese characters takes a few times a frame's
    // work: a level makes ready what it will show before its first frame. Nothing
    // is laid out or drawn; a null window or one without a font changes nothing.
    static void PrepareGlyphs(const CEGUI::Window* window, const CEGUI::String& text);
    // The image "Set/Image". The set's "Set.imageset" is read the first time one of
    // its images is asked for (once for each CEGUI start; a failure is logged).
    // Null when the image cannot be had.
    static const CEGUI::Image* NamedImage(const CEGUI::String& name);
    // The game's looks on top of WindowsLook ("yunlei.looknfeel", read from where
    // the layouts are read) and their window types ("YunleiLook/..."), once per
    // CEGUI start; the layouts name them. A failure is logged and the layouts that
    // use them fail to load.
    static void LoadSkin();
    // The layout's root window; a layout that cannot be loaded is logged and
    // thrown as CEGUI's exception with a message that names the file.
    static CEGUI::Window* LoadLayout(const char* file);
    // The window at `path` below `root` (a window of a layout read by LoadLayout);
    // one the layout lacks is logged and thrown as CEGUI's exception naming the
    // layout file and the window.
    static CEGUI::Window* LayoutChild(CEGUI::Window* root, const char* path);
    // Gives the window the text only when it shows another one: CEGUI lays a
    // window's text out and redraws it on every setText, same text or not.
    static void SetTextIfChanged(CEGUI::Window* window, const CEGUI::String& text);

protected:
    // Takes the root window off the GUI sheet when it is there and destroys it
    // with its children (nothing once CEGUI is gone).
    void DestroyRoot();

    CEGUI::Window* m_Root;
};
