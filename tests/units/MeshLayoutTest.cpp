// Skinned meshes whose texture coordinates share the positions' buffer: as they
// load they get a layout in which software skinning leaves nothing unwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <Ogre.h>

#include "GAMeshLayout.h"
#include "OgreHeadless.h"

namespace {

// One interleaved vertex: position at byte 0, normal at 12, texture coordinates at 24. These are
// the offsets the declaration below uses.
struct Vertex {
    float Position[3];
    float Normal[3];
    float Uv[2];
};

// Each vertex has different texture coordinates, so a copy that is zeroed or shuffled cannot pass.
const Vertex kVertices[3] = {
    {{0, 0, 0}, {0, 0, 1}, {0.25f, 0.75f}},
    {{1, 0, 0}, {0, 0, 1}, {0.5f, 0.125f}},
    {{0, 1, 0}, {0, 0, 1}, {1.0f, 0.5f}},
};

// Builds the flat float list ReadVertexElement should return for one semantic, vertex by vertex: 9
// floats for positions or normals, 6 for texture coordinates. Any other semantic is treated as
// texture coordinates.
std::vector<float> Expected(Ogre::VertexElementSemantic semantic)
{
    std::vector<float> values;
    for (const Vertex& v : kVertices) {
        if (semantic == Ogre::VES_POSITION)
            values.insert(values.end(), v.Position, v.Position + 3);
        else if (semantic == Ogre::VES_NORMAL)
            values.insert(values.end(), v.Normal, v.Normal + 3);
        else
            values.insert(values.end(), v.Uv, v.Uv + 2);
    }
    return values;
}

class MeshLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Ogre.reset(new OgreHeadless);
        // The skinned meshes name this skeleton. Its "lift" animation moves "root" from y 0 to y 2
        // over one second, so at half a second every vertex weighted to it rises by 1.
        m_Skeleton = Ogre::SkeletonManager::getSingleton().create("layout.skeleton", "General", true);
        m_Skeleton->load();
        Ogre::Bone* bone = m_Skeleton->createBone("root");
        m_Skeleton->setBindingPose();
        Ogre::Animation* lift = m_Skeleton->createAnimation("lift", 1.0f);
        Ogre::NodeAnimationTrack* track = lift->createNodeTrack(bone->getHandle(), bone);
        track->createNodeKeyFrame(0.0f)->setTranslate(Ogre::Vector3(0, 0, 0));
        track->createNodeKeyFrame(1.0f)->setTranslate(Ogre::Vector3(0, 2, 0));
    }
    void TearDown() override
    {
        // The tests install the member listener; it is cleared before OGRE shuts down, so the mesh
        // manager keeps no pointer into the fixture.
        Ogre::MeshManager::getSingleton().setListener(nullptr);
        // The skeleton is released before m_Ogre, so no reference outlives the manager that owns
        // it.
        m_Skeleton.reset();
        m_Ogre.reset();
    }

    // A one-triangle mesh with position, normal and texture coordinates interleaved
    // in buffer 0 (of `vertexSize` bytes a vertex), skinned to "root" when `skinned`.
    Ogre::MeshPtr MakeInterleaved(const std::string& name, bool skinned, size_t vertexSize = sizeof(Vertex))
    {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        sub->vertexData = new Ogre::VertexData;
        sub->vertexData->vertexCount = 3;
        Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
        decl->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
        decl->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
        decl->addElement(0, 24, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES);
        // vertexSize can be smaller than Vertex. Each vertex then gets only its first vertexSize
        // bytes: with 24, the texture coordinates are cut off.
        std::vector<unsigned char> bytes(vertexSize * 3);
        for (size_t v = 0; v < 3; ++v)
            std::memcpy(bytes.data() + v * vertexSize, &kVertices[v], std::min(vertexSize, sizeof(Vertex)));
        Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            vertexSize, 3, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
        buffer->writeData(0, bytes.size(), bytes.data(), true);
        sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
        const Ogre::uint16 indices[3] = {0, 1, 2};
        sub->indexData->indexCount = 3;
        sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
            Ogre::HardwareIndexBuffer::IT_16BIT, 3, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        sub->indexData->indexBuffer->writeData(0, sizeof indices, indices, true);
        // A manual mesh has no bounds of its own; this box covers the triangle both at rest and
        // lifted.
        mesh->_setBounds(Ogre::AxisAlignedBox(-1, -1, -1, 2, 4, 2));
        // Every vertex gets weight 1 on bone 0, "root", so it follows the bone fully.
        if (skinned) {
            mesh->setSkeletonName("layout.skeleton");
            for (unsigned v = 0; v < 3; ++v)
                sub->addBoneAssignment(Ogre::VertexBoneAssignment{v, 0, 1.0f});
        }
        return mesh;
    }

    // Writes the mesh to a file of the working folder, forgets it, and reads it back
    // through the mesh manager with shadow buffers, as the game loads its parts.
    Ogre::MeshPtr RoundTrip(const Ogre::MeshPtr& made)
    {
        const std::string name = made->getName();
        // The mesh is written into the working folder under its own name.
        Ogre::MeshSerializer().exportMesh(made.get(), name);
        // Dropping the in-memory mesh makes the load below read the file and pass through any mesh
        // listener.
        Ogre::MeshManager::getSingleton().remove(made);
        m_Ogre->AddFolder(".", "General");
        // The two trues ask for shadow buffers on vertex and index data, so the loaded buffers
        // keep CPU copies the test reads back.
        return Ogre::MeshManager::getSingleton().load(name, "General", Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                                                      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
    }

    std::unique_ptr<OgreHeadless> m_Ogre;
    Ogre::SkeletonPtr m_Skeleton;
    CGAMeshLayout m_Listener;
};

} // namespace

