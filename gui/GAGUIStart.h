#pragma once
// The start screen: the logo sequence, the player profiles of "record.xml" (new,
// choose, delete), the level list, the unlock panel, the version, the web page,
// the studio panel and the end of the game.
//
// Ownership: the GUI root creates the one instance at start-up, shows it, and owns
// it until the process ends; its destruction (in tests) destroys its windows. The
// player document is loaded once by the constructor and written back whole after
// every change. Frame order: the logo sequence runs as the root window's
// window-updated handler inside the GUI root's time pulse while this screen is the
// GUI sheet; clicks arrive as CEGUI events inside the tick's input capture.

#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "GAGUICommon.h"

namespace CEGUI {
class EventArgs;
class Listbox;
class Window;
} // namespace CEGUI

extern const char* const kPlayerListFile; // "record.xml"

// Whether a player name may become a profile: a valid save name (IsValidPlayerName)
// that is also an XML element name, so that "record.xml" reads back as written.
bool IsValidProfileName(const std::string& name);

class CGAGUIStart : public CGAGUICommon {
public:
    // Loads "start.layout", subscribes the handlers, shows the version of Update.cfg,
    // reads "record.xml" (a missing or unreadable file gives no profiles and no
    // current player), loads the current player's record and starts the logo.
    CGAGUIStart();
    ~CGAGUIStart() override;
    CGAGUIStart(const CGAGUIStart&) = delete;
    CGAGUIStart& operator=(const CGAGUIStart&) = delete;

    // Hides the level list, then makes the screen the GUI sheet.
    void Show() override;
    // Every button's click, told apart by the window's name path. Always true.
    bool OnClick(const CEGUI::EventArgs& args);
    // The level list's selection: the selected level becomes the item's ID.
    bool OnLevelSelected(const CEGUI::EventArgs& args);
    // The logo sequence, once a frame.
    bool OnUpdate(const CEGUI::EventArgs& args);
    // Shows or hides the banner naming the player in use.
    void ShowPlayerSelect(bool visible);

    int GetSelectedLevel() const { return m_SelectedLevel; }
    CEGUI::Listbox* GetLevelList() const { return m_LevelList; }
    CEGUI::Listbox* GetPlayerList() const { return m_PlayerList; }
    // The profiles' names, in the document's order.
    std::vector<std::string> GetProfiles() const;
    // How many logo windows are still to run.
    size_t GetLogoCount() const { return m_Logos.size(); }

private:
    void FillLevelList();
    void NewPlayer();
    void SelectPlayer();
    void DeletePlayer();
    // The child of the document's root with the name, or null.
    TiXmlElement* FindProfile(const std::string& name);
    void SetCurrentPlayer(const std::string& name);
    void SaveDocument();
    CEGUI::Window* Child(const char* path) const;

    std::vector<std::pair<CEGUI::Window*, float>> m_Logos;
    CEGUI::Listbox* m_LevelList = nullptr;
    CEGUI::Listbox* m_PlayerList = nullptr;
    TiXmlDocument m_Players;
    int m_SelectedLevel = 0;
};
