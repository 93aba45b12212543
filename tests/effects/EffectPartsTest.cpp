// Visual parts of effects without a screen: every part kind built from a script
// and torn down leaving OGRE as it was, the material channels over time, the
// particle library's axis exchange, render queue clamping and bad part scripts.

#include <OgreAnimationTrack.h>
#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreControllerManager.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreKeyFrame.h>
#include <OgreManualObject.h>
#include <OgreMeshManager.h>
#include <OgreMaterialManager.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgreParticleSystemManager.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <set>

#include "EffectWorld.h"
#include "GAEffectDecalBatch.h"
#include "GAEffectParticleEX.h"
#include "GAEffectParts.h"
#include "GAEffectProjection.h"
#include "GAEffectRibbon.h"

namespace {

const char kMaterials[] = R"(
material test/glow
{
    technique
    {
        pass
        {
            diffuse 0.5 0.5 0.5 1
            texture_unit
            {
                texture glow.tga
            }
        }
    }
}
)";

// Every OGRE object kind that parts make, by count.
struct OgreCounts {
    size_t treeNodes, entities, billboardSets, particleSystems, manualObjects, materials, animations, states;
    bool operator==(const OgreCounts& o) const
    {
        return treeNodes == o.treeNodes && entities == o.entities && billboardSets == o.billboardSets &&
               particleSystems == o.particleSystems && manualObjects == o.manualObjects &&
               materials == o.materials && animations == o.animations && states == o.states;
    }
};

size_t CountTree(const Ogre::Node* node)
{
    size_t n = 1;
    for (const Ogre::Node* child : node->getChildren())
        n += CountTree(child);
    return n;
}

class EffectParts : public EffectWorld {
protected:
    void SetUp() override
    {
        UnitWorld::SetUp();
        // The test map is drawn with the game's terrain materials.
        m_Ogre->AddGameMaterials();
        m_Ogre->root()->loadPlugin(std::string(YUNLEI_OGRE_PLUGIN_DIR) + "/Plugin_ParticleFX");
        // The billboard renderer of particle systems and the controllers that time
        // them come with an initialised root.
        Ogre::ParticleSystemManager::getSingleton()._initialise();
        m_Controllers.reset(new Ogre::ControllerManager);
        ParseMaterials("test.material", kMaterials);
        // Two point emitters of 100 particles a second each.
        Ogre::ParticleSystem* system = Ogre::ParticleSystemManager::getSingleton().createTemplate("test/sparks", "Main");
        system->setMaterialName("test/glow");
        for (int i = 0; i < 2; ++i)
            system->addEmitter("Point")->setEmissionRate(100.0f);
    }

    void TearDown() override
    {
        // Particle systems release their controllers as they go.
        m_Manager.reset();
        m_Controllers.reset();
        EffectWorld::TearDown();
    }

    OgreCounts Counts()
    {
        Ogre::SceneManager* scene = m_Ogre->scene();
        size_t materials = 0;
        for (auto it = Ogre::MaterialManager::getSingleton().getResourceIterator(); it.hasMoreElements(); it.moveNext())
            ++materials;
        return {CountTree(scene->getRootSceneNode()),
                scene->getMovableObjects("Entity").size(),
                scene->getMovableObjects("BillboardSet").size(),
                scene->getMovableObjects("ParticleSystem").size(),
                scene->getMovableObjects("ManualObject").size(),
                materials,
                scene->getAnimations().size(),
                scene->getAnimationStates().size()};
    }

    // Scene nodes made under generated names ("Effect_<n>") that still exist.
    std::vector<std::string> GeneratedNodesLeft(int upTo)
    {
        std::vector<std::string> left;
        for (int i = 1; i <= upTo; ++i) {
            const std::string name = "Effect_" + std::to_string(i);
            if (m_Ogre->scene()->hasSceneNode(name))
                left.push_back(name);
        }
        return left;
    }

    // What a frame's render does for the game's own part objects: each visible
    // one that hangs in the scene is queued, which is how it learns that it was
    // drawn. (OGRE's own objects need a render system to be queued.)
    void DrawEffects(Ogre::SceneNode* node = nullptr)
    {
        if (!node)
            node = m_Ogre->scene()->getRootSceneNode();
        for (Ogre::MovableObject* object : node->getAttachedObjects())
            if (object->isVisible() && dynamic_cast<CGAEffectObject*>(object))
                object->_updateRenderQueue(nullptr);
        for (Ogre::Node* child : node->getChildren())
            DrawEffects(static_cast<Ogre::SceneNode*>(child));
    }

    std::unique_ptr<Ogre::ControllerManager> m_Controllers;

    template <typename Part>
    Part* FindPart(CGAEffectNode* node)
    {
        for (CGAEffectObject* part : node->GetParts()) {
            if (auto* p = dynamic_cast<Part*>(part))
                return p;
        }
        for (CGAEffectNode* child : node->GetChildren()) {
            if (Part* p = FindPart<Part>(child))
                return p;
        }
        return nullptr;
    }
};

const char kEveryPart[] = R"(
<SetLifeTime Time="-1"/>
<EffectBillboard RQ="2">
  <AddBillboard TextIndex="0" Ared="1 2 0" Position="0 1 0" Colour="1 0 0"/>
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
  <SetMaterialAnim Type="OPACITY" Length="1" Loop="true" Linear="true"><K Value="1 0"/><K Value="0 1"/></SetMaterialAnim>
</EffectBillboard>
<EffectNode>
  <EffectEntity FileName="link.mesh">
    <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
    <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
    <SetMaterialAnim Type="EMISSIVE" Length="1" Loop="true" Linear="true"><K Value="1 0"/><K Value="0 1"/></SetMaterialAnim>
  </EffectEntity>
</EffectNode>
<EffectLink Repeat="true" VScale="2">
  <SetMaterialName MaterialName="test/glow" MaterialCopy="false"/>
</EffectLink>
<EffectParticle FileName="test/sparks">
  <SetParticleEmissionRateAnim Length="1" Loop="true" Linear="true"><K Value="1 0"/><K Value="2 1"/></SetParticleEmissionRateAnim>
</EffectParticle>
<EffectParticleEX Type="Billboard" Amount="20" WorldAxis="false" Mesh="">
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
  <SourcePoint Rate="500" PositionA="0 0 0"/>
  <SetParticleEmissionRateAnim Length="1" Loop="true" Linear="true"><K Value="400 0"/><K Value="600 1"/></SetParticleEmissionRateAnim>
  <SetAge Age="0.05"/>
</EffectParticleEX>
<EffectParticleEX Type="Mesh2" Amount="5" WorldAxis="true" Mesh="link.mesh">
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
  <SourceSphere Rate="500" PositionA="0 0 0" In="0" Out="1"/>
  <RotVelocity RotA="1 2 3" RotB="1 2 3"/>
</EffectParticleEX>
<EffectRibbon MaterialName="test/glow" Sub="6" Sub_Time="0" Density="1" Colour="1 1 1 1" Position_1="0 1 0" Position_2="0 -1 0" RQ="1">
  <SetMaterialAnim Type="SCROLL_V" Length="1" Loop="true" Linear="true"><K Value="0 0"/><K Value="1 1"/></SetMaterialAnim>
</EffectRibbon>
<EffectProjection MaterialName="test/glow" Density="1">
  <SetDriveUp DriveUp="0.5"/>
  <SetProjectionAnim Length="1" Loop="true" Linear="true"><K Value="1 1 0"/><K Value="2 2 1"/></SetProjectionAnim>
</EffectProjection>
<EffectParticleEX Type="Mesh" Amount="4" WorldAxis="false" Mesh="link.mesh">
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
  <SetTexture Texture="other.tga" Pass="0" Index="0"/>
  <SourceLine Rate="500" PositionA="0 0 0" PositionB="1 0 0"/>
  <SetMeshDir MeshDir="true"/>
  <VelocityLine PositionA="0 0 1" PositionB="0 0 2"/>
</EffectParticleEX>
)";

} // namespace

TEST_F(EffectParts, EveryPartKindLeavesOgreAsItWasOverManyCycles)
{
    StartEffects({{"all.eff", Def("all", kEveryPart)}});
    const OgreCounts before = Counts();
    for (int cycle = 0; cycle < 20; ++cycle) {
        CGAEffectNode* node = m_Manager->CreateEffect("all", "all_" + std::to_string(cycle));
        ASSERT_NE(node, nullptr);
        // The ribbon samples a moving node.
        for (int frame = 0; frame < 4; ++frame) {
            node->SetPosition(Ogre::Vector3(0.5f * static_cast<float>(frame), 0, 0));
            g_TimeMilliseconds += 15;
            m_Manager->Update();
        }
        if (cycle == 0) {
            ASSERT_EQ(node->GetParts().size(), 8u);
            const OgreCounts during = Counts();
            EXPECT_GT(during.entities, before.entities);
            EXPECT_GT(during.billboardSets, before.billboardSets);
            EXPECT_GT(during.particleSystems, before.particleSystems);
            EXPECT_GT(during.manualObjects, before.manualObjects);
            EXPECT_GT(during.materials, before.materials);
            // Every part object hangs in the scene after the first update.
            auto* billboard = FindPart<CGAEffectBillboard>(node);
            ASSERT_NE(billboard, nullptr);
            EXPECT_TRUE(billboard->GetBillboardSet()->isAttached());
            EXPECT_EQ(billboard->GetBillboardSet()->getRenderQueueGroup(), 72);
            EXPECT_FALSE(billboard->GetBillboardSet()->getCastShadows());
            EXPECT_FLOAT_EQ(billboard->GetBillboardSet()->getRenderingDistance(), 1024.0f);
            auto* link = FindPart<CGAEffectLink>(node);
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->GetLinkNode()->getParent(), m_Manager->GetRootNode());
            EXPECT_EQ(link->GetEntity()->getParentSceneNode(), link->GetLinkNode());
            auto* ex = FindPart<CGAEffectParticleEX>(node);
            ASSERT_NE(ex, nullptr);
            EXPECT_FALSE(ex->GetSnapshots().empty());
        }
        m_Manager->DestroyEffect(node->GetName());
        EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
    }
    EXPECT_EQ(Counts(), before);
    EXPECT_TRUE(GeneratedNodesLeft(20000).empty()) << GeneratedNodesLeft(20000).front();
}

TEST_F(EffectParts, MaterialChannelsFollowTheirKeysOverTime)
{
    StartEffects({});
    CGAEffectBillboard part;
    part.Create(0);
    ASSERT_TRUE(part.SetMaterialName("test/glow", true));
    const Ogre::MaterialPtr clone = part.GetMaterial();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone->getName(), "test/glow");
    Ogre::Pass* pass = clone->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getTextureUnitState(0)->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_POINT);
    EXPECT_FALSE(clone->getReceiveShadows());

    // Keys at 0 and 1 of a 1 s track, linear.
    const std::vector<CGAEffectKey2> down = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    const std::vector<CGAEffectKey2> up = {{0.0f, 0.0f}, {90.0f, 1.0f}};
    part.SetAnimScalar(down, CGAEffectMaterial::kOpacity, 1.0f, false, true);
    part.SetAnimScalar(up, CGAEffectMaterial::kRotate, 1.0f, false, true);
    part.SetAnimScalar(down, CGAEffectMaterial::kScrollU, 1.0f, false, true);
    EXPECT_TRUE(part.SetAnimVector({{1.0f, 0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 1.0f, 1.0f}},
                                   CGAEffectMaterial::kEmissiveRgb, 1.0f, false, true));
    // A vector channel code given one-number keys, and unknown codes, do nothing.
    const size_t animations = m_Ogre->scene()->getAnimations().size();
    part.SetAnimScalar(down, CGAEffectMaterial::kEmissiveRgb, 1.0f, false, true);
    part.SetAnimScalar(down, 8, 1.0f, false, true);
    part.SetAnimVector({{1, 1, 1, 0}}, CGAEffectMaterial::kOpacity, 1.0f, false, true);
    EXPECT_EQ(m_Ogre->scene()->getAnimations().size(), animations);

    g_FrameSeconds = 0.25f;
    part.UpdateAnimation();
    part.UpdateAnimation();
    EXPECT_NEAR(pass->getDiffuse().a, 0.5f, 1e-4f);
    EXPECT_NEAR(pass->getAmbient().a, 0.5f, 1e-4f);
    EXPECT_NEAR(pass->getSpecular().a, 0.5f, 1e-4f);
    EXPECT_NEAR(pass->getSelfIllumination().r, 0.5f, 1e-4f);
    EXPECT_NEAR(pass->getSelfIllumination().b, 0.5f, 1e-4f);
    EXPECT_NEAR(pass->getSelfIllumination().a, 0.5f, 1e-4f);
    EXPECT_NEAR(pass->getTextureUnitState(0)->getTextureRotate().valueDegrees(), 45.0f, 1e-3f);
    EXPECT_NEAR(pass->getTextureUnitState(0)->getTextureUScroll(), 0.5f, 1e-4f);

    // A grey EMISSIVE wins over EMISSIVE_RGB; a second track of a code replaces the first.
    part.SetAnimScalar({{0.2f, 0.0f}, {0.2f, 1.0f}}, CGAEffectMaterial::kEmissive, 1.0f, false, true);
    part.SetAnimScalar({{0.8f, 0.0f}, {0.8f, 1.0f}}, CGAEffectMaterial::kEmissive, 1.0f, false, true);
    EXPECT_EQ(m_Ogre->scene()->getAnimations().size(), animations + 1);
    part.UpdateAnimation();
    EXPECT_NEAR(pass->getSelfIllumination().r, 0.8f, 1e-4f);
    EXPECT_NEAR(pass->getSelfIllumination().b, 0.8f, 1e-4f);
    g_FrameSeconds = 0.015f;
}

