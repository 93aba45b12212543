/*
 * Runs the start screen. It reads the profile list from record.xml into an XML document: the
 * root's "player" attribute names the current player, and each child element is one profile named
 * after its player. The chosen player's record is then loaded together with the unit table.
 * OnClick tells clicks apart by window name path and routes them to the player panel, the level
 * list, the unlock panel or a level start through the GUI root. Every player switch saves the
 * running player's record first, then changes the name, then loads the new record, while OnUpdate
 * fades the logos one after another.
 */
#include "GAGUIStart.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <CEGUI/CEGUI.h>

#include "GADataFile.h"
#include "GAGUILevels.h"
#include "GAGUIManager.h"
#include "GALogManager.h"
#include "GAGlobals.h"
#include "GAPlayerSave.h"
#include "GASettings.h"
#include "GAUnitManager.h"

// Passed to posix_spawnp, so the browser opener inherits the game's environment.
extern char** environ;

// A relative path, so it resolves against the working directory.
const char* const kPlayerListFile = "record.xml";

namespace {

const char* const kWebPage = "https://yunlei.game/";
// The selected row is drawn in an opaque blue over the list's steel grey ground
// (yunlei.looknfeel). White names, yellow open levels and dark red closed levels
// read at 3.6:1 or better on it, as they do on the grey; a dark shade would lose
// the dark red.
const char* const kSelectionBrush = "WindowsLook/Background"; // plain white, tinted below
const CEGUI::Colour kSelectionColour(0xFF5082C8);

void Log(const std::string& text)
{
    // Without a log manager, messages are dropped.
    if (CGALogManager* log = CGALogManager::getSingletonPtr())
        log->LogMessage("start screen: " + text);
}

// Without the selection brush, selected items show unmarked.
CEGUI::ListboxTextItem* MakeItem(const CEGUI::String& text, unsigned id)
{
    auto* item = new CEGUI::ListboxTextItem(text, id);
    if (const CEGUI::Image* brush = CGAGUICommon::NamedImage(kSelectionBrush)) {
        item->setSelectionBrushImage(brush);
        item->setSelectionColours(kSelectionColour);
    }
    return item;
}

// No name (no player chosen yet) runs a new player's values without a file.
void LoadRunningPlayer(const std::string& name)
{
    // The unit table is reloaded after the record changes in both paths: directly for no name, and
    // through LoadPlayerRecord's callback for a named player.
    const auto applyUnitTable = [] {
        if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr())
            units->LoadUnitInfo("unit.xml");
    };
    if (name.empty()) {
        g_PlayerRecord.Reset();
        applyUnitTable();
        return;
    }
    LoadPlayerRecord(name, g_PlayerRecord, applyUnitTable);
}

// The browser opener is waited for off the game's thread, so that it leaves no
// zombie behind and the click does not wait for it.
void ReapInBackground(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        // Waiting is retried only when a signal interrupted it; any other failure ends the thread.
        // It is detached so that no join is needed.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void ShowAndActivate(CEGUI::Window* window)
{
    window->show();
    window->activate();
}

// Bytes of 0x80 and above pass so that multibyte names are allowed. Otherwise the rules follow
// XML's name characters, since a profile's name becomes an element name.
bool IsNameStart(unsigned char c) { return c >= 0x80 || std::isalpha(c) || c == '_'; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c) || c == '-' || c == '.' || c == ':'; }

} // namespace

bool IsValidProfileName(const std::string& name)
{
    if (!IsValidPlayerName(name) || !IsNameStart(static_cast<unsigned char>(name[0])))
        return false;
    for (unsigned char c : name)
        if (!IsNameChar(c))
            return false;
    return true;
}

