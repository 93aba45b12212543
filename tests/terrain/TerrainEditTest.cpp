// The map editor: editor configuration, brush tables, brushes over heights and
// grids, and saving a map that loads back the same.

#include <cstdio>
#include <fstream>

#include <OgreImage.h>

#include "GACoverageMap.h"
#include "GATerrainBlend.h"
#include "GATerrainWater.h"
#include "TerrainTestUtil.h"

namespace {

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

std::vector<uint8_t> Bytes(const CGACoverageMap* map)
{
    const size_t size = size_t(map->GetWidth()) * map->GetHeight() * size_t(std::abs(map->GetChannels()));
    return std::vector<uint8_t>(map->GetData(), map->GetData() + size);
}

class TerrainEditTest : public TerrainFixture {
protected:
    void SetUp() override
    {
        TerrainFixture::SetUp();
        m_Ogre->LoadImageCodec();
        // Brushes: a white disc on black and a white square, 32 pixels a side.
        const std::string brushes = m_Dir + "/brushes";
        mkdir(brushes.c_str(), 0755);
        for (bool disc : {true, false}) {
            std::vector<uint8_t> pixels(32 * 32 * 4, 255);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const float dx = x - 15.5f, dy = y - 15.5f;
                    if (disc && dx * dx + dy * dy > 16.0f * 16.0f)
                        for (int c = 0; c < 3; ++c)
                            pixels[size_t((x + y * 32) * 4 + c)] = 0;
                }
            Ogre::Image image;
            image.loadDynamicImage(pixels.data(), 32, 32, 1, Ogre::PF_BYTE_RGBA);
            image.save(brushes + (disc ? "/brush.png" : "/rect_brush.png"));
        }
        m_Ogre->AddFolder(brushes, "Main");
        WriteText("editconfig.xml", "<TerrainEditConfig><LogicColour ID=\"1\" Colour=\"0 1 0 1\"/>"
                                    "<LogicColour ID=\"010\" Colour=\"1 0 0 1\"/></TerrainEditConfig>");
        m_Terrain.reset();
        m_Terrain.reset(new CGATerrainManager(m_Ogre->scene(), true));
    }
    void TearDown() override
    {
        std::remove("editconfig.xml");
        TerrainFixture::TearDown();
    }

    TestMapSpec Spec()
    {
        TestMapSpec spec;
        spec.Width = spec.Height = 32;
        spec.DefaultHeight = 1000;
        spec.TerrainTextures = "<Texture Name=\"a.png\" Height=\"1\" Width=\"1\"/><Texture Name=\"b.png\" Height=\"1\" Width=\"1\"/>";
        return spec;
    }
};

TEST_F(TerrainEditTest, EditConfigFillsTheLogicColourTable)
{
    Ogre::ColourValue colour;
    ASSERT_TRUE(m_Terrain->GetLogicColour(1, colour));
    EXPECT_EQ(colour, Ogre::ColourValue(0, 1, 0, 1));
    // Integers are decimal: "010" is ten.
    ASSERT_TRUE(m_Terrain->GetLogicColour(10, colour));
    EXPECT_EQ(colour, Ogre::ColourValue(1, 0, 0, 1));
    EXPECT_FALSE(m_Terrain->GetLogicColour(8, colour));

    WriteText("bad.xml", "<TerrainEditConfig><LogicColour ID=\"300\" Colour=\"1 1 1 1\"/>"
                         "<LogicColour Colour=\"1 1 1 1\"/></TerrainEditConfig>");
    EXPECT_TRUE(m_Terrain->LoadEditConfig("bad.xml"));
    EXPECT_EQ(m_Errors->errors.size(), 2u);
    EXPECT_FALSE(m_Terrain->GetLogicColour(44, colour));
    WriteText("other.xml", "<Other/>");
    EXPECT_FALSE(m_Terrain->LoadEditConfig("other.xml"));
    EXPECT_FALSE(m_Terrain->LoadEditConfig("missing.xml"));
    // Nested far past any real file: refused before the parser's recursion.
    std::string deep = "<TerrainEditConfig>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    WriteText("deep.xml", deep);
    m_Errors->errors.clear();
    EXPECT_FALSE(m_Terrain->LoadEditConfig("deep.xml"));
    ASSERT_EQ(m_Errors->errors.size(), 1u);
    EXPECT_NE(m_Errors->errors[0].find("deep.xml"), std::string::npos);
    std::remove("deep.xml");
    std::remove("bad.xml");
    std::remove("other.xml");
}

