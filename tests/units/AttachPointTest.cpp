#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <Ogre.h>

#include "GAAttachPoint.h"
#include "GAUnit.h"
#include "GAUnitModel.h"
#include "OgreHeadless.h"

namespace {

// A skinned test mesh NAME.mesh: one triangle and a skeleton NAME.skeleton with
// the bone "Bip01 Spine" at (0, spineHeight, 0), turned 90 degrees about x.
class SkinnedMesh {
public:
    explicit SkinnedMesh(const std::string& name = "attach", float spineHeight = 1.0f)
    {
        m_Skeleton = Ogre::SkeletonManager::getSingleton().create(name + ".skeleton", "General", true);
        m_Skeleton->load();
        Ogre::Bone* root = m_Skeleton->createBone("root");
        Ogre::Bone* spine = m_Skeleton->createBone("Bip01 Spine");
        root->addChild(spine);
        spine->setPosition(0, spineHeight, 0);
        spine->setOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X));
        m_Skeleton->setBindingPose();

        m_Mesh = Ogre::MeshManager::getSingleton().createManual(name + ".mesh", "General");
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
        m_Mesh->setSkeletonName(name + ".skeleton");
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

// A point resolves its tag name once: the bone it found stays whatever the
// aliases say later. When the body that bore the bone is replaced (a part of the
// same type loaded later), that skeleton is gone: the point follows the bone of
// the same name on the new body instead of reading the old one.
TEST_F(AttachPoints, TheBoneFoundStaysUntilItsBodyIsReplaced)
{
    SkinnedMesh shortBody("attach", 1.0f);
    SkinnedMesh tallBody("attach_tall", 3.0f);
    CGAUnit unit(m_Ogre->scene(), m_Root);
    CGAUnitModel* model = unit.GetModel();
    model->AddPart("body", "attach.mesh");
    model->SetBoneAlias("target", "Bip01 Spine");
    unit.SetPositionXZ(10, 10);

    CGAAttachPoint point;
    point.SetUnit(&unit);
    point.SetTagName("target");
    EXPECT_EQ(point.GetPosition(true), Ogre::Vector3(0, 1, 0));
    model->SetBoneAlias("target", "root");
    EXPECT_EQ(point.GetPosition(true), Ogre::Vector3(0, 1, 0)) << "the name was resolved at the first read";

    model->RemovePart("body");
    EXPECT_EQ(point.GetPosition(false), Ogre::Vector3(10, 0, 10)) << "no body: the unit itself";
    model->AddPart("body", "attach_tall.mesh");
    ASSERT_NE(model->GetEntity(), nullptr);
    EXPECT_EQ(point.GetPosition(true), Ogre::Vector3(0, 3, 0)) << "the spine of the new body";
    EXPECT_EQ(point.GetPosition(false), Ogre::Vector3(10, 3, 10));
    Ogre::Quaternion spine(Ogre::Degree(90), Ogre::Vector3::UNIT_X);
    EXPECT_TRUE(point.GetOrientation().equals(spine, Ogre::Radian(1e-4)));

    // Replaced again while the point is not read, with the orientation read first.
    model->RemovePart("body");
    model->AddPart("body", "attach.mesh");
    EXPECT_TRUE(point.GetOrientation().equals(spine, Ogre::Radian(1e-4)));
    EXPECT_EQ(point.GetPosition(true), Ogre::Vector3(0, 1, 0));
}

// A point handed on to a second unit belongs to it alone: deleting the first unit
// later does not take the point off the second.
TEST_F(AttachPoints, APointHandedOnOutlivesItsFirstUnit)
{
    CGAUnit second(m_Ogre->scene(), m_Root);
    CGAAttachPoint point;
    {
        CGAUnit first(m_Ogre->scene(), m_Root);
        point.SetUnit(&first);
        point.SetUnit(&second);
    }
    EXPECT_EQ(point.GetUnit(), &second);
    second.SetPositionXZ(4, 6);
    EXPECT_EQ(point.GetPosition(false), Ogre::Vector3(4, 0, 6));
}