// Each channel name a script may give drives its own channel and no other.
TEST_F(EffectParts, ScriptChannelNamesReachTheirChannels)
{
    const std::pair<const char*, int> names[] = {
        {"EMISSIVE", CGAEffectMaterial::kEmissive}, {"EMISSIVE_RGB", CGAEffectMaterial::kEmissiveRgb},
        {"OPACITY", CGAEffectMaterial::kOpacity},   {"SCROLL_U", CGAEffectMaterial::kScrollU},
        {"SCROLL_V", CGAEffectMaterial::kScrollV},  {"SCALE_U", CGAEffectMaterial::kScaleU},
        {"SCALE_V", CGAEffectMaterial::kScaleV},    {"ROTATE", CGAEffectMaterial::kRotate},
    };
    std::map<std::string, std::string> files;
    for (const auto& name : names)
        files.insert({std::string(name.first) + ".eff",
                         Def(name.first, std::string(R"(<SetLifeTime Time="10"/>
<EffectBillboard><AddBillboard TextIndex="0" Ared="1 1 0" Position="0 0 0" Colour="1 1 1"/>
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
  <SetMaterialAnim Type=")") + name.first +
                                                 R"(" Length="2" Loop="false" Linear="true">)" +
                                                 (name.second == CGAEffectMaterial::kEmissiveRgb
                                                      ? R"(<K Value="0 0 0 0"/><K Value="1 1 1 1"/>)"
                                                      : R"(<K Value="0 0"/><K Value="1 1"/>)") +
                                                 R"(</SetMaterialAnim>
</EffectBillboard>)")});
    StartEffects(files);
    for (const auto& name : names) {
        SCOPED_TRACE(name.first);
        CGAEffectNode* node = m_Manager->CreateEffect(name.first);
        ASSERT_NE(node, nullptr);
        auto* billboard = FindPart<CGAEffectBillboard>(node);
        ASSERT_NE(billboard, nullptr);
        for (int code = 0; code < CGAEffectMaterial::kChannelCount; ++code) {
            const CGAEffectAnimTrack* track = billboard->GetChannel(code);
            EXPECT_EQ(track && track->IsBuilt(), code == name.second) << "channel " << code;
        }
    }
}

// A script's material channel with Linear="false" runs the spline through its
// keys: a closed 0, 1, 0 curve over 2 s eases out of 0 (0.15625 at 0.25 s, where a
// straight line would read 0.25) and holds 0 from its end on.
TEST_F(EffectParts, ScriptMaterialChannelsCurveWhenNotLinear)
{
    StartEffects({{"fade.eff", Def("fade", R"(<SetLifeTime Time="10"/>
<EffectBillboard><AddBillboard TextIndex="0" Ared="1 1 0" Position="0 0 0" Colour="1 1 1"/>
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
  <SetMaterialAnim Type="OPACITY" Length="2" Loop="false" Linear="false"><K Value="0 0"/><K Value="1 0.5"/><K Value="0 1"/></SetMaterialAnim>
</EffectBillboard>)")}});
    g_FrameSeconds = 0.0f;
    CGAEffectNode* node = m_Manager->CreateEffect("fade");
    ASSERT_NE(node, nullptr);
    auto* billboard = FindPart<CGAEffectBillboard>(node);
    ASSERT_NE(billboard, nullptr);
    const Ogre::Pass* pass = billboard->GetMaterial()->getTechnique(0)->getPass(0);
    m_Manager->Update();
    EXPECT_NEAR(pass->getDiffuse().a, 0.0f, 1e-4f);
    const std::pair<float, float> reads[] = {{0.25f, 0.15625f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 0.15625f},
                                             {1.0f, 0.0f}};
    float at = 0.0f;
    for (const auto& read : reads) {
        g_FrameSeconds = read.first;
        at += read.first;
        m_Manager->Update();
        EXPECT_NEAR(pass->getDiffuse().a, read.second, 1e-3f) << "at " << at << " s";
    }
    g_FrameSeconds = 0.015f;
}

// Every part that carries a material runs its channels in its own update.
TEST_F(EffectParts, EveryMaterialPartRunsItsChannelsEachFrame)
{
    const std::string fade = R"(<SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
      <SetMaterialAnim Type="OPACITY" Length="1" Loop="false" Linear="true"><K Value="1 0"/><K Value="0 1"/></SetMaterialAnim>)";
    StartEffects({{"fade.eff", Def("fade", "<SetLifeTime Time=\"-1\"/>"
                                           "<EffectEntity FileName=\"link.mesh\">" + fade + "</EffectEntity>"
                                           "<EffectBillboard>" + fade + "</EffectBillboard>"
                                           "<EffectParticle FileName=\"test/sparks\">" + fade + "</EffectParticle>"
                                           "<EffectLink Repeat=\"true\" VScale=\"1\">" + fade + "</EffectLink>"
                                           "<EffectRibbon MaterialName=\"test/glow\" Sub=\"4\" Sub_Time=\"0\" Density=\"0\" "
                                           "Colour=\"1 1 1 1\" Position_1=\"0 1 0\" Position_2=\"0 -1 0\">" + fade +
                                           "</EffectRibbon>"
                                           "<EffectProjection MaterialName=\"test/glow\" Density=\"1\">" + fade +
                                           "</EffectProjection>")}});
    CGAEffectNode* node = m_Manager->CreateEffect("fade");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetParts().size(), 6u);
    g_FrameSeconds = 0.25f;
    EffectFrames(2);
    g_FrameSeconds = 0.015f;
    for (CGAEffectObject* part : node->GetParts()) {
        auto* material = dynamic_cast<CGAEffectMaterial*>(part);
        ASSERT_NE(material, nullptr);
        ASSERT_TRUE(material->GetMaterial());
        EXPECT_NEAR(material->GetMaterial()->getTechnique(0)->getPass(0)->getDiffuse().a, 0.5f, 1e-4f)
            << part->GetName();
    }
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();

    // Hiding the node hides what each part draws with.
    auto drawn = [](CGAEffectObject* part) -> Ogre::MovableObject* {
        if (auto* p = dynamic_cast<CGAEffectEntity*>(part))
            return p->GetEntity();
        if (auto* p = dynamic_cast<CGAEffectBillboard*>(part))
            return p->GetBillboardSet();
        if (auto* p = dynamic_cast<CGAEffectParticle*>(part))
            return p->GetParticleSystem();
        if (auto* p = dynamic_cast<CGAEffectLink*>(part))
            return p->GetEntity();
        if (auto* p = dynamic_cast<CGAEffectRibbon*>(part))
            return p->GetManualObject();
        if (auto* p = dynamic_cast<CGAEffectProjection*>(part))
            return p->GetManualObject();
        return nullptr;
    };
    for (bool visible : {false, true}) {
        node->SetVisible(visible);
        for (CGAEffectObject* part : node->GetParts()) {
            ASSERT_NE(drawn(part), nullptr);
            EXPECT_EQ(drawn(part)->getVisible(), visible) << drawn(part)->getMovableType();
        }
    }
}

// A decal's projection keys are (x, y, time fraction): each sits at its fraction
// of the length, out of script order or not.
TEST_F(EffectParts, ProjectionKeysSitAtTheirFractionOfTheLength)
{
    StartEffects({{"decal.eff", Def("decal", R"(<SetLifeTime Time="10"/>
<EffectProjection MaterialName="test/glow" Density="1">
  <SetProjectionAnim Length="4" Loop="false" Linear="true"><K Value="3 5 0.5"/><K Value="1 2 0"/><K Value="7 9 1"/></SetProjectionAnim>
</EffectProjection>)")}});
    CGAEffectNode* node = m_Manager->CreateEffect("decal");
    ASSERT_NE(node, nullptr);
    auto* decal = FindPart<CGAEffectProjection>(node);
    ASSERT_NE(decal, nullptr);
    const Ogre::NodeAnimationTrack* track = decal->GetProjectionTrack().Track;
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->getNumKeyFrames(), 3u);
    const struct {
        float time, x, y;
    } keys[] = {{0.0f, 1.0f, 2.0f}, {2.0f, 3.0f, 5.0f}, {4.0f, 7.0f, 9.0f}};
    for (unsigned short i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto* key = static_cast<const Ogre::TransformKeyFrame*>(track->getKeyFrame(i));
        EXPECT_FLOAT_EQ(key->getTime(), keys[i].time);
        EXPECT_FLOAT_EQ(key->getTranslate().x, keys[i].x);
        EXPECT_FLOAT_EQ(key->getTranslate().y, keys[i].y);
    }
}

TEST_F(EffectParts, MaterialsAreClonedReplacedAndRemovedButNeverShared)
{
    StartEffects({});
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    const size_t count = Counts().materials;
    {
        CGAEffectEntity entity;
        ASSERT_TRUE(entity.Create("link.mesh", 0));
        // The mesh's own material is borrowed, not cloned.
        const Ogre::MaterialPtr own = entity.GetEntity()->getSubEntity(0)->getMaterial();
        EXPECT_EQ(entity.GetMaterial(), own);
        EXPECT_FALSE(entity.OwnsMaterial());
        // Empty and unknown names keep what the part holds.
        EXPECT_FALSE(entity.SetMaterialName("", true));
        EXPECT_FALSE(entity.SetMaterialName("no/such", true));
        EXPECT_EQ(entity.GetMaterial(), own);
        ASSERT_TRUE(entity.SetMaterialName("test/glow", true));
        const std::string first = entity.GetMaterial()->getName();
        ASSERT_TRUE(entity.SetMaterialName("test/glow", true));
        EXPECT_FALSE(materials.resourceExists(first, "Main"));
        EXPECT_EQ(entity.GetEntity()->getSubEntity(0)->getMaterial(), entity.GetMaterial());
        // Passes and texture units that do not exist are refused, the first one
        // past the last (one pass, one unit here) included.
        EXPECT_FALSE(entity.SetTexture("x.tga", 1, 0));
        EXPECT_FALSE(entity.SetTexture("x.tga", 0, 1));
        EXPECT_FALSE(entity.SetTexture("x.tga", 0, 3));
        EXPECT_FALSE(entity.SetTexture("x.tga", -1, 0));
        EXPECT_FALSE(entity.SetTexture("x.tga", 0, -1));
        EXPECT_TRUE(entity.SetTexture("x.tga", 0, 0));
        EXPECT_EQ(entity.GetMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName(),
                  "x.tga");
    }
    // Only the clones went: the mesh's shared material stays.
    EXPECT_EQ(Counts().materials, count);
    EXPECT_TRUE(materials.getByName("BaseWhite", Ogre::RGN_AUTODETECT));
    {
        // The entity was hidden from "RttTex" while it lived.
        CGAEffectEntity entity;
        ASSERT_TRUE(entity.Create("link.mesh", 0));
        ASSERT_TRUE(entity.SetMaterialName("test/glow", true));
        entity.SetTexture("RttTex", 0, 0);
        EXPECT_EQ(m_Manager->GetRttHiddenCount(), 1u);
    }
    EXPECT_EQ(m_Manager->GetRttHiddenCount(), 0u);
}

TEST_F(EffectParts, RenderQueueGroupsStayWithinOgresRange)
{
    const struct {
        int offset, group;
    } kCases[] = {{0, 70}, {5, 75}, {35, 105}, {36, 105}, {1000, 105}, {-70, 0}, {-71, 0}, {-100000, 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(EffectRenderQueue(c.offset), c.group) << c.offset;
    StartEffects({{"rq.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="rq"><EffectBillboard RQ="80"/><EffectEntity FileName="link.mesh" RQ="-5"/></EffectSystem>
      <EffectSystem EffectName="plain"><EffectBillboard/><EffectEntity FileName="link.mesh"/></EffectSystem>)") + "</E>"}});
    CGAEffectNode* node = m_Manager->CreateEffect("rq");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(FindPart<CGAEffectBillboard>(node)->GetBillboardSet()->getRenderQueueGroup(), 105);
    EXPECT_EQ(FindPart<CGAEffectEntity>(node)->GetEntity()->getRenderQueueGroup(), 65);
    // Without an offset a part draws in group 70 (71 is the water's).
    CGAEffectNode* plain = m_Manager->CreateEffect("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(FindPart<CGAEffectBillboard>(plain)->GetBillboardSet()->getRenderQueueGroup(), 70);
    EXPECT_EQ(FindPart<CGAEffectEntity>(plain)->GetEntity()->getRenderQueueGroup(), 70);
}

TEST_F(EffectParts, ParticleEmissionFollowsItsTrackOncePerEmitter)
{
    StartEffects({});
    CGAEffectParticle part;
    ASSERT_TRUE(part.Create("test/sparks", 0));
    Ogre::ParticleSystem* system = part.GetParticleSystem();
    ASSERT_EQ(system->getNumEmitters(), 2u);
    // The template's material is held, not cloned, and stays with the template.
    EXPECT_EQ(part.GetMaterial()->getName(), "test/glow");
    Ogre::SceneNode* node = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("particle_parent");
    part.SetParentNode(node);
    // Factor -0.5 at 0 s, 2 at 1 s; with two emitters the track runs at double speed.
    part.SetParticleEmissionRateAnim({{-0.5f, 0.0f}, {2.0f, 1.0f}}, 1.0f, false, true);
    g_FrameSeconds = 0.0f;
    part.Update();
    EXPECT_TRUE(system->isAttached());
    EXPECT_FLOAT_EQ(system->getEmitter(0)->getEmissionRate(), 0.0f);
    EXPECT_FLOAT_EQ(system->getEmitter(1)->getEmissionRate(), 0.0f);
    g_FrameSeconds = 0.25f;
    part.Update();
    // Emitter 0 reads the track at 0.25 s, emitter 1 at 0.5 s.
    EXPECT_NEAR(system->getEmitter(0)->getEmissionRate(), 100.0f * (-0.5f + 2.5f * 0.25f), 1e-3f);
    EXPECT_NEAR(system->getEmitter(1)->getEmissionRate(), 100.0f * (-0.5f + 2.5f * 0.5f), 1e-3f);
    part.Update();
    EXPECT_NEAR(system->getEmitter(1)->getEmissionRate(), 200.0f, 1e-3f);
    g_FrameSeconds = 0.015f;
}

TEST_F(EffectParts, LibraryParticlesSwapYAndZBothWays)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    CGAEffectParticleEX part;
    ASSERT_TRUE(part.CreateBillboards(10, false, 0));
    part.SetParentNode(parent);
    part.SourcePoint(1.0f / 0.015f, Ogre::Vector3(1, 2, 3)); // one particle a frame
    part.SetSize(Ogre::Vector3(1, 2, 3), Ogre::Vector3(1, 2, 3));
    part.VelocityLine(Ogre::Vector3(0, 4, 0), Ogre::Vector3(0, 4, 0));
    part.EndActions();
    g_FrameSeconds = 0.015f;
    part.Update();
    ASSERT_EQ(part.GetSnapshots().size(), 1u);
    // In the library the point is (1, 3, 2) and the velocity points along its z.
    float position[3], velocity[3], size[3];
    ASSERT_EQ(part.GetContext().GetParticles(0, 1, position, nullptr, velocity, size, nullptr), 1);
    EXPECT_NEAR(position[0], 1.0f, 1e-4f);
    EXPECT_NEAR(position[2], 2.0f + 4.0f * 0.015f, 1e-4f);
    EXPECT_NEAR(position[1], 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(velocity[2], 4.0f);
    const ParticleSnapshot& s = part.GetSnapshots()[0];
    // Drawn at its position plus its birth position, in scene axes.
    EXPECT_NEAR(s.Position.x, 2.0f, 1e-4f);
    EXPECT_NEAR(s.Position.y, 4.0f + 4.0f * 0.015f, 1e-4f);
    EXPECT_NEAR(s.Position.z, 6.0f, 1e-4f);
    EXPECT_FLOAT_EQ(s.Velocity.y, 4.0f);
    // Sizes go in as written and come back swapped: 1 wide, 3 high.
    EXPECT_FLOAT_EQ(s.Size.x, 1.0f);
    EXPECT_FLOAT_EQ(s.Size.y, 3.0f);
    // The part and the set are culled by bounds that hold where the particle is drawn.
    EXPECT_TRUE(part.getBoundingBox().contains(s.Position));
    EXPECT_TRUE(part.GetBillboardSet()->getBoundingBox().contains(s.Position));
    EXPECT_EQ(part.GetOwnNode()->getParent(), parent);
    EXPECT_EQ(part.getParentSceneNode(), parent);
}

// A particle's spin gathers its rotational velocity once per update, in degrees.
TEST_F(EffectParts, ParticleSpinGathersItsRotationEveryFrame)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    CGAEffectParticleEX part;
    ASSERT_TRUE(part.CreateBillboards(10, false, 0));
    part.SetParentNode(parent);
    part.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
    part.RotVelocity(Ogre::Vector3(1, 2, 3), Ogre::Vector3(1, 2, 3));
    part.EndActions();
    g_FrameSeconds = 0.015f;
    for (int frame = 0; frame < 3; ++frame)
        part.Update();
    ASSERT_EQ(part.GetSpins().size(), 3u);
    EXPECT_TRUE(part.GetSpins()[0].positionEquals(Ogre::Vector3(3, 6, 9), 1e-4f)) << part.GetSpins()[0];
    EXPECT_TRUE(part.GetSpins()[2].positionEquals(Ogre::Vector3(1, 2, 3), 1e-4f)) << part.GetSpins()[2];
}

// Per-particle effect nodes: one live node of the named effect per particle, at
// the particle's drawn place beside the parent node; the part's end ends them.
TEST_F(EffectParts, ParticlesCarryEffectNodes)
{
    StartEffects({{"s.eff", Def("spark", "<SetLifeTime Time=\"5\"/>")}});
    ASSERT_NE(m_Manager->CreateEffect("spark"), nullptr); // indexed and preloaded
    m_Manager->DestroyAllEffects();
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    parent->setPosition(10, 0, 0);
    parent->_update(false, true);
    auto part = std::make_unique<CGAEffectParticleEX>();
    ASSERT_TRUE(part->CreateEffectNodes(5, "spark", false, 0));
    EXPECT_EQ(part->GetMode(), CGAEffectParticleEX::Mode::kEffectNodes);
    part->SetParentNode(parent);
    part->SourcePoint(1.0f / 0.015f, Ogre::Vector3(1, 0, 0)); // one particle a frame
    part->EndActions();
    g_FrameSeconds = 0.015f;
    for (int frame = 0; frame < 2; ++frame) {
        part->Update();
        part->_updateRenderQueue(nullptr);
    }
    ASSERT_EQ(part->GetEffectNodes().size(), 2u);
    EXPECT_EQ(m_Manager->GetEffectCount(), 2u);
    for (CGAEffectNode* node : part->GetEffectNodes()) {
        EXPECT_EQ(node->GetEffectName(), "spark");
        // Drawn at position plus birth position, beside the parent node.
        EXPECT_TRUE(node->GetPosition().positionEquals(Ogre::Vector3(12, 0, 0), 1e-4f)) << node->GetPosition();
    }
    // A node that ends on its own is let go of.
    part->GetEffectNodes().front()->SetLifeTime(0.0f);
    m_Manager->Update();
    part->Update();
    part->_updateRenderQueue(nullptr);
    // Three particles, three nodes: the ended one is forgotten and new ones made.
    ASSERT_EQ(part->GetEffectNodes().size(), 3u);
    const std::set<CGAEffectNode*> distinct(part->GetEffectNodes().begin(), part->GetEffectNodes().end());
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_EQ(m_Manager->GetEffectCount(), 3u);
    part.reset();
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetEffectCount(), 0u) << "the part's end ends its nodes";
}

// Colour keys give (r, g, b) and alpha at an age; size keys a growth per second
// (x, y, z as written) up to their age. From a script they reach each particle.
TEST_F(EffectParts, ScriptedColourAndSizeKeysFollowEachParticlesAge)
{
    StartEffects({{"k.eff", Def("k", R"(<SetLifeTime Time="-1"/>
      <EffectParticleEX Type="Billboard" Amount="1" WorldAxis="false" Mesh="">
        <SourcePoint Rate="1000" PositionA="0 0 0"/>
        <SetSize SizeA="0.5 0.5 0.5" SizeB="0.5 0.5 0.5"/>
        <ColourAnim><K Value="1 0.5 0 1" Time="0"/><K Value="0 0.5 1 0" Time="1"/></ColourAnim>
        <SizeAnim><K Value="1 2 3 0" Time="0.06"/><K Value="0 0 0 0" Time="100"/></SizeAnim>
      </EffectParticleEX>)")}});
    CGAEffectNode* node = m_Manager->CreateEffect("k");
    ASSERT_NE(node, nullptr);
    auto* part = FindPart<CGAEffectParticleEX>(node);
    ASSERT_NE(part, nullptr);
    g_FrameSeconds = 0.015f;
    EffectFrames(21);
    // One particle (the group holds one), 0.3 s old.
    ASSERT_EQ(part->GetSnapshots().size(), 1u);
    const ParticleSnapshot& s = part->GetSnapshots()[0];
    EXPECT_NEAR(s.Colour.r, 0.7f, 0.03f);
    EXPECT_FLOAT_EQ(s.Colour.g, 0.5f);
    EXPECT_NEAR(s.Colour.r + s.Colour.b, 1.0f, 1e-5f);
    EXPECT_NEAR(s.Colour.a, s.Colour.r, 1e-5f);
    // Grown for 0.06 s at (1, 2, 3) a second, then not at all; read back swapped.
    const Ogre::Vector3 grown = s.Size - Ogre::Vector3(0.5f);
    EXPECT_NEAR(grown.x, 0.06f, 0.016f);
    EXPECT_NEAR(grown.y, 3.0f * grown.x, 1e-5f);
    EXPECT_NEAR(grown.z, 2.0f * grown.x, 1e-5f);
    // The part is culled by a box around the drawn particle, half its largest
    // size on each side, and no larger.
    const float half = 0.5f * std::max({s.Size.x, s.Size.y, s.Size.z});
    EXPECT_TRUE(part->getBoundingBox().getMinimum().positionEquals(s.Position - Ogre::Vector3(half), 1e-5f))
        << part->getBoundingBox();
    EXPECT_TRUE(part->getBoundingBox().getMaximum().positionEquals(s.Position + Ogre::Vector3(half), 1e-5f))
        << part->getBoundingBox();
    EXPECT_NEAR(part->getBoundingRadius(), s.Position.length() + half, 1e-5f);
}

TEST_F(EffectParts, WorldAxisParticlesStayWhereTheyWereEmitted)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    parent->setPosition(10, 0, 0);
    for (bool worldAxis : {false, true}) {
        SCOPED_TRACE(worldAxis);
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateBillboards(10, worldAxis, 0));
        part.SetParentNode(parent);
        part.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
        part.EndActions();
        part.Update();
        ASSERT_EQ(part.GetSnapshots().size(), 1u);
        // World axes carry the emitter's world position; local ones move with the node.
        EXPECT_FLOAT_EQ(part.GetSnapshots()[0].Position.x, worldAxis ? 10.0f : 0.0f);
    }
}

TEST_F(EffectParts, MeshEntitiesBeyondTheLiveCountLeaveTheScene)
{
    StartEffects({{"m.eff", Def("m", R"(<EffectParticleEX Type="Mesh" Amount="5" WorldAxis="false" Mesh="link.mesh">
        <SourcePoint Rate="200" PositionA="0 0 0"/><SetAge Age="0.1"/></EffectParticleEX>)")}});
    CGAEffectNode* node = m_Manager->CreateEffect("m");
    ASSERT_NE(node, nullptr);
    auto* part = FindPart<CGAEffectParticleEX>(node);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->GetEntries().size(), 5u);
    m_Manager->Update();
    const size_t live = part->GetSnapshots().size();
    ASSERT_GT(live, 0u);
    ASSERT_LT(live, 5u);
    part->_updateRenderQueue(nullptr);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(part->GetEntries()[i].Node->getParent() != nullptr, i < live) << i;
}

// A mesh particle turns to face its flight only when the script asks for it,
// and plays its mesh's first animation, looping, at the frame's pace.
TEST_F(EffectParts, MeshEntitiesFaceTheirFlightOnlyWhenAskedAndPlayTheirAnimation)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    for (bool meshDir : {false, true}) {
        SCOPED_TRACE(meshDir);
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateMeshEntities(2, "unit_body.mesh", false, 0));
        EXPECT_FALSE(part.SetTexture("other.tga", 0, 0)) << "no material named yet: nothing to texture";
        part.SetParentNode(parent);
        part.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
        part.VelocityLine(Ogre::Vector3(1, 0, 0), Ogre::Vector3(1, 0, 0));
        if (meshDir)
            part.SetMeshDir(true);
        part.EndActions();
        g_FrameSeconds = 0.1f;
        for (int frame = 0; frame < 10; ++frame) {
            part.Update();
            part._updateRenderQueue(nullptr);
        }
        ASSERT_EQ(part.GetSnapshots().size(), 2u);
        const MeshParticleEntry& entry = part.GetEntries()[0];
        EXPECT_EQ(entry.Node->getPosition(), part.GetSnapshots()[0].Position);
        EXPECT_NE(part.GetSnapshots()[0].Position, Ogre::Vector3::ZERO);
        const Ogre::Vector3 facing = entry.Node->_getDerivedOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z;
        EXPECT_TRUE(facing.positionEquals(meshDir ? Ogre::Vector3::UNIT_X : Ogre::Vector3::NEGATIVE_UNIT_Z, 1e-4f))
            << facing;
        // The first state by name is "attack", 0.8 s long: after 1 s it has looped.
        Ogre::AnimationStateSet* states = entry.Entity->getAllAnimationStates();
        ASSERT_NE(states, nullptr);
        Ogre::AnimationState* first = states->getAnimationStateIterator().getNext();
        EXPECT_EQ(first->getAnimationName(), "attack");
        EXPECT_TRUE(first->getEnabled());
        EXPECT_TRUE(first->getLoop());
        EXPECT_NEAR(first->getTimePosition(), 1.0f - 0.8f, 1e-4f);
        g_FrameSeconds = 0.015f;
        // Each entry's clone takes a texture at a pass and unit it has, and only there.
        ASSERT_TRUE(part.SetMaterialName("test/glow", true));
        EXPECT_FALSE(part.SetTexture("other.tga", 1, 0));
        EXPECT_FALSE(part.SetTexture("other.tga", 0, 1));
        EXPECT_TRUE(part.SetTexture("other.tga", 0, 0));
        for (const MeshParticleEntry& e : part.GetEntries())
            EXPECT_EQ(e.Material->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName(), "other.tga");
    }
}

TEST_F(EffectParts, BillboardPartsHoldEveryBillboardTheyList)
{
    // The set's pool is sized to the listed billboards; a row the script refuses
    // still counts, and none at all still leaves a usable set.
    const char kThree[] = R"(<EffectBillboard>
          <AddBillboard TextIndex="0" Ared="1 1 0" Position="0 1 0" Colour="1 1 1"/>
          <AddBillboard TextIndex="0" Ared="1 1 0" Position="0 2 0" Colour="1 1 1"/>
          <AddBillboard Ared="1 1 0"/>
          <AddBillboard TextIndex="0" Ared="1 1 0" Position="0 3 0" Colour="1 1 1"/>
        </EffectBillboard>)";
    StartEffects({{"three.eff", Def("three", kThree)}, {"none.eff", Def("none", "<EffectBillboard/>")}});
    CGAEffectNode* three = m_Manager->CreateEffect("three");
    ASSERT_NE(three, nullptr);
    Ogre::BillboardSet* set = FindPart<CGAEffectBillboard>(three)->GetBillboardSet();
    ASSERT_EQ(set->getNumBillboards(), 3u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(set->getBillboard(i)->getPosition().y, static_cast<float>(i + 1)) << i;
    CGAEffectNode* none = m_Manager->CreateEffect("none");
    ASSERT_NE(none, nullptr);
    auto* empty = FindPart<CGAEffectBillboard>(none);
    EXPECT_EQ(empty->GetBillboardSet()->getNumBillboards(), 0u);
    EXPECT_TRUE(empty->AddBillboard(Ogre::Vector2(1, 1), Ogre::Vector3::ZERO, Ogre::ColourValue::White, 0));
    EXPECT_TRUE(empty->AddBillboard(Ogre::Vector2(1, 1), Ogre::Vector3::ZERO, Ogre::ColourValue::White, 0));
    EXPECT_EQ(empty->GetBillboardSet()->getNumBillboards(), 2u);
}

TEST_F(EffectParts, BadPartScriptsAreReportedAndBuildNothing)
{
    StartEffects({{"bad.eff", Def("bad", R"(
        <EffectEntity FileName="missing.mesh"/>
        <EffectParticle FileName="no/template"/>
        <EffectParticleEX Type="Billboard" Amount="0" WorldAxis="false" Mesh=""/>
        <EffectParticleEX Type="Mesh2" Amount="3" WorldAxis="false" Mesh="missing.mesh"/>
        <EffectParticleEX Type="Billboard" Amount="3" WorldAxis="false" Mesh="">
          <SourceSphere Rate="1" PositionA="0 0 0" In="0" Out="-1"/>
          <ColourAnim><K Value="1 1 1"/></ColourAnim>
        </EffectParticleEX>
        <EffectParticleEX Type="Billboard" Amount="3"/>
        <EffectBillboard>
          <AddBillboard TextIndex="7" Ared="2 3" Position="0 0 0" Colour="1 1 1"/>
          <SetMaterialAnim Type="OPACITY" Length="1" Loop="true" Linear="true"><K Value="1 0"/></SetMaterialAnim>
          <SetMaterialName MaterialName="no/such" MaterialCopy="true"/>
        </EffectBillboard>
        <EffectRibbon MaterialName="test/glow" Sub="4" Sub_Time="0" Density="0" Colour="1 1 1 1" Position_1="0 1 0" Position_2="0 -1 0">
          <SetMaterialName MaterialName="no/ribbon" MaterialCopy="true"/>
        </EffectRibbon>)")}});
    const OgreCounts before = Counts();
    CGAEffectNode* node = m_Manager->CreateEffect("bad");
    ASSERT_NE(node, nullptr);
    // The billboard part, the Amount-3 particle part and the ribbon are built; the rest is refused.
    EXPECT_EQ(node->GetParts().size(), 3u);
    EXPECT_TRUE(Logged("missing.mesh"));
    EXPECT_TRUE(Logged("no/template"));
    EXPECT_TRUE(Logged("Amount 0"));
    EXPECT_TRUE(Logged("negative") || Logged("radius"));
    EXPECT_TRUE(Logged("needs a Value of 4 numbers and a Time"));
    EXPECT_TRUE(Logged("lacks the attribute WorldAxis"));
    EXPECT_TRUE(Logged("has no material"));
    EXPECT_TRUE(Logged("no material no/such"));
    EXPECT_TRUE(Logged("no material no/ribbon"));
    auto* billboard = FindPart<CGAEffectBillboard>(node);
    ASSERT_NE(billboard, nullptr);
    Ogre::Billboard* b = billboard->GetBillboardSet()->getBillboard(0);
    // "2 3" is no vector: a 0 x 0 billboard; the index past the table reads as 0.
    EXPECT_FLOAT_EQ(b->getOwnWidth(), 0.0f);
    EXPECT_EQ(b->getTexcoordIndex(), 0);
    EXPECT_FALSE(billboard->GetMaterial());
    EffectFrames(3);
    m_Manager->DestroyEffect(node->GetName());
    EXPECT_EQ(Counts(), before);
}

namespace {

// The positions and texture coordinates of a manual object's first section, in
// the order position, texture coordinate, colour that parts write them.
struct SectionVertices {
    std::vector<Ogre::Vector3> Positions;
    std::vector<Ogre::Vector2> Uv;
    std::vector<Ogre::ColourValue> Colours;
    size_t Indices = 0;
    std::vector<Ogre::uint32> IndexList;
};

// The indices of index data, 16 or 32 bits wide.
std::vector<Ogre::uint32> ReadIndices(const Ogre::IndexData* data)
{
    std::vector<Ogre::uint32> out;
    if (!data || !data->indexBuffer)
        return out;
    Ogre::HardwareBufferLockGuard lock(data->indexBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    const bool wide = data->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
    for (size_t i = data->indexStart; i < data->indexStart + data->indexCount; ++i)
        out.push_back(wide ? static_cast<const Ogre::uint32*>(lock.pData)[i]
                           : static_cast<const Ogre::uint16*>(lock.pData)[i]);
    return out;
}

// The positions (or the first texture coordinates, as x and y) of vertex data.
std::vector<Ogre::Vector3> ReadPositions(const Ogre::VertexData* data,
                                         Ogre::VertexElementSemantic semantic = Ogre::VES_POSITION)
{
    std::vector<Ogre::Vector3> out;
    const Ogre::VertexElement* pos = data->vertexDeclaration->findElementBySemantic(semantic);
    Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(pos->getSource());
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    for (size_t v = data->vertexStart; v < data->vertexStart + data->vertexCount; ++v) {
        const float* p = reinterpret_cast<const float*>(static_cast<const char*>(lock.pData) +
                                                        v * buffer->getVertexSize() + pos->getOffset());
        out.emplace_back(p[0], p[1], semantic == Ogre::VES_POSITION ? p[2] : 0.0f);
    }
    return out;
}

using Triangle = std::array<Ogre::Vector3, 3>;

// Every whole triangle of a mesh, submesh by submesh, as its corner positions
// or, with VES_TEXTURE_COORDINATES, its corners' texture coordinates.
std::vector<Triangle> MeshTriangles(const std::string& name,
                                    Ogre::VertexElementSemantic semantic = Ogre::VES_POSITION)
{
    std::vector<Triangle> out;
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load(name, "Main");
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        const std::vector<Ogre::Vector3> at =
            ReadPositions(sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData, semantic);
        const std::vector<Ogre::uint32> indices = ReadIndices(sub->indexData);
        for (size_t i = 0; i + 2 < indices.size(); i += 3)
            out.push_back({at[indices[i]], at[indices[i + 1]], at[indices[i + 2]]});
    }
    return out;
}

SectionVertices ReadSection(Ogre::ManualObject* manual)
{
    SectionVertices out;
    if (manual->getSections().empty())
        return out;
    Ogre::RenderOperation* op = manual->getSections().front()->getRenderOperation();
    Ogre::VertexData* data = op->vertexData;
    const Ogre::VertexElement* pos = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* uv = data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES);
    const Ogre::VertexElement* colour = data->vertexDeclaration->findElementBySemantic(Ogre::VES_DIFFUSE);
    Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(0);
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    for (size_t v = 0; v < data->vertexCount; ++v) {
        const char* base = static_cast<const char*>(lock.pData) + v * buffer->getVertexSize();
        const float* p = reinterpret_cast<const float*>(base + pos->getOffset());
        out.Positions.emplace_back(p[0], p[1], p[2]);
        if (uv) {
            const float* t = reinterpret_cast<const float*>(base + uv->getOffset());
            out.Uv.emplace_back(t[0], t[1]);
        }
        if (colour) {
            const Ogre::uint32 packed = *reinterpret_cast<const Ogre::uint32*>(base + colour->getOffset());
            Ogre::ColourValue c;
            if (colour->getType() == Ogre::VET_COLOUR_ARGB)
                c.setAsARGB(packed);
            else
                c.setAsABGR(packed);
            out.Colours.push_back(c);
        }
    }
    out.Indices = op->indexData ? op->indexData->indexCount : 0;
    out.IndexList = ReadIndices(op->indexData);
    return out;
}

// What draws the decal: the batch it is in, rebuilt now, or its own manual object.
Ogre::ManualObject* DrawnBy(const CGAEffectProjection& decal)
{
    if (!decal.GetBatch())
        return decal.GetManualObject();
    CGAEffectManager::getSingleton().FlushDecalBatches();
    return decal.GetBatch()->GetManualObject();
}

} // namespace

// A part whose group is empty (nothing emitted yet, or every particle dead) is
// what the library refuses a particle pointer for: nothing may reach it, and
// what was drawn of the dead particles leaves the scene.
TEST_F(EffectParts, LibraryParticlesWithNoneAliveDrawNothingInEveryMode)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    using Mode = CGAEffectParticleEX::Mode;
    for (Mode mode : {Mode::kBillboards, Mode::kMeshCopies, Mode::kMeshEntities}) {
        SCOPED_TRACE(static_cast<int>(mode));
        CGAEffectParticleEX part;
        if (mode == Mode::kBillboards)
            ASSERT_TRUE(part.CreateBillboards(5, false, 0));
        else if (mode == Mode::kMeshCopies)
            ASSERT_TRUE(part.CreateMeshCopies(5, "link.mesh", false, 0));
        else
            ASSERT_TRUE(part.CreateMeshEntities(5, "link.mesh", false, 0));
        part.SetParentNode(parent);
        part.SourcePoint(0.0f, Ogre::Vector3::ZERO);
        part.SetAge(0.05f);
        part.EndActions();
        g_FrameSeconds = 0.015f;
        // Rate 0: the group never holds a particle.
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_NO_THROW(part.Update());
        EXPECT_TRUE(part.GetSnapshots().empty());
        EXPECT_TRUE(part.getBoundingBox().isNull());

        // Three particles a frame, drawn once, then no more emission until all are old.
        part.SourcePoint(200.0f, Ogre::Vector3::ZERO);
        ASSERT_NO_THROW(part.Update());
        ASSERT_EQ(part.GetSnapshots().size(), 3u);
        if (mode != Mode::kBillboards)
            part._updateRenderQueue(nullptr);
        part.SourcePoint(0.0f, Ogre::Vector3::ZERO);
        int frames = 0;
        while (!part.GetSnapshots().empty() && frames < 10) {
            ASSERT_NO_THROW(part.Update());
            ++frames;
        }
        EXPECT_TRUE(part.GetSnapshots().empty());
        EXPECT_EQ(frames, 4) << "killed in the first frame that finds them 0.05 s old";
        ASSERT_NO_THROW(part.Update());
        EXPECT_TRUE(part.getBoundingBox().isNull());
        // Nothing draws the part now; its copies and entities are gone all the same.
        if (mode == Mode::kMeshEntities) {
            for (const MeshParticleEntry& entry : part.GetEntries())
                EXPECT_EQ(entry.Node->getParent(), nullptr);
        } else if (mode == Mode::kMeshCopies) {
            const SectionVertices section = ReadSection(part.GetManualObject());
            EXPECT_EQ(section.Positions.size(), 3u);
            for (const Ogre::Vector3& p : section.Positions)
                EXPECT_EQ(p, Ogre::Vector3::ZERO);
        } else {
            EXPECT_EQ(part.GetBillboardSet()->getBoundingRadius(), 0.0f);
        }
    }
}

// Each live particle of a mesh-copy part is one whole copy of the mesh: every
// triangle of every submesh, sized and placed as the particle is.
TEST_F(EffectParts, MeshCopiesDrawEveryTriangleOfTheMeshPerParticle)
{
    StartEffects({});
    const std::vector<Triangle> mesh = MeshTriangles("link.mesh");
    const std::vector<Triangle> uv = MeshTriangles("link.mesh", Ogre::VES_TEXTURE_COORDINATES);
    ASSERT_GE(mesh.size(), 4u);
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    CGAEffectParticleEX part;
    ASSERT_TRUE(part.CreateMeshCopies(4, "link.mesh", false, 0));
    part.SetParentNode(parent);
    part.SourcePoint(1.0f / 0.015f, Ogre::Vector3(1, 0, 0)); // one particle a frame
    part.SetSize(Ogre::Vector3(2, 2, 2), Ogre::Vector3(2, 2, 2));
    part.EndActions();
    g_FrameSeconds = 0.015f;
    part.Update();
    part.Update();
    part._updateRenderQueue(nullptr);
    ASSERT_EQ(part.GetSnapshots().size(), 2u);
    const SectionVertices section = ReadSection(part.GetManualObject());
    ASSERT_EQ(section.IndexList.size(), 2 * 3 * mesh.size());
    // Still, each is drawn at its position plus its birth position: (2, 0, 0).
    for (size_t t = 0; t < section.IndexList.size() / 3; ++t) {
        const Triangle& expected = mesh[t % mesh.size()];
        for (size_t k = 0; k < 3; ++k) {
            const Ogre::uint32 index = section.IndexList[3 * t + k];
            ASSERT_LT(index, section.Positions.size());
            EXPECT_TRUE(section.Positions[index].positionEquals(expected[k] * 2.0f + Ogre::Vector3(2, 0, 0), 1e-4f))
                << "triangle " << t << " corner " << k << ": " << section.Positions[index];
            EXPECT_EQ(index / (section.Positions.size() / 2), t / mesh.size()) << "a copy uses its own vertices";
            EXPECT_EQ(section.Uv[index], Ogre::Vector2(uv[t % mesh.size()][k].x, uv[t % mesh.size()][k].y));
        }
    }
}

// A mesh-copy part reads its mesh back from the mesh's buffers. A mesh it is the
// first to load keeps shadow copies of its vertex and index buffers, so that a
// render system need not read them from the card; a mesh still known by name but
// unloaded since (a map change unloads the meshes nothing holds) is loaded again
// before it is read.
TEST_F(EffectParts, MeshCopiesLoadTheirMeshWithShadowCopiesAndReloadAnUnloadedOne)
{
    StartEffects({});
    Ogre::MeshManager& meshes = Ogre::MeshManager::getSingleton();
    ASSERT_FALSE(meshes.getByName("link.mesh", Ogre::RGN_AUTODETECT)) << "nothing has loaded it yet";
    std::vector<Ogre::uint32> indices;
    {
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateMeshCopies(1, "link.mesh", false, 0));
        indices = ReadSection(part.GetManualObject()).IndexList;
    }
    ASSERT_FALSE(indices.empty());
    Ogre::MeshPtr mesh = meshes.getByName("link.mesh", Ogre::RGN_AUTODETECT);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->isVertexBufferShadowed());
    EXPECT_TRUE(mesh->isIndexBufferShadowed());

    const std::string group = mesh->getGroup();
    mesh.reset();
    Ogre::ResourceGroupManager::getSingleton().unloadUnreferencedResourcesInGroup(group, true);
    ASSERT_FALSE(meshes.getByName("link.mesh", group)->isLoaded());
    CGAEffectParticleEX again;
    ASSERT_TRUE(again.CreateMeshCopies(1, "link.mesh", false, 0));
    EXPECT_EQ(ReadSection(again.GetManualObject()).IndexList, indices);
    EXPECT_TRUE(meshes.getByName("link.mesh", group)->isLoaded());
}

// A mesh whose triangle names a vertex its data does not hold: that triangle is
// left out of the copies, the whole ones are drawn.
TEST_F(EffectParts, MeshCopiesLeaveOutTrianglesBeyondTheirVertices)
{
    StartEffects({});
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("stray_index.mesh", "Main");
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = new Ogre::VertexData;
    sub->vertexData->vertexCount = 3;
    sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    const float corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Ogre::HardwareVertexBufferSharedPtr vertices = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        3 * sizeof(float), 3, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    vertices->writeData(0, sizeof corners, corners);
    sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
    // Vertex 3 is the first the data lacks: named first, second or third, it drops its triangle.
    const Ogre::uint16 indices[] = {0, 1, 2, 3, 1, 2, 0, 3, 2, 0, 1, 3};
    sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, 12, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    sub->indexData->indexBuffer->writeData(0, sizeof indices, indices);
    sub->indexData->indexCount = 12;
    mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 1, 0));
    mesh->load();

    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    {
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateMeshCopies(2, "stray_index.mesh", false, 0));
        part.SetParentNode(parent);
        part.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
        part.EndActions();
        g_FrameSeconds = 0.015f;
        part.Update();
        part._updateRenderQueue(nullptr);
        const SectionVertices section = ReadSection(part.GetManualObject());
        EXPECT_EQ(section.IndexList, std::vector<Ogre::uint32>({0, 1, 2}));
    }
    mesh.reset();
    Ogre::MeshManager::getSingleton().remove("stray_index.mesh", "Main");
}

TEST_F(EffectParts, RibbonsSampleTheNodeAndRebuildOnlyAfterBeingDrawn)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ribbon_parent");
    CGAEffectRibbon ribbon;
    ribbon.Create(4, 10, 2, Ogre::Vector3(0, 1, 0), Ogre::Vector3(0, -1, 0), Ogre::ColourValue::White, "test/glow", 0);
    ribbon.SetParentNode(parent);
    auto step = [&](float x) {
        parent->setPosition(x, 0, 0);
        g_TimeMilliseconds += 15;
        DrawEffects();
        ribbon.Update();
    };
    step(0.0f);
    step(1.0f);
    // Fewer than three samples: no geometry.
    EXPECT_EQ(ribbon.GetOwnNode(), nullptr);
    EXPECT_TRUE(ribbon.GetManualObject()->getSections().empty());
    step(2.0f);
    ASSERT_NE(ribbon.GetOwnNode(), nullptr);
    SectionVertices band = ReadSection(ribbon.GetManualObject());
    ASSERT_EQ(band.Positions.size(), 8u);
    EXPECT_EQ(band.Indices, 18u);
    // Style 2: the newest pair is the edges mirrored through the node, the oldest
    // pair lies on the path; surplus segments repeat the last pair.
    EXPECT_TRUE(band.Positions[0].positionEquals(Ogre::Vector3(2, -1, 0))) << band.Positions[0];
    EXPECT_TRUE(band.Positions[1].positionEquals(Ogre::Vector3(2, 1, 0))) << band.Positions[1];
    EXPECT_TRUE(band.Positions[4].positionEquals(Ogre::Vector3(0, 0, 0))) << band.Positions[4];
    EXPECT_TRUE(band.Positions[6].positionEquals(band.Positions[4]));
    EXPECT_FLOAT_EQ(band.Uv[2].x, 0.25f);
    EXPECT_FLOAT_EQ(band.Uv[3].y, 1.0f);
    // Never drawn since: the band keeps its geometry while the samples go on.
    parent->setPosition(3, 0, 0);
    g_TimeMilliseconds += 15;
    ribbon.Update();
    EXPECT_EQ(ribbon.GetSamples().size(), 4u);
    EXPECT_TRUE(ReadSection(ribbon.GetManualObject()).Positions[0].positionEquals(Ogre::Vector3(2, -1, 0)));
    step(4.0f);
    // Sub 4: a fifth sample pushes the oldest out in the same update.
    EXPECT_EQ(ribbon.GetSamples().size(), 4u);
    EXPECT_TRUE(ReadSection(ribbon.GetManualObject()).Positions[0].positionEquals(Ogre::Vector3(4, -1, 0)));
    EXPECT_TRUE(ribbon.getBoundingBox().contains(Ogre::Vector3(4, -1, 0)));
    // A jump of more than 5 units starts the trail again.
    step(20.0f);
    EXPECT_TRUE(ribbon.GetSamples().empty());
    // Styles: 0 and 1 span the edges, 2 and 3 the mirrored edges narrowing to the
    // path; 1 and 3 fade the colour (all four channels) from the newest sample
    // to the oldest.
    for (int style = 0; style < 4; ++style) {
        SCOPED_TRACE(style);
        CGAEffectRibbon styled;
        styled.Create(3, 10, style, Ogre::Vector3(0, 1, 0), Ogre::Vector3(0, -1, 0), Ogre::ColourValue(1, 0.5f, 1, 1),
                      "", 0);
        styled.SetParentNode(parent);
        for (float x : {0.0f, 1.0f, 2.0f}) {
            parent->setPosition(x, 0, 0);
            g_TimeMilliseconds += 15;
            styled._updateRenderQueue(nullptr);
            styled.Update();
        }
        const SectionVertices v = ReadSection(styled.GetManualObject());
        ASSERT_EQ(v.Colours.size(), 6u);
        const bool fades = style % 2 == 1;
        const bool narrows = style >= 2;
        EXPECT_TRUE(v.Positions[0].positionEquals(Ogre::Vector3(2, narrows ? -1.0f : 1.0f, 0))) << v.Positions[0];
        EXPECT_TRUE(v.Positions[4].positionEquals(Ogre::Vector3(0, narrows ? 0.0f : 1.0f, 0))) << v.Positions[4];
        EXPECT_NEAR(v.Colours[0].g, 0.5f, 0.01f);
        EXPECT_NEAR(v.Colours[0].a, 1.0f, 0.01f);
        EXPECT_NEAR(v.Colours[2].g, fades ? 0.25f : 0.5f, 0.01f);
        EXPECT_NEAR(v.Colours[2].a, fades ? 0.5f : 1.0f, 0.01f);
        EXPECT_NEAR(v.Colours[4].a, fades ? 0.0f : 1.0f, 0.01f);
    }

    // Sub below 2 is raised, above the cap cut.
    CGAEffectRibbon small, large;
    small.Create(0, 10, 0, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO, Ogre::ColourValue::White, "", 0);
    large.Create(1 << 30, 10, 0, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO, Ogre::ColourValue::White, "", 0);
    EXPECT_EQ(small.GetSub(), 2);
    EXPECT_EQ(large.GetSub(), CGAEffectRibbon::kMaxSub);
}

TEST_F(EffectParts, DecalsLieOnTheLatticeWithTheTextureCentredOnTheNode)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("decal_parent");
    CGAEffectProjection decal;
    EXPECT_FALSE(decal.Create("test/glow", 0, 0));
    EXPECT_FALSE(decal.Create("no/such", 1, 0));
    ASSERT_TRUE(decal.Create("test/glow", 1, 3));
    EXPECT_EQ(decal.GetManualObject()->getRenderQueueGroup(), 58);
    EXPECT_EQ(decal.GetBatch(), nullptr) << "the decal joins its batch on its first update";
    decal.SetDriveUp(0.5f);
    decal.SetParentNode(parent);
    parent->setPosition(10.5f, 0, 20.5f);
    decal.Update();
    SectionVertices grid = ReadSection(DrawnBy(decal));
    // Density 1: 4 x 4 vertices, 3 x 3 quads.
    ASSERT_EQ(grid.Positions.size(), 16u);
    EXPECT_EQ(grid.Indices, 54u);
    for (size_t i = 0; i < grid.Positions.size(); ++i) {
        const Ogre::Vector3& p = grid.Positions[i];
        EXPECT_FLOAT_EQ(std::fmod(p.x, 2.0f), 0.0f) << i;
        EXPECT_FLOAT_EQ(std::fmod(p.z, 2.0f), 0.0f) << i;
        // The flat test map lies at height 0.
        EXPECT_FLOAT_EQ(p.y, 0.6f) << i;
        // u and v put the texture's centre on the node over 4 units.
        EXPECT_NEAR(grid.Uv[i].x, 0.5f + (p.x - 10.5f) / 4.0f, 1e-5f) << i;
        EXPECT_NEAR(grid.Uv[i].y, 0.5f + (p.z - 20.5f) / 4.0f, 1e-5f) << i;
    }
    // Moving within a cell keeps the vertices and slides the texture; not drawn
    // since the last build, the decal waits.
    parent->setPosition(11.25f, 0, 20.5f);
    decal.Update();
    EXPECT_EQ(ReadSection(DrawnBy(decal)).Uv[0], grid.Uv[0]);
    DrawEffects();
    decal.Update();
    SectionVertices moved = ReadSection(DrawnBy(decal));
    EXPECT_EQ(moved.Positions[0], grid.Positions[0]);
    EXPECT_NEAR(moved.Uv[0].x, grid.Uv[0].x - 0.75f / 4.0f, 1e-5f);
    EXPECT_TRUE(decal.getBoundingBox().contains(moved.Positions[15]));
    EXPECT_GE(decal.getBoundingRadius(), moved.Positions[15].length());

    // The quads tile the grid: each triangle is half of one 2 x 2 cell, and the
    // two halves of a quad cover the cell.
    ASSERT_EQ(moved.IndexList.size(), 54u);
    for (size_t t = 0; t < 18; ++t) {
        Ogre::AxisAlignedBox cell;
        for (size_t k = 0; k < 3; ++k)
            cell.merge(moved.Positions.at(moved.IndexList[3 * t + k]));
        EXPECT_FLOAT_EQ(cell.getSize().x, 2.0f) << t;
        EXPECT_FLOAT_EQ(cell.getSize().z, 2.0f) << t;
    }
    std::set<std::pair<float, float>> corners;
    for (Ogre::uint32 index : moved.IndexList)
        corners.insert({moved.Positions.at(index).x, moved.Positions.at(index).z});
    EXPECT_EQ(corners.size(), 16u) << "every vertex is a corner of some quad";

    // Drawn and moved far, the decal is rebuilt there: its bounds hold the new
    // grid only.
    DrawEffects();
    parent->setPosition(40.5f, 0, 40.5f);
    decal.Update();
    const SectionVertices far = ReadSection(DrawnBy(decal));
    Ogre::AxisAlignedBox expected;
    for (const Ogre::Vector3& p : far.Positions)
        expected.merge(p);
    EXPECT_EQ(decal.getBoundingBox(), expected);
    EXPECT_FALSE(decal.getBoundingBox().contains(moved.Positions[0]));
}

namespace {

// Every action a library particle part records, with the age limit first in one
// part and between other actions in the next, on a node that moves.
const char kParticleRun[] = R"(
<EffectParticleEX Type="Billboard" Amount="300" WorldAxis="false" Mesh="">
  <SourceSphere Rate="900" PositionA="0 1 0" In="0.2" Out="1"/>
  <SetParticleEmissionRateAnim Length="0.5" Loop="true" Linear="true"><K Value="700 0"/><K Value="1300.5 1"/></SetParticleEmissionRateAnim>
  <VelocitySphere PositionA="0 2 0" In="0" Out="1.5"/>
  <SetColour Colour="1 0.5 0.25 1"/>
  <SetSize SizeA="0.2 0.3 0.4" SizeB="0.5 0.5 0.6"/>
  <RotVelocity RotA="0 10 0" RotB="5 20 30"/>
  <SetAge Age="0.4"/>
  <Gravity Direction="0 -9.8 0"/>
  <SetTargetColour Colour="0 0 0 0" Scale="2"/>
  <SetTargetSize Size="2 2 2" Scale="0.5 0.25 1"/>
  <TargetRotVelocity Rot="1 0 0" Scale="0.5"/>
</EffectParticleEX>
<EffectParticleEX Type="Mesh2" Amount="200" WorldAxis="true" Mesh="link.mesh">
  <SourceCylinder Rate="600" PositionA="0 0 0" PositionB="0 2 0" In="0" Out="0.5"/>
  <VelocityCylinder PositionA="0 0 0" PositionB="1 3 0" In="0.1" Out="0.4"/>
  <Explosion PositionA="0 1 0" Radius="2" Magnitude="3" Sigma="0.5"/>
  <Vortex Center="0 0 0" Axis="0 1 0" TightnessExponent="1" Radius="4" InSpeed="0.5" UpSpeed="1" AroundSpeed="2"/>
  <SetAge Age="0.3"/>
  <OrbitPoint PositionA="1 0 0" Magnitude="2"/>
  <Bounce Friction="0.1" Resilience="0.7" Cutoff="0.01" Center="0 0 0" Direction="0 1 0" Radius="5"/>
  <ColourAnim><K Value="1 0 0 1" Time="0.1"/><K Value="0 1 0 0.5" Time="0.25"/></ColourAnim>
  <SizeAnim><K Value="0.5 1 2 0" Time="0.2"/></SizeAnim>
  <Shrink Center="0 0 0" Scale="0.1"/>
</EffectParticleEX>
<EffectParticleEX Type="Billboard" Amount="50" WorldAxis="true" Mesh="">
  <SourceLine Rate="100" PositionA="0 0 0" PositionB="1 0 0"/>
  <VelocityLine PositionA="0 0 1" PositionB="0 0 2"/>
</EffectParticleEX>
)";

// FNV-1a over the particles' bytes as the library holds them.
uint64_t ParticleBytesHash(CGAEffectParticleEX& part)
{
    PAPI::ParticleContext_t& context = part.GetContext();
    const int count = context.GetGroupCount();
    uint64_t h = 1469598103934665603ull ^ static_cast<uint64_t>(count);
    if (count == 0)
        return h;
    const float* base = nullptr;
    size_t stride, pos, posB, size, vel, velB, colour, alpha, age, up, rvel, upB, mass, data, origin;
    context.GetParticlePointer(base, stride, pos, posB, size, vel, velB, colour, alpha, age, up, rvel, upB, mass,
                               data, origin);
    const auto* bytes = reinterpret_cast<const unsigned char*>(base);
    for (size_t i = 0; i < static_cast<size_t>(count) * sizeof(PAPI::Particle_t); ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

} // namespace

// The particles of library parts after many frames, pinned bit for bit: any
// faster way of running their frame must leave every particle as it was.
TEST_F(EffectParts, LibraryParticlesAfterManyFramesStayBitForBit)
{
    StartEffects({{"run.eff", Def("run", kParticleRun)}});
    CGAEffectNode* node = m_Manager->CreateEffect("run");
    ASSERT_NE(node, nullptr);
    std::vector<CGAEffectParticleEX*> parts;
    for (CGAEffectObject* p : node->GetParts())
        if (auto* ex = dynamic_cast<CGAEffectParticleEX*>(p))
            parts.push_back(ex);
    ASSERT_EQ(parts.size(), 3u);
    CrtSrand(5);
    g_FrameSeconds = 0.015f;
    std::vector<std::vector<uint64_t>> hashes(parts.size());
    std::vector<size_t> counts(parts.size());
    for (int frame = 1; frame <= 120; ++frame) {
        node->SetPosition(Ogre::Vector3(0.05f * frame, 0.5f, -0.02f * frame));
        g_FrameSeconds = frame % 9 == 0 ? 0.04f : 0.015f;
        m_Manager->Update();
        if (frame % 40 == 0)
            for (size_t i = 0; i < parts.size(); ++i) {
                hashes[i].push_back(ParticleBytesHash(*parts[i]));
                counts[i] = parts[i]->GetSnapshots().size();
            }
    }
    g_FrameSeconds = 0.015f;
    // Taken from the plain frame (the list, then Source and Move over the whole group).
    const std::vector<std::vector<uint64_t>> expected = {
        {0xf164858e887e42f7ull, 0x943760e7f990ce6dull, 0xb2340d456f810f80ull},
        {0x528836f0fedc791eull, 0x4f926c3c414af10eull, 0x00a482a19732dee3ull},
        {0xcca9ab0c267725fcull, 0x83aca489aa387b97ull, 0xd5eff17023d9632cull},
    };
    EXPECT_EQ(hashes, expected);
    EXPECT_EQ(counts, std::vector<size_t>({275, 183, 50}));
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
}

namespace {

// The billboards a set drew, four corners each, from its vertex buffer.
struct DrawnBillboard {
    std::array<Ogre::Vector3, 4> Corners;
    std::array<Ogre::Vector2, 4> Uv;
    Ogre::ColourValue Colour;
    Ogre::Vector3 Centre() const { return (Corners[0] + Corners[1] + Corners[2] + Corners[3]) / 4.0f; }
    // Extent of the corners along a direction.
    float Across(const Ogre::Vector3& axis) const
    {
        float low = 1e30f, high = -1e30f;
        for (const Ogre::Vector3& c : Corners) {
            low = std::min(low, c.dotProduct(axis));
            high = std::max(high, c.dotProduct(axis));
        }
        return high - low;
    }
};

std::vector<DrawnBillboard> ReadBillboards(Ogre::BillboardSet* set)
{
    Ogre::RenderOperation op;
    set->getRenderOperation(op);
    std::vector<DrawnBillboard> out;
    const Ogre::VertexData* data = op.vertexData;
    const Ogre::VertexElement* pos = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* uv = data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES);
    const Ogre::VertexElement* colour = data->vertexDeclaration->findElementBySemantic(Ogre::VES_DIFFUSE);
    Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(0);
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    for (size_t v = 0; v + 3 < data->vertexCount; v += 4) {
        DrawnBillboard b;
        for (size_t k = 0; k < 4; ++k) {
            const char* base = static_cast<const char*>(lock.pData) + (v + k) * buffer->getVertexSize();
            const float* p = reinterpret_cast<const float*>(base + pos->getOffset());
            b.Corners[k] = Ogre::Vector3(p[0], p[1], p[2]);
            const float* t = reinterpret_cast<const float*>(base + uv->getOffset());
            b.Uv[k] = Ogre::Vector2(t[0], t[1]);
            const Ogre::uint32 packed = *reinterpret_cast<const Ogre::uint32*>(base + colour->getOffset());
            if (colour->getType() == Ogre::VET_COLOUR_ARGB)
                b.Colour.setAsARGB(packed);
            else
                b.Colour.setAsABGR(packed);
        }
        out.push_back(b);
    }
    return out;
}

} // namespace

namespace {

// One part of every kind, each in render queue offset 3 and given test/glow.
const char kEveryKindInGroup3[] = R"(
<SetLifeTime Time="-1"/>
<EffectEntity FileName="link.mesh" RQ="3"><SetMaterialName MaterialName="test/glow" MaterialCopy="true"/></EffectEntity>
<EffectBillboard RQ="3">
  <AddBillboard TextIndex="0" Ared="1 1 0" Position="0 0 0" Colour="1 1 1"/>
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/>
</EffectBillboard>
<EffectParticle FileName="test/sparks" RQ="3"><SetMaterialName MaterialName="test/glow" MaterialCopy="true"/></EffectParticle>
<EffectLink Repeat="false" VScale="1" RQ="3"><SetMaterialName MaterialName="test/glow" MaterialCopy="true"/></EffectLink>
<EffectRibbon MaterialName="test/glow" Sub="4" Sub_Time="0" Density="0" Colour="1 1 1 1" Position_1="0 1 0" Position_2="0 -1 0" RQ="3"/>
<EffectProjection MaterialName="test/glow" Density="1" RQ="3"/>
<EffectParticleEX Type="Billboard" Amount="4" WorldAxis="false" Mesh="" RQ="3">
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/><SourcePoint Rate="100" PositionA="0 0 0"/>
</EffectParticleEX>
<EffectParticleEX Type="Mesh2" Amount="4" WorldAxis="false" Mesh="link.mesh" RQ="3">
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/><SourcePoint Rate="100" PositionA="0 0 0"/>
</EffectParticleEX>
<EffectParticleEX Type="Mesh" Amount="2" WorldAxis="false" Mesh="link.mesh" RQ="3">
  <SetMaterialName MaterialName="test/glow" MaterialCopy="true"/><SourcePoint Rate="100" PositionA="0 0 0"/>
</EffectParticleEX>
)";

} // namespace

// Whatever a part draws with casts no shadow (effects are light, not matter),
// draws in render queue group 70 + RQ (decals 55 + RQ, under the other parts),
// is left out beyond 1024 units, and draws with the part's own copy of the
// material its script named.
TEST_F(EffectParts, EveryDrawnObjectCastsNoShadowKeepsItsGroupAndUsesThePartsMaterial)
{
    StartEffects({{"kinds.eff", Def("kinds", kEveryKindInGroup3)}});
    const OgreCounts before = Counts();
    CGAEffectNode* node = m_Manager->CreateEffect("kinds");
    ASSERT_NE(node, nullptr);
    // The ribbon needs three samples of a moving node before it has a band.
    for (int frame = 0; frame < 4; ++frame) {
        node->SetPosition(Ogre::Vector3(0.5f * static_cast<float>(frame), 0, 0));
        g_TimeMilliseconds += 15;
        DrawEffects();
        m_Manager->Update();
    }
    ASSERT_EQ(node->GetParts().size(), 9u);
    struct Drawn {
        Ogre::MovableObject* object;
        int group;
        std::string material; // the material it draws with
        std::string expected; // the part's own copy
    };
    std::vector<Drawn> drawn;
    auto sectionMaterial = [](Ogre::ManualObject* manual) {
        return manual->getSections().empty() ? std::string("(no section)")
                                             : manual->getSections().front()->getMaterialName();
    };
    for (CGAEffectObject* part : node->GetParts()) {
        auto* material = dynamic_cast<CGAEffectMaterial*>(part);
        ASSERT_NE(material, nullptr);
        const std::string own = material->GetMaterial() ? material->GetMaterial()->getName() : "(none)";
        if (auto* e = dynamic_cast<CGAEffectEntity*>(part))
            drawn.push_back({e->GetEntity(), 73, e->GetEntity()->getSubEntity(0)->getMaterialName(), own});
        else if (auto* b = dynamic_cast<CGAEffectBillboard*>(part))
            drawn.push_back({b->GetBillboardSet(), 73, b->GetBillboardSet()->getMaterialName(), own});
        else if (auto* s = dynamic_cast<CGAEffectParticle*>(part))
            drawn.push_back({s->GetParticleSystem(), 73, s->GetParticleSystem()->getMaterialName(), own});
        else if (auto* l = dynamic_cast<CGAEffectLink*>(part))
            drawn.push_back({l->GetEntity(), 73, l->GetEntity()->getSubEntity(0)->getMaterialName(), own});
        else if (auto* r = dynamic_cast<CGAEffectRibbon*>(part))
            drawn.push_back({r->GetManualObject(), 73, sectionMaterial(r->GetManualObject()), own});
        else if (auto* d = dynamic_cast<CGAEffectProjection*>(part)) {
            // A decal whose material stays as cloned draws in its batch, which has
            // its own copy of the source.
            ASSERT_NE(d->GetBatch(), nullptr);
            EXPECT_TRUE(d->GetManualObject()->getSections().empty());
            drawn.push_back({d->GetBatch()->GetManualObject(), 58, sectionMaterial(d->GetBatch()->GetManualObject()),
                             d->GetBatch()->GetMaterial()->getName()});
        } else if (auto* p = dynamic_cast<CGAEffectParticleEX*>(part)) {
            if (p->GetBillboardSet())
                drawn.push_back({p->GetBillboardSet(), 73, p->GetBillboardSet()->getMaterialName(), own});
            else if (p->GetManualObject())
                drawn.push_back({p->GetManualObject(), 73, sectionMaterial(p->GetManualObject()), own});
            ASSERT_TRUE(p->GetBillboardSet() || p->GetManualObject() || !p->GetEntries().empty());
            // Mesh entities: each entity its own copy, named after the part and its index.
            for (size_t i = 0; i < p->GetEntries().size(); ++i) {
                const MeshParticleEntry& entry = p->GetEntries()[i];
                ASSERT_TRUE(entry.Material);
                EXPECT_EQ(entry.Material->getName(), p->GetName() + "par_mat" + std::to_string(i));
                drawn.push_back({entry.Entity, 73, entry.Entity->getSubEntity(0)->getMaterialName(),
                                 entry.Material->getName()});
            }
        } else {
            ADD_FAILURE() << "a part of no known kind";
        }
    }
    ASSERT_EQ(drawn.size(), 10u);
    std::set<std::string> copies;
    for (const Drawn& d : drawn) {
        SCOPED_TRACE(d.object->getMovableType() + " " + d.object->getName());
        EXPECT_FALSE(d.object->getCastShadows());
        EXPECT_EQ(d.object->getRenderQueueGroup(), d.group);
        EXPECT_FLOAT_EQ(d.object->getRenderingDistance(), 1024.0f);
        EXPECT_NE(d.expected, "test/glow");
        EXPECT_EQ(d.material, d.expected);
        copies.insert(d.expected);
    }
    EXPECT_EQ(copies.size(), drawn.size()) << "no two objects share a copy";
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
    // Every copy goes with its part.
    m_Manager->DestroyEffect(node->GetName());
    EXPECT_EQ(Counts(), before);
    for (const std::string& copy : copies)
        EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists(copy, "Main")) << copy;
}

