// Effects that make their own definition again. A round that waits for a later
// update somewhere is a repeat the scripts may use (an effect that restarts
// itself, an auto-discharge of any interval); a round that closes inside one
// update of the manager would never let that update end and is cut there.

#include "EffectWorld.h"

namespace {

std::string Defs(const std::string& body) { return "<Effects>" + body + "</Effects>"; }

std::string System(const std::string& name, const std::string& body)
{
    return "<EffectSystem EffectName=\"" + name + "\">" + body + "</EffectSystem>";
}

std::string At(const char* time, const std::string& type, const std::string& name)
{
    return std::string("<Message><Moment Time=\"") + time + "\"><Msg Type=\"" + type + "\" Name=\"" + name +
           "\"/></Moment></Message>";
}

size_t Count(const CGAEffectManager& manager, const std::string& effect)
{
    size_t n = 0;
    for (const CGAEffectNode* node : manager.GetEffects())
        n += node->GetEffectName() == effect;
    return n;
}

} // namespace

class EffectRepeat : public EffectWorld {
protected:
    void Begin(const std::map<std::string, std::string>& files)
    {
        StartEffects(files);
        g_FrameSeconds = 0.125f; // exact in binary
    }
};

// Rounds that close inside one update: the update ends, a bounded number of
// nodes is made, and the error names the effect.
TEST_F(EffectRepeat, ARoundInsideOneUpdateIsCut)
{
    Begin({{"s.eff", Defs(System("again", "<SetLifeTime Time=\"5\"/>" + At("0", "effect_release", "again")) +
                                 System("spawn", "<SetLifeTime Time=\"5\"/><AutoDischargeEffect Time=\"0.5\" Name=\"spawn\"/>") +
                                 System("every", "<SetLifeTime Time=\"5\"/><AutoDischargeEffect Time=\"0\" Name=\"every\"/>") +
                                 System("ping", "<SetLifeTime Time=\"5\"/>" + At("0", "effect_release", "pong")) +
                                 System("pong", "<SetLifeTime Time=\"5\"/>" + At("0", "effect_release", "ping")))}});
    struct Case {
        const char* effect;
        size_t afterOne;   // live nodes after the first update
        size_t afterEight; // and after eight
    } cases[] = {
        // The first node was made before the update: its copy is a repeat, the
        // copy's copy would close the round in the same update.
        {"again", 2, 2},
        // The copy made by an auto-discharge stops discharging; the first node
        // goes on at its interval (every five updates).
        {"spawn", 2, 3},
        // An interval of 0 discharges on every update, one copy each time.
        {"every", 2, 9},
        {"ping", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        m_Lines.Clear();
        ASSERT_NE(m_Manager->CreateEffect(c.effect), nullptr);
        m_Manager->Update();
        EXPECT_EQ(m_Manager->GetEffectCount(), c.afterOne);
        EffectFrames(7);
        EXPECT_EQ(m_Manager->GetEffectCount(), c.afterEight);
        EXPECT_TRUE(m_Lines.Has({"effect", "in s.eff", "makes itself"}));
        m_Manager->DestroyAllEffects();
    }
}

// A round that waits goes on for as long as the script says.
TEST_F(EffectRepeat, DelayedRoundsRepeat)
{
    Begin({{"r.eff", Defs(System("blink", "<SetLifeTime Time=\"0.5\"/>" + At("0.25", "effect_release", "blink")) +
                                 System("tick", "<SetLifeTime Time=\"0.5\"/>" + At("0.25", "effect_release", "tock")) +
                                 System("tock", "<SetLifeTime Time=\"0.5\"/>" + At("0", "effect_release", "tick")) +
                                 System("fountain", "<SetLifeTime Time=\"0.3\"/><AutoDischargeEffect Time=\"0\" Name=\"drop\"/>") +
                                 System("drop", "<SetLifeTime Time=\"5\"/>"))}});
    // blink: each node makes the next after 0.25 s and ends at 0.5 s, so one
    // or two live at a time, long after the first has gone.
    ASSERT_NE(m_Manager->CreateEffect("blink"), nullptr);
    EffectFrames(40);
    EXPECT_GE(Count(*m_Manager, "blink"), 1u);
    EXPECT_LE(Count(*m_Manager, "blink"), 2u);
    m_Manager->DestroyAllEffects();

    // tick waits, tock answers at once: a round that waits once is a repeat too.
    ASSERT_NE(m_Manager->CreateEffect("tick"), nullptr);
    EffectFrames(40);
    EXPECT_GE(Count(*m_Manager, "tick"), 1u);
    EXPECT_GE(Count(*m_Manager, "tock"), 1u);
    m_Manager->DestroyAllEffects();

    // An interval of 0 spawns on every update while the node lives.
    ASSERT_NE(m_Manager->CreateEffect("fountain"), nullptr);
    m_Manager->Update();
    EXPECT_EQ(Count(*m_Manager, "drop"), 1u);
    m_Manager->Update();
    EXPECT_EQ(Count(*m_Manager, "drop"), 2u);
    EXPECT_FALSE(m_Lines.Mentions("makes itself"));
}

// The skill list preloads the effect of every skill of its root, in order.
TEST_F(EffectWorld, TheSkillListPreloadsItsEffects)
{
    StartEffects({{"a.eff", "<E>" + System("fire", "<SetLifeTime Time=\"1\"/>") + System("ice", "<SetLifeTime Time=\"1\"/>") +
                                System("mud", "<SetLifeTime Time=\"1\"/>") + "</E>"},
                  {"skill.xml", R"(<skills><skill effect="fire"/><other effect="mud"/><skill/>
      <group><skill effect="mud"/></group><skill effect="no_such"/><skill effect="ice"/></skills>)"}});
    m_Manager->PreloadSkillList();
    EXPECT_TRUE(m_Manager->IsPreloaded("fire"));
    EXPECT_TRUE(m_Manager->IsPreloaded("ice"));
    EXPECT_FALSE(m_Manager->IsPreloaded("mud")) << "only skill elements right under the root";
    EXPECT_EQ(m_Manager->GetEffectCount(), 0u) << "preloading leaves no live effect";
    EXPECT_FALSE(m_Lines.Mentions("skill.xml"));
}

// A missing list does nothing and says nothing; a broken one says so.
TEST_F(EffectWorld, AMissingSkillListPreloadsNothing)
{
    StartEffects({{"a.eff", "<E>" + System("fire", "<SetLifeTime Time=\"1\"/>") + "</E>"}});
    m_Manager->PreloadSkillList();
    EXPECT_FALSE(m_Manager->IsPreloaded("fire"));
    EXPECT_FALSE(m_Lines.Mentions("skill.xml")) << "a missing list gives up silently";
}

TEST_F(EffectWorld, ABrokenSkillListIsReported)
{
    StartEffects({{"a.eff", "<E>" + System("fire", "<SetLifeTime Time=\"1\"/>") + "</E>"},
                  {"skill.xml", "<skills><skill effect=\"fire\"/>"}});
    m_Manager->PreloadSkillList();
    EXPECT_FALSE(m_Manager->IsPreloaded("fire"));
    EXPECT_TRUE(m_Lines.Has({"skill.xml", "line"}));
}
