// The map editor: editor configuration, brush tables, brushes over heights and
// grids, and saving a map that loads back the same.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <unistd.h>

#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreLight.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreTechnique.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <tinyxml.h>

#include "GACoverageMap.h"
#include "GATerrainBlend.h"
#include "GATerrainTile.h"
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

    // The map above with blend textures in slots 0 and 3 of a blend map.
    TestMapSpec BlendSpec()
    {
        TestMapSpec spec = Spec();
        spec.Extra = "<TexturesBlend><Texture Name=\"base.png\" Layer=\"0\"/><Texture Name=\"sand.png\" Layer=\"3\"/>"
                     "</TexturesBlend>";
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

    // Logic values are bytes: 0 and 255 are kept, 256 and the rest refused.
    WriteText("bad.xml", "<TerrainEditConfig><LogicColour ID=\"300\" Colour=\"1 1 1 1\"/>"
                         "<LogicColour Colour=\"1 1 1 1\"/><LogicColour ID=\"256\" Colour=\"1 1 1 1\"/>"
                         "<LogicColour ID=\"-1\" Colour=\"1 1 1 1\"/>"
                         "<LogicColour ID=\"255\" Colour=\"0 0 0.5 1\"/><LogicColour ID=\"0\" Colour=\"0.5 0 0 1\"/>"
                         "</TerrainEditConfig>");
    EXPECT_TRUE(m_Terrain->LoadEditConfig("bad.xml"));
    EXPECT_EQ(m_Errors->errors.size(), 4u);
    EXPECT_FALSE(m_Terrain->GetLogicColour(44, colour));
    ASSERT_TRUE(m_Terrain->GetLogicColour(255, colour));
    EXPECT_EQ(colour, Ogre::ColourValue(0, 0, 0.5f, 1));
    ASSERT_TRUE(m_Terrain->GetLogicColour(0, colour));
    EXPECT_EQ(colour, Ogre::ColourValue(0.5f, 0, 0, 1));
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

    // Past the far edge the centre stops one vertex beyond the last: radius 0
    // reaches nothing, radius 1 the last vertex of its row or column only.
    struct Edge {
        int x, z;
        unsigned lastI, lastJ, innerI, innerJ;
    } edges[] = {{100000, 10, 31, 5, 30, 5}, {10, 100000, 5, 31, 5, 30}};
    for (const Edge& e : edges) {
        const uint32_t last = m_Terrain->GetRawHeight(e.lastI, e.lastJ);
        const uint32_t inner = m_Terrain->GetRawHeight(e.innerI, e.innerJ);
        m_Terrain->RaiseHeight(e.x, e.z, 0, 1);
        EXPECT_EQ(m_Terrain->GetRawHeight(e.lastI, e.lastJ), last) << e.x << "," << e.z;
        m_Terrain->RaiseHeight(e.x, e.z, 1, 1);
        EXPECT_EQ(m_Terrain->GetRawHeight(e.lastI, e.lastJ), last + 1) << e.x << "," << e.z;
        EXPECT_EQ(m_Terrain->GetRawHeight(e.innerI, e.innerJ), inner) << e.x << "," << e.z;
    }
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
    // Whatever the strength's sign, a result below the floor is raised to it.
    m_Terrain->LowerBlendAlpha(10, 10, 3, 40.0f, 0);
    EXPECT_EQ(blend->GetByte(20, 19, 3), 0);
    m_Terrain->LowerBlendAlpha(10, 10, 3, -0.5f, 60); // + 12.75, still below 60
    EXPECT_EQ(blend->GetByte(20, 19, 3), 60);
}