// Particle effect nodes whose life ran out between the manager's frame and the
// drawing are ended and let go of, wherever they stand in the part's list; the
// others keep following their particles. With world axes a node stands at the
// particle's drawn place itself, otherwise beside the parent node.
TEST_F(EffectParts, ParticleEffectNodesEndWhereverTheyStandAndFollowTheirAxes)
{
    StartEffects({{"s.eff", Def("spark", "<SetLifeTime Time=\"5\"/>")}});
    ASSERT_NE(m_Manager->CreateEffect("spark"), nullptr); // indexed and preloaded
    m_Manager->DestroyAllEffects();
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    parent->setPosition(10, 2, 5);
    parent->_update(false, true);
    for (bool worldAxis : {false, true}) {
        SCOPED_TRACE(worldAxis);
        auto part = std::make_unique<CGAEffectParticleEX>();
        ASSERT_TRUE(part->CreateEffectNodes(6, "spark", worldAxis, 0));
        part->SetParentNode(parent);
        part->SourcePoint(1.0f / 0.015f, Ogre::Vector3(1, 0, 0)); // one particle a frame
        part->EndActions();
        g_FrameSeconds = 0.015f;
        auto frame = [&] {
            part->Update();
            part->_updateRenderQueue(nullptr);
        };
        for (int i = 0; i < 3; ++i)
            frame();
        ASSERT_EQ(part->GetEffectNodes().size(), 3u);
        const std::vector<CGAEffectNode*> first = part->GetEffectNodes();
        for (size_t i = 0; i < first.size(); ++i) {
            const Ogre::Vector3 drawn = part->GetSnapshots()[i].Position;
            const Ogre::Vector3 expected = worldAxis ? drawn : Ogre::Vector3(10, 2, 5) + drawn;
            EXPECT_TRUE(first[i]->GetPosition().positionEquals(expected, 1e-4f)) << i << " " << first[i]->GetPosition();
        }
        // World axes: emitted at the node's place; local: beside it, 1 + 1 along x.
        EXPECT_TRUE(first[0]->GetPosition().positionEquals(worldAxis ? Ogre::Vector3(12, 2, 5)
                                                                     : Ogre::Vector3(12, 2, 5),
                                                          1e-4f))
            << first[0]->GetPosition();
        // The second and the third end before the part is drawn again.
        first[1]->SetLifeTime(0.0f);
        first[2]->SetLifeTime(0.0f);
        frame();
        EXPECT_EQ(part->GetEffectNodes(), std::vector<CGAEffectNode*>({first[0], part->GetEffectNodes().back()}));
        EXPECT_NE(part->GetEffectNodes().back(), first[1]);
        EXPECT_NE(part->GetEffectNodes().back(), first[2]);
        EXPECT_GT(first[0]->GetLifeTime(), 0.0f);
        part.reset();
        m_Manager->Update();
        EXPECT_EQ(m_Manager->GetEffectCount(), 0u);
    }
}

