/*
 * Keeps the terrain's texture layering: two bytes per grid vertex (a base layer id and a variant),
 * a per-cell list of up to four layers whose transition tile is computed lazily, a coverage
 * texture with four texels per cell along each axis holding blend weights, and a cache of
 * materials cloned per slot and layer combination. Painting goes through AddLayerAt and
 * ClearLayerAt, which rewrite the vertex byte and mark the surrounding cells stale; GetCellLayers
 * then resolves and prunes those lists before GetMaterial builds or reuses a material for them.
 * PaintBlend edits coverage texels, which reach the GPU only after an upload. Removing a texture
 * renumbers layers and drops cached materials.
 */
#include "GATerrainBlend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include "GACoverageMap.h"
#include "GADataFile.h"

namespace {
constexpr int kFirstFull = 15;
constexpr int kLastFull = 31;
constexpr int kFirstTerrainUnit = 5;
} // namespace

CGATerrainBlend::CGATerrainBlend(unsigned cellsX, unsigned cellsZ) : m_CellsX(cellsX), m_CellsZ(cellsZ)
{
    // One entry per grid vertex: 2 by 2 cells give 3 times 3 = 9 entries, hence 18 paint bytes,
    // each starting at 128.
    const size_t entries = static_cast<size_t>(cellsX + 1) * (cellsZ + 1);
    m_PaintData.assign(entries * 2, 128);
    m_CellLayers.resize(entries);
    ResetTerrainTextures();
    m_BlendMap.reset(new CGACoverageMap("BlendTerrain", Ogre::RGN_DEFAULT, 4 * cellsX + 4, 4 * cellsZ + 4, 4));
    // The last four texel rows and columns lie past the last cell and stay clear.
    for (unsigned y = 0; y < 4 * cellsZ; ++y)
        for (unsigned x = 0; x < 4 * cellsX; ++x)
            m_BlendMap->SetByte(x, y, 3, 255);
    m_BlendMap->Upload();
}

CGATerrainBlend::~CGATerrainBlend()
{
    // The materials go first: they hold the blend map and the layer textures.
    std::vector<std::string> textures;
    for (auto& entry : m_Materials)
        for (Ogre::Technique* technique : entry.second->getTechniques())
            for (Ogre::Pass* pass : technique->getPasses())
                for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
                    textures.push_back(unit->getTextureName());
    ReleaseMaterials();
    m_BlendMap.reset();
    // Textures that the materials loaded and nothing else holds leave with the map.
    Ogre::TextureManager& manager = Ogre::TextureManager::getSingleton();
    // Materials often share a texture, so names are deduplicated before the removal pass.
    std::sort(textures.begin(), textures.end());
    textures.erase(std::unique(textures.begin(), textures.end()), textures.end());
    for (const std::string& name : textures) {
        Ogre::ResourcePtr texture = manager.getResourceByName(name, Ogre::RGN_DEFAULT);
        // The +1 allows for the local texture pointer itself, so a count at that limit means only
        // the resource system and this function hold the texture.
        if (texture && texture.use_count() <= Ogre::ResourceGroupManager::RESOURCE_SYSTEM_NUM_REFERENCE_COUNTS + 1) {
            manager.remove(texture);
        }
    }
}

void CGATerrainBlend::ResetTerrainTextures()
{
    m_TerrainTextures.clear();
    TerrainLayerDef none;
    // Entry 0 is a reserved 1 by 1 placeholder: RemoveTerrainTexture refuses index 0 and
    // GetCellLayers drops layer 0, so painted layer ids start at 1.
    none.Name = "清理细节层";
    none.Height = 1;
    none.Width = 1;
    m_TerrainTextures.push_back(none);
}

void CGATerrainBlend::AddTerrainTexture(const std::string& name, int height, int width)
{
    TerrainLayerDef def;
    def.Name = name;
    def.Height = height;
    def.Width = width;
    m_TerrainTextures.push_back(def);
}

void CGATerrainBlend::AddBlendTexture(const std::string& name, int layer)
{
    TerrainLayerDef def;
    def.Name = name;
    // The layer picks one of the four blend slots; 7 becomes 3 and -1 becomes 0.
    def.Layer = std::clamp(layer, 0, 3);
    m_BlendTextures.push_back(def);
}

