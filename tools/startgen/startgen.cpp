// Writes the start screen's map "start.map" with its grids and paint data into
// the folder given as argument: 128 x 128 vertices with Scale 2 and Step 1, so
// 256 world units a side, flat grass; the show place lies near (31, 221).

#include <cstdint>
#include <cstdio>
#include <string>

#include "ToolFiles.h"

namespace {

constexpr int kVertices = 128;
constexpr int kGrid = kVertices * 2;
constexpr uint8_t kGrassLayer = 1, kFullVariant = 15;

const char* kScene = R"(<Scene Name="start" Height="128" Width="128" Step="1" Scale="2" StaticList="" ObstacleData="start_obstacle.dat" LogicData="start_logic.dat" Terrain="true">
  <Ambient Color="0.6 0.6 0.65 1"/>
  <DirectionLight Direction="-0.4 -1 -0.5" Color="0.9 0.88 0.8 1"/>
  <Fog Mode="0" Color="0.7 0.75 0.8 1" Start="80" End="300" Density="0.001"/>
  <StaticObjects/>
  <BuildObjects/>
  <Lights/>
  <SceneEffect/>
  <Terrain LightMap="" ColourMap="" BlendMap="" PaintData="start_paint.dat" DefaultHeight="0" HeightData="" Water="false"/>
  <TerrainTextures>
    <Texture Name="terrain_grass.png" Height="1" Width="1"/>
  </TerrainTextures>
  <TexturesBlend/>
  <TileTextures/>
  <MapInfo name="start" position="" intro=""/>
</Scene>
)";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: startgen <output folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    // Nothing on the start screen walks: the whole map is open ground.
    const std::string logic(kGrid * kGrid, '\1');
    const std::string obstacle(kGrid * kGrid, static_cast<char>(255));
    std::string paint;
    for (int n = 0; n < kVertices * kVertices; ++n) {
        paint.push_back(static_cast<char>(kGrassLayer));
        paint.push_back(static_cast<char>(kFullVariant));
    }
    const bool ok = WriteFile(dir + "start_logic.dat", logic) && WriteFile(dir + "start_obstacle.dat", obstacle) &&
                    WriteFile(dir + "start_paint.dat", paint) && WriteFile(dir + "start.map", kScene);
    return ok ? 0 : 1;
}
