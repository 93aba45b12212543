// The timed messages: damage and its riders, splash, summons, coins and chains.

#include <tuple>

#include "EffectWorld.h"
#include "GACameraController.h"
#include "GAUnitModel.h"

using namespace CGAAttributeSlot;

class EffectMessages : public EffectWorld {
protected:
    void SetUp() override
    {
        EffectWorld::SetUp();
        StartEffects({{"a.eff", "<E>" + std::string(R"(
          <EffectSystem EffectName="blank"><SetLifeTime Time="1"/></EffectSystem>
          <EffectSystem EffectName="spark"><SetLifeTime Time="1"/></EffectSystem>
          <EffectSystem EffectName="beam"/>
          <EffectSystem EffectName="slide"><SetLifeTime Time="5"/><Cast Type="5"/></EffectSystem>
          <EffectSystem EffectName="sign"><SetLifeTime Time="5"/><LookAt Target="0"/></EffectSystem>)") + "</E>"}},
                     // A unit that shows being struck.
                     R"(<Unit Name="struck" Scale="1"><Actions><Action Name="ready" Level="0" Probability="100"/>
                       <Action Name="injured" Level="1" Probability="100"/></Actions></Unit>)",
                     R"(<unit id="struck" name="s" icon="i" type="2" hp="100" price="10" need="" release_dis="2"
                       attack_time="1000" attack_value="-10" ready="0" radius="0.5" speed="1" gold="0"/>)");
        g_FrameSeconds = 0.015f;
    }
};

TEST_F(EffectMessages, Skill0DamageHealAndRiders)
{
    struct Case {
        const char* what;
        const char* list;
        int sourceAttack;
        int victimHp;
        int expectedHp;
        int stun, slow;
        bool injured; // the victim plays "injured": the attacker's value is below 0
    } cases[] = {
        {"damage", "-30,0,0,0,0,0", -10, 100, 70, 1, 1, true},
        {"0 takes the attacker's value", "0,0,0,0,0,0", -12, 100, 88, 1, 1, true},
        {"a healer's value heals", "0,0,0,0,0,0", 20, 50, 70, 1, 1, false},
        {"an attacker of value 0 harms through its list unseen", "-30,0,0,0,0,0", 0, 100, 70, 1, 1, false},
        {"an attacker of value -1 is seen", "5,0,0,0,0,0", -1, 100, 105, 1, 1, true},
        {"a victim at exactly 0 still takes it", "-5,0,0,0,0,0", -10, 0, -5, 1, 1, true},
        {"a victim below 0 is skipped", "-5,0,0,0,0,0", -10, -1, -1, 1, 1, false},
        {"sure stun, no slow", "-30,0,500,100,700,0", -10, 100, 70, 500, 1, true},
        {"sure slow", "-30,0,500,0,700,100", -10, 100, 70, 1, 700, true},
        {"fewer than six pieces do nothing", "-30,0,0,0,0", -10, 100, 100, 1, 1, false},
        {"pieces are base 10", "-010,0,0,0,0,0", -10, 100, 90, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
        CGAUnit* victim = Spawn("struck", 22.5f, 21.0f, 0);
        source->SetIntAttribute(kAttackValue, c.sourceAttack);
        victim->SetIntAttribute(kHp, c.victimHp);
        Send("skill_0", c.list, source, victim);
        EXPECT_EQ(victim->GetIntAttribute(kHp), c.expectedHp);
        EXPECT_EQ(victim->GetIntAttribute(kStunTime), c.stun);
        EXPECT_EQ(victim->GetIntAttribute(kSlowTime), c.slow);
        ASSERT_NE(victim->GetCurrentAction(), nullptr);
        EXPECT_EQ(victim->GetCurrentAction()->GetName(), c.injured ? "injured" : "ready");
        source->SetRemoving(true, 0);
        victim->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }
}

TEST_F(EffectMessages, StunAndSlowShareOneDraw)
{
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    int stunned = 0, both = 0;
    for (int i = 0; i < 200; ++i) {
        CGAUnit* victim = Spawn("enemy", 22.5f, 21.0f, 0);
        Send("skill_0", "-1,0,500,50,700,50", source, victim);
        bool stun = victim->GetIntAttribute(kStunTime) == 500;
        bool slow = victim->GetIntAttribute(kSlowTime) == 700;
        stunned += stun;
        both += stun && slow;
        EXPECT_EQ(stun, slow);
        victim->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }
    EXPECT_GT(stunned, 60);
    EXPECT_LT(stunned, 140);
    EXPECT_EQ(both, stunned);
}

// The draw runs from 0 to 100: a chance of 1 percent stuns about one blow in a
// hundred (never would be wrong), a chance of 100 every blow.
TEST_F(EffectMessages, AStunChanceIsPercentOfBlows)
{
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* victim = Spawn("enemy", 22.5f, 21.0f, 0);
    struct Case {
        const char* list; // a heal of 1, so that the victim outlives every blow
        int blows, least, most;
    } cases[] = {{"1,0,500,1,0,0", 3000, 10, 60}, {"1,0,500,100,0,0", 200, 200, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        int stunned = 0;
        for (int i = 0; i < c.blows; ++i) {
            victim->SetIntAttribute(kStunTime, 1);
            Send("skill_0", c.list, source, victim);
            stunned += victim->GetIntAttribute(kStunTime) == 500;
        }
        EXPECT_GE(stunned, c.least);
        EXPECT_LE(stunned, c.most);
        m_Manager->DestroyAllEffects();
    }
}

TEST_F(EffectMessages, Skill0AreaHitsOtherFactionsInTheGroundPlane)
{
    CGAUnit* source = Place("fighter", 30.5f, 31.0f, 1);
    CGAUnit* inside = Place("enemy", 32.5f, 31.0f, 0);
    CGAUnit* high = Place("enemy", 30.5f, 33.5f, 0);
    high->SetPosition(Ogre::Vector3(30.5f, 40.0f, 33.5f));
    CGAUnit* outside = Place("enemy", 33.6f, 31.0f, 0);
    CGAUnit* friendly = Place("fighter", 31.5f, 31.0f, 1);
    Send("skill_0", "-10,3,0,0,0,0", source, nullptr, Ogre::Vector3(30.5f, 0.0f, 31.0f));
    EXPECT_EQ(inside->GetIntAttribute(kHp), 90);
    EXPECT_EQ(high->GetIntAttribute(kHp), 90) << "height does not count";
    EXPECT_EQ(outside->GetIntAttribute(kHp), 100);
    EXPECT_EQ(friendly->GetIntAttribute(kHp), 100);
    EXPECT_EQ(source->GetIntAttribute(kHp), 100);
    // A radius far beyond the map searches the whole grid once and ends.
    Send("skill_0", "-10,2000000000,0,0,0,0", source, nullptr, Ogre::Vector3(30.5f, 0.0f, 31.0f));
    EXPECT_EQ(inside->GetIntAttribute(kHp), 80);
    EXPECT_EQ(outside->GetIntAttribute(kHp), 90);
}

TEST_F(EffectMessages, CaptureBounds)
{
    struct Case {
        const char* what;
        const char* list;
        int hp;
        bool captured;
    } cases[] = {
        {"alive and below the bound", "-20,0,0,0,0,0,100,50", 60, true},
        {"killed by the blow", "-20,0,0,0,0,0,100,50", 20, false},
        {"left at 1", "-20,0,0,0,0,0,100,50", 21, true},
        {"at the bound", "-20,0,0,0,0,0,100,50", 70, false},
        {"chance 0", "-20,0,0,0,0,0,0,50", 60, false},
        {"seven pieces: no bound, no capture", "-20,0,0,0,0,0,100", 60, false},
    };
    // What the label overlay is asked to show: the bounty, over the capturer.
    static std::vector<std::tuple<std::string, Ogre::Vector3, float, std::string>> labels;
    SetEffectLabelHandler([](const std::string& text, const Ogre::Vector3& at, float seconds, const std::string& font) {
        labels.emplace_back(text, at, seconds, font);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Silver = 0;
        labels.clear();
        CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
        CGAUnit* victim = Spawn("enemy", 22.5f, 21.0f, 0);
        victim->SetIntAttribute(kHp, c.hp);
        victim->SetIntAttribute(kPrice, 15);
        Send("skill_0", c.list, source, victim);
        EXPECT_EQ(victim->IsRemoving(), c.captured);
        EXPECT_EQ(g_Silver, c.captured ? 15 : 0);
        ASSERT_EQ(labels.size(), c.captured ? 1u : 0u);
        if (c.captured) {
            EXPECT_EQ(std::get<0>(labels[0]), "{colour,FFFFFF00}+$15");
            EXPECT_EQ(std::get<1>(labels[0]), source->GetPosition());
            EXPECT_EQ(std::get<2>(labels[0]), 3.0f);
            EXPECT_EQ(std::get<3>(labels[0]), "simhei-10");
        }
        if (c.captured) {
            // Already on its way out: a second blow pays no second bounty.
            victim->SetIntAttribute(kHp, c.hp);
            Send("skill_0", c.list, source, victim);
            EXPECT_EQ(g_Silver, 15);
            EXPECT_EQ(labels.size(), 1u);
        }
        source->SetRemoving(true, 0);
        victim->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }
    SetEffectLabelHandler(nullptr);
}

TEST_F(EffectMessages, CoinDropsFollowTheRates)
{
    struct Case {
        int gold, silver;
        int trials;
        int minGold, maxGold, minSilver, maxSilver;
    } cases[] = {
        {0, 0, 400, 0, 12, 0, 12},       // about 1 in 100 each
        {99, 0, 20, 20, 20, 0, 0},       // 99 or more: always gold
        {-1, 100, 20, 0, 0, 20, 20},     // no gold: silver is tried
        {49, 49, 400, 160, 240, 60, 140} // gold 50 in 100, silver 50 in 100 of the rest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gold) + "/" + std::to_string(c.silver));
        CrtSrand(5);
        g_GoldDropRate = c.gold;
        g_SilverDropRate = c.silver;
        CGAUnit* dying = Spawn("enemy", 40.5f, 41.0f, 0);
        dying->SetIntAttribute(kPrice, 25);
        int gold = 0, silver = 0;
        for (int i = 0; i < c.trials; ++i) {
            size_t before = m_Units->GetUnits().size();
            Send("money", "", dying, nullptr);
            ASSERT_LE(m_Units->GetUnits().size(), before + 1) << "never both coins";
            if (m_Units->GetUnits().size() == before)
                continue;
            CGAUnit* coin = m_Units->GetUnits().back();
            gold += coin->GetTypeName() == "gold";
            silver += coin->GetTypeName() == "goldA";
            EXPECT_EQ(coin->GetType(), CGAUnitType::kPickup);
            EXPECT_EQ(coin->GetIntAttribute(kPrice), 25);
            EXPECT_EQ(coin->GetIntAttribute(kFaction), 1);
            EXPECT_EQ(coin->GetPosition().x, dying->GetPosition().x);
            coin->SetRemoving(true, 0);
        }
        EXPECT_GE(gold, c.minGold);
        EXPECT_LE(gold, c.maxGold);
        EXPECT_GE(silver, c.minSilver);
        EXPECT_LE(silver, c.maxSilver);
        dying->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }
    // Without a source unit nothing drops.
    g_GoldDropRate = 100;
    size_t before = m_Units->GetUnits().size();
    Send("money", "", nullptr, nullptr);
    EXPECT_EQ(m_Units->GetUnits().size(), before);
}

TEST_F(EffectMessages, SplashAndSummon)
{
    CGAUnit* source = Place("fighter", 20.5f, 21.0f, 1);
    CGAUnit* target = Place("enemy", 30.5f, 21.0f, 0);
    CGAUnit* near = Place("enemy", 31.5f, 21.0f, 0);
    CGAUnit* far = Place("enemy", 31.8f, 21.0f, 0);
    CGAUnit* player = Place("fighter", 30.5f, 21.5f, 1);
    source->SetIntAttribute(kAttackValue, -10);
    Send("skill_2", "", source, target);
    EXPECT_EQ(target->GetIntAttribute(kHp), 90);
    EXPECT_EQ(near->GetIntAttribute(kHp), 90);
    EXPECT_EQ(far->GetIntAttribute(kHp), 100);
    EXPECT_EQ(player->GetIntAttribute(kHp), 100) << "only the attacking side is splashed";

    size_t before = m_Units->GetUnits().size();
    Send("skill_1", "wall", source, nullptr);
    ASSERT_EQ(m_Units->GetUnits().size(), before + 1);
    CGAUnit* wall = m_Units->GetUnits().back();
    EXPECT_EQ(wall->GetType(), CGAUnitType::kBlocker);
    EXPECT_EQ(wall->GetIntAttribute(kFaction), 0);
    EXPECT_EQ(wall->GetPosition().x, source->GetPosition().x);
    // Whatever its type in the tables, a summoned unit stands as a blocker.
    Send("skill_1", "fighter", source, nullptr);
    ASSERT_EQ(m_Units->GetUnits().size(), before + 2);
    EXPECT_EQ(m_Units->GetUnits().back()->GetType(), CGAUnitType::kBlocker);
    EXPECT_EQ(m_Units->GetUnits().back()->GetIntAttribute(kFaction), 0);
    CGAUnit* onLine = Place("fighter", 3.0f, 21.0f, 1); // the defence line: logic 3
    Send("skill_1", "wall", onLine, nullptr);
    EXPECT_EQ(m_Units->GetUnits().size(), before + 3);
}

TEST_F(EffectMessages, EffectChains)
{
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* a = Spawn("enemy", 24.5f, 21.0f, 0);
    CGAUnit* b = Spawn("enemy", 26.5f, 21.0f, 0);
    struct Case {
        const char* type;
        const char* name;
        bool withSource;
        int targets;
        size_t made;
    } cases[] = {
        {"effect_target", "spark", true, 2, 2},
        {"effect_target", "spark", true, 0, 0},
        {"effect_target_bone", "spark,hand", true, 2, 2},
        {"effect_release", "spark", true, 1, 1},
        {"effect_release_bone", "spark", true, 1, 0},
        {"effect_release_bone", "spark,hand", true, 1, 1},
        {"effect_self", "spark", true, 0, 1},
        {"effect_release", "unknown", true, 1, 0},
        {"sound2d", "x.wav", true, 1, 0},
        {"lua", "anything", true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name + " " + std::to_string(c.targets));
        CGAEffectNode* node = m_Manager->CreateEffect("blank");
        node->AttachToUnit(c.withSource ? source : nullptr, true);
        if (c.targets > 0)
            node->AddTarget(a);
        if (c.targets > 1)
            node->AddTarget(b);
        node->AddMessage(0.0f, c.type, c.name);
        size_t before = m_Manager->GetEffectCount();
        m_Manager->Update();
        EXPECT_EQ(m_Manager->GetEffectCount() - before, c.made);
        m_Manager->DestroyAllEffects();
    }
    // "effect" makes a child; an endless released node is kept and ended with its maker.
    CGAEffectNode* node = m_Manager->CreateEffect("blank");
    node->AttachToUnit(source, true);
    node->AddTarget(a);
    node->AddMessage(0.0f, "effect", "spark");
    node->AddMessage(0.0f, "effect_release", "beam");
    m_Manager->Update();
    EXPECT_EQ(node->GetChildren().size(), 1u);
    ASSERT_EQ(node->GetDischargedNodes().size(), 1u);
    CGAEffectNode* beam = node->GetDischargedNodes().front();
    EXPECT_EQ(beam->GetTargets().size(), 1u);
    node->SetVisible(false);
    m_Manager->DestroyEffect(node->GetName());
    EXPECT_TRUE(m_Manager->HasEffect(beam));

    // "to_target" moves the source to the node's target point.
    CGAEffectNode* jump = m_Manager->CreateEffect("blank");
    jump->AttachToUnit(source, true);
    jump->SetTargetPosition(Ogre::Vector3(28.5f, 0.0f, 23.0f));
    jump->AddMessage(0.0f, "to_target", "");
    m_Manager->Update();
    EXPECT_EQ(source->GetPosition().x, 28.5f);
    EXPECT_EQ(source->GetMoveTarget().z, 23.0f);
    EXPECT_EQ(jump->GetSceneNode()->getPosition(), Ogre::Vector3(28.5f, 0.0f, 23.0f))
        << "the node goes to the point as it stands, with no ground under it";
}

// Where a chained node aims: effect_target back at the maker's place, the _bone
// kinds and effect_release at the maker's target point, whatever the bone piece.
TEST_F(EffectMessages, ChainedNodesAimByTheMessageKind)
{
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* victim = Spawn("enemy", 24.5f, 21.0f, 0);
    const Ogre::Vector3 targetPoint(40.0f, 0.0f, 30.0f);
    struct Case {
        const char* type;
        const char* name;
        bool aimsAtMaker; // else at the maker's target point
    } cases[] = {
        {"effect_target", "spark", true},
        {"effect_target_bone", "spark,hand", false},
        {"effect_target_bone", "spark,,", false},
        {"effect_release", "spark", false},
        {"effect_release_bone", "spark,,", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        CGAEffectNode* node = m_Manager->CreateEffect("blank");
        node->AttachToUnit(source, true);
        node->AddTarget(victim);
        node->SetTargetPosition(targetPoint);
        node->AddMessage(0.0f, c.type, c.name);
        m_Manager->Update();
        // The maker follows its source: its place is the fighter's.
        const Ogre::Vector3 maker = node->GetSceneNode()->_getDerivedPosition();
        ASSERT_NEAR(maker.x, 20.5f, 1e-4f);
        std::vector<CGAEffectNode*> made;
        for (CGAEffectNode* n : m_Manager->GetEffects())
            if (n->GetEffectName() == "spark")
                made.push_back(n);
        ASSERT_EQ(made.size(), 1u);
        const Ogre::Vector3 aim = made[0]->GetTargetPosition();
        EXPECT_EQ(aim, c.aimsAtMaker ? maker : targetPoint);
        m_Manager->DestroyAllEffects();
    }
}

// Rate 0 still drops on a draw of 0: gold on the first draw, silver on the
// second, pinned by seeds that give those draws.
TEST_F(EffectMessages, ADrawOfZeroDropsAtRateZero)
{
    g_GoldDropRate = 0;
    g_SilverDropRate = 0;
    auto seedWhere = [](auto wanted) {
        for (int seed = 1; seed < 100000; ++seed) {
            CrtSrand(seed);
            const int first = CrtRand() % 100;
            const int second = CrtRand() % 100;
            if (wanted(first, second))
                return seed;
        }
        return 0;
    };
    const int goldSeed = seedWhere([](int first, int) { return first == 0; });
    const int silverSeed = seedWhere([](int first, int second) { return first == 1 && second == 0; });
    const int noneSeed = seedWhere([](int first, int second) { return first == 1 && second == 1; });
    ASSERT_NE(goldSeed * silverSeed * noneSeed, 0);
    const struct {
        int seed;
        const char* coin;
    } cases[] = {{goldSeed, "gold"}, {silverSeed, "goldA"}, {noneSeed, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coin);
        CGAUnit* dying = Spawn("enemy", 40.5f, 41.0f, 0);
        const size_t before = m_Units->GetUnits().size();
        CGAEffectNode* node = m_Manager->CreateEffect("blank");
        node->AttachToUnit(dying, true);
        node->AddMessage(0.0f, "money", "");
        CrtSrand(c.seed);
        m_Manager->Update();
        if (*c.coin) {
            ASSERT_EQ(m_Units->GetUnits().size(), before + 1);
            EXPECT_EQ(m_Units->GetUnits().back()->GetTypeName(), c.coin);
            m_Units->GetUnits().back()->SetRemoving(true, 0);
        } else {
            EXPECT_EQ(m_Units->GetUnits().size(), before);
        }
        dying->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }
}

// A standing effect left by "effect_self" takes its definition's facing from its
// first update on (a sign turned to the camera), though it follows no one, and
// goes when its unit goes.
TEST_F(EffectMessages, AStandingEffectFacesAsItsDefinitionSaysAndGoesWithItsUnit)
{
    CGACameraController camera(m_Ogre->camera(), m_Ogre->scene());
    camera.SetLookAt(Ogre::Vector3(30.0f, 0.0f, 31.0f));
    camera.SetAngles(90.0f, 50.0f);
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    Send("effect_self", "sign", source, nullptr, Ogre::Vector3(0.0f, 0.0f, 1.0f));
    CGAEffectNode* sign = nullptr;
    for (CGAEffectNode* n : m_Manager->GetEffects())
        if (n->GetEffectName() == "sign")
            sign = n;
    ASSERT_NE(sign, nullptr);
    const Ogre::Vector3 view = (*camera.GetLookAt() - camera.GetCamera()->getDerivedPosition()).normalisedCopy();
    const Ogre::Vector3 back = sign->GetSceneNode()->_getDerivedOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z;
    EXPECT_TRUE(back.positionEquals(view, 1e-3f)) << back << " along " << view;
    EXPECT_EQ(sign->GetSceneNode()->getParent(), m_Manager->GetRootNode()) << "not hung under the unit";
    // Turned again each frame about the world's up: the sign stands upright.
    m_Manager->Update();
    const Ogre::Quaternion turn = sign->GetSceneNode()->_getDerivedOrientation();
    EXPECT_TRUE((turn * Ogre::Vector3::NEGATIVE_UNIT_Z).positionEquals(view, 1e-3f));
    EXPECT_NEAR((turn * Ogre::Vector3::UNIT_X).y, 0.0f, 1e-4f) << "no roll";

    source->SetRemoving(true, 0);
    Frames(2);
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(sign));
}

// Where a chained node sets out, seen through a slide (which moves on from where
// it was put): effect_target from each target, toward the maker's unit; the
// _bone kinds and effect_release from the maker, the release toward the maker's
// target and the _bone target kind toward the maker's unit.
TEST_F(EffectMessages, ChainedNodesSetOutWhereTheirKindPutsThem)
{
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* victim = Spawn("enemy", 24.5f, 23.0f, 0);
    struct Case {
        const char* type;
        const char* name;
        bool fromMaker;   // else from the target
        bool towardMaker; // else toward the target
    } cases[] = {
        {"effect_target", "slide", false, true},
        {"effect_target_bone", "slide,hand", true, true},
        {"effect_release", "slide", true, false},
        {"effect_release_bone", "slide,hand", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CGAEffectNode* node = m_Manager->CreateEffect("blank");
        node->AttachToUnit(source, true);
        node->AddTarget(victim);
        node->AddMessage(0.0f, c.type, c.name);
        m_Manager->Update();
        const Ogre::Vector3 maker = node->GetSceneNode()->_getDerivedPosition();
        ASSERT_NEAR(maker.x, 20.5f, 1e-4f);
        CGAEffectNode* slide = nullptr;
        for (CGAEffectNode* n : m_Manager->GetEffects())
            if (n->GetEffectName() == "slide")
                slide = n;
        ASSERT_NE(slide, nullptr);
        const Ogre::Vector3 from = c.fromMaker ? maker : victim->GetPosition();
        const Ogre::Vector3 toward = c.towardMaker ? source->GetPosition() : victim->GetPosition();
        const Ogre::Vector3 away = c.towardMaker ? victim->GetPosition() : source->GetPosition();
        Ogre::Vector3 way = toward - away;
        way.y = 0.0f;
        way.normalise();
        // One frame of its slide done in the pass that made it.
        const Ogre::Vector3 expected = from + way * (g_FrameSeconds * 3.5f);
        EXPECT_TRUE(slide->GetSceneNode()->_getDerivedPosition().positionEquals(expected, 1e-3f))
            << slide->GetSceneNode()->_getDerivedPosition() << " not " << expected;
        m_Manager->DestroyAllEffects();
    }
}

// A repelled attacker with both neighbouring rows blocked still takes the blow
// back and loses its target, but is sent nowhere: it keeps its own way.
TEST_F(EffectMessages, ARepelWithBothRowsBlockedSendsTheAttackerNowhere)
{
    m_Terrain->SetLogicValue(22, 29, 0);
    m_Terrain->SetLogicValue(22, 33, 0);
    for (int round = 0; round < 8; ++round) {
        CGAUnit* source = Spawn("fighter", 20.5f, 31.0f, 1);
        CGAUnit* victim = Spawn("enemy", 22.5f, 31.0f, 0);
        source->SetIntAttribute(kRange, 1);
        source->SetTarget(victim);
        victim->SetIntAttribute(kRepel, 2);
        victim->SetIntAttribute(kAttackValue, -7);
        source->AddPathPoint(Ogre::Vector3(40.5f, 0.0f, 31.0f));
        Send("skill_0", "-30,0,0,0,0,0", source, victim);
        EXPECT_EQ(source->GetIntAttribute(kHp), 93);
        EXPECT_EQ(source->PeekTarget(), nullptr);
        ASSERT_EQ(source->GetPath().size(), 1u);
        EXPECT_FLOAT_EQ(source->GetPath().front().x, 40.5f);
        source->SetRemoving(true, 0);
        victim->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }
}

// The splash hurts every attacking-side unit near the target (hit points are not
// looked at), whichever side the source is on, and shows the hurt ones struck.
TEST_F(EffectMessages, SplashHitsTheAttackingSideWhateverItsStateAndShowsTheHurt)
{
    struct Case {
        const char* what;
        int sourceFaction, attack, victimHp, expectedHp;
        bool injured;
    } cases[] = {
        {"harm", 1, -10, 100, 90, true},
        {"a source of the attacking side", 0, -10, 100, 90, true},
        {"a victim below 0 is hit too", 1, -10, -5, -15, true},
        {"a heal shows nothing", 1, 10, 50, 60, false},
        {"a blow of 0 shows nothing", 1, 0, 50, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGAUnit* source = Place("fighter", 20.5f, 21.0f, c.sourceFaction);
        CGAUnit* target = Place("struck", 30.5f, 21.0f, 0);
        CGAUnit* beside = Place("struck", 30.5f, 22.1f, 0);
        source->SetIntAttribute(kAttackValue, c.attack);
        target->SetIntAttribute(kHp, c.victimHp);
        beside->SetIntAttribute(kHp, c.victimHp);
        Send("skill_2", "", source, target);
        for (CGAUnit* unit : {target, beside}) {
            EXPECT_EQ(unit->GetIntAttribute(kHp), c.expectedHp);
            ASSERT_NE(unit->GetCurrentAction(), nullptr);
            EXPECT_EQ(unit->GetCurrentAction()->GetName(), c.injured ? "injured" : "ready");
        }
        for (CGAUnit* unit : {source, target, beside})
            unit->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }
}

// The area's search reaches as many cells as its radius: a wide blow hits a unit
// three cells away, and the radius itself still bounds it.
TEST_F(EffectMessages, AWideAreaReachesAsFarAsItsRadius)
{
    CGAUnit* source = Place("fighter", 30.5f, 31.0f, 1);
    CGAUnit* near = Place("enemy", 30.5f, 36.5f, 0);  // 5.5 away, 3 cells up
    CGAUnit* far = Place("enemy", 24.5f, 31.0f, 0);   // 6 away, 3 cells down
    CGAUnit* corner = Place("enemy", 34.5f, 35.0f, 0); // 5.66 away, 2 cells across
    Send("skill_0", "-10,6,0,0,0,0", source, nullptr, Ogre::Vector3(30.5f, 0.0f, 31.0f));
    EXPECT_EQ(near->GetIntAttribute(kHp), 90);
    EXPECT_EQ(far->GetIntAttribute(kHp), 100);
    EXPECT_EQ(corner->GetIntAttribute(kHp), 90);
    // Below 1 the blow falls on the current target alone: none, no victim.
    Send("skill_0", "-10,0,0,0,0,0", source, nullptr, Ogre::Vector3(30.5f, 0.0f, 31.0f));
    EXPECT_EQ(near->GetIntAttribute(kHp), 90);
    EXPECT_EQ(source->GetIntAttribute(kHp), 100);
    // A radius of 1 is an area already: the unit half a unit away is hit, the
    // target out of reach is not.
    CGAUnit* close = Place("enemy", 31.0f, 31.0f, 0);
    Send("skill_0", "-10,1,0,0,0,0", source, far, Ogre::Vector3(30.5f, 0.0f, 31.0f));
    EXPECT_EQ(close->GetIntAttribute(kHp), 90);
    EXPECT_EQ(far->GetIntAttribute(kHp), 100);
}

// The capture takes the blow's second draw (the first decides stun and slow) and
// needs it below the chance: a chance of 0 captures nothing even on a draw of
// exactly 0, which a chance of 1 takes.
TEST_F(EffectMessages, ACaptureDrawOfZeroCapturesOnlyAboveChanceZero)
{
    uint32_t seed = 1;
    for (; seed < 1000000; ++seed) {
        CrtSrand(seed);
        CrtRand();
        if (CrtRand() == 0)
            break;
    }
    ASSERT_LT(seed, 1000000u);
    CrtSrand(seed);
    CrtRand();
    CrtRand();
    const uint32_t afterTwoDraws = CrtRandState();
    const struct {
        const char* list;
        bool captured;
    } cases[] = {{"-20,0,0,0,0,0,0,50", false}, {"-20,0,0,0,0,0,1,50", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        g_Silver = 0;
        CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
        source->SetIntAttribute(kAttackValue, 0); // the victim plays no hurt, which would draw too
        CGAUnit* victim = Spawn("enemy", 22.5f, 21.0f, 0);
        victim->SetIntAttribute(kHp, 60);
        victim->SetIntAttribute(kPrice, 15);
        CGAEffectNode* node = m_Manager->CreateEffect("blank");
        node->AttachToUnit(source, true);
        node->AddTarget(victim);
        node->AddMessage(0.0f, "skill_0", c.list);
        CrtSrand(seed);
        m_Manager->Update();
        ASSERT_EQ(CrtRandState(), afterTwoDraws) << "the blow drew other than twice";
        EXPECT_EQ(victim->GetIntAttribute(kHp), 40);
        EXPECT_EQ(victim->IsRemoving(), c.captured);
        EXPECT_EQ(g_Silver, c.captured ? 15 : 0);
        source->SetRemoving(true, 0);
        victim->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }
}