TEST_F(TerrainEditTest, BrushTablesScaleTheImagesToOddSizes)
{
    for (bool disc : {true, false}) {
        m_Terrain->SelectBrushShape(disc);
        EXPECT_NEAR(m_Terrain->GetBrushStrength(0, 0, 0), 1.0f, 0.01f);
        EXPECT_NEAR(m_Terrain->GetBrushStrength(15, 15, 15), 1.0f, 0.01f);
        // The corner lies outside the disc and inside the square.
        EXPECT_NEAR(m_Terrain->GetBrushStrength(15, 0, 0), disc ? 0.0f : 1.0f, 0.01f);
        EXPECT_EQ(m_Terrain->GetBrushStrength(15, 31, 0), 0.0f);
        EXPECT_EQ(m_Terrain->GetBrushStrength(16, 0, 0), 0.0f);
        EXPECT_EQ(m_Terrain->GetBrushStrength(-1, 0, 0), 0.0f);
    }
}

TEST_F(TerrainEditTest, HeightBrushesChangeTheDiscInsideTheMap)
{
    ASSERT_TRUE(Load(Spec()));
    // Vertex (5, 5) lies under world (10, 10) with Scale 2.
    m_Terrain->RaiseHeight(10, 10, 0, 7);
    EXPECT_EQ(m_Terrain->GetRawHeight(5, 5), 1007u);
    EXPECT_EQ(m_Terrain->GetRawHeight(6, 5), 1000u);
    m_Terrain->RaiseHeight(10, 10, 1, 1);
    EXPECT_EQ(m_Terrain->GetRawHeight(5, 5), 1008u);
    for (auto v : {std::make_pair(4, 5), {6, 5}, {5, 4}, {5, 6}})
        EXPECT_EQ(m_Terrain->GetRawHeight(v.first, v.second), 1001u);
    EXPECT_EQ(m_Terrain->GetRawHeight(6, 6), 1000u);

    // Row 0 and column 0 never change; lowering stops at 0; a brush far off
    // the map or huge reaches only the map.
    m_Terrain->LowerHeight(0, 0, 3, 5000);
    EXPECT_EQ(m_Terrain->GetRawHeight(0, 0), 1000u);
    EXPECT_EQ(m_Terrain->GetRawHeight(0, 2), 1000u);
    EXPECT_EQ(m_Terrain->GetRawHeight(1, 1), 0u);
    m_Terrain->RaiseHeight(100000, -50, 1000000, 1);
    EXPECT_EQ(m_Terrain->GetRawHeight(31, 31), 1001u);
    EXPECT_EQ(m_Terrain->GetRawHeight(1, 1), 1u);

    m_Terrain->SetRawHeight(20, 20, 4321.9f);
    m_Terrain->FlattenHeight(40, 40, 1, 4000);
    EXPECT_EQ(m_Terrain->GetRawHeight(20, 20), 4321u);
    EXPECT_EQ(m_Terrain->GetRawHeight(21, 20), 5001u);
    m_Terrain->SetRawHeight(-5, 99, -3.0f);
    EXPECT_EQ(m_Terrain->GetRawHeight(0, 31), 0u);
}

TEST_F(TerrainEditTest, BlendAlphaBrushesStopAtFullAndAtTheFloor)
{
    ASSERT_TRUE(Load(Spec()));
    CGACoverageMap* blend = m_Terrain->GetBlend()->GetBlendMap();
    // Brush 3 centred on world (10, 10): its middle pixel is texel (20, 19).
    ASSERT_EQ(blend->GetByte(20, 19, 3), 255);
    m_Terrain->LowerBlendAlpha(10, 10, 3, 4.0f, 60); // 255 - 102
    EXPECT_EQ(blend->GetByte(20, 19, 3), 153);
    m_Terrain->LowerBlendAlpha(10, 10, 3, 4.0f, 60); // 51: raised to the floor
    EXPECT_EQ(blend->GetByte(20, 19, 3), 60);
    EXPECT_EQ(blend->GetByte(21, 19, 3), 60) << "beside the middle";
    EXPECT_EQ(blend->GetByte(24, 19, 3), 255) << "outside the brush";
    m_Terrain->LowerBlendAlpha(10, 10, 3, 4.0f, 100); // a floor above the value lifts it
    EXPECT_EQ(blend->GetByte(20, 19, 3), 100);
    m_Terrain->RaiseBlendAlpha(10, 10, 3, 2.0f); // + 51
    EXPECT_EQ(blend->GetByte(20, 19, 3), 151);
    m_Terrain->RaiseBlendAlpha(10, 10, 3, 40.0f);
    EXPECT_EQ(blend->GetByte(20, 19, 3), 255);
}