// With the square brush every pixel is full strength, so the changed texels
// form exactly the brush's square: its place and its amount show texel by texel.
TEST_F(TerrainEditTest, BlendBrushesChangeExactlyTheirSquareByTheirAmount)
{
    TestMapSpec spec = Spec();
    // Blend textures: index 0 in slot 0, index 1 in slot 3, index 2 in slot 1.
    spec.Extra = "<TexturesBlend><Texture Name=\"base.png\" Layer=\"0\"/><Texture Name=\"sand.png\" Layer=\"3\"/>"
                 "<Texture Name=\"moss.png\" Layer=\"1\"/></TexturesBlend>";
    ASSERT_TRUE(Load(spec));
    ASSERT_EQ(m_Terrain->GetBlend()->GetBlendTextureCount(), 3);
    m_Terrain->SelectBrushShape(false);
    CGACoverageMap* blend = m_Terrain->GetBlend()->GetBlendMap();
    for (unsigned y = 0; y < blend->GetHeight(); ++y)
        for (unsigned x = 0; x < blend->GetWidth(); ++x)
            for (unsigned c = 0; c < 4; ++c)
                blend->SetByte(x, y, c, 100);
    // The texels whose channel differs from 100, as the rectangle they span and their values.
    auto changed = [blend](unsigned channel) {
        unsigned x0 = ~0u, z0 = ~0u, x1 = 0, z1 = 0;
        std::set<int> values;
        for (unsigned y = 0; y < blend->GetHeight(); ++y)
            for (unsigned x = 0; x < blend->GetWidth(); ++x)
                if (blend->GetByte(x, y, channel) != 100) {
                    x0 = std::min(x0, x), z0 = std::min(z0, y), x1 = std::max(x1, x), z1 = std::max(z1, y);
                    values.insert(blend->GetByte(x, y, channel));
                }
        std::ostringstream out;
        out << x0 << "," << z0 << " .. " << x1 << "," << z1 << ":";
        for (int v : values)
            out << " " << v;
        return out.str();
    };

    // Alpha: brush 2 at (30, 12) covers texels 2x - 2 .. 2x + 2 and 2z - 3 .. 2z + 1,
    // each raised by 255 * 0.1 * 2; the colour channels stay.
    const std::string none = changed(3);
    m_Terrain->RaiseBlendAlpha(30, 12, 2, 2.0f);
    EXPECT_EQ(changed(3), "58,21 .. 62,25: 151");
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_EQ(changed(c), none) << c;
    // Lowering takes the same square down by its amount, to the floor at most.
    m_Terrain->LowerBlendAlpha(30, 12, 2, 2.0f, 0);
    m_Terrain->LowerBlendAlpha(30, 12, 2, 1.0f, 0); // 100 - 25.5
    EXPECT_EQ(changed(3), "58,21 .. 62,25: 74");
    m_Terrain->LowerBlendAlpha(30, 12, 2, 4.0f, 40);
    EXPECT_EQ(changed(3), "58,21 .. 62,25: 40");
    m_Terrain->RaiseBlendAlpha(30, 12, 2, 1.0f);
    m_Terrain->RaiseBlendAlpha(30, 12, 2, 1.0f);
    m_Terrain->RaiseBlendAlpha(30, 12, 2, 1.0f);
    m_Terrain->RaiseBlendAlpha(30, 12, 2, 1.0f);
    // 40 + 4 * 25.5 = 142: each step is truncated to a byte.
    EXPECT_EQ(changed(3), "58,21 .. 62,25: 140");
    // Past the map's far side the brush's rows all land on the last row, one step each.
    for (unsigned y = 0; y < blend->GetHeight(); ++y)
        for (unsigned x = 0; x < blend->GetWidth(); ++x)
            blend->SetByte(x, y, 3, 100);
    m_Terrain->RaiseBlendAlpha(10, 10000, 1, 1.0f);
    const std::string last = std::to_string(blend->GetHeight() - 1);
    EXPECT_EQ(changed(3), "19," + last + " .. 21," + last + ": 175");
    m_Terrain->RaiseBlendAlpha(10000, 10, 1, 1.0f);
    const std::string right = std::to_string(blend->GetWidth() - 1);
    EXPECT_EQ(changed(3), "19,18 .. " + right + "," + last + ": 175");

    // A blend texture: brush 2 at (40.25, 10.75) covers texels trunc(2x) - 2 ..
    // trunc(2x) + 2 and the same along z, 78 .. 82 and 19 .. 23. Texture 1 takes
    // slot 3 and raises channel 2 by trunc(10 * 1.55) while the others fall by as much.
    std::array<int, 4> slots{};
    const std::string tile1Before = m_Terrain->GetTile(1)->GetMesh()->getSections().front()->getMaterialName();
    EXPECT_EQ(tile1Before.find("terrainmat__0_1_2_3"), std::string("terrain_mat_").size()) << tile1Before;
    m_Terrain->PaintBlendTexture(40.25f, 10.75f, 1, 2, 1.55f);
    EXPECT_EQ(changed(2), "78,19 .. 82,23: 115");
    EXPECT_EQ(changed(0), "78,19 .. 82,23: 85");
    EXPECT_EQ(changed(1), "78,19 .. 82,23: 85");
    // Vertex (78 / 4, 19 / 4) = (19, 4) lies in tile 1 (second column, first row):
    // that tile's slot 3 now holds texture 1, and its mesh is drawn with the new slots.
    for (int tile = 0; tile < 4; ++tile) {
        ASSERT_TRUE(m_Terrain->GetBlend()->GetTileLayers(tile, slots));
        EXPECT_EQ(slots, (tile == 1 ? std::array<int, 4>{0, 1, 2, 1} : std::array<int, 4>{0, 1, 2, 3})) << tile;
    }
    const std::string tile1After = m_Terrain->GetTile(1)->GetMesh()->getSections().front()->getMaterialName();
    EXPECT_NE(tile1After.find("terrainmat__0_1_2_1"), std::string::npos) << tile1After;
    // A texture in slot 0 lowers all three channels; one past the list changes nothing.
    m_Terrain->PaintBlendTexture(40.25f, 10.75f, 0, 2, 1.0f);
    EXPECT_EQ(changed(2), "78,19 .. 82,23: 105");
    EXPECT_EQ(changed(0), "78,19 .. 82,23: 75");
    m_Terrain->PaintBlendTexture(40.25f, 10.75f, 3, 2, 1.0f);
    EXPECT_EQ(changed(1), "78,19 .. 82,23: 75");
}

