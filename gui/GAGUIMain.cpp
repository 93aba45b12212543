/*
 * The main game screen: it loads "main.layout" and turns CEGUI clicks, mouse moves and per-frame
 * update events into the level run. StartLevel takes a level from g_Levels, loads its map and
 * resets the run; OnUpdate then advances the level clock, sends each wave through SendWave once
 * its time has passed, and decides defeat (g_GameOver 1) or victory (no wave left and no enemy
 * present). Map clicks pick up coins, remove the player's units in delete mode, or place the
 * preview unit chosen from a recruit-bar icon. Mouse moves snap the preview to the 2-unit cell
 * grid and colour it by whether it fits. The rest of the game shares state with this screen
 * through g_Silver, g_LevelGold, g_Paused, g_GameOver, g_PlayerRecord and the hover and highlight
 * pointers; a UnitWatch registered with the unit manager drops pointers to units that the manager
 * deletes.
 */
#include "GAGUIMain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "CrtRand.h"
#include "GAAudioManager.h"
#include "GACameraController.h"
#include "GADataFile.h"
#include "GAEffectManager.h"
#include "GAGUILabelEx.h"
#include "GAGUILock.h"
#include "GAGUILevels.h"
#include "GAGUIManager.h"
#include "GAGUIRecruit.h"
#include "GAGlobals.h"
#include "GAPlayerSave.h"
#include "GASettings.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitManager.h"
#include "GAUnitModel.h"
#include "Gbk.h"

// The unit under the mouse pointer, picked again on each mouse move and hidden while the preview
// stands over it; cleared by ForgetUnit, by OnUpdate once its removal is due, and by ResetLevel.
CGAUnit* g_HoverUnit = nullptr;
// The player's unit that delete mode would remove, marked through model custom parameter 1 by
// SetHighlighted.
CGAUnit* g_HighlightedUnit = nullptr;

using namespace CGAAttributeSlot;

namespace {

// Window functions handed in through SetWindowCommands; either may be empty, so the full-screen
// toggle checks each one before calling it.
CGAWindowCommands g_WindowCommands;

// Message times in ms, counted down by OnUpdate with g_FrameMilliseconds.
constexpr int kMessageMilliseconds = 5000;
constexpr int kWaveMessageMilliseconds = 8000;
// A level that cannot start says so for as long as the player stays.
constexpr int kRefusedMessageMilliseconds = 3600 * 1000;
// Played on each placement, and when the sound slider is released so that the player hears the new
// volume.
constexpr const char* kPlaceSound = "pointassign.wav";
// The screen's own texts around the numbers it shows (UTF-8); the level start
// makes their glyphs ready, so each is written once here.
constexpr const char* kProgressText = "进度 ";
constexpr const char* kGoldWonText = "\n获得黄金";
constexpr const char* kGoldLostText = "\n扣除黄金";
constexpr const char* kNotSavedText = "\n存档失败，进度未保存";
constexpr const char* kLastLevelReachedText = "恭喜你达到";
constexpr const char* kLastLevelWavesText = "波 \n 请下次再接再厉，挑战云垒的不可能";

// Converted once on the first call and then kept; ShowMessage takes GBK text, which it passes
// through AnsiToGuiString.
const std::string& NeedMoreSilver()
{
    static const std::string text = Utf8ToGbk("需要更多银币");
    return text;
}

// Without an audio manager nothing is played.
void PlayEffectSound(const std::string& name)
{
    if (CGAAudioManager* audio = CGAAudioManager::getSingletonPtr())
        audio->PlaySound(name, nullptr, kSound2DOnce, true);
}

// The unsigned compare also treats a negative index as the last level; with 5 levels, index 4 is
// last and index -1 becomes a huge unsigned value, so it counts as last as well.
bool IsLastLevel(int index) { return static_cast<unsigned>(index) >= static_cast<unsigned>(g_Levels.size()) - 1u; }

} // namespace

// Moved in; the window functions are kept for as long as the process runs.
void SetWindowCommands(CGAWindowCommands commands) { g_WindowCommands = std::move(commands); }

// Lets go of every unit the unit manager deletes: the hovered and highlighted
// units and the preview.
class CGAGUIMain::UnitWatch : public CGAUnitListener {
public:
    explicit UnitWatch(CGAGUIMain& screen) : m_Screen(screen) {}
    // Called by the unit manager before it deletes a unit, so no pointer held by the screen
    // outlives its unit.
    void OnUnitDeleted(CGAUnit* unit) override { m_Screen.ForgetUnit(unit); }

private:
    CGAGUIMain& m_Screen;
};

