#pragma once
// Small maps written on the fly for the terrain tests, and a fixture with OGRE
// without a render system, the log (errors collected) and the managers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <OgreCamera.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include "GACameraController.h"
#include "GACollideManager.h"
#include "GATerrainManager.h"
#include "LogCapture.h"
#include "OgreHeadless.h"

// A Scene with optional side files; empty vectors leave the file out.
struct TestMapSpec {
    std::string Name = "test";
    int Width = 16;
    int Height = 16;
    int Step = 1;
    int Scale = 2;
    bool Terrain = true;
    uint32_t DefaultHeight = 0;
    std::vector<uint8_t> Obstacle;
    std::vector<uint8_t> Logic;
    std::vector<uint8_t> Heights; // raw bytes, 4 per vertex
    std::vector<uint8_t> Paint;
    bool PaintNamedButMissing = false;
    std::string Extra; // more child elements of Scene (lights ...)
    std::string Water = "false";
    std::string WaterHeight; // empty: no WaterHeight attribute
    std::string StaticList;  // static list file name
    std::string TerrainTextures; // Texture elements of TerrainTextures
    std::string TileTextures;    // Tile elements of TileTextures
    std::string LightMap;        // light and colour image names (found in any added folder)
    std::string ColourMap;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> RawHeights(const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> bytes;
    for (uint32_t v : values)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return bytes;
}

class TerrainFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "terrainXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = std::string(pattern);
        m_Ogre.reset(new OgreHeadless);
        m_Ogre->AddGameMaterials();
        m_Errors.reset(new CapturedLog("terrain.log"));
        m_Terrain.reset(new CGATerrainManager(m_Ogre->scene(), false));
    }
    void TearDown() override
    {
        m_Camera.reset();
        m_Collide.reset();
        m_Terrain.reset();
        m_Errors.reset();
        m_Ogre.reset();
        std::system(("rm -rf " + m_Dir).c_str());
    }

    void AddCollideManager() { m_Collide.reset(new CGACollideManager(m_Ogre->scene())); }

    // A camera controller without smoothing, looking at `lookAt` from `distance`.
    void AddCamera(const Ogre::Vector3& lookAt, float distance)
    {
        m_Ogre->camera()->setNearClipDistance(1); // as start-up sets it
        m_Camera.reset(new CGACameraController(m_Ogre->camera(), m_Ogre->scene()));
        m_Camera->SetSmooth(false);
        m_Camera->SetDistanceLimits(Ogre::Vector2(1, 500));
        m_Camera->SetLookAt(lookAt);
        m_Camera->SetDistance(distance);
        m_Camera->Update();
    }

    // Writes the map under a file name of its own and loads it with tile size 16.
    bool Load(const TestMapSpec& spec, unsigned tileSize = 16)
    {
        const std::string file = WriteMap(spec);
        return m_Terrain->LoadMap(file, tileSize);
    }

    // Each map goes into a folder of its own, added as a new location: OGRE
    // indexes a location when it is added and misses files written later.
    std::string WriteMap(const TestMapSpec& spec)
    {
        const std::string prefix = spec.Name + std::to_string(m_Counter++);
        const std::string dir = m_Dir + "/" + prefix;
        mkdir(dir.c_str(), 0755);
        auto side = [&](const char* suffix, const std::vector<uint8_t>& bytes) -> std::string {
            if (bytes.empty())
                return "";
            const std::string name = prefix + suffix;
            WriteBytes(dir + "/" + name, bytes);
            return name;
        };
        const std::string obstacle = side("_obstacle.dat", spec.Obstacle);
        const std::string logic = side("_logic.dat", spec.Logic);
        const std::string heights = side("_height.dat", spec.Heights);
        std::string paint = side("_paint.dat", spec.Paint);
        if (spec.PaintNamedButMissing)
            paint = prefix + "_missing_paint.dat";
        // The layer pictures are only looked up by name: a stand-in file is enough.
        for (size_t at = spec.TerrainTextures.find("Name=\""); at != std::string::npos;
             at = spec.TerrainTextures.find("Name=\"", at + 1)) {
            const size_t from = at + 6, to = spec.TerrainTextures.find('"', from);
            if (to != std::string::npos && to > from)
                WriteBytes(dir + "/" + spec.TerrainTextures.substr(from, to - from), {0});
        }
        std::ofstream xml(dir + "/" + prefix + ".xml");
        xml << "<Scene Name=\"" << spec.Name << "\" Width=\"" << spec.Width << "\" Height=\"" << spec.Height
            << "\" Step=\"" << spec.Step << "\" Scale=\"" << spec.Scale << "\" StaticList=\"" << spec.StaticList
            << "\" ObstacleData=\""
            << obstacle << "\"";
        if (!logic.empty())
            xml << " LogicData=\"" << logic << "\"";
        xml << " Terrain=\"" << (spec.Terrain ? "true" : "false") << "\">\n"
            << "<Ambient Color=\"0.5 0.5 0.5 1\"/>\n<DirectionLight Direction=\"0 -1 0\" Color=\"1 1 1 1\"/>\n"
            << "<Fog Mode=\"0\" Color=\"1 1 1 1\" Start=\"10\" End=\"100\" Density=\"0\"/>\n"
            // Extra may bring its own StaticObjects or SceneEffect: the loader reads the first.
            << (spec.Extra.find("<StaticObjects") == std::string::npos ? "<StaticObjects/>" : "")
            << "<BuildObjects/>"
            << (spec.Extra.find("<SceneEffect") == std::string::npos ? "<SceneEffect/>" : "") << "\n"
            << spec.Extra << "\n<Terrain LightMap=\"" << spec.LightMap << "\" ColourMap=\"" << spec.ColourMap
            << "\" BlendMap=\"\" PaintData=\"" << paint
            << "\" DefaultHeight=\"" << spec.DefaultHeight << "\" HeightData=\"" << heights
            << "\" Water=\"" << spec.Water << "\""
            << (spec.WaterHeight.empty() ? "" : " WaterHeight=\"" + spec.WaterHeight + "\"")
            << "/>\n<TerrainTextures>" << spec.TerrainTextures
            << "</TerrainTextures><TexturesBlend/><TileTextures>" << spec.TileTextures << "</TileTextures>\n</Scene>\n";
        xml.close();
        m_Ogre->AddFolder(dir, "Main");
        return prefix + ".xml";
    }

    std::string m_Dir;
    std::unique_ptr<OgreHeadless> m_Ogre;
    std::unique_ptr<CapturedLog> m_Errors; // the game log, its error lines collected
    std::unique_ptr<CGATerrainManager> m_Terrain;
    std::unique_ptr<CGACollideManager> m_Collide;
    std::unique_ptr<CGACameraController> m_Camera; // made by AddCamera
    int m_Counter = 0;
};

