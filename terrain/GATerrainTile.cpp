/*
 * Builds one terrain tile's drawable surface. Create makes the tile's scene node and manual
 * object, lists the cells that have a map vertex beyond them, and calls Rebuild. Rebuild sorts
 * those cells into layer groups and writes one manual-object section per group, with four vertices
 * and two triangles per cell. Heights, colours, normals, light values and blend data are read from
 * the terrain manager singleton and its blend on every Rebuild; if either is absent, the mesh is
 * left as it was. Pick ray-casts the drawn cells against the terrain heights, and each Rebuild
 * builds or removes a line-grid overlay according to the show-grid flag.
 */
#include "GATerrainTile.h"

#include <algorithm>

#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GATerrainBlend.h"
#include "GATerrainManager.h"

namespace {
// Render queue group that Create gives every tile mesh.
constexpr unsigned kTerrainQueue = 50;
} // namespace

bool CGATileLayerGroup::Contains(int layer) const
{
    return std::find(Layers.begin(), Layers.end(), layer) != Layers.end();
}

CGATerrainTile::CGATerrainTile(const std::string& name, Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                               int tileIndex)
    : m_SceneManager(sceneManager), m_Parent(parent), m_Name(name), m_TileIndex(tileIndex)
{
}

// The overlay goes first, while the node it hangs on still exists. Each object is destroyed only
// if it was made, so a tile that never ran Create destructs without scene calls.
CGATerrainTile::~CGATerrainTile()
{
    DestroyGridOverlay();
    if (m_Mesh)
        m_SceneManager->destroyManualObject(m_Mesh);
    if (m_Node)
        m_SceneManager->destroySceneNode(m_Node);
}

// Negative indices clamp to 0, and 16 or more clamp to 16, which gives the origin. For example,
// index 6 is column 6 % 4 = 2 and row 6 / 4 = 1, so the origin is (0.5, 0.25).
Ogre::Vector2 CGATerrainTile::Atlas4x4(int index)
{
    index = std::clamp(index, 0, 16);
    if (index == 16)
        return Ogre::Vector2(0, 0);
    return Ogre::Vector2(0.25f * static_cast<float>(index % 4), 0.25f * static_cast<float>(index / 4));
}

// Indices 0..15 fill the left half row by row, in cells an eighth wide. Indices 16..31 fill the
// right half column by column. For example, 5 gives (0.125, 0.25), and 21 gives k = 1, m = 1, so
// (0.625, 0.25).
Ogre::Vector2 CGATerrainTile::Atlas8x4(int index)
{
    index = std::clamp(index, 0, 31);
    if (index < 16)
        return Ogre::Vector2(0.125f * static_cast<float>(index % 4), 0.25f * static_cast<float>(index / 4));
    const int k = (index - 16) / 4, m = (index - 16) % 4;
    return Ogre::Vector2(0.5f + 0.125f * static_cast<float>(k), 0.25f * static_cast<float>(m));
}

bool CGATerrainTile::Create(unsigned originX, unsigned originZ, unsigned rows, unsigned columns, unsigned scale)
{
    m_Rows = rows;
    m_Columns = columns;
    m_Scale = static_cast<int>(scale);
    m_OriginX = static_cast<float>(originX);
    m_OriginZ = static_cast<float>(originZ);
    // The node carries the tile's origin times scale, so Rebuild writes vertex positions in
    // tile-local units: cell coordinates times scale.
    m_Node = m_Parent->createChildSceneNode(
        m_Name + "_tile_node",
        Ogre::Vector3(static_cast<float>(originX * scale), 0.0f, static_cast<float>(originZ * scale)));
    m_Mesh = m_SceneManager->createManualObject("terrain_" + m_Name);
    m_Mesh->setCastShadows(false);
    m_Mesh->setRenderQueueGroup(kTerrainQueue);
    m_Node->attachObject(m_Mesh);
    // A cell needs the vertex after it; past the map's last vertex there is none
    // (the heights end there), so the far cells of the last tiles are not drawn.
    m_DrawnColumns = columns;
    m_DrawnRows = rows;
    if (const CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr()) {
        const unsigned vx = static_cast<unsigned>(terrain->GetVertexColumns());
        const unsigned vz = static_cast<unsigned>(terrain->GetVertexRows());
        // The guard keeps the unsigned subtraction from wrapping when the origin is at or past the
        // last vertex; that case gives 0. For example, with 129 vertex columns, originX 120 and 16
        // columns, 129 - 120 - 1 = 8 columns are drawn. Without a terrain manager, all cells are
        // drawn.
        m_DrawnColumns = std::min(columns, vx > originX + 1 ? vx - originX - 1 : 0u);
        m_DrawnRows = std::min(rows, vz > originZ + 1 ? vz - originZ - 1 : 0u);
    }
    // Cells are stored row-major in tile-local coordinates; Rebuild adds the origin to get map
    // cell coordinates.
    m_Cells.clear();
    for (unsigned z = 0; z < m_DrawnRows; ++z)
        for (unsigned x = 0; x < m_DrawnColumns; ++x)
            m_Cells.push_back(TileCell{static_cast<float>(x), static_cast<float>(z)});
    Rebuild(true);
    return true;
}

