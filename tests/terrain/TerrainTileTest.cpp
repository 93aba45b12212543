// Terrain tiles: one per tile position, layer groups, the vertex and index data
// of their meshes, and picks on their surface.

#include <set>

#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>

#include "GACoverageMap.h"
#include "GATerrainBlend.h"
#include "GATerrainTile.h"
#include "TerrainTestUtil.h"

namespace {

// Paint data of a Width x Height map in the stored layout (entry x + z * (Height - 1)).
std::vector<uint8_t> Paint(int width, int height, int (*layer)(int x, int z))
{
    std::vector<uint8_t> paint(static_cast<size_t>(width) * height * 2, 0);
    for (int z = 0; z < height; ++z) {
        for (int x = 0; x < width; ++x) {
            const size_t e = static_cast<size_t>(std::min(x, height - 1) + std::min(z, width - 1) * (height - 1));
            paint[2 * e] = static_cast<uint8_t>(layer(x, z));
            paint[2 * e + 1] = 15;
        }
    }
    return paint;
}

std::string AtlasTextures(int count)
{
    std::string xml;
    for (int n = 1; n <= count; ++n)
        xml += "<Texture Name=\"t" + std::to_string(n) + ".png\" Height=\"0\" Width=\"0\"/>";
    return xml;
}

// Reads the float elements of one vertex of a section.
struct SectionReader {
    explicit SectionReader(Ogre::ManualObject::ManualObjectSection* section) : op(section->getRenderOperation())
    {
        buffer = op->vertexData->vertexBufferBinding->getBuffer(0);
        base = static_cast<const uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    }
    ~SectionReader() { buffer->unlock(); }
    std::vector<float> Get(size_t vertex, Ogre::VertexElementSemantic semantic, unsigned short index = 0) const
    {
        const Ogre::VertexElement* e = op->vertexData->vertexDeclaration->findElementBySemantic(semantic, index);
        if (!e)
            return {};
        const float* f = reinterpret_cast<const float*>(base + vertex * buffer->getVertexSize() + e->getOffset());
        return std::vector<float>(f, f + Ogre::VertexElement::getTypeCount(e->getType()));
    }
    std::vector<uint32_t> Indices() const
    {
        std::vector<uint32_t> out;
        Ogre::HardwareIndexBufferSharedPtr ib = op->indexData->indexBuffer;
        const void* p = ib->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
        for (size_t n = 0; n < op->indexData->indexCount; ++n)
            out.push_back(ib->getType() == Ogre::HardwareIndexBuffer::IT_16BIT
                              ? static_cast<const uint16_t*>(p)[n]
                              : static_cast<const uint32_t*>(p)[n]);
        ib->unlock();
        return out;
    }
    Ogre::RenderOperation* op;
    Ogre::HardwareVertexBufferSharedPtr buffer;
    const uint8_t* base;
};

void ExpectFloats(const std::vector<float>& got, const std::vector<float>& expected, const std::string& what)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t n = 0; n < got.size(); ++n)
        EXPECT_NEAR(got[n], expected[n], 1e-4f) << what << " [" << n << "]";
}

} // namespace

