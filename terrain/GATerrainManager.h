#pragma once
// The loaded map: its vertex heights, the logic and obstacle grids that the game
// rules read, the static definitions, the map's lights, the path finder and the
// terrain's drawing (light and colour maps, texture blending, tiles).
//
// Ownership: start-up creates the one instance on the scene manager; it lives
// until the process ends. LoadMap builds a map and UnloadMap releases everything
// the map made (tiles, blend with its materials, light and colour maps, water,
// static objects, point lights, grass, grids, heights, scene nodes, path finder),
// except the main light "mainlight", which stays in the scene, and the scene
// effects, which the effect manager owns: the unload only ends them through the
// scene-effect hook.
// The level start unloads before it loads.
//
// Edit mode, fixed at construction, adds the map editor: brushes over heights,
// grids, light, colour and blend maps, the obstacle overlay, and SaveMap, which
// writes the map and its side files back. The game runs with it off.
//
// Frame order: Update runs once per tick after the effect update and before the
// camera controller's update: pending objects stream in around the look-at
// point, animated objects advance, the grass pages follow the camera, the
// water's refraction is rendered when submerged ground is in view, and objects
// between the camera and its look-at point fade. Every query is answerable without a map: grids read
// 0, heights are 0, the path finder is null and picks fall back to the ground box.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <OgreColourValue.h>
#include <OgreCompositorInstance.h>
#include <OgreMaterial.h>
#include <OgreQuaternion.h>
#include <OgreRay.h>
#include <OgreSingleton.h>
#include <OgreVector.h>

namespace Ogre {
class Entity;
class Light;
class SceneManager;
class SceneNode;
class Technique;
} // namespace Ogre
class TiXmlDocument;
class TiXmlElement;
class CGACoverageMap;
class CGAPathFinder;
class CGATerrainBlend;
class CGATerrainTile;
class CGAGrassPager;
class CGATerrainWater;

// How the terrain reaches the effects, which live above it: start-up registers
// the effect manager. The terrain keeps the names of its scene effects only, so
// that an effect that a level reset destroyed is never touched again.
class CGASceneEffectHook {
public:
    virtual ~CGASceneEffectHook() = default;
    // A listed effect of that definition at the position, with scale and
    // orientation; the name of its node, or empty when none could be made.
    virtual std::string CreateSceneEffect(const std::string& name, const Ogre::Vector3& position,
                                          const Ogre::Vector3& scale, const Ogre::Quaternion& orientation) = 0;
    // Ends the live effect of that node name (its lifetime becomes 0); nothing
    // when no such effect lives any more.
    virtual void EndSceneEffect(const std::string& nodeName) = 0;
};

// The grass's height callback: the ground height at world (x, z) of the terrain
// manager given as user data (the one instance when null); 0 without either.
float TerrainHeightFunction(float x, float z, void* userData);

// One entry of the static list: what a placed static object is made of.
struct StaticObjectDef {
    std::string Mesh;
    std::string Flash; // kept for the map files; the game does not use it
    Ogre::Vector3 Scale = Ogre::Vector3::UNIT_SCALE;
};

// A created static object, filed under its scene node's name.
struct StaticObjectRecord {
    std::string Name; // the definition's name
    Ogre::SceneNode* Node = nullptr;
    Ogre::Entity* Entity = nullptr;
    int Collidable = 0; // 1 when the mesh has collision parts
    int Render = 0;     // written back by map saving
};

// One mesh a deferred object waits for; the ticket comes from the preloader.
struct PendingMeshLoad {
    bool Requested = false;
    std::string Mesh;
    unsigned long Ticket = 0;
};

// A static object recorded for creation once the camera comes near its tile.
struct PendingStaticObject {
    std::string Name;
    Ogre::Vector3 Position = Ogre::Vector3::ZERO;
    Ogre::Vector3 Scale = Ogre::Vector3::UNIT_SCALE;
    Ogre::Quaternion Orientation = Ogre::Quaternion::IDENTITY;
    std::vector<PendingMeshLoad> Meshes;
};
using TilePendingList = std::vector<PendingStaticObject>;

