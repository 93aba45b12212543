#include <gtest/gtest.h>

#include <memory>

#include <Ogre.h>

#include "GAAttachPoint.h"
#include "GAUnit.h"
#include "GAUnitModel.h"
#include "OgreHeadless.h"

namespace {

// A skinned test mesh: one triangle and a skeleton with the bone "Bip01 Spine"
// at (0, 1, 0), turned 90 degrees about x.
class SkinnedMesh {
public:
    SkinnedMesh()
    {
        m_Skeleton = Ogre::SkeletonManager::getSingleton().create("attach.skeleton", "General", true);
        m_Skeleton->load();
        Ogre::Bone* root = m_Skeleton->createBone("root");
        Ogre::Bone* spine = m_Skeleton->createBone("Bip01 Spine");
        root->addChild(spine);
        spine->setPosition(0, 1, 0);
        spine->setOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X));
        m_Skeleton->setBindingPose();

        m_Mesh = Ogre::MeshManager::getSingleton().createManual("attach.mesh", "General");
        Ogre::SubMesh* sub = m_Mesh->createSubMesh();
        sub->useSharedVertices = false;
        sub->vertexData = new Ogre::VertexData;
        sub->vertexData->vertexCount = 3;
        sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
        const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        Ogre::HardwareVertexBufferSharedPtr vb = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            12, 3, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
        vb->writeData(0, sizeof v, v, true);
        sub->vertexData->vertexBufferBinding->setBinding(0, vb);
        m_Mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 1, 1));
        m_Mesh->setSkeletonName("attach.skeleton");
        m_Mesh->load();
    }
    ~SkinnedMesh()
    {
        Ogre::MeshManager::getSingleton().remove(m_Mesh);
        m_Mesh.reset();
        Ogre::SkeletonManager::getSingleton().remove(m_Skeleton);
        m_Skeleton.reset();
    }

private:
    Ogre::SkeletonPtr m_Skeleton;
    Ogre::MeshPtr m_Mesh;
};

} // namespace

class AttachPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Ogre.reset(new OgreHeadless);
        m_Root = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("CGAUnitManager");
    }
    void TearDown() override
    {
        m_Ogre.reset();
    }
    std::unique_ptr<OgreHeadless> m_Ogre;
    Ogre::SceneNode* m_Root = nullptr;
};

TEST_F(AttachPoints, AnEmptyPointAnswersTheOrigin)
{
    CGAAttachPoint point;
    EXPECT_EQ(point.GetUnit(), nullptr);
    EXPECT_EQ(point.GetPosition(false), Ogre::Vector3::ZERO);
    EXPECT_EQ(point.GetOrientation(), Ogre::Quaternion::IDENTITY);
}

TEST_F(AttachPoints, BonesOfAScaledUnit)
{
    SkinnedMesh mesh;
    {
        CGAUnit unit(m_Ogre->scene(), m_Root);
        unit.GetModel()->AddPart("body", "attach.mesh");
        ASSERT_NE(unit.GetModel()->GetEntity(), nullptr);
        unit.GetModel()->SetBoneAlias("target", "Bip01 Spine");
        unit.SetScale(2, 2, 2);
        unit.SetPositionXZ(10, 10);

        CGAAttachPoint bone;
        bone.SetUnit(&unit);
        bone.SetTagName("target");
        EXPECT_EQ(bone.GetPosition(false), Ogre::Vector3(10, 2, 10));
        EXPECT_EQ(bone.GetPosition(true), Ogre::Vector3(0, 2, 0)) << "in the model node's frame";
        Ogre::Quaternion expected(Ogre::Degree(90), Ogre::Vector3::UNIT_X);
        EXPECT_TRUE(bone.GetOrientation().equals(expected, Ogre::Radian(1e-4)));
        unit.SetYaw(90);
        Ogre::Vector3 turned = bone.GetPosition(false);
        EXPECT_NEAR(turned.x, 10, 1e-4);
        EXPECT_NEAR(turned.y, 2, 1e-4);

        CGAAttachPoint missing;
        missing.SetUnit(&unit);
        missing.SetTagName("no such bone");
        EXPECT_EQ(missing.GetPosition(false), Ogre::Vector3(10, 0, 10)) << "the model node without a bone";
        EXPECT_EQ(missing.GetOrientation(), Ogre::Quaternion::IDENTITY);

        CGAAttachPoint tag;
        tag.SetUnit(&unit);
        tag.SetTagName("tagpos");
        EXPECT_EQ(tag.GetPosition(false), Ogre::Vector3(10, 0, 10)) << "the resolving read answers the unit";
        EXPECT_EQ(tag.GetPosition(false), Ogre::Vector3(0, 1, 0)) << "then the tag offset, even for world space";

        unit.SetRemoving(true, 0);
        unit.CountDownRemoval(15);
        EXPECT_EQ(bone.GetUnit(), nullptr);
        EXPECT_EQ(bone.GetPosition(false), turned) << "the last position stays";
        EXPECT_TRUE(bone.GetOrientation().equals(expected, Ogre::Radian(1e-4)));

        // Deleting the unit clears points that were not read in between.
        CGAAttachPoint unread;
        unread.SetUnit(&unit);
        unread.SetTagName("target");
        {
            CGAUnit other(m_Ogre->scene(), m_Root);
            unread.SetUnit(&other);
        }
        EXPECT_EQ(unread.GetPosition(false), Ogre::Vector3::ZERO);
    }
}