TEST_F(TerrainFixture, ATileOfTwoLayersIsOneSectionOfFourVerticesPerCell)
{
    // Tile 0 of four: a whole tile, every cell between vertices of the map.
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    spec.TerrainTextures = AtlasTextures(2);
    spec.Paint = Paint(32, 32, [](int x, int) { return 1 + x % 2; });
    std::vector<uint32_t> heights;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            heights.push_back(static_cast<uint32_t>(250 * (i + j)));
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    EXPECT_TRUE(m_Errors->errors.empty()) << m_Errors->errors.front();
    ASSERT_EQ(m_Terrain->GetTileCount(), 4u);
    CGATerrainTile* tile = m_Terrain->GetTile(0);
    ASSERT_EQ(tile->GetLayerGroups().size(), 1u);
    EXPECT_EQ(tile->GetLayerGroups()[0].Layers, std::vector<int>({1, 2}));
    EXPECT_EQ(tile->GetLayerGroups()[0].Cells.size(), 256u);
    Ogre::ManualObject* mesh = tile->GetMesh();
    ASSERT_EQ(mesh->getSections().size(), 1u);
    Ogre::ManualObject::ManualObjectSection* section = mesh->getSections().front();
    EXPECT_EQ(section->getMaterial()->getName(), "terrain_mat_terrainmat__0_1_2_3_1_2");
    SectionReader reader(section);
    EXPECT_EQ(reader.op->vertexData->vertexCount, 1024u);
    EXPECT_EQ(reader.op->indexData->indexCount, 1536u);
    const Ogre::VertexDeclaration* decl = reader.op->vertexData->vertexDeclaration;
    // Position, colour, normal and four sets of coordinates (the terrain place,
    // the light, one per layer); the manual object chooses their order.
    ASSERT_EQ(decl->getElementCount(), 7u);
    EXPECT_NE(decl->findElementBySemantic(Ogre::VES_DIFFUSE), nullptr);
    EXPECT_NE(decl->findElementBySemantic(Ogre::VES_NORMAL), nullptr);
    const Ogre::VertexElementType sets[] = {Ogre::VET_FLOAT2, Ogre::VET_FLOAT4, Ogre::VET_FLOAT3, Ogre::VET_FLOAT3};
    for (unsigned short n = 0; n < 4; ++n) {
        const Ogre::VertexElement* e = decl->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, n);
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->getType(), sets[n]) << n;
    }

    // Cell (3, 2), the 36th cell: corners (3, 2), (4, 2), (3, 3), (4, 3) with
    // layer 2 on column 3 and layer 1 on column 4; heights i + j terrain units.
    const size_t first = 35 * 4;
    for (int w = 0; w < 2; ++w) {
        for (int a = 0; a < 2; ++a) {
            const size_t v = first + static_cast<size_t>(w * 2 + a);
            const std::string what = "vertex " + std::to_string(a) + "," + std::to_string(w);
            const float gx = 3.0f + a, gz = 2.0f + w;
            ExpectFloats(reader.Get(v, Ogre::VES_POSITION), {gx * 2, (gx + gz) * 2, gz * 2}, what + " position");
            ExpectFloats(reader.Get(v, Ogre::VES_TEXTURE_COORDINATES, 0), {gx / 32, gz / 32}, what + " terrain");
            ExpectFloats(reader.Get(v, Ogre::VES_TEXTURE_COORDINATES, 1), {0, 0, 0, 1}, what + " light");
            // Layer 1: its corners lie beside higher ones, a full tile (15) of the 8 x 4 atlas.
            ExpectFloats(reader.Get(v, Ogre::VES_TEXTURE_COORDINATES, 2),
                         {0.375f + 0.125f * a + 0.002f - 0.004f * a, 0.75f + 0.25f * w + 0.001f - 0.002f * w, 15},
                         what + " layer 1");
            // Layer 2 on the left corners over a lower layer: transition 10.
            ExpectFloats(reader.Get(v, Ogre::VES_TEXTURE_COORDINATES, 3),
                         {0.25f + 0.125f * a + 0.002f - 0.004f * a, 0.5f + 0.25f * w + 0.001f - 0.002f * w, 10},
                         what + " layer 2");
        }
    }
    const std::vector<uint32_t> indices = reader.Indices();
    const std::vector<uint32_t> quad(indices.begin() + 35 * 6, indices.begin() + 36 * 6);
    EXPECT_EQ(quad, std::vector<uint32_t>({140, 142, 143, 143, 141, 140}));
}