// An object between the camera and its look-at point, fading out or back in.
struct FadeEntry {
    float Alpha = 1.0f;
    Ogre::Entity* Entity = nullptr; // not owned
    bool Hit = false;
};

// A scene effect the map placed: the node the effect manager made and what the
// map file said of it, so that map saving can write it back.
struct SceneEffectRecord {
    std::string Node; // the node's name; the effect manager owns the node
    std::string Name; // the effect definition
    Ogre::Vector3 Position = Ogre::Vector3::ZERO;
    Ogre::Vector3 Scale = Ogre::Vector3::UNIT_SCALE;
    Ogre::Quaternion Orientation = Ogre::Quaternion::IDENTITY;
};

// Raw heights count 250 a world unit. The main camera draws nothing farther than
// 20000 units (its far clip): ground above that is out of every view, and the
// units standing on it with it. Maps are refused above it, and the editor keeps
// to it, so that what it saves loads again.
constexpr uint32_t kRawPerWorldUnit = 250;
constexpr uint32_t kMaxRawHeight = 20000 * kRawPerWorldUnit;

// A compositor listener so that a screen effect can be hung on the map's
// look; the game has none, so the hooks change nothing.
class CGATerrainManager : public Ogre::CompositorInstance::Listener, public Ogre::Singleton<CGATerrainManager> {
public:
    // Registers the instance; tile size 8, Step 1, Scale 2 until a map says
    // otherwise; grey shadows, none for the effect and decoration queue groups.
    // In edit mode also reads "editconfig.xml" of the working folder and the brushes.
    CGATerrainManager(Ogre::SceneManager* sceneManager, bool editMode);
    // Unloads the map; the main light stays with the scene.
    ~CGATerrainManager() override;
    // The compositor's material hook: nothing to set up.
    void notifyMaterialSetup(Ogre::uint32 passId, Ogre::MaterialPtr& material) override;

    // The per-frame step (the drawing parts of the map join it as they land).
    void Update();
    // Texture-modulative shadows when true, none when false.
    void SetShadowsEnabled(bool enabled);

    // Loads a map document and its side files with tiles of tileSize vertices.
    // A previously loaded map is unloaded first. Returns false, with the reason
    // logged, when the map file or its paint data cannot be read or the Scene is
    // unusable; the manager is then left without a map.
    bool LoadMap(const std::string& mapFile, unsigned tileSize);
    // Releases everything the loaded map made; safe without a map.
    void UnloadMap();
    // Called by a successful LoadMap with the map's unit list files ("mob_" and
    // "npc_" + map name + ".unit"). The unit manager lives above the terrain, so
    // start-up connects the two.
    void SetUnitListLoader(std::function<void(const std::string&)> loader) { m_UnitListLoader = std::move(loader); }
    bool HasMap() const { return m_HasMap; }

