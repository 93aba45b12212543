// Decals drawn together, with the real unit and effect managers: the shadows of
// placed units end up as one section of one manual object, which holds exactly
// the grids of the shadows shown, follows units as they come, hide, move and
// go, and leaves OGRE as it found it. Decals whose material changes (a channel,
// a texture of their own) or that differ in material or group draw apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include <OgreDataStream.h>
#include <OgreHardwareBuffer.h>
#include <OgreHardwareIndexBuffer.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include "EffectWorld.h"
#include "GAEffectDecalBatch.h"
#include "GAEffectProjection.h"
#include "GAUnitModel.h"

namespace {

const char kMaterials[] = R"(
material test/shade
{
    technique
    {
        pass
        {
            scene_blend alpha_blend
            depth_write off
            texture_unit
            {
                texture shade.tga
            }
        }
    }
}
material test/other
{
    technique
    {
        pass
        {
            texture_unit
            {
                texture other.tga
            }
        }
    }
}
)";

// "shadow" is the part every unit but those of type 0 wears.
const char kScripts[] = R"(<Effects>
  <EffectSystem EffectName="shadow"><SetLifeTime Time="-1"/>
    <EffectProjection MaterialName="test/shade" Density="1" RQ="0"><SetDriveUp DriveUp="0.02"/></EffectProjection>
  </EffectSystem>
  <EffectSystem EffectName="raised"><SetLifeTime Time="-1"/>
    <EffectProjection MaterialName="test/shade" Density="1" RQ="2"/></EffectSystem>
  <EffectSystem EffectName="other"><SetLifeTime Time="-1"/>
    <EffectProjection MaterialName="test/other" Density="1" RQ="0"/></EffectSystem>
  <EffectSystem EffectName="pulse"><SetLifeTime Time="-1"/>
    <EffectProjection MaterialName="test/shade" Density="1" RQ="0"><SetDriveUp DriveUp="0.02"/>
      <SetMaterialAnim Type="OPACITY" Length="1" Loop="true" Linear="true"><K Value="1 0"/><K Value="0 1"/></SetMaterialAnim>
    </EffectProjection></EffectSystem>
  <EffectSystem EffectName="tinted"><SetLifeTime Time="-1"/>
    <EffectProjection MaterialName="test/shade" Density="1" RQ="0"><SetDriveUp DriveUp="0.02"/>
      <SetTexture Texture="other.tga" Pass="0" Index="0"/>
    </EffectProjection></EffectSystem>
</Effects>)";

// The first section of a manual object: positions and triangles.
struct Section {
    std::vector<Ogre::Vector3> Positions;
    std::vector<Ogre::uint32> Indices;
};

