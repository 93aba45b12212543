// Writes the demo map: a Scene document with its side files (obstacle and logic
// grids, height and paint data, light image) into the folder given as argument.
//
// The map is 64 x 64 vertices with Scale 2 and Step 1, so 128 x 128 world units
// and grid cells. It is composed for the game's fixed camera, which shows about
// x 29..55 of the six lanes (z = 43, 45, ..., 53): the field (DemoField.h) lies
// flat at height 32, drawn by one picture of its own over the terrain tile that
// holds it, with grass around. Bushes and rocks line the verges above and below
// the lanes, trees stand in the corners, a pond with mist over it lies in the
// top right corner; away from the field the ground rolls gently.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DemoField.h"
#include "ToolFiles.h"

namespace {

using namespace DemoField;

constexpr int kVertices = 64;          // Width and Height of the Scene
constexpr int kScale = 2;              // world units per vertex step (Step 1)
constexpr int kGrid = kVertices * kScale; // grid cells per side
constexpr int kRawPerUnit = 250;       // raw height per terrain unit
constexpr float kGroundHeight = 32.0f; // world height of the field

// Logic values: 0 outside, 1 open ground, 2 play area, 3 defence line.
constexpr uint8_t kOutside = 0, kOpen = 1, kPlayArea = 2, kDefence = 3;
constexpr uint8_t kFree = 255, kBlocked = 50;
// Layer ids count the TerrainTextures from 1 (0 stands for no detail texture).
// A cell shows the highest layer among its corners, so the field's picture,
// painted on the vertices of its tile, takes the whole tile and spills one cell
// over its left and top edges, where the picture shows grass as the grass layer does.
constexpr uint8_t kGrassLayer = 1, kFieldLayer = 2, kFullVariant = 15;

// The pond: a hollow under the water level in the top right corner, clear of the verge.
constexpr float kPondX = 53.0f, kPondZ = 33.0f, kPondRadius = 6.0f, kPondDepth = 16.0f;
// Below the lowest ground of the swells elsewhere (32 - 4).
constexpr float kWaterLevel = 27.5f;

// The rows the field keeps flat: the lanes, their verges and a margin.
constexpr float kFlatFirstZ = kVergeFirstZ - 2.0f;
constexpr float kFlatLastZ = kVergeLastZ + 1 + 2.0f;

// World height at world (x, z): flat over the field, a soft swell that fades in
// with the distance from it.
float GroundHeight(float x, float z)
{
    const float d = std::fmax(0.0f, std::fmax(kFlatFirstZ - z, z - kFlatLastZ));
    const float fade = 1.0f - std::exp(-d / 8.0f);
    const float swell = 2.5f * std::sin(x / 9.0f) * std::cos(z / 11.0f) + 1.5f * std::sin((x + z) / 17.0f);
    const float r = std::hypot(x - kPondX, z - kPondZ) / kPondRadius;
    const float hollow = r < 1.0f ? kPondDepth * (1.0f - r * r) : 0.0f;
    return kGroundHeight + fade * swell - hollow;
}

std::vector<uint8_t> MakeLogic()
{
    std::vector<uint8_t> logic(kGrid * kGrid, kOutside);
    for (int z = kVergeFirstZ; z <= kVergeLastZ; ++z) {
        for (int x = kPlayFirstX; x <= kPlayLastX; ++x) {
            uint8_t v = kPlayArea;
            if (z >= kLaneFirstZ && z <= kLaneLastZ) {
                if (x >= kDefenceFirstX && x <= kDefenceLastX)
                    v = kDefence;
                else if (x >= kOpenFirstX && x <= kOpenLastX)
                    v = kOpen;
            }
            logic[x + z * kGrid] = v;
        }
    }
    return logic;
}

// A scene object: where it stands, how large, turned how far, and the obstacle
// cells it covers (none for the small ones).
struct Placed {
    const char* Name;
    float X, Z, Scale, Yaw;
    int BlockHalf;
};

// Bushes and rocks line the outer rows of the verges (never a lane or the row
// beside it), trees stand behind them and round the pond, whose water shows in
// the top right corner; more trees stand off screen.
const Placed kObjects[] = {
    {"bush", 31.5f, 39.6f, 0.8f, 10, 0},  {"rock", 35.0f, 39.7f, 0.45f, 60, 1},  {"bush", 38.5f, 39.4f, 1.0f, 100, 0},
    {"bush", 43.0f, 39.6f, 0.8f, 200, 0}, {"rock", 46.5f, 39.8f, 0.4f, 30, 1},   {"tree", 29.5f, 37.5f, 0.8f, 0, 1},
    {"tree", 41.0f, 35.0f, 1.1f, 40, 1},  {"tree", 35.5f, 33.5f, 0.9f, 80, 1},   {"tree", 60.0f, 35.0f, 1.0f, 120, 1},
    {"rock", 33.5f, 56.2f, 0.5f, 140, 1}, {"bush", 37.0f, 56.2f, 0.75f, 30, 0},   {"rock", 41.0f, 56.2f, 0.4f, 250, 1},
    {"bush", 45.0f, 56.2f, 0.75f, 170, 0}, {"rock", 49.5f, 56.2f, 0.5f, 300, 1}, {"tree", 27.0f, 60.0f, 1.0f, 150, 1},
    {"tree", 60.0f, 61.0f, 1.1f, 10, 1},  {"tree", 56.0f, 25.0f, 0.9f, 70, 1},
};

std::vector<uint8_t> MakeObstacles()
{
    std::vector<uint8_t> obstacle(kGrid * kGrid, kFree);
    // Rocks and trunks stop the path finder; none stands on the lanes or verges.
    for (const Placed& o : kObjects) {
        if (o.BlockHalf == 0)
            continue;
        const int cx = static_cast<int>(o.X), cz = static_cast<int>(o.Z);
        for (int z = cz - o.BlockHalf + 1; z <= cz; ++z)
            for (int x = cx - o.BlockHalf + 1; x <= cx; ++x)
                obstacle[x + z * kGrid] = kBlocked;
    }
    return obstacle;
}

std::vector<uint8_t> MakeHeights(std::vector<float>& world)
{
    std::vector<uint8_t> bytes(kVertices * kVertices * 4);
    world.assign(kVertices * kVertices, 0.0f);
    for (int j = 0; j < kVertices; ++j) {
        for (int i = 0; i < kVertices; ++i) {
            const float h = GroundHeight(static_cast<float>(i * kScale), static_cast<float>(j * kScale));
            world[i + j * kVertices] = h;
            const uint32_t raw = static_cast<uint32_t>(std::lround(h / kScale * kRawPerUnit));
            uint8_t* b = &bytes[(i + j * kVertices) * 4];
            b[0] = raw & 0xFF;
            b[1] = (raw >> 8) & 0xFF;
            b[2] = (raw >> 16) & 0xFF;
            b[3] = (raw >> 24) & 0xFF;
        }
    }
    return bytes;
}

// The field's picture (layer 2) on the vertices of its tile, the grass (layer 1)
// elsewhere. The last vertex row and column of the tile stay grass: they belong
// to the next tiles as well, which would show the picture's left and top edges.
// The stored entry of vertex (x, z) sits at x + z * (Height - 1), the layout
// the map files use; its second byte, the full-cell variant, is the first full
// tile (15).
std::vector<uint8_t> MakePaint()
{
    constexpr int first = kPictureOriginX / kScale, last = (kPictureOriginX + kPictureWorldSize) / kScale - 1;
    constexpr int firstRow = kPictureOriginZ / kScale, lastRow = (kPictureOriginZ + kPictureWorldSize) / kScale - 1;
    std::vector<uint8_t> paint(kVertices * kVertices * 2, 0);
    for (int z = 0; z < kVertices; ++z) {
        for (int x = 0; x < kVertices; ++x) {
            const bool field = x >= first && x <= last && z >= firstRow && z <= lastRow;
            const size_t e = static_cast<size_t>(x + z * (kVertices - 1));
            paint[2 * e] = field ? kFieldLayer : kGrassLayer;
            paint[2 * e + 1] = kFullVariant;
        }
    }
    return paint;
}

// BGR texels, top row first: light from the west-north-west, so slopes facing
// it are brighter.
std::vector<uint8_t> MakeLightImage(const std::vector<float>& world)
{
    std::vector<uint8_t> bgr(kVertices * kVertices * 3, 0);
    auto at = [&world](int i, int j) {
        i = i < 0 ? 0 : (i >= kVertices ? kVertices - 1 : i);
        j = j < 0 ? 0 : (j >= kVertices ? kVertices - 1 : j);
        return world[i + j * kVertices];
    };
    for (int j = 0; j < kVertices; ++j) {
        for (int i = 0; i < kVertices; ++i) {
            const float slope = (at(i - 1, j) - at(i + 1, j)) + 0.5f * (at(i, j - 1) - at(i, j + 1));
            const float v = std::fmin(255.0f, std::fmax(96.0f, 200.0f + 30.0f * slope));
            uint8_t* p = &bgr[(i + j * kVertices) * 3];
            p[0] = static_cast<uint8_t>(v * 0.92f); // blue
            p[1] = static_cast<uint8_t>(v * 0.97f); // green
            p[2] = static_cast<uint8_t>(v);         // red
        }
    }
    return bgr;
}

const char* kScene = R"(<Scene Name="demo" Height="64" Width="64" Step="1" Scale="2" StaticList="demo_static.xml" ObstacleData="demo_obstacle.dat" LogicData="demo_logic.dat" Terrain="true">
  <Ambient Color="0.55 0.55 0.6 1"/>
  <DirectionLight Direction="-0.5 -1 -0.3" Color="0.9 0.88 0.8 1"/>
  <Fog Mode="0" Color="0.7 0.75 0.8 1" Start="80" End="300" Density="0.001"/>
  <StaticObjects>
%OBJECTS%  </StaticObjects>
  <BuildObjects/>
  <Lights>
    <Light Name="demo_pond_light" Position="53 36 33" Colour="0.6 0.7 1 1" Range="30" Constant="1" Linear="0.05" Quadratic="0"/>
  </Lights>
  <SceneEffect>
%EFFECTS%  </SceneEffect>
  <Terrain LightMap="demo_light.tga" ColourMap="" BlendMap="" PaintData="demo_paint.dat" DefaultHeight="4000" HeightData="demo_height.dat" Water="true" WaterHeight="%WATER%"/>
  <TerrainTextures>
    <Texture Name="terrain_grass.png" Height="1" Width="1"/>
    <Texture Name="terrain_field.png" Height="1" Width="1"/>
  </TerrainTextures>
  <TexturesBlend/>
  <TileTextures/>
%GRASS%  <MapInfo name="demo" position="" intro=""/>
</Scene>
)";