    // Reads a static list file ("Static"/"Object") into the definitions; the
    // first definition of a name wins. False when the file cannot be read.
    bool LoadStaticList(const std::string& file);
    // Copies the definition of that name; false when it is not defined.
    bool FindStaticDef(const std::string& name, StaticObjectDef& out) const;
    // Creates a static object of a definition at once (queue 55, or 50 and
    // registered with the collision grid when its mesh has collision parts;
    // tall ones become occluders). Outside edit mode a deferred object is only
    // recorded for its tile. Null for an unknown name, a deferred object, or a
    // mesh that cannot be loaded (logged).
    Ogre::SceneNode* CreateStaticObject(const std::string& name, const Ogre::Vector3& position,
                                        const Ogre::Vector3& scale, const Ogre::Quaternion& orientation,
                                        bool deferred);
    // Records a deferred object in the list of the tile under its position;
    // unknown names and positions off the map record nothing.
    void AddPendingObject(const std::string& name, const Ogre::Vector3& position, const Ogre::Vector3& scale,
                          const Ogre::Quaternion& orientation);
    // Creates every recorded object now, tile by tile, and empties the table.
    void CreatePendingObjects();
    // Recorded objects still waiting, over all tiles.
    size_t GetPendingCount() const;
    // Gives every pass of the entity's materials the object programs and the
    // colours of "unit_build", blended by alpha (the materials are shared).
    void SetupObjectMaterials(Ogre::Entity* entity);
    // Custom parameter 0 = (0, 0, 0, 1) on every sub-entity; sub-entities whose
    // material name ends in "collide" are hidden. True when there is one.
    bool PrepareCollideParts(Ogre::Entity* entity);
    // Unloads the materials of every sub-entity.
    void UnloadEntityMaterials(Ogre::Entity* entity);
    const std::map<std::string, StaticObjectRecord>& GetStaticObjects() const { return m_StaticObjects; }
    const std::map<std::string, StaticObjectRecord>& GetAnimatedObjects() const { return m_AnimatedObjects; }
    const std::vector<FadeEntry>& GetFadeList() const { return m_FadeList; }

    // A point light of that name, the map's until it is unloaded; null, logged,
    // when the scene has a light of that name already (the main light, or a name
    // the map gives twice).
    Ogre::Light* CreatePointLight(const std::string& name, const Ogre::Vector3& position,
                                  const Ogre::ColourValue& colour, float range, float constant, float linear,
                                  float quadratic);

    // A scene effect through the registered hook, entered in the scene-effect
    // table under its node name; empty without a hook or when none was made.
    std::string CreateSceneEffect(const std::string& name, const Ogre::Vector3& position,
                                  const Ogre::Vector3& scale = Ogre::Vector3::UNIT_SCALE,
                                  const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY);
    void SetSceneEffectHook(CGASceneEffectHook* hook) { m_SceneEffectHook = hook; }
    CGASceneEffectHook* GetSceneEffectHook() const { return m_SceneEffectHook; }
    const std::vector<std::string>& GetSceneEffects() const { return m_SceneEffects; }
    // What the map placed for that node name; null when it is no scene effect.
    const SceneEffectRecord* FindSceneEffect(const std::string& node) const;
    const std::map<std::string, Ogre::Light*>& GetPointLights() const { return m_PointLights; }

    // A grass patch of kind `id` at the position (its height follows the
    // ground), turned by yaw degrees and scaled; unknown kinds are skipped.
    void AddGrass(int id, const Ogre::Vector3& position, float yaw, float scale);
    // The grass kind of that template entity, or -1 (map saving).
    int GetGrassId(const Ogre::Entity* entity) const;
    CGAGrassPager* GetGrass() const { return m_Grass.get(); }
    // The map's water; null when the map has none.
    CGATerrainWater* GetWater() const { return m_Water.get(); }
    // Called after a collidable object joins the collision grid, so that the
    // units (above the terrain) can be placed anew; start-up connects it.
    void SetCollidablesChangedHandler(std::function<void()> handler) { m_CollidablesChanged = std::move(handler); }

    // World height of the terrain at world (x, z), objects ignored.
    float GetHeightAt(float x, float z) const;
    // Sets point.y to the ground under it. With onObjects a collidable object
    // under the point may carry it instead; returns whether a ray hit one.
    bool SnapToGround(Ogre::Vector3& point, bool onObjects) const;