// The markers are built in the camera's scene, or else the unit manager's; with neither, no marker
// is built and every marker pointer stays null, which each user checks.
CGAGUIMain::CGAGUIMain()
{
    g_Silver = 0;
    g_LevelGold = 0;

    Ogre::SceneManager* scene = nullptr;
    if (CGACameraController* camera = CGACameraController::getSingletonPtr())
        scene = camera->GetCamera() ? camera->GetCamera()->getSceneManager() : nullptr;
    if (!scene)
        if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr())
            scene = units->GetSceneManager();
    if (scene)
        BuildMarkers(scene);

    m_Root = LoadLayout("main.layout");
    m_Food = LayoutChild(m_Root, "food");
    m_Price = LayoutChild(m_Root, "price");
    m_Gold = LayoutChild(m_Root, "gold");
    m_Cent = LayoutChild(m_Root, "cent");
    m_Text = LayoutChild(m_Root, "text");
    m_DefeatWindow = LayoutChild(m_Root, "defeat");
    m_WinWindow = LayoutChild(m_Root, "win");
    m_Config = LayoutChild(m_Root, "config");
    m_Config->hide();
    // The result windows' texts are written at a level's end: a layout without
    // them is refused now, not in the middle of a game.
    LayoutChild(m_Root, "defeat/text");
    LayoutChild(m_Root, "win/text");
    m_SoundSlider = static_cast<CEGUI::Slider*>(LayoutChild(m_Root, "config/sound"));
    m_MusicSlider = static_cast<CEGUI::Slider*>(LayoutChild(m_Root, "config/music"));

    // "vol" is stored as a percentage, so 75 becomes 0.75 on the slider and in the audio manager.
    const float volume = static_cast<float>(ReadGameSetting("vol")) * 0.01f;
    CGAAudioManager* audio = CGAAudioManager::getSingletonPtr();
    if (audio)
        audio->SetSoundVolume(volume);
    m_SoundSlider->setCurrentValue(volume);
    // The music slider shows the music volume the audio manager plays at.
    m_MusicSlider->setCurrentValue(audio ? audio->GetMusicVolume() : 0.5f);
    m_SoundSlider->subscribeEvent(CEGUI::Slider::EventValueChanged,
                                  CEGUI::Event::Subscriber(&CGAGUIMain::OnVolumeChanged, this));
    m_MusicSlider->subscribeEvent(CEGUI::Slider::EventValueChanged,
                                  CEGUI::Event::Subscriber(&CGAGUIMain::OnVolumeChanged, this));
    // The full-screen toggle starts from the saved "full" setting; clicking it later applies the
    // change and saves it.
    static_cast<CEGUI::ToggleButton*>(LayoutChild(m_Root, "config/full"))->setSelected(ReadGameSetting("full") != 0);

    // Every listed button goes to OnClick, which tells them apart by name path; the root's own
    // subscription below catches clicks on the map area.
    for (const char* name : {"main", "delete", "defeat/ok", "defeat/lock", "win/ok", "win/lock", "config/restart",
                             "config/exit", "config/ok", "config/full", "call_recruit"})
        LayoutChild(m_Root, name)->subscribeEvent(CEGUI::Window::EventMouseClick,
                                              CEGUI::Event::Subscriber(&CGAGUIMain::OnClick, this));
    m_SoundSlider->subscribeEvent(CEGUI::Slider::EventThumbTrackEnded,
                                  CEGUI::Event::Subscriber(&CGAGUIMain::OnSoundSliderReleased, this));
    m_Root->subscribeEvent(CEGUI::Window::EventMouseClick, CEGUI::Event::Subscriber(&CGAGUIMain::OnClick, this));
    m_Root->subscribeEvent(CEGUI::Window::EventMouseMove, CEGUI::Event::Subscriber(&CGAGUIMain::OnMouseMove, this));
    // The root's update event drives the game rules once per frame.
    m_Root->subscribeEvent(CEGUI::Window::EventUpdated, CEGUI::Event::Subscriber(&CGAGUIMain::OnUpdate, this));

    // Slots are 75 pixels apart from x 142 at y 7 (slot 0 at 142, slot 1 at 217), and always on
    // top so the icons stay above the other windows.
    for (int i = 0; i < kRecruitSlots; ++i) {
        m_Slots[i] = CreateIconSlot(m_Root, static_cast<float>(142 + 75 * i), 7.0f);
        m_Slots[i]->setAlwaysOnTop(true);
    }
    m_Recruit = std::make_unique<CGAGUIRecruit>(this);

    // Registered last, and the destructor unregisters it first, so it is only told of deletions
    // while the screen's members exist.
    m_UnitWatch = std::make_unique<UnitWatch>(*this);
    if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr())
        units->AddUnitListener(m_UnitWatch.get());
}

CGAGUIMain::~CGAGUIMain()
{
    if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr()) {
        units->RemoveUnitListener(m_UnitWatch.get());
        // The preview is a live unit of the manager; it is handed to removal rather than left
        // standing in the field.
        if (m_Preview)
            m_Preview->SetRemoving(true, 100);
    }
    g_HoverUnit = nullptr;
    g_HighlightedUnit = nullptr;
    // Icons leave their slot windows before the windows go.
    ClearRecruitBar();
    DeleteReturnedIcons();
    m_Recruit.reset();
    DestroyRoot();
    DestroyMarkers();
}

// Two nodes under the scene root: the place marker, a green square outline scaled to the preview's
// range on each mouse move, and the delete marker, a red collider mesh stretched into a tall
// column in render queue 90, hidden until delete mode starts.
void CGAGUIMain::BuildMarkers(Ogre::SceneManager* scene)
{
    m_Scene = scene;
    Ogre::SceneNode* root = scene->getRootSceneNode();
    m_PlaceNode = root->createChildSceneNode("main_select", Ogre::Vector3::ZERO);
    m_DeleteNode = root->createChildSceneNode("main_delect", Ogre::Vector3::ZERO);
    // A missing mesh or material is logged; the delete node then stays without an entity, and
    // delete mode still works without its marker.
    try {
        m_DeleteMarker = scene->createEntity("delect", "collider.mesh");
        m_DeleteMarker->setMaterialName("red");
        m_DeleteMarker->setRenderQueueGroup(90);
        m_DeleteNode->attachObject(m_DeleteMarker);
    } catch (const Ogre::Exception& e) {
        LogDataError("main screen: no delete marker: " + e.getDescription());
    }
    m_DeleteNode->setScale(2, 22, 2);
    m_DeleteNode->setVisible(false);
    m_PlaceNode->setScale(2, 2, 2);

    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName("effect_alpha_off");
    if (!material)
        material = Ogre::MaterialManager::getSingleton().getByName("BaseWhiteNoLighting");
    m_PlaceMarker = scene->createManualObject("select");
    m_PlaceMarker->begin(material, Ogre::RenderOperation::OT_LINE_LIST);
    // Corners of a unit square centred on the node at height 0; each side takes two vertices of
    // the line list, 8 vertices in all.
    const Ogre::Vector3 corners[4] = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        m_PlaceMarker->position(corners[i]);
        m_PlaceMarker->colour(0, 1, 0, 1);
        m_PlaceMarker->position(corners[(i + 1) % 4]);
        m_PlaceMarker->colour(0, 1, 0, 1);
    }
    m_PlaceMarker->end();
    m_PlaceNode->attachObject(m_PlaceMarker);
}

