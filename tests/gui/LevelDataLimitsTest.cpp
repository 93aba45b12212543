// Level files whose numbers would stall, strand or hand over a level: enemy
// counts of thousands (every unit is built in one frame), counts that read 0 or
// below, spawn and goal columns off the board, pauses of years or below 0. Each
// is clamped or refused with a line naming the file, and a refused level is
// never won nor saved.
#include "LevelWorld.h"

#include <climits>
#include <filesystem>

#include <CEGUI/CEGUI.h>
#include <tinyxml.h>

#include "CrtRand.h"
#include "GAGUILevels.h"
#include "GAPlayerSave.h"
#include "GAUnit.h"

namespace fs = std::filesystem;

namespace {

const char* const kWaveRest = R"(recruit="0" stop="0" text="T" sound="" y="0" height="0")";

std::string Wave(const std::string& attributes, const std::string& enemies)
{
    return std::string("<assault ") + kWaveRest + " " + attributes + ">" + enemies + "</assault>";
}

// A wave of sane numbers, with the attributes `changed` in place of those it names.
std::string SaneWave(const std::string& changed, const std::string& enemies = R"(<enemy id="goblin" num="3"/>)")
{
    std::string attributes = " " + changed;
    const std::pair<const char*, const char*> sane[] = {
        {"time", "5"}, {"x", "100"}, {"width", "0"}, {"t_x", "30"}, {"t_y", "47"}};
    for (const auto& [name, value] : sane)
        if (attributes.find(std::string(" ") + name + "=") == std::string::npos)
            attributes += std::string(" ") + name + "=\"" + value + "\"";
    return Wave(attributes, enemies);
}

std::string LevelFile(const std::string& waves)
{
    return "<levels><level id=\"demo.xml\" money=\"500\" food=\"0\" gold_rat=\"0\" silver_rat=\"0\" name=\"L\" "
           "music=\"\" win=\"W\" defeat=\"D\"><des>x</des><units/><assaults>" +
           waves + "</assaults></level></levels>";
}

std::vector<CGALevelInfo> Parse(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    std::vector<CGALevelInfo> levels;
    ParseLevelDocument(doc, "level_7.xml", levels);
    return levels;
}

class LevelLimits : public GuiWorld {};

} // namespace