// With world axes a particle is drawn where the node stood when it was emitted,
// in all three axes, and the part's bounds follow it into the node's frame;
// without them the particles move with the node.
TEST_F(EffectParts, WorldAxisParticlesKeepTheirBirthPlaceInEveryAxis)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    using Mode = CGAEffectParticleEX::Mode;
    for (Mode mode : {Mode::kBillboards, Mode::kMeshCopies}) {
        for (bool worldAxis : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (worldAxis ? " world" : " local"));
            parent->setPosition(10, 2, 5);
            parent->_update(false, true);
            CGAEffectParticleEX part;
            if (mode == Mode::kBillboards)
                ASSERT_TRUE(part.CreateBillboards(10, worldAxis, 0));
            else
                ASSERT_TRUE(part.CreateMeshCopies(10, "link.mesh", worldAxis, 0));
            part.SetParentNode(parent);
            part.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
            part.SetSize(Ogre::Vector3(0.5f), Ogre::Vector3(0.5f));
            part.EndActions();
            g_FrameSeconds = 0.015f;
            part.Update();
            ASSERT_EQ(part.GetSnapshots().size(), 1u);
            const Ogre::Vector3 born = part.GetSnapshots()[0].Position;
            EXPECT_TRUE(born.positionEquals(worldAxis ? Ogre::Vector3(10, 2, 5) : Ogre::Vector3::ZERO, 1e-4f)) << born;
            // The node moves on; a world-axis particle stays put.
            parent->setPosition(20, 7, -3);
            parent->_update(false, true);
            part.SourcePoint(0.0f, Ogre::Vector3::ZERO);
            part.Update();
            ASSERT_EQ(part.GetSnapshots().size(), 1u);
            EXPECT_TRUE(part.GetSnapshots()[0].Position.positionEquals(born, 1e-4f)) << part.GetSnapshots()[0].Position;
            // Bounds are in the parent node's frame: where the particle is drawn, seen from the node.
            const Ogre::Vector3 local = worldAxis ? born - Ogre::Vector3(20, 7, -3) : born;
            ASSERT_TRUE(part.getBoundingBox().isFinite()) << "a part OGRE can cull";
            EXPECT_TRUE(part.getBoundingBox().getCenter().positionEquals(local, 1e-4f)) << part.getBoundingBox();
            if (mode == Mode::kBillboards) {
                // Drawn where OGRE puts the set's vertices: the birth place for world
                // axes, beside the node otherwise.
                Ogre::Camera* camera = m_Ogre->camera();
                part._notifyCurrentCamera(camera);
                part._updateRenderQueue(nullptr);
                const std::vector<DrawnBillboard> drawn = ReadBillboards(part.GetBillboardSet());
                ASSERT_EQ(drawn.size(), 1u);
                Ogre::Matrix4 world;
                part.GetBillboardSet()->getWorldTransforms(&world);
                const Ogre::Vector3 shown = world * drawn[0].Centre();
                EXPECT_TRUE(shown.positionEquals(worldAxis ? born : Ogre::Vector3(20, 7, -3), 1e-4f)) << shown;
            }
            // Mesh copies of world-axis particles hang under the effect root, the rest under the node.
            const bool underRoot = worldAxis && mode == Mode::kMeshCopies;
            EXPECT_EQ(part.GetOwnNode()->getParent(),
                      underRoot ? static_cast<Ogre::Node*>(m_Manager->GetRootNode()) : parent);
        }
    }
}

