#pragma once
// OGRE without a render system, for the generators that build meshes and skeletons
// in code and serialise them. Header only: its users link OgreMain themselves.

#include <cstddef>
#include <string>

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreMeshSerializer.h>

// The root with software hardware buffers, for one generator's run. Its log is
// silent: without one the root would write Ogre.log and echo to the console.
class OgreTool {
public:
    OgreTool() { m_Logs.createLog("tool.log", true, false, true); }
    // Meshes still held (a failed export leaves its mesh behind) free their buffers
    // while the buffer manager is there: the root would free them after it is gone.
    ~OgreTool()
    {
        Ogre::MeshManager::getSingleton().removeAll();
        Ogre::SkeletonManager::getSingleton().removeAll();
    }
    OgreTool(const OgreTool&) = delete;
    OgreTool& operator=(const OgreTool&) = delete;

private:
    // Declared in the order they must be built, and torn down in reverse.
    Ogre::LogManager m_Logs;
    Ogre::Root m_Root{"", "", ""};
    Ogre::DefaultHardwareBufferManager m_Buffers;
};

// Creates the manual mesh `name`, fills it with build(Ogre::Mesh*), writes it to
// path and removes it again.
template <typename Build> void ExportMesh(const std::string& name, const std::string& path, Build build)
{
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
    // Marks the manual mesh loaded, so that removing it frees its buffers.
    mesh->load();
    build(mesh.get());
    Ogre::MeshSerializer().exportMesh(mesh.get(), path);
    Ogre::MeshManager::getSingleton().remove(mesh);
}

// Binds a static buffer of data->vertexCount vertices of vertexSize bytes at source.
inline void BindVertices(Ogre::VertexData* data, unsigned short source, size_t vertexSize, const void* vertices)
{
    Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        vertexSize, data->vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    buffer->writeData(0, vertexSize * data->vertexCount, vertices, true);
    data->vertexBufferBinding->setBinding(source, buffer);
}

// Gives the sub-mesh a static buffer of `count` 16-bit indices.
inline void SetIndices(Ogre::SubMesh* sub, const Ogre::uint16* indices, size_t count)
{
    sub->indexData->indexCount = count;
    sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, count, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    sub->indexData->indexBuffer->writeData(0, count * sizeof(Ogre::uint16), indices, true);
}
