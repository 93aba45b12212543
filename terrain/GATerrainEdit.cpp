// The map editor of CGATerrainManager: the editor configuration, the brushes,
// the obstacle overlay and the brush operations over heights, grids, light,
// colour and blend maps.

#include "GATerrainManager.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <OgreGpuProgramManager.h>
#include <OgreImage.h>
#include <OgreLogManager.h>
#include <OgrePass.h>
#include <OgreStringConverter.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <tinyxml.h>

#include "GACoverageMap.h"
#include "GADataFile.h"
#include "GADistance.h"
#include "GATerrainBlend.h"
#include "GATerrainTile.h"
#include "GATerrainWater.h"

namespace {

// Brush b covers a square of 2b + 1 pixels a side, so the sixteen sizes run from 1 to 31 pixels;
// kMaxBrush caps the brush index the painting functions take.
constexpr int kBrushCount = 16;
constexpr int kMaxBrush = kBrushCount - 1;
constexpr uint32_t kMaxRaw = kMaxRawHeight;

// Clamps to the raw height range and truncates: 12.7 gives 12, -3 gives 0, and anything at or
// above kMaxRaw gives kMaxRaw.
uint32_t ClampRaw(double value)
{
    if (!(value > 0.0)) // NaN too
        return 0;
    if (value >= static_cast<double>(kMaxRaw))
        return kMaxRaw;
    return static_cast<uint32_t>(value);
}

// The same clamp for a byte, used on colour channels scaled by 255: 1.2 * 255 gives 255 and 0.5 *
// 255 = 127.5 gives 127.
uint8_t ToByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<uint8_t>(value);
}

// Overlay texel (x, z): a logic colour, opaque, in the logic buffer.
void SetOverlayColour(CGACoverageMap& overlay, unsigned x, unsigned z, const Ogre::ColourValue& colour)
{
    overlay.SetByte(x, z, 0, ToByte(colour.r * 255.0f));
    overlay.SetByte(x, z, 1, ToByte(colour.g * 255.0f));
    overlay.SetByte(x, z, 2, ToByte(colour.b * 255.0f));
    // Alpha is set opaque so a logic colour covers the texel whatever the colour's own alpha.
    overlay.SetByte(x, z, 3, 255);
}

// Overlay texel (x, z): an obstacle value as grey, in the obstacle buffer.
void SetOverlayGrey(CGACoverageMap& overlay, unsigned x, unsigned z, uint8_t value)
{
    // Only the three colour channels are written; the alpha already in the buffer stays.
    for (unsigned c = 0; c < 3; ++c)
        overlay.SetByte(x, z, c, value);
}

// Adds the tile to the set once; null (off the tiles) adds nothing.
void MarkTile(CGATerrainTile* tile, std::vector<CGATerrainTile*>& tiles)
{
    // The linear search keeps each tile once, so RebuildMarked rebuilds it once however many brush
    // points fall on it.
    if (tile && std::find(tiles.begin(), tiles.end(), tile) == tiles.end())
        tiles.push_back(tile);
}

// A brush image scaled to (2b + 1) pixels a side; its red channel is the strength.
std::vector<float> ScaleBrush(const Ogre::Image& source, int b)
{
    // For b = 3 the brush is 7 x 7 pixels, centred on pixel (3, 3).
    const int size = 2 * b + 1;
    Ogre::Image image;
    // Works on a copy: the loaded image is scaled again for each of the sixteen sizes and must
    // keep its own size.
    image = source;
    image.resize(static_cast<Ogre::ushort>(size), static_cast<Ogre::ushort>(size), Ogre::Image::FILTER_BILINEAR);
    std::vector<float> strengths(static_cast<size_t>(size * size));
    // Strengths are stored row by row at i + j * size, the index GetBrushStrength reads.
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
            strengths[static_cast<size_t>(i + j * size)] =
                image.getColourAt(static_cast<size_t>(i), static_cast<size_t>(j), 0).r;
    return strengths;
}

} // namespace

