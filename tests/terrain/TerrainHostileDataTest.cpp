// A map and its side files made hostile one piece at a time: empty, truncated and
// random files, 1 MB strings, extreme numbers, missing attributes, unknown and
// self-referring names. Each map loads, or is refused with an error line that
// names the file; then it is played for some frames (grass pages, water, picks)
// and unloaded. The sanitizer build runs this table in CI.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include <OgreCodec.h>
#include <OgreImage.h>
#include <OgreImageCodec.h>
#include <OgreSceneManager.h>

#include "CrtRand.h"
#include "GACameraController.h"
#include "GAGrassPager.h"
#include "GATerrainWater.h"
#include "TerrainTestUtil.h"
#include "TestFiles.h"

namespace {

// Decodes any ".dxt" file into a block-compressed image, as OGRE's DDS codec
// does when the render system keeps DXT textures compressed.
class CompressedTestCodec : public Ogre::ImageCodec {
public:
    // Registers under the type "dxt", the name OGRE matches against a file's extension, so a map
    // that names a ".dxt" image reaches this codec.
    std::string getType() const override { return "dxt"; }
    // Claims no file by its leading bytes, so only the extension can select this codec.
    std::string magicNumberToFileExt(const char*, size_t) const override { return ""; }
    // The stream is never read: whatever bytes the ".dxt" side file holds, the result is the same
    // compressed image.
    void decode(const Ogre::DataStreamPtr&, const Ogre::Any& output) const override
    {
        // The output must hold an Ogre::Image pointer; any_cast throws on any other type.
        Ogre::Image* image = Ogre::any_cast<Ogre::Image*>(output);
        // A 128 x 128 DXT1 image stores 8 bytes for each 4 x 4 block: 32 x 32 blocks, 8192 bytes.
        image->create(Ogre::PF_DXT1, 128, 128);
        // Fills every byte with one fixed value so the compressed data is defined, not left as
        // whatever the allocation held.
        std::memset(image->getData(), 0x5a, image->getSize());
    }
};

// An uncompressed TGA, top row first, of one colour (3 or 4 bytes a pixel).
std::vector<uint8_t> Tga(unsigned width, unsigned height, unsigned bytes, uint8_t value)
{
    // Width and height go into the header as two bytes each, low byte first, so a side above 65535
    // would wrap; the last header byte ORs in 8 only for four-byte pixels.
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                                static_cast<uint8_t>(bytes * 8), static_cast<uint8_t>(0x20 | (bytes == 4 ? 8 : 0))};
    // Appends width x height x bytes pixel bytes of the one value after the header. The product is
    // taken in size_t. Tga(16, 16, 3, 200) is the 18 header bytes plus 768 pixel bytes; Tga(0, 0,
    // 3, 0) is the header alone.
    tga.resize(tga.size() + static_cast<size_t>(width) * height * bytes, value);
    return tga;
}

// Turns the string RandomBytes returns into a byte vector; each case below passes its own seed.
std::vector<uint8_t> RandomData(size_t n, unsigned seed)
{
    // RandomBytes is asked for n bytes; its seed is the one the case names.
    const std::string bytes = RandomBytes(n, seed);
    return {bytes.begin(), bytes.end()};
}

// 1 << 20 = 1048576 'x' characters. Cases that put it in a name expect an error line holding
// "xxxxxxxx", that is, one that quotes the name.
const std::string kMegabyte(1 << 20, 'x');