// The band's quads join each cross-section to the next; a sample is taken only
// once more than Sub_Time has passed; a step of exactly 5 units still belongs to
// the trail; the edges turn with the node.
TEST_F(EffectParts, RibbonQuadsJoinNeighbouringSamplesTakenAfterSubTime)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ribbon_parent");
    // Turned a quarter round y: the edge (1, 0, 0) points along -z.
    parent->setOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y));
    CGAEffectRibbon ribbon;
    ribbon.Create(5, 10, 0, Ogre::Vector3(1, 0, 0), Ogre::Vector3(-1, 0, 0), Ogre::ColourValue::White, "", 0);
    ribbon.SetParentNode(parent);
    const unsigned long start = g_TimeMilliseconds;
    auto at = [&](unsigned long ms, float x) {
        g_TimeMilliseconds = start + ms;
        parent->setPosition(x, 0, 0);
        DrawEffects();
        ribbon.Update();
    };
    at(11, 0.0f);
    at(21, 1.0f); // 10 ms later: not more than Sub_Time
    EXPECT_EQ(ribbon.GetSamples().size(), 1u);
    at(22, 1.0f);
    EXPECT_EQ(ribbon.GetSamples().size(), 2u);
    at(40, 6.0f); // exactly 5 units on
    ASSERT_EQ(ribbon.GetSamples().size(), 3u);
    const RibbonSample& newest = ribbon.GetSamples().front();
    EXPECT_TRUE(newest.Edge1.positionEquals(Ogre::Vector3(6, 0, -1), 1e-4f)) << newest.Edge1;
    EXPECT_TRUE(newest.Edge2.positionEquals(Ogre::Vector3(6, 0, 1), 1e-4f)) << newest.Edge2;
    const SectionVertices band = ReadSection(ribbon.GetManualObject());
    ASSERT_EQ(band.Positions.size(), 10u);
    // Four quads of two triangles; quad j uses exactly the pairs j and j + 1.
    ASSERT_EQ(band.IndexList.size(), 24u);
    for (size_t j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        std::multiset<Ogre::uint32> used(band.IndexList.begin() + 6 * j, band.IndexList.begin() + 6 * j + 6);
        for (Ogre::uint32 v = 2 * j; v < 2 * j + 4; ++v)
            EXPECT_GE(used.count(v), 1u) << v;
        EXPECT_EQ(std::set<Ogre::uint32>(used.begin(), used.end()).size(), 4u);
        // The two triangles share the quad's diagonal and cover it without overlap:
        // their areas add up to the quad's.
        auto area = [&](size_t t) {
            const Ogre::Vector3& a = band.Positions[band.IndexList[3 * t]];
            const Ogre::Vector3& b = band.Positions[band.IndexList[3 * t + 1]];
            const Ogre::Vector3& c = band.Positions[band.IndexList[3 * t + 2]];
            return 0.5f * (b - a).crossProduct(c - a).length();
        };
        const Ogre::Vector3* p = &band.Positions[2 * j];
        const float quad = 0.5f * ((p[3] - p[0]).crossProduct(p[2] - p[1])).length();
        EXPECT_NEAR(area(2 * j) + area(2 * j + 1), quad, 1e-4f);
    }
    // The first quad spans the newest step: from x = 6 back to x = 1, 2 wide.
    EXPECT_NEAR(ReadSection(ribbon.GetManualObject()).Positions[2].x, 1.0f, 1e-4f);
    // A material named after the band is built switches it at once.
    ASSERT_TRUE(ribbon.SetMaterialName("test/glow", true));
    EXPECT_EQ(ribbon.GetManualObject()->getSections().front()->getMaterialName(), ribbon.GetMaterial()->getName());
    EXPECT_FALSE(ribbon.SetMaterialName("no/such", true));
    EXPECT_EQ(ribbon.GetManualObject()->getSections().front()->getMaterialName(), ribbon.GetMaterial()->getName());
}

