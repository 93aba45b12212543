/*
 * Tests how a unit picks, runs and leaves its actions: same-named actions chosen by level and
 * probability, timed events fired one per UpdateAction, and the effect and sound hooks those
 * events reach. The fixture binds Ogre's random generator to the CRT one and seeds it, so a test
 * can replay a roll by reseeding, and it sets a 0.2 s frame time that TearDown puts back to zero.
 * RecordingHooks registers itself as both global hooks while it lives, so a test that wants effect
 * or sound calls recorded keeps one alive until its units stop firing events.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <OgreMath.h>

#include "CrtRand.h"
#include "GAGlobals.h"
#include "GARandom.h"
#include "GAUnit.h"
#include "GAUnitAction.h"
#include "GAUnitHooks.h"

using namespace CGAAttributeSlot;
using Kind = CGAActionEventKind;

namespace {

// Effect nodes are never dereferenced by units: fake ones are plain addresses.
CGAEffectNode* FakeNode(int n) { return reinterpret_cast<CGAEffectNode*>(static_cast<uintptr_t>(0x1000 + n * 16)); }

// One CreateUnitEffect call, recorded with all of its arguments.
struct EffectCall {
    std::string name;
    Ogre::Vector3 position;
    std::string link;
    CGAUnit* attachTo;
    CGAUnit* aimAt;
};

// Records every effect and sound request; the constructor installs this object as both hooks and
// the destructor clears both hooks again.
class RecordingHooks : public CGAUnitEffectHook, public CGAUnitSoundHook {
public:
    RecordingHooks()
    {
        SetUnitEffectHook(this);
        SetUnitSoundHook(this);
    }
    ~RecordingHooks() override
    {
        SetUnitEffectHook(nullptr);
        SetUnitSoundHook(nullptr);
    }
    CGAEffectNode* CreateUnitEffect(const std::string& name, const Ogre::Vector3& position, const std::string& link,
                                    CGAUnit* attachTo, CGAUnit* aimAt) override
    {
        created.push_back({name, position, link, attachTo, aimAt});
        // The name "unknown" gets no node, so tests can check that a failed effect is not kept by
        // the unit.
        if (name == "unknown")
            return nullptr;
        // Numbering by call count gives every created effect its own fake address.
        return FakeNode(static_cast<int>(created.size()));
    }
    // One flag answers for every node, deciding whether the unit keeps the node in its action
    // effect list.
    bool IsEndless(CGAEffectNode*) override { return endless; }
    void SetLifeTime(CGAEffectNode*, float) override {}
    void PlayUnitSound(CGAUnit& unit, const std::string& name) override { sounds.emplace_back(&unit, name); }

    bool endless = false;
    std::vector<EffectCall> created;
    std::vector<std::pair<CGAUnit*, std::string>> sounds;
};

class UnitActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Binding and reseeding make Ogre::Math::RangeRandom repeatable, which the variant test
        // needs in order to predict the roll.
        BindOgreRandomToCrt();
        CrtSrand(12345);
        // Each UpdateAction advances the action clock by this global frame time.
        g_FrameSeconds = 0.2f;
    }
    void TearDown() override { g_FrameSeconds = 0.0f; }

    // Actions are owned by m_Actions rather than by the unit, so they outlive the units created in
    // each test body.
    CGAUnitAction* Add(CGAUnit& unit, const std::string& name, int level = 0, float probability = 1)
    {
        m_Actions.push_back(std::make_unique<CGAUnitAction>());
        CGAUnitAction* a = m_Actions.back().get();
        a->SetName(name);
        a->SetLevel(level);
        a->SetProbability(probability);
        unit.AddAction(a);
        return a;
    }

    std::vector<std::unique_ptr<CGAUnitAction>> m_Actions;
};

} // namespace

TEST_F(UnitActions, LevelDecidesWhatMayInterrupt)
{
    CGAUnit u(nullptr, nullptr);
    CGAUnitAction* attack = Add(u, "attack", 1);
    CGAUnitAction* die = Add(u, "die", 5);
    u.PlayAction("attack");
    EXPECT_EQ(u.GetCurrentAction(), attack);
    u.PlayAction("die");
    EXPECT_EQ(u.GetCurrentAction(), die);
    u.PlayAction("attack");
    // A lower-level action asked for while a higher one runs is ignored.
    EXPECT_EQ(u.GetCurrentAction(), die) << "attack of level 1 must not interrupt die of level 5";

    // One update first, so the action time is 0.2 and the restart back to 0 can be seen.
    u.UpdateAction();
    u.PlayAction("die");
    EXPECT_EQ(u.GetCurrentAction(), die);
    EXPECT_EQ(u.GetActionTime(), 0.0f) << "an action of equal level restarts";
    // An unknown name leaves the current action in place.
    u.PlayAction("missing");
    EXPECT_EQ(u.GetCurrentAction(), die);
}

TEST_F(UnitActions, VariantsAreDrawnAmongThoseBeatingTheRoll)
{
    CGAUnit u(nullptr, nullptr);
    Add(u, "ready");
    CGAUnitAction* low = Add(u, "attack", 0, 30);
    CGAUnitAction* high = Add(u, "attack", 0, 80);
    Add(u, "die");
    bool sawOnlyHigh = false, sawBoth = false;
    for (uint32_t i = 1; i < 200; ++i) {
        uint32_t seed = i * 2654435761u; // spread: nearby seeds give nearby first draws
        CrtSrand(seed);
        // Mirrors the unit's choice: one roll in [0, 100), then one CrtRand draw that picks among
        // the candidates; reseeding with the same seed before PlayAction replays both draws.
        float roll = Ogre::Math::RangeRandom(0, 100);
        int draw = CrtRand();
        std::vector<CGAUnitAction*> candidates;
        // An action beats the roll when the roll is below its probability: a roll of 50 leaves
        // only high (80), a roll of 10 leaves both.
        if (roll < 30)
            candidates = {low, high};
        else if (roll < 80)
            candidates = {high};
        else
            candidates = {low, high}; // none beats the roll: all are candidates
        sawOnlyHigh = sawOnlyHigh || candidates.size() == 1;
        sawBoth = sawBoth || roll >= 80;

        CrtSrand(seed);
        // Clearing the current action first keeps the level rule from blocking the new pick.
        u.SetAction(nullptr);
        u.PlayAction("attack");
        ASSERT_EQ(u.GetCurrentAction(), candidates[draw % candidates.size()]) << "seed " << seed << " roll " << roll;
    }
    EXPECT_TRUE(sawOnlyHigh);
    EXPECT_TRUE(sawBoth);
}

TEST_F(UnitActions, SingleActionAlwaysPlaysAndDrawsOnlyTheRoll)
{
    CGAUnit u(nullptr, nullptr);
    CGAUnitAction* ready = Add(u, "ready", 0, 0);
    CrtSrand(7);
    CrtRand();
    // The generator state after exactly one draw, to compare with the state PlayAction leaves.
    uint32_t afterOneDraw = CrtRandState();
    CrtSrand(7);
    u.PlayAction("ready");
    EXPECT_EQ(u.GetCurrentAction(), ready);
    // With one matching action only the roll is drawn, even at probability 0; no second draw picks
    // a variant.
    EXPECT_EQ(CrtRandState(), afterOneDraw);

    CrtSrand(7);
    u.PlayAction("nothing of that name");
    EXPECT_EQ(CrtRandState(), afterOneDraw) << "the roll is drawn even when no action matches";
}

TEST_F(UnitActions, ProbabilityIsTruncated)
{
    CGAUnitAction a;
    a.SetProbability(49.9f);
    // Setting truncates toward zero: 49.9 reads back as 49 and -0.5 as 0.
    EXPECT_EQ(a.GetProbability(), 49.0f);
    a.SetProbability(-0.5f);
    EXPECT_EQ(a.GetProbability(), 0.0f);
}

TEST_F(UnitActions, EventsFireOnePerFrameAfterTheirTime)
{
    CGAUnit u(nullptr, nullptr);
    u.SetIntAttribute(kHp, 0);
    CGAUnitAction* a = Add(u, "attack");
    a->AddEvent(Kind::Space, 0.0f, {"self_exp", "1", "0"});
    a->AddEvent(Kind::Space, 0.3f, {"self_exp", "10", "0"});
    a->AddEvent(Kind::Space, 0.3f, {"self_exp", "100", "0"});
    u.PlayAction("attack");
    std::vector<int> hp;
    for (int update = 1; update <= 6; ++update) {
        u.UpdateAction();
        hp.push_back(u.GetIntAttribute(kHp));
    }
    // The 0 s event applies on the second update, and the two 0.3 s events on the fourth and
    // fifth, one per frame though both are due together; the sixth update finds none left.
    EXPECT_EQ(hp, (std::vector<int>{0, 1, 1, 11, 111, 111}));
    // The event index counts the events already fired, so all three give 3.
    EXPECT_EQ(u.GetEventIndex(), 3);
}

TEST_F(UnitActions, SlowedUnitsRunTheirActionsAtHalfSpeed)
{
    CGAUnit u(nullptr, nullptr);
    Add(u, "run");
    u.PlayAction("run");
    u.SetSpeedFactor(0.5f);
    u.UpdateAction();
    // Half of the 0.2 s frame time: the speed factor scales the action clock.
    EXPECT_FLOAT_EQ(u.GetActionTime(), 0.1f);
}

TEST_F(UnitActions, SpaceEvents)
{
    CGAUnit u(nullptr, nullptr);
    u.SetIntAttribute(kHp, 100);
    CGAUnitAction* a = Add(u, "show");
    a->AddEvent(Kind::Space, 0.0f, {"self_exp", "-20", "0"});
    a->AddEvent(Kind::Space, 0.0f, {"hiding", "3000", "0"});
    // self_exp adds its first argument to hp and hiding sets the hidden time; dance changes
    // neither checked attribute but still advances the index.
    a->AddEvent(Kind::Space, 0.0f, {"dance", "5", "0"});
    u.PlayAction("show");
    for (int i = 0; i < 5; ++i)
        u.UpdateAction();
    EXPECT_EQ(u.GetIntAttribute(kHp), 80);
    EXPECT_EQ(u.GetIntAttribute(kHiddenTime), 3000);
    EXPECT_EQ(u.GetEventIndex(), 3);
}

TEST_F(UnitActions, ActionEventOnItselfSwitchesWithoutAdvancing)
{
    CGAUnit u(nullptr, nullptr);
    CGAUnitAction* attack = Add(u, "attack", 1);
    attack->AddEvent(Kind::Action, 0.1f, {"ready", "0"});
    CGAUnitAction* ready = Add(u, "ready", 0);
    u.PlayAction("attack");
    u.UpdateAction(); // 0 -> 0.2
    u.UpdateAction(); // due, but ready (level 0) cannot replace attack (level 1)
    EXPECT_EQ(u.GetCurrentAction(), attack);
    EXPECT_EQ(u.GetEventIndex(), 0) << "the same event fires again next frame";

    // Lowered to level 0, attack ranks equal with ready, so the event that is still due now
    // switches to ready.
    attack->SetLevel(0);
    u.UpdateAction();
    EXPECT_EQ(u.GetCurrentAction(), ready);
    EXPECT_EQ(u.GetEventIndex(), 0);
    EXPECT_FLOAT_EQ(u.GetActionTime(), 0.2f) << "the new action's clock started at 0 within this update";
}

TEST_F(UnitActions, ActionEventHandsOverToTheTarget)
{
    CGAUnit u(nullptr, nullptr);
    CGAUnit enemy(nullptr, nullptr);
    CGAUnitAction* attack = Add(u, "attack");
    // The second argument 1 plays the named action on the unit's target instead of on the unit
    // itself.
    attack->AddEvent(Kind::Action, 0.0f, {"injured", "1"});
    CGAUnitAction* injured = Add(enemy, "injured");
    u.PlayAction("attack");
    u.UpdateAction();
    u.UpdateAction();
    EXPECT_EQ(enemy.GetCurrentAction(), nullptr) << "no target yet: nothing";
    // With no target the event is still used up and the index moves on.
    EXPECT_EQ(u.GetEventIndex(), 1);

    // Setting attack again resets its event index, so the event fires again, now with a target.
    u.SetAction(attack);
    u.SetTarget(&enemy);
    u.UpdateAction();
    u.UpdateAction();
    EXPECT_EQ(enemy.GetCurrentAction(), injured);
}

TEST_F(UnitActions, RestartFromOwnEventKeepsTheNewClock)
{
    // A healer may target itself; an Action event that restarts its own action must
    // leave the restarted action at its first event.
    CGAUnit healer(nullptr, nullptr);
    healer.SetIntAttribute(kHp, 0);
    CGAUnitAction* attack = Add(healer, "attack");
    // The target is the healer itself, so the handed-over attack restarts the running action; the
    // Space event behind it must not then fire on the old clock.
    attack->AddEvent(Kind::Action, 0.0f, {"attack", "1"});
    attack->AddEvent(Kind::Space, 0.0f, {"self_exp", "5", "0"});
    healer.SetTarget(&healer);
    healer.PlayAction("attack");
    healer.UpdateAction();
    healer.UpdateAction();
    EXPECT_EQ(healer.GetCurrentAction(), attack);
    EXPECT_EQ(healer.GetEventIndex(), 0);
    // hp stays 0: the restart put the index back to 0 before the self_exp event could run.
    EXPECT_EQ(healer.GetIntAttribute(kHp), 0);
}

TEST_F(UnitActions, EffectEventsWithoutAManagerDoNothing)
{
    // No hooks are installed here, so the Effect, Sound and Anim events are all consumed and no
    // effect is kept.
    CGAUnit u(nullptr, nullptr);
    CGAUnitAction* a = Add(u, "attack");
    a->AddEvent(Kind::Effect, 0.0f, {"slash", "", "0"});
    a->AddEvent(Kind::Sound, 0.0f, {"hit.wav"});
    a->AddEvent(Kind::Anim, 0.0f, {"attack", "1", "0", "0"});
    u.PlayAction("attack");
    for (int i = 0; i < 5; ++i)
        u.UpdateAction();
    EXPECT_EQ(u.GetEventIndex(), 3);
    EXPECT_TRUE(u.GetActionEffects().empty());
}

// What these calls come to with the effect manager and the audio manager (the node
// on its bone aimed at the target, the sound heard where the unit stands) is shown
// in the effects tests (UnitActionEffects).
TEST_F(UnitActions, EffectEventOnTheUnitAimsAtItsTarget)
{
    // Registered as both hooks for this test; unregistered when the test body ends.
    RecordingHooks hooks;
    hooks.endless = true;
    CGAUnit u(nullptr, nullptr);
    CGAUnit enemy(nullptr, nullptr);
    u.SetPositionXZ(5, 5);
    enemy.SetPositionXZ(9, 5);
    CGAUnitAction* attack = Add(u, "attack");
    attack->AddEvent(Kind::Effect, 0.0f, {"beam", "Bone16"});
    // The hooks hand back a null node for this one, so the unit must not keep it.
    attack->AddEvent(Kind::Effect, 0.0f, {"unknown", ""});
    attack->AddEvent(Kind::Sound, 0.0f, {"zap.wav"});
    CGAUnitAction* ready = Add(u, "ready");
    u.SetTarget(&enemy);
    u.PlayAction("attack");
    for (int i = 0; i < 4; ++i)
        u.UpdateAction();

    ASSERT_EQ(hooks.created.size(), 2u);
    EXPECT_EQ(hooks.created[0].name, "beam");
    // The effect starts at the unit's position, with y 0.
    EXPECT_EQ(hooks.created[0].position, Ogre::Vector3(5, 0, 5));
    EXPECT_EQ(hooks.created[0].link, "Bone16");
    EXPECT_EQ(hooks.created[0].attachTo, &u);
    EXPECT_EQ(hooks.created[0].aimAt, &enemy);
    // The enemy lies 4 further along x at the same z, and the unit turns toward it in the same
    // update.
    EXPECT_NEAR(u.GetYaw(), 90.0456f, 1e-3) << "the unit turns to its target at once";
    ASSERT_EQ(u.GetActionEffects().size(), 1u) << "only the endless node that was made is kept";
    ASSERT_EQ(hooks.sounds.size(), 1u);
    EXPECT_EQ(hooks.sounds[0], std::make_pair(&u, std::string("zap.wav")));

    // The list empties when the action changes; that the node then ends is shown
    // with the effect manager in the effects tests.
    u.SetAction(ready);
    EXPECT_TRUE(u.GetActionEffects().empty());
}

TEST_F(UnitActions, TargetFlaggedEffectGoesOnTheTargetButNeverOnOneBeingRemoved)
{
    RecordingHooks hooks;
    hooks.endless = true;
    CGAUnit healer(nullptr, nullptr);
    CGAUnit patient(nullptr, nullptr);
    healer.SetPositionXZ(2, 3);
    CGAUnitAction* attack = Add(healer, "attack");
    // A third argument of 1 flags the effect for the target: it is attached to the patient and
    // aimed back at the healer.
    attack->AddEvent(Kind::Effect, 0.0f, {"heal", "", "1"});
    healer.SetTarget(&patient);
    healer.PlayAction("attack");
    healer.UpdateAction();
    healer.UpdateAction();
    ASSERT_EQ(hooks.created.size(), 1u);
    EXPECT_EQ(hooks.created[0].attachTo, &patient);
    EXPECT_EQ(hooks.created[0].aimAt, &healer);
    EXPECT_EQ(hooks.created[0].position, Ogre::Vector3(2, 0, 3));
    EXPECT_TRUE(healer.GetActionEffects().empty()) << "effects on the target do not end with the action";
    // Unlike an effect on the unit itself, this one does not turn the healer.
    EXPECT_EQ(healer.GetYaw(), 0.0f);

    // Once the patient is being removed, the next effect is attached to nothing and the healer's
    // target is cleared.
    patient.SetRemoving(true, -1);
    healer.SetAction(attack);
    healer.UpdateAction();
    healer.UpdateAction();
    ASSERT_EQ(hooks.created.size(), 2u);
    EXPECT_EQ(hooks.created[1].attachTo, nullptr) << "nothing is put on a unit about to be deleted";
    EXPECT_EQ(healer.GetTarget(), nullptr);
}

TEST_F(UnitActions, ActionListEdits)
{
    CGAUnit u(nullptr, nullptr);
    CGAUnitAction* ready = Add(u, "ready");
    CGAUnitAction* run = Add(u, "run");
    u.PlayAction("run");
    EXPECT_EQ(u.GetCurrentAction(), run);
    // Removing index 0 drops ready; run moves to index 0 and stays current.
    u.RemoveAction(0);
    for (int index : {-1, 1, 5})
        u.RemoveAction(index); // past either end: nothing to remove
    EXPECT_EQ(u.GetActions(), std::vector<CGAUnitAction*>{run});
    u.PlayAction("run");
    EXPECT_EQ(u.GetCurrentAction(), run);
    u.ClearActions();
    u.SetAction(nullptr);
    // With the list cleared, playing by name finds nothing.
    u.PlayAction("run");
    EXPECT_EQ(u.GetCurrentAction(), nullptr);
    // An index past the end of the empty list leaves the current action null.
    u.SetActionByIndex(0);
    EXPECT_EQ(u.GetCurrentAction(), nullptr);
    u.AddAction(ready);
    u.SetActionByIndex(0);
    EXPECT_EQ(u.GetCurrentAction(), ready);
}
