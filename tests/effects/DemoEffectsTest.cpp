// The demo data end to end: on the demo map a swordsman and a goblin meet in one
// lane; the swordsman's attack effect wears the goblin down, its death drops a
// coin through "money2", and the coin goes after 5 s.

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include "EffectWorld.h"

using namespace CGAAttributeSlot;

namespace {

std::string MapFolder()
{
    if (const char* run = std::getenv("YUNLEI_RUN_DIR"))
        return std::string(run) + "/gen/maps";
    return YUNLEI_DEMO_MAP_DIR;
}

// The effect world's managers, loaded with the demo map, units and scripts
// in place of the made-up ones.
class DemoEffects : public EffectWorld {
protected:
    void SetUp() override
    {
        UnitWorld::SetUp();
        m_Ogre->LoadImageCodec();
        // Terrain and effect materials alike, in "General" as the game has them.
        m_Ogre->AddGameMaterials();
        m_Ogre->AddFolder(MapFolder(), "Main");
        m_Ogre->AddFolder(MapFolder() + "/../scene", "General");
        m_Ogre->AddFolder(MapFolder() + "/../textures", "General");
        m_Ogre->AddFolder(SourceDir() + "/data/units", "Main");
        m_Ogre->AddFolder(SourceDir() + "/data/effects", "Main");
        m_Ogre->AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
        g_PlayerRecord.Reset();
        ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16));
        m_Units.reset(new CGAUnitManager(m_Ogre->scene()));
        m_Units->LoadUnitTemplates("Main");
        ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
        Ogre::SceneNode* root = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("effect_root");
        m_Manager.reset(new CGAEffectManager(m_Ogre->scene(), root, nullptr));
        m_Manager->LoadAllEffects("Main");
        BindOgreRandomToCrt();
        CrtSrand(3);
    }

    // One tick's worth of the frame order: units, then effects.
    void Tick()
    {
        m_Units->Update();
        m_Manager->Update();
    }
};

} // namespace

TEST_F(DemoEffects, EveryDemoScriptLoadsAndBuilds)
{
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
    for (const char* name : {"slash", "heavy_slash", "claw", "smash", "stun_blow", "splash", "arrow", "frost_bolt",
                             "hit_spark", "heal", "coin_spark", "money2", "shadow", "pond_mist"}) {
        SCOPED_TRACE(name);
        CGAEffectNode* node = m_Manager->CreateEffect(name);
        ASSERT_NE(node, nullptr);
    }
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
}

// The GL render system keeps one constant colour per texture unit: a unit whose
// colour and alpha operations both take a manual value must take it as the same
// argument, or the alpha operation's write replaces the colour (the demo shadow
// was drawn white instead of dark, and the pond's tint was lost).
TEST_F(DemoEffects, ManualColourAndAlphaOfATextureUnitShareTheirArgument)
{
    size_t checked = 0;
    for (auto it = Ogre::MaterialManager::getSingleton().getResourceIterator(); it.hasMoreElements(); it.moveNext()) {
        auto* material = static_cast<Ogre::Material*>(it.peekNextValue().get());
        if (material->getGroup() != "General")
            continue;
        for (Ogre::Technique* technique : material->getTechniques())
            for (Ogre::Pass* pass : technique->getPasses())
                for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                    const Ogre::LayerBlendModeEx& colour = unit->getColourBlendMode();
                    const Ogre::LayerBlendModeEx& alpha = unit->getAlphaBlendMode();
                    const bool colourManual =
                        colour.source1 == Ogre::LBS_MANUAL || colour.source2 == Ogre::LBS_MANUAL;
                    const bool alphaManual = alpha.source1 == Ogre::LBS_MANUAL || alpha.source2 == Ogre::LBS_MANUAL;
                    if (!colourManual || !alphaManual)
                        continue;
                    ++checked;
                    EXPECT_EQ(colour.source1 == Ogre::LBS_MANUAL, alpha.source1 == Ogre::LBS_MANUAL)
                        << material->getName() << " unit " << unit->getName();
                    EXPECT_EQ(colour.source2 == Ogre::LBS_MANUAL, alpha.source2 == Ogre::LBS_MANUAL)
                        << material->getName() << " unit " << unit->getName();
                }
    }
    // The shadow, the water and the red flash take both.
    EXPECT_GE(checked, 3u);
    const Ogre::MaterialPtr shadow = Ogre::MaterialManager::getSingleton().getByName("effect/shadow", "General");
    ASSERT_TRUE(shadow);
    const Ogre::TextureUnitState* unit = shadow->getTechnique(0)->getPass(0)->getTextureUnitState(0);
    EXPECT_EQ(unit->getColourBlendMode().colourArg1, Ogre::ColourValue(0, 0, 0)) << "the shadow is dark";
}