// Out-of-tile input lands on the nearest edge cell. For example, with 16 columns, (20, 2) becomes
// (15, 2), which is index 15 + 2 * 16 = 47.
int CGATerrainTile::GetCellIndex(int x, int z) const
{
    x = std::clamp(x, 0, static_cast<int>(m_Columns) - 1);
    z = std::clamp(z, 0, static_cast<int>(m_Rows) - 1);
    return x + z * static_cast<int>(m_Columns);
}

// Tries each group in order with the union of its layers and the new ones, adding duplicates once.
// The first union of at most four layers is written back, so a successful call can widen that
// group. For example, a group {1,2,3} plus layers {3,4} becomes {1,2,3,4}. Later layers {5} cannot
// join that group.
int CGATerrainTile::FindLayerGroup(const std::vector<int>& layers)
{
    for (size_t g = 0; g < m_Groups.size(); ++g) {
        // A copy, so a group that the union would overfill keeps its layers unchanged.
        std::vector<int> all = m_Groups[g].Layers;
        for (int layer : layers)
            if (std::find(all.begin(), all.end(), layer) == all.end())
                all.push_back(layer);
        if (all.size() < 5) {
            m_Groups[g].Layers = all;
            return static_cast<int>(g);
        }
    }
    return -1;
}

// The overlay is handled before the early return, so it follows the flag even when the mesh cannot
// be rebuilt.
void CGATerrainTile::Rebuild(bool regroup)
{
    if (m_ShowGrid)
        BuildGridOverlay();
    else
        DestroyGridOverlay();

    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    CGATerrainBlend* blend = terrain ? terrain->GetBlend() : nullptr;
    if (!terrain || !blend || !m_Mesh)
        return;

    // Each cell, in order, joins the first group that can absorb its layers; otherwise it opens a
    // new group with its own layer list as is. Without regroup, the earlier groups and their cell
    // lists are reused unchanged.
    if (regroup) {
        m_Groups.clear();
        for (const TileCell& cell : m_Cells) {
            std::vector<int> layers;
            for (const CellLayer& c : blend->GetCellLayers(static_cast<int>(m_OriginX + cell.x),
                                                           static_cast<int>(m_OriginZ + cell.z)))
                layers.push_back(c.Layer);
            const int group = FindLayerGroup(layers);
            if (group < 0) {
                m_Groups.emplace_back();
                m_Groups.back().Layers = layers;
                m_Groups.back().Cells.push_back(cell);
            } else {
                m_Groups[static_cast<size_t>(group)].Cells.push_back(cell);
            }
        }
    }

    // These are vertex counts as floats. Dividing the map-wide vertex position by them spreads the
    // first texture coordinate over 0..1 across the whole map; for example, vertex 64 of 129 gives
    // about 0.496.
    const float columns = terrain->GetVertexColumns();
    const float rows = terrain->GetVertexRows();
    const float scale = static_cast<float>(m_Scale);
    // Clearing drops every section. Each group then becomes one section, with its material chosen
    // from the group's layers and the tile index.
    m_Mesh->clear();
    for (const CGATileLayerGroup& group : m_Groups) {
        m_Mesh->estimateVertexCount(group.Cells.size() * 4);
        m_Mesh->estimateIndexCount(group.Cells.size() * 6);
        m_Mesh->begin(blend->GetMaterial(group.Layers, m_TileIndex), Ogre::RenderOperation::OT_TRIANGLE_LIST);
        // Indices restart at zero for every group because they count from the start of the section
        // begun above.
        uint32_t n = 0;
        for (const TileCell& cell : group.Cells) {
            const int cellX = static_cast<int>(m_OriginX + cell.x);
            const int cellZ = static_cast<int>(m_OriginZ + cell.z);
            // Blend data is fetched once per layer for each cell and shared by its four corners.
            std::vector<CellLayer> infos(group.Layers.size());
            for (size_t k = 0; k < group.Layers.size(); ++k)
                blend->GetLayerInfo(cellX, cellZ, group.Layers[k], infos[k]);
            // Corners come out as (0,0), (1,0), (0,1), (1,1), so within a cell they are indices 0
            // to 3, and the triangles below depend on that order.
            for (int w = 0; w < 2; ++w) {
                for (int a = 0; a < 2; ++a) {
                    const float x = cell.x + static_cast<float>(a);
                    const float z = cell.z + static_cast<float>(w);
                    const float gx = m_OriginX + x, gz = m_OriginZ + z;
                    const int ix = static_cast<int>(gx), iz = static_cast<int>(gz);
                    m_Mesh->position(x * scale, terrain->GetVertexHeight(ix, iz) * scale, z * scale);
                    m_Mesh->colour(terrain->GetColourMapColour(ix, iz));
                    m_Mesh->normal(terrain->GetVertexNormal(gx, gz));
                    // Texture sets are written in this order: map-wide UV, then the light-map
                    // colour as a 4D set, then one 3D set for each group layer in the group's
                    // layer order.
                    m_Mesh->textureCoord(gx / columns, gz / rows);
                    const Ogre::ColourValue light = terrain->GetLightMapColour(ix, iz);
                    m_Mesh->textureCoord(light.r, light.g, light.b, 1.0f);
                    const float fa = static_cast<float>(a), fw = static_cast<float>(w);
                    for (const CellLayer& info : infos) {
                        // Width 0 selects an 8 x 4 atlas cell, and the third component carries the
                        // transition. The offsets keep the corners 0.002 inside the cell in u and
                        // 0.001 in v; for example, a = 1 gives o.x + 0.125 - 0.002.
                        if (info.Width == 0) {
                            const Ogre::Vector2 o = Atlas8x4(info.Transition);
                            m_Mesh->textureCoord(o.x + 0.125f * fa + 0.002f - 0.004f * fa,
                                                 o.y + 0.25f * fw + 0.001f - 0.002f * fw,
                                                 static_cast<float>(info.Transition));
                        } else if (info.Width == -1) {
                            // Width -1 selects a 4 x 4 atlas cell. The index is clamped to 0..15
                            // here because Atlas4x4 maps 16 to the origin.
                            const int i = std::clamp(info.Transition, 0, 15);
                            const Ogre::Vector2 o = Atlas4x4(i);
                            m_Mesh->textureCoord(o.x + 0.25f * fa + 0.002f - 0.004f * fa,
                                                 o.y + 0.25f * fw + 0.002f - 0.004f * fw, static_cast<float>(i));
                        } else {
                            // Any other width tiles the layer across the tile. For example, x = 8
                            // in a 16-column tile with Width 4 gives u = 8 / 16 * 4 = 2.
                            m_Mesh->textureCoord(x / static_cast<float>(m_Columns) * static_cast<float>(info.Width),
                                                 z / static_cast<float>(m_Rows) * static_cast<float>(info.Height),
                                                 static_cast<float>(info.Transition));
                        }
                    }
                }
            }
            // The two triangles share the 0-3 diagonal and together cover the cell's quad.
            m_Mesh->triangle(n, n + 2, n + 3);
            m_Mesh->triangle(n + 3, n + 1, n);
            n += 4;
        }
        m_Mesh->end();
    }
    m_Node->needUpdate();
}

