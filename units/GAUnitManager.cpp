/*
 * Loads unit type templates from XML documents, then overlays the per-player unit table on them,
 * and keeps a table of equippable parts. Templates hold pointers to their XML elements, so every
 * template document stays in m_Documents for the manager's life. Actions and parts that a reload
 * replaces are moved aside rather than destroyed, because live units still point at them. The npc
 * and critter id tables map list ids to type names, so LoadUnitList can preload or unload the
 * meshes, skeletons and textures of a level's types. Data problems are logged, and ReportOnce
 * drops repeats of the same line.
 */
#include "GAUnitManager.h"

#include <algorithm>
#include <set>

#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreMeshManager.h>
#include <OgreSkeletonManager.h>
#include <OgreTextureManager.h>
#include <OgreStringConverter.h>
#include <tinyxml.h>

#include "GAAttribute.h"
#include "GAGlobals.h"
#include "GAUnit.h"
#include "GAUnitXml_Local.h"

// getSingleton dereferences this pointer unchecked and needs a live manager; getSingletonPtr
// answers null instead.
template <> CGAUnitManager* Ogre::Singleton<CGAUnitManager>::msSingleton = nullptr;

CGAUnitManager& CGAUnitManager::getSingleton() { return *msSingleton; }
CGAUnitManager* CGAUnitManager::getSingletonPtr() { return msSingleton; }

namespace {

// Fighters strike, healers heal and income units pay once per attack interval:
// an interval of 0 acts every frame (a farmer pours out silver), one of days
// never acts. Both ends are data errors.
constexpr int kMinAttackTimeMs = 100;
// Both bounds hold for the row's attack_time and for an "att" element of the attack-interval slot.
constexpr int kMaxAttackTimeMs = 60000;

// Clamps `ms` into 100..60000 and logs when that changes the value. For example, an attack_time of
// 0 is logged as "0 ms is outside 100..60000 ms; it reads 100", and 100 is used.
int SaneAttackTime(const TiXmlElement* element, const std::string& what, int ms)
{
    const int kept = std::clamp(ms, kMinAttackTimeMs, kMaxAttackTimeMs);
    if (kept != ms)
        LogDataError(DescribeElement(element) + " " + what + " " + std::to_string(ms) + " ms is outside " +
                     std::to_string(kMinAttackTimeMs) + ".." + std::to_string(kMaxAttackTimeMs) + " ms; it reads " +
                     std::to_string(kept));
    return kept;
}

// The resource group for the preload, the unload and the unit list files.
const char* const kPreloadGroup = "General";

// OGRE throws when asked to unload a name it does not know: what was never
// loaded (or never found) is passed over.
void UnloadKnown(Ogre::ResourceManager& manager, const std::string& name)
{
    if (manager.resourceExists(name, kPreloadGroup))
        manager.unload(name, kPreloadGroup);
}

// `type` is matched against an ActionChild's Type attribute. `attributes` are both required and
// copied into the event's parameters in that order.
struct EventFormat {
    const char* type;
    CGAActionEventKind kind;
    std::initializer_list<const char*> attributes;
};

// The attributes each kind of action event stores, in order. An Effect event's
// "Target" is optional and follows the others when present.
const EventFormat kEventFormats[] = {
    {"Anim", CGAActionEventKind::Anim, {"Name", "Speed", "Loop", "Pose"}},
    {"Effect", CGAActionEventKind::Effect, {"Name", "Bone"}},
    {"Sound", CGAActionEventKind::Sound, {"Name"}},
    {"Action", CGAActionEventKind::Action, {"Name", "Target"}},
    {"Space", CGAActionEventKind::Space, {"Value0", "Value1", "Value2"}},
};

// Answers null when the Action lacks Name, Level or Probability. An ActionChild with an unknown
// Type, a missing attribute or a Time (or Anim Speed) that ReadSaneReal rejects is skipped, and
// the rest are still read. An action with no usable children is still returned, with no events.
std::unique_ptr<CGAUnitAction> ReadAction(const TiXmlElement* element)
{
    if (!HasAttributes(element, {"Name", "Level", "Probability"}))
        return nullptr;
    auto action = std::make_unique<CGAUnitAction>();
    action->SetName(AttributeText(element, "Name"));
    action->SetLevel(ParseInt10(AttributeText(element, "Level")));
    // The parsed real is truncated to a whole weight by SetProbability.
    action->SetProbability(Ogre::StringConverter::parseReal(AttributeText(element, "Probability")));
    for (const TiXmlElement* child = element->FirstChildElement("ActionChild"); child;
         child = child->NextSiblingElement("ActionChild")) {
        if (!HasAttributes(child, {"Time", "Type"}))
            continue;
        std::string type = AttributeText(child, "Type");
        const EventFormat* format = nullptr;
        // The loop has no break, so the last format with that name would win; the names in
        // kEventFormats are distinct.
        for (const EventFormat& candidate : kEventFormats) {
            if (type == candidate.type)
                format = &candidate;
        }
        if (!format) {
            LogDataError(DescribeElement(child) + " has the unknown Type \"" + type + "\"; element skipped");
            continue;
        }
        if (!HasAttributes(child, format->attributes))
            continue;
        // The time orders the events and the speed drives the model's clock.
        float number = 0.0f;
        // `number` only receives the checked value and is then discarded; the event's time is
        // parsed again from the text when it is added below.
        if (!ReadSaneReal(child, "Time", kDataLengthLimit, number) ||
            (format->kind == CGAActionEventKind::Anim && !ReadSaneReal(child, "Speed", kDataLengthLimit, number)))
            continue;
        std::vector<std::string> params;
        for (const char* name : format->attributes)
            params.push_back(AttributeText(child, name));
        // An Effect event therefore carries two parameters ({Name, Bone}), or three when Target is
        // present.
        if (format->kind == CGAActionEventKind::Effect && child->Attribute("Target"))
            params.push_back(AttributeText(child, "Target"));
        // Events are appended in file order and are not sorted here, while the action expects
        // ascending times.
        action->AddEvent(format->kind, Ogre::StringConverter::parseReal(AttributeText(child, "Time")), params);
    }
    return action;
}

// Loads a data file and answers its root element: the first element, or the one
// named `rootName`; null (logged) when the file or that element is missing.
const TiXmlElement* LoadRoot(TiXmlDocument& doc, const std::string& file, const std::string& group,
                             const char* rootName)
{
    if (!LoadXmlResource(doc, file, group, true))
        return nullptr;
    // With no `rootName`, the first element of the document is the root, whatever its name.
    const TiXmlElement* root = rootName ? doc.FirstChildElement(rootName) : doc.FirstChildElement();
    if (!root)
        LogDataError(file + (rootName ? std::string(" has no <") + rootName + "> element" : " has no root element"));
    return root;
}

// Every attribute a "Part" element must carry (ResType, Pick and the bone
// assignment count are read by nothing).
const std::initializer_list<const char*> kPartAttributes = {"PartName", "PartType", "ResName", "ResType",
                                                            "Texture",  "Bone",     "Effect",  "AttackType",
                                                            "ArmType",  "Pick",     "Angle",   "Position"};

} // namespace