Section Read(Ogre::ManualObject* manual)
{
    Section out;
    if (manual->getSections().empty())
        return out;
    Ogre::RenderOperation* op = manual->getSections().front()->getRenderOperation();
    const Ogre::VertexData* data = op->vertexData;
    const Ogre::VertexElement* pos = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(pos->getSource());
    {
        Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        for (size_t v = 0; v < data->vertexCount; ++v) {
            const float* p = reinterpret_cast<const float*>(static_cast<const char*>(lock.pData) +
                                                            v * buffer->getVertexSize() + pos->getOffset());
            out.Positions.emplace_back(p[0], p[1], p[2]);
        }
    }
    const Ogre::IndexData* indices = op->indexData;
    Ogre::HardwareBufferLockGuard lock(indices->indexBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    const bool wide = indices->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
    for (size_t i = indices->indexStart; i < indices->indexStart + indices->indexCount; ++i)
        out.Indices.push_back(wide ? static_cast<const Ogre::uint32*>(lock.pData)[i]
                                   : static_cast<const Ogre::uint16*>(lock.pData)[i]);
    return out;
}

class DecalBatches : public EffectWorld {
protected:
    void SetUp() override
    {
        EffectWorld::SetUp();
        m_Ogre->AddGameMaterials();
        ParseMaterials("decals.material", kMaterials);
        StartEffects({{"decals.eff", kScripts}});
    }

    // Frames in the game's order: units, then effects.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            m_Units->Update();
            m_Manager->Update();
        }
    }

    CGAEffectProjection* Decal(CGAEffectNode* node)
    {
        for (CGAEffectObject* part : node->GetParts())
            if (auto* decal = dynamic_cast<CGAEffectProjection*>(part))
                return decal;
        return nullptr;
    }

    // The decals of the live nodes of a definition, following `unit` if given.
    std::vector<CGAEffectProjection*> Decals(const std::string& effect, const CGAUnit* unit = nullptr)
    {
        std::vector<CGAEffectProjection*> out;
        for (CGAEffectNode* node : m_Manager->GetEffects())
            if (node->GetEffectName() == effect && (!unit || node->GetSourceUnit() == unit))
                out.push_back(Decal(node));
        return out;
    }

    CGAEffectDecalBatch* ShadowBatch()
    {
        auto it = m_Manager->GetDecalBatches().find(std::make_pair(std::string("test/shade"), Ogre::uint8(55)));
        return it == m_Manager->GetDecalBatches().end() ? nullptr : it->second.get();
    }

    // The batch holds the grids of exactly these decals, each as a block of its
    // own vertices with its own two triangles per 2 x 2 cell.
    void ExpectDrawn(const std::vector<CGAEffectProjection*>& decals)
    {
        CGAEffectDecalBatch* batch = ShadowBatch();
        ASSERT_NE(batch, nullptr);
        Ogre::ManualObject* manual = batch->GetManualObject();
        ASSERT_EQ(manual->getSections().size(), 1u) << "one draw for every decal";
        const Section drawn = Read(manual);
        ASSERT_EQ(drawn.Positions.size(), 16 * decals.size());
        ASSERT_EQ(drawn.Indices.size(), 54 * decals.size());
        for (const CGAEffectProjection* decal : decals) {
            SCOPED_TRACE(decal->GetGridPositions().front());
            ASSERT_EQ(decal->GetGridPositions().size(), 16u);
            auto at = std::search(drawn.Positions.begin(), drawn.Positions.end(), decal->GetGridPositions().begin(),
                                  decal->GetGridPositions().end());
            ASSERT_NE(at, drawn.Positions.end()) << "the decal's grid is not drawn";
            EXPECT_EQ((at - drawn.Positions.begin()) % 16, 0);
            EXPECT_TRUE(decal->GetManualObject()->getSections().empty()) << "drawn twice";
        }
        const std::set<Ogre::uint32> corners(drawn.Indices.begin(), drawn.Indices.end());
        EXPECT_EQ(corners.size(), drawn.Positions.size()) << "every vertex is a corner of some triangle";
        for (size_t t = 0; t < drawn.Indices.size(); t += 3) {
            const Ogre::uint32 block = drawn.Indices[t] / 16;
            Ogre::AxisAlignedBox cell;
            for (size_t k = 0; k < 3; ++k) {
                ASSERT_LT(drawn.Indices[t + k], drawn.Positions.size());
                EXPECT_EQ(drawn.Indices[t + k] / 16, block) << "a triangle joins two decals";
                cell.merge(drawn.Positions[drawn.Indices[t + k]]);
            }
            EXPECT_FLOAT_EQ(cell.getSize().x, 2.0f) << t;
            EXPECT_FLOAT_EQ(cell.getSize().z, 2.0f) << t;
        }
        EXPECT_TRUE(manual->getVisible());
        EXPECT_EQ(manual->getRenderQueueGroup(), 55);
        EXPECT_FALSE(manual->getCastShadows());
        EXPECT_EQ(manual->getSections().front()->getMaterialName(), batch->GetMaterial()->getName());
    }

    size_t ManualObjects() const { return m_Ogre->scene()->getMovableObjects("ManualObject").size(); }

    static size_t Materials()
    {
        size_t n = 0;
        for (auto it = Ogre::MaterialManager::getSingleton().getResourceIterator(); it.hasMoreElements(); it.moveNext())
            ++n;
        return n;
    }
};

} // namespace

TEST_F(DecalBatches, TheShadowsOfPlacedUnitsAreOneDrawThatFollowsThem)
{
    const size_t manualsBefore = ManualObjects();
    const size_t materialsBefore = Materials();
    std::vector<CGAUnit*> units;
    for (float x : {3.5f, 11.5f, 19.5f, 27.5f, 35.5f})
        units.push_back(Place("fighter", x, 21.0f, 0));
    Tick(2);
    std::vector<CGAEffectProjection*> shadows;
    for (CGAUnit* unit : units) {
        const std::vector<CGAEffectProjection*> own = Decals("shadow", unit);
        ASSERT_EQ(own.size(), 1u);
        ASSERT_EQ(own[0]->GetBatch(), ShadowBatch());
        shadows.push_back(own[0]);
    }
    ASSERT_EQ(m_Manager->GetDecalBatches().size(), 1u);
    ExpectDrawn(shadows);
    EXPECT_EQ(ShadowBatch()->GetMembers().size(), 5u);

    // A hidden unit's shadow leaves the picture and comes back with it.
    units[1]->GetModel()->SetVisible(false);
    Tick();
    ExpectDrawn({shadows[0], shadows[2], shadows[3], shadows[4]});
    units[1]->GetModel()->SetVisible(true);
    Tick();
    ExpectDrawn(shadows);

    // A unit that moves, once its shadow was drawn, takes its shadow along.
    const Ogre::Vector3 first = shadows[2]->GetGridPositions().front();
    shadows[2]->_updateRenderQueue(nullptr);
    units[2]->SetPositionXZ(19.5f, 31.0f);
    Tick();
    EXPECT_FLOAT_EQ(shadows[2]->GetGridPositions().front().z, first.z + 10.0f);
    ExpectDrawn(shadows);

    // A unit that goes takes its shadow out of the batch in the same frame.
    units[3]->SetRemoving(true, 0);
    Tick(3);
    ASSERT_FALSE(IsLive(units[3]));
    ExpectDrawn({shadows[0], shadows[1], shadows[2], shadows[4]});

    // With every shadow hidden there is nothing to draw; with every one gone,
    // the batch goes too and OGRE is as it was.
    for (CGAUnit* unit : {units[0], units[1], units[2], units[4]})
        unit->GetModel()->SetVisible(false);
    Tick();
    ASSERT_NE(ShadowBatch(), nullptr);
    EXPECT_FALSE(ShadowBatch()->GetManualObject()->getVisible());
    m_Manager->DestroyAllEffects();
    EXPECT_TRUE(m_Manager->GetDecalBatches().empty());
    EXPECT_EQ(ManualObjects(), manualsBefore);
    EXPECT_EQ(Materials(), materialsBefore);
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
}