// A coverage map's texture as the map's own byte layout.
static std::vector<uint8_t> TextureBytes(const CGACoverageMap* map)
{
    std::vector<uint8_t> bytes(Bytes(map).size());
    const Ogre::PixelBox box(map->GetWidth(), map->GetHeight(), 1, CGACoverageMap::ChannelsToFormat(map->GetChannels()),
                             bytes.data());
    map->GetTexture()->getBuffer(0, 0)->blitToMemory(box);
    return bytes;
}

// Painting a blend texture sends the smallest rectangle around the texels it
// painted up to the texture, also when the brush is clamped to a corner of the
// map; the texture elsewhere keeps what it had.
TEST_F(TerrainEditTest, BlendTexturePaintingUploadsTheRectangleItPainted)
{
    ASSERT_TRUE(Load(BlendSpec()));
    m_Terrain->SelectBrushShape(false);
    CGACoverageMap* blend = m_Terrain->GetBlend()->GetBlendMap();
    const unsigned width = blend->GetWidth(), maxX = width - 1, maxZ = blend->GetHeight() - 1;
    struct Case {
        const char* what;
        float x, z;
        int brush;
        unsigned x0, z0, x1, z1;
        int raised; // channel 2 at (x0, z0), above the fill
    };
    const Case cases[] = {
        {"inside", 40.25f, 10.75f, 2, 78, 19, 82, 23, 10},
        {"on the first texel", 0.2f, 0.2f, 0, 0, 0, 0, 0, 10},
        // All nine pixels of brush 1 land on the last texel.
        {"past the far corner", 10000.0f, 10000.0f, 1, maxX, maxZ, maxX, maxZ, 90},
    };
    uint8_t fill = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every texel changed in memory and not uploaded: a texel of the texture
        // changes exactly when it goes up (channel 3 is never painted).
        fill = static_cast<uint8_t>(fill + 20);
        for (unsigned y = 0; y <= maxZ; ++y)
            for (unsigned x = 0; x <= maxX; ++x)
                for (unsigned ch = 0; ch < 4; ++ch)
                    blend->SetByte(x, y, ch, fill);
        const std::vector<uint8_t> before = TextureBytes(blend);
        m_Terrain->PaintBlendTexture(c.x, c.z, 1, c.brush, 1.0f);
        const std::vector<uint8_t> after = TextureBytes(blend);
        EXPECT_EQ(blend->GetByte(c.x0, c.z0, 2), fill + c.raised) << "painted";
        unsigned x0 = ~0u, z0 = ~0u, x1 = 0, z1 = 0, count = 0;
        for (unsigned y = 0; y <= maxZ; ++y)
            for (unsigned x = 0; x <= maxX; ++x) {
                const size_t at = (x + size_t(y) * width) * 4;
                if (std::memcmp(&before[at], &after[at], 4) != 0) {
                    x0 = std::min(x0, x), z0 = std::min(z0, y), x1 = std::max(x1, x), z1 = std::max(z1, y);
                    ++count;
                }
            }
        EXPECT_EQ(std::make_tuple(x0, z0, x1, z1), std::make_tuple(c.x0, c.z0, c.x1, c.z1));
        EXPECT_EQ(count, (c.x1 - c.x0 + 1) * (c.z1 - c.z0 + 1));
    }
}

// The texel's tile is that of vertex texel / (2 Scale Step): the blend map has
// four texels a vertex, so with Step 2 and Scale 1 as with Step 1 and Scale 2
// texel (78, 19) lies on vertex (19, 4), in tile 1.
TEST_F(TerrainEditTest, BlendTexturePaintingTakesTheTileFromScaleTimesStep)
{
    for (const auto& [step, scale] : {std::pair{1, 2}, std::pair{2, 1}}) {
        SCOPED_TRACE("Step " + std::to_string(step) + " Scale " + std::to_string(scale));
        TestMapSpec spec = BlendSpec();
        spec.Step = step;
        spec.Scale = scale;
        ASSERT_TRUE(Load(spec));
        m_Terrain->PaintBlendTexture(40.25f, 10.75f, 1, 2, 1.0f);
        std::array<int, 4> slots{};
        for (int tile = 0; tile < 4; ++tile) {
            ASSERT_TRUE(m_Terrain->GetBlend()->GetTileLayers(tile, slots));
            EXPECT_EQ(slots, (tile == 1 ? std::array<int, 4>{0, 1, 2, 1} : std::array<int, 4>{0, 1, 2, 3})) << tile;
        }
        m_Terrain->UnloadMap();
    }
}