// Tests two triangles per drawn cell, split along the p00-p11 diagonal like the mesh, with both
// faces accepted. Heights come from GetHeightAt at each corner's world x and z, and the smallest
// distance wins. The 100000 starting value also acts as a range limit, so farther hits count as
// misses.
bool CGATerrainTile::Pick(const Ogre::Ray& ray, Ogre::Vector3& hit) const
{
    const CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    if (!terrain)
        return false;
    float nearest = 100000.0f;
    const float scale = static_cast<float>(m_Scale);
    // i is the row and j the column, and dx and dz choose the corner. The origin is added before
    // scaling, so the corners are in world units.
    auto corner = [&](unsigned i, unsigned j, unsigned dx, unsigned dz) {
        const float x = (static_cast<float>(j + dx) + m_OriginX) * scale;
        const float z = (static_cast<float>(i + dz) + m_OriginZ) * scale;
        return Ogre::Vector3(x, terrain->GetHeightAt(x, z), z);
    };
    for (unsigned i = 0; i < m_DrawnRows; ++i) {
        for (unsigned j = 0; j < m_DrawnColumns; ++j) {
            const Ogre::Vector3 p00 = corner(i, j, 0, 0), p10 = corner(i, j, 1, 0);
            const Ogre::Vector3 p01 = corner(i, j, 0, 1), p11 = corner(i, j, 1, 1);
            for (const auto& tri : {std::make_pair(p10, p11), std::make_pair(p01, p11)}) {
                const std::pair<bool, float> r = Ogre::Math::intersects(ray, p00, tri.first, tri.second, true, true);
                if (r.first && r.second < nearest)
                    nearest = r.second;
            }
        }
    }
    if (nearest >= 100000.0f)
        return false;
    hit = ray.getPoint(nearest);
    return true;
}