void CGAGUIMain::DestroyMarkers()
{
    // The scene may have gone before the screen (tests tear down in any order).
    if (!m_Scene || !Ogre::Root::getSingletonPtr())
        return;
    if (m_PlaceMarker)
        m_Scene->destroyManualObject(m_PlaceMarker);
    if (m_DeleteMarker)
        m_Scene->destroyEntity(m_DeleteMarker);
    if (m_PlaceNode)
        m_Scene->destroySceneNode(m_PlaceNode);
    if (m_DeleteNode)
        m_Scene->destroySceneNode(m_DeleteNode);
}

// A slot outside 0..kRecruitSlots-1 answers null, as GetBarIcon does.
CEGUI::Window* CGAGUIMain::GetSlotWindow(int slot) const
{
    return slot >= 0 && slot < kRecruitSlots ? m_Slots[slot] : nullptr;
}

CGAGUIIconEx* CGAGUIMain::GetBarIcon(int slot) const
{
    return slot >= 0 && slot < kRecruitSlots ? m_BarIcons[slot] : nullptr;
}

// In a single pass, it finds the first free slot and refuses a type already on the bar. False for
// an unknown type, a duplicate or a full bar; with slots [A, empty, B, empty], adding C takes slot
// 1.
bool CGAGUIMain::AddToRecruitBar(const std::string& typeName)
{
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    CGAUnitTemplate* unit = units ? units->GetUnitTemplate(typeName) : nullptr;
    if (!unit)
        return false;
    int free = -1;
    for (int i = 0; i < kRecruitSlots; ++i) {
        if (!m_BarIcons[i]) {
            if (free < 0)
                free = i;
        } else if (m_BarIcons[i]->GetUnit() == unit) {
            return false;
        }
    }
    if (free < 0)
        return false;
    auto* icon = new CGAGUIIconEx(0);
    icon->SetUnit(unit);
    icon->SetListener(this);
    icon->AttachTo(m_Slots[free], true);
    m_BarIcons[free] = icon;
    return true;
}

// Each icon is deleted, which takes it out of its slot, and the slot is left null so a later
// AddToRecruitBar can fill it.
void CGAGUIMain::ClearRecruitBar()
{
    for (CGAGUIIconEx*& icon : m_BarIcons) {
        delete icon;
        icon = nullptr;
    }
}

bool CGAGUIMain::HasRecruitBarUnits() const
{
    for (CGAGUIIconEx* icon : m_BarIcons)
        if (icon)
            return true;
    return false;
}

// OnIconClick only queues icons here; they are deleted at the start of the next OnUpdate or at
// destruction.
void CGAGUIMain::DeleteReturnedIcons()
{
    for (CGAGUIIconEx* icon : m_ReturnedIcons)
        delete icon;
    m_ReturnedIcons.clear();
}

// While paused with the recruit panel open, a click on a bar icon gives its type back to the
// panel, empties its slot and queues the detached icon for deletion; any other icon does nothing
// then. Outside that state a click starts placing the icon's type.
bool CGAGUIMain::OnIconClick(const CEGUI::EventArgs&, CGAGUIIconEx* icon)
{
    CGAUnitTemplate* unit = icon ? icon->GetUnit() : nullptr;
    if (!unit)
        return true;
    if (g_Paused && m_Recruit->IsVisible()) {
        for (CGAGUIIconEx*& slotIcon : m_BarIcons) {
            if (slotIcon != icon)
                continue;
            m_Recruit->EnableIcon(unit->Id);
            slotIcon = nullptr;
            icon->AttachTo(nullptr, true);
            m_ReturnedIcons.push_back(icon);
            break;
        }
        return true;
    }
    ChooseUnit(*unit);
    return true;
}

void CGAGUIMain::ForgetUnit(CGAUnit* unit)
{
    if (g_HoverUnit == unit)
        g_HoverUnit = nullptr;
    if (g_HighlightedUnit == unit)
        g_HighlightedUnit = nullptr;
    if (m_Preview == unit)
        m_Preview = nullptr;
}

// An index outside g_Levels is ignored (a negative one too, through the unsigned compare).
// m_LevelIndex is set before any refusal, so a restart tries the same level again.
void CGAGUIMain::StartLevel(int n)
{
    if (g_Levels.empty() || static_cast<unsigned>(n) > static_cast<unsigned>(g_Levels.size()) - 1u)
        return;
    const CGALevelInfo& level = g_Levels[static_cast<size_t>(n)];
    CGAAudioManager* audio = CGAAudioManager::getSingletonPtr();
    // One level's music at a time: the last one ends here, whether this level starts or not.
    if (audio)
        audio->StopMusic();
    m_LevelIndex = n;
    if (!level.refused.empty()) {
        // The level's file was named when the table was read.
        RefuseLevel(Utf8ToGbk("第" + std::to_string(n + 1) + "关的关卡文件有误，无法开始"));
        return;
    }
    if (!LoadLevelMap(level)) {
        LogDataError("Level " + std::to_string(n + 1) + ": its map '" + level.id +
                     "' could not be loaded; the level does not start");
        RefuseLevel(Utf8ToGbk("地图 ") + level.id + Utf8ToGbk(" 无法载入，关卡未能开始"));
        return;
    }
    m_Level = &level;
    m_LevelStarted = true;
    m_LevelRefused = false;
    g_GoldDropRate = level.gold_rat;
    g_SilverDropRate = level.silver_rat;
    g_LevelGold = 0;
    // The record only ever rises to the highest level started; whether the save succeeds is not
    // checked here.
    if (n > g_PlayerRecord.MaxLevel) {
        g_PlayerRecord.MaxLevel = n;
        SaveRunningPlayer();
    }
    // Played as a 2D loop until StopMusic, at the next start or on leaving.
    if (audio)
        audio->PlaySound(level.music, nullptr, kSound2DLoop, false);
    // ResetLevel reads m_Level, so it must come after m_Level is set.
    ResetLevel();
    m_WinText = AnsiToGuiString(level.win.c_str());
    ShowMessage(level.name, kMessageMilliseconds);
    PrepareLevelTexts(level);
    PreloadLevelUnits(level);
}