// Every demo effect lives out its life on a unit, many times over: emitters at
// low rates leave their group empty in some frames (the farmer's "coin_spark"
// emits 0.75 particles a frame), which no update may take for an error.
TEST_F(DemoEffects, EveryDemoScriptLivesOutItsLife)
{
    CGAUnit* holder = m_Units->NewUnit("swordsman");
    ASSERT_NE(holder, nullptr);
    holder->SetPositionXZ(30.5f, 47.0f);
    holder->SetIntAttribute(kHp, 1 << 30);
    for (const char* name : {"coin_spark", "hit_spark", "heal", "splash", "frost_bolt", "shadow", "pond_mist"}) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 20; ++round) {
            CGAEffectNode* node = m_Manager->CreateEffect(name);
            ASSERT_NE(node, nullptr);
            node->SetPosition(holder->GetPosition());
            if (std::string(name) == "shadow" || std::string(name) == "pond_mist")
                node->SetLifeTime(0.5f);
            for (int frame = 0; frame < 80 && m_Manager->HasEffect(node); ++frame)
                ASSERT_NO_THROW(Tick()) << "round " << round << " frame " << frame;
        }
        m_Manager->DestroyAllEffects();
    }
    EXPECT_TRUE(m_Lines.errors.empty()) << m_Lines.errors.front();
}

TEST_F(DemoEffects, AFighterKillsAnEnemyWhoseCoinExpires)
{
    g_GoldDropRate = 100;
    g_SilverDropRate = 0;
    const int lane = 47;
    CGAUnit* fighter = m_Units->NewUnit("swordsman");
    ASSERT_NE(fighter, nullptr);
    fighter->SetIntAttribute(kFaction, 1);
    fighter->SetPositionXZ(30.5f, lane);
    CGAUnit* enemy = m_Units->NewUnit("goblin");
    ASSERT_NE(enemy, nullptr);
    enemy->SetIntAttribute(kFaction, 0);
    enemy->SetPositionXZ(40.5f, lane);
    enemy->SetGoal(10, lane);
    const int startHp = enemy->GetIntAttribute(kHp);
    ASSERT_GT(startHp, 0);

    std::vector<int> hits;
    int frames = 0;
    int lastHp = startHp;
    while (IsLive(enemy) && enemy->GetIntAttribute(kHp) > 0 && frames < 4000) {
        Tick();
        ++frames;
        if (enemy->GetIntAttribute(kHp) != lastHp) {
            hits.push_back(enemy->GetIntAttribute(kHp) - lastHp);
            lastHp = enemy->GetIntAttribute(kHp);
        }
    }
    ASSERT_LE(enemy->GetIntAttribute(kHp), 0) << "after " << frames << " frames";
    EXPECT_EQ(hits.size(), 3u) << "60 hit points, 20 a slash";
    for (int hit : hits)
        EXPECT_EQ(hit, fighter->GetIntAttribute(kAttackValue)) << "every change is one slash";
    EXPECT_GT(fighter->GetIntAttribute(kHp), 0);

    // The next unit update sees the death and makes "money2"; its message drops the coin.
    CGAUnit* coin = nullptr;
    for (int i = 0; i < 5 && !coin; ++i) {
        Tick();
        for (CGAUnit* unit : m_Units->GetUnits())
            if (unit->GetType() == CGAUnitType::kPickup)
                coin = unit;
    }
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->GetTypeName(), "gold");
    EXPECT_EQ(coin->GetIntAttribute(kPrice), enemy->GetIntAttribute(kPrice));
    EXPECT_NEAR(coin->GetPosition().x, enemy->GetPosition().x, 1e-3f);

    int coinFrames = 0;
    while (IsLive(coin) && coinFrames < 1000) {
        Tick();
        ++coinFrames;
    }
    EXPECT_FALSE(IsLive(coin));
    EXPECT_NEAR(coinFrames * 15, 5000, 300) << "the coin expires after 5 s";
    EXPECT_FALSE(IsLive(enemy));
}

TEST_F(DemoEffects, SceneEffectsSurviveALevelResetThatDestroyedThem)
{
    m_Terrain->SetSceneEffectHook(m_Manager.get());
    const std::string first = m_Terrain->CreateSceneEffect("heal", Ogre::Vector3(20, 32, 48), Ogre::Vector3(2, 2, 2));
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(m_Terrain->CreateSceneEffect("no_such_effect", Ogre::Vector3::ZERO).empty());
    EXPECT_EQ(m_Terrain->GetSceneEffects(), std::vector<std::string>{first});
    // The level reset deletes every effect; the unload then finds nothing to end.
    m_Manager->DestroyAllEffects();
    m_Terrain->UnloadMap();
    EXPECT_TRUE(m_Terrain->GetSceneEffects().empty());

    // Live ones (the map's own and this one) are ended by the unload and go at
    // the manager's next update.
    ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16));
    const std::string second = m_Terrain->CreateSceneEffect("heal", Ogre::Vector3(20, 32, 48));
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    const size_t live = m_Manager->GetEffectCount();
    const size_t mapEffects = m_Terrain->GetSceneEffects().size();
    EXPECT_EQ(mapEffects, 2u);
    m_Terrain->UnloadMap();
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetEffectCount(), live - mapEffects);
    m_Terrain->SetSceneEffectHook(nullptr);
}