// Off objects each grid vertex takes the terrain height under itself (plus the
// lift); a decal whose node stands still keeps its first grid even when drawn;
// a material named after the first build switches the grid at once.
TEST_F(EffectParts, DecalsFollowTheGroundUnderEachVertexAndRebuildOnlyWhenMoved)
{
    StartEffects({});
    m_Terrain->RaiseHeight(12, 21, 3, 400);
    ASSERT_GT(m_Terrain->GetHeightAt(12.0f, 21.0f), 0.5f);
    // A plateau whose rim runs under the decal.
    ASSERT_NE(m_Terrain->GetHeightAt(14.0f, 22.0f), m_Terrain->GetHeightAt(20.0f, 22.0f));
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("decal_parent");
    CGAEffectProjection decal;
    EXPECT_FALSE(decal.Create("test/glow", CGAEffectProjection::kMaxDensity + 1, 0));
    EXPECT_FALSE(decal.Create("test/glow", -1, 0));
    EXPECT_FALSE(decal.Create("", 1, 0));
    EXPECT_EQ(decal.GetManualObject(), nullptr) << "a refused decal makes nothing";
    ASSERT_TRUE(decal.Create("test/glow", 1, 0));
    EXPECT_FALSE(decal.GetMaterial()->getReceiveShadows());
    decal.SetDriveUp(0.5f);
    decal.SetParentNode(parent);
    parent->setPosition(16.5f, 0, 24.5f);
    decal.Update();
    ASSERT_EQ(decal.GetOwnNode()->getParent(), m_Manager->GetRootNode());
    EXPECT_EQ(decal.getParentSceneNode(), decal.GetOwnNode());
    EXPECT_EQ(decal.GetManualObject()->getParentSceneNode(), decal.GetOwnNode());
    // Its material stays as cloned: it draws in the batch of its source material
    // and group, with the batch's own copy of that material, and not alone.
    ASSERT_NE(decal.GetBatch(), nullptr);
    EXPECT_EQ(decal.GetBatch(), m_Manager->FindDecalBatch("test/glow", 55));
    EXPECT_TRUE(decal.GetManualObject()->getSections().empty());
    SectionVertices grid = ReadSection(DrawnBy(decal));
    ASSERT_EQ(grid.Positions.size(), 16u);
    EXPECT_EQ(DrawnBy(decal)->getSections().front()->getMaterialName(), decal.GetBatch()->GetMaterial()->getName());
    EXPECT_NE(decal.GetBatch()->GetMaterial()->getName(), "test/glow");
    EXPECT_FALSE(decal.GetBatch()->GetMaterial()->getReceiveShadows());
    std::set<float> heights;
    for (const Ogre::Vector3& p : grid.Positions) {
        EXPECT_NEAR(p.y, m_Terrain->GetHeightAt(p.x, p.z) + 0.6f, 1e-4f) << p;
        heights.insert(p.y);
    }
    EXPECT_EQ(heights.size(), 2u) << "the rim of the plateau runs across the decal";

    // Drawn but not moved: the grid keeps its first heights.
    decal.SetDriveUp(2.0f);
    DrawEffects();
    decal.Update();
    EXPECT_EQ(ReadSection(DrawnBy(decal)).Positions, grid.Positions);
    // Moved and drawn: built anew with the new lift.
    parent->setPosition(16.75f, 0, 24.5f);
    decal.Update();
    const SectionVertices lifted = ReadSection(DrawnBy(decal));
    EXPECT_NEAR(lifted.Positions[0].y, grid.Positions[0].y + 1.5f, 1e-4f);
    // A texture of its own takes the decal out of the batch: drawn alone, with its
    // own copy; a new material of the same source puts it back.
    ASSERT_TRUE(decal.SetTexture("other.tga", 0, 0));
    parent->setPosition(16.5f, 0, 24.5f);
    decal.Update();
    EXPECT_EQ(decal.GetBatch(), nullptr);
    EXPECT_EQ(decal.GetManualObject()->getSections().front()->getMaterialName(), decal.GetMaterial()->getName());
    EXPECT_EQ(ReadSection(decal.GetManualObject()).Positions, decal.GetGridPositions());
    ASSERT_TRUE(decal.SetMaterialName("test/glow", true));
    decal.Update();
    ASSERT_NE(decal.GetBatch(), nullptr);
    EXPECT_TRUE(decal.GetManualObject()->getSections().empty());
    EXPECT_EQ(ReadSection(DrawnBy(decal)).Positions, decal.GetGridPositions());
    // The largest Density is taken: 2 D + 2 vertices a side.
    CGAEffectProjection wide;
    ASSERT_TRUE(wide.Create("test/glow", CGAEffectProjection::kMaxDensity, 0));
    wide.SetParentNode(parent);
    wide.Update();
    EXPECT_EQ(wide.GetGridPositions().size(),
              static_cast<size_t>((2 * CGAEffectProjection::kMaxDensity + 2) * (2 * CGAEffectProjection::kMaxDensity + 2)));
    EXPECT_EQ(ReadSection(DrawnBy(wide)).Positions.size(), wide.GetGridPositions().size() + 16u);
}

namespace {

// Two techniques of two passes of two texture units, each pass with its own fog
// and filtering, and a material with no technique at all.
const char kLayeredMaterials[] = R"(
material test/layered
{
    technique
    {
        pass
        {
            fog_override true exp 0.2 0.3 0.4 0.05 5 50
            texture_unit
            {
                texture a.tga
                filtering anisotropic
                tex_address_mode clamp
            }
            texture_unit { texture b.tga filtering trilinear }
        }
        pass
        {
            fog_override true linear 1 1 1 0.5 2 20
            texture_unit { texture c.tga }
            texture_unit { texture d.tga }
        }
    }
    technique
    {
        pass
        {
            fog_override true exp2 0 0 0 0.1 1 10
            texture_unit { texture e.tga filtering bilinear }
            texture_unit { texture f.tga }
        }
        pass
        {
            texture_unit { texture g.tga }
            texture_unit { texture h.tga }
        }
    }
}
material test/bare
{
    technique
    {
        pass
        {
        }
    }
}
)";

} // namespace

// A part's copy of a material takes the scene's fog and point sampling in every
// pass of every technique and receives no shadows; the material it was copied
// from stays as it was. A mesh's own material, borrowed, gets the scene's fog too.
TEST_F(EffectParts, MaterialCopiesTakeTheScenesFogAndPointSamplingEverywhere)
{
    StartEffects({});
    ParseMaterials("layered.material", kLayeredMaterials);
    const Ogre::MaterialPtr source = Ogre::MaterialManager::getSingleton().getByName("test/layered", "Main");
    ASSERT_TRUE(source);
    ASSERT_EQ(source->getNumTechniques(), 2u);
    ASSERT_EQ(source->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureFiltering(Ogre::FT_MIN),
              Ogre::FO_ANISOTROPIC);
    CGAEffectBillboard part;
    part.Create(0);
    ASSERT_TRUE(part.SetMaterialName("test/layered", true));
    const Ogre::MaterialPtr copy = part.GetMaterial();
    ASSERT_NE(copy, source);
    EXPECT_FALSE(copy->getReceiveShadows());
    size_t passes = 0, units = 0;
    for (Ogre::Technique* technique : copy->getTechniques()) {
        for (Ogre::Pass* pass : technique->getPasses()) {
            SCOPED_TRACE(passes);
            ++passes;
            EXPECT_FALSE(pass->getFogOverride());
            for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                ++units;
                EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_POINT) << unit->getTextureName();
                EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MAG), Ogre::FO_POINT) << unit->getTextureName();
                EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIP), Ogre::FO_NONE) << unit->getTextureName();
            }
        }
    }
    EXPECT_EQ(passes, 4u);
    EXPECT_EQ(units, 8u);
    Ogre::Pass* original = source->getTechnique(0)->getPass(0);
    EXPECT_TRUE(original->getFogOverride());
    EXPECT_EQ(original->getTextureUnitState(0)->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_ANISOTROPIC)
        << "the copy's sampling is its own";
    EXPECT_EQ(copy->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureAddressingMode().u,
              Ogre::TAM_CLAMP);
    EXPECT_TRUE(source->getReceiveShadows());

    // A borrowed mesh material takes the scene's fog and no shadows.
    CGAEffectEntity first;
    ASSERT_TRUE(first.Create("link.mesh", 0));
    Ogre::MaterialPtr meshMaterial = first.GetMaterial();
    ASSERT_TRUE(meshMaterial);
    meshMaterial->getTechnique(0)->getPass(0)->setFog(true, Ogre::FOG_EXP, Ogre::ColourValue::Red, 0.3f, 1, 2);
    meshMaterial->setReceiveShadows(true);
    CGAEffectEntity entity;
    ASSERT_TRUE(entity.Create("link.mesh", 0));
    ASSERT_EQ(entity.GetMaterial(), meshMaterial);
    EXPECT_FALSE(meshMaterial->getTechnique(0)->getPass(0)->getFogOverride());
    EXPECT_FALSE(meshMaterial->getReceiveShadows());
}

// Each one-number channel writes its own target in pass 0 of technique 0 and
// nothing else; a material with no texture unit, or none held at all, runs its
// channels without harm.
TEST_F(EffectParts, EachMaterialChannelWritesItsOwnTargetOnly)
{
    StartEffects({});
    ParseMaterials("layered.material", kLayeredMaterials);
    // Materials with nothing to write into: no technique, and a technique without a pass.
    Ogre::MaterialManager::getSingleton().create("test/no_technique", "Main")->removeAllTechniques();
    Ogre::MaterialPtr noPass = Ogre::MaterialManager::getSingleton().create("test/no_pass", "Main");
    noPass->removeAllTechniques();
    noPass->createTechnique();
    struct Target {
        const char* name;
        std::function<float(Ogre::Pass*)> read;
        float rest; // what it reads when untouched
    };
    auto unit = [](Ogre::Pass* p) { return p->getTextureUnitState(0); };
    const Target targets[] = {
        {"opacity", [](Ogre::Pass* p) { return p->getDiffuse().a; }, 1.0f},
        {"emissive", [](Ogre::Pass* p) { return p->getSelfIllumination().g; }, 0.0f},
        {"scroll u", [&](Ogre::Pass* p) { return unit(p)->getTextureUScroll(); }, 0.0f},
        {"scroll v", [&](Ogre::Pass* p) { return unit(p)->getTextureVScroll(); }, 0.0f},
        {"scale u", [&](Ogre::Pass* p) { return unit(p)->getTextureUScale(); }, 1.0f},
        {"scale v", [&](Ogre::Pass* p) { return unit(p)->getTextureVScale(); }, 1.0f},
        {"rotate", [&](Ogre::Pass* p) { return unit(p)->getTextureRotate().valueDegrees(); }, 0.0f},
    };
    const std::pair<int, size_t> channels[] = {
        {CGAEffectMaterial::kOpacity, 0}, {CGAEffectMaterial::kEmissive, 1}, {CGAEffectMaterial::kScrollU, 2},
        {CGAEffectMaterial::kScrollV, 3}, {CGAEffectMaterial::kScaleU, 4},   {CGAEffectMaterial::kScaleV, 5},
        {CGAEffectMaterial::kRotate, 6},
    };
    g_FrameSeconds = 0.5f;
    for (const auto& [code, written] : channels) {
        SCOPED_TRACE(targets[written].name);
        CGAEffectBillboard part;
        part.Create(0);
        ASSERT_TRUE(part.SetMaterialName("test/layered", true));
        // 0.3 at 0 s, 0.7 at 1 s: 0.5 half way.
        EXPECT_TRUE(part.SetAnimScalar({{0.3f, 0.0f}, {0.7f, 1.0f}}, code, 1.0f, false, true));
        EXPECT_TRUE(part.SetAnimVector({{1, 1, 1, 0}}, code, 1.0f, false, true)) << "ignored, and said so";
        part.UpdateAnimation();
        Ogre::Pass* pass = part.GetMaterial()->getTechnique(0)->getPass(0);
        for (size_t t = 0; t < std::size(targets); ++t)
            EXPECT_NEAR(targets[t].read(pass), t == written ? 0.5f : targets[t].rest, 1e-4f) << targets[t].name;
        // Other passes and techniques are left alone.
        for (Ogre::Pass* other : {part.GetMaterial()->getTechnique(0)->getPass(1),
                                  part.GetMaterial()->getTechnique(1)->getPass(0)})
            EXPECT_NEAR(targets[written].read(other), targets[written].rest, 1e-4f);

        CGAEffectBillboard bare;
        bare.Create(0);
        bare.SetAnimScalar({{0.3f, 0.0f}, {0.7f, 1.0f}}, code, 1.0f, false, true);
        EXPECT_NO_THROW(bare.UpdateAnimation()) << "no material held";
        ASSERT_TRUE(bare.SetMaterialName("test/bare", true));
        EXPECT_NO_THROW(bare.UpdateAnimation()) << "no texture unit";
        for (const char* hollow : {"test/no_technique", "test/no_pass"}) {
            ASSERT_TRUE(bare.SetMaterialName(hollow, true));
            EXPECT_NO_THROW(bare.UpdateAnimation()) << hollow;
        }
    }
    g_FrameSeconds = 0.015f;
}

