// Unit parts and models: equipping, staged loading, materials, animation
// blending, action animations, skeleton files, preloading, and a long run of
// creations that must leave OGRE as it found it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <OgreAnimationState.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSkeletonInstance.h>
#include <OgreSkeletonManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTagPoint.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <tinyxml.h>

#include "GAPreloadManager.h"
#include "GAUnitModel.h"
#include "GAUnitPart.h"
#include "UnitWorld.h"

namespace {

std::string PartXml(const std::string& name, const std::string& type, const std::string& mesh,
                    const std::string& texture, const std::string& bone = "", const std::string& layers = "")
{
    std::string attrs = "PartName=\"" + name + "\" PartType=\"" + type + "\" ResName=\"" + mesh +
                        "\" ResType=\"mesh\" Texture=\"" + texture + "\" Bone=\"" + bone +
                        "\" Effect=\"\" AttackType=\"\" ArmType=\"\" Pick=\"false\" Angle=\"0 90 0\" Position=\"0 0.1 0\"";
    return layers.empty() ? "<Part " + attrs + "/>" : "<Part " + attrs + ">" + layers + "</Part>";
}

// The part with an effect that comes with it.
std::string SparkOf(std::string part) { return part.replace(part.find("Effect=\"\""), 9, "Effect=\"spark\""); }

const char* kGlow = R"(<EffectTexture textue="unit_glow.tga" mask="unit_mask.tga" uv="2 3" flash="4" blend="1"/>)";
// Its own mask, unlike the base materials' defaults, so that a mask left unset shows.
const char* kGold = R"(<EffectTexture textue="unit_gold.tga" mask="unit_straw.tga" uv="1 1" flash="0" blend="1"/>)";

// Fighters without any action are reported as a slip; these ones only stand.
const char* kIdle = R"(<Actions><Action Name="wait" Level="0" Probability="100"/></Actions>)";

// A type wearing a body, a head, a sword on a bone alias and a shield, with
// spare parts to change into; another with a glowing body; one with a skeleton file.
std::string DressedTypes()
{
    std::string parts = PartXml("body", "body", "unit_body.mesh", "unit_green.tga") +
                        PartXml("head", "head", "unit_head.mesh", "unit_skin.tga") +
                        PartXml("weapon", "weapon", "unit_sword.mesh", "unit_steel.tga", "hand") +
                        PartXml("shield", "shield", "unit_shield.mesh", "unit_steel.tga", "Bone20") +
                        PartXml("bigbody", "body", "unit_block.mesh", "unit_red.tga") +
                        PartXml("lost", "weapon", "unit_sword.mesh", "unit_steel.tga", "NoSuchBone") +
                        PartXml("glowing", "body", "unit_body.mesh", "unit_green.tga", "", kGlow) +
                        SparkOf(PartXml("sparkly", "shield", "unit_shield.mesh", "unit_steel.tga", "Bone20")) +
                        PartXml("double", "body", "unit_body.mesh", "unit_green.tga", "", std::string(kGlow) + kGold);
    std::string actions = R"(<Actions>
      <Action Name="ready" Level="0" Probability="100">
        <ActionChild Time="0" Type="Anim" Name="idle" Speed="1" Loop="1" Pose="0"/></Action>
      <Action Name="attack" Level="1" Probability="100">
        <ActionChild Time="0" Type="Anim" Name="attack" Speed="2" Loop="0" Pose="0"/></Action>
      <Action Name="die" Level="10" Probability="100"/></Actions>)";
    return "<Unit Name=\"dressed\" Scale=\"1\"><ChoiceParts>" + parts + "</ChoiceParts>" +
           R"(<Part Name="body"/><Part Name="head"/><Part Name="weapon"/><Part Name="shield"/><Part Name="nothing"/>
              <Bone Name="hand" BoneName="Bone16"/>
              <Anim Name="attack" AnimName="attack2" Skeleton="" Sound="hit.wav" Effect=""/>)" +
           actions + "</Unit>" + "<Unit Name=\"glowing\" Scale=\"1\"><ChoiceParts>" + parts +
           R"(</ChoiceParts><Part Name="glowing"/>)" + kIdle + R"(</Unit>
           <Unit Name="linked" Scale="1"><ChoiceParts>)" +
           PartXml("body", "body", "unit_body.mesh", "unit_blue.tga") +
           R"(</ChoiceParts><Part Name="body"/><SkeletonFiles><File>unit_extra.skeleton</File></SkeletonFiles>)" + kIdle +
           "</Unit>";
}