// m_Cells is a flat kGridSize by kGridSize grid. Without a scene manager, no root node is made and
// no collider is loaded.
CGAUnitManager::CGAUnitManager(Ogre::SceneManager* sceneManager)
    : m_SceneManager(sceneManager), m_Cells(static_cast<size_t>(kGridSize) * kGridSize)
{
    if (m_SceneManager) {
        m_RootNode = m_SceneManager->getRootSceneNode()->createChildSceneNode("CGAUnitManager");
        LoadCollider();
    }
}

// Units waiting for removal move to a local list first, so m_RemovalList is empty while they are
// deleted.
CGAUnitManager::~CGAUnitManager()
{
    // Units share their templates' actions: they go before the templates.
    DestroyAllUnits();
    std::vector<CGAUnit*> waiting;
    waiting.swap(m_RemovalList);
    for (CGAUnit* unit : waiting)
        DeleteUnit(unit);
    if (m_RootNode)
        m_SceneManager->destroySceneNode(m_RootNode);
    // Templates point into the documents: they go first.
    m_Templates.clear();
    m_Documents.clear();
}

// Collects the group's *.unt names, sorts them and drops duplicates, so each name loads once and
// in alphabetical order. When two files define one type, the later name's actions win. For
// example, with a.unt and b.unt both defining "Archer", the actions of b.unt remain. If listing
// throws, it logs and loads nothing.
void CGAUnitManager::LoadUnitTemplates(const std::string& group)
{
    std::vector<std::string> files;
    try {
        Ogre::StringVectorPtr names = Ogre::ResourceGroupManager::getSingleton().findResourceNames(group, "*.unt");
        files.assign(names->begin(), names->end());
    } catch (const Ogre::Exception& e) {
        LogDataError("unit templates of group " + group + ": " + e.getDescription());
        return;
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& file : files)
        LoadUnitTemplateFile(file, group);
}