TEST_F(LevelLimits, NumbersOutsideTheirBoundsAreClampedWithALine)
{
    struct Case {
        std::string wave;                                   // one damaged wave
        std::function<int(const CGAAssaultInfo&)> field;    // what the game keeps
        int kept;
        const char* line; // "" for none
    };
    auto num = [](const CGAAssaultInfo& a) { return a.enemies.at(0).num; };
    auto time = [](const CGAAssaultInfo& a) { return a.time; };
    auto enemy = [](const char* n) { return std::string("<enemy id=\"goblin\" num=\"") + n + "\"/>"; };
    const Case cases[] = {
        {SaneWave(""), num, 3, ""},
        {SaneWave("", enemy("100")), num, 100, ""},
        {SaneWave("", enemy("101")), num, 100, "num \"101\" is above 100; it sends 100"},
        {SaneWave("", enemy("100000")), num, 100, "num \"100000\" is above 100"},
        {SaneWave("", enemy("2147483647")), num, 100, "num \"2147483647\" is above 100"},
        {SaneWave("", enemy("0")), num, 0, ""},
        {SaneWave("", enemy("-5")), num, 0, "num \"-5\" is below 0; it sends none"},
        {SaneWave("", enemy("nan")), num, 0, "num \"nan\" is no number; it sends none"},
        {SaneWave("", R"(<enemy id="goblin"/>)"), num, 0, "has no num"},
        {SaneWave(R"(time="3600")"), time, 3600000, ""},
        {SaneWave(R"(time="2147483647")"), time, 3600000, "time 2147483647 is outside 0..3600"},
        {SaneWave(R"(time="-5")"), time, 0, "time -5 is outside 0..3600"},
        {SaneWave(R"(x="511")"), [](const CGAAssaultInfo& a) { return a.x; }, 511, ""},
        {SaneWave(R"(x="2147483647")"), [](const CGAAssaultInfo& a) { return a.x; }, 511,
         "x 2147483647 is outside 0..511"},
        {SaneWave(R"(x="-2147483647")"), [](const CGAAssaultInfo& a) { return a.x; }, 0,
         "x -2147483647 is outside 0..511"},
        // Random columns are 55 + 0 .. width - 1: the last must stay on the board.
        {SaneWave(R"(width="457")"), [](const CGAAssaultInfo& a) { return a.width; }, 457, ""},
        {SaneWave(R"(width="2147483647")"), [](const CGAAssaultInfo& a) { return a.width; }, 457,
         "width 2147483647 is above 457"},
        {SaneWave(R"(t_x="2147483647")"), [](const CGAAssaultInfo& a) { return a.t_x; }, 511,
         "t_x 2147483647 is above 511"},
        // A goal column of 0 or below is "no goal": it stays.
        {SaneWave(R"(t_x="-7")"), [](const CGAAssaultInfo& a) { return a.t_x; }, -7, ""},
        {SaneWave(R"(t_y="-2147483647")"), [](const CGAAssaultInfo& a) { return a.t_y; }, 0,
         "t_y -2147483647 is outside 0..511"},
    };
    for (const Case& c : cases) {
        // A sane second wave keeps the level playable whatever the first holds.
        const std::vector<CGALevelInfo> levels = Parse(LevelFile(c.wave + SaneWave("")));
        ASSERT_EQ(levels.size(), 1u) << c.wave;
        ASSERT_EQ(levels[0].assaults.size(), 2u) << c.wave;
        EXPECT_EQ(c.field(levels[0].assaults[0]), c.kept) << c.wave;
        EXPECT_TRUE(levels[0].refused.empty()) << c.wave;
        if (*c.line) {
            EXPECT_TRUE(m_Log.Has({"level_7.xml", "line ", c.line})) << c.wave;
            EXPECT_EQ(m_Log.errors.size(), 1u) << c.wave << ": " << m_Log.errors.back();
        } else {
            EXPECT_TRUE(m_Log.errors.empty()) << c.wave << ": " << m_Log.errors.front();
        }
        m_Log.Clear();
    }
}

TEST_F(LevelLimits, ALevelWhoseWavesBringNoEnemyIsRefused)
{
    const struct {
        const char* what;
        std::string waves;
        bool refused;
    } cases[] = {
        {"counts that are no number", SaneWave("", R"(<enemy id="goblin" num="nan"/>)"), true},
        {"counts below 0", SaneWave("", R"(<enemy id="goblin" num="-5"/><enemy id="orc" num="-1"/>)"), true},
        {"counts of 0", SaneWave("", R"(<enemy id="goblin" num="0"/>)") + SaneWave("", R"(<enemy id="orc" num="0"/>)"),
         true},
        {"only friends", SaneWave(R"(faction="1")", R"(<enemy id="swordsman" num="3"/>)"), true},
        {"no enemy entries", SaneWave("", ""), true},
        {"one bad count beside a good one", SaneWave("", R"(<enemy id="goblin" num="nan"/><enemy id="orc" num="1"/>)"),
         false},
        {"one wave of friends, one of enemies",
         SaneWave(R"(faction="1")", R"(<enemy id="swordsman" num="3"/>)") + SaneWave(""), false},
        // No wave at all is a level that is won once no enemy lives, as ever.
        {"no waves", "", false},
    };
    for (const auto& c : cases) {
        const std::vector<CGALevelInfo> levels = Parse(LevelFile(c.waves));
        ASSERT_EQ(levels.size(), 1u) << c.what;
        EXPECT_EQ(!levels[0].refused.empty(), c.refused) << c.what;
        EXPECT_EQ(m_Log.Has({"level_7.xml level 0", "no wave brings an enemy"}), c.refused) << c.what;
        m_Log.Clear();
    }
}

