/*
 * Tests how the unit manager reads unit type definitions from Unit elements and then fills them
 * from unit table rows, on a fresh manager with no world. Each text is parsed under a file name so
 * that reported lines can name the file and the line. Each document is kept in m_Docs for the
 * test's length, because templates are checked through their Unit element after loading. LoadUnt
 * feeds every Unit child of the root to LoadUnitTemplate, and ApplyTable hands a parsed unit.xml
 * to ApplyUnitTable, so types load before the table. The global player record is reset around each
 * test because unlocking reads its flags.
 */
#include <gtest/gtest.h>

#include <memory>

#include <tinyxml.h>

#include "GAGlobals.h"
#include "GAUnitManager.h"
#include "LogCapture.h"

using Kind = CGAActionEventKind;

namespace {

class UnitTemplates : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_PlayerRecord.Reset();
        m_Errors.reset(new CapturedLog("units-test-log.txt"));
        // A manager made with a null argument, enough for loading templates and tables.
        m_Manager.reset(new CGAUnitManager(nullptr));
    }
    void TearDown() override
    {
        // The manager goes before the documents its templates were read from, and the log last but
        // one.
        m_Manager.reset();
        m_Errors.reset();
        m_Docs.clear();
        g_PlayerRecord.Reset();
    }

    // Parses `text` as the file `name`; the document lives as long as the test.
    TiXmlDocument& Parse(const std::string& name, const std::string& text)
    {
        m_Docs.push_back(std::make_unique<TiXmlDocument>(name));
        TiXmlDocument& doc = *m_Docs.back();
        // A parse error fails the test, but the document is still returned.
        doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        EXPECT_FALSE(doc.Error()) << doc.ErrorDesc();
        return doc;
    }
    // Loads every Unit of a "*.unt" text.
    void LoadUnt(const std::string& name, const std::string& text)
    {
        TiXmlDocument& doc = Parse(name, text);
        for (TiXmlElement* u = doc.RootElement()->FirstChildElement("Unit"); u; u = u->NextSiblingElement("Unit"))
            m_Manager->LoadUnitTemplate(u);
    }
    void ApplyTable(const std::string& text) { m_Manager->ApplyUnitTable(Parse("unit.xml", text)); }

    std::unique_ptr<CapturedLog> m_Errors;
    std::unique_ptr<CGAUnitManager> m_Manager;
    std::vector<std::unique_ptr<TiXmlDocument>> m_Docs;
};

// A type with no action at all is reported as a slip; these stubs only stand.
const char* const kWait = R"(<Actions><Action Name="wait" Level="0" Probability="100"/></Actions>)";

// The attack's level "010" and probability 49.9 exercise number reading. Its six children cover
// the Anim, Effect (with and without Target), Sound, Action and Space kinds.
const char* const kKnight = R"(<Units>
  <Unit Name="knight" NamePosition="0 2.5 0" Scale="1.2">
    <Actions>
      <Action Name="ready" Level="0" Probability="1">
        <ActionChild Time="0" Type="Anim" Name="idle" Speed="1" Loop="1" Pose="0"/>
      </Action>
      <Action Name="attack" Level="010" Probability="49.9">
        <ActionChild Time="0.1" Type="Anim" Name="swing" Speed="1.5" Loop="0" Pose="0"/>
        <ActionChild Time="0.4" Type="Effect" Name="slash" Bone="Bone16"/>
        <ActionChild Time="0.4" Type="Effect" Name="hit" Bone="" Target="1"/>
        <ActionChild Time="0.5" Type="Sound" Name="sword.wav"/>
        <ActionChild Time="0.6" Type="Action" Name="injured" Target="1"/>
        <ActionChild Time="0.7" Type="Space" Value0="self_exp" Value1="-20" Value2="0"/>
      </Action>
    </Actions>
    <SkeletonFiles><File>knight_extra.skeleton</File></SkeletonFiles>
  </Unit>
</Units>)";

// hp "010", gold "200.9", a lock_0 name and two att pairs exercise the row reading.
const char* const kKnightRow = R"(<units>
  <unit id="knight" name="Knight" icon="knight_icon" type="2" hp="010" price="100" need="" release_dis="3"
        attack_time="1500" attack_value="-40" ready="5000" radius="0.5" speed="1.5" gold="200.9" lock_0="archer">
    <text>A sturdy fighter.</text>
    <att type="14" value="2"/>
    <att type="1" value="500"/>
  </unit>
</units>)";

} // namespace