bool CGAUnitManager::LoadUnitTemplateFile(const std::string& file, const std::string& group)
{
    return LoadUnitTemplateDocument(file, group, nullptr);
}

// Autodetects the group and requires a <Main> root element.
bool CGAUnitManager::LoadUnitTemplateFileMain(const std::string& file)
{
    return LoadUnitTemplateDocument(file, Ogre::RGN_AUTODETECT, "Main");
}

// The document joins m_Documents only when its root is found, and its templates keep UnitElement
// pointers into it. On failure, the unique_ptr frees the document.
bool CGAUnitManager::LoadUnitTemplateDocument(const std::string& file, const std::string& group, const char* rootName)
{
    auto doc = std::make_unique<TiXmlDocument>();
    const TiXmlElement* root = LoadRoot(*doc, file, group, rootName);
    if (!root)
        return false;
    for (const TiXmlElement* unit = root->FirstChildElement("Unit"); unit; unit = unit->NextSiblingElement("Unit"))
        LoadUnitTemplate(unit);
    m_Documents.push_back(std::move(doc));
    return true;
}

// Reads the actions, skeleton files and choice parts into locals before touching the template. On
// a later definition of the same Name, the actions are replaced (the old ones are retired), the
// skeletons and parts are appended, and NamePosition keeps its first value. Answers null only when
// the element is null or has no Name.
CGAUnitTemplate* CGAUnitManager::LoadUnitTemplate(const TiXmlElement* unit)
{
    if (!unit || !HasAttributes(unit, {"Name"}))
        return nullptr;
    std::string name = AttributeText(unit, "Name");

    std::vector<std::unique_ptr<CGAUnitAction>> actions;
    if (const TiXmlElement* list = unit->FirstChildElement("Actions")) {
        for (const TiXmlElement* e = list->FirstChildElement("Action"); e; e = e->NextSiblingElement("Action")) {
            if (std::unique_ptr<CGAUnitAction> action = ReadAction(e))
                actions.push_back(std::move(action));
        }
    }
    std::vector<std::string> skeletons;
    if (const TiXmlElement* list = unit->FirstChildElement("SkeletonFiles")) {
        for (const TiXmlElement* e = list->FirstChildElement("File"); e; e = e->NextSiblingElement("File")) {
            const char* text = e->GetText();
            // A File element without text is logged and skipped; the others are still read.
            if (!text || !*text) {
                LogDataError(DescribeElement(e) + " names no skeleton file; element skipped");
                continue;
            }
            skeletons.push_back(text);
        }
    }

    std::vector<std::pair<std::string, std::unique_ptr<CGAUnitPart>>> parts;
    if (const TiXmlElement* list = unit->FirstChildElement("ChoiceParts")) {
        for (const TiXmlElement* e = list->FirstChildElement("Part"); e; e = e->NextSiblingElement("Part")) {
            // A Part that lacks any of kPartAttributes is skipped. Parts sharing one PartName
            // accumulate under that name in ChoiceParts.
            if (HasAttributes(e, kPartAttributes))
                parts.emplace_back(AttributeText(e, "PartName"), std::make_unique<CGAUnitPart>(e, true));
        }
    }

    auto found = m_Templates.find(name);
    // A second pass over the very same element is not reported; only a different element for an
    // existing Name is.
    if (found != m_Templates.end() && found->second.UnitElement && found->second.UnitElement != unit)
        LogDataError(DescribeElement(unit) + ": the unit type '" + name + "' is defined again; its actions replace " +
                     "those of " + DescribeElement(found->second.UnitElement) + ", its parts and skeletons are added");
    if (found == m_Templates.end()) {
        // A new entry made by operator[] is looked up again below to get its iterator.
        CGAUnitTemplate& fresh = m_Templates[name];
        fresh.Id = name;
        if (unit->Attribute("NamePosition"))
            ReadSaneVector3(unit, "NamePosition", kDataLengthLimit, fresh.NamePosition);
        found = m_Templates.find(name);
    }
    CGAUnitTemplate& t = found->second;
    // UnitElement always names the latest definition, which the unit table's reports then
    // describe.
    t.UnitElement = unit;
    // Live units play the earlier actions (they hold pointers to them): those are
    // kept until the manager goes, and only new units take the new ones.
    for (auto& earlier : t.Actions)
        m_RetiredActions.push_back(std::move(earlier));
    t.Actions = std::move(actions);
    // Skeleton names are appended without a duplicate check.
    t.SkeletonFiles.insert(t.SkeletonFiles.end(), skeletons.begin(), skeletons.end());
    for (auto& part : parts)
        t.ChoiceParts[part.first].push_back(std::move(part.second));
    return &t;
}