std::string DressedRows()
{
    std::string rows;
    for (const char* id : {"dressed", "glowing", "linked"})
        rows += std::string("<unit id=\"") + id + R"(" name="d" icon="i" type="2" hp="100" price="10" need="" release_dis="2" attack_time="1000" attack_value="-10" ready="0" radius="0.5" speed="1" gold="0"/>)";
    return rows;
}

class UnitModels : public UnitWorld {
protected:
    void SetUp() override
    {
        UnitWorld::SetUp();
        m_Ogre->AddFolder(SourceDir() + "/data/materials", "Main");
        Start(DressedTypes(), DressedRows());
    }

    // Updates until the unit has no part waiting (at most `limit` frames).
    int ServeParts(CGAUnit* unit, int limit = 20)
    {
        for (int frame = 1; frame <= limit; ++frame) {
            Frames(1);
            if (unit->GetPartRequests().empty())
                return frame;
        }
        return -1;
    }

    static std::string MeshOf(Ogre::Entity* entity) { return entity ? entity->getMesh()->getName() : "(none)"; }

    // Whether a body part of the given mesh finishes loading within ten calls.
    static bool LoadsBodyPart(const std::string& partName, const std::string& mesh)
    {
        TiXmlDocument doc;
        doc.Parse(PartXml(partName, "body", mesh, "unit_green.tga").c_str());
        if (!doc.RootElement())
            return false;
        CGAUnitPart part(doc.RootElement(), false);
        int calls = 1;
        while (!part.Load() && calls < 10)
            ++calls;
        return calls < 10;
    }
};

} // namespace

