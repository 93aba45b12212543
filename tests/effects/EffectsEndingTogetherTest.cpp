// Many effects made in one frame and ending in one frame, as a battle's blows do:
// each shows what a lone effect of its kind shows, frame by frame, all leave in
// the update that ends them, and nothing of them stays on screen, in the render
// texture's hide list or among OGRE's objects.

#include <OgreBillboardSet.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include "EffectWorld.h"
#include "GAEffectParts.h"

namespace {

const char kMaterials[] = R"(
material test/flash
{
    technique
    {
        pass
        {
            diffuse 0 0 0 1
            emissive 1 1 1
            texture_unit
            {
                texture glow.tga
            }
        }
    }
}
)";

// A blow: a fading flash (billboard), a mesh that samples the render texture, a
// child node with a billboard of its own and a link on a scene node of its own.
const char kBlow[] = R"(
<SetLifeTime Time="0.3"/>
<EffectBillboard RQ="5">
  <AddBillboard TextIndex="0" Ared="1.6 1.6 0" Position="0 0.8 0" Colour="1 1 1"/>
  <SetMaterialName MaterialName="test/flash" MaterialCopy="true"/>
  <SetMaterialAnim Type="EMISSIVE_RGB" Length="0.3" Loop="false" Linear="true">
    <Key Value="1 0.95 0.7 0"/><Key Value="0 0 0 1"/>
  </SetMaterialAnim>
</EffectBillboard>
<EffectEntity FileName="link.mesh">
  <SetMaterialName MaterialName="test/flash" MaterialCopy="true"/>
  <SetTexture Texture="RttTex" Pass="0" Index="0"/>
  <SetMaterialAnim Type="OPACITY" Length="0.2" Loop="true" Linear="false"><K Value="1 0"/><K Value="0 0.5"/><K Value="1 1"/></SetMaterialAnim>
</EffectEntity>
<EffectNode>
  <EffectBillboard>
    <AddBillboard TextIndex="0" Ared="1 1 0" Position="0 0 0" Colour="1 0 0"/>
    <SetMaterialName MaterialName="test/flash" MaterialCopy="true"/>
    <SetMaterialAnim Type="EMISSIVE" Length="0.3" Loop="false" Linear="true"><K Value="0 0"/><K Value="1 1"/></SetMaterialAnim>
  </EffectBillboard>
</EffectNode>
<EffectLink Repeat="true" VScale="2"/>
)";

// What a player sees of one blow in one frame: the colours its materials show and
// whether each object hangs in the scene under the effect root.
struct Look {
    std::vector<float> values;
    bool operator==(const Look& o) const { return values == o.values; }
};

bool InScene(const Ogre::MovableObject* object, const Ogre::SceneNode* root)
{
    if (!object || !object->isAttached())
        return false;
    for (const Ogre::Node* n = object->getParentNode(); n; n = n->getParent())
        if (n == root)
            return true;
    return false;
}

void AddColour(Look& look, const Ogre::MaterialPtr& material)
{
    const Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    for (const Ogre::ColourValue& c : {pass->getSelfIllumination(), pass->getDiffuse(), pass->getAmbient()})
        look.values.insert(look.values.end(), {c.r, c.g, c.b, c.a});
}

Look LookOf(const CGAEffectNode* node, const Ogre::SceneNode* root)
{
    Look look;
    look.values.push_back(node->GetLifeTime());
    look.values.push_back(node->GetElapsed());
    for (const CGAEffectObject* part : node->GetParts()) {
        if (auto* billboard = dynamic_cast<const CGAEffectBillboard*>(part)) {
            look.values.push_back(InScene(billboard->GetBillboardSet(), root));
            AddColour(look, billboard->GetMaterial());
        } else if (auto* entity = dynamic_cast<const CGAEffectEntity*>(part)) {
            look.values.push_back(InScene(entity->GetEntity(), root));
            AddColour(look, entity->GetMaterial());
        } else if (auto* link = dynamic_cast<const CGAEffectLink*>(part)) {
            look.values.push_back(InScene(link->GetEntity(), root));
        }
    }
    for (const CGAEffectNode* child : node->GetChildren()) {
        const Look inner = LookOf(child, root);
        look.values.insert(look.values.end(), inner.values.begin(), inner.values.end());
    }
    return look;
}

size_t CountTree(const Ogre::Node* node)
{
    size_t n = 1;
    for (const Ogre::Node* child : node->getChildren())
        n += CountTree(child);
    return n;
}

// Objects attached anywhere under the node.
size_t CountAttached(const Ogre::SceneNode* node)
{
    size_t n = node->numAttachedObjects();
    for (const Ogre::Node* child : node->getChildren())
        n += CountAttached(static_cast<const Ogre::SceneNode*>(child));
    return n;
}

struct Counts {
    size_t tree, entities, billboardSets, materials, animations, states;
    bool operator==(const Counts& o) const
    {
        return tree == o.tree && entities == o.entities && billboardSets == o.billboardSets &&
               materials == o.materials && animations == o.animations && states == o.states;
    }
};

class EffectsTogether : public EffectWorld {
protected:
    void SetUp() override
    {
        EffectWorld::SetUp();
        m_Ogre->AddGameMaterials();
        ParseMaterials("flash.material", kMaterials);
        StartEffects({{"blow.eff", Def("blow", kBlow)}});
    }

