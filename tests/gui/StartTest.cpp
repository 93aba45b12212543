// The start screen: player profiles in record.xml, the level list, the logo.
#include "GuiWorld.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <CEGUI/CEGUI.h>
#include <tinyxml.h>

#include "GAGUILevels.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGUIStart.h"
#include "GAGlobals.h"
#include "GAPlayerSave.h"

namespace {

class StartScreen : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        CEGUI::SchemeManager::getSingleton().createFromFile("WindowsLook.scheme");
    }
    void Click(CGAGUIStart& start, const char* path)
    {
        CEGUI::Window* window = start.GetRoot()->getChild(path);
        CEGUI::MouseEventArgs args(window);
        window->fireEvent(CEGUI::Window::EventMouseClick, args, CEGUI::Window::EventNamespace);
    }
    void Type(CGAGUIStart& start, const std::string& name)
    {
        start.GetRoot()->getChild("player/newplayer/edit")->setText(
            CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(name.c_str())));
    }
    void SelectPlayer(CGAGUIStart& start, const std::string& name)
    {
        CEGUI::ListboxItem* item = start.GetPlayerList()->findItemWithText(name, nullptr);
        ASSERT_NE(item, nullptr) << name;
        start.GetPlayerList()->setItemSelectState(item, true);
    }
    static void WriteRecord(const std::string& text) { std::ofstream("record.xml", std::ios::binary) << text; }
    bool Visible(CGAGUIStart& start, const char* path) { return start.GetRoot()->getChild(path)->isVisible(); }
    std::string RecordPlayer()
    {
        TiXmlDocument doc;
        EXPECT_TRUE(doc.LoadFile("record.xml"));
        const char* player = doc.RootElement() ? doc.RootElement()->Attribute("player") : nullptr;
        return player ? player : "(none)";
    }
    void TearDown() override
    {
        g_PlayerName.clear();
        g_PlayerRecord.Reset();
        GuiWorld::TearDown();
    }
};

TEST_F(StartScreen, MissingRecordOpensTheNewPlayerDialogAndCreatesProfiles)
{
    CGAGUIStart start;
    EXPECT_TRUE(g_PlayerName.empty());
    EXPECT_TRUE(Visible(start, "player"));
    EXPECT_TRUE(Visible(start, "player/newplayer"));
    EXPECT_TRUE(start.GetProfiles().empty());

    PlayerRecord saved;
    saved.MaxLevel = 3;
    ASSERT_TRUE(SavePlayerRecord("abc", saved));
    Type(start, "abc");
    Click(start, "player/newplayer/ok");
    EXPECT_EQ(g_PlayerName, "abc");
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 3); // the save record of abc was loaded
    EXPECT_FALSE(Visible(start, "player/newplayer"));
    EXPECT_EQ(start.GetProfiles(), std::vector<std::string>{"abc"});
    EXPECT_EQ(start.GetPlayerList()->getItemCount(), 1u);
    EXPECT_EQ(RecordPlayer(), "abc");

    // The same name again, and names that could not be a file in save/ or an
    // element of record.xml, make no profile.
    for (const char* name : {"abc", "", "..", "a/b", "two words", "1st"}) {
        Type(start, name);
        Click(start, "player/newplayer/ok");
        EXPECT_EQ(g_PlayerName, "abc") << name;
    }
    EXPECT_EQ(start.GetProfiles(), std::vector<std::string>{"abc"});

    Type(start, "林间");
    Click(start, "player/newplayer/ok");
    EXPECT_EQ(g_PlayerName, "林间");
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 0);
    EXPECT_EQ((start.GetProfiles()), (std::vector<std::string>{"abc", "林间"}));
}

TEST_F(StartScreen, RecordRoundTripChoosingAndDeleting)
{
    WriteRecord("<record player=\"abc\"><abc/><def/></record>");
    PlayerRecord abc, def;
    abc.MaxLevel = 1;
    def.MaxLevel = 2;
    ASSERT_TRUE(SavePlayerRecord("abc", abc));
    ASSERT_TRUE(SavePlayerRecord("def", def));
    {
        CGAGUIStart start;
        EXPECT_EQ(g_PlayerName, "abc");
        EXPECT_EQ(g_PlayerRecord.MaxLevel, 1);
        EXPECT_FALSE(Visible(start, "player"));
        EXPECT_TRUE(Visible(start, "select_player"));
        EXPECT_EQ(start.GetPlayerList()->getItemCount(), 2u);

        // Without a selection, choose and delete do nothing.
        Click(start, "player/select");
        Click(start, "player/delect");
        EXPECT_EQ(start.GetProfiles().size(), 2u);

        g_PlayerRecord.Gold = 777; // abc's progress is saved when def is chosen
        Click(start, "select_player/select");
        EXPECT_TRUE(Visible(start, "player"));
        SelectPlayer(start, "def");
        Click(start, "player/select");
        EXPECT_EQ(g_PlayerName, "def");
        EXPECT_EQ(g_PlayerRecord.MaxLevel, 2);
        EXPECT_EQ(RecordPlayer(), "def");
        PlayerRecord reread;
        ASSERT_TRUE(LoadPlayerRecord("abc", reread));
        EXPECT_EQ(reread.Gold, 777);

        SelectPlayer(start, "abc");
        Click(start, "player/delect");
        EXPECT_FALSE(std::filesystem::exists("save/abc"));
        EXPECT_TRUE(std::filesystem::exists("save/def"));
        EXPECT_EQ(start.GetProfiles(), std::vector<std::string>{"def"});
        EXPECT_EQ(start.GetPlayerList()->getItemCount(), 1u);
        EXPECT_EQ(g_PlayerName, "def");

        // Deleting the profile in use leaves no player, so nothing writes its record again.
        SelectPlayer(start, "def");
        Click(start, "player/delect");
        EXPECT_TRUE(g_PlayerName.empty());
        EXPECT_EQ(g_PlayerRecord.MaxLevel, 0);
        EXPECT_EQ(RecordPlayer(), "");
        EXPECT_FALSE(std::filesystem::exists("save/def"));
    }
    // Read back: no profiles, no player.
    CGAGUIStart again;
    EXPECT_TRUE(again.GetProfiles().empty());
    EXPECT_TRUE(Visible(again, "player/newplayer"));
}