TEST_F(UnitModels, EquippedPartsLoadInStagesAndGoOnTheModel)
{
    CGAUnit* unit = Spawn("dressed", 10, 10);
    CGAUnitModel* model = unit->GetModel();
    // Four named parts; "nothing" names no choice part and equips nothing.
    ASSERT_EQ(unit->GetPartRequests().size(), 4u);
    EXPECT_EQ(unit->GetPartRequests()[2].ModelPartName, "weapon");
    EXPECT_EQ(unit->GetPartRequests()[2].BoneName, "hand");

    // Stage 0 asks for the files, stage 1 takes the mesh, stage 2 waits for its
    // skeleton: until the body is on, the unit does nothing else.
    Frames(3);
    EXPECT_EQ(model->GetEntity(), nullptr);
    EXPECT_EQ(unit->GetActionTime(), 0.0f) << "the update ends at the part step";
    Frames(1);
    ASSERT_NE(model->GetEntity(), nullptr);
    EXPECT_EQ(MeshOf(model->GetEntity()), "unit_body.mesh");
    // The other parts are served in the frames after.
    EXPECT_GT(ServeParts(unit), 0);

    Ogre::Entity* head = model->GetPartEntity("head");
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->sharesSkeletonInstance());
    EXPECT_EQ(head->getSkeleton(), model->GetEntity()->getSkeleton());
    // The sword named its bone by an alias; it hangs on the bone it stands for.
    Ogre::Entity* sword = model->GetPartEntity("weapon");
    ASSERT_NE(sword, nullptr);
    ASSERT_TRUE(sword->isAttached());
    EXPECT_EQ(static_cast<Ogre::TagPoint*>(sword->getParentNode())->getParent()->getName(), "Bone16");
    EXPECT_TRUE(static_cast<Ogre::TagPoint*>(sword->getParentNode())
                    ->getPosition()
                    .positionEquals(Ogre::Vector3(0, 0.1f, 0)));
    EXPECT_EQ(model->GetPartEntity("shield")->getRenderQueueGroup(), 60);
    EXPECT_NE(model->GetBone("target"), nullptr) << "every unit aims effects at Bip01 Spine";
    EXPECT_NE(model->GetRideBone(), nullptr);
    EXPECT_EQ(model->GetVariants().at("attack").front().Anim, "attack2");

    // A later part of the same type replaces the earlier one, the master included:
    // the remaining body parts keep one skeleton and their animation, and the
    // items hang on the same bones of it.
    Frames(2);
    Ogre::AnimationState* playing = model->GetCurrentAnimation();
    ASSERT_NE(playing, nullptr);
    m_Units->EquipPart(unit, "bigbody");
    EXPECT_GT(ServeParts(unit), 0);
    EXPECT_EQ(model->CountParts("body"), 1u);
    EXPECT_EQ(MeshOf(model->GetPartEntity("body")), "unit_block.mesh");
    ASSERT_NE(model->GetEntity(), nullptr);
    for (const char* part : {"body", "head"}) {
        EXPECT_EQ(model->GetPartEntity(part)->getSkeleton(), model->GetEntity()->getSkeleton()) << part;
        EXPECT_TRUE(model->GetPartEntity(part)->isAttached()) << part;
    }
    EXPECT_EQ(model->CountParts("weapon"), 1u);
    for (const char* item : {"weapon", "shield"}) {
        Ogre::Entity* entity = model->GetPartEntity(item);
        ASSERT_TRUE(entity->isAttached()) << item;
        auto* tag = static_cast<Ogre::TagPoint*>(entity->getParentNode());
        EXPECT_EQ(tag->getParentEntity(), model->GetEntity()) << item;
        EXPECT_EQ(tag->getParent()->getName(), std::string(item) == "weapon" ? "Bone16" : "Bone20");
    }
    EXPECT_TRUE(static_cast<Ogre::TagPoint*>(model->GetPartEntity("weapon")->getParentNode())
                    ->getPosition()
                    .positionEquals(Ogre::Vector3(0, 0.1f, 0)));
    ASSERT_EQ(model->GetCurrentAnimation(), playing) << "the animation goes on through the change";
    float before = playing->getTimePosition();
    Frames(2);
    EXPECT_NE(playing->getTimePosition(), before);
    EXPECT_NE(model->GetRideBone(), nullptr);

    // The last body part gone, an item waits off the model for the next body part.
    model->RemovePart("body");
    model->RemovePart("head");
    EXPECT_EQ(model->GetEntity(), nullptr);
    EXPECT_EQ(model->GetCurrentAnimation(), nullptr);
    EXPECT_TRUE(model->GetAnimationStates().empty()) << "the states went with their entity";
    EXPECT_FALSE(model->GetPartEntity("weapon")->isAttached());
    Frames(1);
    model->AddPart("body", "unit_body.mesh");
    ASSERT_NE(model->GetEntity(), nullptr);
    EXPECT_EQ(model->GetAnimationStates().size(), 8u) << "the new body's own";
    for (Ogre::AnimationState* state : model->GetAnimationStates())
        EXPECT_EQ(state->getParent(), model->GetEntity()->getAllAnimationStates());
    ASSERT_TRUE(model->GetPartEntity("weapon")->isAttached());
    EXPECT_EQ(static_cast<Ogre::TagPoint*>(model->GetPartEntity("weapon")->getParentNode())->getParentEntity(),
              model->GetEntity());

    // An item for a bone the skeleton lacks is left out, and the earlier item of
    // its type is gone.
    m_Units->EquipPart(unit, "lost");
    EXPECT_GT(ServeParts(unit), 0);
    EXPECT_EQ(model->CountParts("weapon"), 0u);
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
}