// The document is local and is freed on return; ApplyUnitTable copies what it needs into the
// templates.
bool CGAUnitManager::LoadUnitInfo(const std::string& file)
{
    TiXmlDocument doc;
    if (!LoadXmlResource(doc, file, Ogre::RGN_AUTODETECT, true))
        return false;
    ApplyUnitTable(doc);
    return true;
}

// Rows are matched by id to templates already loaded, so the unit files must be loaded before this
// runs; rows for unknown ids are logged and skipped. Each accepted row overwrites the template's
// table fields. Unlock flags are handed out in row order.
void CGAUnitManager::ApplyUnitTable(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root) {
        LogDataError(std::string(doc.Value()) + " has no root element");
        return;
    }
    // The table is applied afresh on every player load: pairs from the previous
    // load must not add up.
    for (auto& entry : m_Templates)
        entry.second.ExtraAttributes.clear();

    int matched = 0;
    // Remembers the first row of each id, so a repeat can be logged with that row's line.
    std::map<std::string, const TiXmlElement*> seen;
    for (const TiXmlElement* row = root->FirstChildElement("unit"); row; row = row->NextSiblingElement("unit")) {
        if (!HasAttributes(row, {"id"}))
            continue;
        const std::string id = AttributeText(row, "id");
        CGAUnitTemplate* t = GetUnitTemplate(id);
        if (!t) {
            LogDataError(DescribeElement(row) + " is for the unit type '" + id + "', which no unit file defines; " +
                         "row skipped");
            continue;
        }
        // The later row wins, as it always has; it also takes an unlock flag of its own.
        const auto earlier = seen.emplace(id, row);
        if (!earlier.second)
            LogDataError(DescribeElement(row) + " repeats the row of the unit type '" + id + "' at line " +
                         std::to_string(earlier.first->second->Row()) + "; the later row wins");
        // A row lacking any of these attributes is skipped after being recorded in `seen` but
        // before an index is assigned, so it uses no unlock flag.
        if (!HasAttributes(row, {"name", "icon", "type", "hp", "price", "need", "release_dis", "attack_time",
                                 "attack_value", "ready", "radius", "speed", "gold"}))
            continue;
        // Only "text" and "att" children are used. Every valid "att" is appended, so one slot may
        // appear several times, in file order.
        for (const TiXmlElement* child = row->FirstChildElement(); child; child = child->NextSiblingElement()) {
            if (child->ValueStr() == "text") {
                if (const char* text = child->GetText())
                    t->Text = text;
            } else if (child->ValueStr() == "att") {
                if (!HasAttributes(child, {"type", "value"}))
                    continue;
                int slot = ParseInt10(AttributeText(child, "type"));
                // IsIntSlot limits slots to 0..17; a slot outside that range is logged and the
                // element dropped.
                if (!CGAAttribute::IsIntSlot(slot)) {
                    LogDataError(DescribeElement(child) + " names the slot " + std::to_string(slot) +
                                 ", outside 0..17; element skipped");
                    continue;
                }
                int value = ParseInt10(AttributeText(child, "value"));
                if (slot == CGAAttributeSlot::kAttackInterval)
                    value = SaneAttackTime(child, "attack interval of " + AttributeText(row, "id"), value);
                t->ExtraAttributes.emplace_back(slot, value);
            }
        }
        // Lock is overwritten only when lock_0 is present; otherwise it keeps the value from an
        // earlier row or load.
        if (row->Attribute("lock_0"))
            t->Lock = AttributeText(row, "lock_0");
        t->Name = AttributeText(row, "name");
        t->Icon = AttributeText(row, "icon");
        t->Type = ParseInt10(AttributeText(row, "type"));
        t->Hp = ParseInt10(AttributeText(row, "hp"));
        t->Price = ParseInt10(AttributeText(row, "price"));
        t->Need = AttributeText(row, "need");
        t->Range = ParseInt10(AttributeText(row, "release_dis"));
        t->AttackTime = SaneAttackTime(row, "attack_time of " + AttributeText(row, "id"),
                                       ParseInt10(AttributeText(row, "attack_time")));
        t->AttackValue = ParseInt10(AttributeText(row, "attack_value"));
        t->Ready = ParseInt10(AttributeText(row, "ready"));
        t->Radius = 0.0f;
        ReadSaneReal(row, "radius", kDataLengthLimit, t->Radius);
        t->Speed = 0.0f;
        ReadSaneReal(row, "speed", kDataLengthLimit, t->Speed);
        // Gold is parsed as a real and truncated, so "12.7" gives 12. The same value is the unlock
        // price.
        t->FreeGold = TruncToInt(Ogre::StringConverter::parseReal(AttributeText(row, "gold")));
        t->UnlockPrice = t->FreeGold;
        t->Cooldown = 0;
        // The record holds 50 flags; rows past them all share index 50 and keep
        // their mark, so the index must be checked wherever a flag is touched.
        t->Index = matched;
        // `matched` counts every accepted row, duplicates included. With rows A, B, A, type A ends
        // with Index 2 and the unlock flag of slot 2, and slot 0 is used and overwritten.
        if (matched < kUnlockFlagCount) {
            t->Unlocked = g_PlayerRecord.UnlockFlags[matched] != 0;
            ++matched;
        }
        // A type with no gold price is unlocked whatever its flag says.
        if (t->FreeGold == 0)
            t->Unlocked = true;
        // Pick-ups, blockers and the preview stand idle by design; a fighter
        // without actions never attacks, walks or dies on screen.
        if (t->Actions.empty() && t->UnitElement && t->Type != CGAUnitType::kBlocker &&
            t->Type != CGAUnitType::kPickup && t->Type != CGAUnitType::kUntargetable)
            ReportOnce(DescribeElement(t->UnitElement) + " '" + id + "': it has no actions, though " +
                       DescribeElement(row) + " makes it a fighter (type " + std::to_string(t->Type) + ")");
    }
    // Runs after all rows, over every template, including those the table did not name.
    for (const auto& entry : m_Templates) {
        const CGAUnitTemplate& t = entry.second;
        if (t.UnitElement && t.Actions.empty() && t.ChoiceParts.empty())
            ReportOnce(DescribeElement(t.UnitElement) + " '" + t.Id +
                       "': it has neither actions nor parts; its units show nothing and do nothing");
    }
}