    // Grid bytes of cell (x, z); coordinates are clamped into the grid (negative
    // ones to 0). 0 without a grid; the setters do nothing then.
    uint8_t GetLogicValue(int x, int z) const { return ReadGrid(m_Logic, x, z); }
    uint8_t GetObstacleValue(int x, int z) const { return ReadGrid(m_Obstacle, x, z); }
    void SetLogicValue(int x, int z, uint8_t value) { WriteGrid(m_Logic, x, z, value); }
    void SetObstacleValue(int x, int z, uint8_t value) { WriteGrid(m_Obstacle, x, z, value); }
    // The obstacle grid itself, row by row along x (empty without a map), for
    // searches that read many cells and check the bounds once themselves.
    const std::vector<uint8_t>& GetObstacleGrid() const { return m_Obstacle; }
    // Grid size in cells (GW along x, GD along z); 0 without a map.
    float GetGridWidth() const { return static_cast<float>(m_GridWidth); }
    float GetGridDepth() const { return static_cast<float>(m_GridDepth); }
    int GridWidth() const { return m_GridWidth; }
    int GridDepth() const { return m_GridDepth; }
    // The map's path finder; null without a map.
    CGAPathFinder* GetPathFinder() const { return m_PathFinder.get(); }

    // The point the ray hits: a collidable object unless terrainOnly, else the
    // ground box of the map (y from -1 to 0 over the map's extent), else (0,0,0).
    Ogre::Vector3 PickTerrain(Ogre::Ray ray, int unused, bool terrainOnly) const;

    // Raw height / 250 of vertex (i, j), coordinates clamped into the vertex grid.
    float GetVertexHeight(int i, int j) const;
    // The stored raw height of vertex (i, j), clamped the same way; 0 without heights.
    uint32_t GetRawHeight(int i, int j) const;
    // Unit normal of the terrain at vertex coordinates (terrain units on all axes).
    Ogre::Vector3 GetVertexNormal(float i, float j) const;
    // The same at world (x, z).
    Ogre::Vector3 GetNormalAt(float x, float z) const;
    float GetVertexColumns() const { return static_cast<float>(m_VertexColumns); }
    float GetVertexRows() const { return static_cast<float>(m_VertexRows); }
    // Index of the tile holding vertex (i, j), row by row; -1 outside the tiles.
    int GetTileIndex(int i, int j) const;
    // The tile holding vertex (i, j); null outside the tiles or without a map.
    CGATerrainTile* GetTileAt(int i, int j) const;
    size_t GetTileCount() const { return m_Tiles.size(); }
    // Tile n, row by row; null past the last.
    CGATerrainTile* GetTile(size_t n) const;
    // The colour-map and light-map texel (i, j) as (r, g, b, 1) in 0..1, clamped
    // into the map; white without a map.
    Ogre::ColourValue GetColourMapColour(int i, int j) const;
    Ogre::ColourValue GetLightMapColour(int i, int j) const;
    CGACoverageMap* GetColourMap() const { return m_ColourMap.get(); }
    CGACoverageMap* GetLightMap() const { return m_LightMap.get(); }
    // The map's texture blending; null without a terrain.
    CGATerrainBlend* GetBlend() const { return m_Blend.get(); }
    // Sets the base layer of vertex (i, j) in the blending.
    void SetBaseLayer(int i, int j, int layer);
    // Rebuilds every tile's mesh; with regroup the cells are grouped anew.
    void RebuildTiles(bool regroup);
    // Every tile's grid overlay on or off (terrain editor).
    void ShowTileGrids();
    void HideTileGrids();

    float GetStep() const { return static_cast<float>(m_Step); }
    float GetScale() const { return static_cast<float>(m_Scale); }
    unsigned GetTileSize() const { return m_TileSize; }
    unsigned GetTileColumns() const { return m_TileColumns; }
    unsigned GetTileRows() const { return m_TileRows; }
    const std::string& GetMapName() const { return m_MapName; }
    Ogre::SceneManager* GetSceneManager() const { return m_SceneManager; }
    Ogre::SceneNode* GetRootNode() const { return m_RootNode; }
    Ogre::SceneNode* GetStaticRootNode() const { return m_StaticRootNode; }
    Ogre::Light* GetMainLight() const { return m_MainLight; }
    // The map's paint data, 2 bytes per vertex entry (Width x Height entries);
    // empty when the map has none or its file was unusable: every vertex then
    // takes base layer 0.
    const std::vector<uint8_t>& GetPaintData() const { return m_PaintData; }

