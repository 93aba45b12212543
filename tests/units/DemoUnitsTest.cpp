#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <tinyxml.h>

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
    g_PlayerRecord.Reset();
    CGAUnitManager manager(ogre.scene());
    manager.LoadUnitTemplates("Main");
    EXPECT_TRUE(manager.LoadUnitInfo("unit.xml"));
    manager.LoadCritterTable();
    manager.LoadNpcTable();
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
        indexed = std::max(indexed, t.Index + 1);
        if (t.Type == CGAUnitType::kPickup)
            continue;
        CGAUnit unit(nullptr, nullptr);
        for (const auto& action : t.Actions)
            unit.AddAction(action.get());
        for (const char* name : {"ready", "run", "attack", "die"}) {
            unit.SetAction(nullptr);
            unit.PlayAction(name);
            ASSERT_NE(unit.GetCurrentAction(), nullptr) << name;
            EXPECT_EQ(unit.GetCurrentAction()->GetName(), name);
        }
    }
    EXPECT_EQ(indexed, static_cast<int>(manager.GetUnitTemplates().size()));
    for (int type : {CGAUnitType::kIncome, CGAUnitType::kHealer, CGAUnitType::kBlocker, CGAUnitType::kPickup,
                     CGAUnitType::kMustSurvive, 2})
        EXPECT_EQ(types.count(type), 1u) << "type " << type;
    ASSERT_NE(manager.GetUnitTemplate("gold"), nullptr);
    ASSERT_NE(manager.GetUnitTemplate("goldA"), nullptr);
    const CGAUnitTemplate* upgrade = manager.GetUnitTemplate("knight");
    ASSERT_NE(upgrade, nullptr);
    EXPECT_NE(manager.GetUnitTemplate(upgrade->Need), nullptr);
    EXPECT_FALSE(upgrade->Unlocked);
    EXPECT_TRUE(manager.GetUnitTemplate("swordsman")->Unlocked);

    EXPECT_GE(manager.GetCritterTable().size(), 2u);
    for (const auto& table : {manager.GetCritterTable(), manager.GetNpcTable()}) {
        for (const auto& entry : table)
            EXPECT_NE(manager.GetUnitTemplate(entry.second), nullptr) << entry.second;
    }
}
