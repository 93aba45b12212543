// How long the effects that units keep live, with the real unit and effect
// managers together: an action's endless effect ends when the action changes, a
// part's effect lives exactly as long as its part (whatever its script says), a
// unit's effect records go with their nodes, and riders share no mount.
#include <gtest/gtest.h>

#include "EffectWorld.h"
#include "GAUnitModel.h"

namespace {

// "beam" and "Selection" live until told otherwise; "brief" and "flash" are
// scripted to last 0.2 s, and so is "shadow", the part every unit of a type
// other than 0 wears.
const char* kScripts = R"(<Effects>
  <EffectSystem EffectName="beam"/>
  <EffectSystem EffectName="Selection"><SetLifeTime Time="0.2"/></EffectSystem>
  <EffectSystem EffectName="brief"><SetLifeTime Time="0.2"/></EffectSystem>
  <EffectSystem EffectName="flash"><SetLifeTime Time="0.2"/></EffectSystem>
  <EffectSystem EffectName="shadow"><SetLifeTime Time="0.2"/></EffectSystem>
</Effects>)";

std::string GlowPart(const std::string& name, const std::string& effect)
{
    return "<Part PartName=\"" + name + "\" PartType=\"aura\" ResName=\"\" ResType=\"\" Texture=\"\" Bone=\"\" Effect=\"" +
           effect + "\" AttackType=\"\" ArmType=\"\" Pick=\"false\" Angle=\"0 0 0\" Position=\"0 0 0\"/>";
}

// A caster whose "cast" keeps a beam; a glowing unit whose aura part can be
// changed for another.
const std::string kTypes = std::string(R"(
  <Unit Name="caster" Scale="1"><Actions>
    <Action Name="ready" Level="0" Probability="100"/>
    <Action Name="cast" Level="0" Probability="100">
      <ActionChild Time="0" Type="Effect" Name="beam" Bone=""/></Action>
    <Action Name="die" Level="10" Probability="100"/></Actions></Unit>
  <Unit Name="glowing" Scale="1"><ChoiceParts>)") +
                           GlowPart("glowA", "brief") + GlowPart("glowB", "flash") + R"(</ChoiceParts>
    <Part Name="glowA"/><Actions><Action Name="ready" Level="0" Probability="100"/></Actions></Unit>)";

std::string Row(const std::string& id)
{
    return "<unit id=\"" + id + "\" name=\"" + id + "\" icon=\"i\" type=\"4\" hp=\"100\" price=\"10\" need=\"\" "
           "release_dis=\"1\" attack_time=\"1000\" attack_value=\"0\" ready=\"0\" radius=\"0.5\" speed=\"1\" gold=\"0\"/>";
}

class UnitEffectLife : public EffectWorld {
protected:
    void SetUp() override
    {
        EffectWorld::SetUp();
        Write(m_Dir + "/life.eff", kScripts);
        Start(kTypes, Row("caster") + Row("glowing"));
        BindOgreRandomToCrt();
        CrtSrand(11);
        Ogre::SceneNode* root = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("effect_root");
        m_Manager.reset(new CGAEffectManager(m_Ogre->scene(), root, nullptr));
        m_Manager->LoadAllEffects("Main");
    }

    // Frames in the game's order: units, then effects.
    void Tick(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_Units->Update();
            m_Manager->Update();
        }
    }

    // Live nodes of the definition, optionally only those following `unit`.
    std::vector<CGAEffectNode*> Live(const std::string& effect, const CGAUnit* unit = nullptr) const
    {
        std::vector<CGAEffectNode*> nodes;
        for (CGAEffectNode* node : m_Manager->GetEffects())
            if (node->GetEffectName() == effect && (!unit || node->GetSourceUnit() == unit))
                nodes.push_back(node);
        return nodes;
    }
};

} // namespace

