/*
 * Holds the terrain manager's runtime side: the singleton, shadow settings, the per-frame update,
 * height and normal lookups, tile lookup, colour and light map reads, picking, visibility and
 * stored map values. Heights are raw values in a row-major grid m_VertexColumns wide, and
 * GetVertexHeight divides them by m_HeightDivisor. World x and z become vertex coordinates when
 * divided by m_Scale * m_Step, and vertex coordinates divided by m_TileSize give the tile.
 * PickTerrain asks the collide manager first, then the tiles' own surface picks, then a flat
 * ground box.
 */
#include "GATerrainManager.h"

#include <algorithm>

#include <OgreManualObject.h>
#include <OgreRenderQueue.h>
#include <OgreRenderQueueSortingGrouping.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <tinyxml.h>

#include "GACameraController.h"
#include "GACollideManager.h"
#include "GAGrassPager.h"
#include "GATerrainWater.h"
#include "GACoverageMap.h"
#include "GAPathFinder.h"
#include "GATerrainBlend.h"
#include "GATerrainTile.h"

// Storage for the Ogre::Singleton instance; getSingleton dereferences it, so it may be called only
// while a manager exists.
template <> CGATerrainManager* Ogre::Singleton<CGATerrainManager>::msSingleton = nullptr;

CGATerrainManager& CGATerrainManager::getSingleton() { return *msSingleton; }
CGATerrainManager* CGATerrainManager::getSingletonPtr() { return msSingleton; }

namespace {
// Effects, grass and fading objects would throw shadows that the terrain's
// modulative shadows darken twice; only tiles and solid objects cast them.
const uint8_t kQueuesWithoutShadows[] = {40, 55, 60, 65, 70, 75};
} // namespace

// Shadows are set to half-grey and switched off for the listed queues. In edit mode the editor
// configuration and brushes load here; a configuration that fails is logged and construction goes
// on.
CGATerrainManager::CGATerrainManager(Ogre::SceneManager* sceneManager, bool editMode)
    : m_SceneManager(sceneManager), m_EditMode(editMode)
{
    m_SceneManager->setShadowColour(Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f));
    Ogre::RenderQueue* queue = m_SceneManager->getRenderQueue();
    for (uint8_t id : kQueuesWithoutShadows)
        queue->getQueueGroup(id)->setShadowsEnabled(false);
    if (m_EditMode) {
        LoadEditConfig("editconfig.xml");
        LoadBrushes();
    }
}

// The loaded map is unloaded before the manager goes.
CGATerrainManager::~CGATerrainManager() { UnloadMap(); }

void CGATerrainManager::notifyMaterialSetup(Ogre::uint32, Ogre::MaterialPtr&) {}

// Streaming and animation run every frame; grass, water refraction and fading need a camera
// controller and are skipped without one. The grass takes the controller's camera the first time
// it has none.
void CGATerrainManager::Update()
{
    StreamPendingObjects();
    AnimateObjects();
    CGACameraController* controller = CGACameraController::getSingletonPtr();
    if (!controller)
        return;
    if (m_Grass) {
        if (!m_Grass->GetCamera())
            m_Grass->SetCamera(controller->GetCamera());
        m_Grass->Update();
    }
    UpdateWaterRefraction();
    UpdateFading();
}

void CGATerrainManager::SetShadowsEnabled(bool enabled)
{
    // Enabling selects modulative texture shadows, which darken with the shadow colour set in the
    // constructor.
    m_SceneManager->setShadowTechnique(enabled ? Ogre::SHADOWTYPE_TEXTURE_MODULATIVE : Ogre::SHADOWTYPE_NONE);
}

// Clamps onto the grid before indexing: with 65 x 65 vertices, (-3, 70) becomes (0, 64), entry 64
// * 65 = 4160. Needs a non-empty grid; callers check m_Heights first.
size_t CGATerrainManager::ClampedVertex(int i, int j) const
{
    i = std::clamp(i, 0, m_VertexColumns - 1);
    j = std::clamp(j, 0, m_VertexRows - 1);
    return static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(m_VertexColumns);
}

