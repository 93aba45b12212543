#pragma once
// The recruit panel of the main screen ("root/recruit" of "main.layout"): a 6 x 6
// grid of the unlocked unit types from which the player moves up to six into the
// main screen's recruit bar. The main screen creates and owns it and refills the
// grid at every level reset; it is shown by a recruit call or a recruiting wave
// (the game then pauses) and hidden by its OK once the bar holds a unit. Clicks
// arrive as CEGUI events inside the tick's input capture.

#include <string>

#include "GAGUICommon.h"
#include "GAGUIIconEx.h"

namespace CEGUI {
class EventArgs;
class Window;
} // namespace CEGUI

class CGAGUIMain;

class CGAGUIRecruit : public CGAGUIIconEx::Listener, public CGAGUICommon {
public:
    static constexpr int kRows = 6;
    static constexpr int kColumns = 6;
    static constexpr int kSlots = kRows * kColumns;

    // Builds the grid's slot windows in the owner's "root/recruit", hidden.
    explicit CGAGUIRecruit(CGAGUIMain* owner);
    // Deletes the icons; the windows go with the owner's.
    ~CGAGUIRecruit() override;
    CGAGUIRecruit(const CGAGUIRecruit&) = delete;
    CGAGUIRecruit& operator=(const CGAGUIRecruit&) = delete;

    // Shows or hides "root/recruit".
    void SetVisible(bool visible);
    bool IsVisible() const;
    // Deletes every icon of the grid.
    void ClearIcons();
    // An icon of the type in the first empty slot, when the type is unlocked and
    // a slot is free; otherwise nothing.
    void AddUnitIcon(const std::string& typeName, bool disabled);
    // Clears the disabled mark of the type's icons.
    void EnableIcon(const std::string& typeName);
    // Moves the icon's type into the owner's recruit bar; disables the icon when it went in.
    bool OnIconClick(const CEGUI::EventArgs& args, CGAGUIIconEx* icon) override;
    // "root/recruit/ok": closes the panel and resumes the game once the bar holds
    // a unit; otherwise the main screen says a unit must be chosen.
    bool OnOk(const CEGUI::EventArgs& args);

    CEGUI::Window* GetSlotWindow(int slot) const;
    CGAGUIIconEx* GetIcon(int slot) const;

private:
    CGAGUIMain* m_Owner;
    CEGUI::Window* m_Slots[kSlots] = {};
    CGAGUIIconEx* m_Icons[kSlots] = {};
};