// Loads every unit type the level can create before its first frame: the coin types, the level's
// unit list and the enemies of every wave, each type once through the set.
void CGAGUIMain::PreloadLevelUnits(const CGALevelInfo& level)
{
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    if (!units)
        return;
    // The coins a fallen enemy may leave (see the pick-up in the map click).
    std::set<std::string> types = {"gold", "goldA"};
    for (const CGAUnitCountInfo& unit : level.units)
        types.insert(unit.id);
    for (const CGAAssaultInfo& wave : level.assaults)
        for (const CGAUnitCountInfo& enemy : wave.enemies)
            types.insert(enemy.id);
    for (const std::string& type : types)
        units->PreloadUnitType(type);
}

// Makes ready the glyphs of every text the level can show, in the window that will show it,
// together with the digits and signs that the counters and results use.
void CGAGUIMain::PrepareLevelTexts(const CGALevelInfo& level)
{
    static const CEGUI::String digits = "0123456789-/ ";
    PrepareGlyphs(m_Text, AnsiToGuiString(level.name.c_str()) + AnsiToGuiString(NeedMoreSilver().c_str()));
    for (const CGAAssaultInfo& wave : level.assaults)
        PrepareGlyphs(m_Text, AnsiToGuiString(wave.text.c_str()));
    PrepareGlyphs(m_Cent, Utf8(kProgressText) + digits);
    PrepareGlyphs(m_WinWindow->getChild("text"), m_WinText + Utf8(kGoldWonText) + Utf8(kNotSavedText) + digits);
    PrepareGlyphs(m_DefeatWindow->getChild("text"), AnsiToGuiString(level.defeat.c_str()) + Utf8(kGoldLostText) +
                                                        Utf8(kLastLevelReachedText) + Utf8(kLastLevelWavesText) + digits);
}

// Without a terrain manager the level runs without a map and counts as loaded. The previous map is
// unloaded first; objects are created only after a successful load.
bool CGAGUIMain::LoadLevelMap(const CGALevelInfo& level)
{
    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    if (!terrain)
        return true;
    terrain->UnloadMap();
    if (!terrain->LoadMap(level.id, 16))
        return false;
    // The level's objects all stand before its first frame.
    terrain->CreatePendingObjects();
    return true;
}

// m_LevelRefused makes OnUpdate hold the pause on each frame, so clearing g_Paused elsewhere does
// not start anything.
void CGAGUIMain::RefuseLevel(const std::string& message)
{
    // Nothing of a level runs: no waves, no silver, no result, so nothing is banked
    // or saved; the field stays paused under the message until the player leaves
    // through the settings.
    m_Level = nullptr;
    m_LevelStarted = false;
    m_LevelRefused = true;
    ResetLevel();
    g_Silver = 0;
    g_Paused = true;
    ShowMessage(message, kRefusedMessageMilliseconds);
}

// It puts the run back to its start: counters, modes, panels, units and effects. The recruit panel
// is filled again from "lock.xml" only when a level runs, and silver is set to the level's money.
void CGAGUIMain::ResetLevel()
{
    g_LevelGold = 0;
    ClearRecruitBar();
    m_Recruit->ClearIcons();
    // A restart replays the level from its first wave, also after its last wave
    // went out: otherwise a restart (or a lost run's "again") would be an instant win.
    if (!m_Level && m_LevelStarted)
        m_Level = &g_Levels[static_cast<size_t>(m_LevelIndex)];
    // With m_Level still null here (nothing started, or a refusal), the panel stays empty and
    // silver is not set.
    if (m_Level) {
        for (const CGALockEntry& entry : ReadLockList())
            m_Recruit->AddUnitIcon(entry.Id, false);
        g_Silver = m_Level->money;
        ShowProgress(0);
    }
    m_LevelClock = 0;
    m_NextAssault = 0;
    m_WaveCounter = 0;
    // A looping wave's extra enemies and a wave's stop belong to the run that sent them.
    m_ExtraEnemies = 0;
    m_StopFlag = false;
    m_RecruitPending = false;
    m_Decided = false;
    g_Paused = false;
    g_HoverUnit = nullptr;
    g_HighlightedUnit = nullptr;
    g_GameOver = 0;
    CancelPlacement();
    m_MessageTime = 0;
    HidePanels();
    // Every unit of the run goes, whether it belongs to the player or to the enemy.
    if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr())
        units->DestroyAllUnits();
    if (CGAEffectManager* effects = CGAEffectManager::getSingletonPtr()) {
        // The map's scene effects belong to the map, not to the run: they stay
        // until the map is unloaded.
        if (CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr())
            effects->DestroyAllEffects(terrain->GetSceneEffects());
        else
            effects->DestroyAllEffects();
    }
}

// It shows the wave count, with "/total" added except on the last level: 3 of 10 waves reads
// "3/10" there and "3" on the last level. After the last wave m_Level is null, so the total comes
// from g_Levels by index.
void CGAGUIMain::ShowProgress(int waves)
{
    const CGALevelInfo* level = m_Level;
    if (!level && static_cast<size_t>(m_LevelIndex) < g_Levels.size())
        level = &g_Levels[static_cast<size_t>(m_LevelIndex)];
    CEGUI::String text = Utf8(kProgressText) + CEGUI::PropertyHelper<int>::toString(waves);
    if (!IsLastLevel(m_LevelIndex) && level)
        text += "/" + CEGUI::PropertyHelper<int>::toString(static_cast<int>(level->assaults.size()));
    m_Cent->setText(text);
}

