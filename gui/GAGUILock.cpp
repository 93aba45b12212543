#include "GAGUILock.h"

#include <algorithm>
#include <set>

#include <CEGUI/CEGUI.h>
#include <OgreResourceGroupManager.h>
#include <tinyxml.h>

#include "GADataFile.h"
#include "GAGlobals.h"
#include "GAPlayerSave.h"
#include "GAUnitManager.h"

namespace {

// The window of the layout whose name path is `path` ("Root/unlock/x"; a path
// below the root without the root's name is accepted too), or null.
CEGUI::Window* FindLayoutWindow(CEGUI::Window* root, const std::string& path)
{
    if (path.empty())
        return nullptr;
    const std::string rootName = root->getName().c_str();
    if (path == rootName)
        return root;
    std::string below = path;
    if (below.compare(0, rootName.size() + 1, rootName + "/") == 0)
        below = below.substr(rootName.size() + 1);
    return root->isChild(below) ? root->getChild(below) : nullptr;
}

} // namespace

std::vector<CGALockEntry> ReadLockList(const std::string& file)
{
    std::vector<CGALockEntry> entries;
    TiXmlDocument doc;
    std::string why;
    switch (ReadXmlResource(doc, file, Ogre::RGN_AUTODETECT, &why)) {
    case DataFileStatus::kRead:
        break;
    case DataFileStatus::kNotFound:
        LogDataError("unit list: " + file + " not found; no unit type can be unlocked or recruited");
        return entries;
    case DataFileStatus::kUnreadable:
        LogDataError("unit list: cannot read " + file + ": " + why);
        return entries;
    case DataFileStatus::kNotXml:
        LogDataError("unit list: " + file + " line " + std::to_string(doc.ErrorRow()) + ": " + doc.ErrorDesc());
        return entries;
    }
    const TiXmlElement* root = doc.RootElement();
    if (!root) {
        LogDataError("unit list: " + file + " has no root element");
        return entries;
    }
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    std::set<std::string> seen;
    for (const TiXmlElement* e = root->FirstChildElement("lock"); e; e = e->NextSiblingElement("lock")) {
        const char* id = e->Attribute("id");
        const std::string where = "unit list: " + file + " line " + std::to_string(e->Row());
        if (!id || !*id) {
            LogDataError(where + ": lock without id; row skipped");
            continue;
        }
        if (units && !units->GetUnitTemplate(id)) {
            LogDataError(where + ": unknown unit type " + id + "; row skipped");
            continue;
        }
        // A second row would give the type a second icon in each panel.
        if (!seen.insert(id).second) {
            LogDataError(where + ": unit type " + id + " listed again; row skipped");
            continue;
        }
        const char* icon = e->Attribute("icon");
        entries.push_back({id, icon ? icon : ""});
    }
    return entries;
}

CGAGUILock::CGAGUILock()
{
    m_Root = LoadLayout("unlock.layout");
    LayoutChild(m_Root, "unlock/ok")->subscribeEvent(CEGUI::Window::EventMouseClick,
                                                  CEGUI::Event::Subscriber(&CGAGUILock::OnOk, this));
    m_Gold = LayoutChild(m_Root, "unlock/gold");
    m_Text = LayoutChild(m_Root, "unlock/Text");

    // Without a unit table there are no types to offer.
    if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr()) {
        for (const CGALockEntry& entry : ReadLockList()) {
            CEGUI::Window* slot = FindLayoutWindow(m_Root, entry.Icon);
            if (!slot) {
                LogDataError("unlock panel: unlock.layout has no window \"" + entry.Icon + "\" for unit type " +
                             entry.Id + "; the type is not offered");
                continue;
            }
            auto* icon = new CGAGUIIconEx(0);
            icon->SetUnit(units->GetUnitTemplate(entry.Id));
            icon->SetListener(this);
            icon->AttachTo(slot, true);
            m_Icons.push_back(icon);
        }
    }
    ShowGold();
}

CGAGUILock::~CGAGUILock()
{
    // The icons leave their slot windows before the layout goes.
    for (CGAGUIIconEx* icon : m_Icons)
        delete icon;
    DestroyRoot();
}

void CGAGUILock::ShowGold() { m_Gold->setText(CEGUI::PropertyHelper<int>::toString(g_PlayerRecord.Gold)); }

void CGAGUILock::Say(const CEGUI::String& text) { m_Text->setText(text); }

void CGAGUILock::Show(bool open)
{
    ShowGold();
    CEGUI::GUIContext& gui = CEGUI::System::getSingleton().getDefaultGUIContext();
    if (open) {
        // Each visit starts without the last visit's answer.
        Say("");
        gui.setRootWindow(m_Root);
        if (g_GameOver != 2)
            m_GameOverBefore = g_GameOver;
        g_GameOver = 2;
    } else {
        if (m_ReturnSheet)
            gui.setRootWindow(m_ReturnSheet);
        // A lost run stays lost: the defeat window's buttons, not the settings'
        // "continue", decide what follows.
        g_GameOver = m_GameOverBefore;
        m_GameOverBefore = 0;
    }
}

bool CGAGUILock::OnOk(const CEGUI::EventArgs&)
{
    Show(false);
    return true;
}

bool CGAGUILock::OnIconClick(const CEGUI::EventArgs&, CGAGUIIconEx* icon)
{
    CGAUnitTemplate* unit = icon ? icon->GetUnit() : nullptr;
    if (!unit || unit->Unlocked)
        return true;
    // A negative price in the data would pay the player for unlocking.
    const int price = std::max(unit->UnlockPrice, 0);
    if (g_PlayerRecord.Gold < price) {
        Say(Utf8("需要更多金币！！"));
        return true;
    }
    if (!unit->Lock.empty()) {
        CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
        CGAUnitTemplate* first = units ? units->GetUnitTemplate(unit->Lock) : nullptr;
        if (first && !first->Unlocked) {
            Say(AnsiToGuiString(first->Name.c_str()) + Utf8(" 需要首先解锁！！"));
            return true;
        }
    }
    // Only the first 50 types of the unit table have a flag in the record: an
    // unlock of a later one could not be kept, so it is not sold.
    const int32_t wasFlag = GetUnlockFlag(g_PlayerRecord, unit->Index);
    if (!SetUnlockFlag(g_PlayerRecord, unit->Index, 1)) {
        LogDataError("unlock panel: unit type " + unit->Id + " has no unlock flag in the player record (only the first " +
                     std::to_string(kUnlockFlagCount) + " types of unit.xml do); not unlocked");
        return true;
    }
    g_PlayerRecord.Gold -= price;
    // The purchase counts once it is on disk: a save that failed keeps gold and lock.
    if (!SaveRunningPlayer()) {
        SetUnlockFlag(g_PlayerRecord, unit->Index, wasFlag);
        g_PlayerRecord.Gold += price;
        Say(Utf8("存档失败，未能解锁！！"));
        return true;
    }
    Say(Utf8("解锁成功！！"));
    unit->Unlocked = true;
    ShowGold();
    return true;
}