// Brush pixel (i, j) of a brush b lands on texel (2x + i - b, 2z + j - b): a
// brush lit in one corner only paints the matching corner of its square.
TEST_F(TerrainEditTest, BlendTexturePaintingLaysEachBrushPixelOnItsOwnTexel)
{
    std::vector<uint8_t> pixels(32 * 32 * 4, 255);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (x < 20 || y < 20)
                for (int c = 0; c < 3; ++c)
                    pixels[size_t((x + y * 32) * 4 + c)] = 0;
    Ogre::Image image;
    image.loadDynamicImage(pixels.data(), 32, 32, 1, Ogre::PF_BYTE_RGBA);
    image.save(m_Dir + "/brushes/rect_brush.png");
    m_Terrain.reset();
    m_Terrain.reset(new CGATerrainManager(m_Ogre->scene(), true));
    m_Terrain->SelectBrushShape(false);
    const int b = 2;
    ASSERT_GT(m_Terrain->GetBrushStrength(b, 2 * b, 2 * b), 0.9f);
    ASSERT_LT(m_Terrain->GetBrushStrength(b, 0, 0), 0.1f);

    ASSERT_TRUE(Load(BlendSpec()));
    CGACoverageMap* blend = m_Terrain->GetBlend()->GetBlendMap();
    for (unsigned y = 0; y < blend->GetHeight(); ++y)
        for (unsigned x = 0; x < blend->GetWidth(); ++x)
            blend->SetByte(x, y, 2, 100);
    // (40.25, 10.75): the square's first texel is (78, 19).
    m_Terrain->PaintBlendTexture(40.25f, 10.75f, 1, b, 3.0f);
    for (int j = 0; j <= 2 * b; ++j)
        for (int i = 0; i <= 2 * b; ++i)
            EXPECT_EQ(blend->GetByte(unsigned(78 + i), unsigned(19 + j), 2),
                      100 + int(m_Terrain->GetBrushStrength(b, i, j) * 10.0f * 3.0f))
                << i << "," << j;
}

TEST_F(TerrainEditTest, EveryTerrainMaterialGetsOneObstaclePassDrawingTheOverlay)
{
    ASSERT_TRUE(Load(Spec()));
    // A second map on the same materials finds the pass and adds none.
    m_Terrain->UnloadMap();
    ASSERT_TRUE(Load(Spec()));
    for (int n = 0; n <= 4; ++n) {
        const std::string name = "Newterrain_" + std::to_string(n);
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name);
        ASSERT_TRUE(material) << name;
        Ogre::Technique* technique = material->getTechnique(0);
        int found = 0;
        for (Ogre::Pass* pass : technique->getPasses())
            found += pass->getName() == "Obstacle";
        ASSERT_EQ(found, 1) << name;
        const Ogre::Pass* pass = technique->getPass("Obstacle");
        EXPECT_FALSE(pass->getLightingEnabled()) << name;
        // Modulate: the overlay darkens the terrain drawn before it.
        EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_DEST_COLOUR) << name;
        EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ZERO) << name;
        EXPECT_TRUE(pass->getFogOverride()) << name;
        EXPECT_EQ(pass->getFogMode(), Ogre::FOG_NONE) << name;
        EXPECT_EQ(pass->getFogColour(), Ogre::ColourValue::White) << name;
        EXPECT_FLOAT_EQ(pass->getFogDensity(), 0.001f) << name;
        EXPECT_FLOAT_EQ(pass->getFogStart(), 0.0f) << name;
        EXPECT_FLOAT_EQ(pass->getFogEnd(), 1.0f) << name;
        ASSERT_EQ(pass->getNumTextureUnitStates(), 1u) << name;
        const Ogre::TextureUnitState* unit = pass->getTextureUnitState(0);
        EXPECT_EQ(unit->getName(), "ObstacleMap") << name;
        EXPECT_EQ(unit->getTextureName(), "ObstacleMap") << name;
        EXPECT_EQ(unit->getTextureCoordSet(), 0u) << name;
        // No filtering: each cell's texel shows as a sharp square.
        EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_POINT) << name;
        EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MAG), Ogre::FO_POINT) << name;
        EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIP), Ogre::FO_NONE) << name;
        // Half a grid cell (64 x 64 cells) puts each cell's texel on its middle.
        EXPECT_FLOAT_EQ(unit->getTextureUScroll(), 0.5f / 64) << name;
        EXPECT_FLOAT_EQ(unit->getTextureVScroll(), 0.5f / 64) << name;
    }
}