TEST_F(TerrainEditTest, RefreshRecomputesTheWaterAfterHeightBrushes)
{
    TestMapSpec spec = Spec();
    spec.DefaultHeight = 0;
    spec.Water = "true";
    spec.WaterHeight = "1.5";
    ASSERT_TRUE(Load(spec));
    ASSERT_NE(m_Terrain->GetWater(), nullptr);
    const CGACoverageMap* alpha = m_Terrain->GetWater()->GetAlphaMap();
    EXPECT_EQ(alpha->GetByte(64, 64, 3), 75); // depth 1.5 of 3
    // The centre vertex rises 8 units above the ground, out of the water.
    m_Terrain->RaiseHeight(32, 32, 3, 1000);
    EXPECT_EQ(alpha->GetByte(64, 64, 3), 75);
    m_Terrain->RefreshBlendAndWater();
    EXPECT_EQ(alpha->GetByte(64, 64, 3), 25);
    EXPECT_EQ(alpha->GetByte(0, 0, 3), 75);
}

TEST_F(TerrainEditTest, GridPaintingFollowsTheOverlay)
{
    ASSERT_TRUE(Load(Spec()));
    CGACoverageMap* overlay = m_Terrain->GetObstacleOverlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->GetBufferCount(), 3u);
    // A logic value without a colour shows blue; the square reaches r + 1 and
    // is cut at the grid's edge.
    m_Terrain->PaintLogic(0, 0, 0, 3);
    EXPECT_EQ(m_Terrain->GetLogicValue(1, 1), 3);
    EXPECT_EQ(m_Terrain->GetLogicValue(2, 0), 0);
    EXPECT_EQ(overlay->GetByte(1, 1, 0), 0);
    EXPECT_EQ(overlay->GetByte(1, 1, 2), 255);
    EXPECT_EQ(overlay->GetByte(1, 1, 3), 255);
    m_Terrain->PaintLogic(30, 30, 1, 1);
    EXPECT_EQ(m_Terrain->GetLogicValue(28, 32), 1);
    EXPECT_EQ(overlay->GetByte(28, 32, 1), 255);
    EXPECT_EQ(overlay->GetByte(28, 32, 0), 0);

    m_Terrain->PaintObstacle(63, 63, 2, 50);
    EXPECT_EQ(m_Terrain->GetObstacleValue(63, 63), 50);
    EXPECT_EQ(m_Terrain->GetObstacleValue(60, 60), 50);
    EXPECT_EQ(m_Terrain->GetObstacleValue(59, 63), 255);
    EXPECT_EQ(overlay->GetByte(61, 62, 0), 50);
    m_Terrain->ShowObstacleOverlay(false);
    EXPECT_EQ(overlay->GetByte(61, 62, 0), 255);
}

TEST_F(TerrainEditTest, NarrowHeightImageChangesNothing)
{
    ASSERT_TRUE(Load(Spec()));
    const std::string dir = m_Dir + "/heights";
    mkdir(dir.c_str(), 0755);
    for (int w : {31, 32}) {
        std::vector<uint8_t> pixels(size_t(w) * 32 * 4, 2);
        Ogre::Image image;
        image.loadDynamicImage(pixels.data(), uint32_t(w), 32, 1, Ogre::PF_BYTE_RGBA);
        image.save(dir + "/h" + std::to_string(w) + ".png");
    }
    m_Ogre->AddFolder(dir, "General");
    m_Terrain->AddHeightImage("h31.png", 100.0f);
    EXPECT_EQ(m_Terrain->GetRawHeight(7, 7), 1000u);
    m_Terrain->AddHeightImage("h32.png", 100.0f);
    EXPECT_EQ(m_Terrain->GetRawHeight(7, 7), 1200u);
}

