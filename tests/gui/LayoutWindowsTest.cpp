// A layout that lacks a window its screen looks up: the screen is refused at
// start-up with CEGUI's exception, and both it and the log line name the layout
// file and the window, so that an author knows what to mend.
#include "GuiWorld.h"

#include <filesystem>
#include <functional>
#include <memory>

#include <CEGUI/CEGUI.h>
#include <tinyxml.h>

#include "GAGUILock.h"
#include "GAGUIMain.h"
#include "GAGUIStart.h"

namespace fs = std::filesystem;

namespace {

// The source layout with the window at `path` (names from its root window down)
// taken out.
std::string Without(const std::string& layout, const std::string& path)
{
    TiXmlDocument doc;
    EXPECT_TRUE(doc.LoadFile((SourceDir() + "/data/gui/" + layout).c_str()));
    TiXmlElement* window = doc.RootElement();
    size_t from = 0;
    while (window && from <= path.size()) {
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string name = path.substr(from, slash - from);
        TiXmlElement* child = window->FirstChildElement("Window");
        while (child && (!child->Attribute("name") || name != child->Attribute("name")))
            child = child->NextSiblingElement("Window");
        from = slash + 1;
        if (from > path.size() && child) {
            window->RemoveChild(child);
            TiXmlPrinter printer;
            doc.Accept(&printer);
            return printer.CStr();
        }
        window = child;
    }
    ADD_FAILURE() << layout << " has no " << path;
    return "";
}

class LayoutWindows : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        CEGUI::SchemeManager::getSingleton().createFromFile("WindowsLook.scheme");
    }
};

} // namespace

TEST_F(LayoutWindows, AMissingWindowIsNamedWithItsLayout)
{
    const struct {
        const char* layout;
        const char* window; // the path the screen asks for
        std::function<void()> build;
    } cases[] = {
        {"start.layout", "start_root/new_game", [] { CGAGUIStart start; }},
        {"start.layout", "start_root/level_list/listbox", [] { CGAGUIStart start; }},
        {"main.layout", "root/price", [] { CGAGUIMain main; }},
        {"main.layout", "root/config/music", [] { CGAGUIMain main; }},
        // Written only when a level ends: missing, it is refused at start-up all the same.
        {"main.layout", "root/defeat/text", [] { CGAGUIMain main; }},
        {"main.layout", "root/recruit/ok", [] { CGAGUIMain main; }},
        {"unlock.layout", "Root/unlock/gold", [] { CGAGUILock lock; }},
    };
    for (const auto& c : cases) {
        const std::string path = c.window;
        const std::string text = Without(c.layout, path);
        ASSERT_FALSE(text.empty());
        fs::remove(m_Dir + "/" + c.layout);
        Write(c.layout, text);
        std::string thrown;
        try {
            c.build();
        } catch (const CEGUI::UnknownObjectException& e) {
            thrown = e.getMessage().c_str();
        }
        EXPECT_NE(thrown.find(c.layout), std::string::npos) << path << ": " << thrown;
        EXPECT_NE(thrown.find(path), std::string::npos) << path << ": " << thrown;
        EXPECT_TRUE(m_Log.Has({c.layout, "has no window", c.window})) << path;
        m_Log.Clear();
        // The whole layout again for the next case.
        fs::remove(m_Dir + "/" + c.layout);
        fs::create_symlink(SourceDir() + "/data/gui/" + c.layout, m_Dir + "/" + c.layout);
    }
}
