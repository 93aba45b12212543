// The level table: level files parsed from text, and the files found in "Main".
#include "GuiWorld.h"

#include <climits>

#include <tinyxml.h>

#include "GAGUILevels.h"

namespace {

// Fills in every level attribute the parser reads, so a level built by Level() has no missing part
// to log; the compiler joins the two raw literals into one string.
const char* const kLevelAttributes = R"(money="500" food="3" gold_rat="5" silver_rat="20" music="music.ogg")"
                                     R"( win="w" defeat="d")";
// Fixed text and placement for each wave; the x of 55 is what ReadsEveryFieldOfALevel reads back
// as a.x.
const char* const kWaveAttributes = R"(text="t" sound="" x="55" y="0" width="0" height="0")"
                                    R"( t_x="0" t_y="0")";

// Builds one complete level element around the given assault elements; an empty `waves` gives an
// assaults element with no children.
std::string Level(const std::string& id, const std::string& waves)
{
    return "<level id=\"" + id + "\" name=\"n\" " + kLevelAttributes + "><des>about</des><units/><assaults>" + waves +
           "</assaults></level>";
}
std::string Wave(const std::string& attributes, const std::string& enemies = "<enemy id=\"critter\" num=\"2\"/>")
{
    // Adds recruit="0" stop="0" only when the caller's attributes have no recruit, so a caller
    // that sets recruit also gives stop itself, as WaveFlagsAndDefaults does.
    const std::string flags = attributes.find("recruit") == std::string::npos ? R"(recruit="0" stop="0" )" : "";
    return "<assault " + flags + kWaveAttributes + " " + attributes + ">" + enemies + "</assault>";
}

// Runs ParseLevelDocument under the name "test.xml", which is the name the logged messages carry;
// the levels are returned whatever the result, and `ok` receives the result only when a pointer is
// given.
std::vector<CGALevelInfo> Parse(const std::string& xml, bool* ok = nullptr)
{
    TiXmlDocument doc;
    // The encoding is left unknown; ReadsEveryFieldOfALevel expects the high name bytes to come
    // back unchanged.
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    std::vector<CGALevelInfo> levels;
    const bool parsed = ParseLevelDocument(doc, "test.xml", levels);
    if (ok)
        *ok = parsed;
    return levels;
}

// GuiWorld supplies m_Log, Write and AddDataFolder, which these tests use.
class LevelTable : public GuiWorld {};

} // namespace

TEST_F(LevelTable, ReadsEveryFieldOfALevel)
{
    // "第一关" and "胜利" in GBK stay GBK.
    const std::string xml = "<levels><level id=\"demo.xml\" money=\"010\" food=\" 7x\" gold_rat=\"5\" silver_rat=\"abc\""
                            " name=\"\xb5\xda\xd2\xbb\xb9\xd8\" music=\"music.ogg\" win=\"\xca\xa4\xc0\xfb\" defeat=\"lost\">"
                            "<des>text</des><units><unit id=\"tower\" add=\"2\"/><unit id=\"wall\" add=\"1\"/></units>"
                            "<assaults>" +
                            Wave(R"(time="4" faction="1" goto="0")") + Wave(R"(time="1")") +
                            "</assaults></level></levels>";
    const std::vector<CGALevelInfo> levels = Parse(xml);
    ASSERT_EQ(levels.size(), 1u);
    const CGALevelInfo& l = levels[0];
    EXPECT_EQ(l.id, "demo.xml");
    EXPECT_EQ(l.money, 10); // base 10
    EXPECT_EQ(l.food, 7);   // a leading integer
    EXPECT_EQ(l.gold_rat, 5);
    EXPECT_EQ(l.silver_rat, 0);
    EXPECT_EQ(l.name, "\xb5\xda\xd2\xbb\xb9\xd8");
    EXPECT_EQ(l.win, "\xca\xa4\xc0\xfb");
    EXPECT_EQ(l.defeat, "lost");
    EXPECT_EQ(l.music, "music.ogg");
    EXPECT_EQ(l.des, "text");
    ASSERT_EQ(l.units.size(), 2u);
    EXPECT_EQ(l.units[1].id, "wall");
    EXPECT_EQ(l.units[1].add, 1);
    ASSERT_EQ(l.assaults.size(), 2u);
    EXPECT_TRUE(l.refused.empty());
    const CGAAssaultInfo& a = l.assaults[0];
    // A wave's time is given in seconds and stored in milliseconds; as the first wave, it adds its
    // 4 to a clock at 0.
    EXPECT_EQ(a.time, 4000);
    EXPECT_EQ(a.faction, 1);
    EXPECT_EQ(a.x, 55);
    EXPECT_EQ(a.text, "t");
    ASSERT_EQ(a.enemies.size(), 1u);
    EXPECT_EQ(a.enemies[0].id, "critter");
    EXPECT_EQ(a.enemies[0].num, 2);
    EXPECT_TRUE(m_Log.errors.empty());
}