TEST_F(TerrainEditTest, SavedMapLoadsBackTheSame)
{
    TestMapSpec spec = Spec();
    spec.Extra = "<MapInfo name=\"n\" position=\"p\" intro=\"i\"/>";
    ASSERT_TRUE(Load(spec));
    m_Terrain->RaiseHeight(20, 20, 3, 777);
    m_Terrain->SetRawHeight(31, 31, 4000000000.0f);
    m_Terrain->PaintLogic(10, 12, 1, 3);
    m_Terrain->PaintObstacle(40, 2, 0, 50);
    m_Terrain->PaintColourMap(20, 20, 3, Ogre::ColourValue(1, 0, 0), 5.0f);
    m_Terrain->PaintLightMap(62, 62, 4, Ogre::ColourValue(0.2f, 0.4f, 0.6f), 3.0f);
    m_Terrain->RaiseBlendAlpha(10, 10, 5, 4.0f);
    m_Terrain->PaintBaseLayer(30, 30, 2, 2);

    auto snapshot = [&] {
        std::vector<uint32_t> heights;
        std::vector<uint8_t> grids;
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i)
                heights.push_back(m_Terrain->GetRawHeight(i, j));
        for (int z = 0; z < 64; ++z)
            for (int x = 0; x < 64; ++x) {
                grids.push_back(m_Terrain->GetLogicValue(x, z));
                grids.push_back(m_Terrain->GetObstacleValue(x, z));
            }
        return std::make_tuple(heights, grids, m_Terrain->GetBlend()->GetPaintData(), Bytes(m_Terrain->GetLightMap()),
                               Bytes(m_Terrain->GetColourMap()), Bytes(m_Terrain->GetBlend()->GetBlendMap()));
    };
    const auto before = snapshot();
    EXPECT_NE(std::get<3>(before), std::vector<uint8_t>(std::get<3>(before).size(), 0));

    const std::string saved = m_Dir + "/saved";
    mkdir(saved.c_str(), 0755);
    m_Terrain->SetSavePath(saved + "/");
    ASSERT_TRUE(m_Terrain->SaveMap(0));
    for (const char* f : {"test.map", "test_obstacle.dat", "test_logic.dat", "test_paint.dat", "test_height.dat",
                          "test_Light.png", "test_Colour.png", "test_Blend.tga"})
        EXPECT_TRUE(Exists(saved + "/" + f)) << f;
    EXPECT_FALSE(Exists(saved + "/test.map.saving"));

    m_Ogre->AddFolder(saved, "Main");
    ASSERT_TRUE(m_Terrain->LoadMap("test.map", 16));
    EXPECT_TRUE(m_Errors->errors.empty()) << m_Errors->errors.front();
    EXPECT_TRUE(snapshot() == before);
    std::string name, position, intro;
    m_Terrain->GetMapInfo(name, position, intro);
    EXPECT_EQ(name + position + intro, "npi");

    // A save that cannot write one file reports and keeps every old file.
    const std::string oldMap = ReadAll(saved + "/test.map");
    const std::string oldHeights = ReadAll(saved + "/test_height.dat");
    m_Terrain->RaiseHeight(20, 20, 3, 1);
    mkdir((saved + "/test_Blend.tga.saving").c_str(), 0755);
    EXPECT_FALSE(m_Terrain->SaveMap(0));
    EXPECT_TRUE(m_Errors->Has({"not saved"}));
    EXPECT_EQ(ReadAll(saved + "/test.map"), oldMap);
    EXPECT_EQ(ReadAll(saved + "/test_height.dat"), oldHeights);
    EXPECT_FALSE(Exists(saved + "/test_height.dat.saving"));
}

TEST_F(TerrainEditTest, MapWithoutTerrainSavesGridsAndDocumentOnly)
{
    TestMapSpec spec = Spec();
    spec.Name = "flat";
    spec.Terrain = false;
    ASSERT_TRUE(Load(spec));
    const std::string saved = m_Dir + "/flat_saved";
    mkdir(saved.c_str(), 0755);
    m_Terrain->SetSavePath(saved + "/");
    ASSERT_TRUE(m_Terrain->SaveMap(0));
    EXPECT_TRUE(Exists(saved + "/flat.map"));
    EXPECT_EQ(ReadAll(saved + "/flat_logic.dat").size(), 64u * 64u);
    EXPECT_EQ(ReadAll(saved + "/flat_obstacle.dat"), std::string(64 * 64, char(255)));
    EXPECT_FALSE(Exists(saved + "/flat_height.dat"));

    m_Terrain->UnloadMap();
    EXPECT_FALSE(m_Terrain->SaveMap(0));
}

} // namespace
