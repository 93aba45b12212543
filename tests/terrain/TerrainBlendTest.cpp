// Texture blending: layers per cell from the base layers of their corners,
// transition indices, pruning, materials and the blend map.

#include <gtest/gtest.h>

#include <memory>

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include "CrtRand.h"
#include "GACoverageMap.h"
#include "GALogManager.h"
#include "GARandom.h"
#include "GATerrainBlend.h"
#include "OgreHeadless.h"

namespace {

class TerrainBlendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Ogre.reset(new OgreHeadless);
        m_Ogre->AddGameMaterials();
        m_Log.reset(new CGALogManager("blend.log", false));
        BindOgreRandomToCrt();
        CrtSrand(7);
        // 8 x 8 cells; textures 1..5 use the 8 x 4 atlas, 6 repeats, 7 uses the 4 x 4 atlas.
        m_Blend.reset(new CGATerrainBlend(8, 8));
        for (int n = 1; n <= 5; ++n)
            m_Blend->AddTerrainTexture("atlas" + std::to_string(n) + ".png", 0, 0);
        m_Blend->AddTerrainTexture("repeat.png", 2, 2);
        m_Blend->AddTerrainTexture("atlas44.png", -1, -1);
    }
    void TearDown() override
    {
        m_Blend.reset();
        m_Log.reset();
        m_Ogre.reset();
    }

    // Base layers of the four corners of cell (x, z): (x, z), (x+1, z), (x, z+1), (x+1, z+1).
    void Corners(int x, int z, int c0, int c1, int c2, int c3)
    {
        m_Blend->AddLayerAt(x, z, c0);
        m_Blend->AddLayerAt(x + 1, z, c1);
        m_Blend->AddLayerAt(x, z + 1, c2);
        m_Blend->AddLayerAt(x + 1, z + 1, c3);
    }

    std::vector<int> Layers(int x, int z)
    {
        std::vector<int> ids;
        for (const CellLayer& c : m_Blend->GetCellLayers(x, z))
            ids.push_back(c.Layer);
        return ids;
    }

    std::unique_ptr<OgreHeadless> m_Ogre;
    std::unique_ptr<CGALogManager> m_Log;
    std::unique_ptr<CGATerrainBlend> m_Blend;
};

TEST_F(TerrainBlendTest, StartsWithPaintOf128AndAClearBlendMapInsideTheCells)
{
    EXPECT_EQ(m_Blend->GetPaintDataSize(), 9u * 9u * 2u);
    for (uint8_t b : m_Blend->GetPaintData())
        ASSERT_EQ(b, 128);
    EXPECT_EQ(m_Blend->GetTerrainTextureName(0), "清理细节层");
    CGACoverageMap* map = m_Blend->GetBlendMap();
    EXPECT_EQ(map->GetTextureName(), "BlendTerrain");
    EXPECT_EQ(map->GetWidth(), 36u);
    EXPECT_EQ(map->GetHeight(), 36u);
    // Every texel over a cell, from the first row and column to the last, is clear.
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}})
        EXPECT_EQ(map->GetByte(x, y, 3), 255) << x << "," << y;
    EXPECT_EQ(map->GetByte(32, 0, 3), 0);
    EXPECT_EQ(map->GetByte(0, 32, 3), 0);
    EXPECT_EQ(map->GetByte(5, 5, 0), 0);
    // The stored layout steps rows by the cells along z and clamps.
    EXPECT_EQ(m_Blend->GetVertexIndex(3, 2), 3u + 2u * 8u);
    EXPECT_EQ(m_Blend->GetVertexIndex(-1, 99), 0u + 8u * 8u);
}