TEST_F(UnitEffectLife, AnActionsBeamEndsWhenTheActionChanges)
{
    CGAUnit* caster = Spawn("caster", 20.5f, 21.0f);
    ASSERT_TRUE(Live("beam").empty());

    // However often the action comes back, one beam at most is live.
    for (int round = 0; round < 5; ++round) {
        caster->PlayAction("cast");
        Tick(3);
        ASSERT_EQ(Live("beam", caster).size(), 1u) << "round " << round;
        CGAEffectNode* beam = Live("beam").front();
        ASSERT_EQ(caster->GetActionEffects(), std::vector<CGAEffectNode*>{beam});
        Tick(40);
        EXPECT_TRUE(m_Manager->HasEffect(beam)) << "endless while the action plays";

        caster->PlayAction("ready");
        EXPECT_TRUE(caster->GetActionEffects().empty());
        Tick(5);
        EXPECT_TRUE(m_Manager->HasEffect(beam)) << "it ends 0.1 s after the change, not at once";
        Tick(3);
        EXPECT_FALSE(m_Manager->HasEffect(beam)) << "round " << round;
    }
    EXPECT_TRUE(Live("beam").empty());

    // Dying changes the action too; so does being deleted.
    caster->PlayAction("cast");
    Tick(3);
    ASSERT_EQ(Live("beam").size(), 1u);
    caster->PlayAction("die");
    Tick(8);
    EXPECT_TRUE(Live("beam").empty()) << "a die action ends the beam";

    CGAUnit* other = Spawn("caster", 24.5f, 21.0f);
    other->PlayAction("cast");
    Tick(3);
    ASSERT_EQ(Live("beam", other).size(), 1u);
    m_Units->DestroyAllUnits();
    Tick(8);
    EXPECT_TRUE(Live("beam").empty());
}

TEST_F(UnitEffectLife, APartsEffectLivesExactlyAsLongAsItsPart)
{
    CGAUnit* unit = Spawn("glowing", 20.5f, 21.0f);
    Tick(2);
    ASSERT_EQ(unit->GetModel()->CountParts("aura"), 1u);
    ASSERT_EQ(Live("brief", unit).size(), 1u);
    ASSERT_EQ(Live("shadow", unit).size(), 1u);

    // Far past the 0.2 s their scripts give them.
    Tick(60);
    EXPECT_EQ(Live("brief", unit).size(), 1u) << "the part is still on";
    EXPECT_EQ(Live("shadow", unit).size(), 1u) << "the shadow is a part too";

    // A part of the same type replaces it, and its effect goes with it.
    m_Units->EquipPart(unit, "glowB");
    Tick(2);
    EXPECT_EQ(unit->GetModel()->CountParts("aura"), 1u);
    EXPECT_TRUE(Live("brief").empty()) << "the replaced part's effect lives on";
    ASSERT_EQ(Live("flash", unit).size(), 1u);
    Tick(60);
    EXPECT_EQ(Live("flash", unit).size(), 1u);

    unit->GetModel()->RemovePart("aura");
    Tick(1);
    EXPECT_TRUE(Live("flash").empty());
    EXPECT_EQ(Live("shadow", unit).size(), 1u) << "other parts keep theirs";

    // The unit goes: so do the effects of the parts it wore.
    unit->SetRemoving(true, 0);
    Tick(3);
    ASSERT_FALSE(IsLive(unit));
    EXPECT_TRUE(Live("shadow").empty());
}