    // Both root nodes with their children, and the water.
    void SetVisible(bool visible);
    // The static root node with its children.
    void SetStaticObjectsVisible(bool visible);
    // The map's MapInfo strings.
    void SetMapInfo(const std::string& name, const std::string& position, const std::string& intro);
    void GetMapInfo(std::string& name, std::string& position, std::string& intro) const;
    // The map's FantasyCompositor values (stored and saved only).
    void SetFantasyValues(float lum, float contrast, float soft, float black);
    void GetFantasyValues(float& lum, float& contrast, float& soft, float& black, bool& enabled) const;
    // The screen-effect switch ("Bloom" of game.cfg, read after each map with
    // terrain): only recorded, no effect is drawn.
    void SetFantasyEnabled(bool enabled) { m_FantasyEnabled = enabled; }

    // ---- Map editor (edit mode) ----
    bool IsEditMode() const { return m_EditMode; }
    // Reads an editor configuration (TerrainEditConfig / LogicColour) into the
    // logic-colour table; false, with the reason logged, when it is unusable.
    bool LoadEditConfig(const std::string& file);
    // The colour shown for a logic value; false when the table has none.
    bool GetLogicColour(uint8_t value, Ogre::ColourValue& out) const;
    // Disc brushes (true) or square brushes (false); the disc set at first.
    void SelectBrushShape(bool disc);
    // Strength 0..1 of pixel (i, j) of brush b (2b + 1 pixels a side, b up to
    // 15); 0 outside the brush.
    float GetBrushStrength(int b, int i, int j) const;
    // The obstacle overlay (edit mode, with a map): the obstacle grid (true) or blank (false).
    void ShowObstacleOverlay(bool show);
    CGACoverageMap* GetObstacleOverlay() const { return m_ObstacleOverlay.get(); }
    // Adds the overlay pass "Obstacle" to a terrain material's technique (edit mode only).
    void AddObstaclePass(Ogre::Technique* technique);
    // Uploads the whole blend map and recomputes the water's alpha map.
    void RefreshBlendAndWater();

    // Height brushes over the vertices within radius r of world (x, z); row 0
    // and column 0 keep their heights; heights stay within 0..2^32 - 1.
    void RaiseHeight(int x, int z, int r, int amount);
    void LowerHeight(int x, int z, int r, int amount);
    // Moves each height by step towards target.
    void LevelHeight(int x, int z, int r, int step, int target);
    // LevelHeight towards the centre vertex's height.
    void FlattenHeight(int x, int z, int r, int step);
    // Sets every grid cell of the square of half-width r + 1 around world (x, z) to value.
    void PaintLogic(int x, int z, int r, uint8_t value);
    void PaintObstacle(int x, int z, int r, uint8_t value);
    // Moves the colour-map or light-map texels under brush b towards colour.
    void PaintColourMap(int x, int z, int brush, const Ogre::ColourValue& colour, float strength);
    void PaintLightMap(int x, int z, int brush, const Ogre::ColourValue& colour, float strength);
    // Raises or lowers the blend map's alpha under brush b (never below floor).
    void RaiseBlendAlpha(int x, int z, int brush, float strength);
    void LowerBlendAlpha(int x, int z, int brush, float strength, int floor);
    // Paints blend texture t into the blend map under brush b.
    void PaintBlendTexture(float x, float z, int texture, int brush, float strength);
    // Sets the base layer of the vertices within radius r (a layer past the
    // terrain textures clears them).
    void PaintBaseLayer(int x, int z, int layer, int r);
    // Adds red x 255 x scale of an image (group "General") to every height; an
    // image smaller than the vertex grid changes nothing.
    void AddHeightImage(const std::string& image, float scale);
    // Stores a raw height (truncated, within 0..2^32 - 1) at vertex (i, j), clamped into the grid.
    void SetRawHeight(int i, int j, float value);
    // Places an object of a definition at once on the ground at world (x, z)
    // with the definition's scale and no turn; null for an unknown name.
    Ogre::SceneNode* PlaceStaticObject(const std::string& name, float x, float z);
    // Destroys a created static object by its node name and takes it out of the
    // tables, the collision grid and the fade list; false when there is none.
    bool RemoveStaticObject(const std::string& nodeName);
    // Ends a scene effect by its node name and drops it from the table; false
    // when the map has none of that name.
    bool RemoveSceneEffect(const std::string& nodeName);
    // Deletes the grass patches of every kind within radius of the position
    // (on the ground plane); the number deleted.
    size_t RemoveGrass(const Ogre::Vector3& position, float radius);
    // The folder prefix of saved files ("" the working directory).
    void SetSavePath(const std::string& path) { m_SavePath = path; }
    // Writes the map document and its side files under the save path. Every file
    // is written beside its old one first and replaces it only when all were
    // written: false, with the reason logged, leaves the old files as they were.
    bool SaveMap(int unused);