// Fails only when the file cannot be read or its root is not TerrainEditConfig; a bad LogicColour
// entry is logged and skipped while the others still load.
bool CGATerrainManager::LoadEditConfig(const std::string& file)
{
    TiXmlDocument document;
    std::string why = "not found";
    if (ReadXmlFile(document, file, &why) != DataFileStatus::kRead) {
        LogDataError("Editor configuration '" + file + "' cannot be read: " + why);
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root || std::string(root->Value()) != "TerrainEditConfig") {
        LogDataError("Editor configuration '" + file + "' is not a TerrainEditConfig document");
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("LogicColour"); e; e = e->NextSiblingElement("LogicColour")) {
        const char* id = e->Attribute("ID");
        // An element without ID reads as -1 and fails the range test below.
        const long value = id ? ParseInt10(id) : -1;
        if (value < 0 || value > 255) {
            LogDataError("Editor configuration '" + file + "': LogicColour ID '" + (id ? id : "") +
                         "' is no logic value 0..255");
            continue;
        }
        const char* colour = e->Attribute("Colour");
        // A repeated ID overwrites the earlier colour, so the last entry wins.
        m_LogicColours[static_cast<uint8_t>(value)] = Ogre::StringConverter::parseColourValue(colour ? colour : "");
    }
    return true;
}

bool CGATerrainManager::GetLogicColour(uint8_t value, Ogre::ColourValue& out) const
{
    // out is left untouched for a value without a configured colour, so a caller's default
    // survives.
    auto it = m_LogicColours.find(value);
    if (it == m_LogicColours.end())
        return false;
    out = it->second;
    return true;
}

void CGATerrainManager::LoadBrushes()
{
    // Both sets are reset to sixteen empty brushes first; a set whose image fails to load keeps
    // them, and GetBrushStrength reads an empty brush as zero.
    m_DiscBrushes.assign(kBrushCount, {});
    m_RectBrushes.assign(kBrushCount, {});
    const std::pair<const char*, std::vector<std::vector<float>>*> sets[] = {{"brush.png", &m_DiscBrushes},
                                                                             {"rect_brush.png", &m_RectBrushes}};
    for (const auto& set : sets) {
        Ogre::Image image;
        try {
            image.load(set.first, "Main");
        } catch (const Ogre::Exception& e) {
            // Without the image the set stays empty: its brushes paint nothing.
            LogDataError(std::string("Brush image '") + set.first + "' cannot be read: " + e.getDescription());
            continue;
        }
        for (int b = 0; b < kBrushCount; ++b)
            (*set.second)[static_cast<size_t>(b)] = ScaleBrush(image, b);
    }
}

void CGATerrainManager::SelectBrushShape(bool disc) { m_DiscBrush = disc; }

// An index outside the set, an empty brush or a pixel outside its 2b + 1 square all give zero. For
// b = 2 the square is 5 wide and pixel (4, 1) reads entry 4 + 1 * 5 = 9.
float CGATerrainManager::GetBrushStrength(int b, int i, int j) const
{
    const auto& brushes = Brushes();
    if (b < 0 || b >= static_cast<int>(brushes.size()))
        return 0.0f;
    const std::vector<float>& brush = brushes[static_cast<size_t>(b)];
    const int size = 2 * b + 1;
    if (brush.empty() || i < 0 || j < 0 || i >= size || j >= size)
        return 0.0f;
    return brush[static_cast<size_t>(i + j * size)];
}

