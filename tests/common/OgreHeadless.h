#pragma once
// OGRE without a render system, for tests: a root, a hardware buffer manager that
// keeps buffers in memory, the material manager, a stub texture manager, GPU
// program manager and one generic scene manager. Create it in SetUp() and delete
// it in TearDown(); release every OGRE shared pointer you hold before that.

#include <memory>
#include <string>
#include <vector>

#include <OgreHardwareVertexBuffer.h>
#include <OgreMesh.h>

namespace Ogre {
class VertexData;
class Root;
class SceneManager;
class Camera;
class SceneNode;
} // namespace Ogre

class OgreHeadless {
public:
    // Registers the resource groups "Main" and "ET" in the global pool, as start-up does.
    OgreHeadless();
    ~OgreHeadless();
    OgreHeadless(const OgreHeadless&) = delete;
    OgreHeadless& operator=(const OgreHeadless&) = delete;

    // Adds a folder as a FileSystem location of a group (created when missing) and
    // initialises the group.
    void AddFolder(const std::string& folder, const std::string& group = "Main");

    // Loads the image codec plug-in, so that PNG and TGA files decode.
    void LoadImageCodec();
    // The game's materials (terrain, units, effects) in "General", as the game has them;
    // their GLSL programs stay unsupported without a render system. Scripts are
    // read when a group is first initialised: call it before anything else
    // initialises "General".
    void AddGameMaterials();

    Ogre::Root* root() const { return m_Root; }
    Ogre::SceneManager* scene() const { return m_Scene; }
    // A camera "maincam" on a scene node "maincam_node", made on first use.
    Ogre::Camera* camera();

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
    Ogre::Root* m_Root = nullptr;
    Ogre::SceneManager* m_Scene = nullptr;
    Ogre::Camera* m_Camera = nullptr;
};

// The source tree's root (for test data under tests/ or data/).
std::string SourceDir();

// Element `semantic` of every vertex of `data`, as floats one vertex after the
// other; empty when the data has no such element.
std::vector<float> ReadVertexElement(const Ogre::VertexData& data, Ogre::VertexElementSemantic semantic);

// A manual mesh `name` of group "General" with one submesh of one triangle:
// positions only, the three corners x, y, z one after the other, in a static
// buffer with a shadow copy. Its bounds and loading are the caller's.
Ogre::MeshPtr MakeTriangleMesh(const std::string& name, const float (&corners)[9]);