TEST_F(MeshLayout, ASkinnedMeshLoadsWithItsBlendedElementsInABufferOfTheirOwn)
{
    // The listener goes in before the round trip, so the load is what rearranges the mesh.
    Ogre::MeshManager::getSingleton().setListener(&m_Listener);
    Ogre::MeshPtr mesh = RoundTrip(MakeInterleaved("layout.mesh", true));
    const Ogre::VertexData& data = *mesh->getSubMesh(0)->vertexData;

    // Once loaded, the layout needs no more mending, and positions and texture coordinates sit in
    // different buffers.
    EXPECT_FALSE(NeedsSkinningLayout(data));
    const Ogre::VertexElement* position = data.vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* uv = data.vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES);
    ASSERT_NE(position, nullptr);
    ASSERT_NE(uv, nullptr);
    EXPECT_NE(position->getSource(), uv->getSource());
    // The positions' buffer holds only positions and normals, the elements skinning rewrites.
    for (const Ogre::VertexElement& element : data.vertexDeclaration->findElementsBySource(position->getSource()))
        EXPECT_TRUE(element.getSemantic() == Ogre::VES_POSITION || element.getSemantic() == Ogre::VES_NORMAL);
    // Nothing is lost on the way.
    for (Ogre::VertexElementSemantic semantic : {Ogre::VES_POSITION, Ogre::VES_NORMAL, Ogre::VES_TEXTURE_COORDINATES})
        EXPECT_EQ(ReadVertexElement(data, semantic), Expected(semantic)) << semantic;

    // Deformed on the CPU, the drawn vertices carry the mesh's texture coordinates.
    Ogre::Entity* entity = m_Ogre->scene()->createEntity("layout_entity", mesh);
    m_Ogre->scene()->getRootSceneNode()->attachObject(entity);
    Ogre::AnimationState* lift = entity->getAnimationState("lift");
    lift->setEnabled(true);
    lift->setTimePosition(0.5f);
    entity->_updateAnimation();
    // The check below reads the copy deformed on the CPU, so software skinning must be in use.
    ASSERT_FALSE(entity->isHardwareAnimationEnabled());
    const Ogre::VertexData* drawn = entity->getSubEntity(0)->_getSkelAnimVertexData();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(ReadVertexElement(*drawn, Ogre::VES_TEXTURE_COORDINATES), Expected(Ogre::VES_TEXTURE_COORDINATES));
    const std::vector<float> moved = ReadVertexElement(*drawn, Ogre::VES_POSITION);
    // Three vertices of three floats each.
    ASSERT_EQ(moved.size(), 9u);
    // moved[1] is the first vertex's y: its rest height 0 plus half of the 2-unit lift gives 1.
    EXPECT_FLOAT_EQ(moved[1], 1.0f) << "the first vertex follows the bone halfway up";
    m_Ogre->scene()->destroyEntity(entity);
}

TEST_F(MeshLayout, MeshesWithoutASkeletonOrWithABrokenLayoutAreLeftAsTheyAre)
{
    Ogre::MeshManager::getSingleton().setListener(&m_Listener);
    Ogre::MeshPtr still = RoundTrip(MakeInterleaved("still.mesh", false));
    // An unskinned interleaved mesh goes through the same listener and keeps its single shared
    // buffer.
    EXPECT_TRUE(NeedsSkinningLayout(*still->getSubMesh(0)->vertexData)) << "a static mesh keeps one buffer";
    EXPECT_FALSE(OrganiseForSkinning(*still)) << "nothing to change without a skeleton";
    EXPECT_TRUE(NeedsSkinningLayout(*still->getSubMesh(0)->vertexData));

    // Mended once, a skinned mesh has nothing more to mend.
    Ogre::MeshPtr skinned = MakeInterleaved("skinned.mesh", true);
    // Called directly on a manual mesh without a round trip, it returns true because it changed
    // the layout.
    EXPECT_TRUE(OrganiseForSkinning(*skinned));
    EXPECT_FALSE(NeedsSkinningLayout(*skinned->getSubMesh(0)->vertexData));
    EXPECT_FALSE(OrganiseForSkinning(*skinned));

    // Texture coordinates said to lie past the end of a 24-byte vertex: nothing to
    // copy them from, so the mesh stays as it is rather than read past its buffer.
    Ogre::MeshPtr broken = MakeInterleaved("broken.mesh", true, 24);
    EXPECT_FALSE(OrganiseForSkinning(*broken));
    EXPECT_TRUE(NeedsSkinningLayout(*broken->getSubMesh(0)->vertexData));
    // After the refusal, the position bytes still read exactly as written.
    EXPECT_EQ(ReadVertexElement(*broken->getSubMesh(0)->vertexData, Ogre::VES_POSITION), Expected(Ogre::VES_POSITION));
}

TEST_F(MeshLayout, TheDemoModelsAreWrittenReadyForSkinning)
{
    // The demo models are loaded as they are, with no listener installed, so they must already
    // have the skinning layout.
    m_Ogre->AddFolder(YUNLEI_DEMO_MODEL_DIR, "General");
    for (const char* name : {"unit_body.mesh", "unit_head.mesh"}) {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load(name, "General");
        ASSERT_TRUE(mesh->hasSkeleton()) << name;
        // A submesh that uses shared vertices is checked on the mesh's shared vertex data.
        for (Ogre::SubMesh* sub : mesh->getSubMeshes())
            EXPECT_FALSE(NeedsSkinningLayout(sub->useSharedVertices ? *mesh->sharedVertexData : *sub->vertexData))
                << name;
    }
}