// One texel per grid cell. Buffer 0 receives the obstacle values as grey and buffer 2 the colours
// of logic values that have one configured; buffer 1 is not written here. Buffer 2 is selected and
// uploaded last.
void CGATerrainManager::CreateObstacleOverlay()
{
    m_ObstacleOverlay.reset(new CGACoverageMap("ObstacleMap", "General", static_cast<unsigned>(m_GridWidth),
                                               static_cast<unsigned>(m_GridDepth), 4));
    m_ObstacleOverlay->AddBuffer(255);
    m_ObstacleOverlay->AddBuffer(255);
    for (int z = 0; z < m_GridDepth; ++z) {
        for (int x = 0; x < m_GridWidth; ++x) {
            const unsigned ux = static_cast<unsigned>(x), uz = static_cast<unsigned>(z);
            // Selected again for every cell because the logic branch below switches to buffer 2.
            m_ObstacleOverlay->SelectBuffer(0);
            SetOverlayGrey(*m_ObstacleOverlay, ux, uz, GetObstacleValue(x, z));
            Ogre::ColourValue colour;
            if (GetLogicColour(GetLogicValue(x, z), colour)) {
                m_ObstacleOverlay->SelectBuffer(2);
                SetOverlayColour(*m_ObstacleOverlay, ux, uz, colour);
            }
        }
    }
    m_ObstacleOverlay->SelectBuffer(2);
    m_ObstacleOverlay->Upload();
}

void CGATerrainManager::ShowObstacleOverlay(bool show)
{
    if (!m_ObstacleOverlay)
        return;
    // Showing selects the obstacle greys of buffer 0; hiding selects buffer 1, which no code here
    // paints.
    m_ObstacleOverlay->SelectBuffer(show ? 0 : 1);
    m_ObstacleOverlay->Upload();
}

void CGATerrainManager::AddObstaclePass(Ogre::Technique* technique)
{
    if (!m_EditMode || !technique)
        return;
    Ogre::Pass* pass = nullptr;
    // Reuses an existing pass named Obstacle, the last one when several match, so a second call on
    // the same technique adds no further pass.
    for (Ogre::Pass* p : technique->getPasses())
        if (p->getName() == "Obstacle")
            pass = p;
    if (!pass) {
        pass = technique->createPass();
        // The program comes with the editor's data; the pass still draws without it.
        if (Ogre::GpuProgramManager::getSingleton().resourceExists("terrain_vs_obstacle", Ogre::RGN_DEFAULT))
            pass->setVertexProgram("terrain_vs_obstacle", true);
        pass->setFog(true, Ogre::FOG_NONE, Ogre::ColourValue::White, 0.001f, 0.0f, 1.0f);
        pass->setName("Obstacle");
        pass->setLightingEnabled(false);
        // Modulate blending multiplies what the earlier passes drew by the overlay texel, so white
        // leaves the terrain as it is.
        pass->setSceneBlending(Ogre::SBT_MODULATE);
        Ogre::TextureUnitState* unit = pass->createTextureUnitState("ObstacleMap", 0);
        unit->setName("ObstacleMap");
    }
    if (Ogre::TextureUnitState* unit = pass->getTextureUnitState("ObstacleMap")) {
        // No filtering keeps each grid cell one flat colour; the scroll moves lookups by half a
        // texel on each axis, 0.5 / 256 for a grid 256 cells wide.
        unit->setTextureFiltering(Ogre::TFO_NONE);
        if (m_GridWidth > 0 && m_GridDepth > 0)
            unit->setTextureScroll(0.5f / static_cast<float>(m_GridWidth), 0.5f / static_cast<float>(m_GridDepth));
    }
}

void CGATerrainManager::RefreshBlendAndWater()
{
    // Uploads the whole blend map, not just a changed rectangle.
    if (m_Blend)
        m_Blend->UploadBlendMap();
    // Edited heights move the shore line.
    if (m_Water)
        m_Water->UpdateAlphaMap();
}

// Vertex (a, b) is a corner of cells a - 1..a by b - 1..b, which can lie in up to four tiles; with
// tile size 16, vertex (16, 5) touches tile columns 0 and 1. Cells off the tiles give null and are
// skipped.
void CGATerrainManager::MarkTilesAround(int a, int b, TileSet& tiles) const
{
    for (int j = b - 1; j <= b; ++j)
        for (int i = a - 1; i <= a; ++i)
            MarkTile(GetTileAt(i, j), tiles);
}

