// What the effects and sounds of a unit's action and of its hand attack come to
// with the real unit and effect managers: the node stands on the bone the action
// names, on the unit or on its target, aims at the other one, is kept only when
// endless and ends with the action; the sound is heard where the unit stands
// through the audio manager on OpenAL's loopback output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <tinyxml.h>

#include "EffectWorld.h"
#include "GAAttachPoint.h"
#include "GAAudioManager.h"
#include "GAUnitModel.h"
#include "GAUnitSounds.h"
#include "SoundOpenAL.h"
#include "app/SoundFiles.h"

namespace {

// CI has no sound card; OpenAL reads its driver list at its first call.
const bool s_NullDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

constexpr int kRate = 44100;

// The audio manager's clock, moved along with the output rendered.
uint32_t s_Now = 1000;
uint32_t TestClock() { return s_Now; }

// "beam" and "halo" live until told otherwise; the beam turns -Z to its target
// and stretches Z to the distance. "spark" lasts 0.2 s.
const char* kScripts = R"(<Effects>
  <EffectSystem EffectName="beam"><LookAt Target="9"/></EffectSystem>
  <EffectSystem EffectName="halo"/>
  <EffectSystem EffectName="spark"><SetLifeTime Time="0.2"/></EffectSystem>
  <EffectSystem EffectName="main_attack"><SetLifeTime Time="0.5"/></EffectSystem>
</Effects>)";

// A body with the demo skeleton (its hands are Bone16 and Bone20, off the centre).
const char* kMime = R"(<Unit Name="mime" Scale="1"><ChoiceParts><Part PartName="body" PartType="body"
    ResName="unit_body.mesh" ResType="mesh" Texture="" Bone="" Effect="" AttackType="" ArmType="" Pick="false"
    Angle="0 0 0" Position="0 0 0"/></ChoiceParts><Part Name="body"/><Actions>
    <Action Name="ready" Level="0" Probability="100"/>
    <Action Name="attack" Level="0" Probability="100">
      <ActionChild Time="0" Type="Effect" Name="beam" Bone="Bone16"/>
      <ActionChild Time="0" Type="Effect" Name="unknown" Bone=""/>
      <ActionChild Time="0" Type="Effect" Name="spark" Bone=""/></Action>
    <Action Name="heal" Level="0" Probability="100">
      <ActionChild Time="0" Type="Effect" Name="halo" Bone="" Target="1"/></Action>
    <Action Name="shout" Level="0" Probability="100">
      <ActionChild Time="0" Type="Sound" Name="hit.wav"/></Action>
    <Action Name="die" Level="10" Probability="100"/></Actions></Unit>)";
const char* kMimeRow = R"(<unit id="mime" name="m" icon="i" type="4" hp="100" price="10" need="" release_dis="1" attack_time="1000" attack_value="0" ready="0" radius="0.5" speed="0" gold="0"/>)";