TEST_F(StartScreen, EmptyPlayerListsTheProfilesAndMalformedRecordIsKeptAside)
{
    WriteRecord("<record player=\"\"><abc/><def/></record>");
    {
        CGAGUIStart start;
        EXPECT_TRUE(g_PlayerName.empty());
        EXPECT_TRUE(Visible(start, "player/newplayer"));
        EXPECT_EQ(start.GetPlayerList()->getItemCount(), 2u);
    }
    WriteRecord("<record player=\"abc\"><abc></record");
    CGAGUIStart start;
    EXPECT_TRUE(g_PlayerName.empty());
    EXPECT_TRUE(start.GetProfiles().empty());
    EXPECT_TRUE(std::filesystem::exists("record.xml.bad"));
    Type(start, "xyz");
    Click(start, "player/newplayer/ok");
    EXPECT_EQ(RecordPlayer(), "xyz");
}

TEST_F(StartScreen, LevelListColoursAndStartsOnlyOpenLevels)
{
    Write("gui_animation.xml", "<GUIAnims/>");
    std::string levels = "<r>";
    const char* names[] = {"\xC1\xD6\xBC\xE4", "b", "c", "d"}; // 林间 in GBK
    for (int i = 0; i < 4; ++i)
        levels += std::string("<level id=\"demo.xml\" money=\"300\" gold_rat=\"") + std::to_string(30 + i) +
                  "\" name=\"" + names[i] + "\"><des/><units/><assaults/></level>";
    Write("level_1.xml", levels + "</r>");
    AddDataFolder();
    CGAGUIManager gui;
    CGAGUIStart& start = *gui.GetStart();
    ASSERT_EQ(g_Levels.size(), 4u);
    g_PlayerRecord.MaxLevel = 2;
    Click(start, "new_game");
    EXPECT_TRUE(Visible(start, "level_list"));
    CEGUI::Listbox* list = start.GetLevelList();
    ASSERT_EQ(list->getItemCount(), 4u);
    EXPECT_EQ(list->getListboxItemFromIndex(0)->getText(),
              CEGUI::String(reinterpret_cast<const CEGUI::utf8*>("林间 出金率％30")));
    for (size_t i = 0; i < 4; ++i) {
        auto* item = static_cast<CEGUI::ListboxTextItem*>(list->getListboxItemFromIndex(i));
        EXPECT_EQ(item->getID(), i);
        const CEGUI::Colour colour = item->getTextColours().d_top_left;
        EXPECT_EQ(colour, i <= 2 ? CEGUI::Colour(1, 1, 0, 1) : CEGUI::Colour(0.3f, 0, 0, 1)) << i;
    }
    CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
    list->setItemSelectState(size_t(3), true);
    EXPECT_EQ(start.GetSelectedLevel(), 3);
    Click(start, "level_list/ok");
    EXPECT_EQ(context.getRootWindow(), start.GetRoot());
    list->setItemSelectState(size_t(2), true);
    Click(start, "level_list/ok");
    EXPECT_EQ(context.getRootWindow(), gui.GetMain()->GetRoot());
    EXPECT_EQ(gui.GetMain()->GetLevel(), &g_Levels[2]);

    // Back to the start screen: the level list is closed.
    gui.ShowStart();
    EXPECT_EQ(context.getRootWindow(), start.GetRoot());
    EXPECT_FALSE(Visible(start, "level_list"));
}

