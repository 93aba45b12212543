// The unit manager's units: creation, the grid and its queries, the frame step
// and deletion.
#include "GAUnitManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <OgreException.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <tinyxml.h>

#include "CrtRand.h"
#include "GACameraController.h"
#include "GACollideManager.h"
#include "GADistance.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitAction.h"
#include "GAUnitModel.h"
#include "GAUnitXml_Local.h"
#include "Gbk.h"

namespace {

// The handler that SetUnitMessageBoxHandler stores. While it is null, a failed creation in
// CreateUnitWithId shows no box.
UnitMessageBoxHandler s_MessageBox = nullptr;

// The grid coordinate of a world coordinate, truncated toward zero; values far
// off the grid (and NaN) come out as -1, which no cell has.
int CellCoordinate(float world)
{
    // Worked values: 5.0 gives 2.5, which becomes cell 2. -1.5 gives -0.75, which passes the test
    // and truncates to 0, so the strip just below zero is filed in cell 0. 600 gives 300, which
    // returns kGridSize, a column IsOnGrid rejects.
    float cell = world / CGAUnitManager::kCellSize;
    if (!(cell > -1.0f && cell < static_cast<float>(CGAUnitManager::kGridSize)))
        return cell >= static_cast<float>(CGAUnitManager::kGridSize) ? CGAUnitManager::kGridSize : -1;
    return static_cast<int>(cell);
}

// Keeps the index cz * kGridSize + cx inside the 65536 cells of m_Cells.
bool IsOnGrid(int cx, int cz)
{
    return cx >= 0 && cx < CGAUnitManager::kGridSize && cz >= 0 && cz < CGAUnitManager::kGridSize;
}

// World coordinates are truncated to whole terrain samples. Without a terrain manager every value
// is 0, so CollectUnitsInCell collects nothing and IsBlocked reports blocked.
int LogicValueAt(const CGATerrainManager* terrain, float x, float z)
{
    return terrain ? terrain->GetLogicValue(static_cast<int>(x), static_cast<int>(z)) : 0;
}

// Beyond this radius a footprint covers more than the whole unit grid.
const float kBlockRadiusLimit = CGAUnitManager::kGridSize * CGAUnitManager::kCellSize;

// Units gathered by IsBlocked; it runs on the game thread, outside unit updates.
std::vector<CGAUnit*> s_Neighbours;

} // namespace

void SetUnitMessageBoxHandler(UnitMessageBoxHandler handler) { s_MessageBox = handler; }