// The simple parts: an entity plays the animation it is given at the frame's
// pace and hangs hidden when hidden before its first frame; a billboard takes
// the coordinate index it names when the set has it; billboard sets that show
// the render texture are hidden from it while they live; the link hangs on a
// node of its own that turns about +y only.
TEST_F(EffectParts, SimplePartsPlayPlaceAndHideAsSetUp)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("part_parent");
    {
        CGAEffectEntity entity;
        ASSERT_TRUE(entity.Create("unit_body.mesh", 0));
        EXPECT_FALSE(entity.SetEntityAnimation("no such", true));
        ASSERT_TRUE(entity.SetEntityAnimation("attack", false));
        Ogre::AnimationState* state = entity.GetEntity()->getAnimationState("attack");
        EXPECT_TRUE(state->getEnabled());
        EXPECT_FALSE(state->getLoop());
        entity.SetParentNode(parent);
        entity.SetVisible(false);
        g_FrameSeconds = 0.25f;
        entity.Update();
        entity.Update();
        g_FrameSeconds = 0.015f;
        EXPECT_NEAR(state->getTimePosition(), 0.5f, 1e-5f);
        EXPECT_EQ(entity.GetEntity()->getParentSceneNode(), parent);
        EXPECT_FALSE(entity.GetEntity()->getVisible());
        // Attached once: a second update does not attach it again.
        EXPECT_NO_THROW(entity.Update());
    }
    {
        CGAEffectBillboard billboard;
        billboard.Create(0, 3);
        Ogre::BillboardSet* set = billboard.GetBillboardSet();
        EXPECT_TRUE(set->getSortingEnabled());
        set->setTextureStacksAndSlices(2, 2); // four coordinate rectangles
        const struct {
            int asked, taken;
        } indices[] = {{0, 0}, {3, 3}, {4, 0}, {-1, 0}};
        for (const auto& c : indices)
            ASSERT_TRUE(billboard.AddBillboard(Ogre::Vector2(2, 3), Ogre::Vector3(1, 2, 3), Ogre::ColourValue::Red,
                                               c.asked));
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(set->getBillboard(i)->getTexcoordIndex(), indices[i].taken) << indices[i].asked;
        const Ogre::Billboard* b = set->getBillboard(1);
        EXPECT_FLOAT_EQ(b->getOwnWidth(), 2.0f);
        EXPECT_FLOAT_EQ(b->getOwnHeight(), 3.0f);
        EXPECT_EQ(b->getPosition(), Ogre::Vector3(1, 2, 3));
        EXPECT_EQ(b->getColour(), Ogre::ColourValue::Red);
        billboard.SetParentNode(parent);
        billboard.Update();
        EXPECT_EQ(set->getParentSceneNode(), parent);
        ASSERT_TRUE(billboard.SetMaterialName("test/glow", true));
        EXPECT_TRUE(billboard.SetTexture("other.tga", 0, 0));
        EXPECT_EQ(m_Manager->GetRttHiddenCount(), 0u) << "only the render texture hides a set";
        EXPECT_TRUE(billboard.SetTexture("RttTex", 0, 0));
        EXPECT_EQ(m_Manager->GetRttHiddenCount(), 1u);
    }
    EXPECT_EQ(m_Manager->GetRttHiddenCount(), 0u);
    {
        CGAEffectLink link;
        ASSERT_TRUE(link.Create("the_link", true, 3.0f, 0));
        ASSERT_EQ(link.GetLinkNode()->getName(), "the_link");
        EXPECT_TRUE(link.GetRepeat());
        EXPECT_FLOAT_EQ(link.GetVScale(), 3.0f);
        link.SetParentNode(parent);
        link.Update();
        EXPECT_EQ(link.GetEntity()->getParentSceneNode(), link.GetLinkNode()) << "never on the effect node";
        // A fixed yaw axis keeps the link upright when it is pointed somewhere.
        link.GetLinkNode()->setDirection(Ogre::Vector3(1, -1, 0), Ogre::Node::TS_WORLD);
        const Ogre::Vector3 right = link.GetLinkNode()->getOrientation() * Ogre::Vector3::UNIT_X;
        EXPECT_NEAR(right.y, 0.0f, 1e-4f) << right;
    }
    EXPECT_FALSE(m_Ogre->scene()->hasSceneNode("the_link"));
}


// Library particles drawn as billboards: one per live particle, where the
// particle is drawn, as wide as its size x and as high as its size y, in its
// colour, turned by its gathered spin; the "self" types stand along the
// particle's flight, the others face the camera.
TEST_F(EffectParts, LibraryBillboardsShowEachParticleAsItIs)
{
    StartEffects({});
    Ogre::Camera* camera = m_Ogre->camera();
    camera->getParentSceneNode()->setPosition(0, 0, 30);
    camera->getParentSceneNode()->_update(true, false);
    const Ogre::Vector3 right = camera->getDerivedRight(), up = camera->getDerivedUp();
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    const struct {
        const char* type;
        bool alongFlight;
    } kTypes[] = {{"point", false}, {"oriented_self", true}, {"perpendicular_self", false}};
    for (const auto& t : kTypes) {
        SCOPED_TRACE(t.type);
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateBillboards(10, false, 0));
        part.SetBillboard(t.type);
        part.SetParentNode(parent);
        part.SourcePoint(1.0f / 0.015f, Ogre::Vector3(1, 2, 0)); // one particle a frame
        part.SetSize(Ogre::Vector3(1, 0, 3), Ogre::Vector3(1, 0, 3));
        part.SetColour(Ogre::ColourValue(1, 0.5f, 0.25f, 0.75f));
        part.VelocityLine(Ogre::Vector3(2, 0, 0), Ogre::Vector3(2, 0, 0));
        part.RotVelocity(Ogre::Vector3(30, 0, 0), Ogre::Vector3(30, 0, 0));
        part.EndActions();
        g_FrameSeconds = 0.015f;
        for (int frame = 0; frame < 2; ++frame) {
            part.Update();
            part._notifyCurrentCamera(camera);
            part._updateRenderQueue(nullptr);
        }
        ASSERT_EQ(part.GetSnapshots().size(), 2u);
        // Drawing leaves the set's vertices ready for the render system.
        Ogre::RenderOperation op;
        part.GetBillboardSet()->getRenderOperation(op);
        EXPECT_FALSE(op.vertexData->vertexBufferBinding->getBuffer(0)->isLocked());
        const std::vector<DrawnBillboard> drawn = ReadBillboards(part.GetBillboardSet());
        ASSERT_EQ(drawn.size(), 2u);
        for (size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(i);
            const ParticleSnapshot& s = part.GetSnapshots()[i];
            // Whichever way it faces, a whole 1 x 3 rectangle.
            const DrawnBillboard& b = drawn[i];
            EXPECT_NEAR((b.Corners[1] - b.Corners[0]).crossProduct(b.Corners[2] - b.Corners[0]).length(), 3.0f, 1e-4f);
            EXPECT_TRUE(drawn[i].Centre().positionEquals(s.Position, 1e-4f)) << drawn[i].Centre() << " " << s.Position;
            EXPECT_NEAR(drawn[i].Colour.r, 1.0f, 0.01f);
            EXPECT_NEAR(drawn[i].Colour.g, 0.5f, 0.01f);
            EXPECT_NEAR(drawn[i].Colour.b, 0.25f, 0.01f);
            EXPECT_NEAR(drawn[i].Colour.a, 0.75f, 0.01f);
            // 1 wide, 3 high (sizes go in as written and come back swapped).
            if (std::string(t.type) == "point") {
                EXPECT_NEAR(drawn[i].Across(right), 1.0f, 1e-4f);
                EXPECT_NEAR(drawn[i].Across(up), 3.0f, 1e-4f);
            } else if (t.alongFlight) {
                // Its height lies along its flight (+x).
                EXPECT_NEAR(drawn[i].Across(Ogre::Vector3::UNIT_X), 3.0f, 1e-4f);
            } else {
                // Perpendicular to its flight: flat in the plane across +x.
                EXPECT_NEAR(drawn[i].Across(Ogre::Vector3::UNIT_X), 0.0f, 1e-4f);
            }
            // The spin turns the texture: 30 degrees a frame gathered since birth.
            const float turned = (i == 0 ? 60.0f : 30.0f);
            const Ogre::Vector2 from = drawn[i].Uv[0] - Ogre::Vector2(0.5f, 0.5f);
            const float angle = std::fabs(Ogre::Math::ATan2(from.y, from.x).valueDegrees() -
                                          Ogre::Math::ATan2(-0.5f, -0.5f).valueDegrees());
            EXPECT_NEAR(std::min(angle, 360.0f - angle), turned, 0.01f) << drawn[i].Uv[0];
        }
    }
}

// Mesh particles show their particle: a copy is turned by the particle's
// gathered spin (x, y, z degrees), scaled by its size and coloured by it; an
// entity is scaled by the size, its own material copy coloured, and its inner
// node turned each frame by the rotational velocity (yaw y, pitch x, roll z).
TEST_F(EffectParts, MeshParticlesTakeTheirParticlesColourSizeAndTurn)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    const Ogre::ColourValue colour(0.2f, 0.4f, 0.6f, 0.8f);
    auto setUp = [&](CGAEffectParticleEX& part) {
        part.SetParentNode(parent);
        part.SourcePoint(1.0f / 0.015f, Ogre::Vector3(1, 0, 0)); // one particle a frame
        part.SetSize(Ogre::Vector3(1, 2, 3), Ogre::Vector3(1, 2, 3));
        part.SetColour(colour);
        part.RotVelocity(Ogre::Vector3(90, 0, 0), Ogre::Vector3(90, 0, 0));
        part.EndActions();
        g_FrameSeconds = 0.015f;
    };
    {
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateMeshCopies(4, "link.mesh", false, 0));
        setUp(part);
        part.Update();
        part._updateRenderQueue(nullptr);
        ASSERT_EQ(part.GetSnapshots().size(), 1u);
        const ParticleSnapshot& s = part.GetSnapshots()[0];
        EXPECT_TRUE(s.Size.positionEquals(Ogre::Vector3(1, 3, 2), 1e-5f)) << s.Size;
        const std::vector<Triangle> mesh = MeshTriangles("link.mesh");
        const SectionVertices section = ReadSection(part.GetManualObject());
        ASSERT_EQ(section.IndexList.size(), 3 * mesh.size());
        // A quarter turn about x: (a, b, c) becomes (a, -c, b).
        for (size_t t = 0; t < mesh.size(); ++t) {
            for (size_t k = 0; k < 3; ++k) {
                const Ogre::uint32 index = section.IndexList[3 * t + k];
                const Ogre::Vector3& v = mesh[t][k];
                const Ogre::Vector3 expected = Ogre::Vector3(v.x, -v.z, v.y) * s.Size + s.Position;
                EXPECT_TRUE(section.Positions[index].positionEquals(expected, 1e-4f))
                    << t << "/" << k << ": " << section.Positions[index] << " " << expected;
                EXPECT_NEAR(section.Colours[index].g, colour.g, 0.01f);
                EXPECT_NEAR(section.Colours[index].a, colour.a, 0.01f);
            }
        }
    }
    {
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateMeshEntities(2, "link.mesh", false, 0));
        ASSERT_TRUE(part.SetMaterialName("test/glow", true));
        setUp(part);
        part.RotVelocity(Ogre::Vector3(10, 20, 30), Ogre::Vector3(10, 20, 30));
        for (int frame = 0; frame < 3; ++frame) {
            part.Update();
            part._updateRenderQueue(nullptr);
        }
        ASSERT_EQ(part.GetSnapshots().size(), 2u);
        // Three frames drawn: the first particle's node turned three times, the second's twice.
        const ParticleSnapshot& s = part.GetSnapshots()[1];
        EXPECT_TRUE(s.RotVelocity.positionEquals(Ogre::Vector3(10, 20, 30), 1e-4f)) << s.RotVelocity;
        EXPECT_EQ(part.GetEntries()[1].Node->getScale(), s.Size);
        const Ogre::Quaternion turn = Ogre::Quaternion(Ogre::Degree(20), Ogre::Vector3::UNIT_Y) *
                                      Ogre::Quaternion(Ogre::Degree(10), Ogre::Vector3::UNIT_X) *
                                      Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Z);
        EXPECT_TRUE(part.GetEntries()[0].Child->getOrientation().equals(turn * turn * turn, Ogre::Degree(0.01f)));
        EXPECT_TRUE(part.GetEntries()[1].Child->getOrientation().equals(turn * turn, Ogre::Degree(0.01f)));
        for (const MeshParticleEntry& e : part.GetEntries()) {
            EXPECT_EQ(e.Entity->getSubEntity(0)->getMaterial(), e.Material);
            for (Ogre::Technique* technique : e.Material->getTechniques())
                for (Ogre::Pass* pass : technique->getPasses()) {
                    EXPECT_EQ(pass->getDiffuse(), colour);
                    EXPECT_EQ(pass->getSelfIllumination(), colour);
                }
        }
        // The material copied from stays as it was.
        EXPECT_EQ(Ogre::MaterialManager::getSingleton()
                      .getByName("test/glow", "Main")
                      ->getTechnique(0)
                      ->getPass(0)
                      ->getDiffuse(),
                  Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));
        // Hidden, every entity is hidden; shown, all show again.
        part.SetVisible(false);
        for (const MeshParticleEntry& e : part.GetEntries())
            EXPECT_FALSE(e.Entity->getVisible());
        part.SetVisible(true);
        for (const MeshParticleEntry& e : part.GetEntries())
            EXPECT_TRUE(e.Entity->getVisible());
    }
}

namespace {

Ogre::HardwareVertexBufferSharedPtr FloatBuffer(size_t perVertex, const std::vector<float>& values)
{
    Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        perVertex * sizeof(float), values.size() / perVertex, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    buffer->writeData(0, values.size() * sizeof(float), values.data());
    return buffer;
}

template <typename Index>
void SetIndices(Ogre::SubMesh* sub, const std::vector<Index>& indices)
{
    sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        sizeof(Index) == 4 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT,
        indices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    sub->indexData->indexBuffer->writeData(0, indices.size() * sizeof(Index), indices.data());
    sub->indexData->indexCount = indices.size();
}

} // namespace