// The editor's grid over one tile: its border a little above the ground, and
// one strip that snakes over every vertex column and then every vertex row.
TEST_F(TerrainFixture, TheTileGridOutlinesTheTileAndSnakesOverEveryVertex)
{
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    std::vector<uint32_t> heights;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            heights.push_back(static_cast<uint32_t>(1000 * i + 50 * j));
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    ASSERT_EQ(m_Terrain->GetTileCount(), 4u);
    // Tile 1: vertex columns 16 .. 32, rows 0 .. 16, two world units a vertex.
    CGATerrainTile* tile = m_Terrain->GetTile(1);
    const std::string name = "terrain_" + tile->GetName() + "_Gird_mesh";
    EXPECT_FALSE(m_Ogre->scene()->hasManualObject(name));

    m_Terrain->ShowTileGrids();
    ASSERT_TRUE(m_Ogre->scene()->hasManualObject(name));
    Ogre::ManualObject* grid = m_Ogre->scene()->getManualObject(name);
    EXPECT_EQ(grid->getParentSceneNode(), tile->GetNode());
    EXPECT_FALSE(grid->getCastShadows());
    EXPECT_FLOAT_EQ(grid->getRenderingDistance(), 50.0f);
    ASSERT_EQ(grid->getSections().size(), 5u);
    // (x, z) are the tile's own vertex columns and rows; the points carry the
    // ground's height plus the offset, all times the scale.
    auto point = [&](unsigned x, unsigned z, float offset) {
        const float h = m_Terrain->GetVertexHeight(16 + static_cast<int>(x), static_cast<int>(z));
        return std::vector<float>{x * 2.0f, (h + offset) * 2.0f, z * 2.0f};
    };
    std::vector<std::vector<std::vector<float>>> expected(5);
    for (unsigned k = 0; k <= 16; ++k) {
        expected[0].push_back(point(k, 0, 0.1f));
        expected[1].push_back(point(k, 16, 0.1f));
        expected[2].push_back(point(0, k, 0.1f));
        expected[3].push_back(point(16, k, 0.1f));
    }
    bool up = true;
    for (unsigned x = 0; x <= 16; ++x, up = !up)
        for (unsigned k = 0; k <= 16; ++k)
            expected[4].push_back(point(x, up ? k : 16 - k, 0.01f));
    for (unsigned z = 17; z-- > 0; up = !up)
        for (unsigned k = 0; k <= 16; ++k)
            expected[4].push_back(point(up ? k : 16 - k, z, 0.01f));
    // Spot checks of the snake written out: it starts at (0, 0) going up, the
    // 17 columns end at (16, 16), the rows start there going left.
    EXPECT_EQ(expected[4][16], point(0, 16, 0.01f));
    EXPECT_EQ(expected[4][17], point(1, 16, 0.01f));
    EXPECT_EQ(expected[4][288], point(16, 16, 0.01f));
    EXPECT_EQ(expected[4][305], point(0, 16, 0.01f));
    EXPECT_EQ(expected[4][306], point(0, 15, 0.01f));
    ASSERT_EQ(expected[4].size(), 578u);
    for (size_t n = 0; n < 5; ++n) {
        Ogre::ManualObject::ManualObjectSection* section = grid->getSections()[n];
        EXPECT_EQ(section->getRenderOperation()->operationType, Ogre::RenderOperation::OT_LINE_STRIP) << n;
        EXPECT_EQ(section->getMaterialName(), "effect_alpha_off") << n;
        SectionReader reader(section);
        ASSERT_EQ(reader.op->vertexData->vertexCount, expected[n].size()) << "strip " << n;
        for (size_t v = 0; v < expected[n].size(); ++v)
            ExpectFloats(reader.Get(v, Ogre::VES_POSITION), expected[n][v],
                         "strip " + std::to_string(n) + " point " + std::to_string(v));
    }

    // Shown again after the ground moved, the grid follows it.
    m_Terrain->SetRawHeight(16, 0, 40000.0f);
    m_Terrain->ShowTileGrids();
    {
        SectionReader reader(grid->getSections()[0]);
        ExpectFloats(reader.Get(0, Ogre::VES_POSITION), point(0, 0, 0.1f), "moved corner");
    }
    m_Terrain->HideTileGrids();
    EXPECT_FALSE(m_Ogre->scene()->hasManualObject(name));
}