// The colour and light brushes move each texel of their square a share of the
// way to the colour: 0.1 x strength x the brush's pixel, one texel per vertex
// at half the world coordinate.
TEST_F(TerrainEditTest, ColourAndLightBrushesMoveTheirSquareTowardsTheColour)
{
    ASSERT_TRUE(Load(Spec()));
    m_Terrain->SelectBrushShape(false);
    CGACoverageMap* colour = m_Terrain->GetColourMap();
    CGACoverageMap* light = m_Terrain->GetLightMap();
    // The texels differing from `start` in any channel, with their values.
    auto changed = [](CGACoverageMap* map, uint8_t start) {
        std::ostringstream out;
        for (unsigned y = 0; y < map->GetHeight(); ++y)
            for (unsigned x = 0; x < map->GetWidth(); ++x)
                if (map->GetByte(x, y, 0) != start || map->GetByte(x, y, 1) != start || map->GetByte(x, y, 2) != start)
                    out << " (" << x << "," << y << ")=" << int(map->GetByte(x, y, 0)) << "/"
                        << int(map->GetByte(x, y, 1)) << "/" << int(map->GetByte(x, y, 2));
        return out.str();
    };
    ASSERT_EQ(changed(colour, 255), "") << "a map without colour image is white";
    // Brush 1 at world (21, 9): texels 10 +- 1 and 4 +- 1. White moves 0.2 of the
    // way to (0, 0.5, 1): 204, 229.5 (kept as 229), 255.
    m_Terrain->PaintColourMap(21, 9, 1, Ogre::ColourValue(0, 0.5f, 1), 2.0f);
    std::string square;
    for (int z = 3; z <= 5; ++z)
        for (int x = 9; x <= 11; ++x)
            square += " (" + std::to_string(x) + "," + std::to_string(z) + ")=204/229/255";
    EXPECT_EQ(changed(colour, 255), square);
    EXPECT_EQ(changed(light, 0), "") << "the light map is another map";
    // The light map starts black; half the way to (1, 0.2, 0.6) at strength 5.
    m_Terrain->PaintLightMap(40, 62, 0, Ogre::ColourValue(1, 0.2f, 0.6f), 5.0f);
    EXPECT_EQ(changed(light, 0), " (20,31)=127/25/76");
    // Past either corner of the map the brush lands on the corner texel.
    m_Terrain->PaintLightMap(1000, 1000, 0, Ogre::ColourValue(1, 0.2f, 0.6f), 5.0f);
    m_Terrain->PaintLightMap(-1000, -1000, 0, Ogre::ColourValue(1, 0.2f, 0.6f), 5.0f);
    EXPECT_EQ(changed(light, 0), " (0,0)=127/25/76 (20,31)=127/25/76 (" + std::to_string(light->GetWidth() - 1) +
                                     "," + std::to_string(light->GetHeight() - 1) + ")=127/25/76");
}