TEST_F(UnitModels, TextureCombinationsShareOneMaterial)
{
    CGAUnit* plain = Spawn("dressed", 10, 10);
    CGAUnit* glowing = Spawn("glowing", 12, 10);
    ServeParts(plain);
    ServeParts(glowing);
    Ogre::Entity* plainBody = plain->GetModel()->GetEntity();
    Ogre::Entity* glowBody = glowing->GetModel()->GetEntity();
    ASSERT_NE(plainBody, nullptr);
    ASSERT_NE(glowBody, nullptr);
    EXPECT_EQ(plainBody->getSubEntity(0)->getMaterialName(), "unit_green.tga");

    const Ogre::MaterialPtr glow = glowBody->getSubEntity(0)->getMaterial();
    EXPECT_EQ(glow->getName(), "unit_green.tgaunit_glow.tga");
    Ogre::Pass* pass = glow->getTechnique(0)->getPass(0);
    ASSERT_GE(pass->getNumTextureUnitStates(), 3u);
    EXPECT_EQ(pass->getTextureUnitState(0)->getTextureName(), "unit_green.tga");
    EXPECT_EQ(pass->getTextureUnitState(1)->getTextureName(), "unit_glow.tga");
    EXPECT_EQ(pass->getTextureUnitState(2)->getTextureName(), "unit_mask.tga");

    // A second unit of the same combination gets the same material; the base
    // materials stay as the data made them.
    CGAUnit* again = Spawn("glowing", 14, 10);
    ServeParts(again);
    EXPECT_EQ(again->GetModel()->GetEntity()->getSubEntity(0)->getMaterial(), glow);
    Ogre::MaterialPtr base = Ogre::MaterialManager::getSingleton().getByName("unit_human_1", Ogre::RGN_AUTODETECT);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->getTechnique(0)->getPass(0)->getTextureUnitState(1)->getTextureName(), "unit_glow.tga");

    // Two layers: the clone of "unit_human_2" gets both layers' textures.
    m_Units->EquipPart(again, "double");
    ServeParts(again);
    Ogre::MaterialPtr two = again->GetModel()->GetEntity()->getSubEntity(0)->getMaterial();
    EXPECT_EQ(two->getName(), "unit_green.tgaunit_glow.tgaunit_gold.tga");
    ASSERT_GE(two->getTechnique(0)->getPass(0)->getNumTextureUnitStates(), 5u);
    Ogre::Pass* twoPass = two->getTechnique(0)->getPass(0);
    const char* layered[] = {"unit_green.tga", "unit_glow.tga", "unit_mask.tga", "unit_gold.tga", "unit_straw.tga"};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(twoPass->getTextureUnitState(i)->getTextureName(), layered[i]) << "texture unit " << i;
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
}

TEST_F(UnitModels, AnimationsCrossFadeOverFrames)
{
    CGAUnit* unit = Spawn("dressed", 10, 10);
    ServeParts(unit);
    CGAUnitModel* model = unit->GetModel();
    ASSERT_NE(model->GetEntity(), nullptr);
    const auto& states = model->GetAnimationStates();
    ASSERT_EQ(states.size(), 8u);
    EXPECT_EQ(states.front()->getAnimationName(), "attack") << "the entity's order: by name";

    model->PlayAnimation("run", 1.0f, true);
    Ogre::AnimationState* run = model->GetCurrentAnimation();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->getAnimationName(), "run");
    model->PlayAnimation("no such animation", 3.0f, false);
    EXPECT_EQ(model->GetCurrentAnimation(), run) << "an unknown name changes nothing";
    EXPECT_EQ(model->GetAnimSpeed(), 1.0f);

    // Straight from the model: weights move by 3 x dt a frame, dt = speed x frame time.
    for (Ogre::AnimationState* s : states)
        s->setWeight(0.0f);
    model->PlayAnimation("run", 2.0f, true);
    for (Ogre::AnimationState* s : states) {
        if (s != run)
            s->setEnabled(false);
    }
    const float step = 3.0f * 2.0f * 0.015f;
    model->Update();
    EXPECT_NEAR(run->getWeight(), step, 1e-5f);
    EXPECT_NEAR(run->getTimePosition(), 0.03f, 1e-5f);
    while (run->getWeight() < 1.0f)
        model->Update();
    model->Update();
    EXPECT_EQ(run->getWeight(), 1.0f);

    model->PlayAnimation("attack", 2.0f, false);
    Ogre::AnimationState* attack = model->GetCurrentAnimation();
    int frames = 0;
    while (run->getWeight() > 0.0f) {
        model->Update();
        ++frames;
        EXPECT_TRUE(run->getEnabled());
    }
    EXPECT_EQ(frames, static_cast<int>(std::ceil(1.0f / step)));
    model->Update();
    EXPECT_EQ(run->getWeight(), 0.0f) << "stopped the frame after its weight reached 0";
    const float parked = run->getTimePosition();
    model->Update();
    EXPECT_EQ(run->getTimePosition(), parked) << "a faded animation no longer advances";
    EXPECT_EQ(run->getWeight(), 0.0f);
    EXPECT_GE(attack->getWeight(), 1.0f);
    // Played again, it fades in from 0 where it stopped.
    model->PlayAnimation("run", 2.0f, true);
    EXPECT_EQ(model->GetCurrentAnimation(), run);
    model->Update();
    EXPECT_NEAR(run->getWeight(), step, 1e-5f);
    EXPECT_NEAR(run->getTimePosition(), step / 3.0f, 1e-5f) << "restarted at 0";
    model->PlayAnimation("attack", 2.0f, false);

    // A one-shot animation stops at its end; a looping one wraps.
    for (int i = 0; i < 100; ++i)
        model->Update();
    EXPECT_TRUE(attack->hasEnded());
    EXPECT_FLOAT_EQ(attack->getTimePosition(), attack->getLength());
}