// A part's effect that goes before its part (destroyed by name, or with every
// effect at a level reset) takes the part's record with it: taking the part off
// later ends no node made since, whatever address it took.
TEST_F(UnitEffectLife, APartWhoseEffectWentFirstLeavesNoRecordOnTheModel)
{
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "every effect destroyed" : "destroyed by name");
        CGAUnit* unit = Spawn("glowing", 20.5f, 21.0f);
        Tick(2);
        ASSERT_EQ(Live("brief", unit).size(), 1u);
        ASSERT_EQ(unit->GetModel()->CountParts("aura"), 1u);
        if (all)
            m_Manager->DestroyAllEffects();
        else
            m_Manager->DestroyEffect(Live("brief", unit).front()->GetName());
        EXPECT_EQ(unit->GetModel()->CountParts("aura"), 0u);

        std::vector<CGAEffectNode*> fresh;
        for (int i = 0; i < 8; ++i)
            fresh.push_back(m_Manager->CreateEffect("beam"));
        unit->GetModel()->RemovePart("aura");
        Tick(3);
        for (CGAEffectNode* node : fresh)
            EXPECT_TRUE(m_Manager->HasEffect(node));
        m_Units->DestroyAllUnits();
        m_Manager->DestroyAllEffects();
    }
}

TEST_F(UnitEffectLife, OneSelectionMarkOnTheSelectedUnit)
{
    CGAUnit* first = Spawn("caster", 20.5f, 21.0f);
    CGAUnit* second = Spawn("glowing", 24.5f, 21.0f);
    m_Units->SelectUnit(first);
    Tick(30);
    ASSERT_EQ(Live("Selection").size(), 1u) << "the mark outlives its script while its unit is selected";
    EXPECT_EQ(Live("Selection").front()->GetSourceUnit(), first);

    m_Units->SelectUnit(second);
    Tick(1);
    ASSERT_EQ(Live("Selection").size(), 1u);
    EXPECT_EQ(Live("Selection").front()->GetSourceUnit(), second);

    m_Units->SelectUnit(first);
    m_Units->SelectUnit(second);
    Tick(30);
    ASSERT_EQ(Live("Selection").size(), 1u);
    EXPECT_EQ(Live("Selection").front()->GetSourceUnit(), second);

    m_Units->SelectUnit(nullptr);
    Tick(1);
    EXPECT_TRUE(Live("Selection").empty());
}

TEST_F(UnitEffectLife, NoEffectRecordOutlivesItsNode)
{
    CGAUnit* keeper = Spawn("caster", 20.5f, 21.0f);
    CGAUnit* bearer = Spawn("caster", 24.5f, 21.0f);

    // A node that runs out of life, one destroyed by name, and one that follows
    // another unit which goes: every record of them goes too.
    CGAEffectNode* brief = m_Manager->CreateEffect("brief");
    CGAEffectNode* named = m_Manager->CreateEffect("beam");
    CGAEffectNode* borne = m_Manager->CreateUnitEffect("beam", bearer->GetPosition(), "", bearer, nullptr);
    keeper->AddAttachedEffect(brief, 1);
    keeper->AddAttachedEffect(named, 2);
    keeper->AddAttachedEffect(borne, 3);
    ASSERT_EQ(keeper->GetAttachedEffectCount(), 3);
    m_Manager->DestroyEffect(named->GetName());
    ASSERT_EQ(keeper->GetAttachedEffectCount(), 2);
    EXPECT_EQ(keeper->GetAttachedEffect(1)->Value, 3);
    Tick(20);
    ASSERT_FALSE(m_Manager->HasEffect(brief));
    ASSERT_EQ(keeper->GetAttachedEffectCount(), 1);
    EXPECT_EQ(keeper->GetAttachedEffect(0)->Node, borne);
    bearer->SetRemoving(true, 0);
    Tick(3);
    ASSERT_FALSE(m_Manager->HasEffect(borne));
    EXPECT_EQ(keeper->GetAttachedEffectCount(), 0);

    // New nodes, whatever addresses they take, are not ended by the unit that
    // kept the old ones.
    std::vector<CGAEffectNode*> fresh;
    for (int i = 0; i < 8; ++i)
        fresh.push_back(m_Manager->CreateEffect("beam"));
    keeper->SetRemoving(true, 0);
    Tick(3);
    ASSERT_FALSE(IsLive(keeper));
    for (CGAEffectNode* node : fresh)
        EXPECT_TRUE(m_Manager->HasEffect(node));

    // A kept node ends with its unit, even one that follows another unit; a node
    // the manager does not list is not kept at all.
    CGAUnit* owner = Spawn("caster", 28.5f, 21.0f);
    CGAUnit* host = Spawn("caster", 32.5f, 21.0f);
    CGAEffectNode* aura = m_Manager->CreateUnitEffect("beam", host->GetPosition(), "", host, nullptr);
    owner->AddAttachedEffect(aura);
    CGAEffectNode* loose = m_Manager->CreateEffect("beam", "", true);
    owner->AddAttachedEffect(loose);
    EXPECT_EQ(owner->GetAttachedEffectCount(), 1);
    loose->Cleanup();
    delete loose;
    owner->SetRemoving(true, 0);
    Tick(3);
    ASSERT_FALSE(IsLive(owner));
    EXPECT_FALSE(m_Manager->HasEffect(aura));
    EXPECT_TRUE(IsLive(host));

    // The same for an action's list, whatever made the node.
    CGAUnit* last = Spawn("caster", 36.5f, 21.0f);
    CGAEffectNode* plain = m_Manager->CreateEffect("beam");
    last->AddActionEffect(plain);
    ASSERT_EQ(last->GetActionEffects().size(), 1u);
    m_Manager->DestroyEffect(plain->GetName());
    EXPECT_TRUE(last->GetActionEffects().empty());

    // A level reset destroys the nodes before the units that keep them.
    last->AddAttachedEffect(m_Manager->CreateEffect("beam"));
    last->PlayAction("cast");
    Tick(3);
    ASSERT_EQ(last->GetActionEffects().size(), 1u);
    m_Manager->DestroyAllEffects();
    EXPECT_EQ(last->GetAttachedEffectCount(), 0);
    EXPECT_TRUE(last->GetActionEffects().empty());
    m_Units->DestroyAllUnits();
    EXPECT_EQ(m_Manager->GetEffectCount(), 0u);
}

