/*
 * Loads the demo unit data into a headless OGRE scene and checks it as a whole. The first test
 * loads templates, the unit table, critters and NPCs, then checks each template's fields and that
 * a bare unit finds its ready, run, attack and die actions. The second test creates one unit per
 * template and runs ten manager updates. It then checks that each unit got a body, that every
 * animation its actions name exists, and that non-pickups idle and have a "target" bone. Game
 * errors are gathered through CapturedLog and OGRE's own through OgreErrors; both must stay empty.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <OgreAnimationState.h>
#include <OgreEntity.h>
#include <OgreLog.h>
#include <OgreLogManager.h>
#include <tinyxml.h>

#include "CrtRand.h"
#include "GAUnitAction.h"
#include "GAUnitModel.h"

#include "GAGlobals.h"
#include "GAUnit.h"
#include "GAUnitManager.h"
#include "Gbk.h"
#include "OgreHeadless.h"
#include "LogCapture.h"

TEST(DemoUnits, TheWholeSetLoadsWithoutAnError)
{
    OgreHeadless ogre;
    ogre.AddFolder(SourceDir() + "/data/units", "Main");
    ogre.AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
    CapturedLog errors("units-test-log.txt");
    // g_PlayerRecord is global state, so it is reset before loading to start from a fresh record.
    g_PlayerRecord.Reset();
    CGAUnitManager manager(ogre.scene());
    manager.LoadUnitTemplates("Main");
    EXPECT_TRUE(manager.LoadUnitInfo("unit.xml"));
    manager.LoadCritterTable();
    manager.LoadNpcTable();
    // gtest streams the message only when the expectation fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(errors.errors.empty()) << errors.errors.front();
    EXPECT_EQ(manager.GetColliderTriangles().size(), 36u) << "collider.mesh is the demo data's box";

    std::set<int> types;
    int indexed = 0;
    for (const auto& entry : manager.GetUnitTemplates()) {
        const CGAUnitTemplate& t = entry.second;
        SCOPED_TRACE(entry.first);
        ASSERT_NE(t.UnitElement, nullptr);
        EXPECT_NE(t.UnitElement->Attribute("Scale"), nullptr) << "creation needs a scale";
        EXPECT_FALSE(t.Name.empty()) << "every template has its unit table row";
        EXPECT_EQ(GbkToUtf8(t.Name).find("\xEF\xBF\xBD"), std::string::npos) << "names are GBK";
        types.insert(t.Type);
        // Tracks the largest Index plus one, which is compared below with the number of templates.
        indexed = std::max(indexed, t.Index + 1);
        // Pickups are not expected to play the four actions, so they skip the action check.
        if (t.Type == CGAUnitType::kPickup)
            continue;
        // A unit with no scene and no parent node is enough to test action lookup by name.
        CGAUnit unit(nullptr, nullptr);
        for (const auto& action : t.Actions)
            unit.AddAction(action.get());
        for (const char* name : {"ready", "run", "attack", "die"}) {
            // Clearing the current action first means PlayAction starts from none each time, so
            // the previous name cannot leave a match behind.
            unit.SetAction(nullptr);
            unit.PlayAction(name);
            ASSERT_NE(unit.GetCurrentAction(), nullptr) << name;
            EXPECT_EQ(unit.GetCurrentAction()->GetName(), name);
        }
    }
    EXPECT_EQ(indexed, static_cast<int>(manager.GetUnitTemplates().size()));
    // count on a set is 0 or 1, so this checks that each listed type occurs among the templates.
    for (int type : {CGAUnitType::kIncome, CGAUnitType::kHealer, CGAUnitType::kBlocker, CGAUnitType::kPickup,
                     CGAUnitType::kMustSurvive, 2})
        EXPECT_EQ(types.count(type), 1u) << "type " << type;
    ASSERT_NE(manager.GetUnitTemplate("gold"), nullptr);
    ASSERT_NE(manager.GetUnitTemplate("goldA"), nullptr);
    const CGAUnitTemplate* upgrade = manager.GetUnitTemplate("knight");
    ASSERT_NE(upgrade, nullptr);
    // An upgrade's Need must name another loaded template.
    EXPECT_NE(manager.GetUnitTemplate(upgrade->Need), nullptr);
    EXPECT_FALSE(upgrade->Unlocked);
    EXPECT_TRUE(manager.GetUnitTemplate("swordsman")->Unlocked);

    EXPECT_GE(manager.GetCritterTable().size(), 2u);
    // Every entry of both tables must name a loaded template in its second field.
    for (const auto& table : {manager.GetCritterTable(), manager.GetNpcTable()}) {
        for (const auto& entry : table)
            EXPECT_NE(manager.GetUnitTemplate(entry.second), nullptr) << entry.second;
    }
}

namespace {

// OGRE's own complaints (a material script that does not parse, a texture unit
// naming nothing) go to its log, not the game's.
class OgreErrors : public Ogre::LogListener {
public:
    // The listener is hooked to the default log for as long as the object lives. Declared after
    // the OgreHeadless below, it is destroyed first, while the log manager still exists.
    OgreErrors() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
    ~OgreErrors() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                       bool&) override
    {
        // Keeps a line if it is at critical level or its text contains "Error"; all else is
        // ignored.
        if (level >= Ogre::LML_CRITICAL || message.find("Error") != std::string::npos)
            lines.push_back(message);
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(DemoUnits, EveryTypeDressesAndAnimates)
{
    OgreHeadless ogre;
    OgreErrors ogreErrors;
    ogre.AddFolder(SourceDir() + "/data/materials", "Main");
    ogre.AddFolder(SourceDir() + "/data/units", "Main");
    ogre.AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
    CapturedLog errors("units-test-log.txt");
    g_PlayerRecord.Reset();
    // A fixed frame time and a seeded random generator make the ten updates run the same way every
    // time.
    g_FrameMilliseconds = 15;
    g_FrameSeconds = 0.015f;
    CrtSrand(3);
    CGAUnitManager manager(ogre.scene());
    manager.LoadUnitTemplates("Main");
    ASSERT_TRUE(manager.LoadUnitInfo("unit.xml"));

    std::vector<CGAUnit*> units;
    for (const auto& entry : manager.GetUnitTemplates()) {
        manager.PreloadUnitType(entry.first);
        CGAUnit* unit = manager.NewUnit(entry.first);
        ASSERT_NE(unit, nullptr);
        // Units are placed 2 apart along x starting at (10, 10), so none share a spot.
        unit->SetPositionXZ(10.0f + 2.0f * static_cast<float>(units.size()), 10.0f);
        // Right after creation each unit has pending part requests; the ten updates must then
        // fulfil them all.
        EXPECT_FALSE(unit->GetPartRequests().empty()) << entry.first << " has a model";
        units.push_back(unit);
    }
    for (int frame = 0; frame < 10; ++frame)
        manager.Update();
    for (CGAUnit* unit : units) {
        SCOPED_TRACE(unit->GetTypeName());
        EXPECT_TRUE(unit->GetPartRequests().empty());
        Ogre::Entity* body = unit->GetModel()->GetEntity();
        ASSERT_NE(body, nullptr);
        // Every animation the type's actions play exists on its model.
        for (const CGAUnitAction* action : unit->GetActions()) {
            for (const CGAActionEvent& event : action->GetEvents()) {
                if (event.Kind == CGAActionEventKind::Anim) {
                    // For Anim events, Params[0] holds the animation name the body must have.
                    EXPECT_TRUE(body->hasAnimationState(event.Params[0])) << event.Params[0];
                }
            }
        }
        // Pickups are skipped here: they are not required to idle or to have a "target" bone.
        if (unit->GetType() != CGAUnitType::kPickup) {
            ASSERT_NE(unit->GetModel()->GetCurrentAnimation(), nullptr);
            EXPECT_EQ(unit->GetModel()->GetCurrentAnimation()->getAnimationName(), "idle");
            EXPECT_NE(unit->GetModel()->GetBone("target"), nullptr);
        }
    }
    EXPECT_TRUE(errors.errors.empty()) << errors.errors.front();
    // As above, front() is only called when the list is not empty.
    EXPECT_TRUE(ogreErrors.lines.empty()) << ogreErrors.lines.front();
}