// The map "hostile.xml" with every part a map can have, and its side files.
struct HostileMap {
    // Width and Height 32 with Scale 2 make a 64 x 64 grid, so the obstacle and logic files below
    // are 64 x 64 bytes, while heights and paint follow the 32 x 32 vertices. Replace strings
    // match the first place they occur, so some cases quote the text after an attribute to reach
    // the object they mean.
    std::string Xml = R"(<Scene Name="hostile" Height="32" Width="32" Step="1" Scale="2" StaticList="hostile_static.xml" ObstacleData="hostile_obstacle.dat" LogicData="hostile_logic.dat" Terrain="true">
<Ambient Color="0.5 0.5 0.5 1"/>
<DirectionLight Direction="0 -1 0.5" Color="1 1 1 1"/>
<Fog Mode="0" Color="1 1 1 1" Start="10" End="100" Density="0"/>
<StaticObjects>
<Object Name="rock" Position="10 0 10" Scale="1 1 1" Quaternion="1 0 0 0"/>
<Object Name="tall" Position="40 0 40" Scale="1 2 1" Quaternion="0.7071 0 0.7071 0"/>
</StaticObjects>
<BuildObjects><Object Mesh="rock.mesh" Position="1 1 1" Scale="1 1 1" Quaternion="1 0 0 0" Render="0"/></BuildObjects>
<Lights><Light Name="lamp" Position="20 5 20" Colour="1 0.8 0.5 1" Range="30" Constant="1" Linear="0.1" Quadratic="0.01"/></Lights>
<SceneEffect><Effect Name="smoke" Position="30 0 30" Scale="1 1 1" Quaternion="1 0 0 0"/></SceneEffect>
<Terrain LightMap="hostile_light.tga" ColourMap="hostile_colour.tga" BlendMap="hostile_blend.tga" PaintData="hostile_paint.dat" DefaultHeight="250" HeightData="hostile_height.dat" Water="true" WaterHeight="3"/>
<TerrainTextures><Texture Name="t1.png" Height="0" Width="0"/><Texture Name="t2.png" Height="-1" Width="-1"/><Texture Name="t3.png" Height="2" Width="2"/></TerrainTextures>
<TexturesBlend><Texture Name="b1.png" Layer="1"/></TexturesBlend>
<TileTextures><Tile ID="0" Layer_0="0" Layer_1="1" Layer_2="2" Layer_3="3"/></TileTextures>
<Grass><Object Name="hostile_grass" Image="blades.png"/><Records><Record scale="1" yaw="30" position="12 0 12" id="0"/><Record scale="2" yaw="0" position="50 0 50" id="0"/></Records></Grass>
<MapInfo name="n" position="p" intro="i"/>
<FantasyCompositor lum="1" contrast="1" soft="0.3" black="0"/>
</Scene>
)";
    // File name to contents; Write puts each one in the same folder as the map document.
    std::map<std::string, std::vector<uint8_t>> Files;

    // Builds side files whose sizes match the document exactly, so the "Unchanged" case loads with
    // no error line.
    HostileMap()
    {
        // Raw heights go row by row: vertex (i, j) sits at index i + 32 j.
        std::vector<uint32_t> heights;
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i)
                heights.push_back(static_cast<uint32_t>(250 + 20 * i + 10 * j));
        // RawHeights turns the 1024 values into the bytes of the height file, 4 a vertex: 4096
        // bytes.
        Files["hostile_height.dat"] = RawHeights(heights);
        // One byte per grid cell, 255 in all of them, the same value a map without an obstacle
        // file reads everywhere.
        Files["hostile_obstacle.dat"].assign(64 * 64, 255);
        // Every logic cell is 1, so a value read from this file differs from the 0 left in cells
        // it does not reach.
        Files["hostile_logic.dat"].assign(64 * 64, 1);
        // Paint holds two bytes for each of the 32 x 32 vertices.
        std::vector<uint8_t> paint(32 * 32 * 2);
        for (size_t e = 0; e < 32 * 32; ++e) {
            // The first byte of each entry cycles 1, 2, 3 along the entries; the second is always
            // 15.
            paint[2 * e] = static_cast<uint8_t>(1 + e % 3);
            paint[2 * e + 1] = 15;
        }
        Files["hostile_paint.dat"] = paint;
        // The light image is smaller than the map (16 x 16 against 32 x 32 vertices) and the
        // colour image smaller still; the loader stretches both over the whole map.
        Files["hostile_light.tga"] = Tga(16, 16, 3, 200);
        Files["hostile_colour.tga"] = Tga(8, 8, 3, 255);
        // Four bytes a pixel; the "BlendImageThreeChannels" case swaps in three.
        Files["hostile_blend.tga"] = Tga(128, 128, 4, 128);
        // The list defines both names the document's StaticObjects use; "tall" has no Scale
        // attribute of its own.
        const std::string list = R"(<Static><Object Name="rock" Mesh="rock.mesh" Scale="1 1 1"/><Object Name="tall" Mesh="tall.mesh"/></Static>)";
        Files["hostile_static.xml"].assign(list.begin(), list.end());
        // The layer and grass pictures are only looked up by name here.
        for (const char* picture : {"t1.png", "t2.png", "t3.png", "b1.png", "blades.png"})
            Files[picture] = Tga(2, 2, 3, 90);
    }

    // Replaces the one place of `from` in the map document.
    void Replace(const std::string& from, const std::string& to)
    {
        // Only the first place of `from` is replaced, even if the text occurs more than once.
        const size_t at = Xml.find(from);
        // ASSERT_NE inside a void helper returns from Replace alone; the test checks
        // HasFatalFailure after the change to stop there.
        ASSERT_NE(at, std::string::npos) << from;
        Xml.replace(at, from.size(), to);
    }
    // Overwrites the whole static list; the cases that use it keep only "rock", pointing at
    // another file.
    void SetStaticList(const std::string& text) { Files["hostile_static.xml"].assign(text.begin(), text.end()); }
};

// Compared with what LoadMap returns.
enum class Outcome { kLoads, kRefused };

// Declared before the struct so GoogleTest's printer finds this PrintTo for the parameter type.
struct HostileCase;
void PrintTo(const HostileCase& c, std::ostream* out);

struct HostileCase {
    // Also becomes the test's name through the INSTANTIATE lambda, so it must be unique and made
    // only of letters, digits and underscores.
    const char* Name;
    // Runs on a fresh HostileMap built for this case alone.
    std::function<void(HostileMap&)> Change;
    Outcome Expected;
    // A fragment some error line holds (the file named); empty: no error line at all.
    std::string Named;
    // Exactly one error line holds it.
    bool Once = false;
};

// Failure messages show the case by its name rather than the bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.Name; }