uint32_t CGATerrainManager::GetRawHeight(int i, int j) const
{
    // Without heights every vertex reads 0.
    return m_Heights.empty() ? 0 : m_Heights[ClampedVertex(i, j)];
}

float CGATerrainManager::GetVertexHeight(int i, int j) const
{
    return static_cast<float>(GetRawHeight(i, j)) / m_HeightDivisor;
}

// Bilinear interpolation of the four vertices around the point, scaled back to world units by s:
// with s = 2, x = 5 gives fx = 2.5, column 2 and tx = 0.5.
float CGATerrainManager::InterpolateHeight(float x, float z) const
{
    if (m_Heights.empty())
        return 0.0f;
    const int s = m_Scale * m_Step;
    const float maxI = static_cast<float>(m_VertexColumns - 1);
    const float maxJ = static_cast<float>(m_VertexRows - 1);
    // Points off the map take the border's height; the negative side is clamped
    // too, where a plain truncation would extrapolate from the first cell.
    float fx = x / static_cast<float>(s);
    float fz = z / static_cast<float>(s);
    fx = fx > 0.0f ? (fx < maxI ? fx : maxI) : 0.0f;
    fz = fz > 0.0f ? (fz < maxJ ? fz : maxJ) : 0.0f;
    int i = static_cast<int>(fx);
    int j = static_cast<int>(fz);
    float tx = fx - static_cast<float>(i);
    float tz = fz - static_cast<float>(j);
    // On the last column or row the cell before it is used with weight 1, so row[1] and
    // row[m_VertexColumns] stay inside the grid.
    if (i >= m_VertexColumns - 1) {
        i = m_VertexColumns - 2;
        tx = 1.0f;
    }
    if (j >= m_VertexRows - 1) {
        j = m_VertexRows - 2;
        tz = 1.0f;
    }
    const uint32_t* row = &m_Heights[static_cast<size_t>(i) + static_cast<size_t>(j) * m_VertexColumns];
    const float h00 = static_cast<float>(row[0]);
    const float h10 = static_cast<float>(row[1]);
    const float h01 = static_cast<float>(row[m_VertexColumns]);
    const float h11 = static_cast<float>(row[m_VertexColumns + 1]);
    const float raw = (1 - tx) * (1 - tz) * h00 + (1 - tx) * tz * h01 + tx * (1 - tz) * h10 + tx * tz * h11;
    // The raw value is divided by m_HeightDivisor and multiplied by s, so heights scale with the
    // map's spacing.
    return raw / m_HeightDivisor * static_cast<float>(s);
}

// Without onObjects or a collide manager the point takes the terrain height and false is returned.
bool CGATerrainManager::SnapToGround(Ogre::Vector3& point, bool onObjects) const
{
    const float h = InterpolateHeight(point.x, point.z);
    CGACollideManager* collide = onObjects ? CGACollideManager::getSingletonPtr() : nullptr;
    if (!collide) {
        point.y = h;
        return false;
    }
    // The ray starts one unit above point.y + h and points down; hit.y is read back after
    // RayTestCell as the contact height.
    Ogre::Vector3 hit(point.x, point.y + h + 1.0f, point.z);
    const Ogre::Ray ray(hit, Ogre::Vector3::NEGATIVE_UNIT_Y);
    const bool onObject = collide->RayTestCell(hit, ray, 0);
    // An object below the terrain surface (sunk into a hill) does not carry the point.
    point.y = (onObject && hit.y >= h) ? hit.y : h;
    // True when an object was hit, even when its surface lay below the terrain and the terrain
    // height was used.
    return onObject;
}

float CGATerrainManager::GetHeightAt(float x, float z) const { return InterpolateHeight(x, z); }

