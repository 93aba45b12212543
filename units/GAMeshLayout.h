#pragma once
// Vertex buffer layout of the meshes a skeleton deforms.
//
// When no vertex program skins a mesh, OGRE deforms it on the CPU into a copy of
// the buffer that holds the positions, and writes only positions and normals into
// that copy. Anything else stored in the same buffer (texture coordinates,
// colours) is then drawn from memory nobody wrote: units flicker with stray
// triangles, and a software renderer spends seconds a frame on them. OGRE's own
// export tools separate those elements; meshes written otherwise are mended here
// as they load.

// OgreMeshSerializer.h uses DataStreamPtr without including its definition.
#include <OgreDataStream.h>
#include <OgreMeshSerializer.h>

namespace Ogre {
class Mesh;
class VertexData;
} // namespace Ogre

// Whether the vertex data keeps other elements in a buffer with its positions or normals.
bool NeedsSkinningLayout(const Ogre::VertexData& data);

// Gives every vertex data of a mesh with a skeleton a layout with positions and
// normals in buffers of their own; the new buffers keep the usage and shadow
// copies of the old ones. Returns whether anything changed. Meshes without a
// skeleton are left alone.
bool OrganiseForSkinning(Ogre::Mesh& mesh);

// Applies OrganiseForSkinning to each mesh the mesh manager reads from a file.
// Start-up registers one with Ogre::MeshManager::setListener.
class CGAMeshLayout : public Ogre::MeshSerializerListener {
public:
    void processMaterialName(Ogre::Mesh* mesh, Ogre::String* name) override;
    void processSkeletonName(Ogre::Mesh* mesh, Ogre::String* name) override;
    void processMeshCompleted(Ogre::Mesh* mesh) override;
};