// Empty text leaves the current message and its time as they are; the text is taken as GBK.
void CGAGUIMain::ShowMessage(const std::string& text, int milliseconds)
{
    if (text.empty())
        return;
    m_MessageTime = milliseconds;
    m_Text->setText(AnsiToGuiString(text.c_str()));
}

void CGAGUIMain::HidePanels()
{
    m_Text->hide();
    m_DefeatWindow->hide();
    m_WinWindow->hide();
    m_Config->hide();
    m_Recruit->SetVisible(false);
}

void CGAGUIMain::Show()
{
    HidePanels();
    CGAGUICommon::Show();
}

void CGAGUIMain::Resume() { g_Paused = false; }

// Each frame, in this order: queued icons go, stale pointers are cleared, the message blinks, the
// counters refresh, then the rules run. Refusal, defeat, a pending recruit and the pause each stop
// the frame before the clock moves.
bool CGAGUIMain::OnUpdate(const CEGUI::EventArgs&)
{
    DeleteReturnedIcons();
    if (g_HoverUnit && g_HoverUnit->IsRemoving())
        g_HoverUnit = nullptr;
    if (g_HighlightedUnit && g_HighlightedUnit->IsRemoving())
        g_HighlightedUnit = nullptr;

    if (m_MessageTime > 0) {
        m_MessageTime -= static_cast<int>(g_FrameMilliseconds);
        // Visible while the remainder of the time in ms modulo 1000 exceeds 200: at 4700 left it
        // shows, at 4150 it is hidden, so it blinks off for a fifth of each second.
        m_Text->setVisible(m_MessageTime % 1000 > 200);
    } else if (m_Text->isVisible()) {
        m_Text->hide();
    }

    // The counters change on few frames: an unchanged one is not laid out again.
    SetTextIfChanged(m_Price, CEGUI::PropertyHelper<int>::toString(g_Silver));
    SetTextIfChanged(m_Gold, CEGUI::PropertyHelper<int>::toString(g_LevelGold));

    if (m_LevelRefused) {
        g_Paused = true;
        return true;
    }

    // g_GameOver 1 is set outside this screen; the defeat window is filled once, and the pause is
    // held every frame afterwards.
    if (g_GameOver == 1) {
        if (!m_Decided)
            Defeat();
        g_Paused = true;
        return true;
    }

    // A recruit that was paid for or sent by a wave opens the panel here, in the rule check, and
    // pauses the field until the panel is done.
    if (m_RecruitPending) {
        m_Recruit->SetVisible(true);
        m_RecruitPending = false;
        g_Paused = true;
    }
    if (g_Paused)
        return true;

    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    const bool enemies = units && units->IsEnemyPresent();
    // After a wave with stop, the clock halts until no enemy is left, so the next wave waits for
    // the field to clear.
    if (m_StopFlag && enemies)
        return true;

    m_LevelClock += static_cast<int>(g_FrameMilliseconds);

    if (m_Level && !m_Level->assaults.empty()) {
        if (m_NextAssault < 0 || static_cast<size_t>(m_NextAssault) >= m_Level->assaults.size()) {
            // Only a data fault leads here; the level then has no wave to send.
            m_Level = nullptr;
            return true;
        }
        const CGAAssaultInfo& wave = m_Level->assaults[static_cast<size_t>(m_NextAssault)];
        // Strictly greater: a wave at time 0 goes out on the first frame that adds time. Each
        // frame sends at most one wave.
        if (m_LevelClock > wave.time)
            SendWave(wave);
        return true;
    }

    // No level runs (none started, or the one asked for was refused): there is
    // nothing to win.
    if (!m_LevelStarted)
        return true;
    if (enemies)
        return true;
    if (!m_Decided)
        Victory();
    g_Paused = true;
    return true;
}

// The last level reports how many waves the player lasted; any other level shows its defeat text
// and the gold of this level, which Victory alone adds to the record.
void CGAGUIMain::Defeat()
{
    m_Decided = true;
    // Nothing is placed or deleted under the result window.
    CancelModes();
    CEGUI::String text;
    if (IsLastLevel(m_LevelIndex)) {
        text = Utf8(kLastLevelReachedText) + CEGUI::PropertyHelper<int>::toString(m_WaveCounter) +
               Utf8(kLastLevelWavesText);
    } else {
        if (static_cast<size_t>(m_LevelIndex) < g_Levels.size())
            text = AnsiToGuiString(g_Levels[static_cast<size_t>(m_LevelIndex)].defeat.c_str());
        text += Utf8(kGoldLostText) + CEGUI::PropertyHelper<int>::toString(g_LevelGold);
    }
    m_DefeatWindow->getChild("text")->setText(text);
    m_DefeatWindow->show();
}

// The win text, the gold of the level added to g_PlayerRecord.Gold, and the highest level raised
// by one, then saved.
void CGAGUIMain::Victory()
{
    m_Decided = true;
    CancelModes();
    m_WinWindow->getChild("text")->setText(m_WinText + Utf8(kGoldWonText) +
                                           CEGUI::PropertyHelper<int>::toString(g_LevelGold));
    m_WinWindow->show();
    // Both stop at the largest int rather than wrap to a negative record.
    g_PlayerRecord.Gold = static_cast<int>(std::min<long long>(static_cast<long long>(g_PlayerRecord.Gold) + g_LevelGold,
                                                               std::numeric_limits<int>::max()));
    if (g_PlayerRecord.MaxLevel < std::numeric_limits<int>::max())
        g_PlayerRecord.MaxLevel += 1;
    // The win stays banked in memory (a later save may still write it), but the
    // player is told that the disk does not hold it yet.
    if (!SaveRunningPlayer()) {
        CEGUI::Window* text = m_WinWindow->getChild("text");
        text->setText(text->getText() + Utf8(kNotSavedText));
    }
}