namespace {

class LevelLimitsRun : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        PlayAs("tester");
        CrtSrand(5);
    }
    void Start(const std::vector<std::string>& files)
    {
        for (size_t i = 0; i < files.size(); ++i)
            Write("level_" + std::to_string(i + 1) + ".xml", files[i]);
        BuildManagers([](CGACameraController& camera) {
            camera.SetLookAt(Ogre::Vector3(42, 32, 48));
            camera.Update();
        });
    }
    int Enemies() const
    {
        int n = 0;
        for (CGAUnit* unit : m_Units->GetUnits())
            n += unit->GetIntAttribute(CGAAttributeSlot::kFaction) == 0 && !unit->IsRemoving() ? 1 : 0;
        return n;
    }
};

} // namespace

// Four entries of 100,000: each is cut to 100 as the file is read, and the wave
// sends at most 300 units in its frame. A looping wave's extra enemies stay
// within the same bounds.
TEST_F(LevelLimitsRun, AHugeWaveSendsABoundedNumberOfUnits)
{
    std::string entries;
    for (int i = 0; i < 4; ++i)
        entries += R"(<enemy id="goblin" num="100000"/>)";
    Start({LevelFile(SaneWave(R"(time="0" goto="1")", R"(<enemy id="goblin" num="1"/>)") +
                     SaneWave(R"(time="0" goto="1")", entries))});
    ASSERT_FALSE(HasFatalFailure());
    m_Gui->StartLevel(0);
    for (int waves = 1; waves <= 3; ++waves) {
        for (int i = 0; i < 10 && m_Main->GetWaveCounter() < waves; ++i)
            Tick();
        ASSERT_EQ(m_Main->GetWaveCounter(), waves);
        EXPECT_EQ(Enemies(), 1 + (waves - 1) * kMaxUnitsPerWave) << "after wave " << waves;
    }
    EXPECT_TRUE(m_Log.Has({"level_1.xml level 0", "num \"100000\" is above 100"}));
}

// A level whose counts read "nan" and -5: refused with a message on the main
// screen; no unit comes, no rule decides, nothing is banked and no save is
// written, not even after a restart.
TEST_F(LevelLimitsRun, ARefusedLevelIsNeverWonNorSaved)
{
    Start({LevelFile(SaneWave("", R"(<enemy id="goblin" num="nan"/><enemy id="orc" num="-5"/>)"))});
    ASSERT_FALSE(HasFatalFailure());
    g_PlayerRecord.MaxLevel = 0;
    const int gold = g_PlayerRecord.Gold;
    ASSERT_FALSE(fs::exists(PlayerSavePath(g_PlayerName)));
    EXPECT_TRUE(m_Log.Has({"level_1.xml level 0", "no wave brings an enemy"}));

    m_Gui->StartLevel(0);
    EXPECT_EQ(m_Main->GetLevel(), nullptr);
    EXPECT_TRUE(g_Paused);
    for (int i = 0; i < 50; ++i)
        Tick();
    EXPECT_TRUE(Window("text")->isVisible());
    // The player reads which level cannot start, counted from 1.
    EXPECT_NE(std::string(Window("text")->getText().c_str()).find("第1关的关卡文件有误，无法开始"), std::string::npos);
    // The settings panel's restart and OK let the clock run: still nothing comes.
    m_Main->ResetLevel();
    m_Main->Resume();
    for (int i = 0; i < 2000; ++i)
        Tick();
    EXPECT_EQ(Enemies(), 0);
    EXPECT_FALSE(Window("win")->isVisible());
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 0);
    EXPECT_EQ(g_PlayerRecord.Gold, gold);
    EXPECT_FALSE(fs::exists(PlayerSavePath(g_PlayerName)));
}