// i and j are truncated to whole vertices; the normal is the cross product of the edges to the
// left and front neighbours. Heights off the grid read the border through ClampedVertex.
Ogre::Vector3 CGATerrainManager::GetVertexNormal(float i, float j) const
{
    auto height = [this](float a, float b) { return GetVertexHeight(static_cast<int>(a), static_cast<int>(b)); };
    const Ogre::Vector3 p(i, height(i, j), j);
    Ogre::Vector3 left(i - 1, height(i - 1, j), j);
    Ogre::Vector3 front(i, height(i, j + 1), j + 1);
    float sign = 1.0f;
    // On the first column and the last row the neighbour lies on the other side,
    // which turns the cross product over.
    if (left.x < 0) {
        sign = -sign;
        left = Ogre::Vector3(i + 1, height(i + 1, j), j);
    }
    if (front.z >= static_cast<float>(m_VertexRows)) {
        sign = -sign;
        front = Ogre::Vector3(i, height(i, j - 1), j - 1);
    }
    // With both neighbours replaced the two flips cancel, as reversing both edges leaves the cross
    // product unchanged.
    Ogre::Vector3 n = sign * (left - p).crossProduct(front - p);
    n.normalise();
    return n;
}

Ogre::Vector3 CGATerrainManager::GetNormalAt(float x, float z) const
{
    // World coordinates become fractional vertex coordinates, which GetVertexNormal truncates.
    const float s = static_cast<float>(m_Scale * m_Step);
    return GetVertexNormal(x / s, z / s);
}

// Maps a vertex or cell to its tile, row by row: with tile size 16 and 4 tile columns, (37, 20) is
// tile column 2, row 1, index 6. Negative coordinates, a zero tile size or a point past the tiles
// give -1.
int CGATerrainManager::GetTileIndex(int i, int j) const
{
    if (i < 0 || j < 0 || m_TileSize == 0)
        return -1;
    const unsigned c = static_cast<unsigned>(i) / m_TileSize;
    const unsigned r = static_cast<unsigned>(j) / m_TileSize;
    if (c >= m_TileColumns || r >= m_TileRows)
        return -1;
    return static_cast<int>(c + r * m_TileColumns);
}

CGATerrainTile* CGATerrainManager::GetTileAt(int i, int j) const
{
    const int index = GetTileIndex(i, j);
    return index < 0 ? nullptr : GetTile(static_cast<size_t>(index));
}

// Null for an index past the tiles.
CGATerrainTile* CGATerrainManager::GetTile(size_t n) const { return n < m_Tiles.size() ? m_Tiles[n].get() : nullptr; }

namespace {
// Reads the map's first three channels as a colour with alpha 1; no map, or one of zero size,
// gives white.
Ogre::ColourValue MapColour(const CGACoverageMap* map, int i, int j)
{
    if (!map || map->GetWidth() == 0 || map->GetHeight() == 0)
        return Ogre::ColourValue::White;
    // The tiles read one vertex past the last column and row: those take the border.
    const unsigned x = static_cast<unsigned>(std::clamp(i, 0, static_cast<int>(map->GetWidth()) - 1));
    const unsigned y = static_cast<unsigned>(std::clamp(j, 0, static_cast<int>(map->GetHeight()) - 1));
    return Ogre::ColourValue(map->GetByte(x, y, 0) / 255.0f, map->GetByte(x, y, 1) / 255.0f,
                             map->GetByte(x, y, 2) / 255.0f, 1.0f);
}
} // namespace

Ogre::ColourValue CGATerrainManager::GetColourMapColour(int i, int j) const
{
    return MapColour(m_ColourMap.get(), i, j);
}

Ogre::ColourValue CGATerrainManager::GetLightMapColour(int i, int j) const
{
    return MapColour(m_LightMap.get(), i, j);
}

// Changes the blend only; the tiles are not rebuilt here.
void CGATerrainManager::SetBaseLayer(int i, int j, int layer)
{
    if (m_Blend)
        m_Blend->AddLayerAt(i, j, layer);
}

void CGATerrainManager::RebuildTiles(bool regroup)
{
    for (auto& tile : m_Tiles)
        tile->Rebuild(regroup);
}