// Applies the wave's recruit, stop, text and sound, then creates its enemies in lanes from kLanes,
// and finally moves to the next wave or loops.
void CGAGUIMain::SendWave(const CGAAssaultInfo& wave)
{
    m_RecruitPending = wave.recruit;
    m_StopFlag = wave.stop;
    ShowMessage(wave.text, kWaveMessageMilliseconds);
    if (!wave.sound.empty())
        PlayEffectSound(wave.sound);
    ShowProgress(m_WaveCounter);

    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    std::vector<int> lanes;
    // Wide enough that no x of the file overflows it as the batches step on.
    long long baseColumn = wave.x;
    // Every unit of a wave is built in this frame: a looping wave's growing extra
    // enemies, or many entries, must not stall the game.
    int budget = kMaxUnitsPerWave;
    for (const CGAUnitCountInfo& entry : wave.enemies) {
        // count = min(num + extra enemies, 100, budget left); num 5 after two loops (extra 6)
        // gives 11, and all entries together stay within 300.
        const int count = static_cast<int>(std::min<long long>(
            {static_cast<long long>(entry.num) + m_ExtraEnemies, kMaxEnemiesPerEntry, budget}));
        budget -= std::max(count, 0);
        for (int i = 0; i < count; ++i) {
            if (lanes.empty()) {
                baseColumn += 2;
                lanes.assign(std::begin(kLanes), std::end(kLanes));
            }
            // The last lane of a batch is taken only when it is the only one left.
            const size_t k = lanes.size() > 1 ? static_cast<size_t>(CrtRand()) % (lanes.size() - 1) : 0;
            long long column = baseColumn;
            // With a width, each unit takes a random column from 55 up to 55 + width - 1 in place
            // of the batch column.
            if (wave.width > 0)
                column = 55 + CrtRand() % wave.width;
            const int z = lanes[k];
            lanes.erase(lanes.begin() + static_cast<std::ptrdiff_t>(k));
            // Snapped to the odd centre of its 2-unit cell: 58 becomes 59, 57 stays 57, as mouse
            // snapping does for placement.
            column = 2 * (column / 2) + 1;
            if (!units)
                continue;
            // A wave of the player's side (faction 1) skips a cell that already holds a faction-1
            // unit; the clamp keeps the cell index in int range.
            if (wave.faction == 1) {
                std::vector<CGAUnit*> here;
                units->CollectUnitsInCell(here, static_cast<int>(std::clamp(column / 2, -1LL, 1LL << 20)), z / 2);
                if (std::any_of(here.begin(), here.end(),
                                [](CGAUnit* u) { return u->GetIntAttribute(kFaction) == 1; }))
                    continue;
            }
            CGAUnit* unit = units->NewUnit(entry.id);
            if (!unit)
                continue;
            unit->SetIntAttribute(kFaction, wave.faction);
            unit->SetPositionXZ(static_cast<float>(column), static_cast<float>(z));
            // Only a goal column above 0 sets a goal; the row is used only then.
            if (wave.t_x > 0)
                unit->SetGoal(wave.t_x, wave.t_y);
        }
    }

    // A loop restarts the clock at the target wave and adds 3 extra enemies to every entry of each
    // later wave.
    if (wave.goto_ >= 1) {
        m_LevelClock = 0;
        m_NextAssault = wave.goto_;
        m_ExtraEnemies += 3;
    } else {
        ++m_NextAssault;
    }
    // Counts every wave sent, loops included; the last level's defeat text shows this count.
    ++m_WaveCounter;
    // Once past the last wave, m_Level becomes null and OnUpdate turns to the victory check.
    if (m_Level && static_cast<size_t>(m_NextAssault) >= m_Level->assaults.size())
        m_Level = nullptr;
}

// Name paths start with "root/"; the panel buttons act even while paused, the rest only when not
// paused.
bool CGAGUIMain::OnClick(const CEGUI::EventArgs& args)
{
    const auto& mouse = static_cast<const CEGUI::MouseEventArgs&>(args);
    const CEGUI::String name = mouse.window->getNamePath();

    // Settings pause the field until their own OK.
    if (name == "root/main") {
        m_Config->show();
        // In front of the defeat and victory windows, which are on top as well.
        m_Config->activate();
        g_Paused = true;
    } else if (name == "root/call_recruit") {
        // A call already paid for waits for the next rule check: no second charge.
        if (m_Recruit->IsVisible() || m_RecruitPending)
            return true;
        if (g_Silver < kRecruitCost) {
            ShowMessage(NeedMoreSilver(), kMessageMilliseconds);
            return true;
        }
        g_Silver -= kRecruitCost;
        m_RecruitPending = true;
    } else if (name == "root/defeat/ok" || name == "root/config/restart") {
        // A level whose map did not load tries its map again.
        if (m_LevelRefused)
            StartLevel(m_LevelIndex);
        else
            ResetLevel();
    } else if (name == "root/win/ok") {
        // After the last level there is none to go on to: back to the start.
        if (!IsLastLevel(m_LevelIndex))
            StartLevel(m_LevelIndex + 1);
        else
            LeaveLevel();
    } else if (name == "root/win/lock" || name == "root/defeat/lock") {
        if (CGAGUIManager* gui = CGAGUIManager::getSingletonPtr())
            gui->ShowLock(m_Root);
    } else if (name == "root/config/exit") {
        if (CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr())
            terrain->UnloadMap();
        ResetLevel();
        LeaveLevel();
    } else if (name == "root/config/ok") {
        m_Config->hide();
        // An open recruit panel holds the pause until its own OK has a choice.
        g_Paused = m_Recruit->IsVisible();
    } else if (name == "root/config/full") {
        // Leaving full screen also sets an 800 by 600 window; each change is saved as "full".
        if (static_cast<CEGUI::ToggleButton*>(mouse.window)->isSelected()) {
            if (g_WindowCommands.SetFullScreen)
                g_WindowCommands.SetFullScreen(true);
            WriteGameSetting("full", 1);
        } else {
            if (g_WindowCommands.SetFullScreen)
                g_WindowCommands.SetFullScreen(false);
            if (g_WindowCommands.SetWindowSize)
                g_WindowCommands.SetWindowSize(800, 600);
            WriteGameSetting("full", 0);
        }
    }

    // While paused, delete and map clicks are dropped.
    if (g_Paused)
        return true;
    if (name == "root/delete") {
        CancelPlacement();
        m_DeleteMode = true;
        if (m_DeleteNode)
            m_DeleteNode->setVisible(true);
        return true;
    }
    // Only a click on the root itself, the open map, goes on to the field; clicks on other windows
    // stop here.
    if (name != "root")
        return true;
    ClickMap(mouse.position, mouse.button == CEGUI::LeftButton);
    return true;
}