TEST_F(DecalBatches, DecalsOfAnotherMaterialOrGroupOrWhoseMaterialChangesDrawApart)
{
    CGAEffectNode* shadow = m_Manager->CreateEffect("shadow");
    CGAEffectNode* second = m_Manager->CreateEffect("shadow");
    ASSERT_NE(second, nullptr);
    second->SetPosition(Ogre::Vector3(40.5f, 0, 21.0f));
    CGAEffectNode* raised = m_Manager->CreateEffect("raised");
    CGAEffectNode* other = m_Manager->CreateEffect("other");
    CGAEffectNode* pulse = m_Manager->CreateEffect("pulse");
    CGAEffectNode* tinted = m_Manager->CreateEffect("tinted");
    for (CGAEffectNode* node : {shadow, raised, other, pulse, tinted}) {
        ASSERT_NE(node, nullptr);
        node->SetPosition(Ogre::Vector3(20.5f, 0, 21.0f));
    }
    EffectFrames(2);
    const auto& batches = m_Manager->GetDecalBatches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(Decal(shadow)->GetBatch(), ShadowBatch());
    ASSERT_NE(Decal(raised)->GetBatch(), nullptr);
    EXPECT_EQ(Decal(raised)->GetBatch()->GetManualObject()->getRenderQueueGroup(), 57);
    ASSERT_NE(Decal(other)->GetBatch(), nullptr);
    EXPECT_NE(Decal(other)->GetBatch(), ShadowBatch());
    EXPECT_EQ(Decal(other)->GetBatch()->GetMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName(),
              "other.tga");
    ExpectDrawn({Decal(shadow), Decal(second)});

    // A material that changes every frame, or a texture of the decal's own: the
    // decal draws alone, with its own copy, and no batch has it.
    for (CGAEffectNode* node : {pulse, tinted}) {
        CGAEffectProjection* decal = Decal(node);
        EXPECT_EQ(decal->GetBatch(), nullptr) << node->GetEffectName();
        ASSERT_EQ(decal->GetManualObject()->getSections().size(), 1u);
        EXPECT_EQ(decal->GetManualObject()->getSections().front()->getMaterialName(), decal->GetMaterial()->getName());
        EXPECT_EQ(Read(decal->GetManualObject()).Positions, Decal(shadow)->GetGridPositions())
            << "the same grid, drawn alone";
    }

    // A destroyed decal is out of its batch at once, and the batch goes with
    // its last member.
    m_Manager->DestroyEffect(second->GetName());
    ExpectDrawn({Decal(shadow)});
    m_Manager->DestroyEffect(raised->GetName());
    EXPECT_EQ(batches.size(), 2u);
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
}

TEST_F(DecalBatches, ADecalThatOutlivesItsManagerLeavesTheBatchThatWentWithIt)
{
    // A node that is not listed belongs to whoever made it, and may still be
    // around when the manager and its batches go.
    std::unique_ptr<CGAEffectNode> kept(m_Manager->CreateEffect("shadow", "", true));
    ASSERT_NE(kept, nullptr);
    kept->SetPosition(Ogre::Vector3(20.5f, 0, 21.0f));
    for (int i = 0; i < 2; ++i)
        kept->Update();
    CGAEffectProjection* decal = Decal(kept.get());
    ASSERT_NE(decal->GetBatch(), nullptr);
    ASSERT_EQ(decal->GetBatch(), ShadowBatch());

    m_Manager.reset();
    EXPECT_EQ(decal->GetBatch(), nullptr) << "the decal still points at a batch that is gone";

    // Under the next manager it joins that manager's batch and is drawn there,
    // and it leaves that batch when its owner ends it.
    Ogre::SceneNode* root = m_Ogre->scene()->getSceneNode("effect_root");
    m_Manager.reset(new CGAEffectManager(m_Ogre->scene(), root, nullptr));
    kept->Update();
    ASSERT_EQ(decal->GetBatch(), ShadowBatch());
    m_Manager->Update();
    ExpectDrawn({decal});
    kept.reset();
    m_Manager->Update();
    EXPECT_TRUE(m_Manager->GetDecalBatches().empty());
}