// Each wave's time adds its pause, in milliseconds, to the previous wave's time. For example,
// pauses 2000000, 2000000 and 5 clamp to 3600 s twice, giving 3600000 and 7200000, and then
// 7205000.
TEST_F(LevelTable, WaveTimesSumPausesAndRestartInEachLevel)
{
    struct Case {
        std::vector<int> pauses;
        std::vector<int> times;
    };
    const Case cases[] = {
        {{10, 5, 0}, {10000, 15000, 15000}},
        {{0}, {0}},
        // Pauses below 0 or above an hour are clamped (and logged).
        {{3, -1}, {3000, 3000}},
        {{2000000, 2000000, 5}, {3600000, 7200000, 7205000}},
    };
    for (const Case& c : cases) {
        std::string waves;
        for (int p : c.pauses)
            waves += Wave("time=\"" + std::to_string(p) + "\"");
        // The second level repeats the waves: its clock starts at 0 again.
        const std::vector<CGALevelInfo> levels = Parse("<x>" + Level("a", waves) + Level("b", waves) + "</x>");
        ASSERT_EQ(levels.size(), 2u);
        for (const CGALevelInfo& level : levels) {
            ASSERT_EQ(level.assaults.size(), c.times.size());
            for (size_t i = 0; i < c.times.size(); ++i)
                EXPECT_EQ(level.assaults[i].time, c.times[i]) << level.id << " wave " << i;
        }
    }
}

TEST_F(LevelTable, WaveFlagsAndDefaults)
{
    // The first wave takes Wave's default recruit="0" stop="0". The other three set or leave out
    // flags of their own.
    const std::string waves = Wave(R"(time="1")") + Wave(R"(time="1" recruit="2" stop="1" faction="1" goto="1")") +
                              Wave(R"(time="1" goto="4")") + Wave(R"(time="1" goto="-2")");
    const std::vector<CGALevelInfo> levels = Parse("<r>" + Level("a", waves) + "</r>");
    ASSERT_EQ(levels.size(), 1u);
    const auto& a = levels[0].assaults;
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].faction, 0);
    EXPECT_EQ(a[0].goto_, 0);
    EXPECT_FALSE(a[0].recruit);
    EXPECT_FALSE(a[0].stop);
    EXPECT_TRUE(a[1].recruit);
    EXPECT_TRUE(a[1].stop);
    EXPECT_EQ(a[1].faction, 1);
    EXPECT_EQ(a[1].goto_, 1);
    // A jump past the level's waves would run off the list: the wave goes on in order.
    EXPECT_EQ(a[2].goto_, 0);
    // A level with four waves has targets 0 to 3, so a goto of 4 is refused; waves are counted
    // from 0 in the message.
    EXPECT_TRUE(m_Log.Has({"test.xml", "wave 2", "goes to wave 4"}));
    // A negative target also falls back to 0, that is, to going on in order.
    EXPECT_EQ(a[3].goto_, 0);
}