CGAGUIStart::CGAGUIStart()
{
    LoadSkin();
    m_Root = LoadLayout("start.layout");
    m_LevelList = static_cast<CEGUI::Listbox*>(Child("level_list/listbox"));
    m_LevelList->subscribeEvent(CEGUI::Listbox::EventSelectionChanged,
                                CEGUI::Event::Subscriber(&CGAGUIStart::OnLevelSelected, this));
    m_Root->subscribeEvent(CEGUI::Window::EventUpdated, CEGUI::Event::Subscriber(&CGAGUIStart::OnUpdate, this));
    for (const char* path : {"new_game", "exit_game", "level_list/ok", "level_list/beak", "lock", "player/newplayer/ok",
                             "player/new", "player/delect", "select_player/select", "player/select", "logo", "bbs",
                             "studio", "studio/show/exit"})
        Child(path)->subscribeEvent(CEGUI::Window::EventMouseClick, CEGUI::Event::Subscriber(&CGAGUIStart::OnClick, this));
    m_PlayerList = static_cast<CEGUI::Listbox*>(Child("player/listbox"));
    Child("ver")->setText(CEGUI::PropertyHelper<CEGUI::uint>::toString(static_cast<unsigned>(ReadLocalVersion())));

    // A missing or unreadable list starts with no profiles; an unreadable one is
    // kept aside so that the next save does not destroy what it held.
    // TinyXML would read a folder as a file of absurd length.
    std::error_code error;
    // The error_code overloads keep filesystem failures from throwing; they simply read as false.
    const bool isFile = std::filesystem::is_regular_file(kPlayerListFile, error);
    // ReadXmlFile overwrites this on failure; the default is logged when the file parses but has
    // no root element.
    std::string why = "no root element";
    if (!isFile || ReadXmlFile(m_Players, kPlayerListFile, &why) != DataFileStatus::kRead || !m_Players.RootElement()) {
        if (std::filesystem::exists(kPlayerListFile, error)) {
            if (!isFile) {
                LogDataError(std::string(kPlayerListFile) + " is not a file; the profiles cannot be kept");
            } else {
                // An older backup is never overwritten: the first free name takes it.
                std::string aside = std::string(kPlayerListFile) + ".bad";
                // Tries .bad, then .bad1 and upward; n stops at 999, so at most a thousand names
                // are tried.
                for (int n = 1; std::filesystem::exists(aside, error) && n < 1000; ++n)
                    aside = std::string(kPlayerListFile) + ".bad" + std::to_string(n);
                LogDataError(std::string(kPlayerListFile) + " unreadable (" + why + "); kept as " +
                             aside);
                // A failed rename only sets error; the empty list below is built either way.
                std::filesystem::rename(kPlayerListFile, aside, error);
            }
        }
        // The fresh document always has a root "record" with an empty "player" attribute, so later
        // RootElement calls find a root.
        m_Players = TiXmlDocument();
        m_Players.LinkEndChild(new TiXmlElement("record"));
        m_Players.RootElement()->SetAttribute("player", "");
    }
    // Attribute returns null when the attribute is absent, which counts as no player.
    const char* current = m_Players.RootElement()->Attribute("player");
    g_PlayerName = current ? current : "";
    if (!g_PlayerName.empty() && !FindProfile(g_PlayerName)) {
        Log("current player " + g_PlayerName + " has no profile");
        g_PlayerName.clear();
    }
    // A name the save record refuses would lose every win of that player unseen.
    if (!g_PlayerName.empty() && !IsValidProfileName(g_PlayerName)) {
        LogDataError(std::string(kPlayerListFile) + ": player name \"" + g_PlayerName +
                     "\" cannot name a save record; choose or make another profile");
        g_PlayerName.clear();
    }

    // The profiles are listed also when none is in use, so that a player whose
    // profile was deleted can choose another one.
    for (const std::string& name : GetProfiles())
        if (IsValidProfileName(name))
            m_PlayerList->addItem(MakeItem(Utf8(name.c_str()), 0));
    // With no player in use, the player panel and its new-player dialog open. Otherwise a prompt
    // asks the player to confirm the saved name.
    if (g_PlayerName.empty()) {
        ShowAndActivate(Child("player"));
        ShowAndActivate(Child("player/newplayer"));
    } else {
        Child("player")->hide();
        ShowPlayerSelect(true);
    }
    // The record is loaded only after the name is settled, so a refused name runs a new player's
    // values.
    LoadRunningPlayer(g_PlayerName);

    // The logos fade in list order, each starting at phase 0.
    m_Logos = {{Child("logo/quillon"), 0.0f}, {Child("logo/vemble"), 0.0f}};
    ShowAndActivate(Child("logo"));
}

CGAGUIStart::~CGAGUIStart()
{
    DestroyRoot();
}

