// Timings of the terrain's hot paths, printed as figures:
//   FindPath with limit 500 on a 256 x 256 grid (reachable and blocked goal),
//   SnapToGround per call with and without collidable objects,
//   LoadMap + UnloadMap of the demo map with its drawing (light image, blend,
//   16 tiles of 16 x 16 cells), headless: GPU uploads are memory copies here.
// Targets: FindPath median <= 50 us, SnapToGround without objects <= 0.2 us,
// demo map load < 300 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include "CrtRand.h"
#include "GACollideManager.h"
#include "GALogManager.h"
#include "GAPathFinder.h"
#include "GATerrainManager.h"
#include "OgreHeadless.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes the vector by copy so the caller's samples stay in their order, and returns the upper
// middle element: for 2000 samples, index 1000 after sorting. The vector must not be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median microseconds of `runs` timed calls of f.
double TimeMedian(int runs, const std::function<void()>& f)
{
    std::vector<double> samples;
    // Reserving first means no push_back inside the loop reallocates between timed calls.
    samples.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        // Each call gets its own sample, so a few slow calls move the median little.
        const Clock::time_point t0 = Clock::now();
        f();
        samples.push_back(Microseconds(Clock::now() - t0));
    }
    return Median(samples);
}

// A 128 x 128 vertex Scene without terrain: a 256 x 256 free grid.
std::string WriteOpenMap(const std::string& dir)
{
    // The folder normally exists already, made by mkdtemp in main, so this call only makes sure of
    // it.
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/bench_open.xml")
        << "<Scene Name=\"bench\" Width=\"128\" Height=\"128\" Step=\"1\" Scale=\"2\" StaticList=\"\" "
           "ObstacleData=\"\" Terrain=\"false\"><Ambient Color=\"1 1 1 1\"/>"
           "<DirectionLight Direction=\"0 -1 0\" Color=\"1 1 1 1\"/><Fog Mode=\"0\" Color=\"1 1 1 1\" Start=\"0\" "
           "End=\"1\" Density=\"0\"/><StaticObjects/><BuildObjects/><Lights/><SceneEffect/></Scene>";
    // The bare file name is enough once the folder is added to the "Main" group, as BenchFindPath
    // does next.
    return "bench_open.xml";
}