TEST_F(TerrainBlendTest, TransitionIndicesFollowTheCornersBaseLayers)
{
    struct Case {
        const char* what;
        int corners[4];
        int layer;
        int expected;
    } cases[] = {
        {"two upper corners over a lower layer", {3, 3, 1, 1}, 3, 12},
        {"two upper corners under a higher layer", {3, 3, 5, 5}, 3, 15},
        {"one corner, mixed neighbours", {2, 5, 3, 1}, 3, 2},
        {"the last corner only", {1, 1, 1, 2}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Corners(2, 2, c.corners[0], c.corners[1], c.corners[2], c.corners[3]);
        EXPECT_EQ(m_Blend->GetTransitionIndex(2, 2, c.layer), c.expected);
    }
    // A full cell takes the stored variant while loading, a random full tile otherwise.
    Corners(4, 4, 2, 2, 2, 2);
    m_Blend->SetVariant(4, 4, 23);
    m_Blend->SetLoading(true);
    EXPECT_EQ(m_Blend->GetTransitionIndex(4, 4, 2), 23);
    // A stored variant that is no full tile (old maps hold 0) reads as the first one.
    m_Blend->SetVariant(4, 4, 0);
    EXPECT_EQ(m_Blend->GetTransitionIndex(4, 4, 2), 15);
    m_Blend->SetLoading(false);
    for (int n = 0; n < 50; ++n) {
        const int index = m_Blend->GetTransitionIndex(4, 4, 2);
        EXPECT_GE(index, 15);
        EXPECT_LE(index, 31);
    }
}

TEST_F(TerrainBlendTest, AVertexAddsItsLayerToTheCellsAroundItInsideTheBlend)
{
    // The first column and row of vertices reach their cells too.
    m_Blend->AddLayerAt(0, 0, 3);
    EXPECT_EQ(Layers(0, 0), std::vector<int>({3}));
    m_Blend->AddLayerAt(0, 5, 2);
    EXPECT_EQ(Layers(0, 4), std::vector<int>({2}));
    EXPECT_EQ(Layers(0, 5), std::vector<int>({2}));
    // The last vertex column touches only the last cells of its rows, not the
    // first cell of the next row that shares its stored entry.
    m_Blend->AddLayerAt(8, 2, 4);
    EXPECT_EQ(Layers(7, 2), std::vector<int>({4}));
    EXPECT_TRUE(Layers(0, 3).empty());

    // A fifth layer on one cell pushes out the lowest id.
    Corners(2, 2, 1, 2, 3, 4);
    m_Blend->AddLayerAt(2, 2, 5);
    std::vector<int> ids;
    for (const CellLayer& c : m_Blend->GetCellLayers(2, 2))
        ids.push_back(c.Layer);
    EXPECT_EQ(ids, std::vector<int>({2, 3, 4, 5}));
    // It is the lowest id that goes, even when it is the one just painted: the
    // cell keeps the three layers still on its corners.
    Corners(4, 4, 5, 2, 3, 4);
    m_Blend->AddLayerAt(4, 4, 1);
    EXPECT_EQ(Layers(4, 4), std::vector<int>({2, 3, 4}));
}

TEST_F(TerrainBlendTest, FullAndRepeatingLayersHideTheLayersBelowAndLayerZeroNeverSurvives)
{
    // Layer 4 covers the cell, over transitions of 1 and 2 that its corners left.
    Corners(2, 2, 1, 2, 1, 2);
    Corners(2, 2, 4, 4, 4, 4);
    EXPECT_EQ(Layers(2, 2), std::vector<int>({4}));
    EXPECT_GE(m_Blend->GetPaintByte(2, 2, 1), 15) << "a single layer stores its variant";

    // A layer whose other corners all carry higher layers counts as full and
    // stays under the partial layers above it.
    Corners(5, 5, 2, 2, 2, 2);
    m_Blend->AddLayerAt(6, 5, 1);
    m_Blend->AddLayerAt(5, 6, 3);
    EXPECT_EQ(Layers(5, 5), std::vector<int>({1, 2, 3}));
    CellLayer info;
    EXPECT_TRUE(m_Blend->GetLayerInfo(5, 5, 1, info));
    EXPECT_EQ(info.Transition, 15);
    EXPECT_TRUE(m_Blend->GetLayerInfo(5, 5, 2, info));
    EXPECT_EQ(info.Transition, 9);
    EXPECT_TRUE(m_Blend->GetLayerInfo(5, 5, 3, info));
    EXPECT_EQ(info.Transition, 2);
    EXPECT_FALSE(m_Blend->GetLayerInfo(5, 5, 7, info));
    EXPECT_EQ(info.Transition, 0);
    EXPECT_EQ(info.Width, -1);

    // A repeating texture hides what lies below it even on part of the cell.
    Corners(0, 6, 1, 1, 6, 1);
    EXPECT_EQ(Layers(0, 6), std::vector<int>({6}));

    Corners(3, 6, 0, 0, 2, 2);
    EXPECT_EQ(Layers(3, 6), std::vector<int>({2}));
    // A layer id past the texture list (paint data of another map) has nothing to
    // draw: dropped like layer 0, even as a transition over a full layer.
    Corners(4, 0, 9, 1, 9, 1);
    EXPECT_EQ(Layers(4, 0), std::vector<int>({1}));

    // ClearLayerAt marks the cells' layers for removal.
    m_Blend->ClearLayerAt(6, 1);
    EXPECT_EQ(m_Blend->GetPaintByte(6, 1, 0), 0);
    Corners(6, 6, 2, 2, 2, 2);
    m_Blend->ClearLayerAt(7, 7);
    EXPECT_TRUE(Layers(6, 6).empty());
}

TEST_F(TerrainBlendTest, GroupsWithTheSameSlotsAndLayersShareOneMaterial)
{
    m_Blend->AddBlendTexture("rock.png", 9);
    m_Blend->SetTileLayers(0, 0, 1, 2, 3);
    m_Blend->SetTileLayers(0, 3, 3, 3, 3); // the first record of a tile wins
    Ogre::MaterialPtr a = m_Blend->GetMaterial({2, 5}, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getName(), "terrain_mat_terrainmat__0_1_2_3_2_5");
    EXPECT_EQ(m_Blend->GetMaterial({2, 5}, 0), a);
    EXPECT_EQ(m_Blend->GetMaterial({2, 5}, 1), a) << "a tile without slots reads 0, 1, 2, 3";
    EXPECT_NE(m_Blend->GetMaterial({5, 2}, 0), a);
    EXPECT_EQ(m_Blend->GetMaterialCount(), 2u);

    Ogre::Pass* pass = a->getTechnique(0)->getPass(0);
    ASSERT_GE(pass->getNumTextureUnitStates(), 7u);
    EXPECT_EQ(pass->getTextureUnitState(0)->getTextureName(), "BlendTerrain");
    EXPECT_EQ(pass->getTextureUnitState(1)->getTextureName(), "rock.png");
    // Slots that name no blend texture keep the base material's texture.
    EXPECT_EQ(pass->getTextureUnitState(2)->getTextureName(), "terrain_base.png");
    EXPECT_EQ(pass->getTextureUnitState(5)->getTextureName(), "atlas2.png");
    EXPECT_EQ(pass->getTextureUnitState(6)->getTextureName(), "atlas5.png");
    // The clone holds the blend map itself, not the script's placeholder.
    EXPECT_EQ(pass->getTextureUnitState(0)->_getTexturePtr(), m_Blend->GetBlendMap()->GetTexture());

    // Deleting the blend removes its materials and the textures only they held.
    a.reset();
    m_Blend.reset();
    EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists("terrain_mat_terrainmat__0_1_2_3_2_5",
                                                                     "General"));
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("atlas2.png", "General"));
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("BlendTerrain", "General"));
    EXPECT_TRUE(Ogre::TextureManager::getSingleton().resourceExists("terrain_base.png", "General"))
        << "the base materials still name it";
}