// Fills `table` with id to display pairs; a later row with the same id overwrites an earlier one.
// A missing file or a file without a root leaves the table unchanged.
void CGAUnitManager::LoadIdTable(const std::string& file, const char* rowName,
                                 std::map<std::string, std::string>& table)
{
    TiXmlDocument doc;
    if (!LoadXmlResource(doc, file, Ogre::RGN_AUTODETECT, false))
        return;
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root)
        return;
    for (const TiXmlElement* row = root->FirstChildElement(rowName); row; row = row->NextSiblingElement(rowName)) {
        if (HasAttributes(row, {"id", "display"}))
            table[AttributeText(row, "id")] = AttributeText(row, "display");
    }
}

void CGAUnitManager::LoadCritterTable() { LoadIdTable("critter.xml", "critter", m_CritterTable); }

void CGAUnitManager::LoadNpcTable() { LoadIdTable("npc.xml", "npc", m_NpcTable); }

// The kind is the file name up to the first '_'. For example, "npc_town.xml" gives "npc" and
// "mob_cave.xml" gives "mob". A name without '_' yields the whole name, which matches neither, so
// nothing happens. The id table is loaded on first use, and again on later calls while it is still
// empty.
void CGAUnitManager::LoadUnitList(const std::string& file, bool preload)
{
    if (file.empty())
        return;
    std::string kind = file.substr(0, file.find('_'));
    std::map<std::string, std::string>* table;
    const char* idName;
    const char* containerName;
    const char* rowName;
    if (kind == "npc") {
        if (m_NpcTable.empty())
            LoadNpcTable();
        table = &m_NpcTable;
        idName = "npc_id";
        containerName = "npc_accounts";
        rowName = "npc_account";
    } else if (kind == "mob") {
        if (m_CritterTable.empty())
            LoadCritterTable();
        table = &m_CritterTable;
        idName = "CritterId";
        containerName = "Units";
        rowName = "Unit";
    } else {
        return;
    }
    TiXmlDocument doc;
    if (!LoadXmlResource(doc, file, kPreloadGroup, false))
        return;
    const TiXmlElement* container = doc.FirstChildElement(containerName);
    if (!container) {
        LogDataError(file + " has no <" + containerName + "> element");
        return;
    }
    // A std::set drops repeated ids and visits them in sorted order.
    std::set<std::string> ids;
    for (const TiXmlElement* row = container->FirstChildElement(rowName); row;
         row = row->NextSiblingElement(rowName)) {
        if (HasAttributes(row, {idName}))
            ids.insert(AttributeText(row, idName));
    }
    for (const std::string& id : ids) {
        auto entry = table->find(id);
        if (entry == table->end())
            break;
        if (preload)
            PreloadUnitType(entry->second);
        else
            UnloadUnitType(entry->second);
    }
}