TEST_F(UnitTemplates, ParsesAUnitFile)
{
    LoadUnt("knight.unt", kKnight);
    CGAUnitTemplate* t = m_Manager->GetUnitTemplate("knight");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Id, "knight");
    EXPECT_EQ(t->NamePosition, Ogre::Vector3(0, 2.5f, 0));
    EXPECT_STREQ(t->UnitElement->Attribute("Scale"), "1.2");
    EXPECT_EQ(t->SkeletonFiles, std::vector<std::string>{"knight_extra.skeleton"});
    EXPECT_FALSE(t->Unlocked) << "locked until the unit table says otherwise";
    ASSERT_EQ(t->Actions.size(), 2u);

    // Actions keep file order, so index 1 is attack.
    const CGAUnitAction& attack = *t->Actions[1];
    EXPECT_EQ(attack.GetName(), "attack");
    EXPECT_EQ(attack.GetLevel(), 10) << "integers are read in base 10";
    // The test expects 49.9 to read as 49: the fraction is dropped.
    EXPECT_EQ(attack.GetProbability(), 49.0f);
    const auto& events = attack.GetEvents();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].Kind, Kind::Anim);
    EXPECT_FLOAT_EQ(events[0].Time, 0.1f);
    // Anim parameters are name, speed, loop and pose, in that order.
    EXPECT_EQ(events[0].Params, (std::vector<std::string>{"swing", "1.5", "0", "0"}));
    EXPECT_EQ(events[1].Kind, Kind::Effect);
    EXPECT_EQ(events[1].Params, (std::vector<std::string>{"slash", "Bone16"})) << "no Target: two parameters";
    EXPECT_EQ(events[2].Params, (std::vector<std::string>{"hit", "", "1"})) << "with Target: three";
    EXPECT_EQ(events[3].Kind, Kind::Sound);
    EXPECT_EQ(events[3].Params, std::vector<std::string>{"sword.wav"});
    EXPECT_EQ(events[4].Kind, Kind::Action);
    EXPECT_EQ(events[4].Params, (std::vector<std::string>{"injured", "1"}));
    EXPECT_EQ(events[5].Kind, Kind::Space);
    EXPECT_EQ(events[5].Params, (std::vector<std::string>{"self_exp", "-20", "0"}));
    // A well-formed file reports nothing.
    EXPECT_TRUE(m_Errors->errors.empty());
}

TEST_F(UnitTemplates, SecondDefinitionOfANameMerges)
{
    LoadUnt("a.unt", kKnight);
    // The table is applied between the two files, to show that its values survive the second
    // definition.
    ApplyTable(kKnightRow);
    LoadUnt("b.unt", R"(<Units>
      <Unit Name="knight" NamePosition="0 9 0" Scale="2">
        <Actions><Action Name="die" Level="5" Probability="1"/></Actions>
        <SkeletonFiles><File>knight_more.skeleton</File></SkeletonFiles>
      </Unit></Units>)");
    CGAUnitTemplate* t = m_Manager->GetUnitTemplate("knight");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(m_Manager->GetUnitTemplates().size(), 1u);
    // The second element's NamePosition of 0 9 0 is not taken.
    EXPECT_EQ(t->NamePosition, Ogre::Vector3(0, 2.5f, 0)) << "the earlier name position stays";
    EXPECT_EQ(t->Hp, 10) << "table values stay";
    EXPECT_STREQ(t->UnitElement->Attribute("Scale"), "2") << "the new element replaces the old";
    ASSERT_EQ(t->Actions.size(), 1u) << "the new actions replace the old";
    EXPECT_EQ(t->Actions[0]->GetName(), "die");
    // Skeleton files accumulate across definitions, in load order.
    EXPECT_EQ(t->SkeletonFiles, (std::vector<std::string>{"knight_extra.skeleton", "knight_more.skeleton"}));
}