TEST_F(UnitModels, AnimEventsOfActionsPlayOnTheModel)
{
    CGAUnit* unit = Spawn("dressed", 10, 10);
    ServeParts(unit);
    CGAUnitModel* model = unit->GetModel();
    Frames(2);
    ASSERT_NE(model->GetCurrentAnimation(), nullptr);
    EXPECT_EQ(model->GetCurrentAnimation()->getAnimationName(), "idle");
    EXPECT_TRUE(model->GetCurrentAnimation()->getLoop());

    unit->PlayAction("attack");
    Frames(2);
    ASSERT_NE(model->GetCurrentAnimation(), nullptr);
    EXPECT_EQ(model->GetCurrentAnimation()->getAnimationName(), "attack");
    EXPECT_FALSE(model->GetCurrentAnimation()->getLoop());
    // The living unit's speed factor sets the animation speed every frame.
    EXPECT_EQ(model->GetAnimSpeed(), 1.0f);

    // Effect messages ask for animations; the request does nothing.
    model->SetAnimation("cheer", -1, 1.0f, 0);
    EXPECT_EQ(model->GetCurrentAnimation()->getAnimationName(), "attack");
}

TEST_F(UnitModels, SkeletonFilesWaitForTheMasterEntity)
{
    CGAUnit* unit = Spawn("linked", 10, 10);
    CGAUnitModel* model = unit->GetModel();
    ASSERT_EQ(model->GetPendingSkeletons().size(), 1u);
    ServeParts(unit);
    ASSERT_NE(model->GetEntity(), nullptr);
    Frames(1);
    EXPECT_TRUE(model->GetPendingSkeletons().empty());
    bool cheer = false;
    for (Ogre::AnimationState* s : model->GetAnimationStates()) {
        cheer = cheer || s->getAnimationName() == "cheer";
        EXPECT_TRUE(s->getAnimationName() == "cheer" || s->getWeight() <= 1.0f);
    }
    EXPECT_TRUE(cheer);
    model->PlayAnimation("cheer", 1.0f, true);
    ASSERT_NE(model->GetCurrentAnimation(), nullptr);
    EXPECT_EQ(model->GetCurrentAnimation()->getAnimationName(), "cheer");

    // A second unit of the type finds the animation linked already; a file linked
    // twice, or missing, adds nothing.
    CGAUnit* second = Spawn("linked", 12, 10);
    ServeParts(second);
    Frames(1);
    size_t count = second->GetModel()->GetAnimationStates().size();
    EXPECT_EQ(count, model->GetAnimationStates().size());
    second->GetModel()->AddSkeletonFile("unit_extra.skeleton");
    EXPECT_EQ(second->GetModel()->GetAnimationStates().size(), count);
    m_Lines.errors.clear();
    second->GetModel()->AddSkeletonFile("missing.skeleton");
    EXPECT_EQ(second->GetModel()->GetAnimationStates().size(), count);
    EXPECT_TRUE(m_Lines.Has({"missing.skeleton"}));
}

TEST_F(UnitModels, PartsLoadThroughThePreloader)
{
    CGAPreloadManager preload;
    CGAUnit* unit = Spawn("glowing", 10, 10);
    // Until the work queue answers, the files count as still being read: the unit
    // waits undressed rather than load them again on this thread.
    Frames(10);
    EXPECT_FALSE(unit->GetPartRequests().empty());
    EXPECT_EQ(unit->GetModel()->GetEntity(), nullptr);
    int frames = 0;
    // The files are read on the work queue's thread; its answers come on this one.
    while (!unit->GetPartRequests().empty() && frames < 5000) {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_Ogre->root()->getWorkQueue()->processResponses();
        ++frames;
    }
    ASSERT_TRUE(unit->GetPartRequests().empty());
    ASSERT_NE(unit->GetModel()->GetEntity(), nullptr);
    EXPECT_EQ(unit->GetModel()->GetEntity()->getSubEntity(0)->getMaterialName(), "unit_green.tgaunit_glow.tga");
    EXPECT_TRUE(Ogre::MeshManager::getSingleton().getByName("unit_body.mesh", "General")->isLoaded());
    // The description is loaded: ten more units all dress at their first request step.
    std::vector<CGAUnit*> more;
    for (int i = 0; i < 10; ++i)
        more.push_back(Spawn("glowing", 10.0f + 2.0f * static_cast<float>(i), 20));
    Frames(1);
    for (CGAUnit* u : more) {
        EXPECT_TRUE(u->GetPartRequests().empty());
        EXPECT_NE(u->GetModel()->GetEntity(), nullptr);
    }
    m_Units.reset();
}