TEST_F(TerrainBlendTest, PaintingTheBlendMapRaisesOneSlotsChannelAndLowersTheOthers)
{
    m_Blend->AddBlendTexture("sand.png", 2);
    m_Blend->AddBlendTexture("mud.png", 0);
    m_Blend->SetTileLayers(0, 0, 1, 1, 3);
    CGACoverageMap* map = m_Blend->GetBlendMap();
    // Sand takes slot 2, which held texture 1: the tile's slot changes.
    EXPECT_TRUE(m_Blend->PaintBlend(1, 1, 0, 100, 0));
    EXPECT_FALSE(m_Blend->PaintBlend(1, 1, 0, 0, 0));
    EXPECT_EQ(map->GetByte(1, 1, 1), 100);
    EXPECT_EQ(map->GetByte(1, 1, 0), 0);
    EXPECT_EQ(map->GetByte(1, 1, 2), 0);
    std::array<int, 4> slots{};
    ASSERT_TRUE(m_Blend->GetTileLayers(0, slots));
    EXPECT_EQ(slots, (std::array<int, 4>{0, 1, 0, 3}));
    // Slot 0 lowers everything; channels stay within 0..255.
    m_Blend->PaintBlend(1, 1, 1, 250, 0);
    EXPECT_EQ(map->GetByte(1, 1, 1), 0);
    // Without slots the texture index is the slot.
    m_Blend->PaintBlend(2, 2, 3, 300, 5);
    EXPECT_EQ(map->GetByte(2, 2, 2), 255);
    EXPECT_FALSE(m_Blend->PaintBlend(2, 2, 7, 10, 0)) << "no such blend texture";
}

