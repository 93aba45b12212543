#pragma once
// The owner of every unit and unit type. One instance, created by start-up on the
// game's scene manager after the terrain and collision managers, living until the
// process ends. It owns the unit templates (and the parsed "*.unt" documents,
// whose "Unit" elements unit creation reads), the critter and npc id tables, and
// loads them: templates once at start-up, the unit table at every player load,
// unit lists when a map loads. All on the game thread.
//
// Units: the manager owns every live unit and files each in a 256 x 256 grid of
// cells 2 world units wide for the spatial queries. Update runs once per frame
// (skipped while the game is paused), before the effect update. A unit is never
// deleted in the frame it is marked: SetRemoving starts its countdown, the update
// that finds it due moves it to the removal list, and the next update deletes it,
// after clearing every target, attach point, camera target, rider or mount link
// and listener's pointer to it. Templates defined again keep their earlier
// actions alive until the manager goes, as live units play them. Units must not
// be created or deleted while Update walks the live list.

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <OgreRay.h>
#include <OgreSingleton.h>
#include <OgreVector.h>

#include "GAUnitTemplate.h"

namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre
class CGAUnit;
class TiXmlDocument;
class TiXmlElement;

// Told of every unit just before it is deleted, so that holders of unit pointers
// (the screens' hover and highlight units, effects) let go of it.
class CGAUnitListener {
public:
    virtual ~CGAUnitListener() = default;
    virtual void OnUnitDeleted(CGAUnit* unit) = 0;
};

// Shows the message box of a failed unit creation (GBK text and caption). Start-up
// registers one; without it the failure is only logged.
using UnitMessageBoxHandler = void (*)(const std::string& text, const std::string& caption);
void SetUnitMessageBoxHandler(UnitMessageBoxHandler handler);

class CGAUnitManager : public Ogre::Singleton<CGAUnitManager> {
public:
    static constexpr int kGridSize = 256;   // cells along x and z
    static constexpr float kCellSize = 2.0f; // world units per cell

    // Registers the instance; a second instance is an error. With a scene manager:
    // the root node "CGAUnitManager" for the unit models, and the triangles of
    // "collider.mesh" for ray picking (a missing mesh is logged; picks then miss).
    explicit CGAUnitManager(Ogre::SceneManager* sceneManager);
    // Deletes every unit, live or waiting for deletion, then the templates.
    ~CGAUnitManager();
    CGAUnitManager(const CGAUnitManager&) = delete;
    CGAUnitManager& operator=(const CGAUnitManager&) = delete;

    // Loads every "*.unt" of the group, in file name order, so that two definitions
    // of one type merge the same way on every machine.
    void LoadUnitTemplates(const std::string& group);
    // Loads every "Unit" child of the file's first element; false when the file is
    // missing or malformed (logged).
    bool LoadUnitTemplateFile(const std::string& file, const std::string& group);
    // The same for a file of any group whose root element "Main" holds the units.
    bool LoadUnitTemplateFileMain(const std::string& file);
    // Builds the template of one "Unit" element. A type already known is merged:
    // its name position and table values stay, its actions are replaced, its
    // skeleton files extended, and the new element becomes its Unit element.
    // Null (logged) when the element lacks its Name. The element's document must
    // outlive the manager.
    CGAUnitTemplate* LoadUnitTemplate(const TiXmlElement* unit);
    // Applies the unit table file (any resource group) to the templates, taking
    // unlock marks from g_PlayerRecord; false when the file is missing or malformed.
    bool LoadUnitInfo(const std::string& file);
    // The same from a parsed unit table.
    void ApplyUnitTable(const TiXmlDocument& doc);
    // Preloads (or unloads) the resources of every type a map's unit list names;
    // "mob_..." lists name critter ids, "npc_..." lists npc ids. Missing files and
    // other prefixes do nothing.
    void LoadUnitList(const std::string& file, bool preload);
    // Reads "critter.xml" (critter id -> type name); a missing file leaves the table empty.
    void LoadCritterTable();
    // Reads "npc.xml" (npc id -> type name); a missing file leaves the table empty.
    void LoadNpcTable();
    // Loads the meshes (with their skeletons) and textures of the type's choice
    // parts and its skeleton files into "General"; unknown types do nothing.
    void PreloadUnitType(const std::string& typeName);
    // Unloads what PreloadUnitType loads.
    void UnloadUnitType(const std::string& typeName);