void CGATerrainManager::RebuildMarked(const TileSet& tiles, bool regroup)
{
    for (CGATerrainTile* tile : tiles)
        tile->Rebuild(regroup);
}

// Calls change(vertex index, a, b) for every vertex of the disc of radius r
// around the vertex under world (x, z), then rebuilds the tiles it touched (their
// layer groups too when `layersChanged`).
template <typename F> void CGATerrainManager::ForVertexDisc(int x, int z, int r, bool layersChanged, F change)
{
    // A negative radius changes nothing.
    if (r < 0)
        return;
    // s is the world distance between vertices; x / s truncates to the vertex column.
    const int s = m_Scale * m_Step;
    // A centre past the far edge stops one vertex beyond the last, so that a brush
    // there reaches the edge as it would from just outside the map.
    const int cx = std::clamp(x / s, 0, m_VertexColumns);
    const int cz = std::clamp(z / s, 0, m_VertexRows);
    // A radius past the map's size reaches no further vertex.
    r = std::min(r, std::max(m_VertexColumns, m_VertexRows));
    TileSet tiles;
    // Scans a square of side 2r + 3 and keeps the offsets that ApproxDistance2D puts inside r + 1.
    for (int j = -(r + 1); j <= r + 1; ++j) {
        for (int i = -(r + 1); i <= r + 1; ++i) {
            if (ApproxDistance2D(i, j) >= r + 1)
                continue;
            const int a = cx + i, b = cz + j;
            // Vertices in column 0 and row 0 are never changed, nor indices past the grid; a
            // radius 0 brush centred on vertex (0, 0) changes nothing.
            if (a <= 0 || b <= 0 || a >= m_VertexColumns || b >= m_VertexRows)
                continue;
            change(static_cast<size_t>(a) + static_cast<size_t>(b) * static_cast<size_t>(m_VertexColumns), a, b);
            MarkTilesAround(a, b, tiles);
        }
    }
    // Tiles are rebuilt once at the end, after every vertex has changed.
    RebuildMarked(tiles, layersChanged);
}

template <typename F> void CGATerrainManager::ForHeightBrush(int x, int z, int r, F change)
{
    // Without loaded heights the brushes do nothing; height brushes never regroup layers.
    if (!m_Heights.empty())
        ForVertexDisc(x, z, r, false, change);
}

void CGATerrainManager::RaiseHeight(int x, int z, int r, int amount)
{
    // The sum is taken in double so a negative result reaches ClampRaw instead of wrapping: raw 10
    // lowered by 25 becomes -15 and is stored as 0.
    ForHeightBrush(x, z, r, [&](size_t n, int, int) { m_Heights[n] = ClampRaw(double(m_Heights[n]) + amount); });
}

void CGATerrainManager::LowerHeight(int x, int z, int r, int amount)
{
    ForHeightBrush(x, z, r, [&](size_t n, int, int) { m_Heights[n] = ClampRaw(double(m_Heights[n]) - amount); });
}

void CGATerrainManager::LevelHeight(int x, int z, int r, int step, int target)
{
    // Each vertex moves by step toward target and stays when equal; a step larger than the gap
    // passes it, so raw 100 with target 98 and step 5 becomes 95.
    ForHeightBrush(x, z, r, [&](size_t n, int, int) {
        const double raw = m_Heights[n];
        if (raw > target)
            m_Heights[n] = ClampRaw(raw - step);
        else if (raw < target)
            m_Heights[n] = ClampRaw(raw + step);
    });
}