TEST_F(UnitEffectLife, AMountCarriesOneRider)
{
    CGAUnit* first = Spawn("caster", 20.5f, 21.0f);
    CGAUnit* second = Spawn("caster", 24.5f, 21.0f);
    CGAUnit* mount = Spawn("wall", 28.5f, 21.0f);
    CGAUnit* spare = Spawn("wall", 32.5f, 21.0f);

    first->Ride(mount);
    second->Ride(mount);
    EXPECT_EQ(mount->GetRider(), second);
    EXPECT_EQ(second->GetMount(), mount);
    EXPECT_EQ(first->GetMount(), nullptr) << "the first rider is off";
    EXPECT_FALSE(mount->IsRemoving()) << "a mount that changes riders stays";
    Tick(5);
    EXPECT_EQ(mount->GetPosition().x, second->GetWorldPosition().x) << "it carries the second rider";

    // The first rider going does not take the mount from the second.
    first->SetRemoving(true, 0);
    Tick(3);
    ASSERT_FALSE(IsLive(first));
    EXPECT_FALSE(mount->IsRemoving());
    EXPECT_EQ(mount->GetRider(), second);

    // Riding a new mount leaves the old one, which is sent away.
    second->Ride(spare);
    EXPECT_EQ(second->GetMount(), spare);
    EXPECT_EQ(mount->GetRider(), nullptr);
    EXPECT_TRUE(mount->IsRemoving());

    // A mount that goes under two riders in turn leaves neither on it.
    CGAUnit* third = Spawn("caster", 36.5f, 21.0f);
    third->Ride(spare);
    second->Ride(spare);
    spare->SetRemoving(true, 0);
    Tick(5);
    ASSERT_FALSE(IsLive(spare));
    EXPECT_EQ(second->GetMount(), nullptr);
    EXPECT_EQ(third->GetMount(), nullptr);
    third->SetPositionXZ(40.5f, 21.0f);
    Tick(5);
    EXPECT_EQ(third->GetPosition().x, 40.5f);
}