// Rebuilt without regrouping, since only the grid display changes.
void CGATerrainManager::ShowTileGrids()
{
    for (auto& tile : m_Tiles) {
        tile->SetShowGrid(true);
        tile->Rebuild(false);
    }
}

void CGATerrainManager::HideTileGrids()
{
    for (auto& tile : m_Tiles) {
        tile->SetShowGrid(false);
        tile->Rebuild(false);
    }
}

// Unless terrainOnly, a collide manager hit wins. Otherwise the tiles are tried nearest first;
// when no tile surface is hit, or no blend or heights are loaded, the ground box point is
// returned, or zero when the ray misses the box.
Ogre::Vector3 CGATerrainManager::PickTerrain(Ogre::Ray ray, int, bool terrainOnly) const
{
    if (!terrainOnly) {
        if (CGACollideManager* collide = CGACollideManager::getSingletonPtr()) {
            const std::pair<bool, float> hit = collide->RayPick(ray, false);
            if (hit.first)
                return ray.getPoint(hit.second);
        }
    }
    // The ground box spans the loaded map; without one, the largest map the
    // game's grids allow.
    const float sizeX = m_GridWidth > 0 ? static_cast<float>(m_GridWidth * m_Step) : 512.0f;
    const float sizeZ = m_GridDepth > 0 ? static_cast<float>(m_GridDepth * m_Step) : 512.0f;
    // The box spans y from -1 to 0, a ground plane at height 0.
    const Ogre::AxisAlignedBox ground(Ogre::Vector3(0, -1, 0), Ogre::Vector3(sizeX, 0, sizeZ));
    const std::pair<bool, float> box = ray.intersects(ground);
    const Ogre::Vector3 fallback = box.first ? ray.getPoint(box.second) : Ogre::Vector3::ZERO;
    if (!m_Blend || m_Heights.empty())
        return fallback;
    // The tiles whose bounds the ray crosses, nearest first; the first surface hit wins.
    std::vector<std::pair<float, const CGATerrainTile*>> crossed;
    for (const auto& tile : m_Tiles) {
        const std::pair<bool, float> hit = ray.intersects(tile->GetMesh()->getWorldBoundingBox(true));
        if (hit.first)
            crossed.emplace_back(hit.second, tile.get());
    }
    // Sorted by the distance at which the ray enters each tile's bounds.
    std::sort(crossed.begin(), crossed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : crossed) {
        Ogre::Vector3 point;
        if (entry.second->Pick(ray, point))
            return point;
    }
    return fallback;
}

void CGATerrainManager::SetVisible(bool visible)
{
    if (m_RootNode)
        m_RootNode->setVisible(visible, true);
    // Static objects follow even when there is no root node.
    SetStaticObjectsVisible(visible);
    if (m_Water)
        m_Water->SetVisible(visible);
}

void CGATerrainManager::SetStaticObjectsVisible(bool visible)
{
    if (m_StaticRootNode)
        m_StaticRootNode->setVisible(visible, true);
}

void CGATerrainManager::SetMapInfo(const std::string& name, const std::string& position, const std::string& intro)
{
    m_MapInfoName = name;
    m_MapInfoPosition = position;
    m_MapInfoIntro = intro;
}

void CGATerrainManager::GetMapInfo(std::string& name, std::string& position, std::string& intro) const
{
    name = m_MapInfoName;
    position = m_MapInfoPosition;
    intro = m_MapInfoIntro;
}

void CGATerrainManager::SetFantasyValues(float lum, float contrast, float soft, float black)
{
    m_FantasyLum = lum;
    m_FantasyContrast = contrast;
    m_FantasySoft = soft;
    m_FantasyBlack = black;
}

// enabled is only read here; SetFantasyValues does not change it.
void CGATerrainManager::GetFantasyValues(float& lum, float& contrast, float& soft, float& black, bool& enabled) const
{
    lum = m_FantasyLum;
    contrast = m_FantasyContrast;
    soft = m_FantasySoft;
    black = m_FantasyBlack;
    enabled = m_FantasyEnabled;
}