TEST_F(UnitModels, PreloadAndUnloadAType)
{
    Ogre::MeshManager& meshes = Ogre::MeshManager::getSingleton();
    auto loaded = [&meshes](const char* name) {
        Ogre::MeshPtr mesh = meshes.getByName(name, "General");
        return mesh && mesh->isLoaded();
    };
    m_Units->PreloadUnitType("linked");
    EXPECT_TRUE(loaded("unit_body.mesh"));
    EXPECT_TRUE(Ogre::SkeletonManager::getSingleton().getByName("unit.skeleton", "General")->isLoaded());
    EXPECT_TRUE(Ogre::SkeletonManager::getSingleton().getByName("unit_extra.skeleton", "General")->isLoaded());
    EXPECT_TRUE(Ogre::TextureManager::getSingleton().getByName("unit_blue.tga", "General")->isLoaded());
    m_Units->UnloadUnitType("linked");
    EXPECT_FALSE(loaded("unit_body.mesh"));
    EXPECT_FALSE(Ogre::SkeletonManager::getSingleton().getByName("unit_extra.skeleton", "General")->isLoaded());
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().getByName("unit_blue.tga", "General")->isLoaded());
    m_Units->PreloadUnitType("no such type");
    m_Units->PreloadUnitType("");
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
}

TEST_F(UnitModels, PartTableAndHandItems)
{
    const std::string folder = m_Dir + "/parts";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Write(folder + "/items.xml", "<Parts>" + PartXml("body", "body", "unit_block.mesh", "unit_red.tga") +
                                     PartXml("axe", "axe", "unit_sword.mesh", "unit_steel.tga", "Bone16") + "</Parts>");
    m_Ogre->AddFolder(folder, "Parts");
    ASSERT_TRUE(m_Units->LoadPartFile("items.xml"));
    ASSERT_NE(m_Units->GetPart("axe"), nullptr);
    EXPECT_FALSE(m_Units->LoadPartFile("missing.xml"));

    CGAUnit* unit = Spawn("dressed", 10, 10);
    // The part table comes before the template's choice parts.
    m_Units->EquipPart(unit, "body");
    CGAUnitPart* first = unit->GetPartRequests().back().Part;
    EXPECT_EQ(first->MeshName, "unit_block.mesh");
    // A part file read again replaces the table's part; the unit's request still
    // points at the earlier one, which must live on.
    ASSERT_TRUE(m_Units->LoadPartFile("items.xml"));
    EXPECT_NE(m_Units->GetPart("body"), first);
    ServeParts(unit);
    EXPECT_EQ(MeshOf(unit->GetModel()->GetEntity()), "unit_block.mesh");

    m_Units->EquipHandItem(unit, "axe", true);
    EXPECT_EQ(unit->GetHandItem(true), m_Units->GetPart("axe"));
    EXPECT_EQ(unit->GetPartRequests().back().BoneName, "Bone16");
    ServeParts(unit);
    EXPECT_EQ(unit->GetModel()->CountParts("Bone16"), 1u);
    unit->RemoveHandItem(true);
    EXPECT_EQ(unit->GetModel()->CountParts("Bone16"), 0u);
    EXPECT_EQ(unit->GetHandItem(true), nullptr);
    // Removed while still waiting: the item does not come back.
    m_Units->EquipHandItem(unit, "axe", false);
    unit->RemoveHandItem(false);
    Frames(5);
    EXPECT_EQ(unit->GetModel()->CountParts("Bone20"), 0u);
    m_Units->EquipPartByUnitName(unit->GetUnitName(), "axe");
    EXPECT_EQ(unit->GetPartRequests().size(), 1u);
    m_Units->EquipPartByUnitName("nobody", "axe");
}