// Builds by hand a closed box 3 units wide and deep and 34 high, standing on y = 0, for the
// collision manager to register.
Ogre::MeshPtr MakeRockMesh()
{
    Ogre::MaterialManager::getSingleton().create("rock_collide", "General");
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("rock.mesh", "General");
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->setMaterialName("rock_collide", "General");
    sub->vertexData = new Ogre::VertexData();
    sub->vertexData->vertexCount = 8;
    sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    float v[24];
    // Bits of i pick the corner: bit 0 sets x, bit 1 sets y, bit 2 sets z. For example i = 5
    // (binary 101) gives (1.5, 0, 1.5).
    for (int i = 0; i < 8; ++i) {
        v[i * 3 + 0] = (i & 1) ? 1.5f : -1.5f;
        v[i * 3 + 1] = (i & 2) ? 34.0f : 0.0f;
        v[i * 3 + 2] = (i & 4) ? 1.5f : -1.5f;
    }
    // 12 bytes per vertex is the three floats of VET_FLOAT3, for 8 vertices; the last argument
    // asks OGRE for a shadow copy in system memory.
    auto vb = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(12, 8, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    vb->writeData(0, sizeof(v), v, true);
    sub->vertexData->vertexBufferBinding->setBinding(0, vb);
    // Two triangles per face, six faces.
    const uint16_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    auto ib = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, 36,
                                                                            Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    ib->writeData(0, sizeof(faces), faces, true);
    sub->indexData->indexBuffer = ib;
    sub->indexData->indexCount = 36;
    // A manual mesh gets no bounds of its own; these match the extremes written above.
    mesh->_setBounds(Ogre::AxisAlignedBox(-1.5f, 0, -1.5f, 1.5f, 34, 1.5f));
    mesh->load();
    return mesh;
}

void BenchFindPath(OgreHeadless& ogre, CGATerrainManager& terrain, const std::string& dir)
{
    const std::string map = WriteOpenMap(dir);
    ogre.AddFolder(dir, "Main");
    if (!terrain.LoadMap(map, 16)) {
        std::printf("FindPath: the bench map did not load\n");
        return;
    }
    // Scattered short walls, about 4 percent of the cells, away from the endpoints.
    CrtSrand(1);
    // 400 walls of 6 cells make 2,400 cells, about 3.7 percent of the 65,536. Starts fall in
    // 20..235, so a wall reaches at most cell 240, clear of the endpoints near 10.
    for (int n = 0; n < 400; ++n) {
        const int x = 20 + CrtRand() % 216, z = 20 + CrtRand() % 216;
        const bool across = CrtRand() & 1;
        for (int k = 0; k < 6; ++k)
            terrain.SetObstacleValue(across ? x + k : x, across ? z : z + k, CGAPathFinder::kBlocked);
    }
    // A closed ring round the blocked goal.
    const int gx = 200, gz = 180;
    // In the 7 x 7 square round the goal, the 24 border cells (Chebyshev distance 3) are blocked
    // and the 49 - 24 = 25 inner cells get 255, so the goal sits inside a closed ring.
    for (int dz = -3; dz <= 3; ++dz)
        for (int dx = -3; dx <= 3; ++dx)
            terrain.SetObstacleValue(gx + dx, gz + dz,
                                     std::max(std::abs(dx), std::abs(dz)) == 3 ? CGAPathFinder::kBlocked : 255);
    CGAPathFinder* finder = terrain.GetPathFinder();
    // Each route size is added into sink, and sink is read after the loop, so the timed calls have
    // a use.
    size_t sink = 0;
    struct Case {
        const char* name;
        Ogre::Vector2 start, goal;
    } cases[] = {
        {"lane run, 93 cells", {103, 47}, {10, 47}},
        {"open goal across the grid", {10, 10}, {240, 230}},
        {"open goal, 120 cells", {60, 128}, {180, 140}},
        {"blocked goal (ringed)", {150, 120}, {float(gx), float(gz)}},
    };
    for (const Case& c : cases) {
        const double us = TimeMedian(2000, [&] { sink += finder->FindPath(c.start, c.goal, 500).size(); });
        // An untimed extra call gives the route whose length and end are printed.
        const std::vector<Ogre::Vector2> route = finder->FindPath(c.start, c.goal, 500);
        std::printf("FindPath limit 500, 256x256, %-28s median %7.2f us  (route %zu points, ends %g,%g)\n", c.name,
                    us, route.size(), route.back().x, route.back().y);
    }
    if (sink == 0)
        std::printf("(no routes)\n");
    // Unloading here leaves the terrain empty before BenchDemoMap loads the demo map.
    terrain.UnloadMap();
}

void BenchDemoMap(OgreHeadless& ogre, CGATerrainManager& terrain, CGACollideManager& collide)
{
    if (!Ogre::MaterialManager::getSingleton().resourceExists("Newterrain_0", "General"))
        std::printf("the terrain materials were not found; tiles are drawn plain\n");
    ogre.AddFolder(YUNLEI_DEMO_MAP_DIR, "Main");
    // Each sample loads and then unloads, so every LoadMap starts from an empty terrain.
    const double loadUs = TimeMedian(50, [&] {
        terrain.LoadMap("demo.xml", 16);
        terrain.UnloadMap();
    });
    std::printf("LoadMap + UnloadMap of the demo map (with drawing)      median %7.3f ms\n", loadUs / 1000.0);
    // Loaded once more, untimed, so the SnapToGround runs have ground.
    if (!terrain.LoadMap("demo.xml", 16)) {
        std::printf("the demo map did not load\n");
        return;
    }

    constexpr int kCalls = 1000000;
    // 4096 is a power of two, so i & 4095 cycles through the points without a division.
    std::vector<Ogre::Vector3> points(4096);
    CrtSrand(2);
    for (Ogre::Vector3& p : points)
        p = Ogre::Vector3(CrtRand() % 12800 / 100.0f, 256.0f, CrtRand() % 12800 / 100.0f);
    auto snapAll = [&](bool onObjects) {
        // The heights are summed and tested at the end so the snap results are used.
        float sum = 0.0f;
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            Ogre::Vector3 p = points[i & 4095];
            terrain.SnapToGround(p, onObjects);
            sum += p.y;
        }
        const double perCall = Microseconds(Clock::now() - t0) / kCalls;
        return std::make_pair(perCall, sum);
    };
    auto plain = snapAll(false);
    std::printf("SnapToGround without objects                            %7.4f us per call\n", plain.first);

    // Rocks standing every 8 units over the map: most cells hold one.
    Ogre::MeshPtr rock = MakeRockMesh();
    Ogre::SceneManager* scene = ogre.scene();
    int count = 0;
    // Positions 4, 12, ..., 124 on each axis give 16 x 16 = 256 rocks.
    for (int z = 4; z < 128; z += 8) {
        for (int x = 4; x < 128; x += 8) {
            Ogre::Entity* e = scene->createEntity("rock" + std::to_string(count++), "rock.mesh");
            scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(float(x), 0, float(z)))->attachObject(e);
            collide.RegisterEntity(e, 0);
        }
    }
    // Same points as the plain run, now with collidable objects.
    auto onObjectsNone = snapAll(true);
    std::printf("SnapToGround on objects, %3d collidable rocks on the map %7.4f us per call\n", count,
                onObjectsNone.first);
    // x = 4 + 8k plus an offset from -1 to 0.99, inside the rock's half-width of 1.5; z sits on a
    // rock's centre. For example k = 2 with 150 from the second draw gives 4 + 16 + 1.5 - 1 =
    // 20.5, within 18.5..21.5.
    for (Ogre::Vector3& p : points) // every point on a rock
        p = Ogre::Vector3(4.0f + 8.0f * (CrtRand() % 16) + (CrtRand() % 200) / 100.0f - 1.0f, 256.0f,
                          4.0f + 8.0f * (CrtRand() % 16));
    auto onRocks = snapAll(true);
    std::printf("SnapToGround on objects, every point on a rock          %7.4f us per call\n", onRocks.first);
    if (plain.second + onObjectsNone.second + onRocks.second == 0.0f)
        std::printf("(flat)\n");
    terrain.UnloadMap();
    // The map is unloaded first, then the rock entities are destroyed, then this function's
    // reference to the mesh is released.
    scene->destroyAllEntities();
    rock.reset();
}

} // namespace

int main()
{
    // The terrain materials are read from the source tree.
    setenv("YUNLEI_SOURCE_DIR", YUNLEI_SOURCE_ROOT, 0);
    OgreHeadless ogre;
    // Scripts are read when their group is first initialised.
    ogre.LoadImageCodec();
    ogre.AddGameMaterials();
    CGALogManager log("bench_terrain.log", false);
    CGATerrainManager terrain(ogre.scene());
    CGACollideManager collide(ogre.scene());
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new folder's path.
    char pattern[] = "/tmp/bench_terrainXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    // The two benches share one terrain, one after the other.
    BenchFindPath(ogre, terrain, pattern);
    BenchDemoMap(ogre, terrain, collide);
    std::system((std::string("rm -rf ") + pattern).c_str());
    return 0;
}