// A full tile keeps its stored variant (15 .. 31); the 4 x 4 atlas has entries
// up to 15 only, so every variant above draws entry 15 and says 15.
TEST_F(TerrainFixture, FullTilesOnTheFourByFourAtlasDrawItsLastEntry)
{
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    spec.TerrainTextures = "<Texture Name=\"rock.png\" Height=\"-1\" Width=\"-1\"/>";
    spec.Paint = Paint(32, 32, [](int, int) { return 1; });
    for (size_t n = 1; n < spec.Paint.size(); n += 2)
        spec.Paint[n] = 29;
    ASSERT_TRUE(Load(spec));
    const std::vector<CellLayer>& layers = m_Terrain->GetBlend()->GetCellLayers(3, 2);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].Transition, 29) << "the stored variant";
    SectionReader reader(m_Terrain->GetTile(0)->GetMesh()->getSections().front());
    // Cell (3, 2), its four corners: entry 15 of the 4 x 4 atlas lies at (0.75, 0.75).
    for (int w = 0; w < 2; ++w)
        for (int a = 0; a < 2; ++a)
            ExpectFloats(reader.Get(35 * 4 + static_cast<size_t>(w * 2 + a), Ogre::VES_TEXTURE_COORDINATES, 2),
                         {0.75f + 0.25f * a + 0.002f - 0.004f * a, 0.75f + 0.25f * w + 0.002f - 0.004f * w, 15},
                         "corner " + std::to_string(a) + "," + std::to_string(w));
}

// Full tiles 16 .. 31 of the 8 x 4 atlas lie in its right half, column by column.
TEST_F(TerrainFixture, FullTilesOnTheEightByFourAtlasFillItsRightHalfColumnByColumn)
{
    const struct {
        int variant;
        float u, v;
    } cases[] = {{16, 0.5f, 0}, {19, 0.5f, 0.75f}, {22, 0.625f, 0.5f}, {29, 0.875f, 0.25f}, {31, 0.875f, 0.75f}};
    for (const auto& c : cases) {
        TestMapSpec spec;
        spec.Width = spec.Height = 32;
        spec.TerrainTextures = AtlasTextures(1);
        spec.Paint = Paint(32, 32, [](int, int) { return 1; });
        for (size_t n = 1; n < spec.Paint.size(); n += 2)
            spec.Paint[n] = static_cast<uint8_t>(c.variant);
        ASSERT_TRUE(Load(spec));
        SectionReader reader(m_Terrain->GetTile(0)->GetMesh()->getSections().front());
        // Cell (3, 2), its first corner.
        ExpectFloats(reader.Get(35 * 4, Ogre::VES_TEXTURE_COORDINATES, 2),
                     {c.u + 0.002f, c.v + 0.001f, static_cast<float>(c.variant)},
                     "variant " + std::to_string(c.variant));
        m_Terrain->UnloadMap();
    }
}

TEST_F(TerrainFixture, ARepeatingLayerRepeatsWidthTimesAlongXAndHeightTimesAlongZ)
{
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    spec.TerrainTextures = "<Texture Name=\"field.png\" Height=\"2\" Width=\"3\"/>";
    spec.Paint = Paint(32, 32, [](int, int) { return 1; });
    ASSERT_TRUE(Load(spec));
    SectionReader reader(m_Terrain->GetTile(0)->GetMesh()->getSections().front());
    // Cell (3, 2): its corner (4, 2) lies at 4/16 of the tile along x and 2/16 along z.
    const size_t corner = 35 * 4 + 1;
    ExpectFloats(reader.Get(corner, Ogre::VES_POSITION), {8, 0, 4}, "position");
    const std::vector<float> uv = reader.Get(corner, Ogre::VES_TEXTURE_COORDINATES, 2);
    ASSERT_EQ(uv.size(), 3u);
    EXPECT_NEAR(uv[0], 4.0f / 16 * 3, 1e-5f);
    EXPECT_NEAR(uv[1], 2.0f / 16 * 2, 1e-5f);
}