void CGATerrainManager::FlattenHeight(int x, int z, int r, int step)
{
    if (m_Heights.empty())
        return;
    const int s = m_Scale * m_Step;
    // The target is the raw height of the vertex under the brush centre, clamped onto the grid by
    // GetRawHeight, then capped to fit LevelHeight's int.
    const uint32_t target = GetRawHeight(x / s, z / s);
    LevelHeight(x, z, r, step, static_cast<int>(std::min<uint32_t>(target, std::numeric_limits<int>::max())));
}

void CGATerrainManager::SetRawHeight(int i, int j, float value)
{
    // Writes one clamped vertex and rebuilds no tile; the caller rebuilds.
    if (!m_Heights.empty())
        m_Heights[ClampedVertex(i, j)] = ClampRaw(value);
}

void CGATerrainManager::PaintGrid(std::vector<uint8_t>& grid, int x, int z, int r, uint8_t value, bool logic)
{
    // A radius of -1 paints only the centre cell; anything below does nothing.
    if (grid.empty() || r < -1)
        return;
    // Unlike the height brushes, the centre is clamped into the grid and the brush is a full
    // square of side 2r + 3, 3 x 3 for r = 0.
    const int cx = std::clamp(x / m_Step, 0, m_GridWidth - 1);
    const int cz = std::clamp(z / m_Step, 0, m_GridDepth - 1);
    r = std::min(r, std::max(m_GridWidth, m_GridDepth));
    // Blue stays the overlay colour when the logic value has no configured colour, since
    // GetLogicColour then leaves it untouched.
    Ogre::ColourValue colour = Ogre::ColourValue::Blue;
    if (logic)
        GetLogicColour(value, colour);
    if (m_ObstacleOverlay)
        m_ObstacleOverlay->SelectBuffer(logic ? 2 : 0);
    bool changed = false;
    for (int j = cz - (r + 1); j <= cz + r + 1; ++j) {
        for (int i = cx - (r + 1); i <= cx + r + 1; ++i) {
            if (i < 0 || j < 0 || i >= m_GridWidth || j >= m_GridDepth)
                continue;
            uint8_t& cell = grid[static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(m_GridWidth)];
            // Cells already holding the value are skipped, so a stroke that changes nothing
            // neither writes the overlay nor uploads it.
            if (cell == value)
                continue;
            cell = value;
            changed = true;
            if (!m_ObstacleOverlay)
                continue;
            const unsigned ui = static_cast<unsigned>(i), uj = static_cast<unsigned>(j);
            if (logic)
                SetOverlayColour(*m_ObstacleOverlay, ui, uj, colour);
            else
                SetOverlayGrey(*m_ObstacleOverlay, ui, uj, value);
        }
    }
    if (changed && m_ObstacleOverlay)
        m_ObstacleOverlay->Upload();
}

void CGATerrainManager::PaintLogic(int x, int z, int r, uint8_t value) { PaintGrid(m_Logic, x, z, r, value, true); }

void CGATerrainManager::PaintObstacle(int x, int z, int r, uint8_t value)
{
    PaintGrid(m_Obstacle, x, z, r, value, false);
}