CEGUI::Window* CGAGUIStart::Child(const char* path) const { return LayoutChild(m_Root, path); }

void CGAGUIStart::Show()
{
    // Returning to this screen always closes the level list.
    m_LevelList->getParent()->hide();
    CGAGUICommon::Show();
}

std::vector<std::string> CGAGUIStart::GetProfiles() const
{
    std::vector<std::string> names;
    // Profiles are listed in document order, by element name.
    for (const TiXmlElement* e = m_Players.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        names.push_back(e->ValueStr());
    return names;
}

TiXmlElement* CGAGUIStart::FindProfile(const std::string& name)
{
    for (TiXmlElement* e = m_Players.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        if (e->ValueStr() == name)
            return e;
    return nullptr;
}

void CGAGUIStart::SaveDocument()
{
    // A failed write is only logged; the in-memory document keeps the change.
    if (!m_Players.SaveFile(kPlayerListFile))
        Log(std::string("cannot write ") + kPlayerListFile);
}

void CGAGUIStart::SetCurrentPlayer(const std::string& name)
{
    g_PlayerName = name;
    m_Players.RootElement()->SetAttribute("player", name);
}

void CGAGUIStart::ShowPlayerSelect(bool visible)
{
    Child("select_player")->setVisible(visible);
    // The first line is the current player's name, the second a fixed prompt.
    Child("select_player/text")->setText(Utf8(g_PlayerName.c_str()) + "\n" + Utf8("如果不是你的存档，请重新选择"));
}

bool CGAGUIStart::OnLevelSelected(const CEGUI::EventArgs&)
{
    // An item's ID is its level index, as FillLevelList sets it. Clearing the selection leaves the
    // last chosen level in place.
    if (CEGUI::ListboxItem* item = m_LevelList->getFirstSelectedItem())
        m_SelectedLevel = static_cast<int>(item->getID());
    return true;
}

bool CGAGUIStart::OnUpdate(const CEGUI::EventArgs&)
{
    if (m_Logos.empty())
        return true;
    auto& [window, phase] = m_Logos.front();
    // At 0.8 rad per second, with alpha = 2·sin(phase) clamped: the logo is fully opaque from
    // about 0.65 s to 3.27 s and invisible from about 3.93 s. At phase 4 (5 s) the next logo
    // starts.
    phase += g_FrameSeconds * 0.8f;
    window->setAlpha(std::min(1.0f, std::max(0.0f, 2.0f * std::sin(phase))));
    if (phase > 4.0f) {
        // Only the entry is dropped; the finished logo stays at alpha 0. The whole "logo" window
        // is hidden after the last one.
        m_Logos.erase(m_Logos.begin());
        if (m_Logos.empty())
            Child("logo")->hide();
    }
    return true;
}

void CGAGUIStart::FillLevelList()
{
    m_LevelList->resetList();
    for (size_t i = 0; i < g_Levels.size(); ++i) {
        const CGALevelInfo& level = g_Levels[i];
        // The level's name is converted from the ANSI code page; the gold rate follows as an
        // integer.
        CEGUI::String text = AnsiToGuiString(level.name.c_str());
        text += Utf8(" 出金率％");
        text += CEGUI::PropertyHelper<int>::toString(level.gold_rat);
        CEGUI::ListboxTextItem* item = MakeItem(text, static_cast<unsigned>(i));
        // An index up to MaxLevel shows as open. With MaxLevel 2, levels 0 to 2 are yellow and the
        // rest dark red. A closed level can be selected, but level_list/ok refuses to start it.
        const bool open = static_cast<int>(i) <= g_PlayerRecord.MaxLevel;
        item->setTextColours(open ? CEGUI::Colour(1, 1, 0, 1) : CEGUI::Colour(0.3f, 0, 0, 1));
        m_LevelList->addItem(item);
    }
}

void CGAGUIStart::NewPlayer()
{
    // An existing name or an invalid one changes nothing; only the invalid one is logged.
    const std::string name = Child("player/newplayer/edit")->getText().c_str();
    if (FindProfile(name))
        return;
    if (!IsValidProfileName(name)) {
        Log("refused player name \"" + name + "\"");
        return;
    }
    // The old player's record is saved before the switch. The new profile is added to the list and
    // the document, written out, and then loaded.
    SaveRunningPlayer();
    SetCurrentPlayer(name);
    m_PlayerList->addItem(MakeItem(Utf8(name.c_str()), 0));
    m_Players.RootElement()->LinkEndChild(new TiXmlElement(name));
    SaveDocument();
    Child("player/newplayer")->hide();
    LoadRunningPlayer(name);
}

void CGAGUIStart::SelectPlayer()
{
    CEGUI::ListboxItem* item = m_PlayerList->getFirstSelectedItem();
    if (!item)
        return;
    SaveRunningPlayer();
    // The list text was made from the same name, so it matches the profile's element name.
    const std::string name = item->getText().c_str();
    SetCurrentPlayer(name);
    Child("player")->hide();
    ShowPlayerSelect(true);
    SaveDocument();
    LoadRunningPlayer(name);
}

void CGAGUIStart::DeletePlayer()
{
    CEGUI::ListboxItem* item = m_PlayerList->getFirstSelectedItem();
    if (!item)
        return;
    const std::string name = item->getText().c_str();
    if (TiXmlElement* profile = FindProfile(name)) {
        // Only a name that stays inside save/ names a file to delete.
        const std::string path = PlayerSavePath(name);
        std::error_code error;
        if (!path.empty())
            std::filesystem::remove(path, error);
        m_Players.RootElement()->RemoveChild(profile);
    }
    m_PlayerList->removeItem(item);
    // The profile in use is gone: no player runs until one is chosen or made, so
    // that nothing saves the deleted record again.
    if (name == g_PlayerName) {
        SetCurrentPlayer("");
        LoadRunningPlayer("");
        Child("select_player")->hide();
    }
    // The list is written whether or not a profile element matched.
    SaveDocument();
}

bool CGAGUIStart::OnClick(const CEGUI::EventArgs& args)
{
    // Windows are matched by full name path, which starts at the screen's root "start_root".
    const CEGUI::Window* window = static_cast<const CEGUI::WindowEventArgs&>(args).window;
    const std::string name = window->getNamePath().c_str();
    CGAGUIManager* gui = CGAGUIManager::getSingletonPtr();
    if (name == "start_root/new_game") {
        FillLevelList();
        ShowAndActivate(m_LevelList->getParent());
    } else if (name == "start_root/studio/show/exit") {
        Child("studio/show")->hide();
    } else if (name == "start_root/logo") {
        Child("logo")->hide();
    } else if (name == "start_root/bbs") {
        // xdg-open is looked up on PATH; the casts only meet posix_spawnp's non-const argv.
        char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(kWebPage), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
            Log(std::string("cannot open ") + kWebPage);
        else
            ReapInBackground(pid);
    } else if (name == "start_root/studio") {
        ShowAndActivate(Child("studio/show"));
    } else if (name == "start_root/select_player/select") {
        m_LevelList->getParent()->hide();
        ShowAndActivate(Child("player"));
        ShowPlayerSelect(false);
    } else if (name == "start_root/player/new") {
        ShowAndActivate(Child("player/newplayer"));
    } else if (name == "start_root/player/select") {
        SelectPlayer();
    } else if (name == "start_root/player/delect") {
        DeletePlayer();
    } else if (name == "start_root/player/newplayer/ok") {
        NewPlayer();
    } else if (name == "start_root/continue_game") {
        // The saved "level" setting starts a level only when it indexes g_Levels.
        const int level = ReadGameSetting("level");
        if (gui && level >= 0 && level < static_cast<int>(g_Levels.size()))
            gui->StartLevel(level);
    } else if (name == "start_root/lock") {
        if (gui)
            gui->ShowLock(m_Root);
    } else if (name == "start_root/exit_game") {
        // The record is saved first because std::exit ends the process without destroying the GUI
        // root or its screens.
        SaveRunningPlayer();
        std::exit(0);
    } else if (name == "start_root/level_list/ok") {
        // The level must be in the table and open for the current player.
        if (gui && m_SelectedLevel >= 0 && m_SelectedLevel < static_cast<int>(g_Levels.size()) &&
            m_SelectedLevel <= g_PlayerRecord.MaxLevel)
            gui->StartLevel(m_SelectedLevel);
    } else if (name == "start_root/level_list/beak") {
        m_LevelList->getParent()->hide();
    }
    return true;
}