// Effects by name, as the effect manager would make them.
struct RecordingEffects : CGASceneEffectHook {
    std::string CreateSceneEffect(const std::string& name, const Ogre::Vector3&, const Ogre::Vector3&,
                                  const Ogre::Quaternion&) override
    {
        // Every "smoke" effect gets the next handle, "Effect_1", "Effect_2" and so on; any other
        // name gets an empty string. The EffectNameUnknown case expects that empty result to load
        // with no error line.
        return name == "smoke" ? "Effect_" + std::to_string(++Made) : std::string();
    }
    // Ending an effect records nothing.
    void EndSceneEffect(const std::string&) override {}
    // Counts the effects made; the first handle is numbered 1.
    int Made = 0;
};

class TerrainHostileData : public TerrainFixture, public ::testing::WithParamInterface<HostileCase> {
protected:
    // Order matters: codecs, collision manager and meshes exist before any map is loaded, and the
    // effect hook is set before LoadMap can create scene effects.
    void SetUp() override
    {
        TerrainFixture::SetUp();
        // Gives OGRE its image codecs so the TGA side files decode.
        m_Ogre->LoadImageCodec();
        // The codec registry is global; TearDown unregisters this member before the fixture goes.
        Ogre::Codec::registerCodec(&m_Codec);
        AddCollideManager();
        // rock.mesh has a "rock_collide" submesh next to its skin; tall.mesh has only a skin.
        MakeBoxMesh("rock.mesh", {{"rock_collide", {-1, 0, -1}, {1, 2, 1}}, {"rock_skin", {-1, 0, -1}, {1, 2, 1}}});
        MakeBoxMesh("tall.mesh", {{"tall_skin", {-1, 0, -1}, {1, 10, 1}}});
        // A mesh for the grass to use, built before any map is loaded.
        MakeBoxMesh("Grass_Mesh.mesh", {{"grass_mat", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}});
        // A near clip of 1, set before the camera controller takes the camera.
        m_Ogre->camera()->setNearClipDistance(1);
        m_Camera.reset(new CGACameraController(m_Ogre->camera(), m_Ogre->scene()));
        m_Camera->SetSmooth(false);
        // The range 1..500 admits the distance 20 that Play sets.
        m_Camera->SetDistanceLimits(Ogre::Vector2(1, 500));
        m_Terrain->SetSceneEffectHook(&m_Effects);
        // Seeds CrtSrand with 7 before every case, so each case starts from the same seed.
        CrtSrand(7);
    }
    void TearDown() override
    {
        // Unloads while the effect hook and the camera still exist, so effects the map made are
        // ended through the hook before it is cleared.
        m_Terrain->UnloadMap();
        m_Terrain->SetSceneEffectHook(nullptr);
        m_Camera.reset();
        // The codec must leave the registry before it is destroyed along with the fixture.
        Ogre::Codec::unregisterCodec(&m_Codec);
        TerrainFixture::TearDown();
    }

    std::string Write(const HostileMap& map)
    {
        // Every case writes into the same folder, overwriting the files of the same names.
        const std::string dir = m_Dir + "/hostile";
        // The result is ignored, so a folder that already exists is fine.
        mkdir(dir.c_str(), 0755);
        // The temporary stream writes and closes at the end of this statement, before the folder
        // is added to the resources.
        std::ofstream(dir + "/hostile.xml", std::ios::binary) << map.Xml;
        for (const auto& file : map.Files)
            WriteBytes(dir + "/" + file.first, file.second);
        // The folder is added to "Main" only after every file is on disk; LoadMap then finds the
        // map by its bare name.
        m_Ogre->AddFolder(dir, "Main");
        return "hostile.xml";
    }

    // A few frames with the camera over the grass, the pond and the far corner.
    void Play()
    {
        // (12, 0, 12) and (50, 0, 50) are the two grass records' positions; the origin is the
        // map's corner.
        for (const Ogre::Vector3& look : {Ogre::Vector3(12, 0, 12), Ogre::Vector3(50, 0, 50), Ogre::Vector3(0, 0, 0)}) {
            m_Camera->SetLookAt(look);
            m_Camera->SetDistance(20);
            // The camera is updated before the terrain so the terrain's update sees the new view.
            m_Camera->Update();
            m_Terrain->Update();
            // The ray starts 1000 units above the point, 1 unit off it along x and z, so it falls
            // just beside the look point rather than on it.
            const Ogre::Ray down(look + Ogre::Vector3(1, 1000, 1), Ogre::Vector3::NEGATIVE_UNIT_Y);
            // With false as the last argument the pick may stop on a static object's top instead
            // of the ground; hostile numbers can move both anywhere, so only finiteness is
            // checked.
            const Ogre::Vector3 picked = m_Terrain->PickTerrain(down, 0, false);
            EXPECT_TRUE(std::isfinite(picked.y)) << look;
            // The height query must give a finite number even when the height data was refused or
            // cut short.
            EXPECT_TRUE(std::isfinite(m_Terrain->GetHeightAt(look.x, look.z))) << look;
        }
    }

    // Registered in SetUp; it lives as long as the fixture.
    CompressedTestCodec m_Codec;
    RecordingEffects m_Effects;
    // Reset in TearDown, before the base fixture's TearDown runs.
    std::unique_ptr<CGACameraController> m_Camera;
};