void CGATerrainManager::PaintCoverage(CGACoverageMap* map, int x, int z, int brush, const Ogre::ColourValue& colour,
                                      float strength)
{
    // Brush sizes above kMaxBrush use the largest brush; a negative size or a missing map does
    // nothing.
    if (!map || brush < 0)
        return;
    const int b = std::min(brush, kMaxBrush);
    // The centre texel is half the given coordinates, truncated: x = 37 gives texel 18.
    const int cx = static_cast<int>(static_cast<float>(x) * 0.5f);
    const int cz = static_cast<int>(static_cast<float>(z) * 0.5f);
    // The maps have one texel per vertex: texels past them are clamped to their edge.
    const int maxX = static_cast<int>(map->GetWidth()) - 1, maxZ = static_cast<int>(map->GetHeight()) - 1;
    const float target[3] = {colour.r, colour.g, colour.b};
    // The tiles carry the texels in their vertices: every tile with a vertex on a
    // changed texel is drawn again. A disc around the centre would miss the
    // square's corners, and a centre off the map the edge texels it clamps to.
    TileSet tiles;
    for (int j = 0; j <= 2 * b; ++j) {
        for (int i = 0; i <= 2 * b; ++i) {
            const int ux = std::clamp(cx + i - b, 0, maxX), uz = std::clamp(cz + j - b, 0, maxZ);
            const unsigned tx = static_cast<unsigned>(ux), tz = static_cast<unsigned>(uz);
            // Each channel moves toward the target by weight: current 0.2, target 1.0 and weight
            // 0.5 give 0.6, stored as byte 153. Alpha is left as it is.
            const float weight = 0.1f * strength * GetBrushStrength(b, i, j);
            for (unsigned c = 0; c < 3; ++c) {
                const float current = static_cast<float>(map->GetByte(tx, tz, c)) / 255.0f;
                map->SetByte(tx, tz, c, ToByte((current + (target[c] - current) * weight) * 255.0f));
            }
            // Texels clamped to an edge are blended once for each brush pixel that lands on them.
            MarkTilesAround(ux, uz, tiles);
        }
    }
    // The map is uploaded before the tiles are rebuilt from it.
    map->Upload();
    RebuildMarked(tiles, false);
}

void CGATerrainManager::PaintColourMap(int x, int z, int brush, const Ogre::ColourValue& colour, float strength)
{
    PaintCoverage(m_ColourMap.get(), x, z, brush, colour, strength);
}

void CGATerrainManager::PaintLightMap(int x, int z, int brush, const Ogre::ColourValue& colour, float strength)
{
    PaintCoverage(m_LightMap.get(), x, z, brush, colour, strength);
}

void CGATerrainManager::ChangeBlendAlpha(int x, int z, int brush, float amount, int floor)
{
    if (!m_Blend || brush < 0)
        return;
    CGACoverageMap* map = m_Blend->GetBlendMap();
    const int b = std::min(brush, kMaxBrush);
    const int maxX = static_cast<int>(map->GetWidth()) - 1, maxZ = static_cast<int>(map->GetHeight()) - 1;
    for (int j = 0; j <= 2 * b; ++j) {
        for (int i = 0; i <= 2 * b; ++i) {
            // The brush square is centred on texel (2x, 2z - 1).
            const unsigned tx = static_cast<unsigned>(std::clamp(2 * x + i - b, 0, maxX));
            const unsigned tz = static_cast<unsigned>(std::clamp(2 * z + j - b - 1, 0, maxZ));
            // Alpha changes by brush strength times 25.5 times amount: 100 with full strength and
            // amount -2 gives 49, and a floor of 60 raises that to 60. A texel already below the
            // floor is raised to it by the stroke.
            float value = static_cast<float>(map->GetByte(tx, tz, 3)) + GetBrushStrength(b, i, j) * 255.0f * 0.1f * amount;
            if (value < static_cast<float>(floor))
                value = static_cast<float>(floor);
            map->SetByte(tx, tz, 3, ToByte(value));
        }
    }
    // Only the blend map is uploaded; no tile is rebuilt for an alpha change.
    m_Blend->UploadBlendMap();
}

void CGATerrainManager::RaiseBlendAlpha(int x, int z, int brush, float strength)
{
    ChangeBlendAlpha(x, z, brush, strength, 0);
}

void CGATerrainManager::LowerBlendAlpha(int x, int z, int brush, float strength, int floor)
{
    ChangeBlendAlpha(x, z, brush, -strength, floor);
}