    Counts Count()
    {
        Ogre::SceneManager* scene = m_Ogre->scene();
        size_t materials = 0;
        for (auto it = Ogre::MaterialManager::getSingleton().getResourceIterator(); it.hasMoreElements(); it.moveNext())
            ++materials;
        return {CountTree(scene->getRootSceneNode()),        scene->getMovableObjects("Entity").size(),
                scene->getMovableObjects("BillboardSet").size(), materials,
                scene->getAnimations().size(),              scene->getAnimationStates().size()};
    }

    // Makes `count` blows before one update and updates until none is left: the
    // looks of the first blow per update (all must look alike), and the update
    // (1 = the first) that ended them.
    std::vector<Look> Run(size_t count, int& endedIn)
    {
        Ogre::SceneNode* root = m_Manager->GetRootNode();
        std::vector<CGAEffectNode*> nodes;
        for (size_t i = 0; i < count; ++i)
            nodes.push_back(m_Manager->CreateEffect("blow"));
        std::vector<Look> looks;
        endedIn = 0;
        for (int update = 1; update <= 100 && endedIn == 0; ++update) {
            m_Manager->Update();
            if (m_Manager->GetEffectCount() == 0) {
                endedIn = update;
                break;
            }
            EXPECT_EQ(m_Manager->GetEffectCount(), count) << "update " << update;
            looks.push_back(LookOf(nodes.front(), root));
            for (const CGAEffectNode* node : nodes)
                EXPECT_EQ(LookOf(node, root), looks.back()) << "update " << update;
            EXPECT_EQ(m_Manager->GetRttHiddenCount(), count);
        }
        return looks;
    }
};

TEST_F(EffectsTogether, BlowsMadeAtOnceShowWhatALoneBlowShowsAndLeaveTheSceneTogether)
{
    g_FrameSeconds = 0.015f;
    const Counts before = Count();
    const size_t attachedBefore = CountAttached(m_Ogre->scene()->getRootSceneNode());

    int loneEnd = 0;
    const std::vector<Look> lone = Run(1, loneEnd);
    // The flash fades over its life; the first update shows the keys 15 ms on.
    ASSERT_GE(loneEnd, 20);
    ASSERT_LE(loneEnd, 21);
    ASSERT_FALSE(lone.empty());
    EXPECT_NEAR(lone.front().values[3], 0.95f, 1e-5f);
    EXPECT_NEAR(lone.front().values[4], 0.95f * 0.95f, 1e-5f);
    EXPECT_NEAR(lone.front().values[5], 0.7f * 0.95f, 1e-5f);
    EXPECT_NEAR(lone.back().values[3], 0.0f, 0.051f) << "and is all but gone in its last shown frame";
    EXPECT_EQ(lone.front().values[2], 1.0f) << "the flash hangs in the scene";
    m_Manager->DestroyAllEffects();
    EXPECT_EQ(Count(), before);

    for (size_t batch : {300u, 300u, 5u}) {
        int end = 0;
        EXPECT_EQ(Run(batch, end), lone) << batch;
        EXPECT_EQ(end, loneEnd) << batch;
        // From the update that ends them nothing of them is on screen, in the hide
        // list or among OGRE's objects.
        EXPECT_EQ(CountAttached(m_Ogre->scene()->getRootSceneNode()), attachedBefore);
        EXPECT_EQ(m_Manager->GetRttHiddenCount(), 0u);
        EXPECT_EQ(Count(), before) << batch;
    }
}

TEST_F(EffectsTogether, EndedResetAndDeletedBlowsLeaveNothingBehind)
{
    const Counts before = Count();
    // Ended in the same update as others are reset around a kept one.
    CGAEffectNode* kept = m_Manager->CreateEffect("blow", "kept");
    m_Manager->Update();
    for (int i = 0; i < 10; ++i)
        m_Manager->CreateEffect("blow")->SetLifeTime(0.0f);
    for (int i = 0; i < 10; ++i)
        m_Manager->CreateEffect("blow");
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetEffectCount(), 11u);
    m_Manager->DestroyAllEffects(std::vector<std::string>{"kept"});
    EXPECT_EQ(m_Manager->GetEffectCount(), 1u);
    EXPECT_TRUE(m_Manager->HasEffect(kept));
    EXPECT_EQ(m_Manager->GetRttHiddenCount(), 1u);
    m_Manager->DestroyAllEffects();
    EXPECT_EQ(Count(), before);

    // Nodes deleted outside an update, and children that end under a live parent,
    // go with their objects at once.
    ASSERT_NE(m_Manager->CreateEffect("blow", "named"), nullptr);
    m_Manager->Update();
    m_Manager->DestroyEffect("named");
    EXPECT_EQ(Count(), before);
    CGAEffectNode* parent = m_Manager->CreateEffect("blow");
    m_Manager->Update();
    ASSERT_EQ(parent->GetChildren().size(), 1u);
    parent->GetChildren().front()->ImposeLifeTime(0.0f);
    const Counts withChild = Count();
    m_Manager->Update();
    EXPECT_TRUE(parent->GetChildren().empty());
    EXPECT_EQ(Count().billboardSets, withChild.billboardSets - 1);
    EXPECT_EQ(Count().materials, withChild.materials - 1);
    // A node made again under a name just freed by an update gets its own objects.
    CGAEffectNode* again = m_Manager->CreateEffect("blow", "named");
    ASSERT_NE(again, nullptr);
    again->SetLifeTime(0.0f);
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(again));
    EXPECT_NE(m_Manager->CreateEffect("blow", "named"), nullptr);
    m_Manager->DestroyAllEffects();
    EXPECT_EQ(Count(), before);
}

} // namespace