void CGATerrainBlend::SetTileLayers(int tile, int slot0, int slot1, int slot2, int slot3)
{
    // emplace leaves an existing entry untouched, so a tile keeps the slots it was first given;
    // PaintBlend is what changes them later.
    m_TileSlots.emplace(tile, std::array<int, 4>{slot0, slot1, slot2, slot3});
}

bool CGATerrainBlend::GetTileLayers(int tile, std::array<int, 4>& out) const
{
    auto it = m_TileSlots.find(tile);
    if (it == m_TileSlots.end())
        return false;
    out = it->second;
    return true;
}

void CGATerrainBlend::ReleaseMaterials()
{
    for (auto& entry : m_Materials) {
        entry.second->unload();
        Ogre::MaterialManager::getSingleton().remove(entry.second);
    }
    m_Materials.clear();
}

bool CGATerrainBlend::GetBlendTexture(int index, std::string& name, int& layer) const
{
    if (index < 0 || index >= GetBlendTextureCount())
        return false;
    name = m_BlendTextures[static_cast<size_t>(index)].Name;
    layer = m_BlendTextures[static_cast<size_t>(index)].Layer;
    return true;
}

bool CGATerrainBlend::RenameTerrainTexture(int index, const std::string& name)
{
    if (index < 0 || index >= GetTerrainTextureCount())
        return false;
    m_TerrainTextures[static_cast<size_t>(index)].Name = name;
    // A cache key is "terrainmat_", the four slots, then the group's layers,
    // each after a "_"; the k-th layer is drawn by unit kFirstTerrainUnit + k.
    for (auto& entry : m_Materials) {
        std::vector<int> ids;
        // For the key "terrainmat__0_1_2_3_5_7" the tokens are "", 0, 1, 2, 3, 5, 7; the empty one
        // is skipped, giving ids 0,1,2,3,5,7, so layer 5 sits in unit 5 and layer 7 in unit 6.
        std::istringstream in(entry.first.substr(std::strlen("terrainmat_")));
        for (std::string token; std::getline(in, token, '_');)
            if (!token.empty())
                ids.push_back(std::atoi(token.c_str()));
        Ogre::Pass* pass = entry.second->getTechnique(0)->getPass(0);
        for (size_t k = 4; k < ids.size(); ++k) {
            const size_t unit = kFirstTerrainUnit + (k - 4);
            if (ids[k] == index && unit < pass->getNumTextureUnitStates())
                pass->getTextureUnitState(static_cast<unsigned short>(unit))->setTextureName(name, Ogre::TEX_TYPE_2D);
        }
    }
    return true;
}

bool CGATerrainBlend::RemoveTerrainTexture(int index)
{
    // Index 0 is the reserved entry and cannot be removed.
    if (index <= 0 || index >= GetTerrainTextureCount())
        return false;
    m_TerrainTextures.erase(m_TerrainTextures.begin() + index);
    // Only the even bytes hold layer ids; removing 2 turns 2 into 0, 3 into 2 and leaves 1 as is,
    // while the variant bytes stay.
    for (size_t e = 0; e < m_PaintData.size(); e += 2) {
        if (m_PaintData[e] == index)
            m_PaintData[e] = 0;
        else if (m_PaintData[e] > index)
            --m_PaintData[e];
    }
    for (std::vector<CellLayer>& list : m_CellLayers) {
        list.erase(std::remove_if(list.begin(), list.end(), [index](const CellLayer& c) { return c.Layer == index; }),
                   list.end());
        for (CellLayer& c : list) {
            if (c.Layer > index)
                --c.Layer;
            c.Transition = -1;
        }
    }
    // The materials name textures by their old ids.
    ReleaseMaterials();
    return true;
}

bool CGATerrainBlend::SetBaseTexture(const std::string& texture)
{
    Ogre::MaterialPtr base = Ogre::MaterialManager::getSingleton().getByName(m_BaseMaterialName, Ogre::RGN_DEFAULT);
    // The texture goes to the first unit of the second pass, so the base material needs at least
    // two passes and a unit there.
    if (!base || base->getNumTechniques() == 0 || base->getTechnique(0)->getNumPasses() < 2 ||
        base->getTechnique(0)->getPass(1)->getNumTextureUnitStates() == 0)
        return false;
    base->getTechnique(0)->getPass(1)->getTextureUnitState(0)->setTextureName(texture, Ogre::TEX_TYPE_2D);
    return true;
}