    // A part from a "Part" element, filed in the part table under its PartName;
    // null (logged) when an attribute is missing. A part it replaces stays alive,
    // as units may still wait for it.
    CGAUnitPart* LoadPart(const TiXmlElement* element);
    // Loads every "Part" child of the first element of a part file (any group);
    // false when the file is missing or malformed.
    bool LoadPartFile(const std::string& file);
    // The same for a file whose root element is "Main".
    bool LoadPartFileMain(const std::string& file);
    // LoadPartFile for every file of the group.
    void LoadPartFiles(const std::string& group);
    // The part of the part table of that name, or null.
    CGAUnitPart* GetPart(const std::string& partName) const;
    // Requests the part of the part table of that name, else every choice part of
    // that name of the unit's template.
    void EquipPart(CGAUnit* unit, const std::string& partName);
    // EquipPart on the live unit of that unit name (none: nothing).
    void EquipPartByUnitName(const std::string& unitName, const std::string& partName);
    // Requests a part of the part table as the unit's main- or off-hand item.
    void EquipHandItem(CGAUnit* unit, const std::string& partName, bool mainHand);

    // Logs the error line unless this manager logged it before: a data slip met by
    // every unit, action or frame is told once.
    void ReportOnce(const std::string& line);

    // The template of that type name, or null.
    CGAUnitTemplate* GetUnitTemplate(const std::string& typeName);
    const std::map<std::string, CGAUnitTemplate>& GetUnitTemplates() const { return m_Templates; }
    const std::map<std::string, std::string>& GetCritterTable() const { return m_CritterTable; }
    const std::map<std::string, std::string>& GetNpcTable() const { return m_NpcTable; }
    Ogre::SceneManager* GetSceneManager() const { return m_SceneManager; }

    // A unit of the type, named "Unit_" and the next id (the first is 1); null,
    // with the message box, when no unit could be made.
    CGAUnit* NewUnit(const std::string& typeName);
    // The same with a given id.
    CGAUnit* CreateUnitWithId(const std::string& typeName, uint64_t id);
    // Makes a unit of the type at the origin (the caller places it) and lists it.
    // A live unit of that unit name is revived instead. A type missing from the
    // templates is logged and the alphabetically first type is made; with no
    // templates at all the answer is null.
    CGAUnit* CreateUnit(const std::string& typeName, const std::string& unitName);
    // A unit of the type "m" followed by the number.
    CGAUnit* CreateUnitByNumber(int number);

    // The first live unit of that unit name, or null.
    CGAUnit* FindUnit(const std::string& unitName) const;
    // FindUnit of "Unit_" and the id.
    CGAUnit* FindUnitById(uint64_t id) const;
    // Appends the units listed in cell (cx, cz) that stand on a non-zero logic
    // value; cells outside the grid contribute nothing.
    void CollectUnitsInCell(std::vector<CGAUnit*>& out, int cx, int cz) const;
    // The cells from -r to r around (cx, cz), x outer, z inner.
    void CollectUnitsInSquare(std::vector<CGAUnit*>& out, int cx, int cz, int r) const;
    // The cells from -hx to hx in x (outer) and -hz to hz in z (inner) around (cx, cz).
    void CollectUnitsInRect(std::vector<CGAUnit*>& out, int cx, int cz, int hx, int hz) const;
    // Whether the unit may not be placed where it stands: ground other than open
    // ground under it, or a living unit of its faction (or a blocker) overlapping it.
    bool IsBlocked(CGAUnit* unit) const;
    // The pickable unit within 1 of the point in x and z (a coin before anything else).
    CGAUnit* PickUnitAt(const Ogre::Vector3& point) const;
    // The pickable unit whose collider the ray hits nearest (a coin before anything else).
    CGAUnit* PickUnitByRay(const Ogre::Ray& ray) const;
    // Whether the last update saw a unit of the attacking side (fading ones included).
    bool IsEnemyPresent() const { return m_EnemyPresent; }
    // Approximate x-z distance of two units; 0 when the second is null.
    int GetUnitDistance(const CGAUnit* a, const CGAUnit* b) const;