    static CGATerrainManager& getSingleton();
    static CGATerrainManager* getSingletonPtr();

private:
    // The tiles around changed vertices, rebuilt once each.
    using TileSet = std::vector<CGATerrainTile*>;
    void MarkTilesAround(int a, int b, TileSet& tiles) const;
    void RebuildMarked(const TileSet& tiles, bool regroup);
    template <typename F> void ForVertexDisc(int x, int z, int r, bool layersChanged, F change);
    template <typename F> void ForHeightBrush(int x, int z, int r, F change);
    void PaintGrid(std::vector<uint8_t>& grid, int x, int z, int r, uint8_t value, bool logic);
    void PaintCoverage(CGACoverageMap* map, int x, int z, int brush, const Ogre::ColourValue& colour, float strength);
    void ChangeBlendAlpha(int x, int z, int brush, float amount, int floor);
    void LoadBrushes();
    void CreateObstacleOverlay();
    const std::vector<std::vector<float>>& Brushes() const { return m_DiscBrush ? m_DiscBrushes : m_RectBrushes; }

    // Index of grid cell (x, z) clamped into a grid that is not empty.
    size_t ClampedCell(int x, int z) const
    {
        x = x < 0 ? 0 : (x >= m_GridWidth ? m_GridWidth - 1 : x);
        z = z < 0 ? 0 : (z >= m_GridDepth ? m_GridDepth - 1 : z);
        return static_cast<size_t>(x) + static_cast<size_t>(z) * static_cast<size_t>(m_GridWidth);
    }
    uint8_t ReadGrid(const std::vector<uint8_t>& grid, int x, int z) const
    {
        return grid.empty() ? 0 : grid[ClampedCell(x, z)];
    }
    void WriteGrid(std::vector<uint8_t>& grid, int x, int z, uint8_t value)
    {
        if (!grid.empty())
            grid[ClampedCell(x, z)] = value;
    }
    // Index of vertex (i, j) clamped into the vertex grid (heights must exist).
    size_t ClampedVertex(int i, int j) const;
    void LoadSceneObjects(const TiXmlElement* scene);
    void LoadGrass(const TiXmlElement* scene);
    void LoadSceneEffects(const TiXmlElement* scene);
    void LoadWater(const TiXmlElement* terrain);
    void UnloadSceneObjects();
    void StreamPendingObjects();
    void AnimateObjects();
    void UpdateWaterRefraction();
    void UpdateFading();
    void SetEntityAlpha(Ogre::Entity* entity, float alpha);
    float InterpolateHeight(float x, float z) const;
    bool LoadMapDocument(const std::string& mapFile, unsigned tileSize);
    // Light and colour maps and the blending of the Scene's terrain; false when
    // the terrain is too large to draw or its paint data file cannot be opened.
    bool LoadTerrainDrawing(const TiXmlElement* scene, const std::string& mapFile, long width, long height);
    // One tile per tile position, row by row.
    void CreateTiles();
    void UnloadTerrainDrawing();
    // Reads a raw side file of at most `size` bytes, in whole entries of `unit`
    // bytes, into the start of `out`; a shorter file is logged and the rest of
    // `out` keeps its values; a larger or wrongly shaped one is logged and
    // leaves `out` as it was (false).
    bool ReadSideFile(const std::string& file, const char* what, size_t size, size_t unit, uint8_t* out) const;

