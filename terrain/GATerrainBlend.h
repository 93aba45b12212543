#pragma once
// The textures of the loaded map and which of them lie on each terrain cell:
// terrain textures painted per vertex (a texture's index is the layer id of the
// paint data; entry 0 stands for no detail and is never drawn), blend textures
// in four slots per tile weighted by the blend map, and the materials that draw
// a group of cells.
//
// Ownership: the map loader creates one blend per map and the terrain manager
// deletes it at unload; the blend owns its blend map "BlendTerrain" and the
// materials it clones, and removes both (with textures nobody else holds) when
// deleted. Transition indices are computed lazily: a change of a vertex's base
// layer marks its four cells, and the next GetCellLayers computes them.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <OgreMaterial.h>

class CGACoverageMap;

struct TerrainLayerDef {
    std::string Name;
    int Layer = 0;  // blend textures: the slot 0..3 the texture takes when painted
    int Height = 0; // terrain textures: repeats across a tile along z; 0 and -1 select an atlas
    int Width = 0;  // ... along x; 0 selects the 8 x 4 atlas, -1 the 4 x 4 atlas
};

struct CellLayer {
    int Layer = 0;       // terrain texture id
    int Transition = 0;  // -1 not yet computed, 0 to be removed, 1..14 a transition, 15..31 a full tile
    int Height = 0;
    int Width = 0;
};

class CGATerrainBlend {
public:
    // Paint data for (cellsX + 1) x (cellsZ + 1) vertex entries, every byte 128,
    // and the blend map of (4 cellsX + 4) x (4 cellsZ + 4) texels.
    CGATerrainBlend(unsigned cellsX, unsigned cellsZ);
    ~CGATerrainBlend();
    CGATerrainBlend(const CGATerrainBlend&) = delete;
    CGATerrainBlend& operator=(const CGATerrainBlend&) = delete;

    // Appends a terrain texture; its index is its layer id.
    void AddTerrainTexture(const std::string& name, int height, int width);
    // Appends a blend texture; its slot is clamped to 0..3.
    void AddBlendTexture(const std::string& name, int layer);
    // Records the four blend-texture slots of a tile; the first record of a tile wins.
    void SetTileLayers(int tile, int slot0, int slot1, int slot2, int slot3);
    // The tile's slots; false (out untouched) when the tile has none.
    bool GetTileLayers(int tile, std::array<int, 4>& out) const;
    // Empties the terrain textures and puts entry 0 back.
    void ResetTerrainTextures();
    int GetTerrainTextureCount() const { return static_cast<int>(m_TerrainTextures.size()); }
    // The name of terrain texture `index`, empty when there is none.
    std::string GetTerrainTextureName(int index) const;
    int GetBlendTextureCount() const { return static_cast<int>(m_BlendTextures.size()); }
    // Blend texture `index`: its name and slot; false (outs untouched) when there is none.
    bool GetBlendTexture(int index, std::string& name, int& layer) const;
    // Gives terrain texture `index` another texture; the cached materials that
    // draw it take the new one at once. False for an index without texture.
    bool RenameTerrainTexture(int index, const std::string& name);
    // Removes terrain texture `index` (never entry 0): its vertices lose their
    // detail and the textures after it move down one id, in the paint data and
    // the cells alike. The cached materials are released; the tiles must be
    // rebuilt with regrouping. False for entry 0 or an index without texture.
    bool RemoveTerrainTexture(int index);
    // The material whose technique 0, pass 1, unit 0 SetBaseTexture sets ("terrain_").
    void SetBaseMaterialName(const std::string& name) { m_BaseMaterialName = name; }
    const std::string& GetBaseMaterialName() const { return m_BaseMaterialName; }
    // False when the base material has no such texture unit.
    bool SetBaseTexture(const std::string& texture);

    // Bytes of paint data: 2 per vertex entry.
    unsigned GetPaintDataSize() const { return static_cast<unsigned>(m_PaintData.size()); }
    // Entry of vertex (x, z) in the stored layout: x + z * cellsZ, x clamped to
    // 0..cellsZ and z to 0..cellsX.
    unsigned GetVertexIndex(int x, int z) const;
    const std::vector<uint8_t>& GetPaintData() const { return m_PaintData; }
    // Byte 0 (base layer) or 1 (full-cell variant) of the entry of vertex (x, z).
    uint8_t GetPaintByte(int x, int z, int byte) const;
    // Writes the vertex's full-cell variant.
    void SetVariant(int x, int z, uint8_t variant);
    // Sets the vertex's base layer and adds the layer to the cells it touches.
    void AddLayerAt(int x, int z, int layer);
    // Sets the vertex's base layer to 0 and marks the layers of its cells for removal.
    void ClearLayerAt(int x, int z);
    // With loading set, full cells take the stored variant instead of a random one.
    void SetLoading(bool loading) { m_Loading = loading; }

    // The layers of cell (x, z), lowest first, their transitions brought up to
    // date; a cell outside the blend reads the nearest cell.
    const std::vector<CellLayer>& GetCellLayers(int x, int z);
    // Height and Width of terrain texture `layer` and the cell's transition for
    // it (0 when the cell lacks the layer); true when the cell holds it.
    bool GetLayerInfo(int x, int z, int layer, CellLayer& out) const;
    // The transition of `layer` on cell (x, z) from the base layers of its corners.
    int GetTransitionIndex(int x, int z, int layer) const;
    // The material for a group of layers on a tile, cloned from "Newterrain_" +
    // the layer count and shared by every group with the same slots and layers.
    Ogre::MaterialPtr GetMaterial(const std::vector<int>& layers, int tile);

    // Paints blend texture `texture` by `amount` into texel (x, y) of the blend
    // map (not uploaded); true when the tile's slot changed to that texture.
    bool PaintBlend(unsigned x, unsigned y, int texture, int amount, int tile);
    CGACoverageMap* GetBlendMap() const { return m_BlendMap.get(); }
    void UploadBlendMap();
    void UploadBlendRect(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
    size_t GetMaterialCount() const { return m_Materials.size(); }

private:
    std::vector<CellLayer>& CellList(int x, int z);
    int FullVariant(int x, int z) const;
    // The cells that a vertex touches, inside the blend only.
    template <typename F> void ForCellsAround(int x, int z, F f);
    // Unloads the cached materials and removes them from the material manager.
    void ReleaseMaterials();

    std::vector<TerrainLayerDef> m_TerrainTextures;
    std::vector<TerrainLayerDef> m_BlendTextures;
    std::vector<std::vector<CellLayer>> m_CellLayers;
    std::map<int, std::array<int, 4>> m_TileSlots;
    std::vector<uint8_t> m_PaintData;
    std::map<std::string, Ogre::MaterialPtr> m_Materials;
    std::unique_ptr<CGACoverageMap> m_BlendMap;
    std::string m_BaseMaterialName = "terrain_";
    unsigned m_CellsX;
    unsigned m_CellsZ;
    bool m_Loading = false;
};