// Draws five line strips on an overlay that is kept between calls. Four border lines sit 0.1 above
// the heights, and one strip snakes along every column line and then every row line at 0.01. It
// covers all m_Rows x m_Columns cells, not only the drawn ones.
void CGATerrainTile::BuildGridOverlay()
{
    const CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    if (!terrain || !m_Node)
        return;
    if (!m_GridOverlay) {
        m_GridOverlay = m_SceneManager->createManualObject("terrain_" + m_Name + "_Gird_mesh");
        m_GridOverlay->setCastShadows(false);
        // The overlay is drawn only within 50 units of the camera.
        m_GridOverlay->setRenderingDistance(50.0f);
        m_Node->attachObject(m_GridOverlay);
    }
    m_GridOverlay->clear();
    // If the named material is absent, the default material is used instead.
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName("effect_alpha_off");
    if (!material)
        material = Ogre::MaterialManager::getSingleton().getDefaultMaterial(false);
    const float scale = static_cast<float>(m_Scale);
    auto point = [&](unsigned x, unsigned z, float offset) {
        const float h = terrain->GetVertexHeight(static_cast<int>(m_OriginX) + static_cast<int>(x),
                                                 static_cast<int>(m_OriginZ) + static_cast<int>(z));
        m_GridOverlay->position(static_cast<float>(x) * scale, (h + offset) * scale, static_cast<float>(z) * scale);
    };
    auto strip = [&](auto body) {
        m_GridOverlay->begin(material, Ogre::RenderOperation::OT_LINE_STRIP);
        body();
        m_GridOverlay->end();
    };
    strip([&] { for (unsigned x = 0; x <= m_Columns; ++x) point(x, 0, 0.1f); });
    strip([&] { for (unsigned x = 0; x <= m_Columns; ++x) point(x, m_Rows, 0.1f); });
    strip([&] { for (unsigned z = 0; z <= m_Rows; ++z) point(0, z, 0.1f); });
    strip([&] { for (unsigned z = 0; z <= m_Rows; ++z) point(m_Columns, z, 0.1f); });
    strip([&] {
        // The direction flips for each line, so consecutive points within a pass are neighbours.
        // For example, with 2 rows, column 0 runs z 0..2 and column 1 runs 2..0. The row pass
        // starts at z = m_Rows in whichever direction the column pass left.
        bool up = true;
        for (unsigned x = 0; x <= m_Columns; ++x, up = !up)
            for (unsigned k = 0; k <= m_Rows; ++k)
                point(x, up ? k : m_Rows - k, 0.01f);
        for (unsigned zz = 0; zz <= m_Rows; ++zz, up = !up) {
            const unsigned z = m_Rows - zz;
            for (unsigned k = 0; k <= m_Columns; ++k)
                point(up ? k : m_Columns - k, z, 0.01f);
        }
    });
}

// Resetting to null lets BuildGridOverlay create a fresh overlay later and makes the destructor's
// call do nothing.
void CGATerrainTile::DestroyGridOverlay()
{
    if (m_GridOverlay) {
        m_SceneManager->destroyManualObject(m_GridOverlay);
        m_GridOverlay = nullptr;
    }
}