TEST_P(TerrainHostileData, LoadsOrIsRefusedWithTheFileNamed)
{
    const HostileCase& c = GetParam();
    HostileMap map;
    // Edits the map before anything is written, so one case sees exactly one change.
    c.Change(map);
    // Stops here when Replace failed to find its text; otherwise the unchanged map would be tested
    // under this case's name.
    ASSERT_FALSE(HasFatalFailure());
    const std::string file = Write(map);
    bool loaded = false;
    // If LoadMap throws, the assignment never runs and loaded stays false.
    EXPECT_NO_THROW(loaded = m_Terrain->LoadMap(file, 16));
    EXPECT_EQ(loaded, c.Expected == Outcome::kLoads);
    // A refused map must leave the manager with no map at all.
    EXPECT_EQ(m_Terrain->HasMap(), loaded);
    if (loaded) {
        // The level start creates the static objects; then the level runs.
        EXPECT_NO_THROW(m_Terrain->CreatePendingObjects());
        EXPECT_NO_THROW(Play());
        if (CGATerrainWater* water = m_Terrain->GetWater()) {
            EXPECT_TRUE(std::isfinite(water->GetWaterLevel()));
        }
        // A light named "mainlight" is checked whether the map's main light made it or a point
        // light took the name, as the LightNamedMainLight case does.
        if (m_Ogre->scene()->hasLight("mainlight")) {
            const Ogre::ColourValue colour = m_Ogre->scene()->getLight("mainlight")->getDiffuseColour();
            EXPECT_TRUE(std::isfinite(colour.r) && std::isfinite(colour.g) && std::isfinite(colour.b) &&
                        std::isfinite(colour.a));
        }
    }
    // Unloading runs for refused maps as well and must not throw.
    EXPECT_NO_THROW(m_Terrain->UnloadMap());
    EXPECT_FALSE(m_Terrain->HasMap());
    // An empty Named means no error line at all for this case.
    if (c.Named.empty()) {
        // The message is built only when the expectation fails, so front() is read only when
        // errors holds a line.
        EXPECT_TRUE(m_Errors->errors.empty()) << m_Errors->errors.front().substr(0, 300);
    } else {
        EXPECT_TRUE(m_Errors->Mentions(c.Named)) << (m_Errors->errors.empty() ? std::string("no error line")
                                                                              : m_Errors->errors.front().substr(0, 300));
        // Once: exactly one error line holds the fragment, however often the map repeats the
        // faulty name.
        if (c.Once) {
            EXPECT_EQ(std::count_if(m_Errors->errors.begin(), m_Errors->errors.end(),
                                    [&c](const std::string& e) { return e.find(c.Named) != std::string::npos; }),
                      1);
        }
    }
}

// The case replaces the first `from` in the document by `to`.
HostileCase Xml(const char* name, const std::string& from, const std::string& to, Outcome outcome, std::string named)
{
    // The lambda keeps its own copies of from and to, so the case still holds them after this call
    // returns.
    return {name, [from, to](HostileMap& m) { m.Replace(from, to); }, outcome, std::move(named)};
}

// The case makes a side file of that content.
HostileCase File(const char* name, const std::string& file, std::vector<uint8_t> bytes, Outcome outcome,
                 std::string named)
{
    // The case keeps its own copy of the bytes; each run writes them into a fresh map's Files.
    return {name, [file, bytes](HostileMap& m) { m.Files[file] = bytes; }, outcome, std::move(named)};
}

// Takes the case by value, marks it and returns the copy.
HostileCase Once(HostileCase c)
{
    c.Once = true;
    return c;
}

std::vector<uint8_t> Truncated(const std::string& file)
{
    // A fresh map gives the unchanged file, whatever the case itself alters.
    HostileMap m;
    std::vector<uint8_t> bytes = m.Files[file];
    // Keeps the first half: the 4096-byte height file becomes 2048 bytes, rows 0..15 of 32; the
    // blend image keeps 32777 of its 65554 bytes.
    bytes.resize(bytes.size() / 2);
    return bytes;
}

const Outcome kLoads = Outcome::kLoads;
const Outcome kRefused = Outcome::kRefused;
// Refusals of the map document itself are expected to name this file.
const std::string kMap = "hostile.xml";