    Ogre::SceneManager* m_SceneManager;
    Ogre::SceneNode* m_RootNode = nullptr;
    Ogre::SceneNode* m_StaticRootNode = nullptr;
    Ogre::Light* m_MainLight = nullptr;
    std::map<std::string, StaticObjectDef> m_StaticDefs;
    std::map<std::string, Ogre::Light*> m_PointLights;
    std::unique_ptr<TiXmlDocument> m_Document;
    std::unique_ptr<CGAPathFinder> m_PathFinder;
    std::unique_ptr<CGACoverageMap> m_LightMap;
    std::unique_ptr<CGACoverageMap> m_ColourMap;
    std::unique_ptr<CGATerrainBlend> m_Blend;
    std::vector<std::unique_ptr<CGATerrainTile>> m_Tiles;
    std::unique_ptr<CGACoverageMap> m_ObstacleOverlay;
    std::vector<TilePendingList> m_Pending;
    std::map<std::string, StaticObjectRecord> m_StaticObjects;
    std::map<std::string, StaticObjectRecord> m_AnimatedObjects;
    std::vector<FadeEntry> m_FadeList;
    std::vector<std::string> m_SceneEffects; // node names; the effect manager owns the nodes
    std::map<std::string, SceneEffectRecord> m_SceneEffectRecords; // by node name
    CGASceneEffectHook* m_SceneEffectHook = nullptr;
    std::unique_ptr<CGAGrassPager> m_Grass;
    std::vector<Ogre::Entity*> m_GrassKinds; // template entities; the index is the grass id
    std::vector<Ogre::MaterialPtr> m_GrassMaterials; // clones of "grass_mat"
    std::function<void()> m_CollidablesChanged;
    std::unique_ptr<CGATerrainWater> m_Water;
    int m_ObjectCounter = 0;
    uint32_t m_LastFadeCheck = 0;

    std::vector<uint32_t> m_Heights;
    std::vector<uint8_t> m_Obstacle;
    std::vector<uint8_t> m_Logic;
    std::vector<uint8_t> m_PaintData;

    bool m_HasMap = false;
    bool m_EditMode = false;
    bool m_DiscBrush = true;
    std::map<uint8_t, Ogre::ColourValue> m_LogicColours;
    std::vector<std::vector<float>> m_DiscBrushes; // 16 brushes of (2b + 1)^2 strengths, row by row
    std::vector<std::vector<float>> m_RectBrushes;
    std::string m_SavePath;
    float m_HeightDivisor = 250.0f;
    int m_Step = 1;
    int m_Scale = 2;
    unsigned m_TileSize = 8;
    unsigned m_TileColumns = 0;
    unsigned m_TileRows = 0;
    int m_VertexColumns = 0;
    int m_VertexRows = 0;
    int m_GridWidth = 0;
    int m_GridDepth = 0;
    std::string m_MapName;
    std::string m_MapFile; // the file of the loaded map, named in error lines
    std::function<void(const std::string&)> m_UnitListLoader;

    std::string m_MapInfoName, m_MapInfoPosition, m_MapInfoIntro;
    float m_FantasyLum = 1.2f, m_FantasyContrast = 1.4f, m_FantasySoft = 0.3f, m_FantasyBlack = 0.0f;
    bool m_FantasyEnabled = false;
};