void CGATerrainManager::PaintBlendTexture(float x, float z, int texture, int brush, float strength)
{
    if (!m_Blend || brush < 0)
        return;
    CGACoverageMap* map = m_Blend->GetBlendMap();
    const int b = std::min(brush, kMaxBrush);
    const int maxX = static_cast<int>(map->GetWidth()) - 1, maxZ = static_cast<int>(map->GetHeight()) - 1;
    // Blend texels per vertex, so tx / perVertex is the vertex column; with scale 1 and step 2 it
    // is 4, and texel 70 lies at vertex 17.
    const int perVertex = 2 * m_Scale * m_Step;
    // The changed rectangle starts inverted so the first texel sets both corners.
    int x0 = maxX, z0 = maxZ, x1 = 0, z1 = 0;
    TileSet tiles;
    for (int j = 0; j <= 2 * b; ++j) {
        for (int i = 0; i <= 2 * b; ++i) {
            const int tx = std::clamp(static_cast<int>(2.0f * x + static_cast<float>(i - b)), 0, maxX);
            const int tz = std::clamp(static_cast<int>(2.0f * z + static_cast<float>(j - b)), 0, maxZ);
            // Truncated to int: strength 1 and brush pixel 0.35 give 3.5, painted as 3, so weak
            // brush edges can paint nothing.
            const int amount = static_cast<int>(GetBrushStrength(b, i, j) * 10.0f * strength);
            const int tile = GetTileIndex(tx / perVertex, tz / perVertex);
            m_Blend->PaintBlend(static_cast<unsigned>(tx), static_cast<unsigned>(tz), texture, amount, tile);
            MarkTile(GetTileAt(tx / perVertex, tz / perVertex), tiles);
            x0 = std::min(x0, tx);
            z0 = std::min(z0, tz);
            x1 = std::max(x1, tx);
            z1 = std::max(z1, tz);
        }
    }
    // Uploads only the rectangle the stroke covered.
    m_Blend->UploadBlendRect(static_cast<unsigned>(x0), static_cast<unsigned>(z0), static_cast<unsigned>(x1),
                             static_cast<unsigned>(z1));
    // Regrouping, because PaintBlend can change a tile's slots and so its material.
    RebuildMarked(tiles, true);
}

void CGATerrainManager::PaintBaseLayer(int x, int z, int layer, int r)
{
    if (!m_Blend)
        return;
    // An index inside the terrain texture list sets the base layer, entry 0 included; a negative
    // or too large index clears it instead. Layer groups are rebuilt afterwards.
    ForVertexDisc(x, z, r, true, [&](size_t, int a, int b) {
        if (layer >= 0 && layer < m_Blend->GetTerrainTextureCount())
            m_Blend->AddLayerAt(a, b, layer);
        else
            m_Blend->ClearLayerAt(a, b);
    });
}

void CGATerrainManager::AddHeightImage(const std::string& name, float scale)
{
    if (m_Heights.empty())
        return;
    Ogre::Image image;
    bool usable = false;
    try {
        image.load(name, "General");
        // The image must cover the vertex grid; a larger one contributes only its top-left part.
        usable = image.getWidth() >= static_cast<uint32_t>(m_VertexColumns) &&
                 image.getHeight() >= static_cast<uint32_t>(m_VertexRows);
    } catch (const Ogre::Exception& e) {
        LogDataError("Height image '" + name + "' cannot be read: " + e.getDescription());
    }
    // A missing or too small image prints a console message and leaves the heights unchanged.
    if (!usable) {
        std::printf("读取高度图出错 \n");
        return;
    }
    for (int j = 0; j < m_VertexRows; ++j) {
        for (int i = 0; i < m_VertexColumns; ++i) {
            uint32_t& raw = m_Heights[static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(m_VertexColumns)];
            const float red = image.getColourAt(static_cast<size_t>(i), static_cast<size_t>(j), 0).r;
            // The red channel, 0..1, adds red * 255 * scale raw units: red 0.5 with scale 2 adds
            // 255; a negative scale lowers the terrain.
            raw = ClampRaw(double(raw) + double(red) * 255.0 * double(scale));
        }
    }
    // Every tile is rebuilt, without regrouping.
    RebuildTiles(false);
}