TEST_F(StartScreen, LogosFadeOneAfterTheOther)
{
    CGAGUIStart start;
    CEGUI::Window* first = start.GetRoot()->getChild("logo/quillon");
    CEGUI::Window* second = start.GetRoot()->getChild("logo/vemble");
    g_FrameSeconds = 0.1f;
    CEGUI::EventArgs args;
    float firstPeak = 0;
    // 0.08 phase a frame: the first logo is done after 51 frames.
    for (int i = 0; i < 51; ++i) {
        start.OnUpdate(args);
        firstPeak = std::max(firstPeak, first->getAlpha());
    }
    EXPECT_FLOAT_EQ(firstPeak, 1.0f);
    EXPECT_LT(first->getAlpha(), 0.1f);
    EXPECT_EQ(start.GetLogoCount(), 1u);
    EXPECT_TRUE(Visible(start, "logo"));
    EXPECT_EQ(second->getAlpha(), 0.0f);
    for (int i = 0; i < 51; ++i)
        start.OnUpdate(args);
    EXPECT_EQ(start.GetLogoCount(), 0u);
    EXPECT_FALSE(Visible(start, "logo"));
    EXPECT_LT(second->getAlpha(), 0.1f);
}

} // namespace

// The start screen's list boxes carry the game's ground, on which the item colours
// the screen gives (white names, yellow and dark red levels) can be read; the
// stock WindowsLook list is white.
TEST_F(StartScreen, ListBoxesUseTheGamesReadableGround)
{
    CGAGUIStart start;
    for (const char* path : {"player/listbox", "level_list/listbox"}) {
        CEGUI::Window* list = start.GetRoot()->getChild(path);
        EXPECT_EQ(list->getType(), "YunleiLook/Listbox") << path;
        EXPECT_EQ(list->getLookNFeel(), "YunleiLook/Listbox") << path;
    }
    EXPECT_TRUE(m_Log.errors.empty()) << m_Log.errors.front();
}

namespace {

// Whether `inner` lies inside `outer` (half a pixel of rounding allowed).
bool Inside(const CEGUI::Rectf& inner, const CEGUI::Rectf& outer)
{
    return inner.left() >= outer.left() - 0.5f && inner.top() >= outer.top() - 0.5f &&
           inner.right() <= outer.right() + 0.5f && inner.bottom() <= outer.bottom() + 0.5f;
}

bool DrawsOwnTexture(const CEGUI::Window* window)
{
    for (; window; window = window->getParent())
        if (window->isUsingAutoRenderingSurface())
            return true;
    return false;
}

void CheckPlacement(const CEGUI::Window* window)
{
    const CEGUI::Rectf rect = window->getUnclippedOuterRect().get();
    EXPECT_TRUE(Inside(rect, CEGUI::Rectf(0, 0, 800, 600))) << window->getNamePath() << " leaves the screen";
    if (const CEGUI::Window* parent = window->getParent()) {
        // Outside its parent a window shows only when nothing cuts it to the
        // parent: not the parent's clip, nor a texture of its own or of an ancestor.
        const CEGUI::Rectf area = parent->getUnclippedInnerRect().get();
        if (!Inside(rect, area)) {
            EXPECT_FALSE(window->isClippedByParent()) << window->getNamePath() << " lies outside its parent";
            EXPECT_FALSE(DrawsOwnTexture(window)) << window->getNamePath() << " is cut to its parent's texture";
        }
    }
    for (size_t i = 0; i < window->getChildCount(); ++i) {
        const CEGUI::Window* child = window->getChildAtIdx(i);
        if (!child->isAutoWindow())
            CheckPlacement(child);
    }
}

} // namespace

// Every window of the three layouts lies on the 800 x 600 screen and where it is
// drawn; the recruit panel leaves the message and the recruit button free.
TEST_F(StartScreen, EveryLayoutWindowIsOnScreenAndDrawnWhereItLies)
{
    CGAGUICommon::LoadSkin();
    for (const char* file : {"start.layout", "main.layout", "unlock.layout"}) {
        CEGUI::Window* root = CGAGUICommon::LoadLayout(file);
        CheckPlacement(root);
        if (std::string(file) == "main.layout") {
            const CEGUI::Rectf panel = root->getChild("recruit")->getUnclippedOuterRect().get();
            for (const char* free : {"text", "call_recruit", "price", "gold"})
                EXPECT_EQ(panel.getIntersection(root->getChild(free)->getUnclippedOuterRect().get()).getWidth(), 0.0f)
                    << free;
        }
        CEGUI::WindowManager::getSingleton().destroyWindow(root);
    }
}

namespace {

// The children of this process still in the process table (running or zombie).
int ChildProcesses()
{
    int count = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state, parent;
        if (stat >> pid >> name >> state >> parent && parent == self)
            ++count;
    }
    return count;
}

} // namespace

// The web page opener ends without leaving a zombie behind.
TEST_F(StartScreen, OpeningTheWebPageLeavesNoZombie)
{
    std::filesystem::create_directory("bin");
    std::ofstream("bin/xdg-open") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions("bin/xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (std::filesystem::current_path() / "bin").c_str(), 1);
    {
        WriteRecord("<record player=\"abc\"><abc/></record>");
        CGAGUIStart start;
        const int before = ChildProcesses();
        for (int i = 0; i < 3; ++i)
            Click(start, "bbs");
        int left = ChildProcesses();
        for (int i = 0; i < 300 && left > before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            left = ChildProcesses();
        }
        EXPECT_EQ(left, before);
    }
    setenv("PATH", path.c_str(), 1);
}