void CGAUnitManager::LoadCollider()
{
    try {
        // The two trailing true arguments ask OGRE for shadow copies of the vertex and index
        // buffers. Those copies let the write-only hardware buffers be read back for their
        // triangles.
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load(
            "collider.mesh", Ogre::RGN_AUTODETECT, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
            Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
        std::vector<Ogre::Vector3> vertices;
        std::vector<uint32_t> indices;
        // Identity placement keeps the corners in mesh space. PickUnitByRay applies each unit's
        // own transform.
        CGACollideManager::GetMeshTriangles(mesh.get(), vertices, indices, Ogre::Vector3::ZERO,
                                            Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE, std::string());
        // Cleared before appending, so loading the collider a second time does not duplicate its
        // triangles.
        m_Collider.clear();
        CGACollideManager::AppendTriangleCorners(vertices, indices, m_Collider);
    } catch (const Ogre::Exception& e) {
        // m_Collider keeps what it held before, which is nothing at start-up. The triangle loop of
        // PickUnitByRay then never runs.
        LogDataError("collider.mesh: " + e.getDescription() + "; units cannot be picked by ray");
    }
}

CGAUnit* CGAUnitManager::NewUnit(const std::string& typeName)
{
    // The counter advances before creation, so the first id is 1. A failed creation still uses up
    // its id.
    ++m_IdCounter;
    return CreateUnitWithId(typeName, static_cast<uint64_t>(static_cast<int64_t>(m_IdCounter)));
}

CGAUnit* CGAUnitManager::CreateUnitWithId(const std::string& typeName, uint64_t id)
{
    // Id 10 gives the name "Unit_10". If a live unit already has that name, CreateUnit revives it,
    // and it still receives SetId and OnCreated.
    CGAUnit* unit = CreateUnit(typeName, "Unit_" + std::to_string(id));
    if (unit) {
        unit->SetId(id);
        unit->OnCreated(id);
        return unit;
    }
    // Only the low 32 bits are printed in hex: id 255 shows as "ff". Eight digits and the
    // terminator fit in 16 bytes.
    char hexId[16];
    std::snprintf(hexId, sizeof hexId, "%x", static_cast<unsigned>(id & 0xFFFFFFFFu));
    // The fixed parts are converted to GBK for the box, and typeName is appended as it stands.
    // CreateUnit returns null only when no templates are loaded.
    std::string text = typeName + Utf8ToGbk(" 配置中没有此怪物 请检查资源O(∩_∩)O！！ID:") + hexId + " \n";
    if (s_MessageBox)
        s_MessageBox(text, Utf8ToGbk("错误"));
    return nullptr;
}

// Number 12 makes the type "m12".
CGAUnit* CGAUnitManager::CreateUnitByNumber(int number) { return NewUnit("m" + std::to_string(number)); }

CGAUnit* CGAUnitManager::CreateUnit(const std::string& typeName, const std::string& unitName)
{
    // A revived unit keeps its own type; typeName is ignored. Its pending removal is cancelled and
    // it fades back to full opacity. Units already on the removal list are out of the name index,
    // so their names make new units.
    if (CGAUnit* existing = FindUnit(unitName)) {
        std::fputs("重建对象 \n", stdout);
        existing->SetTargetAlpha(1.0f);
        existing->SetRemoving(false, 1000);
        return existing;
    }
    CGAUnitTemplate* unitTemplate = GetUnitTemplate(typeName);
    if (!unitTemplate) {
        if (m_Templates.empty()) {
            LogDataError("unit type \"" + typeName + "\" cannot be made: no unit templates are loaded");
            return nullptr;
        }
        // m_Templates is ordered by key, so begin() is the alphabetically first type.
        unitTemplate = &m_Templates.begin()->second;
        LogDataError("unit type \"" + typeName + "\" is not among the unit templates; \"" + unitTemplate->Id +
                     "\" is made in its place");
    }
    CGAUnit* unit = new CGAUnit(m_SceneManager, m_RootNode);
    unit->SetUnitName(unitName);
    BuildUnit(*unit, *unitTemplate);
    m_Units.push_back(unit);
    // FindUnit found no live unit of this name, so this entry replaces none.
    m_UnitsByName[unitName] = unit;
    return unit;
}

void CGAUnitManager::BuildUnit(CGAUnit& unit, CGAUnitTemplate& t)
{
    CGAUnitModel* model = unit.GetModel();
    unit.SetTagOffset(t.NamePosition);
    unit.SetTypeName(t.Id);
    unit.SetType(t.Type);
    // Every type except kFighterNoShadow gets the "shadow" effect part.
    if (t.Type != CGAUnitType::kFighterNoShadow && model)
        model->AddEffectPart("shadow", "shadow");
    ApplyTemplateAttributes(t, unit);
    unit.SetRadius(t.Radius);
    unit.SetSpeed(t.Speed);
    // A random facing of 0 to 359 degrees.
    unit.SetYaw(static_cast<float>(CrtRand() % 360));

    // Without a Unit element, only the template's fields and actions shape the unit.
    const TiXmlElement* element = t.UnitElement;
    if (element) {
        // Values that are not finite or absurdly large are refused where they are
        // read: OGRE's nodes would stop the game on them.
        if (const TiXmlElement* e = element->FirstChildElement("SetTerrain"))
            unit.SetTerrainFollow(Ogre::StringConverter::parseBool(AttributeText(e, "Terrain")));
        Ogre::Vector3 vector;
        if (const TiXmlElement* e = element->FirstChildElement("SetPosition")) {
            if (ReadSaneVector3(e, "Position", kDataLengthLimit, vector))
                unit.SetModelOffset(vector);
        }
        if (const TiXmlElement* e = element->FirstChildElement("CollideBox")) {
            if (ReadSaneVector3(e, "Scale", kDataLengthLimit, vector))
                unit.SetCollideScale(vector);
        }
        float scale = 1.0f;
        // The uniform scale is applied only when the Scale attribute is present and sane.
        // Otherwise the unit keeps its default scale.
        if (HasAttributes(element, {"Scale"}) && ReadSaneReal(element, "Scale", kDataLengthLimit, scale))
            unit.SetScale(scale, scale, scale);
    }
    // Set before the Part loop, because EquipPart falls back to the choice parts of the unit's
    // template.
    unit.SetTemplate(&t);
    for (const TiXmlElement* e = element ? element->FirstChildElement("Part") : nullptr; e;
         e = e->NextSiblingElement("Part")) {
        if (HasAttributes(e, {"Name"}))
            EquipPart(&unit, AttributeText(e, "Name"));
    }
    if (model) {
        for (const TiXmlElement* e = element ? element->FirstChildElement("Anim") : nullptr; e;
             e = e->NextSiblingElement("Anim")) {
            // An Anim element lacking any of the five attributes is skipped.
            if (HasAttributes(e, {"Name", "AnimName", "Skeleton", "Sound", "Effect"}))
                model->AddActionAnim(AttributeText(e, "Name"), AttributeText(e, "AnimName"),
                                     AttributeText(e, "Skeleton"), AttributeText(e, "Sound"),
                                     AttributeText(e, "Effect"));
        }
        // The default alias is set before the Bone elements are read, and those may name "target"
        // again.
        model->SetBoneAlias("target", "Bip01 Spine");
        for (const TiXmlElement* e = element ? element->FirstChildElement("Bone") : nullptr; e;
             e = e->NextSiblingElement("Bone")) {
            if (HasAttributes(e, {"Name", "BoneName"}))
                model->SetBoneAlias(AttributeText(e, "Name"), AttributeText(e, "BoneName"));
        }
    }
    for (const auto& action : t.Actions)
        unit.AddAction(action.get());
    // Runs after every template action is added, and before PlayAction looks up "ready".
    unit.IndexActions();
    for (const TiXmlElement* e = element ? element->FirstChildElement("Custom") : nullptr; e;
         e = e->NextSiblingElement("Custom")) {
        // Every attribute of every Custom element is passed on by its own name, in document order.
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
            unit.SetNamedAttribute(a->Name(), a->Value());
    }
    unit.PlayAction("ready");
    if (model) {
        for (const std::string& file : t.SkeletonFiles)
            model->AddSkeletonFile(file);
    }
}

CGAUnit* CGAUnitManager::FindUnit(const std::string& unitName) const
{
    // Only live units are indexed, one unit per name.
    auto found = m_UnitsByName.find(unitName);
    return found == m_UnitsByName.end() ? nullptr : found->second;
}

// Id 7 looks up "Unit_7". A unit made through CreateUnit under another name is never found this
// way.
CGAUnit* CGAUnitManager::FindUnitById(uint64_t id) const { return FindUnit("Unit_" + std::to_string(id)); }

void CGAUnitManager::CollectUnitsInCell(std::vector<CGAUnit*>& out, int cx, int cz) const
{
    if (!IsOnGrid(cx, cz))
        return;
    const CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    // Cells are stored row by row along z. A unit is kept only where the terrain logic value under
    // its truncated position is non-zero.
    for (CGAUnit* unit = m_Cells[static_cast<size_t>(cz) * kGridSize + cx].Head; unit; unit = unit->m_GridNext) {
        if (LogicValueAt(terrain, unit->m_Position.x, unit->m_Position.z) != 0)
            out.push_back(unit);
    }
}

void CGAUnitManager::CollectUnitsInSquare(std::vector<CGAUnit*>& out, int cx, int cz, int r) const
{
    CollectUnitsInRect(out, cx, cz, r, r);
}

void CGAUnitManager::CollectUnitsInRect(std::vector<CGAUnit*>& out, int cx, int cz, int hx, int hz) const
{
    // The half-widths come from data (a range, a vision): only the part of the
    // rectangle that lies on the grid is walked, in the same order.
    const long long x0 = std::max(-static_cast<long long>(hx), -static_cast<long long>(cx));
    // Worked value: with cx 3 and hx 10, x0 = max(-10, -3) = -3 and x1 = min(10, 252) = 10, so
    // columns 0 to 13 are walked. With cx -5 and hx 2, x0 = 5 is greater than x1 = 2 and nothing
    // is walked. The arithmetic is done in long long so that extreme half-widths cannot wrap.
    const long long x1 = std::min(static_cast<long long>(hx), static_cast<long long>(kGridSize) - 1 - cx);
    const long long z0 = std::max(-static_cast<long long>(hz), -static_cast<long long>(cz));
    const long long z1 = std::min(static_cast<long long>(hz), static_cast<long long>(kGridSize) - 1 - cz);
    for (long long i = x0; i <= x1; ++i) {
        for (long long j = z0; j <= z1; ++j)
            CollectUnitsInCell(out, cx + static_cast<int>(i), cz + static_cast<int>(j));
    }
}

bool CGAUnitManager::IsBlocked(CGAUnit* unit) const
{
    const CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    const Ogre::Vector3& position = unit->GetPosition();
    const float radius = unit->GetRadius();
    // A footprint wider than the unit grid reaches off every map, where the
    // ground is never open: blocked, without walking it point by point.
    if (!(radius < kBlockRadiusLimit))
        return true;
    // Radius 2.7 gives r = 2. Offsets -2 to 1 on each axis then sample 16 points. Any point whose
    // logic value is not 1 blocks the unit.
    const int r = radius > 1.0f ? static_cast<int>(radius) : 1;
    for (int i = -r; i < r; ++i) {
        for (int j = -r; j < r; ++j) {
            if (LogicValueAt(terrain, position.x + static_cast<float>(i), position.z + static_cast<float>(j)) != 1)
                return true;
        }
    }
    // Units this small skip the check against other units.
    if (radius <= 0.1f)
        return false;
    // The shared static vector avoids an allocation per call. For the same reason IsBlocked must
    // not be re-entered.
    s_Neighbours.clear();
    std::pair<int, int> cell = unit->GetCell();
    // Two cells on each side gives 5 x 5 cells, 10 world units across. The centre is the cell the
    // unit was filed in at its last update.
    CollectUnitsInSquare(s_Neighbours, cell.first, cell.second, 2);
    const int faction = unit->GetIntAttribute(CGAAttributeSlot::kFaction);
    for (CGAUnit* other : s_Neighbours) {
        if (other == unit || other->GetIntAttribute(CGAAttributeSlot::kHp) <= 0)
            continue;
        // Only living units of the same faction, or blockers of any faction, can block.
        if (other->GetIntAttribute(CGAAttributeSlot::kFaction) != faction && other->GetType() != CGAUnitType::kBlocker)
            continue;
        const Ogre::Vector3& p = other->GetPosition();
        // dx and dz are the gaps between the two footprints along each axis. The unit is blocked
        // only when neither gap is positive.
        int dx = TruncToInt(std::fabs(p.x - position.x) - other->GetRadius() - radius);
        int dz = TruncToInt(std::fabs(p.z - position.z) - other->GetRadius() - radius);
        if (dx <= 0 && dz <= 0)
            return true;
    }
    return false;
}

bool CGAUnitManager::IsPickable(CGAUnit* unit) const
{
    const CGAUnitAction* action = unit->GetCurrentAction();
    // Faction 0, the side Update counts for IsEnemyPresent, is never pickable, and neither are
    // dying, removing or untargetable units.
    return !(action && action->GetName() == "die") && !unit->IsRemoving() &&
           unit->GetIntAttribute(CGAAttributeSlot::kFaction) != 0 && unit->GetType() != CGAUnitType::kUntargetable;
}

CGAUnit* CGAUnitManager::PickUnitAt(const Ogre::Vector3& point) const
{
    CGAUnit* result = nullptr;
    for (CGAUnit* unit : m_Units) {
        if (!IsPickable(unit))
            continue;
        const Ogre::Vector3& p = unit->GetPosition();
        // The test area is a square of half-width 1 in x and z, with height ignored.
        if (std::fabs(point.x - p.x) < 1.0f && std::fabs(point.z - p.z) < 1.0f) {
            // The first hit in live order wins, unless a pickup comes later. A later pickup
            // replaces anything, even an earlier pickup, so the last pickup hit is returned.
            if (!result || unit->GetType() == CGAUnitType::kPickup)
                result = unit;
        }
    }
    return result;
}

CGAUnit* CGAUnitManager::PickUnitByRay(const Ogre::Ray& ray) const
{
    // The nearest unit hit; a coin hit anywhere comes before every other unit, so
    // that coins stay easy to collect among the fighters.
    CGAUnit* result = nullptr;
    bool resultIsCoin = false;
    float resultDistance = 0.0f;
    for (CGAUnit* unit : m_Units) {
        CGAUnitModel* model = unit->GetModel();
        if (!model || !IsPickable(unit))
            continue;
        Ogre::SceneNode* node = model->GetSceneNode();
        const Ogre::Quaternion orientation = node->_getDerivedOrientation();
        const Ogre::Vector3 position = node->_getDerivedPosition();
        // The collide box scale is multiplied by the unit's own scale.
        const Ogre::Vector3 scale = unit->GetCollideScale() * unit->GetScale();
        bool hit = false;
        float nearest = 0.0f;
        // k + 2 < size skips any incomplete trailing triangle.
        for (size_t k = 0; k + 2 < m_Collider.size(); k += 3) {
            Ogre::Vector3 corner[3];
            for (int c = 0; c < 3; ++c)
                corner[c] = (orientation * m_Collider[k + c]) * scale + position;
            // Both trailing flags are true, so a triangle counts whether the ray meets its front
            // or its back.
            std::pair<bool, Ogre::Real> test = Ogre::Math::intersects(ray, corner[0], corner[1], corner[2], true, true);
            if (test.first && (!hit || test.second < nearest)) {
                hit = true;
                nearest = test.second;
            }
        }
        if (!hit)
            continue;
        bool isCoin = unit->GetType() == CGAUnitType::kPickup;
        // A coin replaces any non-coin whatever the distance. A non-coin never replaces a coin.
        // Between two units of the same kind, the nearer one wins.
        if (!result || (isCoin && !resultIsCoin) || (isCoin == resultIsCoin && nearest < resultDistance)) {
            result = unit;
            resultIsCoin = isCoin;
            resultDistance = nearest;
        }
    }
    return result;
}

int CGAUnitManager::GetUnitDistance(const CGAUnit* a, const CGAUnit* b) const
{
    if (!a || !b)
        return 0;
    // The differences are truncated before the approximation: x 5.9 and 1.2 give 4.
    return ApproxDistance2D(static_cast<int>(a->GetPosition().x - b->GetPosition().x),
                            static_cast<int>(a->GetPosition().z - b->GetPosition().z));
}

void CGAUnitManager::LinkIntoCell(CGAUnit* unit, int cx, int cz)
{
    Cell& cell = m_Cells[static_cast<size_t>(cz) * kGridSize + cx];
    // The unit is appended at the tail, so each cell lists its units in filing order. The caller
    // must already have stored cx and cz in the unit.
    unit->m_GridPrev = cell.Tail;
    unit->m_GridNext = nullptr;
    if (cell.Tail)
        cell.Tail->m_GridNext = unit;
    else
        cell.Head = unit;
    cell.Tail = unit;
    unit->m_Filed = true;
}

void CGAUnitManager::UnlinkFromCell(CGAUnit* unit)
{
    // An unfiled unit, whether off the grid or reset by DestroyAllUnits, is left alone.
    if (!unit->m_Filed)
        return;
    // The stored cell must be the one the unit was linked into. UpdateUnitCell unlinks before
    // overwriting it.
    Cell& cell = m_Cells[static_cast<size_t>(unit->m_CellZ) * kGridSize + unit->m_CellX];
    if (unit->m_GridPrev)
        unit->m_GridPrev->m_GridNext = unit->m_GridNext;
    else
        cell.Head = unit->m_GridNext;
    if (unit->m_GridNext)
        unit->m_GridNext->m_GridPrev = unit->m_GridPrev;
    else
        cell.Tail = unit->m_GridPrev;
    unit->m_GridPrev = nullptr;
    unit->m_GridNext = nullptr;
    unit->m_Filed = false;
}

void CGAUnitManager::UpdateUnitCell(CGAUnit* unit)
{
    const int cx = CellCoordinate(unit->m_Position.x);
    const int cz = CellCoordinate(unit->m_Position.z);
    // A unit off the grid both times stays listed nowhere.
    if (cx == unit->m_CellX && cz == unit->m_CellZ)
        return;
    UnlinkFromCell(unit);
    unit->m_CellX = cx;
    unit->m_CellZ = cz;
    // A unit off the grid is listed nowhere until it comes back.
    if (IsOnGrid(cx, cz))
        LinkIntoCell(unit, cx, cz);
}

void CGAUnitManager::DeleteUnit(CGAUnit* unit)
{
    UnlinkFromCell(unit);
    // Only live units and pending units have their targets cleared here.
    for (CGAUnit* other : m_Units) {
        if (other->GetTarget() == unit)
            other->SetTarget(nullptr);
    }
    // Update nulls each removal slot before deleting it, so entries already gone, and the unit
    // itself, are skipped.
    for (CGAUnit* other : m_RemovalList) {
        if (other && other->PeekTarget() == unit)
            other->SetTarget(nullptr);
    }
    if (m_SelectedUnit == unit)
        m_SelectedUnit = nullptr;
    if (CGAUnitModel* model = unit->GetModel()) {
        CGACameraController* camera = CGACameraController::getSingletonPtr();
        // A camera following this unit's node stops following it before the node goes.
        if (camera && camera->GetTarget() == model->GetSceneNode())
            camera->SetTarget(nullptr);
    }
    // Listeners hear of the unit while it still exists.
    for (CGAUnitListener* listener : m_Listeners)
        listener->OnUnitDeleted(unit);
    delete unit;
}

void CGAUnitManager::Update()
{
    // Units that became due in the last update go now; nothing of this frame has
    // looked at them since.
    for (size_t i = 0; i < m_RemovalList.size(); ++i) {
        CGAUnit* unit = m_RemovalList[i];
        // Nulled first, so the walk of m_RemovalList inside DeleteUnit skips this unit and those
        // already deleted.
        m_RemovalList[i] = nullptr;
        DeleteUnit(unit);
    }
    m_RemovalList.clear();

    m_EnemyPresent = false;
    // Indexes, not iterators: the live list is compacted as due units leave it.
    size_t kept = 0;
    for (size_t i = 0; i < m_Units.size(); ++i) {
        CGAUnit* unit = m_Units[i];
        // A due unit leaves the name index at once, so a new unit may take its name this frame. It
        // also stops being the selection.
        if (unit->IsRemoveDue()) {
            // Stays filed in its cell until its deletion in the next update.
            m_RemovalList.push_back(unit);
            ForgetUnitName(unit);
            if (unit == m_SelectedUnit)
                m_SelectedUnit = nullptr;
            continue;
        }
        // The list is compacted in place and keeps creation order. With A, B and C and only B due,
        // m_Units ends as A, C and kept is 2.
        m_Units[kept++] = unit;
        // Units still fading out, but not yet due, count too.
        if (unit->GetIntAttribute(CGAAttributeSlot::kFaction) == 0)
            m_EnemyPresent = true;
        // The unit is filed by its position from before its own update.
        UpdateUnitCell(unit);
        unit->Update();
    }
    m_Units.resize(kept);
}

void CGAUnitManager::DestroyAllUnits()
{
    std::vector<CGAUnit*> units;
    // m_Units is emptied before the deletions, so DeleteUnit's walk of live units finds none that
    // are about to go.
    units.swap(m_Units);
    m_UnitsByName.clear();
    for (CGAUnit* unit : units)
        DeleteUnit(unit);
    // Units waiting for deletion keep their pointers into the old cells no more.
    for (Cell& cell : m_Cells)
        cell = Cell();
    for (CGAUnit* unit : m_RemovalList) {
        unit->m_GridPrev = nullptr;
        unit->m_GridNext = nullptr;
        unit->m_Filed = false;
    }
}

void CGAUnitManager::RefreshUnitPositions()
{
    for (CGAUnit* unit : m_Units) {
        // Moving units are skipped. Setting a standing unit to its own position places it again on
        // the current ground.
        if (!unit->IsMoving())
            unit->SetPosition(unit->GetPosition());
    }
}

void CGAUnitManager::RemoveAllUnits()
{
    m_SelectedUnit = nullptr;
    // The selection is dropped at once, although units stay live until their 100 ms countdowns run
    // out.
    for (CGAUnit* unit : m_Units)
        unit->SetRemoving(true, 100);
}

void CGAUnitManager::RemoveUnitById(uint64_t id)
{
    if (CGAUnit* unit = FindUnitById(id))
        unit->SetRemoving(true, 1000);
}

void CGAUnitManager::RemoveUnitByName(const std::string& unitName)
{
    if (CGAUnit* unit = FindUnit(unitName))
        unit->SetRemoving(true, 1000);
}

void CGAUnitManager::ResetUnitActions(CGAUnit* unit)
{
    // A null unit is ignored.
    if (unit)
        unit->ReloadActions();
}

// Duplicates are not checked. A listener added twice is told twice, and RemoveUnitListener erases
// only one entry.
void CGAUnitManager::AddUnitListener(CGAUnitListener* listener) { m_Listeners.push_back(listener); }

void CGAUnitManager::RemoveUnitListener(CGAUnitListener* listener)
{
    auto found = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (found != m_Listeners.end())
        m_Listeners.erase(found);
}

void CGAUnitManager::ForgetUnitName(CGAUnit* unit)
{
    auto found = m_UnitsByName.find(unit->m_UnitName);
    // Erased only when the name maps to this unit, so another unit filed under the same name keeps
    // its entry.
    if (found != m_UnitsByName.end() && found->second == unit)
        m_UnitsByName.erase(found);
}

void CGAUnitManager::SelectUnit(CGAUnit* unit)
{
    // The previous mark goes even when the same unit is selected again; it is added back below.
    if (m_SelectedUnit && m_SelectedUnit->GetModel())
        m_SelectedUnit->GetModel()->RemovePart("Selection");
    m_SelectedUnit = nullptr;
    if (!unit || unit->IsRemoving())
        return;
    const CGAUnitAction* action = unit->GetCurrentAction();
    // A unit playing "die" is left unselected.
    if (action && action->GetName() == "die")
        return;
    m_SelectedUnit = unit;
    if (CGAUnitModel* model = unit->GetModel())
        model->AddEffectPart("Selection", "Selection");
}

int CGAUnitManager::GetMaxBoneAssignments(const std::string& meshName) const
{
    Ogre::MeshPtr mesh;
    try {
        // A mesh made in code counts as it stands; one from a file is loaded first.
        mesh = Ogre::MeshManager::getSingleton().getByName(meshName, "General");
        // A mesh not yet known in "General" is loaded from file.
        if (!mesh || !mesh->isManuallyLoaded())
            mesh = Ogre::MeshManager::getSingleton().load(meshName, "General");
    } catch (const std::exception& e) {
        LogDataError("mesh " + meshName + ": " + e.what());
        return 0;
    }
    if (!mesh)
        return 0;
    int most = 0;
    // Assignments are keyed by vertex index. upper_bound jumps past one vertex's entries, and
    // distance counts them. Vertex 0 with 3 entries and vertex 1 with 2 give 3.
    auto count = [&most](const std::multimap<size_t, Ogre::VertexBoneAssignment>& assignments) {
        for (auto it = assignments.begin(); it != assignments.end();) {
            auto next = assignments.upper_bound(it->first);
            most = std::max(most, static_cast<int>(std::distance(it, next)));
            it = next;
        }
    };
    // The shared geometry and each submesh are counted, and the highest count over all of them is
    // kept.
    count(mesh->getBoneAssignments());
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes())
        count(sub->getBoneAssignments());
    // More than a vertex can be blended with on this renderer: the mesh is unusable.
    return most > 4 ? 0 : most;
}