class UnitActionEffects : public EffectWorld {
protected:
    void SetUp() override
    {
        EffectWorld::SetUp();
        ASSERT_TRUE(s_NullDriver);
        // A short tone: a once-only play is over well before a second of output.
        ASSERT_TRUE(WriteTone(m_Dir + "/hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0.3f, 500.0f));
        StartEffects({{"u.eff", kScripts}}, kMime, kMimeRow);
    }
    void TearDown() override
    {
        SetUnitSoundHook(nullptr);
        m_Manager.reset();
        m_Units.reset();
        m_Audio.reset();
        EffectWorld::TearDown();
    }

    // A mime at (x, z) with its body built.
    CGAUnit* Mime(float x, float z)
    {
        CGAUnit* unit = Spawn("mime", x, z);
        for (int i = 0; i < 10 && unit && !unit->GetPartRequests().empty(); ++i)
            Tick(1);
        EXPECT_NE(unit ? unit->GetModel()->GetEntity() : nullptr, nullptr) << "the body was never built";
        return unit;
    }

    // Frames in the game's order: units, then effects.
    void Tick(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_Units->Update();
            m_Manager->Update();
        }
    }

    std::vector<CGAEffectNode*> Live(const std::string& effect) const
    {
        std::vector<CGAEffectNode*> nodes;
        for (CGAEffectNode* node : m_Manager->GetEffects())
            if (node->GetEffectName() == effect)
                nodes.push_back(node);
        return nodes;
    }

    // Where a point of the unit stands in the world ("" is the unit's origin).
    static Ogre::Vector3 PointOf(CGAUnit* unit, const std::string& tag)
    {
        CGAAttachPoint point;
        point.SetUnit(unit);
        if (!tag.empty())
            point.SetTagName(tag);
        return point.GetPosition(false);
    }

    static Ogre::Vector3 At(const CGAEffectNode* node) { return node->GetSceneNode()->_getDerivedPosition(); }

    // The audio manager on the loopback output, the shell's hook for unit sounds.
    void StartAudio()
    {
        m_System = new OpenALSoundSystem(OpenALSoundSystem::Output::Loopback, kRate);
        m_Audio.reset(new CGAAudioManager(std::unique_ptr<SoundSystem>(m_System), TestClock));
        ASSERT_TRUE(m_Audio->Init());
        SetUnitSoundHook(&m_Sounds);
    }

    // The loudness of `seconds` of output heard at `listener`, from `skip` seconds on.
    Levels Hear(const Ogre::Vector3& listener, float seconds, float skip = 0.0f)
    {
        const std::vector<float> out = RenderInChunks(*m_Audio, *m_System, kRate, seconds, listener,
                                                      [](int n) { s_Now += uint32_t(n * 1000 / kRate); });
        return Rms(out, size_t(skip * kRate));
    }

    CGAUnitSoundPlayer m_Sounds;
    OpenALSoundSystem* m_System = nullptr;
    std::unique_ptr<CGAAudioManager> m_Audio;
};

} // namespace

// The attack's beam stands on the hand its event names, reaches to the target
// wherever it goes, and ends with the action; the brief spark is made but not
// kept, and the undefined effect makes no node and is named.
TEST_F(UnitActionEffects, AnActionsBeamStandsOnItsBoneReachesTheTargetAndEndsWithTheAction)
{
    CGAUnit* caster = Mime(20.5f, 21.0f);
    CGAUnit* enemy = Mime(26.5f, 21.0f);
    ASSERT_FALSE(HasFatalFailure());
    caster->SetTarget(enemy);
    caster->PlayAction("attack");
    Tick(5); // one event a frame

    ASSERT_EQ(Live("beam").size(), 1u);
    CGAEffectNode* beam = Live("beam").front();
    ASSERT_EQ(Live("spark").size(), 1u);
    CGAEffectNode* spark = Live("spark").front();
    EXPECT_EQ(caster->GetActionEffects(), std::vector<CGAEffectNode*>{beam}) << "only the endless node is kept";
    EXPECT_TRUE(Logged("names the effect 'unknown'"));

    for (const Ogre::Vector3& enemyAt : {Ogre::Vector3(26.5f, 0, 21.0f), Ogre::Vector3(25.5f, 0, 26.0f)}) {
        SCOPED_TRACE(enemyAt);
        enemy->SetPositionXZ(enemyAt.x, enemyAt.z);
        Tick(2);
        EXPECT_EQ(beam->GetSourceUnit(), caster);
        const Ogre::Vector3 hand = PointOf(caster, "Bone16");
        ASSERT_GT(hand.distance(caster->GetPosition()), 0.1f) << "the bone sits off the caster's centre";
        EXPECT_TRUE(At(beam).positionEquals(hand, 1e-3f)) << At(beam) << " not on the hand " << hand;

        ASSERT_EQ(beam->GetTargets().size(), 1u);
        EXPECT_EQ(beam->GetTargets()[0]->GetUnit(), enemy);
        // The beam's far end: along its -Z, as long as its Z scale.
        const Ogre::Vector3 reach = At(beam) + beam->GetSceneNode()->_getDerivedOrientation() *
                                                   Ogre::Vector3(0, 0, -beam->GetSceneNode()->_getDerivedScale().z);
        const Ogre::Vector3 aim = PointOf(enemy, "target");
        EXPECT_TRUE(reach.positionEquals(aim, 1e-3f)) << reach << " not " << aim;
        EXPECT_LT(Ogre::Vector2(aim.x - enemyAt.x, aim.z - enemyAt.z).length(), 0.5f) << "the enemy, not the caster";
    }

    Tick(20);
    EXPECT_FALSE(m_Manager->HasEffect(spark)) << "the spark ends on its own";
    EXPECT_TRUE(m_Manager->HasEffect(beam));

    caster->PlayAction("ready");
    Tick(8);
    EXPECT_FALSE(m_Manager->HasEffect(beam)) << "the beam ends with the action";
    EXPECT_TRUE(Live("beam").empty());
}

