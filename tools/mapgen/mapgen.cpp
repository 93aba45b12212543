// Writes the demo map: a Scene document with its side files (obstacle and logic
// grids, height and paint data, light image) into the folder given as argument.
//
// The map is 64 x 64 vertices with Scale 2 and Step 1, so 128 x 128 world units
// and grid cells. Six lanes run along x at z = 43, 45, ..., 53 on flat ground at
// height 32; the defence line lies at x 12..15, the open ground where units stand
// and are placed at x 16..119. Away from the lanes the ground rolls gently; a
// pond lies north of the lanes, with rocks beside the lanes, trees around and
// grass between them.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ToolFiles.h"

namespace {

constexpr int kVertices = 64;          // Width and Height of the Scene
constexpr int kScale = 2;              // world units per vertex step (Step 1)
constexpr int kGrid = kVertices * kScale; // grid cells per side
constexpr int kRawPerUnit = 250;       // raw height per terrain unit
constexpr float kGroundHeight = 32.0f; // world height of the lanes

// Logic values: 0 outside, 1 open ground, 2 play area, 3 defence line.
constexpr uint8_t kOutside = 0, kOpen = 1, kPlayArea = 2, kDefence = 3;
constexpr uint8_t kFree = 255, kBlocked = 50;
constexpr uint8_t kGrassLayer = 1, kLaneLayer = 2, kFullVariant = 15;

constexpr int kLaneFirstZ = 42, kLaneLastZ = 54; // rows a unit on a lane may touch
constexpr int kDefenceFirstX = 12, kOpenFirstX = 16, kOpenLastX = 119;

// The pond: a hollow under the water level, well away from the lanes.
constexpr float kPondX = 64.0f, kPondZ = 92.0f, kPondRadius = 16.0f, kPondDepth = 9.0f;
// Below the lowest ground of the swells elsewhere (32 - 4).
constexpr float kWaterLevel = 27.5f;

// World height at world (x, z): flat over the lanes and the defence line, a
// soft swell that fades in with the distance from them.
float GroundHeight(float x, float z)
{
    const float band0 = kLaneFirstZ - 2.0f, band1 = kLaneLastZ + 2.0f;
    const float d = std::fmax(0.0f, std::fmax(band0 - z, z - band1));
    const float fade = 1.0f - std::exp(-d / 8.0f);
    const float swell = 2.5f * std::sin(x / 9.0f) * std::cos(z / 11.0f) + 1.5f * std::sin((x + z) / 17.0f);
    const float r = std::hypot(x - kPondX, z - kPondZ) / kPondRadius;
    const float hollow = r < 1.0f ? kPondDepth * (1.0f - r * r) : 0.0f;
    return kGroundHeight + fade * swell - hollow;
}

std::vector<uint8_t> MakeLogic()
{
    std::vector<uint8_t> logic(kGrid * kGrid, kOutside);
    for (int z = kLaneFirstZ - 2; z <= kLaneLastZ + 2; ++z) {
        for (int x = kDefenceFirstX; x <= kOpenLastX; ++x) {
            uint8_t v = kPlayArea;
            if (z >= kLaneFirstZ && z <= kLaneLastZ)
                v = x < kOpenFirstX ? kDefence : kOpen;
            logic[x + z * kGrid] = v;
        }
    }
    return logic;
}

std::vector<uint8_t> MakeObstacles()
{
    std::vector<uint8_t> obstacle(kGrid * kGrid, kFree);
    // A few rocks beside the lanes, where a unit pushed off its lane must walk round.
    const int rocks[][4] = {{30, 58, 2, 2}, {70, 36, 3, 2}, {95, 60, 1, 1}, {84, 38, 2, 1}};
    for (const auto& r : rocks)
        for (int z = r[1]; z < r[1] + r[3]; ++z)
            for (int x = r[0]; x < r[0] + r[2]; ++x)
                obstacle[x + z * kGrid] = kBlocked;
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

// Base layer 2 (terrain_lane.png) under the lanes, 1 (terrain_grass.png)
// elsewhere: layer ids count the TerrainTextures from 1, since id 0 stands for no
// detail texture. The stored entry of vertex (x, z) sits at x + z * (Height - 1),
// the layout the map files use; its second byte, the full-cell variant, is the
// first full tile (15).
std::vector<uint8_t> MakePaint()
{
    std::vector<uint8_t> paint(kVertices * kVertices * 2, 0);
    for (int z = 0; z < kVertices; ++z) {
        for (int x = 0; x < kVertices; ++x) {
            const int wz = z * kScale, wx = x * kScale;
            const bool lane = wz >= kLaneFirstZ && wz <= kLaneLastZ && wx >= kDefenceFirstX && wx <= kOpenLastX;
            const size_t e = static_cast<size_t>(x + z * (kVertices - 1));
            paint[2 * e] = lane ? kLaneLayer : kGrassLayer;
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
    <Light Name="demo_pond_light" Position="64 36 92" Colour="0.6 0.7 1 1" Range="30" Constant="1" Linear="0.05" Quadratic="0"/>
  </Lights>
  <SceneEffect/>
  <Terrain LightMap="demo_light.tga" ColourMap="" BlendMap="" PaintData="demo_paint.dat" DefaultHeight="4000" HeightData="demo_height.dat" Water="true" WaterHeight="%WATER%"/>
  <TerrainTextures>
    <Texture Name="terrain_grass.png" Height="1" Width="1"/>
    <Texture Name="terrain_lane.png" Height="1" Width="1"/>
  </TerrainTextures>
  <TexturesBlend/>
  <TileTextures/>
%GRASS%  <MapInfo name="demo" position="" intro=""/>
</Scene>
)";

const char* kStaticList = R"(<Static>
  <Object Name="rock" Mesh="scene_rock.mesh" Scale="1 1 1"/>
  <Object Name="tree" Mesh="scene_tree.mesh" Scale="1 1 1"/>
</Static>
)";

std::string Replace(std::string text, const std::string& key, const std::string& value)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? text : text.replace(at, key.size(), value);
}

// Rocks on the obstacle cells beside the lanes, trees around the pond and along
// the map's edges, each standing on the ground.
std::string MakeObjects()
{
    struct Placed {
        const char* Name;
        float X, Z, Scale, Yaw;
    };
    const Placed objects[] = {{"rock", 31, 59, 0.8f, 20},   {"rock", 71.5f, 37, 1.0f, 70}, {"rock", 95.5f, 60.5f, 0.6f, 140},
                              {"rock", 85, 38.5f, 0.7f, 200}, {"tree", 22, 24, 1.0f, 0},    {"tree", 40, 18, 1.2f, 40},
                              {"tree", 100, 22, 0.9f, 80},  {"tree", 44, 104, 1.1f, 10},  {"tree", 86, 100, 1.0f, 120},
                              {"tree", 110, 78, 1.2f, 60},  {"tree", 24, 84, 0.9f, 150}};
    std::string xml;
    char line[256];
    for (const Placed& o : objects) {
        const float half = o.Yaw * 3.14159265f / 360.0f;
        std::snprintf(line, sizeof line,
                      "    <Object Name=\"%s\" Position=\"%g %g %g\" Scale=\"%g %g %g\" Quaternion=\"%g 0 %g 0\"/>\n",
                      o.Name, o.X, GroundHeight(o.X, o.Z) - 0.2f, o.Z, o.Scale, o.Scale, o.Scale, std::cos(half),
                      std::sin(half));
        xml += line;
    }
    return xml;
}

// Patches of one grass kind north and south of the lanes, none in the pond.
std::string MakeGrass()
{
    std::string xml = "  <Grass>\n    <Object Name=\"demo_grass\" Image=\"scene_grass.tga\"/>\n    <Records>\n";
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    char line[256];
    int placed = 0;
    while (placed < 160) {
        const float x = 14.0f + next() * 100.0f;
        const float z = next() < 0.5f ? 26.0f + next() * 12.0f : 60.0f + next() * 14.0f;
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
    const std::string scene =
        Replace(Replace(Replace(kScene, "%OBJECTS%", MakeObjects()), "%WATER%", water), "%GRASS%", MakeGrass());
    bool ok = WriteFile(dir + "demo_logic.dat", logic) && WriteFile(dir + "demo_obstacle.dat", obstacle) &&
              WriteFile(dir + "demo_height.dat", heights) && WriteFile(dir + "demo_paint.dat", paint) &&
              WriteTga(dir + "demo_light.tga", kVertices, kVertices, 3, TgaOrigin::Top, light) &&
              WriteFile(dir + "demo_static.xml", kStaticList) && WriteFile(dir + "demo.xml", scene);
    return ok ? 0 : 1;
}
