#pragma once
// The unlock panel: the screen of "unlock.layout" where banked gold
// (PlayerRecord::Gold) unlocks the unit types listed in "lock.xml" for good. The
// GUI root creates the one instance at start-up and owns it; its icons live as
// long as the panel. It is open between CGAGUIManager::ShowLock and its OK, and
// the sheet that opened it comes back on closing. Clicks arrive as CEGUI events
// inside the tick's input capture.

#include <string>
#include <vector>

#include "GAGUICommon.h"
#include "GAGUIIconEx.h"

namespace CEGUI {
class EventArgs;
class Window;
} // namespace CEGUI

// One row of "lock.xml": a unit type the panels offer, and the window of
// "unlock.layout" that holds its icon.
struct CGALockEntry {
    std::string Id;
    std::string Icon;
};

// The rows of `file` (every resource group searched) in file order. Rows without
// an id, with an id the unit table does not know (when there is a unit manager)
// or repeating an earlier id are logged and left out; a missing or malformed
// file is logged and gives none.
std::vector<CGALockEntry> ReadLockList(const std::string& file = "lock.xml");

class CGAGUILock : public CGAGUIIconEx::Listener, public CGAGUICommon {
public:
    // Loads "unlock.layout" (from CEGUI's default group) and puts an icon of each
    // type of "lock.xml" into its window.
    CGAGUILock();
    ~CGAGUILock() override;
    CGAGUILock(const CGAGUILock&) = delete;
    CGAGUILock& operator=(const CGAGUILock&) = delete;

    using CGAGUICommon::Show;
    // Open: the panel becomes the GUI sheet and g_GameOver 2 (icons show unlock
    // prices); closed: the return sheet comes back and g_GameOver is 0. Both
    // refresh the gold label.
    void Show(bool open);
    // The sheet to make the GUI sheet again on closing.
    void SetReturnSheet(CEGUI::Window* sheet) { m_ReturnSheet = sheet; }
    // "Root/unlock/ok": closes the panel.
    bool OnOk(const CEGUI::EventArgs& args);
    // Unlocks the icon's type when the gold suffices and its prerequisite is
    // unlocked; says why not otherwise. Saves the record on success.
    bool OnIconClick(const CEGUI::EventArgs& args, CGAGUIIconEx* icon) override;

    const std::vector<CGAGUIIconEx*>& GetIcons() const { return m_Icons; }

private:
    void ShowGold();
    void Say(const CEGUI::String& text);

    CEGUI::Window* m_Gold = nullptr;
    CEGUI::Window* m_Text = nullptr;
    CEGUI::Window* m_ReturnSheet = nullptr;
    // g_GameOver when the panel opened, given back when it closes.
    int m_GameOverBefore = 0;
    std::vector<CGAGUIIconEx*> m_Icons;
};