// A mesh read for copies: a submesh with vertices of its own (32-bit indices,
// no texture coordinates), then two submeshes on the mesh's shared vertices
// (16-bit indices, texture coordinates in a buffer of their own), the second
// with a stray fourth index. The shared vertices are read once; each index
// counts from the first vertex of the data it names; only whole triangles count.
TEST_F(EffectParts, MeshCopiesReadSharedVerticesOnceAndIndicesOfEitherWidth)
{
    StartEffects({});
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("shared.mesh", "Main");
    mesh->sharedVertexData = new Ogre::VertexData;
    mesh->sharedVertexData->vertexCount = 4;
    mesh->sharedVertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    mesh->sharedVertexData->vertexDeclaration->addElement(1, 0, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    mesh->sharedVertexData->vertexBufferBinding->setBinding(0, FloatBuffer(3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    mesh->sharedVertexData->vertexBufferBinding->setBinding(1, FloatBuffer(2, {0, 0, 1, 0, 1, 1, 0, 1}));
    Ogre::SubMesh* own = mesh->createSubMesh();
    own->useSharedVertices = false;
    own->vertexData = new Ogre::VertexData;
    own->vertexData->vertexCount = 3;
    own->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    own->vertexData->vertexBufferBinding->setBinding(0, FloatBuffer(3, {0, 0, 5, 2, 0, 5, 0, 2, 5}));
    SetIndices<Ogre::uint32>(own, {0, 1, 2});
    Ogre::SubMesh* first = mesh->createSubMesh();
    first->useSharedVertices = true;
    SetIndices<Ogre::uint16>(first, {0, 1, 2});
    Ogre::SubMesh* second = mesh->createSubMesh();
    second->useSharedVertices = true;
    SetIndices<Ogre::uint16>(second, {0, 2, 3, 1});
    mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 2, 2, 5));
    mesh->load();

    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    {
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateMeshCopies(2, "shared.mesh", false, 0));
        part.SetParentNode(parent);
        part.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
        part.SetSize(Ogre::Vector3(1, 1, 1), Ogre::Vector3(1, 1, 1));
        part.EndActions();
        g_FrameSeconds = 0.015f;
        part.Update();
        part._updateRenderQueue(nullptr);
        const SectionVertices section = ReadSection(part.GetManualObject());
        ASSERT_EQ(section.Positions.size(), 7u);
        EXPECT_EQ(section.IndexList, std::vector<Ogre::uint32>({0, 1, 2, 3, 4, 5, 3, 5, 6}));
        const Ogre::Vector3 positions[] = {{0, 0, 5}, {2, 0, 5}, {0, 2, 5}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const Ogre::Vector2 uv[] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (size_t v = 0; v < 7; ++v) {
            EXPECT_TRUE(section.Positions[v].positionEquals(positions[v], 1e-5f)) << v << " " << section.Positions[v];
            EXPECT_EQ(section.Uv[v], uv[v]) << v;
        }
    }
    mesh.reset();
    Ogre::MeshManager::getSingleton().remove("shared.mesh", "Main");
}

// What a library particle part refuses, and what it does without a source: a
// second creation, meshes that cannot be read or hold no triangle, an unknown
// material for its entities are reported and change nothing; a part with no
// source never joins the scene.
TEST_F(EffectParts, LibraryParticlePartsRefuseWhatTheyCannotDrawAndIdleWithoutASource)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    {
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateBillboards(4, false, 0));
        EXPECT_FALSE(part.CreateMeshCopies(4, "link.mesh", false, 0));
        EXPECT_TRUE(Logged("already created"));
        EXPECT_EQ(part.GetMode(), CGAEffectParticleEX::Mode::kBillboards);
        EXPECT_EQ(part.GetManualObject(), nullptr);
        part.SetParentNode(parent);
        part.EndActions();
        for (int frame = 0; frame < 3; ++frame)
            part.Update();
        EXPECT_FALSE(part.isAttached());
        EXPECT_EQ(part.GetOwnNode()->getParent(), nullptr);
        EXPECT_TRUE(part.GetSnapshots().empty());
        EXPECT_EQ(part.getMovableType(), "EffectParticleEX");
    }
    m_Lines.errors.clear();
    {
        CGAEffectParticleEX copies, entities;
        EXPECT_FALSE(copies.CreateMeshCopies(4, "missing.mesh", false, 0));
        EXPECT_FALSE(entities.CreateMeshEntities(4, "missing.mesh", false, 0));
        EXPECT_EQ(m_Lines.errors.size(), 2u);
        EXPECT_TRUE(Logged("missing.mesh"));
    }
    {
        // Vertices but no triangle.
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("points.mesh", "Main");
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        sub->vertexData = new Ogre::VertexData;
        sub->vertexData->vertexCount = 3;
        sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
        sub->vertexData->vertexBufferBinding->setBinding(0, FloatBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0}));
        SetIndices<Ogre::uint16>(sub, {0, 1});
        mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 1, 0));
        mesh->load();
        CGAEffectParticleEX part;
        EXPECT_FALSE(part.CreateMeshCopies(4, "points.mesh", false, 0));
        EXPECT_TRUE(Logged("points.mesh holds no triangles"));
        EXPECT_EQ(part.GetManualObject(), nullptr);
        mesh.reset();
        Ogre::MeshManager::getSingleton().remove("points.mesh", "Main");
    }
    {
        Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateMeshEntities(2, "link.mesh", false, 0));
        EXPECT_FALSE(part.SetMaterialName("no/such", true));
        EXPECT_FALSE(part.GetEntries()[0].Material);
        ASSERT_TRUE(part.SetMaterialName("test/glow", true));
        const std::string firstCopy = part.GetEntries()[1].Material->getName();
        const size_t count = Counts().materials;
        ASSERT_TRUE(part.SetMaterialName("test/glow", true));
        // The second name replaces the copies; none is left behind.
        EXPECT_EQ(Counts().materials, count);
        EXPECT_TRUE(materials.resourceExists(part.GetEntries()[1].Material->getName(), "Main"));
        EXPECT_EQ(part.GetEntries()[1].Entity->getSubEntity(0)->getMaterial(), part.GetEntries()[1].Material);
        EXPECT_NE(part.GetEntries()[1].Material.get(), materials.getByName("test/glow", "Main").get());
        EXPECT_EQ(firstCopy, part.GetEntries()[1].Material->getName()) << "named after the part and the index";
    }
}

// Each source element and each recorded action works in scene axes: a place,
// direction or axis given in the scene reaches the library swapped, so what it
// does shows along the same scene axis (sizes go in as written).
TEST_F(EffectParts, LibraryActionsAndSourcesWorkAlongSceneAxes)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    using Part = CGAEffectParticleEX;
    const float dt = 0.015f;
    const float tiny = 1e-4f;
    struct Row {
        const char* name;
        Ogre::Vector3 at;                       // where the one particle is emitted
        std::function<void(Part&)> record;      // before the list is closed
        std::function<void(const ParticleSnapshot&)> check; // on the particle's second frame
    };
    const Row rows[] = {
        {"Gravity", Ogre::Vector3::ZERO, [](Part& p) { p.Gravity(Ogre::Vector3(0, -10, 0)); },
         [&](const ParticleSnapshot& s) {
             EXPECT_TRUE(s.Velocity.positionEquals(Ogre::Vector3(0, -10 * dt, 0), 1e-5f)) << s.Velocity;
         }},
        {"Explosion", Ogre::Vector3::ZERO,
         [](Part& p) { p.Explosion(Ogre::Vector3(0, -1, 0), 1.0f, 10.0f, 0.5f); },
         [](const ParticleSnapshot& s) {
             EXPECT_GT(s.Velocity.y, 0.01f) << s.Velocity;
             EXPECT_NEAR(s.Velocity.x, 0.0f, 1e-6f);
             EXPECT_NEAR(s.Velocity.z, 0.0f, 1e-6f);
         }},
        {"OrbitPoint", Ogre::Vector3::ZERO, [](Part& p) { p.OrbitPoint(Ogre::Vector3(0, 0, 2), 10.0f); },
         [](const ParticleSnapshot& s) {
             EXPECT_GT(s.Velocity.z, 0.01f) << s.Velocity;
             EXPECT_NEAR(s.Velocity.x, 0.0f, 1e-6f);
             EXPECT_NEAR(s.Velocity.y, 0.0f, 1e-6f);
         }},
        {"Shrink", Ogre::Vector3::ZERO, [](Part& p) { p.Shrink(Ogre::Vector3(0, 0, 3), 2.0f); },
         [&](const ParticleSnapshot& s) {
             EXPECT_TRUE(s.Velocity.positionEquals(Ogre::Vector3(0, 0, 3 * 2 * dt), 1e-5f)) << s.Velocity;
         }},
        // A quarter of the way up an axis along scene y, one unit off it: lifted
        // along y and swirled along the scene's horizontal plane.
        {"Vortex", Ogre::Vector3(1, 1, 0),
         [](Part& p) { p.Vortex(Ogre::Vector3::ZERO, Ogre::Vector3(0, 2, 0), 1.0f, 4.0f, 0.0f, 100.0f, 10.0f); },
         [](const ParticleSnapshot& s) {
             EXPECT_GT(s.Velocity.y, 0.5f) << s.Velocity;
             EXPECT_GT(std::fabs(s.Velocity.z), 0.1f) << s.Velocity;
             EXPECT_NEAR(s.Velocity.x, 0.0f, 1e-5f) << s.Velocity;
         }},
        {"TargetRotVelocity", Ogre::Vector3::ZERO,
         [&](Part& p) { p.TargetRotVelocity(Ogre::Vector3(1, 2, 3), 1.0f / dt); },
         [](const ParticleSnapshot& s) {
             EXPECT_TRUE(s.RotVelocity.positionEquals(Ogre::Vector3(1, 2, 3), 1e-4f)) << s.RotVelocity;
         }},
        {"SetTargetSize", Ogre::Vector3::ZERO,
         [&](Part& p) { p.SetTargetSize(Ogre::Vector3(1, 2, 3), Ogre::Vector3(1.0f / dt)); },
         [](const ParticleSnapshot& s) {
             // As written in, read back swapped.
             EXPECT_TRUE(s.Size.positionEquals(Ogre::Vector3(1, 3, 2), 1e-4f)) << s.Size;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Part part;
        ASSERT_TRUE(part.CreateBillboards(4, false, 0));
        part.SetParentNode(parent);
        part.SourcePoint(1.0f / dt, row.at);
        row.record(part);
        part.EndActions();
        g_FrameSeconds = dt;
        part.Update();
        part.SourcePoint(0.0f, row.at);
        part.Update();
        ASSERT_EQ(part.GetSnapshots().size(), 1u);
        row.check(part.GetSnapshots()[0]);
    }

    // Where new particles start and how fast they go: each domain along its scene
    // axis. A particle is drawn at its place plus its birth place (twice the place).
    struct Source {
        const char* name;
        std::function<void(Part&)> set;
        Ogre::Vector3 low, high; // of the drawn place or, for velocities, of the velocity
        bool velocity;
    };
    const Source sources[] = {
        {"SourceSphere", [&](Part& p) { p.SourceSphere(1.0f / dt, Ogre::Vector3(0, 5, 0), 0.0f, tiny); },
         Ogre::Vector3(-0.01f, 9.99f, -0.01f), Ogre::Vector3(0.01f, 10.01f, 0.01f), false},
        {"SourceCylinder",
         [&](Part& p) { p.SourceCylinder(1.0f / dt, Ogre::Vector3(0, 0, 0), Ogre::Vector3(0, 3, 0), 0.0f, tiny); },
         Ogre::Vector3(-0.01f, 0.0f, -0.01f), Ogre::Vector3(0.01f, 6.0f, 0.01f), false},
        {"SourceLine", [&](Part& p) { p.SourceLine(1.0f / dt, Ogre::Vector3(0, 0, 0), Ogre::Vector3(0, 0, 4)); },
         Ogre::Vector3(0, 0, 0), Ogre::Vector3(0, 0, 8), false},
        {"VelocitySphere",
         [&](Part& p) {
             p.SourcePoint(1.0f / dt, Ogre::Vector3::ZERO);
             p.VelocitySphere(Ogre::Vector3(0, 0, 3), 0.0f, tiny);
         },
         Ogre::Vector3(-0.01f, -0.01f, 2.99f), Ogre::Vector3(0.01f, 0.01f, 3.01f), true},
        {"VelocityCylinder",
         [&](Part& p) {
             p.SourcePoint(1.0f / dt, Ogre::Vector3::ZERO);
             p.VelocityCylinder(Ogre::Vector3(0, 1, 0), Ogre::Vector3(0, 2, 0), 0.0f, tiny);
         },
         Ogre::Vector3(-0.01f, 1.0f, -0.01f), Ogre::Vector3(0.01f, 2.0f, 0.01f), true},
        {"VelocityLine",
         [&](Part& p) {
             p.SourcePoint(1.0f / dt, Ogre::Vector3::ZERO);
             p.VelocityLine(Ogre::Vector3(2, 0, 0), Ogre::Vector3(4, 0, 0));
         },
         Ogre::Vector3(2, 0, 0), Ogre::Vector3(4, 0, 0), true},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        Part part;
        ASSERT_TRUE(part.CreateBillboards(40, false, 0));
        part.SetParentNode(parent);
        source.set(part);
        part.EndActions();
        g_FrameSeconds = dt;
        // Many particles: the whole domain is drawn from.
        for (int frame = 0; frame < 30; ++frame)
            part.Update();
        ASSERT_EQ(part.GetSnapshots().size(), 30u);
        Ogre::AxisAlignedBox spread;
        for (const ParticleSnapshot& s : part.GetSnapshots()) {
            // Velocity is read at birth: the newest particle has not moved yet.
            const Ogre::Vector3 v = source.velocity ? s.Velocity : s.Position;
            spread.merge(v);
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_GE(v[axis], source.low[axis] - 1e-4f) << v;
                EXPECT_LE(v[axis], source.high[axis] + 1e-4f) << v;
            }
        }
        // A line or cylinder is spread along its length, not just at one end.
        if (source.low.y != source.high.y || source.low.z != source.high.z || source.low.x != source.high.x) {
            const Ogre::Vector3 span = source.high - source.low;
            const int axis = span.x > 1 ? 0 : (span.y > 1 ? 1 : (span.z > 1 ? 2 : -1));
            if (axis >= 0) {
                EXPECT_GT(spread.getSize()[axis], 0.5f * span[axis]) << spread;
            }
        }
    }
}

namespace {

struct CountingVisitor : Ogre::Renderable::Visitor {
    std::vector<const Ogre::Renderable*> seen;
    void visit(Ogre::Renderable* rend, Ogre::ushort, bool, Ogre::Any*) override { seen.push_back(rend); }
};

} // namespace

// A library particle part shows OGRE the renderables of what it draws with (the
// billboard set, or the mesh copies' section), and hiding it hides those.
TEST_F(EffectParts, LibraryParticlePartsShowAndHideWhatTheyDrawWith)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    for (bool copies : {false, true}) {
        SCOPED_TRACE(copies);
        CGAEffectParticleEX part;
        if (copies)
            ASSERT_TRUE(part.CreateMeshCopies(3, "link.mesh", false, 0));
        else
            ASSERT_TRUE(part.CreateBillboards(3, false, 0));
        part.SetParentNode(parent);
        part.SourcePoint(100.0f, Ogre::Vector3::ZERO);
        part.EndActions();
        part.Update();
        CountingVisitor visitor;
        part.visitRenderables(&visitor, false);
        ASSERT_EQ(visitor.seen.size(), 1u);
        if (copies)
            EXPECT_EQ(visitor.seen[0], part.GetManualObject()->getSections().front());
        else
            EXPECT_EQ(visitor.seen[0], static_cast<Ogre::Renderable*>(part.GetBillboardSet()));
        Ogre::MovableObject* drawn = copies ? static_cast<Ogre::MovableObject*>(part.GetManualObject())
                                            : static_cast<Ogre::MovableObject*>(part.GetBillboardSet());
        part.SetVisible(false);
        EXPECT_FALSE(drawn->getVisible());
        part.SetVisible(true);
        EXPECT_TRUE(drawn->getVisible());
    }
}

// A particle whose size, velocity or turn has run beyond any map is drawn as
// nothing and left out of the bounds; mesh particles are written once a frame
// however many cameras draw them, billboards face each camera that draws them.
TEST_F(EffectParts, LibraryParticlesBeyondReasonDrawNothingAndEachFrameDrawsOnce)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    const float huge = 2.0e15f;
    const std::pair<const char*, std::function<void(CGAEffectParticleEX&)>> rows[] = {
        {"size", [&](CGAEffectParticleEX& p) { p.SetSize(Ogre::Vector3(huge), Ogre::Vector3(huge)); }},
        {"velocity", [&](CGAEffectParticleEX& p) { p.VelocityLine(Ogre::Vector3(0, huge, 0), Ogre::Vector3(0, huge, 0)); }},
        {"turn", [&](CGAEffectParticleEX& p) { p.RotVelocity(Ogre::Vector3(huge), Ogre::Vector3(huge)); }},
    };
    for (const auto& [name, set] : rows) {
        SCOPED_TRACE(name);
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateBillboards(4, false, 0));
        part.SetParentNode(parent);
        part.SourcePoint(1.0f / 0.015f, Ogre::Vector3(1, 0, 0));
        set(part);
        part.EndActions();
        part.Update();
        ASSERT_EQ(part.GetSnapshots().size(), 1u);
        EXPECT_EQ(part.GetSnapshots()[0].Size, Ogre::Vector3::ZERO);
        EXPECT_FLOAT_EQ(part.GetSnapshots()[0].Colour.a, 0.0f);
        EXPECT_TRUE(part.getBoundingBox().isNull());
    }

    CGAEffectParticleEX entities;
    ASSERT_TRUE(entities.CreateMeshEntities(2, "link.mesh", false, 0));
    entities.SetParentNode(parent);
    entities.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
    entities.RotVelocity(Ogre::Vector3(0, 30, 0), Ogre::Vector3(0, 30, 0));
    entities.EndActions();
    entities.Update();
    entities._updateRenderQueue(nullptr);
    entities._updateRenderQueue(nullptr); // a second camera in the same frame
    EXPECT_TRUE(entities.GetEntries()[0].Child->getOrientation().equals(
        Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Y), Ogre::Degree(0.01f)));

    CGAEffectParticleEX billboards;
    ASSERT_TRUE(billboards.CreateBillboards(2, false, 0));
    billboards.SetBillboard("point");
    billboards.SetParentNode(parent);
    billboards.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
    billboards.SetSize(Ogre::Vector3(1, 0, 3), Ogre::Vector3(1, 0, 3));
    billboards.EndActions();
    billboards.Update();
    Ogre::Camera* camera = m_Ogre->camera();
    for (float yaw : {0.0f, 90.0f}) {
        SCOPED_TRACE(yaw);
        camera->getParentSceneNode()->setOrientation(Ogre::Quaternion(Ogre::Degree(yaw), Ogre::Vector3::UNIT_Y));
        camera->getParentSceneNode()->_update(true, false);
        billboards._notifyCurrentCamera(camera);
        billboards._updateRenderQueue(nullptr);
        const std::vector<DrawnBillboard> drawn = ReadBillboards(billboards.GetBillboardSet());
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_NEAR(drawn[0].Across(camera->getDerivedRight()), 1.0f, 1e-4f);
    }
}

// Mesh particles that face their flight keep upright: however the flight
// bends, their sideways axis stays level.
TEST_F(EffectParts, MeshParticlesFacingTheirFlightNeverRoll)
{
    StartEffects({});
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("ex_parent");
    CGAEffectParticleEX part;
    ASSERT_TRUE(part.CreateMeshEntities(1, "link.mesh", false, 0));
    part.SetParentNode(parent);
    part.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
    part.VelocityLine(Ogre::Vector3(1, 0, 0), Ogre::Vector3(1, 0, 0));
    part.SetMeshDir(true);
    part.Gravity(Ogre::Vector3(0, -20, 10));
    part.EndActions();
    g_FrameSeconds = 0.05f;
    for (int frame = 0; frame < 10; ++frame) {
        part.Update();
        part._updateRenderQueue(nullptr);
        const Ogre::Vector3 side = part.GetEntries()[0].Node->getOrientation() * Ogre::Vector3::UNIT_X;
        EXPECT_NEAR(side.y, 0.0f, 1e-4f) << "frame " << frame << ": " << side;
    }
    g_FrameSeconds = 0.015f;
}