std::string CGATerrainBlend::GetTerrainTextureName(int index) const
{
    return index >= 0 && index < GetTerrainTextureCount() ? m_TerrainTextures[static_cast<size_t>(index)].Name : "";
}

unsigned CGATerrainBlend::GetVertexIndex(int x, int z) const
{
    // The stored layout steps rows by the cells along z; the clamps follow it.
    const unsigned cx = static_cast<unsigned>(std::clamp(x, 0, static_cast<int>(m_CellsZ)));
    const unsigned cz = static_cast<unsigned>(std::clamp(z, 0, static_cast<int>(m_CellsX)));
    return cx + cz * m_CellsZ;
}

uint8_t CGATerrainBlend::GetPaintByte(int x, int z, int byte) const
{
    // Any nonzero byte selects the second, variant byte; zero selects the layer byte.
    return m_PaintData[2 * static_cast<size_t>(GetVertexIndex(x, z)) + (byte ? 1 : 0)];
}

void CGATerrainBlend::SetVariant(int x, int z, uint8_t variant)
{
    m_PaintData[2 * static_cast<size_t>(GetVertexIndex(x, z)) + 1] = variant;
}

template <typename F> void CGATerrainBlend::ForCellsAround(int x, int z, F f)
{
    // Visits the up to four cells that share vertex (x, z), namely cells x-1..x by z-1..z; at
    // vertex (0, 0) only cell (0, 0) is in range.
    for (int j = z - 1; j <= z; ++j)
        for (int i = x - 1; i <= x; ++i)
            if (i >= 0 && j >= 0 && i < static_cast<int>(m_CellsX) && j < static_cast<int>(m_CellsZ))
                f(CellList(i, j));
}

std::vector<CellLayer>& CGATerrainBlend::CellList(int x, int z)
{
    // Cells past the last one (the tiles reach one vertex column further than the
    // blend's cells) share the nearest cell's list.
    x = std::clamp(x, 0, std::max(0, static_cast<int>(m_CellsX) - 1));
    z = std::clamp(z, 0, std::max(0, static_cast<int>(m_CellsZ) - 1));
    return m_CellLayers[GetVertexIndex(x, z)];
}

void CGATerrainBlend::AddLayerAt(int x, int z, int layer)
{
    m_PaintData[2 * static_cast<size_t>(GetVertexIndex(x, z))] = static_cast<uint8_t>(layer);
    ForCellsAround(x, z, [layer](std::vector<CellLayer>& list) {
        // A layer already in the list is not added twice, but the whole list is still marked
        // stale.
        const bool present =
            std::any_of(list.begin(), list.end(), [layer](const CellLayer& c) { return c.Layer == layer; });
        if (!present) {
            list.push_back(CellLayer{layer, 0, 0, 0});
            // Lists stay sorted by ascending id; past four layers the lowest goes, so adding 5 to
            // [1,3,4,6] gives [3,4,5,6].
            std::stable_sort(list.begin(), list.end(),
                             [](const CellLayer& a, const CellLayer& b) { return a.Layer < b.Layer; });
            if (list.size() > 4)
                list.erase(list.begin());
        }
        for (CellLayer& c : list)
            c.Transition = -1;
    });
}

void CGATerrainBlend::ClearLayerAt(int x, int z)
{
    m_PaintData[2 * static_cast<size_t>(GetVertexIndex(x, z))] = 0;
    ForCellsAround(x, z, [](std::vector<CellLayer>& list) {
        // Transition 0 rather than -1 means the next GetCellLayers erases every layer of these
        // cells instead of recomputing them.
        for (CellLayer& c : list)
            c.Transition = 0;
    });
}

int CGATerrainBlend::FullVariant(int x, int z) const
{
    // While editing, a full cell gets a random full tile; the float from RangeRandom is truncated
    // to an int.
    if (!m_Loading)
        return static_cast<int>(Ogre::Math::RangeRandom(kFirstFull, kLastFull));
    // A stored variant outside the full tiles (maps written with 0 there) would
    // drop the layer or draw a transition on a full cell: it reads as the first full tile.
    const int stored = GetPaintByte(x, z, 1);
    return stored >= kFirstFull && stored <= kLastFull ? stored : kFirstFull;
}