TEST_F(TerrainFixture, OneTilePerTilePositionRowByRow)
{
    TestMapSpec spec;
    spec.Width = 64;
    spec.Height = 48;
    spec.TerrainTextures = AtlasTextures(1);
    ASSERT_TRUE(Load(spec));
    ASSERT_EQ(m_Terrain->GetTileCount(), 12u);
    Ogre::SceneManager* scene = m_Ogre->scene();
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned n = r * 4 + c;
            SCOPED_TRACE(n);
            CGATerrainTile* tile = m_Terrain->GetTile(n);
            EXPECT_EQ(tile->GetName(), "test" + std::to_string(n));
            EXPECT_EQ(tile->GetTileIndex(), static_cast<int>(n));
            Ogre::SceneNode* node = scene->getSceneNode("test" + std::to_string(n) + "_tile_node");
            EXPECT_EQ(node->getParentSceneNode(), m_Terrain->GetRootNode());
            EXPECT_EQ(node->getPosition(), Ogre::Vector3(c * 32.0f, 0, r * 32.0f));
            EXPECT_EQ(tile->GetMesh()->getName(), "terrain_test" + std::to_string(n));
            EXPECT_EQ(tile->GetMesh()->getRenderQueueGroup(), 50);
            EXPECT_FALSE(tile->GetMesh()->getCastShadows());
            EXPECT_EQ(m_Terrain->GetTileAt(static_cast<int>(c * 16 + 5), static_cast<int>(r * 16 + 15)), tile);
        }
    }
    EXPECT_EQ(m_Terrain->GetTileAt(64, 0), nullptr);
    // No paint data: every vertex has layer 0, which draws nothing: one group
    // without layers, drawn by "Newterrain_0".
    EXPECT_TRUE(m_Terrain->GetTile(0)->GetLayerGroups()[0].Layers.empty());
    EXPECT_EQ(m_Terrain->GetTile(0)->GetMesh()->getSections().front()->getMaterial()->getName(),
              "terrain_mat_terrainmat__0_1_2_3");
    // Tile slots: the map's first entry of an id wins; unlisted tiles get 0, 1, 2, 3.
    std::array<int, 4> slots{};
    ASSERT_TRUE(m_Terrain->GetBlend()->GetTileLayers(11, slots));
    EXPECT_EQ(slots, (std::array<int, 4>{0, 1, 2, 3}));
}

