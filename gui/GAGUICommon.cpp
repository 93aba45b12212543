#include "GAGUICommon.h"

#include <set>
#include <stdexcept>
#include <string>

#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include "GADataFile.h"
#include "Gbk.h"

namespace {
// The user string on a layout's root window that names its file.
const char* const kLayoutFileKey = "LayoutFile";
} // namespace

void CGAGUICommon::Show()
{
    if (m_Root)
        CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(m_Root);
}

CEGUI::String CGAGUICommon::AnsiToGuiString(const char* text)
{
    CEGUI::String result;
    if (!text || !*text)
        return result;
    // Sized once: CEGUI's string grows by exactly what is appended, so a
    // character at a time copies the text once per character.
    const std::u32string wide = GbkToUtf32(text);
    result.resize(wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
        result[i] = static_cast<CEGUI::utf32>(wide[i]);
    return result;
}

CEGUI::String CGAGUICommon::Utf8(const char* text) { return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(text)); }

void CGAGUICommon::PrepareGlyphs(const CEGUI::Window* window, const CEGUI::String& text)
{
    const CEGUI::Font* font = window ? window->getFont() : nullptr;
    if (!font)
        return;
    // Asking for a glyph's data draws its whole page if that is not drawn yet.
    for (size_t i = 0; i < text.length(); ++i)
        font->getGlyphData(text[i]);
}

void CGAGUICommon::DestroyRoot()
{
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    if (!system || !m_Root)
        return;
    CEGUI::GUIContext& gui = system->getDefaultGUIContext();
    if (gui.getRootWindow() == m_Root)
        gui.setRootWindow(nullptr);
    CEGUI::WindowManager::getSingleton().destroyWindow(m_Root);
    m_Root = nullptr;
}

const CEGUI::Image* CGAGUICommon::NamedImage(const CEGUI::String& name)
{
    CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
    if (images.isDefined(name))
        return &images.get(name);
    const size_t slash = name.find('/');
    if (slash == CEGUI::String::npos || slash == 0)
        return nullptr;
    // Each set is tried once for each CEGUI start: a missing file is reported
    // once, not every frame.
    static const CEGUI::ImageManager* triedBy = nullptr;
    static std::set<CEGUI::String> tried;
    if (triedBy != &images) {
        triedBy = &images;
        tried.clear();
    }
    const CEGUI::String set = name.substr(0, slash);
    if (tried.insert(set).second) {
        try {
            images.loadImageset(set + ".imageset");
        } catch (const std::exception& e) {
            // The OGRE resource layer under CEGUI throws its own exceptions.
            LogDataError(std::string("interface: cannot read ") + (set + ".imageset").c_str() + ": " + e.what());
        }
    }
    return images.isDefined(name) ? &images.get(name) : nullptr;
}

CEGUI::Window* CGAGUICommon::LoadLayout(const char* file)
{
    try {
        // CEGUI builds a window per element as it parses and tears them down
        // recursively: a hostile nesting is refused before it is parsed.
        const CGAGuiXmlText text(file, CEGUI::WindowManager::getDefaultResourceGroup());
        if (text.IsTooDeep())
            throw std::runtime_error("elements nested deeper than " + std::to_string(kMaxXmlDepth) + " levels");
        CEGUI::Window* root = CEGUI::WindowManager::getSingleton().loadLayoutFromContainer(text.Data());
        root->setUserString(kLayoutFileKey, file);
        return root;
    } catch (const std::exception& e) {
        // The parser's own words say where in the file, not which file.
        const std::string why = std::string("interface: cannot load ") + file + ": " + e.what();
        LogDataError(why);
        throw CEGUI::FileIOException(why);
    }
}

void CGAGUICommon::SetTextIfChanged(CEGUI::Window* window, const CEGUI::String& text)
{
    if (window->getText() != text)
        window->setText(text);
}

CEGUI::Window* CGAGUICommon::LayoutChild(CEGUI::Window* root, const char* path)
{
    if (root->isChild(path))
        return root->getChild(path);
    // CEGUI's own message names the window but not the file an author must mend.
    std::string file = "the layout";
    for (const CEGUI::Window* w = root; w; w = w->getParent()) {
        if (w->isUserStringDefined(kLayoutFileKey)) {
            file = w->getUserString(kLayoutFileKey).c_str();
            break;
        }
    }
    const std::string why =
        std::string("interface: ") + file + " has no window " + root->getNamePath().c_str() + "/" + path;
    LogDataError(why);
    throw CEGUI::UnknownObjectException(why);
}

void CGAGUICommon::LoadSkin()
{
    CEGUI::WindowFactoryManager& factories = CEGUI::WindowFactoryManager::getSingleton();
    if (factories.isFalagardMappedType("YunleiLook/Listbox"))
        return;
    // The looks file lies beside the layouts, which CEGUI reads from the window
    // manager's group, else from the resource provider's.
    CEGUI::String group = CEGUI::WindowManager::getDefaultResourceGroup();
    if (group.empty())
        group = CEGUI::System::getSingleton().getResourceProvider()->getDefaultResourceGroup();
    const char* const file = "yunlei.looknfeel";
    try {
        CEGUI::WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromFile(file, group);
    } catch (const std::exception& e) {
        LogDataError(std::string("interface: cannot read ") + file + ": " + e.what());
        return;
    }
    factories.addFalagardWindowMapping("YunleiLook/Listbox", "CEGUI/Listbox", "YunleiLook/Listbox", "Core/Listbox");
}