const char* kStaticList = R"(<Static>
  <Object Name="rock" Mesh="scene_rock.mesh" Scale="1 1 1"/>
  <Object Name="tree" Mesh="scene_tree.mesh" Scale="1 1 1"/>
  <Object Name="bush" Mesh="scene_bush.mesh" Scale="1 1 1"/>
</Static>
)";

std::string Replace(std::string text, const std::string& key, const std::string& value)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? text : text.replace(at, key.size(), value);
}

// The scene objects, each standing on the ground.
std::string MakeObjects()
{
    std::string xml;
    char line[256];
    for (const Placed& o : kObjects) {
        const float half = o.Yaw * 3.14159265f / 360.0f;
        std::snprintf(line, sizeof line,
                      "    <Object Name=\"%s\" Position=\"%g %g %g\" Scale=\"%g %g %g\" Quaternion=\"%g 0 %g 0\"/>\n",
                      o.Name, o.X, GroundHeight(o.X, o.Z) - 0.2f, o.Z, o.Scale, o.Scale, o.Scale, std::cos(half),
                      std::sin(half));
        xml += line;
    }
    return xml;
}

// Patches of one grass kind: tufts along the outer edges of the verges, where
// the camera sees them, and more further out; none on a lane or in the pond.
std::string MakeGrass()
{
    std::string xml = "  <Grass>\n    <Object Name=\"demo_grass\" Image=\"scene_grass.tga\"/>\n    <Records>\n";
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    const float verge0 = static_cast<float>(kVergeFirstZ);
    const float verge1 = static_cast<float>(kVergeLastZ + 1);
    char line[256];
    int placed = 0;
    while (placed < 160) {
        const float x = 14.0f + next() * 100.0f;
        const float band = next();
        // A third hug the verges, the rest lie further out.
        const float z = band < 0.17f   ? verge0 - 0.3f - next() * 2.0f
                        : band < 0.34f ? verge1 + 0.3f + next() * 2.0f
                        : band < 0.67f ? 22.0f + next() * 14.0f
                                       : verge1 + 2.0f + next() * 16.0f;
        if (std::hypot(x - kPondX, z - kPondZ) < kPondRadius + 1.0f)
            continue;
        std::snprintf(line, sizeof line,
                      "      <Record scale=\"%.2f\" yaw=\"%.0f\" position=\"%.2f 0 %.2f\" id=\"0\"/>\n",
                      0.9f + next() * 0.6f, next() * 360.0f, x, z);
        xml += line;
        ++placed;
    }
    return xml + "    </Records>\n  </Grass>\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mapgen <output folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    std::vector<float> world;
    const std::vector<uint8_t> logic = MakeLogic();
    const std::vector<uint8_t> obstacle = MakeObstacles();
    const std::vector<uint8_t> heights = MakeHeights(world);
    const std::vector<uint8_t> paint = MakePaint();
    const std::vector<uint8_t> light = MakeLightImage(world);
    char water[32];
    std::snprintf(water, sizeof water, "%g", kWaterLevel);
    // Mist drifts up from the pond's water for as long as the map is loaded.
    char effects[160];
    std::snprintf(effects, sizeof effects, "    <Effect Name=\"pond_mist\" Position=\"%g %g %g\"/>\n", kPondX,
                  kWaterLevel + 0.3f, kPondZ);
    const std::string scene = Replace(
        Replace(Replace(Replace(kScene, "%OBJECTS%", MakeObjects()), "%WATER%", water), "%GRASS%", MakeGrass()),
        "%EFFECTS%", effects);
    bool ok = WriteFile(dir + "demo_logic.dat", logic) && WriteFile(dir + "demo_obstacle.dat", obstacle) &&
              WriteFile(dir + "demo_height.dat", heights) && WriteFile(dir + "demo_paint.dat", paint) &&
              WriteTga(dir + "demo_light.tga", kVertices, kVertices, 3, TgaOrigin::Top, light) &&
              WriteFile(dir + "demo_static.xml", kStaticList) && WriteFile(dir + "demo.xml", scene);
    return ok ? 0 : 1;
}