void CGAGUIMain::LeaveLevel()
{
    if (CGAAudioManager* audio = CGAAudioManager::getSingletonPtr())
        audio->StopMusic();
    if (CGAGUIManager* gui = CGAGUIManager::getSingletonPtr())
        gui->ShowStart();
}

// Mouse pixels are divided by the display size into a 0..1 viewport position, so (400, 300) on
// 800x600 gives (0.5, 0.5). False without a camera or terrain; otherwise point is whatever
// PickTerrain gives.
bool CGAGUIMain::GroundPoint(const CEGUI::Vector2f& position, Ogre::Vector3& point, Ogre::Ray* ray) const
{
    CGACameraController* camera = CGACameraController::getSingletonPtr();
    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    if (!camera || !terrain)
        return false;
    const CEGUI::Sizef& display = CEGUI::System::getSingleton().getRenderer()->getDisplaySize();
    const Ogre::Ray cameraRay = camera->GetViewportRay(position.d_x / display.d_width, position.d_y / display.d_height);
    point = terrain->PickTerrain(cameraRay, 0, false);
    if (ray)
        *ray = cameraRay;
    return true;
}

// It reads the terrain's logic value of the cell under the unit's truncated x and z; 0 counts as
// not open.
bool CGAGUIMain::IsOnOpenGround(CGAUnit* unit) const
{
    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    if (!terrain)
        return false;
    const Ogre::Vector3& p = unit->GetPosition();
    return terrain->GetLogicValue(static_cast<int>(p.x), static_cast<int>(p.z)) != 0;
}

// True and charged when silver suffices; otherwise the message is shown and nothing is taken.
bool CGAGUIMain::Spend(int price)
{
    // A negative price in the data would pay the player for placing.
    price = std::max(price, 0);
    if (price > g_Silver) {
        ShowMessage(NeedMoreSilver(), kMessageMilliseconds);
        return false;
    }
    g_Silver -= price;
    return true;
}

// A right click cancels every mode. A left click, in order: picks up a coin, removes a player unit
// in delete mode, or places the preview; with none of these it cancels the modes.
void CGAGUIMain::ClickMap(const CEGUI::Vector2f& position, bool left)
{
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    Ogre::Vector3 point;
    if (!units || !GroundPoint(position, point, nullptr))
        return;
    CGAUnit* unit = units->PickUnitAt(point);
    if (!left) {
        CancelModes();
        return;
    }
    // PickUnitAt passes over units being removed, so a coin pays only once.
    if (unit && unit->GetType() == CGAUnitType::kPickup) {
        const int worth = unit->GetIntAttribute(kPrice);
        CEGUI::String label;
        // "gold" adds to the level's gold, which a win banks, with a yellow label; "goldA" adds to
        // silver for this level, with a white label. Any other pick-up type only plays the sound
        // and stays.
        if (unit->GetTypeName() == "gold") {
            g_LevelGold += worth;
            label = "{colour,FFFFFF00}+$" + CEGUI::PropertyHelper<int>::toString(worth);
        } else if (unit->GetTypeName() == "goldA") {
            g_Silver += worth;
            label = "{colour,FFFFFFFF}+$" + CEGUI::PropertyHelper<int>::toString(worth);
        }
        if (!label.empty()) {
            if (CGAGUILabelEx* labels = CGAGUILabelEx::getSingletonPtr())
                labels->AddLabel(label, unit->GetPosition(), 3.0f, "simhei-10");
            unit->SetRemoving(true, 200);
        }
        PlayEffectSound("gold.wav");
        // The pick-up is the click's whole work: it places and deletes nothing.
        return;
    }
    // Delete mode removes only the player's units (faction 1), never one of type kMustSurvive, and
    // gives no silver back.
    if (m_DeleteMode && unit && unit->GetIntAttribute(kFaction) == 1 && unit->GetType() != CGAUnitType::kMustSurvive) {
        unit->SetRemoving(true, 100);
        CancelModes();
        return;
    }
    if (!m_Preview) {
        CancelModes();
        return;
    }
    PlaceUnit(unit);
}

// A type with Need replaces a clicked unit of that type and stands where it stood; any other type
// needs an unblocked preview on open ground. The price is charged only after these checks pass,
// then cooldown starts and the preview goes.
void CGAGUIMain::PlaceUnit(CGAUnit* clicked)
{
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    CGAUnitTemplate* unitTemplate = m_Preview->GetTemplate();
    const std::string typeName = m_Preview->GetTypeName();
    const int price = m_Preview->GetIntAttribute(kPrice);
    Ogre::Vector3 position;
    if (unitTemplate && !unitTemplate->Need.empty()) {
        if (!clicked || clicked->GetTypeName() != unitTemplate->Need)
            return;
        if (!Spend(price))
            return;
        position = clicked->GetPosition();
        clicked->SetRemoving(true, 100);
    } else {
        if (units->IsBlocked(m_Preview) || !IsOnOpenGround(m_Preview))
            return;
        if (!Spend(price))
            return;
        position = m_Preview->GetPosition();
    }
    if (unitTemplate)
        unitTemplate->Cooldown = unitTemplate->Ready;
    if (CGAUnit* unit = units->NewUnit(typeName)) {
        unit->SetIntAttribute(kFaction, 1);
        unit->SetPosition(position);
    }
    CancelPlacement();
    PlayEffectSound(kPlaceSound);
}

