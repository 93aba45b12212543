// Attack intervals of the unit table ("attack_time" and an "att" pair for slot
// 2) outside what a unit can act on: 0 or below acts every frame (a farmer pays
// out silver each frame), days never act. Each is clamped with a line naming
// unit.xml, its line and the unit type.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "GAGlobals.h"
#include "UnitWorld.h"

namespace {

std::string FarmerRow(const std::string& id, const std::string& attackTime, const std::string& atts = "")
{
    return "<unit id=\"" + id + "\" name=\"n\" icon=\"i\" type=\"1\" hp=\"50\" price=\"10\" need=\"\" release_dis=\"1\" "
           "attack_time=\"" + attackTime + "\" attack_value=\"100\" ready=\"0\" radius=\"0.5\" speed=\"1\" gold=\"0\">" +
           atts + "</unit>";
}

} // namespace

TEST_F(UnitWorld, AttackIntervalsOutsideTheirBoundsAreClampedByName)
{
    const struct {
        const char* id;
        const char* attackTime;
        const char* atts;
        int interval; // slot 2 of a unit of the type
        const char* line;
    } cases[] = {
        {"f_sane_low", "100", "", 100, nullptr},
        {"f_sane_high", "60000", "", 60000, nullptr},
        {"f_zero", "0", "", 100, "attack_time of f_zero 0 ms is outside 100..60000 ms; it reads 100"},
        {"f_negative", "-5", "", 100, "attack_time of f_negative -5 ms is outside"},
        {"f_days", "2147483647", "", 60000, "attack_time of f_days 2147483647 ms is outside 100..60000 ms; it reads 60000"},
        {"f_pair", "1000", "<att type=\"2\" value=\"0\"/>", 100, "attack interval of f_pair 0 ms is outside"},
    };
    std::string types, rows;
    for (const auto& c : cases) {
        types += std::string("<Unit Name=\"") + c.id + "\" Scale=\"1\">" + kWorldActions + "</Unit>";
        rows += FarmerRow(c.id, c.attackTime, c.atts);
    }
    Start(types, rows);
    ASSERT_FALSE(HasFatalFailure());
    int lines = 0;
    for (const auto& c : cases) {
        CGAUnit* unit = Spawn(c.id, 20.5f, 21.0f);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->GetIntAttribute(CGAAttributeSlot::kAttackInterval), c.interval) << c.id;
        if (c.line) {
            ++lines;
            EXPECT_TRUE(m_Lines.Has({"unit.xml line ", c.line})) << c.id;
        }
        unit->SetRemoving(true, 0);
    }
    // The sane intervals say nothing (the test map's own lines aside).
    int tableLines = 0;
    for (const std::string& e : m_Lines.errors)
        tableLines += e.find("unit.xml") != std::string::npos ? 1 : 0;
    EXPECT_EQ(tableLines, lines);
    Frames(2);

    // A farmer of interval 0 over 15 s: at most one payout of up to 100 silver
    // per 100 ms, where every frame paid before.
    g_Silver = 0;
    Spawn("f_zero", 20.5f, 21.0f);
    Frames(1000);
    EXPECT_GT(g_Silver, 0);
    EXPECT_LE(g_Silver, 15000 / 100 * 100 + 100);
}