// An empty or unknown type name does nothing. Each mesh, skeleton and texture is loaded in its own
// try block, so one failing resource is logged and the rest still load.
void CGAUnitManager::PreloadUnitType(const std::string& typeName)
{
    CGAUnitTemplate* t = typeName.empty() ? nullptr : GetUnitTemplate(typeName);
    if (!t)
        return;
    auto report = [&typeName](const Ogre::Exception& e) {
        LogDataError("unit type " + typeName + ": " + e.getDescription());
    };
    for (const auto& entry : t->ChoiceParts) {
        for (const auto& part : entry.second) {
            if (!part->MeshName.empty()) {
                try {
                    // The mesh is loaded with static write-only vertex and index buffers, both
                    // shadowed, and its own skeleton is loaded with it.
                    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load(
                        part->MeshName, kPreloadGroup, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                        Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
                    if (mesh->hasSkeleton())
                        Ogre::SkeletonManager::getSingleton().load(mesh->getSkeletonName(), kPreloadGroup);
                } catch (const Ogre::Exception& e) {
                    report(e);
                } catch (const std::exception& e) {
                    LogDataError("unit type " + typeName + ": " + part->MeshName + " is no mesh (" + e.what() + ")");
                }
            }
            if (!part->Texture.empty()) {
                try {
                    Ogre::TextureManager::getSingleton().load(part->Texture, kPreloadGroup, Ogre::TEX_TYPE_2D,
                                                              Ogre::MIP_DEFAULT, 1.0f);
                } catch (const Ogre::Exception& e) {
                    report(e);
                }
            }
        }
    }
    for (const std::string& file : t->SkeletonFiles) {
        try {
            Ogre::SkeletonManager::getSingleton().load(file, kPreloadGroup);
        } catch (const Ogre::Exception& e) {
            report(e);
        } catch (const std::exception& e) {
            LogDataError("unit type " + typeName + ": " + file + " is no skeleton (" + e.what() + ")");
        }
    }
}

// Mirrors PreloadUnitType. The mesh is asked for its skeleton name before the mesh itself is
// unloaded.
void CGAUnitManager::UnloadUnitType(const std::string& typeName)
{
    CGAUnitTemplate* t = typeName.empty() ? nullptr : GetUnitTemplate(typeName);
    if (!t)
        return;
    for (const auto& entry : t->ChoiceParts) {
        for (const auto& part : entry.second) {
            if (!part->MeshName.empty()) {
                Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName(part->MeshName, kPreloadGroup);
                if (mesh && mesh->hasSkeleton())
                    UnloadKnown(Ogre::SkeletonManager::getSingleton(), mesh->getSkeletonName());
                UnloadKnown(Ogre::MeshManager::getSingleton(), part->MeshName);
            }
            if (!part->Texture.empty())
                UnloadKnown(Ogre::TextureManager::getSingleton(), part->Texture);
        }
    }
    for (const std::string& file : t->SkeletonFiles)
        UnloadKnown(Ogre::SkeletonManager::getSingleton(), file);
}

// Answers null when the element is null or lacks a part attribute. A part that already has this
// PartName is moved to m_ReplacedParts rather than destroyed, so pointers handed out earlier by
// LoadPart or GetPart stay valid.
CGAUnitPart* CGAUnitManager::LoadPart(const TiXmlElement* element)
{
    if (!element || !HasAttributes(element, kPartAttributes))
        return nullptr;
    std::unique_ptr<CGAUnitPart>& slot = m_PartTable[AttributeText(element, "PartName")];
    if (slot)
        m_ReplacedParts.push_back(std::move(slot));
    slot = std::make_unique<CGAUnitPart>(element, false);
    return slot.get();
}

bool CGAUnitManager::LoadPartFile(const std::string& file) { return LoadPartDocument(file, nullptr); }

bool CGAUnitManager::LoadPartFileMain(const std::string& file) { return LoadPartDocument(file, "Main"); }

// Unlike the template documents, this document is freed on return.
bool CGAUnitManager::LoadPartDocument(const std::string& file, const char* rootName)
{
    TiXmlDocument doc;
    const TiXmlElement* root = LoadRoot(doc, file, Ogre::RGN_AUTODETECT, rootName);
    if (!root)
        return false;
    for (const TiXmlElement* e = root->FirstChildElement("Part"); e; e = e->NextSiblingElement("Part"))
        LoadPart(e);
    return true;
}

// Every resource name in the group is tried as a part file, in listed order; a later part with the
// same PartName replaces the earlier one.
void CGAUnitManager::LoadPartFiles(const std::string& group)
{
    Ogre::StringVectorPtr names;
    try {
        names = Ogre::ResourceGroupManager::getSingleton().listResourceNames(group);
    } catch (const Ogre::Exception& e) {
        LogDataError("part files of group " + group + ": " + e.getDescription());
        return;
    }
    for (const std::string& file : *names)
        LoadPartFile(file);
}

// Answers null for an unknown part name.
CGAUnitPart* CGAUnitManager::GetPart(const std::string& partName) const
{
    auto found = m_PartTable.find(partName);
    return found == m_PartTable.end() ? nullptr : found->second.get();
}

// A name found in the part table is equipped as that part; any other name is handed to
// RequestChoiceParts. A null unit does nothing.
void CGAUnitManager::EquipPart(CGAUnit* unit, const std::string& partName)
{
    if (!unit)
        return;
    if (CGAUnitPart* part = GetPart(partName))
        unit->RequestPart(part);
    else
        unit->RequestChoiceParts(partName);
}

// When FindUnit answers null, EquipPart returns without doing anything.
void CGAUnitManager::EquipPartByUnitName(const std::string& unitName, const std::string& partName)
{
    EquipPart(FindUnit(unitName), partName);
}

// Unlike EquipPart, this has no choice-part fallback: the call does nothing unless both the unit
// and the part exist.
void CGAUnitManager::EquipHandItem(CGAUnit* unit, const std::string& partName, bool mainHand)
{
    CGAUnitPart* part = GetPart(partName);
    if (unit && part)
        unit->RequestHandItem(part, mainHand);
}

// Prefixes the slip with the template's element and id, or with the type name when no template is
// found. The line goes through ReportOnce when a manager exists; without one it is logged on every
// call.
void ReportUnitSlip(const CGAUnit& unit, const std::string& slip)
{
    CGAUnitManager* manager = CGAUnitManager::getSingletonPtr();
    // A unit being built has no template yet: its type names it.
    const CGAUnitTemplate* t = unit.GetTemplate();
    if (!t && manager)
        t = manager->GetUnitTemplate(unit.GetTypeName());
    const std::string line = (t && t->UnitElement ? DescribeElement(t->UnitElement) + " '" + t->Id + "'"
                                                  : "unit type '" + unit.GetTypeName() + "'") +
                             ": " + slip;
    if (manager)
        manager->ReportOnce(line);
    else
        LogDataError(line);
}

void ReportMissingEffect(const CGAUnit& unit, const std::string& user, const std::string& effect)
{
    ReportUnitSlip(unit, user + " names the effect '" + effect + "', which no effect file defines");
}

// Deduplicated through the manager when one exists; otherwise logged each time.
void ReportUnitDataOnce(const std::string& line)
{
    if (CGAUnitManager* manager = CGAUnitManager::getSingletonPtr())
        manager->ReportOnce(line);
    else
        LogDataError(line);
}

// m_Reported keeps every line it has seen, so an identical line is logged once for the manager's
// life.
void CGAUnitManager::ReportOnce(const std::string& line)
{
    if (m_Reported.insert(line).second)
        LogDataError(line);
}

// Answers null for an unknown name and never creates a template.
CGAUnitTemplate* CGAUnitManager::GetUnitTemplate(const std::string& typeName)
{
    auto found = m_Templates.find(typeName);
    return found == m_Templates.end() ? nullptr : &found->second;
}