TEST_F(UnitTemplates, MissingRequiredAttributesSkipTheElement)
{
    LoadUnt("broken.unt", R"(<Units>
      <Unit Scale="1"/>
      <Unit Name="archer" Scale="1">
        <Actions>
          <Action Name="ready" Probability="1"/>
          <Action Name="attack" Level="0" Probability="1">
            <ActionChild Time="0.1" Type="Effect" Name="arrow"/>
            <ActionChild Type="Sound" Name="bow.wav"/>
            <ActionChild Time="0.2" Type="Teleport" Name="x"/>
            <ActionChild Time="0.3" Type="Sound" Name="bow.wav"/>
          </Action>
        </Actions>
        <SkeletonFiles><File/></SkeletonFiles>
      </Unit></Units>)");
    // The nameless Unit is skipped and only archer is defined.
    CGAUnitTemplate* t = m_Manager->GetUnitTemplate("archer");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(m_Manager->GetUnitTemplates().size(), 1u);
    // The ready action lacks Level and is dropped, while attack stays.
    ASSERT_EQ(t->Actions.size(), 1u);
    ASSERT_EQ(t->Actions[0]->GetEvents().size(), 1u);
    // Only the 0.3 sound survives: the arrow effect lacks Bone, the first sound lacks Time and
    // Teleport is no known kind.
    EXPECT_FLOAT_EQ(t->Actions[0]->GetEvents()[0].Time, 0.3f);
    // An empty File element adds no skeleton file.
    EXPECT_TRUE(t->SkeletonFiles.empty());

    // Each line counts from the raw string's first line, <Units>. Each report names the element
    // and the missing attribute or unknown kind.
    EXPECT_TRUE(m_Errors->Has({"broken.unt line 2", "<Unit>", "\"Name\""}));
    EXPECT_TRUE(m_Errors->Has({"broken.unt line 5", "<Action>", "\"Level\""}));
    EXPECT_TRUE(m_Errors->Has({"broken.unt line 7", "<ActionChild>", "\"Bone\""}));
    EXPECT_TRUE(m_Errors->Has({"broken.unt line 8", "<ActionChild>", "\"Time\""}));
    EXPECT_TRUE(m_Errors->Has({"broken.unt line 9", "Teleport"}));
    EXPECT_TRUE(m_Errors->Has({"broken.unt line 13", "<File>"}));
    EXPECT_EQ(m_Errors->errors.size(), 6u);
}

TEST_F(UnitTemplates, UnitTableFillsTheTemplate)
{
    LoadUnt("knight.unt", kKnight);
    ApplyTable(kKnightRow);
    CGAUnitTemplate* t = m_Manager->GetUnitTemplate("knight");
    EXPECT_EQ(t->Name, "Knight");
    EXPECT_EQ(t->Icon, "knight_icon");
    EXPECT_EQ(t->Text, "A sturdy fighter.");
    EXPECT_EQ(t->Lock, "archer");
    EXPECT_EQ(t->Need, "");
    EXPECT_EQ(t->Type, 2);
    // hp "010" reads 10, in base 10.
    EXPECT_EQ(t->Hp, 10);
    EXPECT_EQ(t->Price, 100);
    // release_dis fills Range.
    EXPECT_EQ(t->Range, 3);
    EXPECT_EQ(t->AttackTime, 1500);
    EXPECT_EQ(t->AttackValue, -40);
    EXPECT_EQ(t->Ready, 5000);
    EXPECT_FLOAT_EQ(t->Radius, 0.5f);
    EXPECT_FLOAT_EQ(t->Speed, 1.5f);
    // gold 200.9 reads 200, and it fills both FreeGold and UnlockPrice.
    EXPECT_EQ(t->FreeGold, 200);
    EXPECT_EQ(t->UnlockPrice, 200);
    // The first row takes index 0.
    EXPECT_EQ(t->Index, 0);
    // Flag 0 is unset after SetUp's reset, so knight stays locked.
    EXPECT_FALSE(t->Unlocked);
    // Extra pairs keep file order.
    EXPECT_EQ(t->ExtraAttributes, (std::vector<std::pair<int, int>>{{14, 2}, {1, 500}}));
    EXPECT_TRUE(m_Errors->errors.empty());
}

TEST_F(UnitTemplates, ReloadingTheTableKeepsOnePairEach)
{
    LoadUnt("knight.unt", kKnight);
    ApplyTable(kKnightRow);
    CGAUnitTemplate* t = m_Manager->GetUnitTemplate("knight");
    // The cooldown is set by hand to show that the next load clears it.
    t->Cooldown = 3000;
    // Flag 0 belongs to index 0, knight's index.
    g_PlayerRecord.UnlockFlags[0] = 1;
    ApplyTable(kKnightRow);
    // Applying the same row twice does not double the pairs.
    EXPECT_EQ(t->ExtraAttributes.size(), 2u);
    EXPECT_EQ(t->Cooldown, 0) << "every load resets the running cooldown";
    EXPECT_TRUE(t->Unlocked);
    g_PlayerRecord.Reset();
    ApplyTable(kKnightRow);
    EXPECT_FALSE(t->Unlocked) << "the next player's record decides";
}

