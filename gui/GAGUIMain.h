#pragma once
// The in-game screen and the rules of a level run. The GUI root creates the one
// instance at start-up and owns it; it lives until the process ends (its
// destruction, in tests, destroys its windows and markers and unregisters its unit
// listener). Frame order: the rule check OnUpdate runs inside the GUI root's time
// pulse, after the unit and effect updates of the same frame, as the root window's
// window-updated handler while this screen is the GUI sheet. Clicks and mouse
// moves arrive as CEGUI events inside the tick's input capture. Units are never
// deleted by the screen: it marks them for removal, and its unit listener drops
// every pointer it holds to a unit the unit manager deletes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CEGUI/String.h>
#include <CEGUI/Vector.h>
#include <OgrePrerequisites.h>

namespace CEGUI {
class EventArgs;
class Slider;
class Window;
} // namespace CEGUI

#include "GAGUICommon.h"
#include "GAGUIIconEx.h"

class CGAGUIRecruit;
class CGAUnit;
struct CGALevelInfo;
struct CGAAssaultInfo;
struct CGAUnitTemplate;

extern CGAUnit* g_HoverUnit;       // the unit under the mouse, or null
extern CGAUnit* g_HighlightedUnit; // the unit marked in delete mode, or null

// What the settings panel's full-screen box asks of the main window. The shell
// registers CYourView::SetFullScreen and CYourView::SetWindowSize; unset calls do nothing.
struct CGAWindowCommands {
    std::function<void(bool)> SetFullScreen;
    std::function<void(int, int)> SetWindowSize;
};
void SetWindowCommands(CGAWindowCommands commands);

class CGAGUIMain : public CGAGUIIconEx::Listener, public CGAGUICommon {
public:
    static constexpr int kRecruitSlots = 6;
    static constexpr int kRecruitCost = 1000; // silver for one recruit call
    // The lanes, in world z, that a wave's spawns fill in batches of six.
    static constexpr int kLanes[6] = {43, 45, 47, 49, 51, 53};

    // Loads "main.layout", builds the markers on the unit manager's scene (none
    // without one), reads "vol" and "full" of game.cfg and subscribes the handlers.
    CGAGUIMain();
    ~CGAGUIMain() override;
    CGAGUIMain(const CGAGUIMain&) = delete;
    CGAGUIMain& operator=(const CGAGUIMain&) = delete;

    // Starts level n of g_Levels: the last level's music stopped, the level's map,
    // drop rates, MaxLevel raised and saved, the level's music, the reset, the
    // level's name as message. An n outside the table changes nothing. A level
    // whose file was refused, or whose map does not load, starts nothing: the
    // player is told, and the empty field stays paused.
    void StartLevel(int n);
    // Restarts the running level from its first wave: units, effects (the map's
    // scene effects stay), silver, clock.
    void ResetLevel();
    // The per-frame rule check: message, counters, defeat, recruit pause, the
    // level clock and its waves, victory. Always true.
    bool OnUpdate(const CEGUI::EventArgs& args);
    // Shows GBK text in "root/text" for `milliseconds`, blinking; empty text does nothing.
    void ShowMessage(const std::string& text, int milliseconds);
    // Hides the message and the panels, then makes the screen the GUI sheet.
    void Show() override;
    // Ends the recruit pause.
    void Resume();

    // Every button's and the map's click, told apart by the window's name path.
    bool OnClick(const CEGUI::EventArgs& args);
    // Mouse moves over the map: the hovered unit, the preview and the markers follow.
    bool OnMouseMove(const CEGUI::EventArgs& args);
    // The sliders: volumes to the audio manager, "vol" to game.cfg.
    bool OnVolumeChanged(const CEGUI::EventArgs& args);
    bool OnSoundSliderReleased(const CEGUI::EventArgs& args);
    // Chooses a unit type to place, as a recruit-bar icon does: nothing while its
    // cooldown runs, the message when silver is short, else a preview to place.
    void ChooseUnit(CGAUnitTemplate& unitTemplate);
    // Removes the preview unit and hides the placement marker.
    void CancelPlacement();

    // A new icon of the type in the first empty recruit-bar slot; false when the
    // type is already in the bar, unknown, or no slot is empty.
    bool AddToRecruitBar(const std::string& typeName);
    // Deletes every icon of the recruit bar.
    void ClearRecruitBar();
    // Whether any recruit-bar slot holds an icon.
    bool HasRecruitBarUnits() const;
    // A recruit-bar icon: while the recruit panel is open the type goes back to the
    // panel; otherwise the type is chosen for placing (ChooseUnit).
    bool OnIconClick(const CEGUI::EventArgs& args, CGAGUIIconEx* icon) override;