    // Marks the unit as the selection (the effect part "Selection"); the previous
    // selection loses its mark. A null, dying or removing unit leaves none selected.
    void SelectUnit(CGAUnit* unit);
    CGAUnit* GetSelectedUnit() const { return m_SelectedUnit; }
    // The most bone assignments one vertex of the mesh (group "General") has; 0
    // when the mesh is missing or a vertex has more than 4.
    int GetMaxBoneAssignments(const std::string& meshName) const;

    // The frame step: deletes the units waiting for deletion, moves due units to
    // the removal list, files the others in the grid and updates them in creation order.
    void Update();
    // Files the unit in the cell of its position when that cell changed.
    void UpdateUnitCell(CGAUnit* unit);
    // Deletes every live unit at once (a level reset); units already waiting for
    // deletion are deleted by the next update.
    void DestroyAllUnits();
    // Places every standing unit again at its own position, on the current ground.
    void RefreshUnitPositions();
    // Marks every live unit for removal in 100 ms and drops the selection.
    void RemoveAllUnits();
    // Marks the unit of that id (or unit name) for removal in 1000 ms.
    void RemoveUnitById(uint64_t id);
    void RemoveUnitByName(const std::string& unitName);
    // The unit's actions again from its template.
    void ResetUnitActions(CGAUnit* unit);

    // Listeners are not owned; remove them before they go.
    void AddUnitListener(CGAUnitListener* listener);
    void RemoveUnitListener(CGAUnitListener* listener);

    const std::vector<CGAUnit*>& GetUnits() const { return m_Units; }
    size_t GetRemovalCount() const { return m_RemovalList.size(); }
    Ogre::SceneNode* GetRootNode() const { return m_RootNode; }
    // Triangle corners of the collider, three per triangle, in the mesh's space.
    const std::vector<Ogre::Vector3>& GetColliderTriangles() const { return m_Collider; }

    static CGAUnitManager& getSingleton();
    static CGAUnitManager* getSingletonPtr();

private:
    void LoadIdTable(const std::string& file, const char* rowName, std::map<std::string, std::string>& table);
    // The file loaders above, for a root element that is the first one (null) or
    // the one of that name.
    bool LoadUnitTemplateDocument(const std::string& file, const std::string& group, const char* rootName);
    bool LoadPartDocument(const std::string& file, const char* rootName);
    void LoadCollider();
    // The template-driven steps of creation, on a fresh unit.
    void BuildUnit(CGAUnit& unit, CGAUnitTemplate& unitTemplate);
    // Files or unfiles a unit in a cell of the grid (the cell must be on the grid).
    void LinkIntoCell(CGAUnit* unit, int cx, int cz);
    void UnlinkFromCell(CGAUnit* unit);
    // Clears every pointer to the unit held elsewhere, then deletes it.
    void DeleteUnit(CGAUnit* unit);
    bool IsPickable(CGAUnit* unit) const;
    // Takes a unit leaving the live list out of the name index.
    void ForgetUnitName(CGAUnit* unit);

    struct Cell {
        CGAUnit* Head = nullptr;
        CGAUnit* Tail = nullptr;
    };

    Ogre::SceneManager* m_SceneManager;
    Ogre::SceneNode* m_RootNode = nullptr;
    int m_IdCounter = 0;
    std::vector<Cell> m_Cells;
    std::vector<CGAUnit*> m_Units;
    // The live units by unit name: creation looks every new name up, and a wave
    // may make thousands of units in one frame.
    std::unordered_map<std::string, CGAUnit*> m_UnitsByName;
    std::vector<CGAUnit*> m_RemovalList;
    CGAUnit* m_SelectedUnit = nullptr;
    std::vector<Ogre::Vector3> m_Collider;
    bool m_EnemyPresent = false;
    std::vector<CGAUnitListener*> m_Listeners;
    std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::map<std::string, CGAUnitTemplate> m_Templates;
    // Actions of templates defined again; live units may still play them.
    std::vector<std::unique_ptr<CGAUnitAction>> m_RetiredActions;
    std::map<std::string, std::unique_ptr<CGAUnitPart>> m_PartTable;
    std::vector<std::unique_ptr<CGAUnitPart>> m_ReplacedParts;
    std::set<std::string> m_Reported;
    std::map<std::string, std::string> m_NpcTable;
    std::map<std::string, std::string> m_CritterTable;
};