TEST_F(UnitTemplates, BadRowsAndPairsAreReportedAndSkipped)
{
    LoadUnt("units.unt", R"(<Units><Unit Name="a" Scale="1">)" + std::string(kWait) + R"(</Unit><Unit Name="b" Scale="1">)" + kWait +
                                 "</Unit></Units>");
    g_PlayerRecord.UnlockFlags[0] = 1;
    ApplyTable(R"(<units>
      <unit id="ghost" name="none"/>
      <unit id="a" name="A" icon="i" type="2" hp="5" price="1" need="" release_dis="1" attack_time="1000"
            attack_value="1" ready="1" radius="0.5" speed="1"/>
      <unit id="b" name="B" icon="i" type="2" hp="5" price="1" need="" release_dis="1" attack_time="1000"
            attack_value="1" ready="1" radius="0.5" speed="1" gold="10">
        <att type="18" value="7"/>
        <att type="-1" value="7"/>
        <att type="9"/>
        <att type="16" value="7"/>
      </unit>
    </units>)");
    CGAUnitTemplate* a = m_Manager->GetUnitTemplate("a");
    CGAUnitTemplate* b = m_Manager->GetUnitTemplate("b");
    // Row a lacks gold, so none of its values are taken.
    EXPECT_EQ(a->Name, "") << "a row without gold is skipped whole";
    EXPECT_EQ(b->Name, "B");
    // b gets index 0 because ghost and a are not counted, so flag 0 unlocks it.
    EXPECT_EQ(b->Index, 0) << "neither the unknown id nor the malformed row counts";
    EXPECT_TRUE(b->Unlocked);
    // Of four pairs only type 16 with a value is kept. Types 18 and -1 are refused, and so is type
    // 9 without a value.
    EXPECT_EQ(b->ExtraAttributes, (std::vector<std::pair<int, int>>{{16, 7}}));
    EXPECT_TRUE(m_Errors->Has({"unit.xml line 3", "<unit>", "\"gold\""}));
    EXPECT_TRUE(m_Errors->Has({"unit.xml line 7", "<att>", "18"}));
    EXPECT_TRUE(m_Errors->Has({"unit.xml line 8", "<att>", "-1"}));
    EXPECT_TRUE(m_Errors->Has({"unit.xml line 9", "<att>", "\"value\""}));
    // Five reports in all: the unknown id, the missing gold and three pairs.
    EXPECT_TRUE(m_Errors->Has({"unit.xml line 2", "'ghost', which no unit file defines; row skipped"}));
    EXPECT_EQ(m_Errors->errors.size(), 5u);
}

TEST_F(UnitTemplates, FiftyTwoRowsShareTheLastIndex)
{
    std::string unt = "<Units>";
    std::string table = "<units>";
    for (int i = 0; i < 52; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "u%02d", i);
        unt += std::string("<Unit Name=\"") + name + "\" Scale=\"1\">" + kWait + "</Unit>";
        // Row 5 and the 52nd row cost no gold.
        int gold = (i == 5 || i == 51) ? 0 : 100;
        table += std::string("<unit id=\"") + name + "\" name=\"n\" icon=\"i\" type=\"2\" hp=\"1\" price=\"1\" need=\"\""
                 " release_dis=\"1\" attack_time=\"1000\" attack_value=\"1\" ready=\"1\" radius=\"0.5\" speed=\"1\""
                 " gold=\"" + std::to_string(gold) + "\"/>";
    }
    unt += "</Units>";
    table += "</units>";
    LoadUnt("many.unt", unt);
    g_PlayerRecord.UnlockFlags[0] = 1;
    // Flags 0 and 49 unlock u00 and u49 by index.
    g_PlayerRecord.UnlockFlags[49] = 1;
    m_Manager->GetUnitTemplate("u50")->Unlocked = true; // as the unlock panel may leave it
    ApplyTable(table);

    for (int i = 0; i < 52; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "u%02d", i);
        const CGAUnitTemplate* t = m_Manager->GetUnitTemplate(name);
        // The index stops at 50, so u50 and u51 share it.
        EXPECT_EQ(t->Index, std::min(i, 50)) << name;
        // u00 and u49 are unlocked by flag, u05 and u51 by a gold of 0, and u50 keeps the Unlocked
        // it was given before the table.
        bool unlocked = i == 0 || i == 49 || i == 5 || i == 50 || i == 51;
        EXPECT_EQ(t->Unlocked, unlocked) << name;
    }
    EXPECT_TRUE(m_Errors->errors.empty());
}