// The tiles carry the colour and light maps in their vertices: after a brush
// every tile it reached is drawn again, also a tile that only its last row or
// column of texels reaches, across a tile boundary (vertex 16 with tiles of 16).
TEST_F(TerrainEditTest, ColourAndLightBrushesRedrawEveryTileTheyReach)
{
    ASSERT_TRUE(Load(Spec()));
    ASSERT_EQ(m_Terrain->GetTileCount(), 4u);
    m_Terrain->SelectBrushShape(false);
    // The vertices whose colour or light differs from the maps' texel under them.
    auto stale = [&] {
        std::ostringstream out;
        for (size_t n = 0; n < m_Terrain->GetTileCount(); ++n)
            for (Ogre::ManualObject::ManualObjectSection* section : m_Terrain->GetTile(n)->GetMesh()->getSections()) {
                Ogre::VertexData* data = section->getRenderOperation()->vertexData;
                const Ogre::VertexDeclaration* decl = data->vertexDeclaration;
                const Ogre::VertexElement* colour = decl->findElementBySemantic(Ogre::VES_DIFFUSE);
                const Ogre::VertexElement* place = decl->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
                const Ogre::VertexElement* light = decl->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 1);
                if (!colour || !place || !light) {
                    out << " tile " << n << " lacks an element";
                    continue;
                }
                Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(0);
                Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
                for (size_t v = 0; v < data->vertexCount; ++v) {
                    const char* base = static_cast<const char*>(lock.pData) + v * buffer->getVertexSize();
                    const float* uv = reinterpret_cast<const float*>(base + place->getOffset());
                    const int i = static_cast<int>(std::lround(uv[0] * m_Terrain->GetVertexColumns()));
                    const int j = static_cast<int>(std::lround(uv[1] * m_Terrain->GetVertexRows()));
                    const Ogre::uint32 packed = *reinterpret_cast<const Ogre::uint32*>(base + colour->getOffset());
                    if (packed != Ogre::VertexElement::convertColourValue(m_Terrain->GetColourMapColour(i, j),
                                                                          colour->getType()))
                        out << " tile " << n << " colour (" << i << "," << j << ")";
                    const float* l = reinterpret_cast<const float*>(base + light->getOffset());
                    const Ogre::ColourValue wantLight = m_Terrain->GetLightMapColour(i, j);
                    const float tolerance = 1e-5f;
                    if (std::abs(l[0] - wantLight.r) > tolerance || std::abs(l[1] - wantLight.g) > tolerance ||
                        std::abs(l[2] - wantLight.b) > tolerance)
                        out << " tile " << n << " light (" << i << "," << j << ")";
                }
            }
        return out.str();
    };
    ASSERT_EQ(stale(), "");
    // World (x, z) is texel (x / 2, z / 2): centres one texel short of the tile
    // boundary each way, past it, diagonally short of it (the square's corner
    // crosses), and off the map (the brush lands on the edge texels).
    const struct {
        int x, z, brush;
    } cases[] = {{20, 30, 1}, {30, 20, 1}, {34, 20, 1}, {20, 34, 1}, {30, 30, 1}, {30, 32, 1},
                 {32, 32, 0}, {10, 24, 8}, {1000, 1000, 0}, {-1000, 40, 1}, {40, 1000, 2}};
    for (const auto& c : cases) {
        m_Terrain->PaintColourMap(c.x, c.z, c.brush, Ogre::ColourValue(0.1f, 0.5f, 0.9f), 3.0f);
        EXPECT_EQ(stale(), "") << "colour at " << c.x << "," << c.z << " brush " << c.brush;
        // The shaders read the maps' textures: each brush sends its texels up.
        EXPECT_EQ(TextureBytes(m_Terrain->GetColourMap()), Bytes(m_Terrain->GetColourMap()))
            << "colour at " << c.x << "," << c.z << " brush " << c.brush;
        m_Terrain->PaintLightMap(c.x, c.z, c.brush, Ogre::ColourValue(0.8f, 0.3f, 0.1f), 3.0f);
        EXPECT_EQ(stale(), "") << "light at " << c.x << "," << c.z << " brush " << c.brush;
        EXPECT_EQ(TextureBytes(m_Terrain->GetLightMap()), Bytes(m_Terrain->GetLightMap()))
            << "light at " << c.x << "," << c.z << " brush " << c.brush;
    }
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
    EXPECT_EQ(m_Terrain->GetLogicValue(0, 0), 3);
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
    // The map had no screen-effect values: it was saved with the defaults.
    float lum = 0, contrast = 0, soft = 0, black = -1;
    bool enabled = true;
    m_Terrain->GetFantasyValues(lum, contrast, soft, black, enabled);
    EXPECT_EQ(std::vector<float>({lum, contrast, soft, black}), std::vector<float>({1.2f, 1.4f, 0.3f, 0.0f}));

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
    // A file that runs out of room half-way (a full disk) is not left behind either.
    if (!Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to stand for a full disk";
    ASSERT_EQ(symlink("/dev/full", (saved + "/test.map.saving").c_str()), 0);
    EXPECT_FALSE(m_Terrain->SaveMap(0));
    struct stat left;
    EXPECT_NE(lstat((saved + "/test.map.saving").c_str(), &left), 0) << "the partial file stays";
    EXPECT_EQ(ReadAll(saved + "/test.map"), oldMap);
}