// Built during static initialisation; kMegabyte is defined earlier in this file, so it is already
// filled when these cases copy it.
const HostileCase kCases[] = {
    {"Unchanged", [](HostileMap&) {}, kLoads, ""},
    // The map document itself.
    {"MapEmpty", [](HostileMap& m) { m.Xml.clear(); }, kRefused, kMap},
    {"MapTruncated", [](HostileMap& m) { m.Xml.resize(m.Xml.size() / 2); }, kRefused, kMap},
    {"MapRandomBytes", [](HostileMap& m) { auto b = RandomData(4096, 1); m.Xml.assign(b.begin(), b.end()); },
     kRefused, kMap},
    {"MapWithoutScene", [](HostileMap& m) { m.Xml = "<Level><Other/></Level>"; }, kRefused, kMap},
    Xml("SceneName1MB", "Name=\"hostile\"", "Name=\"" + kMegabyte + "\"", kLoads, ""),
    Xml("WidthIntMax", "Width=\"32\"", "Width=\"2147483647\"", kRefused, kMap),
    Xml("WidthIntMin", "Width=\"32\"", "Width=\"-2147483648\"", kRefused, kMap),
    Xml("WidthHuge", "Width=\"32\"", "Width=\"1e308\"", kRefused, kMap),
    Xml("WidthInf", "Width=\"32\"", "Width=\"inf\"", kRefused, kMap),
    Xml("HeightNan", "Height=\"32\"", "Height=\"nan\"", kRefused, kMap),
    Xml("WidthMissing", "Width=\"32\"", "", kRefused, kMap),
    Xml("StepIntMax", "Step=\"1\"", "Step=\"2147483647\"", kRefused, kMap),
    Xml("ScaleIntMin", "Scale=\"2\"", "Scale=\"-2147483648\"", kRefused, kMap),
    Xml("ScaleMissing", "Scale=\"2\"", "", kRefused, kMap),
    // Heights: the camera draws nothing beyond 20000 units (raw 5000000); raw values near
    // 2^32 put the ground 17 million units up, out of every view.
    Xml("DefaultHeightUintMax", "DefaultHeight=\"250\" HeightData=\"hostile_height.dat\"",
        "DefaultHeight=\"4294967295\" HeightData=\"\"", kRefused,
        "Map 'hostile.xml': DefaultHeight 4294967295 is above the highest raw height 5000000 (20000 world units, "
        "the camera's far clip); the map is refused"),
    Xml("DefaultHeightIntMax", "DefaultHeight=\"250\"", "DefaultHeight=\"2147483647\"", kRefused, kMap),
    Xml("DefaultHeightJustAbove", "DefaultHeight=\"250\"", "DefaultHeight=\"5000001\"", kRefused, kMap),
    Xml("DefaultHeightAtTheLimit", "DefaultHeight=\"250\" HeightData=\"hostile_height.dat\"",
        "DefaultHeight=\"5000000\" HeightData=\"\"", kLoads, ""),
    Xml("DefaultHeightIntMin", "DefaultHeight=\"250\"", "DefaultHeight=\"-2147483648\"", kRefused, kMap),
    Xml("DefaultHeightMinusOne", "DefaultHeight=\"250\"", "DefaultHeight=\"-1\"", kRefused, kMap),
    Xml("DefaultHeightNan", "DefaultHeight=\"250\"", "DefaultHeight=\"nan\"", kLoads, ""),
    File("HeightsRandom", "hostile_height.dat", RandomData(32 * 32 * 4, 2), kRefused,
         "height data file 'hostile_height.dat' gives vertex"),
    File("HeightsAllMax", "hostile_height.dat", std::vector<uint8_t>(32 * 32 * 4, 0xff), kRefused,
         "Map 'hostile.xml': height data file 'hostile_height.dat' gives vertex (0, 0) the raw height 4294967295, "
         "above the highest 5000000 (20000 world units, the camera's far clip); the map is refused"),
    {"HeightsOneVertexIntMax",
     [](HostileMap& m) {
         // Every vertex gets raw 250 except one.
         std::vector<uint32_t> heights(32 * 32, 250);
         // Index 5 + 7 x 32 is vertex (5, 7), the pair the expected error line names.
         heights[5 + 7 * 32] = 0x7FFFFFFF;
         m.Files["hostile_height.dat"] = RawHeights(heights);
     },
     kRefused, "gives vertex (5, 7) the raw height 2147483647"},
    {"HeightsOneVertexAtTheLimit",
     [](HostileMap& m) {
         std::vector<uint32_t> heights(32 * 32, 250);
         // Vertex (31, 31) sits exactly on the highest raw height allowed, so the map still loads.
         heights[31 + 31 * 32] = 5000000;
         m.Files["hostile_height.dat"] = RawHeights(heights);
     },
     kLoads, ""},
    // A short file leaves the default height on the rest: that one is checked too.
    {"HeightsTruncatedUnderAHighDefault",
     [](HostileMap& m) {
         // Raising the default to the limit makes the vertices the short file leaves out take
         // 5000000.
         m.Replace("DefaultHeight=\"250\"", "DefaultHeight=\"5000000\"");
         // Half the file covers rows 0..15; rows 16..31 keep the default, which passes the height
         // check, and the short file is still named.
         m.Files["hostile_height.dat"] = Truncated("hostile_height.dat");
     },
     kLoads, "hostile_height.dat"},
    File("HeightsEmpty", "hostile_height.dat", {}, kLoads, "hostile_height.dat"),
    File("HeightsTruncated", "hostile_height.dat", Truncated("hostile_height.dat"), kLoads, "hostile_height.dat"),
    Xml("HeightsNameTheMap", "HeightData=\"hostile_height.dat\"", "HeightData=\"hostile.xml\"", kLoads, kMap),
    // Grids and paint data.
    File("ObstacleRandom", "hostile_obstacle.dat", RandomData(64 * 64, 3), kLoads, ""),
    File("ObstacleEmpty", "hostile_obstacle.dat", {}, kLoads, "hostile_obstacle.dat"),
    File("ObstacleOversized", "hostile_obstacle.dat", RandomData(64 * 64 + 1, 4), kLoads, "hostile_obstacle.dat"),
    File("LogicTruncated", "hostile_logic.dat", Truncated("hostile_logic.dat"), kLoads, "hostile_logic.dat"),
    File("LogicRandom", "hostile_logic.dat", RandomData(64 * 64, 5), kLoads, ""),
    Xml("ObstacleMissingFile", "ObstacleData=\"hostile_obstacle.dat\"", "ObstacleData=\"nosuch.dat\"", kLoads,
        "nosuch.dat"),
    Xml("LogicNames1MB", "LogicData=\"hostile_logic.dat\"", "LogicData=\"" + kMegabyte + "\"", kLoads, "xxxxxxxx"),
    File("PaintRandom", "hostile_paint.dat", RandomData(32 * 32 * 2, 6), kLoads, kMap),
    File("PaintEmpty", "hostile_paint.dat", {}, kLoads, "hostile_paint.dat"),
    Xml("PaintMissingFile", "PaintData=\"hostile_paint.dat\"", "PaintData=\"nosuch.dat\"", kRefused, "nosuch.dat"),
    Xml("PaintNamesTheMap", "PaintData=\"hostile_paint.dat\"", "PaintData=\"hostile.xml\"", kLoads, kMap),
    // Water.
    Xml("WaterHeightNan", "WaterHeight=\"3\"", "WaterHeight=\"nan\"", kLoads, kMap),
    Xml("WaterHeightInf", "WaterHeight=\"3\"", "WaterHeight=\"inf\"", kLoads, kMap),
    Xml("WaterHeightHuge", "WaterHeight=\"3\"", "WaterHeight=\"1e308\"", kLoads, kMap),
    Xml("WaterHeightIntMin", "WaterHeight=\"3\"", "WaterHeight=\"-2147483648\"", kLoads, kMap),
    Xml("WaterHeightText", "WaterHeight=\"3\"", "WaterHeight=\"deep\"", kLoads, ""),
    // Static objects: numbers that reach the collision grid's bounds.
    Xml("ObjectScaleNan", "Scale=\"1 1 1\" Quaternion", "Scale=\"nan nan nan\" Quaternion", kLoads, kMap),
    Xml("ObjectScaleInf", "Scale=\"1 1 1\" Quaternion", "Scale=\"inf 1 1\" Quaternion", kLoads, kMap),
    Xml("ObjectScaleHuge", "Scale=\"1 1 1\" Quaternion", "Scale=\"1e308 1 1\" Quaternion", kLoads, kMap),
    Xml("ObjectScaleIntMax", "Scale=\"1 1 1\" Quaternion", "Scale=\"2147483647 1 1\" Quaternion", kLoads, kMap),
    Xml("ObjectScaleZero", "Scale=\"1 1 1\" Quaternion", "Scale=\"0 0 0\" Quaternion", kLoads, ""),
    Xml("ObjectQuaternionZero", "Quaternion=\"1 0 0 0\"/>\n<Object", "Quaternion=\"0 0 0 0\"/>\n<Object", kLoads,
        kMap),
    Xml("ObjectQuaternionNan", "Quaternion=\"1 0 0 0\"/>\n<Object", "Quaternion=\"nan 0 0 0\"/>\n<Object", kLoads,
        kMap),
    Xml("ObjectQuaternionHuge", "Quaternion=\"1 0 0 0\"/>\n<Object", "Quaternion=\"1e308 0 0 1\"/>\n<Object",
        kLoads, kMap),
    Xml("ObjectPositionNan", "Position=\"10 0 10\"", "Position=\"nan 0 nan\"", kLoads, kMap),
    Xml("ObjectPositionIntMin", "Position=\"10 0 10\"", "Position=\"-2147483648 0 10\"", kLoads, kMap),
    // An author's typos: named once, however often the map uses the name.
    Once(Xml("ObjectNameUnknown", "<StaticObjects>",
        "<StaticObjects><Object Name=\"nosuch\" Position=\"3 0 3\"/><Object Name=\"nosuch\" Position=\"4 0 4\"/>",
        kLoads, "Map 'hostile.xml': static object 'nosuch' is not in the static list 'hostile_static.xml'; it is left out")),
    Xml("ObjectNameMissing", "Object Name=\"rock\"", "Object", kLoads, "static object '' is not in the static list"),
    Once(Xml("TerrainTextureMissing", "<TerrainTextures>",
        "<TerrainTextures><Texture Name=\"nosuch.png\" Height=\"1\" Width=\"1\"/><Texture Name=\"nosuch.png\" "
        "Height=\"2\" Width=\"2\"/>",
        kLoads, "Map 'hostile.xml': TerrainTextures texture 'nosuch.png' is in no resource location; its layer is "
                "drawn without it")),
    Xml("BlendTextureMissing", "Name=\"b1.png\"", "Name=\"nosuch.png\"", kLoads,
        "TexturesBlend texture 'nosuch.png'"),
    Xml("GrassImageMissing", "Image=\"blades.png\"", "Image=\"nosuch.png\"", kLoads,
        "Map 'hostile.xml': grass kind 'hostile_grass' names the image 'nosuch.png', which no resource location "
        "holds; the grass is drawn without it"),
    // The static list and its meshes.
    Xml("StaticListMissing", "StaticList=\"hostile_static.xml\"", "StaticList=\"nosuch.xml\"", kLoads, "nosuch.xml"),
    Xml("StaticListIsTheMap", "StaticList=\"hostile_static.xml\"", "StaticList=\"hostile.xml\"", kLoads, kMap),
    File("StaticListEmpty", "hostile_static.xml", {}, kLoads, "hostile_static.xml"),
    File("StaticListRandom", "hostile_static.xml", RandomData(2048, 7), kLoads, "hostile_static.xml"),
    {"StaticMeshIsAnImage",
     [](HostileMap& m) { m.SetStaticList(R"(<Static><Object Name="rock" Mesh="hostile_light.tga"/></Static>)"); },
     kLoads, "hostile_light.tga"},
    {"StaticMeshIsTheList",
     [](HostileMap& m) { m.SetStaticList(R"(<Static><Object Name="rock" Mesh="hostile_static.xml"/></Static>)"); },
     kLoads, "hostile_static.xml"},
    {"StaticMeshMissing",
     [](HostileMap& m) { m.SetStaticList(R"(<Static><Object Name="rock" Mesh="nosuch.mesh"/></Static>)"); },
     kLoads, "nosuch.mesh"},
    {"StaticScaleNan",
     [](HostileMap& m) { m.SetStaticList(R"(<Static><Object Name="rock" Mesh="rock.mesh" Scale="nan 1 1"/></Static>)"); },
     kLoads, "hostile_static.xml"},
    // Point lights.
    Xml("LightPositionNan", "Position=\"20 5 20\"", "Position=\"nan 5 20\"", kLoads, kMap),
    Xml("LightRangeInf", "Range=\"30\"", "Range=\"inf\"", kLoads, kMap),
    Xml("LightColourNan", "Colour=\"1 0.8 0.5 1\"", "Colour=\"nan nan nan nan\"", kLoads, kMap),
    Xml("LightQuadraticHuge", "Quadratic=\"0.01\"", "Quadratic=\"1e308\"", kLoads, kMap),
    Xml("LightNamedMainLight", "Light Name=\"lamp\"", "Light Name=\"mainlight\"", kLoads, "mainlight"),
    Xml("LightNamedTwice", "<Lights>",
        "<Lights><Light Name=\"lamp\" Position=\"1 1 1\" Colour=\"1 1 1 1\" Range=\"3\" Constant=\"1\" Linear=\"0\" "
        "Quadratic=\"0\"/>",
        kLoads, "lamp"),
    Xml("LightNameMissing", "Light Name=\"lamp\"", "Light", kLoads, ""),
    Xml("LightName1MB", "Light Name=\"lamp\"", "Light Name=\"" + kMegabyte + "\"", kLoads, ""),
    Xml("LightAttributesMissing", "Range=\"30\" Constant=\"1\" Linear=\"0.1\" Quadratic=\"0.01\"", "", kLoads, ""),
    // Main light, ambient and fog.
    Xml("DirectionNan", "Direction=\"0 -1 0.5\"", "Direction=\"nan -1 0\"", kLoads, kMap),
    Xml("DirectionZero", "Direction=\"0 -1 0.5\"", "Direction=\"0 0 0\"", kLoads, ""),
    Xml("MainLightColourInf", "Color=\"1 1 1 1\"/>\n<Fog", "Color=\"inf 0 0 1\"/>\n<Fog", kLoads, kMap),
    Xml("FogHuge", "Start=\"10\" End=\"100\"", "Start=\"-1e308\" End=\"1e308\"", kLoads, ""),
    // Scene effects.
    Xml("EffectPositionNan", "Position=\"30 0 30\"", "Position=\"nan 0 30\"", kLoads, kMap),
    Xml("EffectScaleHuge", "Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/></SceneEffect>",
        "Scale=\"1e308 1 1\" Quaternion=\"1 0 0 0\"/></SceneEffect>", kLoads, kMap),
    Xml("EffectQuaternionZero", "Quaternion=\"1 0 0 0\"/></SceneEffect>", "Quaternion=\"0 0 0 0\"/></SceneEffect>",
        kLoads, kMap),
    Xml("EffectNameUnknown", "Effect Name=\"smoke\"", "Effect Name=\"nosuch\"", kLoads, ""),
    // Grass.
    Xml("GrassYawNan", "yaw=\"30\"", "yaw=\"nan\"", kLoads, kMap),
    Xml("GrassScaleInf", "scale=\"1\"", "scale=\"inf\"", kLoads, kMap),
    Xml("GrassPositionNan", "position=\"12 0 12\"", "position=\"nan 0 nan\"", kLoads, kMap),
    Xml("GrassPositionIntMax", "position=\"12 0 12\"", "position=\"2147483647 0 2147483647\"", kLoads, kMap),
    Xml("GrassIdIntMax", "id=\"0\"", "id=\"2147483647\"", kLoads, ""),
    Xml("GrassIdIntMin", "id=\"0\"", "id=\"-2147483648\"", kLoads, ""),
    Xml("GrassKindNamedLikeTheWater", "Name=\"hostile_grass\"", "Name=\"WaterPlane\"", kLoads, kMap),
    Xml("GrassImage1MB", "Image=\"blades.png\"", "Image=\"" + kMegabyte + "\"", kLoads, "xxxxxxxx"),
    Xml("GrassRecordAttributesMissing", "<Record scale=\"1\" yaw=\"30\" position=\"12 0 12\" id=\"0\"/>",
        "<Record/>", kLoads, ""),
    // Texture tables.
    Xml("TextureRepeatIntMax", "Height=\"2\" Width=\"2\"", "Height=\"2147483647\" Width=\"2147483647\"", kLoads, ""),
    Xml("TextureRepeatIntMin", "Height=\"2\" Width=\"2\"", "Height=\"-2147483648\" Width=\"-2147483648\"", kLoads, ""),
    Xml("TextureName1MB", "Name=\"t1.png\"", "Name=\"" + kMegabyte + "\"", kLoads, "xxxxxxxx"),
    Xml("BlendLayerIntMax", "Layer=\"1\"", "Layer=\"2147483647\"", kLoads, ""),
    Xml("TileIdAndSlotsExtreme", "ID=\"0\" Layer_0=\"0\"", "ID=\"-2147483648\" Layer_0=\"2147483647\"", kLoads, ""),
    Xml("TileSlotIntMax", "Layer_1=\"1\"", "Layer_1=\"2147483647\"", kLoads, ""),
    Xml("TerrainElementMissing", "<Terrain ", "<Other ", kRefused,
        "Map 'hostile.xml': Scene has Terrain true but no Terrain element; the map is refused"),
    // A backdrop map without terrain needs no Terrain element.
    {"TerrainElementMissingOnABackdrop",
     [](HostileMap& m) {
         // The first "<Terrain " is the Terrain element, not the Scene's Terrain attribute, which
         // has no '<' before it.
         m.Replace("<Terrain ", "<Other ");
         // Turns off the Scene's switch, so a map with no Terrain element is expected to load with
         // no error line.
         m.Replace("Terrain=\"true\">", "Terrain=\"false\">");
     },
     kLoads, ""},
    Xml("MapInfo1MB", "intro=\"i\"", "intro=\"" + kMegabyte + "\"", kLoads, ""),
    Xml("FantasyNan", "lum=\"1\"", "lum=\"nan\"", kLoads, ""),
    // Light, colour and blend images.
    File("LightImageEmpty", "hostile_light.tga", {}, kLoads, "hostile_light.tga"),
    // The image codec pads a short TGA: it decodes.
    File("LightImageTruncated", "hostile_light.tga", Truncated("hostile_light.tga"), kLoads, ""),
    File("LightImageRandom", "hostile_light.tga", RandomData(4096, 8), kLoads, "hostile_light.tga"),
    File("LightImageOnePixel", "hostile_light.tga", Tga(1, 1, 3, 9), kLoads, ""),
    File("LightImageHugeHeader", "hostile_light.tga", Tga(0, 0, 3, 0), kLoads, "hostile_light.tga"),
    Xml("LightImageIsTheMap", "LightMap=\"hostile_light.tga\"", "LightMap=\"hostile.xml\"", kLoads, kMap),
    Xml("LightImageMissing", "LightMap=\"hostile_light.tga\"", "LightMap=\"nosuch.tga\"", kLoads, "nosuch.tga"),
    Xml("LightImageName1MB", "LightMap=\"hostile_light.tga\"", "LightMap=\"" + kMegabyte + "\"", kLoads, "xxxxxxxx"),
    {"LightImageCompressed",
     [](HostileMap& m) {
         // The test codec ignores the 64 random bytes and yields a DXT1 image; the case expects
         // that compressed light image to refuse the map, naming the file.
         m.Replace("LightMap=\"hostile_light.tga\"", "LightMap=\"hostile_light.dxt\"");
         m.Files["hostile_light.dxt"] = RandomData(64, 9);
     },
     kRefused, "hostile_light.dxt"},
    {"ColourImageCompressed",
     [](HostileMap& m) {
         // Same as the light image case, for the colour image.
         m.Replace("ColourMap=\"hostile_colour.tga\"", "ColourMap=\"hostile_colour.dxt\"");
         m.Files["hostile_colour.dxt"] = RandomData(64, 10);
     },
     kRefused, "hostile_colour.dxt"},
    File("ColourImageRandom", "hostile_colour.tga", RandomData(100, 11), kLoads, "hostile_colour.tga"),
    File("ColourImageFourChannels", "hostile_colour.tga", Tga(8, 8, 4, 77), kLoads, ""),
    {"BlendImageCompressed",
     [](HostileMap& m) {
         // Same again for the blend image.
         m.Replace("BlendMap=\"hostile_blend.tga\"", "BlendMap=\"hostile_blend.dxt\"");
         m.Files["hostile_blend.dxt"] = RandomData(64, 12);
     },
     kRefused, "hostile_blend.dxt"},
    File("BlendImageWrongSize", "hostile_blend.tga", Tga(16, 16, 4, 1), kLoads, "hostile_blend.tga"),
    File("BlendImageThreeChannels", "hostile_blend.tga", Tga(128, 128, 3, 1), kLoads, ""),
    File("BlendImageTruncated", "hostile_blend.tga", Truncated("hostile_blend.tga"), kLoads, ""),
};

// Each case's Name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Cases, TerrainHostileData, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& p) { return p.param.Name; });

} // namespace