// An effect flagged for the target goes on the target, aims back at the unit
// that made it, and is no part of its action: it outlives it. A target about to
// be deleted gets none; the node stands where the maker is, on no unit.
TEST_F(UnitActionEffects, ATargetFlaggedEffectGoesOnTheTargetAndOutlivesTheAction)
{
    CGAUnit* healer = Mime(20.5f, 21.0f);
    CGAUnit* patient = Mime(24.5f, 25.0f);
    ASSERT_FALSE(HasFatalFailure());
    healer->SetTarget(patient);
    healer->PlayAction("heal");
    Tick(3);

    ASSERT_EQ(Live("halo").size(), 1u);
    CGAEffectNode* halo = Live("halo").front();
    EXPECT_EQ(halo->GetSourceUnit(), patient);
    EXPECT_TRUE(At(halo).positionEquals(patient->GetModel()->GetSceneNode()->_getDerivedPosition(), 1e-3f))
        << At(halo);
    ASSERT_EQ(halo->GetTargets().size(), 1u);
    EXPECT_EQ(halo->GetTargets()[0]->GetUnit(), healer);
    EXPECT_EQ(halo->GetTargetPosition(), healer->GetPosition());
    EXPECT_TRUE(healer->GetActionEffects().empty());

    healer->PlayAction("ready");
    Tick(20);
    EXPECT_TRUE(m_Manager->HasEffect(halo)) << "the healer's action changing does not end it";
    patient->SetPositionXZ(28.5f, 25.0f);
    Tick(1);
    EXPECT_TRUE(At(halo).positionEquals(patient->GetModel()->GetSceneNode()->_getDerivedPosition(), 1e-3f))
        << "it goes where the patient goes";
    m_Manager->DestroyAllEffects();

    patient->SetRemoving(true, 0);
    healer->PlayAction("heal");
    healer->UpdateAction();
    healer->UpdateAction();
    ASSERT_EQ(Live("halo").size(), 1u);
    halo = Live("halo").front();
    EXPECT_EQ(halo->GetSourceUnit(), nullptr) << "nothing is put on a unit about to be deleted";
    EXPECT_TRUE(At(halo).positionEquals(healer->GetPosition(), 1e-3f)) << At(halo);
    Tick(3);
    EXPECT_FALSE(IsLive(patient));
    EXPECT_TRUE(m_Manager->HasEffect(halo));
}