int CGATerrainBlend::GetTransitionIndex(int x, int z, int layer) const
{
    // Corners (0,0), (1,0), (0,1), (1,1) set mask bits 8, 4, 2 and 1.
    const int corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    int mask = 0;
    int state = 0;
    for (int k = 0; k < 4; ++k) {
        const int base = GetPaintByte(x + corners[k][0], z + corners[k][1], 0);
        if (base == layer) {
            mask |= 8 >> k;
        } else if (base < layer) {
            state = 2;
        } else if (state != 2) {
            state = 1;
        }
    }
    // For layer 3: corner bases 3,3,1,1 give mask 12 and state 2, so index 12; bases 3,3,5,5 give
    // mask 12 and state 1, so index 15; bases 3,3,3,3 give a full variant. No matching corner
    // gives 0, which GetCellLayers drops.
    int index = mask;
    if (layer == 0 || mask == 15)
        index = FullVariant(x, z);
    // Every differing corner carries a higher layer, which is drawn on top.
    if (state == 1)
        index = kFirstFull;
    return index;
}

const std::vector<CellLayer>& CGATerrainBlend::GetCellLayers(int x, int z)
{
    // Clamped here as well so that the variant below is written for the same cell whose list is
    // returned.
    x = std::clamp(x, 0, std::max(0, static_cast<int>(m_CellsX) - 1));
    z = std::clamp(z, 0, std::max(0, static_cast<int>(m_CellsZ) - 1));
    std::vector<CellLayer>& list = CellList(x, z);
    size_t i = 0;
    while (i < list.size()) {
        CellLayer& c = list[i];
        if (c.Transition == -1)
            c.Transition = GetTransitionIndex(x, z, c.Layer);
        // Layer 0 is no texture, and an id past the textures has nothing to draw.
        if (c.Transition == 0 || c.Layer <= 0 || c.Layer >= GetTerrainTextureCount()) {
            list.erase(list.begin() + static_cast<long>(i));
            continue;
        }
        // A full tile hides everything below it.
        if (c.Transition >= kFirstFull && i > 0) {
            // The lowest layer is erased and the scan restarts, repeating until the full tile is
            // first: [2 with 12, 5 with 20] becomes [5].
            list.erase(list.begin());
            i = 0;
            continue;
        }
        const TerrainLayerDef& def = m_TerrainTextures[static_cast<size_t>(c.Layer)];
        c.Height = def.Height;
        c.Width = def.Width;
        // So does a texture that repeats across the tile.
        if ((c.Height > 0 || c.Width > 0) && i > 0) {
            list.erase(list.begin());
            i = 0;
            continue;
        }
        ++i;
    }
    // A saved map keeps the variant of a cell with one layer.
    if (list.size() == 1)
        SetVariant(x, z, static_cast<uint8_t>(list.front().Transition));
    return list;
}

bool CGATerrainBlend::GetLayerInfo(int x, int z, int layer, CellLayer& out) const
{
    out.Layer = layer;
    // An out-of-range layer leaves out's Height and Width as they were.
    if (layer >= 0 && layer < GetTerrainTextureCount()) {
        out.Height = m_TerrainTextures[static_cast<size_t>(layer)].Height;
        out.Width = m_TerrainTextures[static_cast<size_t>(layer)].Width;
    }
    const std::vector<CellLayer>& list = const_cast<CGATerrainBlend*>(this)->CellList(x, z);
    for (const CellLayer& c : list) {
        if (c.Layer == layer) {
            // This can be -1 when the cell's list has not been resolved by GetCellLayers since its
            // last change.
            out.Transition = c.Transition;
            return true;
        }
    }
    out.Transition = 0;
    return false;
}