// The previous highlight is cleared before the new one is set, so at most one model carries the
// mark.
void CGAGUIMain::SetHighlighted(CGAUnit* unit)
{
    if (g_HighlightedUnit && g_HighlightedUnit->GetModel())
        g_HighlightedUnit->GetModel()->SetCustomParameter(1, Ogre::Vector4(0, 0, 0, 0));
    g_HighlightedUnit = unit;
    if (unit && unit->GetModel())
        unit->GetModel()->SetCustomParameter(1, Ogre::Vector4(0, 0, 0, 5));
}

void CGAGUIMain::CancelModes()
{
    SetHighlighted(nullptr);
    m_DeleteMode = false;
    CancelPlacement();
    if (m_DeleteNode)
        m_DeleteNode->setVisible(false);
}

// The preview is handed to removal at once and forgotten; the place marker hides with it.
void CGAGUIMain::CancelPlacement()
{
    if (m_Preview) {
        m_Preview->SetRemoving(true, 100);
        m_Preview = nullptr;
    }
    if (m_PlaceNode)
        m_PlaceNode->setVisible(false);
}

// A type still on cooldown is ignored. Too little silver only warns here: the payment happens in
// PlaceUnit, when the unit is actually placed.
void CGAGUIMain::ChooseUnit(CGAUnitTemplate& unitTemplate)
{
    if (unitTemplate.Cooldown > 0)
        return;
    if (unitTemplate.Price > g_Silver) {
        ShowMessage(NeedMoreSilver(), kMessageMilliseconds);
        return;
    }
    CancelPlacement();
    if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr())
        m_Preview = units->NewUnit(unitTemplate.Id);
    if (m_Preview)
        m_Preview->SetType(CGAUnitType::kUntargetable);
    if (m_PlaceNode)
        m_PlaceNode->setVisible(true);
    m_DeleteMode = false;
}

// It snaps the ground point to the odd cell centre (x 7.3 becomes 7, x 8.1 becomes 9), picks the
// unit there, and moves the preview or the delete marker onto that cell.
bool CGAGUIMain::OnMouseMove(const CEGUI::EventArgs& args)
{
    const auto& mouse = static_cast<const CEGUI::MouseEventArgs&>(args);
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    Ogre::Vector3 point;
    Ogre::Ray ray;
    if (!units || !GroundPoint(mouse.position, point, &ray))
        return true;
    const Ogre::Vector3 ground = point;
    point.x = 2.0f * static_cast<float>(static_cast<int>(point.x / 2.0f)) + 1.0f;
    point.z = 2.0f * static_cast<float>(static_cast<int>(point.z / 2.0f)) + 1.0f;

    if (g_HoverUnit)
        g_HoverUnit->SetVisible(true);
    // The ray moved with the snap, so that it meets the unit standing on the cell.
    ray.setOrigin(ray.getOrigin() + (point - ground));
    g_HoverUnit = units->PickUnitByRay(ray);

    if (m_Preview) {
        CGAUnitTemplate* unitTemplate = m_Preview->GetTemplate();
        if (g_HoverUnit)
            g_HoverUnit->SetVisible(false);
        m_Preview->SetPositionXZ(point.x, point.z);
        // Filed in its new cell now, so that the colour tells what a click here does
        // (the click's blocking test looks for neighbours around the unit's cell).
        units->UpdateUnitCell(m_Preview);
        bool fits;
        if (unitTemplate && !unitTemplate->Need.empty())
            fits = g_HoverUnit && g_HoverUnit->GetTypeName() == unitTemplate->Need;
        else
            fits = !units->IsBlocked(m_Preview) && IsOnOpenGround(m_Preview);
        m_Preview->SetColour(fits ? Ogre::Vector4(1, 1, 1, 0.5f) : Ogre::Vector4(1, 0, 0, 0.5f));
        if (m_PlaceNode) {
            m_PlaceNode->setPosition(m_Preview->GetPosition() + Ogre::Vector3(0, 0.05f, 0));
            // The width is 2 times the range but at least 2 (range 3 gives 6); the depth is 2 at
            // vision 1, else 4*vision-2 (vision 2 gives 6).
            const float range = std::max(2.0f, 2.0f * static_cast<float>(m_Preview->GetIntAttribute(kRange)));
            const int vision = m_Preview->GetIntAttribute(kVision);
            m_PlaceNode->setScale(range, 1, vision == 1 ? 2.0f : static_cast<float>(4 * vision - 2));
        }
    } else if (m_DeleteMode) {
        // Only units of the player's faction are highlighted for deletion.
        SetHighlighted(g_HoverUnit && g_HoverUnit->GetIntAttribute(kFaction) == 1 ? g_HoverUnit : nullptr);
        if (m_DeleteNode)
            m_DeleteNode->setPosition(point);
    }
    return true;
}

// Both sliders share this handler; only the sound volume is saved as a setting, and the music
// volume is kept by the audio manager.
bool CGAGUIMain::OnVolumeChanged(const CEGUI::EventArgs& args)
{
    // Only the slider that moved sets its volume.
    const CEGUI::Window* moved = static_cast<const CEGUI::WindowEventArgs&>(args).window;
    CGAAudioManager* audio = CGAAudioManager::getSingletonPtr();
    if (moved == m_MusicSlider) {
        if (audio)
            audio->SetMusicVolume(m_MusicSlider->getCurrentValue());
        return true;
    }
    if (audio)
        audio->SetSoundVolume(m_SoundSlider->getCurrentValue());
    // Rounded: 0.29 is a float a little below 0.29.
    WriteGameSetting("vol", static_cast<int>(std::lround(m_SoundSlider->getCurrentValue() * 100.0f)));
    return true;
}

bool CGAGUIMain::OnSoundSliderReleased(const CEGUI::EventArgs&)
{
    PlayEffectSound(kPlaceSound);
    return true;
}