TEST_F(TerrainFixture, CellsBeyondFourLayersStartANewGroupAndEveryCellIsDrawnWithItsLayers)
{
    TestMapSpec spec;
    spec.TerrainTextures = AtlasTextures(6);
    spec.TileTextures = "<Tile ID=\"0\" Layer_0=\"3\" Layer_1=\"2\" Layer_2=\"1\" Layer_3=\"0\"/>"
                        "<Tile ID=\"0\" Layer_0=\"0\" Layer_1=\"0\" Layer_2=\"0\" Layer_3=\"0\"/>";
    spec.Paint = Paint(16, 16, [](int x, int) { return 1 + (x / 3) % 6; });
    ASSERT_TRUE(Load(spec));
    CGATerrainTile* tile = m_Terrain->GetTile(0);
    const auto& groups = tile->GetLayerGroups();
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(tile->GetMesh()->getSections().size(), groups.size());
    size_t cells = 0;
    std::set<std::string> materials;
    for (size_t g = 0; g < groups.size(); ++g) {
        EXPECT_LE(groups[g].Layers.size(), 4u);
        for (const TileCell& cell : groups[g].Cells) {
            for (const CellLayer& layer : m_Terrain->GetBlend()->GetCellLayers(static_cast<int>(cell.x),
                                                                              static_cast<int>(cell.z)))
                EXPECT_TRUE(groups[g].Contains(layer.Layer)) << cell.x << "," << cell.z;
        }
        cells += groups[g].Cells.size();
        materials.insert(tile->GetMesh()->getSections()[g]->getMaterial()->getName());
        EXPECT_EQ(tile->GetMesh()->getSections()[g]->getRenderOperation()->vertexData->vertexCount,
                  groups[g].Cells.size() * 4);
    }
    EXPECT_EQ(cells, 15u * 15u) << "the one tile is the last: its far cells lie past the last vertex";
    // Row 0 brings layers 1, 2, 3, 4 (columns 0 to 10) before 5: four fill the first group.
    EXPECT_EQ(groups[0].Layers, std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(materials.size(), groups.size());
    EXPECT_EQ(materials.count("terrain_mat_terrainmat__3_2_1_0_1_2_3_4"), 1u) << *materials.begin();
}

TEST_F(TerrainFixture, TheLastTilesEndAtTheMapsLastVertexWithoutAFlatStrip)
{
    // Heights rise one terrain unit per vertex along x and two along z; 2 x 2 tiles.
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    std::vector<uint32_t> heights;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            heights.push_back(static_cast<uint32_t>(250 * (i + 2 * j)));
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    struct Case {
        unsigned tile;
        size_t columns, rows;
    } cases[] = {{0, 16, 16}, {1, 15, 16}, {2, 16, 15}, {3, 15, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        const CGATerrainTile* tile = m_Terrain->GetTile(c.tile);
        ASSERT_EQ(tile->GetLayerGroups().size(), 1u);
        EXPECT_EQ(tile->GetLayerGroups()[0].Cells.size(), c.columns * c.rows);
        // Every cell slopes like the ground: +2 world units of height across x
        // (one vertex step of 2 units) and +4 across z, none flat at the far edges.
        SectionReader reader(tile->GetMesh()->getSections().front());
        const size_t vertices = reader.op->vertexData->vertexCount;
        ASSERT_EQ(vertices, c.columns * c.rows * 4);
        for (size_t v = 0; v < vertices; v += 4) {
            const std::vector<float> p00 = reader.Get(v, Ogre::VES_POSITION);
            const std::vector<float> p10 = reader.Get(v + 1, Ogre::VES_POSITION);
            const std::vector<float> p01 = reader.Get(v + 2, Ogre::VES_POSITION);
            ASSERT_NEAR(p10[1] - p00[1], 2.0f, 1e-3f) << "cell at local x " << p00[0];
            ASSERT_NEAR(p01[1] - p00[1], 4.0f, 1e-3f) << "cell at local z " << p00[2];
        }
        // The surface reaches the last vertex (world 62) and no further.
        const Ogre::AxisAlignedBox box = tile->GetMesh()->getWorldBoundingBox(true);
        EXPECT_FLOAT_EQ(box.getMaximum().x, c.columns == 16 ? 32.0f : 62.0f);
        EXPECT_FLOAT_EQ(box.getMaximum().z, c.rows == 16 ? 32.0f : 62.0f);
    }
    // A pick past the last vertex finds no tile surface.
    Ogre::Vector3 hit(-1, -1, -1);
    const Ogre::Ray down(Ogre::Vector3(63, 500, 20), Ogre::Vector3::NEGATIVE_UNIT_Y);
    EXPECT_FALSE(m_Terrain->GetTile(1)->Pick(down, hit));
    const Ogre::Ray inside(Ogre::Vector3(61, 500, 20), Ogre::Vector3::NEGATIVE_UNIT_Y);
    ASSERT_TRUE(m_Terrain->GetTile(1)->Pick(inside, hit));
    EXPECT_NEAR(hit.y, m_Terrain->GetHeightAt(61, 20), 1e-3f);
}

TEST_F(TerrainFixture, ColourAndLightMapsReachTheVerticesRedFirst)
{
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    ASSERT_TRUE(Load(spec));
    for (unsigned c = 0; c < 3; ++c) {
        m_Terrain->GetColourMap()->SetByte(4, 2, c, static_cast<uint8_t>(200 - 75 * c));
        m_Terrain->GetLightMap()->SetByte(4, 2, c, static_cast<uint8_t>(10 + 20 * c));
    }
    EXPECT_EQ(m_Terrain->GetColourMapColour(4, 2), Ogre::ColourValue(200 / 255.0f, 125 / 255.0f, 50 / 255.0f, 1));
    EXPECT_EQ(m_Terrain->GetLightMapColour(4, 2), Ogre::ColourValue(10 / 255.0f, 30 / 255.0f, 50 / 255.0f, 1));
    m_Terrain->RebuildTiles(false);
    // Cell (3, 2) of tile 0, its corner (4, 2).
    SectionReader reader(m_Terrain->GetTile(0)->GetMesh()->getSections().front());
    ExpectFloats(reader.Get(35 * 4 + 1, Ogre::VES_TEXTURE_COORDINATES, 1),
                 {10 / 255.0f, 30 / 255.0f, 50 / 255.0f, 1}, "light");
}

TEST_F(TerrainFixture, APickTakesTheNearestSurfaceOverTheTilesTheRayCrosses)
{
    // A shelf 10 units high over tile 0 drops to 0 at x 32; tile 1 is flat at 0.
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    std::vector<uint32_t> heights;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            heights.push_back(i <= 15 ? 1250u : 0u);
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    // Down the slope of 1 in 2 over z 10: the shelf at x 30, else the ground at x 50.
    const Ogre::Ray ray(Ogre::Vector3(10, 20, 10), Ogre::Vector3(1, -0.5f, 0).normalisedCopy());
    Ogre::Vector3 far;
    ASSERT_TRUE(m_Terrain->GetTile(1)->Pick(ray, far));
    EXPECT_TRUE(far.positionEquals(Ogre::Vector3(50, 0, 10), 1e-3f)) << far;
    EXPECT_TRUE(m_Terrain->PickTerrain(ray, 0, true).positionEquals(Ogre::Vector3(30, 10, 10), 1e-3f));
}

TEST_F(TerrainFixture, PicksHitTheTileSurfaceAndMissesLeaveTheHitUntouched)
{
    TestMapSpec spec;
    spec.Width = 32;
    spec.Height = 32;
    std::vector<uint32_t> heights;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            heights.push_back(static_cast<uint32_t>(125 * i)); // a slope rising along x
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    CGATerrainTile* tile = m_Terrain->GetTile(1);
    Ogre::Vector3 hit(-1, -1, -1);
    const Ogre::Ray down(Ogre::Vector3(41, 100, 7), Ogre::Vector3::NEGATIVE_UNIT_Y);
    ASSERT_TRUE(tile->Pick(down, hit));
    EXPECT_TRUE(hit.positionEquals(Ogre::Vector3(41, m_Terrain->GetHeightAt(41, 7), 7), 1e-3f)) << hit;
    EXPECT_NEAR(hit.y, 20.5f, 1e-3f);
    // Tile 0 covers x 0..32 only.
    Ogre::Vector3 untouched(-1, -1, -1);
    EXPECT_FALSE(m_Terrain->GetTile(0)->Pick(down, untouched));
    EXPECT_EQ(untouched, Ogre::Vector3(-1, -1, -1));
    // A slanted ray that crosses the slope: the first surface point, not the ground box.
    const Ogre::Ray slanted(Ogre::Vector3(0, 60, 10), Ogre::Vector3(1, -1, 0).normalisedCopy());
    const Ogre::Vector3 picked = m_Terrain->PickTerrain(slanted, 0, true);
    EXPECT_NEAR(picked.y, m_Terrain->GetHeightAt(picked.x, picked.z), 1e-2f) << picked;
    EXPECT_GT(picked.y, 1.0f);
}

TEST_F(TerrainFixture, UnloadingRemovesTilesBlendAndCoverageMaps)
{
    TestMapSpec spec;
    spec.TerrainTextures = AtlasTextures(2);
    spec.Paint = Paint(16, 16, [](int x, int) { return 1 + x % 2; });
    ASSERT_TRUE(Load(spec));
    EXPECT_NE(m_Terrain->GetLightMap(), nullptr);
    EXPECT_EQ(m_Terrain->GetColourMapColour(3, 3), Ogre::ColourValue::White);
    EXPECT_EQ(m_Terrain->GetLightMapColour(99, -5), Ogre::ColourValue(0, 0, 0, 1)) << "clamped, no light image";
    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    EXPECT_TRUE(textures.resourceExists("ETLightmap", "ET"));
    EXPECT_TRUE(textures.resourceExists("ETColourmap", "ET"));
    EXPECT_TRUE(textures.resourceExists("BlendTerrain", "General"));
    m_Terrain->UnloadMap();
    EXPECT_EQ(m_Terrain->GetTileCount(), 0u);
    EXPECT_EQ(m_Terrain->GetBlend(), nullptr);
    EXPECT_EQ(m_Terrain->GetLightMap(), nullptr);
    EXPECT_FALSE(textures.resourceExists("ETLightmap", "ET"));
    EXPECT_FALSE(textures.resourceExists("ETColourmap", "ET"));
    EXPECT_FALSE(textures.resourceExists("BlendTerrain", "General"));
    EXPECT_FALSE(textures.resourceExists("t1.png", "General"));
    EXPECT_TRUE(m_Ogre->scene()->getMovableObjects("ManualObject").empty());
    EXPECT_EQ(m_Terrain->GetColourMapColour(3, 3), Ogre::ColourValue::White);
    EXPECT_EQ(m_Terrain->GetTileAt(0, 0), nullptr);
}