// One sub-mesh of a test mesh: an axis-aligned box with its own vertices.
struct TestBox {
    std::string Material;
    Ogre::Vector3 Min;
    Ogre::Vector3 Max;
};

// A manual mesh made of boxes (12 triangles each), one sub-mesh per box.
inline Ogre::MeshPtr MakeBoxMesh(const std::string& name, const std::vector<TestBox>& boxes)
{
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
    Ogre::AxisAlignedBox bounds;
    for (const TestBox& b : boxes) {
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        // A sub-mesh keeps its material's name only while the material exists.
        if (!Ogre::MaterialManager::getSingleton().resourceExists(b.Material, "General"))
            Ogre::MaterialManager::getSingleton().create(b.Material, "General");
        sub->setMaterialName(b.Material, "General");
        sub->vertexData = new Ogre::VertexData();
        sub->vertexData->vertexCount = 8;
        sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
        float v[24];
        for (int i = 0; i < 8; ++i) {
            v[i * 3 + 0] = (i & 1) ? b.Max.x : b.Min.x;
            v[i * 3 + 1] = (i & 2) ? b.Max.y : b.Min.y;
            v[i * 3 + 2] = (i & 4) ? b.Max.z : b.Min.z;
        }
        Ogre::HardwareVertexBufferSharedPtr vb = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            12, 8, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
        vb->writeData(0, sizeof(v), v, true);
        sub->vertexData->vertexBufferBinding->setBinding(0, vb);
        const uint16_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        Ogre::HardwareIndexBufferSharedPtr ib = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
            Ogre::HardwareIndexBuffer::IT_16BIT, 36, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
        ib->writeData(0, sizeof(faces), faces, true);
        sub->indexData->indexBuffer = ib;
        sub->indexData->indexCount = 36;
        sub->indexData->indexStart = 0;
        bounds.merge(b.Min);
        bounds.merge(b.Max);
    }
    mesh->_setBounds(bounds);
    mesh->load();
    return mesh;
}