TEST_F(TerrainBlendTest, ATerrainTextureIsRenamedInPlaceAndTheMaterialsDrawingItFollow)
{
    Ogre::MaterialPtr a = m_Blend->GetMaterial({2, 5}, 0);
    Ogre::MaterialPtr b = m_Blend->GetMaterial({5, 2}, 0);
    EXPECT_TRUE(m_Blend->RenameTerrainTexture(2, "grass.png"));
    EXPECT_EQ(m_Blend->GetTerrainTextureName(2), "grass.png");
    EXPECT_EQ(m_Blend->GetTerrainTextureCount(), 8);
    // Layer 2 is the first group layer of one material and the second of the other.
    EXPECT_EQ(a->getTechnique(0)->getPass(0)->getTextureUnitState(5)->getTextureName(), "grass.png");
    EXPECT_EQ(a->getTechnique(0)->getPass(0)->getTextureUnitState(6)->getTextureName(), "atlas5.png");
    EXPECT_EQ(b->getTechnique(0)->getPass(0)->getTextureUnitState(5)->getTextureName(), "atlas5.png");
    EXPECT_EQ(b->getTechnique(0)->getPass(0)->getTextureUnitState(6)->getTextureName(), "grass.png");
    for (int index : {-1, 8})
        EXPECT_FALSE(m_Blend->RenameTerrainTexture(index, "x.png")) << index;
    EXPECT_EQ(m_Blend->GetTerrainTextureName(8), "");
    // A reset leaves only entry 0, the empty layer.
    m_Blend->ResetTerrainTextures();
    EXPECT_EQ(m_Blend->GetTerrainTextureCount(), 1);
    EXPECT_EQ(m_Blend->GetTerrainTextureName(0), "清理细节层");
    EXPECT_EQ(m_Blend->GetTerrainTextureName(1), "");
}

TEST_F(TerrainBlendTest, RemovingATerrainTextureClearsItsVerticesAndMovesTheLaterIdsDown)
{
    // Cell (2, 2): corners 2, 4, 4, 7; cell (4, 4) all 3; cell (6, 6) three
    // corners 1 under a higher 2, so layer 1 lies full beneath it.
    Corners(2, 2, 2, 4, 4, 7);
    Corners(4, 4, 3, 3, 3, 3);
    Corners(6, 6, 1, 1, 1, 2);
    ASSERT_EQ(Layers(2, 2), (std::vector<int>{2, 4, 7}));
    ASSERT_EQ(Layers(6, 6), (std::vector<int>{1, 2}));
    CellLayer info;
    ASSERT_TRUE(m_Blend->GetLayerInfo(6, 6, 1, info));
    ASSERT_EQ(info.Transition, 15);
    m_Blend->GetMaterial({2, 4}, 0);
    ASSERT_EQ(m_Blend->GetMaterialCount(), 1u);

    EXPECT_FALSE(m_Blend->RemoveTerrainTexture(0)) << "entry 0 always stays";
    EXPECT_FALSE(m_Blend->RemoveTerrainTexture(8));
    EXPECT_FALSE(m_Blend->RemoveTerrainTexture(-1));
    // The second byte of an entry is a full-cell variant, no texture id: it stays.
    m_Blend->SetVariant(0, 0, 2);
    m_Blend->SetVariant(1, 0, 31);
    std::vector<int> variants;
    for (int z = 0; z <= 8; ++z)
        for (int x = 0; x <= 8; ++x)
            variants.push_back(m_Blend->GetPaintByte(x, z, 1));
    ASSERT_TRUE(m_Blend->RemoveTerrainTexture(2));
    for (int z = 0, n = 0; z <= 8; ++z)
        for (int x = 0; x <= 8; ++x, ++n)
            EXPECT_EQ(m_Blend->GetPaintByte(x, z, 1), variants[static_cast<size_t>(n)]) << x << "," << z;
    EXPECT_EQ(m_Blend->GetTerrainTextureCount(), 7);
    EXPECT_EQ(m_Blend->GetTerrainTextureName(2), "atlas3.png");
    EXPECT_EQ(m_Blend->GetTerrainTextureName(6), "atlas44.png");
    // The paint data and the cells name the same textures as before, one id lower.
    EXPECT_EQ(m_Blend->GetPaintByte(2, 2, 0), 0);
    EXPECT_EQ(m_Blend->GetPaintByte(3, 2, 0), 3);
    EXPECT_EQ(m_Blend->GetPaintByte(3, 3, 0), 6);
    EXPECT_EQ(m_Blend->GetPaintByte(4, 4, 0), 2);
    EXPECT_EQ(Layers(2, 2), (std::vector<int>{3, 6}));
    EXPECT_EQ(Layers(4, 4), (std::vector<int>{2}));
    // The corner that lost its texture is below layer 1 now: a transition.
    EXPECT_EQ(Layers(6, 6), (std::vector<int>{1}));
    ASSERT_TRUE(m_Blend->GetLayerInfo(6, 6, 1, info));
    EXPECT_EQ(info.Transition, 14);
    ASSERT_TRUE(m_Blend->GetLayerInfo(2, 2, 6, info));
    EXPECT_EQ(info.Width, -1) << "the 4 x 4 atlas texture moved to id 6";
    // Materials named the old ids: they are released and made anew on demand.
    EXPECT_EQ(m_Blend->GetMaterialCount(), 0u);
    EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists("terrain_mat_terrainmat__0_1_2_3_2_4", "General"));
    Ogre::MaterialPtr again = m_Blend->GetMaterial({2, 4}, 0);
    EXPECT_EQ(again->getTechnique(0)->getPass(0)->getTextureUnitState(5)->getTextureName(), "atlas3.png");
}