TEST_F(UnitModels, ManyCreationsLeaveOgreAsTheyFoundIt)
{
    Ogre::SceneManager* scene = m_Ogre->scene();
    auto entities = [scene] { return scene->getMovableObjects("Entity").size(); };
    auto count = [](Ogre::ResourceManager& manager) {
        size_t n = 0;
        for (auto it = manager.getResourceIterator(); it.hasMoreElements(); it.moveNext())
            ++n;
        return n;
    };
    // One round first: the part descriptions load and clone their materials once.
    ServeParts(Spawn("dressed", 10, 10));
    ServeParts(Spawn("glowing", 12, 10));
    m_Units->DestroyAllUnits();
    const size_t objects = entities();
    const size_t materials = count(Ogre::MaterialManager::getSingleton());
    const size_t meshes = count(Ogre::MeshManager::getSingleton());
    const size_t skeletons = count(Ogre::SkeletonManager::getSingleton());
    std::vector<std::string> nodes;
    for (int i = 0; i < 1000; ++i) {
        CGAUnit* unit = Spawn(i % 2 ? "dressed" : "glowing", 10, 10);
        nodes.push_back(unit->GetModel()->GetSceneNode()->getName());
        nodes.push_back(unit->GetModel()->GetChildNode()->getName());
        if (i % 3 == 0)
            ServeParts(unit);
        else
            Frames(i % 4);
        if (i % 2) {
            m_Units->DestroyAllUnits();
        } else {
            unit->SetRemoving(true, 0);
            Frames(3);
        }
    }
    Frames(2);
    EXPECT_TRUE(m_Units->GetUnits().empty());
    EXPECT_EQ(m_Units->GetRemovalCount(), 0u);
    for (const std::string& name : nodes)
        ASSERT_FALSE(scene->hasSceneNode(name)) << name;
    EXPECT_EQ(m_Units->GetRootNode()->numChildren(), 0u);
    EXPECT_EQ(entities(), objects);
    EXPECT_EQ(count(Ogre::MaterialManager::getSingleton()), materials);
    EXPECT_EQ(count(Ogre::MeshManager::getSingleton()), meshes);
    EXPECT_EQ(count(Ogre::SkeletonManager::getSingleton()), skeletons);
}

TEST_F(UnitModels, AMissingBoneIsReportedOnTheConsoleInUtf8)
{
    CGAUnit* unit = Spawn("dressed", 10, 10);
    ASSERT_GT(ServeParts(unit), 0);
    testing::internal::CaptureStdout();
    unit->GetModel()->AttachToBone("weapon", "unit_sword.mesh", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY,
                                   "NoSuchBone");
    std::fflush(stdout);
    // Every other console line of the game is UTF-8, as the terminal reads it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "配件链接错误 角色没骨骼 bone NoSuchBone\n");
}

TEST_F(UnitModels, APartsEffectComesWithIt)
{
    CGAUnit* unit = Spawn("dressed", 10, 10);
    ASSERT_GT(ServeParts(unit), 0);
    EXPECT_EQ(m_Effects.Count("spark"), 0);
    m_Units->EquipPart(unit, "sparkly");
    ASSERT_GT(ServeParts(unit), 0);
    EXPECT_EQ(m_Effects.Count("spark"), 1);
    ASSERT_NE(unit->GetModel()->GetPartEntity("shield"), nullptr);
    EXPECT_EQ(unit->GetModel()->GetPartEntity("shield")->getMesh()->getName(), "unit_shield.mesh");
}