// The enemy list begins at the first enemy child. Every later element then counts as an enemy,
// whatever its name; elements before it are skipped.
TEST_F(LevelTable, EnemiesRunFromTheFirstEnemyElementOn)
{
    struct Case {
        const char* children;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {R"(<enemy id="a" num="1"/><foo id="b" num="2"/><enemy id="c" num="3"/>)", {"a", "b", "c"}},
        {R"(<foo id="x" num="1"/><enemy id="a" num="1"/><bar id="b" num="1"/>)", {"a", "b"}},
        {R"(<foo id="x" num="1"/>)", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const std::vector<CGALevelInfo> levels = Parse("<r>" + Level("a", Wave("time=\"1\"", c.children)) + "</r>");
        ASSERT_EQ(levels.size(), 1u);
        std::vector<std::string> ids;
        for (const CGAUnitCountInfo& e : levels[0].assaults[0].enemies)
            ids.push_back(e.id);
        EXPECT_EQ(ids, c.ids) << c.children;
    }
}

// Levels are counted only among level elements, so the <other/> between them leaves n.xml as
// "level 1" in the log.
TEST_F(LevelTable, MissingPartsReadEmptyAndAreLogged)
{
    bool ok = false;
    const std::vector<CGALevelInfo> levels =
        Parse(R"(<r><level id="m.xml"><assaults><assault time="2"><enemy id="a"/></assault></assaults></level>)"
              R"(<other/><level id="n.xml" money="1"/></r>)",
              &ok);
    // Missing attributes and elements are logged but do not fail the document.
    EXPECT_TRUE(ok);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].id, "m.xml");
    EXPECT_EQ(levels[0].money, 0);
    EXPECT_TRUE(levels[0].name.empty());
    EXPECT_TRUE(levels[0].des.empty());
    ASSERT_EQ(levels[0].assaults.size(), 1u);
    EXPECT_EQ(levels[0].assaults[0].time, 2000);
    // An enemy without num reads 0.
    EXPECT_EQ(levels[0].assaults[0].enemies[0].num, 0);
    EXPECT_TRUE(levels[1].assaults.empty());
    EXPECT_TRUE(m_Log.Has({"test.xml", "level 0", "has no money"}));
    EXPECT_TRUE(m_Log.Has({"test.xml", "level 0", "enemy has no num"}));
    EXPECT_TRUE(m_Log.Has({"test.xml", "level 1", "no assaults"}));

    // Empty text gives TinyXML no root element, and the parse reports failure.
    Parse("", &ok);
    EXPECT_FALSE(ok);
}

// level_N files are read for N = 1, 2, … and reading stops at the first number with no file, so
// level_4 is never reached. The return value, 2, counts the files read, while the table holds the
// 3 levels they contain.
TEST_F(LevelTable, FilesAreReadInOrderUntilTheFirstGap)
{
    // One file may hold several levels, and a level with no waves is still added.
    Write("level_1.xml", "<r>" + Level("one.xml", Wave("time=\"1\"")) + Level("two.xml", "") + "</r>");
    Write("level_2.xml", "<r>" + Level("three.xml", "") + "</r>");
    Write("level_4.xml", "<r>" + Level("four.xml", "") + "</r>");
    AddDataFolder();
    std::vector<CGALevelInfo> levels;
    EXPECT_EQ(ReadLevelTable(levels), 2);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].id, "one.xml");
    EXPECT_EQ(levels[1].id, "two.xml");
    EXPECT_EQ(levels[2].id, "three.xml");
}

TEST_F(LevelTable, AMalformedFileAddsNoLevelAndTheNextIsRead)
{
    // The XML is cut off, so this file fails to parse and adds nothing, yet it still counts toward
    // the returned 2.
    Write("level_1.xml", "<r><level id=\"broken.xml\"");
    Write("level_2.xml", "<r>" + Level("fine.xml", "") + "</r>");
    AddDataFolder();
    std::vector<CGALevelInfo> levels;
    EXPECT_EQ(ReadLevelTable(levels), 2);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].id, "fine.xml");
    EXPECT_TRUE(m_Log.Has({"level_1.xml", "left out"}));
}

TEST_F(LevelTable, NoLevelFileLeavesTheTableEmpty)
{
    AddDataFolder();
    std::vector<CGALevelInfo> levels;
    // With no level_1.xml the loop stops at once and returns 0.
    EXPECT_EQ(ReadLevelTable(levels), 0);
    EXPECT_TRUE(levels.empty());
}