// Every field the save writes, each set away from what a fresh map or a fresh
// scene would give, comes back from the saved files as it was.
TEST_F(TerrainEditTest, EverySavedFieldLoadsBackAsItWas)
{
    using Ogre::StringConverter;
    TestMapSpec spec = Spec();
    spec.TerrainTextures = "<Texture Name=\"a.png\" Height=\"1\" Width=\"1\"/>"
                           "<Texture Name=\"b.png\" Height=\"0\" Width=\"0\"/>"
                           "<Texture Name=\"c.png\" Height=\"-1\" Width=\"-1\"/>"
                           "<Texture Name=\"d.png\" Height=\"3\" Width=\"2\"/>";
    // Four tiles (32 x 32 vertices, tiles of 16), none with the slots 0 1 2 3 a
    // tile gets when the map leaves it out.
    spec.TileTextures = "<Tile ID=\"0\" Layer_0=\"3\" Layer_1=\"0\" Layer_2=\"2\" Layer_3=\"1\"/>"
                        "<Tile ID=\"1\" Layer_0=\"4\" Layer_1=\"5\" Layer_2=\"6\" Layer_3=\"7\"/>"
                        "<Tile ID=\"2\" Layer_0=\"1\" Layer_1=\"3\" Layer_2=\"0\" Layer_3=\"2\"/>"
                        "<Tile ID=\"3\" Layer_0=\"7\" Layer_1=\"6\" Layer_2=\"5\" Layer_3=\"4\"/>";
    spec.Extra = "<Lights>"
                 "<Light Name=\"lamp\" Position=\"12 3.5 20\" Colour=\"0.9 0.6 0.3 1\" Range=\"120\" Constant=\"0.5\""
                 " Linear=\"0.03\" Quadratic=\"0.0015\"/>"
                 "<Light Name=\"torch\" Position=\"40 2 8.25\" Colour=\"0.2 0.7 0.4 1\" Range=\"45.5\" Constant=\"0.9\""
                 " Linear=\"0.07\" Quadratic=\"0.002\"/>"
                 "</Lights>"
                 "<FantasyCompositor lum=\"0.7\" contrast=\"1.9\" soft=\"0.45\" black=\"0.15\"/>";
    ASSERT_TRUE(Load(spec));
    ASSERT_EQ(m_Terrain->GetTileCount(), 4u);
    ASSERT_EQ(m_Terrain->GetPointLights().size(), 2u);

    // The scene's lighting and fog, changed after the load as an editor would.
    Ogre::SceneManager* scene = m_Ogre->scene();
    scene->setFog(Ogre::FOG_EXP2, Ogre::ColourValue(0.1f, 0.2f, 0.3f), 0.0125f, 12.5f, 250.0f);
    scene->setAmbientLight(Ogre::ColourValue(0.15f, 0.25f, 0.35f));
    m_Terrain->GetMainLight()->setDiffuseColour(Ogre::ColourValue(0.9f, 0.8f, 0.7f));
    m_Terrain->GetMainLight()->getParentSceneNode()->setDirection(Ogre::Vector3(0.0f, -0.8f, 0.6f),
                                                                   Ogre::Node::TS_PARENT);
    m_Terrain->SetFantasyValues(0.65f, 1.75f, 0.55f, 0.05f);
    // Layers and full-tile variants painted in patches, so that cells carry
    // transitions, full tiles and layers of every atlas kind.
    m_Terrain->PaintBaseLayer(10, 10, 1, 2);
    m_Terrain->PaintBaseLayer(16, 12, 2, 1);
    m_Terrain->PaintBaseLayer(40, 44, 3, 3);
    m_Terrain->PaintBaseLayer(44, 40, 1, 0);
    m_Terrain->PaintBaseLayer(52, 20, 4, 1);
    // Each map image gets a pattern that differs per texel and per channel, so a
    // swapped channel, a mirrored row or a shifted column shows.
    auto pattern = [](CGACoverageMap* map, unsigned seed) {
        const unsigned channels = static_cast<unsigned>(std::abs(map->GetChannels()));
        for (unsigned y = 0; y < map->GetHeight(); ++y)
            for (unsigned x = 0; x < map->GetWidth(); ++x)
                for (unsigned c = 0; c < channels; ++c)
                    map->SetByte(x, y, c, static_cast<uint8_t>((x * 7 + y * 13 + c * 67 + seed) & 0xFF));
    };
    pattern(m_Terrain->GetLightMap(), 1);
    pattern(m_Terrain->GetColourMap(), 101);
    pattern(m_Terrain->GetBlend()->GetBlendMap(), 29);

    auto snapshot = [&] {
        std::vector<std::string> out;
        auto add = [&out](const std::string& line) { out.push_back(line); };
        add("fog " + StringConverter::toString(scene->getFogColour()) + " | " +
            StringConverter::toString(scene->getFogStart()) + " " + StringConverter::toString(scene->getFogEnd()) + " " +
            StringConverter::toString(scene->getFogDensity()));
        add("ambient " + StringConverter::toString(scene->getAmbientLight()));
        const Ogre::Light* sun = m_Terrain->GetMainLight();
        const Ogre::Vector3 d = sun->getDerivedDirection();
        add("sun " + StringConverter::toString(sun->getDiffuseColour()) + " | " +
            StringConverter::toString(Ogre::Vector3(std::round(d.x * 1000), std::round(d.y * 1000),
                                                    std::round(d.z * 1000))));
        for (const auto& entry : m_Terrain->GetPointLights()) {
            const Ogre::Light* l = entry.second;
            add("light " + entry.first + " " + StringConverter::toString(l->getParentSceneNode()->getPosition()) +
                " | " + StringConverter::toString(l->getDiffuseColour()) + " | " +
                StringConverter::toString(l->getAttenuationRange()) + " " +
                StringConverter::toString(l->getAttenuationConstant()) + " " +
                StringConverter::toString(l->getAttenuationLinear()) + " " +
                StringConverter::toString(l->getAttenuationQuadric()));
        }
        float lum = 0, contrast = 0, soft = 0, black = 0;
        bool enabled = false;
        m_Terrain->GetFantasyValues(lum, contrast, soft, black, enabled);
        add("fantasy " + StringConverter::toString(lum) + " " + StringConverter::toString(contrast) + " " +
            StringConverter::toString(soft) + " " + StringConverter::toString(black));
        for (size_t n = 0; n < m_Terrain->GetTileCount(); ++n) {
            std::array<int, 4> slots{-9, -9, -9, -9};
            m_Terrain->GetBlend()->GetTileLayers(static_cast<int>(n), slots);
            add("tile " + std::to_string(n) + ": " + std::to_string(slots[0]) + " " + std::to_string(slots[1]) + " " +
                std::to_string(slots[2]) + " " + std::to_string(slots[3]));
        }
        for (int z = 0; z < 31; ++z)
            for (int x = 0; x < 31; ++x) {
                std::string cell;
                for (const CellLayer& c : m_Terrain->GetBlend()->GetCellLayers(x, z))
                    cell += " " + std::to_string(c.Layer) + "/" + std::to_string(c.Transition) + "/" +
                            std::to_string(c.Width) + "x" + std::to_string(c.Height);
                if (!cell.empty())
                    add("cell " + std::to_string(x) + "," + std::to_string(z) + ":" + cell);
            }
        return out;
    };
    const std::vector<std::string> before = snapshot();
    const auto images = std::make_tuple(Bytes(m_Terrain->GetLightMap()), Bytes(m_Terrain->GetColourMap()),
                                        Bytes(m_Terrain->GetBlend()->GetBlendMap()));
    // The fixture reaches every kind of layer, full tiles among them (entry 0 of
    // the blend's textures is its own "no detail", so d.png is layer 4).
    auto count = [&before](const std::string& text) {
        return std::count_if(before.begin(), before.end(),
                             [&text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_GT(count("/1x1"), 0);
    EXPECT_GT(count("/0x0"), 0);
    EXPECT_GT(count("/-1x-1"), 0);
    EXPECT_GT(count("/2x3"), 0);
    EXPECT_GT(count("/29/"), 0) << "a full tile";

    AddCamera(Ogre::Vector3(30, 0, 34), 40);
    const Ogre::Vector3 cameraAt = m_Ogre->camera()->getDerivedPosition();
    const std::string saved = m_Dir + "/every";
    mkdir(saved.c_str(), 0755);
    m_Terrain->SetSavePath(saved + "/");
    ASSERT_TRUE(m_Terrain->SaveMap(0));

    // What the loader does not read back is checked in the document itself: the
    // fog's mode (the game keeps its fog off) and the camera.
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile((saved + "/test.map").c_str()));
    const TiXmlElement* root = document.FirstChildElement("Scene");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->FirstChildElement("Fog"), nullptr);
    EXPECT_STREQ(root->FirstChildElement("Fog")->Attribute("Mode"), std::to_string(int(Ogre::FOG_EXP2)).c_str());
    ASSERT_NE(root->Attribute("cam_position"), nullptr);
    EXPECT_TRUE(StringConverter::parseVector3(root->Attribute("cam_position")).positionEquals(cameraAt, 0.01f))
        << root->Attribute("cam_position");

    m_Terrain->UnloadMap();
    scene->setFog(Ogre::FOG_NONE);
    scene->setAmbientLight(Ogre::ColourValue::Black);
    m_Terrain->GetMainLight()->setDiffuseColour(Ogre::ColourValue::White);
    m_Ogre->AddFolder(saved, "Main");
    ASSERT_TRUE(m_Terrain->LoadMap("test.map", 16));
    EXPECT_TRUE(m_Errors->errors.empty()) << m_Errors->errors.front();
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(Bytes(m_Terrain->GetLightMap()) == std::get<0>(images)) << "light map";
    EXPECT_TRUE(Bytes(m_Terrain->GetColourMap()) == std::get<1>(images)) << "colour map";
    EXPECT_TRUE(Bytes(m_Terrain->GetBlend()->GetBlendMap()) == std::get<2>(images)) << "blend map";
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