Ogre::MaterialPtr CGATerrainBlend::GetMaterial(const std::vector<int>& layers, int tile)
{
    // A tile without a slot entry uses blend textures 0 to 3 in order.
    std::array<int, 4> slots{0, 1, 2, 3};
    GetTileLayers(tile, slots);
    std::string key = "terrainmat_";
    for (int s : slots)
        key += "_" + std::to_string(s);
    for (int l : layers)
        key += "_" + std::to_string(l);
    auto cached = m_Materials.find(key);
    if (cached != m_Materials.end())
        return cached->second;

    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    // The base material is chosen by layer count, capped at 4, so five layers still use
    // "Newterrain_4".
    const std::string baseName = "Newterrain_" + std::to_string(std::min<size_t>(layers.size(), 4));
    Ogre::MaterialPtr base = materials.getByName(baseName, Ogre::RGN_DEFAULT);
    Ogre::MaterialPtr material;
    if (!base || base->getNumTechniques() == 0 || base->getTechnique(0)->getNumPasses() == 0) {
        LogDataError("Terrain material '" + baseName + "' is missing; the terrain is drawn plain");
        // The plain fallback is cached like any other material, so the error is logged once per
        // key.
        material = materials.getByName("BaseWhite", Ogre::RGN_DEFAULT)->clone("terrain_mat_" + key);
    } else {
        material = base->clone("terrain_mat_" + key);
        Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
        if (pass->hasFragmentProgram()) {
            Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
            params->setIgnoreMissingParams(true);
            // Missing parameters are ignored so shaders without "scale" still work; the value is
            // half the cell count along z.
            params->setNamedConstant("scale", static_cast<float>(m_CellsZ) * 0.5f);
        }
        // Names are looked up again so that the clone holds the textures that
        // exist now (the blend map replaces the placeholder the script made).
        for (Ogre::TextureUnitState* state : pass->getTextureUnitStates())
            if (!state->getTextureName().empty())
                state->setTextureName(state->getTextureName(), state->getTextureType());
        // Creates empty units until the index exists, so unit 1 + s or 5 + k can be addressed on a
        // pass that has fewer.
        auto unit = [pass](size_t index) {
            while (pass->getNumTextureUnitStates() <= index)
                pass->createTextureUnitState();
            return pass->getTextureUnitState(static_cast<unsigned short>(index));
        };
        // A slot or layer that names no texture keeps what the base material has.
        for (size_t s = 0; s < 4; ++s) {
            if (slots[s] >= 0 && slots[s] < GetBlendTextureCount())
                unit(1 + s)->setTextureName(m_BlendTextures[static_cast<size_t>(slots[s])].Name, Ogre::TEX_TYPE_2D);
        }
        for (size_t k = 0; k < layers.size(); ++k) {
            const std::string name = GetTerrainTextureName(layers[k]);
            if (!name.empty())
                unit(kFirstTerrainUnit + k)->setTextureName(name, Ogre::TEX_TYPE_2D);
        }
    }
    m_Materials.emplace(key, material);
    material->load();
    return material;
}

bool CGATerrainBlend::PaintBlend(unsigned x, unsigned y, int texture, int amount, int tile)
{
    if (texture < 0)
        return false;
    int slot = texture;
    bool changed = false;
    auto it = m_TileSlots.find(tile);
    if (it != m_TileSlots.end()) {
        // With a slot table, texture is a blend texture index and its Layer picks the slot; the
        // table is rewritten when that slot held another texture.
        if (texture >= GetBlendTextureCount())
            return false;
        slot = m_BlendTextures[static_cast<size_t>(texture)].Layer;
        if (it->second[static_cast<size_t>(slot)] != texture) {
            it->second[static_cast<size_t>(slot)] = texture;
            changed = true;
        }
    }
    // Without a table, texture is taken as the slot itself, and values above 3 paint nothing.
    if (slot > 3)
        return changed;
    int c[3];
    for (unsigned k = 0; k < 3; ++k)
        c[k] = m_BlendMap->GetByte(x, y, k);
    // The chosen channel gains amount and the others lose it; slot 0 has no channel and only
    // subtracts. Slot 2 with amount 10 on (100, 50, 200) gives (90, 60, 190).
    for (int k = 0; k < 3; ++k)
        c[k] += (slot == k + 1) ? amount : -amount;
    for (unsigned k = 0; k < 3; ++k)
        m_BlendMap->SetByte(x, y, k, static_cast<uint8_t>(std::clamp(c[k], 0, 255)));
    // The result reports only a change of the slot table, not of the texels.
    return changed;
}

void CGATerrainBlend::UploadBlendMap() { m_BlendMap->Upload(); }

void CGATerrainBlend::UploadBlendRect(unsigned x0, unsigned y0, unsigned x1, unsigned y1)
{
    m_BlendMap->UploadRect(x0, y0, x1, y1);
}