TEST_F(TerrainBlendTest, BlendTexturesAndTheBaseMaterialAreOffered)
{
    m_Blend->AddBlendTexture("sand.png", 7);
    std::string name = "none";
    int layer = -5;
    EXPECT_FALSE(m_Blend->GetBlendTexture(1, name, layer));
    EXPECT_EQ(name, "none");
    ASSERT_TRUE(m_Blend->GetBlendTexture(0, name, layer));
    EXPECT_EQ(name, "sand.png");
    EXPECT_EQ(layer, 3) << "slots are clamped to 0..3";
    EXPECT_EQ(m_Blend->GetBlendTextureCount(), 1);

    // "terrain_" by default; a material without a second pass takes no texture.
    EXPECT_EQ(m_Blend->GetBaseMaterialName(), "terrain_");
    EXPECT_FALSE(m_Blend->SetBaseTexture("base.png"));
    Ogre::MaterialPtr base = Ogre::MaterialManager::getSingleton().create("my_base", "General");
    m_Blend->SetBaseMaterialName("my_base");
    EXPECT_FALSE(m_Blend->SetBaseTexture("base.png"));
    base->getTechnique(0)->createPass()->createTextureUnitState("old.png");
    EXPECT_TRUE(m_Blend->SetBaseTexture("base.png"));
    EXPECT_EQ(base->getTechnique(0)->getPass(1)->getTextureUnitState(0)->getTextureName(), "base.png");
    Ogre::MaterialManager::getSingleton().remove(base);
}

} // namespace

// A cell asked for past the last row or column is the last one: its layers and
// their transitions are those the last cell itself gives.
TEST_F(TerrainBlendTest, CellsPastTheEdgeAreTheEdgeCells)
{
    // Two alike cells on the last row and two on the last column; the first of
    // each pair is asked for from past the edge first.
    Corners(2, 7, 1, 1, 1, 2);
    Corners(5, 7, 1, 1, 1, 2);
    Corners(7, 2, 1, 1, 2, 1);
    Corners(7, 5, 1, 1, 2, 1);
    auto transitions = [&](int x, int z) {
        std::vector<std::pair<int, int>> out;
        for (const CellLayer& c : m_Blend->GetCellLayers(x, z))
            out.emplace_back(c.Layer, c.Transition);
        return out;
    };
    const auto pastRow = transitions(2, 1000);
    const auto pastColumn = transitions(1000, 2);
    ASSERT_FALSE(pastRow.empty());
    EXPECT_EQ(pastRow, transitions(5, 7));
    EXPECT_EQ(pastRow, transitions(2, 7));
    EXPECT_EQ(pastColumn, transitions(7, 5));
    EXPECT_EQ(pastColumn, transitions(7, 2));
}