// The hand attack's strike stands on the hand that holds the item and aims at
// the target; with an item in each hand, both hands strike over many attacks.
TEST_F(UnitActionEffects, TheHandAttackStrikesFromTheHandThatHoldsTheItem)
{
    for (const char* part : {"sword", "shield"}) {
        TiXmlDocument doc;
        doc.Parse((std::string("<Part PartName=\"") + part + "\" PartType=\"x\" ResName=\"\" ResType=\"\" Texture=\"\" "
                   "Bone=\"\" Effect=\"\" AttackType=\"slash\" ArmType=\"\" Pick=\"false\" Angle=\"0 0 0\" "
                   "Position=\"0 0 0\"/>").c_str());
        ASSERT_NE(m_Units->LoadPart(doc.FirstChildElement()), nullptr);
    }
    struct Case {
        const char* what;
        bool main, off;
        const char* bone;
    } cases[] = {{"a sword in the main hand", true, false, "Bone16"},
                 {"a shield in the off hand", false, true, "Bone20"}};
    float x = 20.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGAUnit* fighter = Mime(x, 21.0f);
        CGAUnit* foe = Mime(x + 3.0f, 24.0f);
        x += 8.0f;
        ASSERT_FALSE(HasFatalFailure());
        if (c.main)
            m_Units->EquipHandItem(fighter, "sword", true);
        if (c.off)
            m_Units->EquipHandItem(fighter, "shield", false);
        fighter->SetTarget(foe);
        m_Manager->DestroyAllEffects();
        fighter->SetAutoAttack(true);
        ASSERT_EQ(Live("main_attack").size(), 1u);
        CGAEffectNode* strike = Live("main_attack").front();
        Tick(1);
        EXPECT_EQ(strike->GetSourceUnit(), fighter);
        const Ogre::Vector3 hand = PointOf(fighter, c.bone);
        EXPECT_TRUE(At(strike).positionEquals(hand, 1e-3f)) << At(strike) << " not on " << c.bone << " " << hand;
        ASSERT_EQ(strike->GetTargets().size(), 1u);
        EXPECT_EQ(strike->GetTargets()[0]->GetUnit(), foe);
        EXPECT_EQ(strike->GetTargetPosition(), foe->GetPosition());
        fighter->SetAutoAttack(false);
    }
}

// A unit's Sound event is heard through the shell's hook where the unit stands:
// on the listener's left or right, not at all from beyond hearing; two units
// shouting at once share the loaded sound and are both heard.
TEST_F(UnitActionEffects, AnActionsSoundIsHeardWhereItsUnitStands)
{
    ASSERT_NO_FATAL_FAILURE(StartAudio());
    const Ogre::Vector3 listener(30.0f, 0.0f, 31.0f);
    CGAUnit* left = Mime(24.5f, 31.0f);
    CGAUnit* right = Mime(36.5f, 31.0f);
    CGAUnit* far = Mime(30.0f, 14.0f); // 17 away in z: heard at first
    ASSERT_FALSE(HasFatalFailure());

    struct Case {
        const char* what;
        std::vector<CGAUnit*> shouting;
        Ogre::Vector3 listener;
        bool left, right;
    } cases[] = {
        {"the unit on the left", {left}, listener, true, false},
        {"the unit on the right", {right}, listener, false, true},
        {"both at once", {left, right}, listener, true, true},
        {"a unit beyond hearing", {far}, Ogre::Vector3(30.0f, 0.0f, 58.0f), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Audio->StopAll();
        m_Audio->Update(c.listener, 0.015f);
        for (CGAUnit* unit : c.shouting)
            unit->PlayAction("shout");
        Tick(3);
        const Levels heard = Hear(c.listener, 0.15f, 0.03f);
        if (c.left && c.right) {
            EXPECT_GT(heard.left, 0.05f);
            EXPECT_NEAR(heard.left, heard.right, 0.2f * heard.left);
        } else if (c.left || c.right) {
            const float near = c.left ? heard.left : heard.right;
            const float other = c.left ? heard.right : heard.left;
            EXPECT_GT(near, 0.05f);
            EXPECT_GT(near, 3.0f * other);
        } else {
            EXPECT_LT(std::max(heard.left, heard.right), 1e-3f);
        }
        for (CGAUnit* unit : c.shouting)
            unit->PlayAction("ready");
        // Let the 0.3 s tone end before the next case.
        Hear(c.listener, 0.4f);
    }
    // The two shouts at once took two records of one loaded sound.
    int withSound = 0;
    for (int i = 1; i <= m_Audio->GetLastRecord(); ++i) {
        const CGASoundRecord* record = m_Audio->GetRecord(i);
        EXPECT_EQ(record->m_SoundName, "hit.wav");
        EXPECT_EQ(record->m_Sound, m_Audio->GetRecord(1)->m_Sound);
        withSound += record->m_Sound != nullptr;
    }
    EXPECT_EQ(withSound, 2);
}