TEST_F(UnitModels, StateColoursReachEveryPart)
{
    CGAUnit* unit = Spawn("dressed", 10, 10);
    ASSERT_GT(ServeParts(unit), 0);
    Frames(70);
    ASSERT_EQ(unit->GetAlpha(), 1.0f);
    unit->SetColour(Ogre::Vector4(0.2f, 0.3f, 0.4f, 1.0f));
    struct Case {
        const char* state;
        int stun, slow, hidden;
        Ogre::Vector4 colour;
    } cases[] = {
        {"stunned: green", 1000, 1, 1, Ogre::Vector4(0, 1, 0, 1)},
        {"slowed: blue", 1, 1000, 1, Ogre::Vector4(0, 0, 1, 1)},
        {"stunned and slowed: green", 1000, 1000, 1, Ogre::Vector4(0, 1, 0, 1)},
        // 2 ms left is still on: only 1 means off.
        {"stunned for 2 ms more: green", 2, 1, 1, Ogre::Vector4(0, 1, 0, 1)},
        {"slowed for 2 ms more: blue", 1, 2, 1, Ogre::Vector4(0, 0, 1, 1)},
        {"hidden: the tint, half seen", 1, 1, 1000, Ogre::Vector4(0.2f, 0.3f, 0.4f, 0.5f)},
        {"plain: the tint", 1, 1, 1, Ogre::Vector4(0.2f, 0.3f, 0.4f, 1)},
    };
    for (const Case& c : cases) {
        unit->SetIntAttribute(CGAAttributeSlot::kStunTime, c.stun);
        unit->SetIntAttribute(CGAAttributeSlot::kSlowTime, c.slow);
        unit->SetIntAttribute(CGAAttributeSlot::kHiddenTime, c.hidden);
        Frames(1);
        for (const char* part : {"body", "head", "weapon"}) {
            Ogre::Entity* entity = unit->GetModel()->GetPartEntity(part);
            ASSERT_NE(entity, nullptr) << part;
            EXPECT_EQ(entity->getSubEntity(0)->getCustomParameter(0), c.colour) << c.state << ", " << part;
        }
    }
}

// A mesh that OGRE reads without complaint may still hold garbage positions: a
// wild value in any one coordinate of one vertex names the mesh as damaged, and
// the part still loads. Positions far out but within reason pass unnamed.
TEST_F(UnitModels, AWildCoordinateOnAnyAxisNamesTheMeshDamaged)
{
    struct Case {
        int axis;
        float value;
        bool damaged;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{0, std::nanf(""), true}, {0, 3.0e7f, true},  {1, -inf, true},
                          {1, -2.0e6f, true},        {2, 5.0e6f, true},  {2, std::nanf(""), true},
                          {0, -9.0e5f, false},       {1, 9.0e5f, false}, {2, -9.0e5f, false}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "wild" + std::to_string(n++) + ".mesh";
        SCOPED_TRACE(name);
        float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        v[3 + c.axis] = c.value; // the second vertex
        Ogre::MeshPtr mesh = MakeTriangleMesh(name, v);
        mesh->_setBounds(Ogre::AxisAlignedBox(-1, -1, -1, 1, 1, 1));
        mesh->load();

        EXPECT_TRUE(LoadsBodyPart("wild", name)) << "the part loads all the same";
        EXPECT_EQ(m_Lines.Mentions("mesh " + name + " is damaged: submesh 0 has a vertex at no sane position"),
                  c.damaged)
            << "axis " << c.axis << " value " << c.value;
    }
}

// The position check reads three floats a vertex: a mesh without positions, or
// with flat ones, is passed over whatever lies beside them, and still loads.
TEST_F(UnitModels, MeshesWithoutThreeFloatPositionsAreNotSearchedForWildOnes)
{
    struct Case {
        const char* name;
        Ogre::VertexElementType position; // VET_FLOAT1 here stands for no position at all
    };
    const Case cases[] = {{"flat.mesh", Ogre::VET_FLOAT2}, {"nopos.mesh", Ogre::VET_FLOAT1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three vertices of 12 bytes: two floats, then a wild float of another element.
        const float v[9] = {0, 0, 3.0e30f, 1, 0, 3.0e30f, 0, 1, 3.0e30f};
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(c.name, "General");
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        sub->vertexData = new Ogre::VertexData;
        sub->vertexData->vertexCount = 3;
        Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
        if (c.position == Ogre::VET_FLOAT2)
            decl->addElement(0, 0, Ogre::VET_FLOAT2, Ogre::VES_POSITION);
        else
            decl->addElement(0, 0, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1);
        decl->addElement(0, 8, Ogre::VET_FLOAT1, Ogre::VES_TEXTURE_COORDINATES, 0);
        Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            3 * sizeof(float), 3, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
        buffer->writeData(0, sizeof v, v, true);
        sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
        mesh->_setBounds(Ogre::AxisAlignedBox(-1, -1, -1, 1, 1, 1));
        mesh->load();

        EXPECT_TRUE(LoadsBodyPart("odd", c.name)) << "the part loads";
        EXPECT_FALSE(m_Lines.Mentions(std::string("mesh ") + c.name + " is damaged"));
    }
}