    int GetLevelIndex() const { return m_LevelIndex; }
    const CGALevelInfo* GetLevel() const { return m_Level; }
    int GetLevelClock() const { return m_LevelClock; }
    int GetNextAssault() const { return m_NextAssault; }
    int GetWaveCounter() const { return m_WaveCounter; }
    int GetExtraEnemies() const { return m_ExtraEnemies; }
    bool IsDeleteMode() const { return m_DeleteMode; }
    bool IsRecruitPending() const { return m_RecruitPending; }
    // The last StartLevel found no map to load: no level runs.
    bool IsLevelRefused() const { return m_LevelRefused; }
    CGAUnit* GetPreviewUnit() const { return m_Preview; }
    Ogre::SceneNode* GetPlacementMarker() const { return m_PlaceNode; }
    Ogre::SceneNode* GetDeleteMarker() const { return m_DeleteNode; }
    CEGUI::Window* GetSlotWindow(int slot) const;
    // The recruit-bar icon in the slot, or null.
    CGAGUIIconEx* GetBarIcon(int slot) const;
    CGAGUIRecruit* GetRecruitPanel() const { return m_Recruit.get(); }

private:
    class UnitWatch;

    void BuildMarkers(Ogre::SceneManager* scene);
    // Unloads the terrain's map and loads the level's with its objects; false
    // when the map does not load. True without a terrain manager.
    bool LoadLevelMap(const CGALevelInfo& level);
    // No level runs: the field is emptied and stays paused under `message`.
    void RefuseLevel(const std::string& message);
    // The glyphs of every text the level's screen may show (messages, progress,
    // result windows) are made ready before its first frame, not when first shown.
    void PrepareLevelTexts(const CGALevelInfo& level);
    // The meshes and textures of every unit type the level sends or offers, and of
    // the coins, load when it starts, not in the frame such a unit first appears.
    void PreloadLevelUnits(const CGALevelInfo& level);
    // The level's music stops and the start screen comes.
    void LeaveLevel();
    // The message, the result windows, the settings and the recruit panel.
    void HidePanels();
    void DestroyMarkers();
    void SendWave(const CGAAssaultInfo& wave);
    void ShowProgress(int waves);
    void Victory();
    void Defeat();
    // The map click below the buttons; `left` tells the button.
    void ClickMap(const CEGUI::Vector2f& position, bool left);
    void PlaceUnit(CGAUnit* clicked);
    void CancelModes();
    // Takes the price from g_Silver; false (with the message) when it is short.
    bool Spend(int price);
    bool GroundPoint(const CEGUI::Vector2f& position, Ogre::Vector3& point, Ogre::Ray* ray) const;
    bool IsOnOpenGround(CGAUnit* unit) const;
    void SetHighlighted(CGAUnit* unit);
    void ForgetUnit(CGAUnit* unit);

    // Deletes the bar icons returned to the panel by their own click.
    void DeleteReturnedIcons();

    CEGUI::Window* m_Slots[kRecruitSlots] = {};
    CGAGUIIconEx* m_BarIcons[kRecruitSlots] = {};
    // An icon cannot be deleted inside its own click event: it waits here for the
    // next rule check.
    std::vector<CGAGUIIconEx*> m_ReturnedIcons;
    std::unique_ptr<CGAGUIRecruit> m_Recruit;
    const CGALevelInfo* m_Level = nullptr;
    bool m_RecruitPending = false;
    bool m_StopFlag = false;
    bool m_DeleteMode = false;
    // The run's result is decided (won or lost) until the next reset, so that no
    // second window and no second banking can follow.
    bool m_Decided = false;
    // A level was started: m_LevelIndex names a level of the table.
    bool m_LevelStarted = false;
    bool m_LevelRefused = false;
    int m_LevelClock = 0;
    int m_NextAssault = 0;
    int m_ExtraEnemies = 0;
    int m_WaveCounter = 0;
    int m_LevelIndex = 0;
    CEGUI::Window* m_Food = nullptr;
    CEGUI::Window* m_Price = nullptr;
    CEGUI::Window* m_Gold = nullptr;
    CEGUI::Window* m_Cent = nullptr;
    CEGUI::Window* m_Text = nullptr;
    CEGUI::Window* m_DefeatWindow = nullptr;
    CEGUI::Window* m_WinWindow = nullptr;
    CEGUI::Window* m_Config = nullptr;
    CEGUI::Slider* m_SoundSlider = nullptr;
    CEGUI::Slider* m_MusicSlider = nullptr;
    CEGUI::String m_WinText;
    Ogre::SceneManager* m_Scene = nullptr;
    Ogre::SceneNode* m_PlaceNode = nullptr;
    Ogre::SceneNode* m_DeleteNode = nullptr;
    Ogre::ManualObject* m_PlaceMarker = nullptr;
    Ogre::Entity* m_DeleteMarker = nullptr;
    int m_MessageTime = 0;
    CGAUnit* m_Preview = nullptr;
    std::unique_ptr<UnitWatch> m_UnitWatch;
};
