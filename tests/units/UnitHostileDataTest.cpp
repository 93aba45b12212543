// Hostile unit data: "*.unt" templates, the unit table "unit.xml", the critter
// and npc tables and a map's unit lists, each broken in the ways data files
// break (empty, cut short, random bytes, 1 MB strings, numbers at and beyond the
// ends of their types, missing attributes, unknown and self-referring names).
// Each file loads, or is refused with an error line naming it; units made from
// what loaded live and act for a few seconds. None crashes or hangs; CI runs
// these under the address and undefined-behaviour sanitizers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include <OgreResourceGroupManager.h>

#include "GAUnitModel.h"
#include "UnitWorld.h"
#include "TestFiles.h"

namespace {

struct HostileCase {
    const char* name;
    std::string text;
    // What an error line must name: "*" the file itself, "" nothing (it may load
    // quietly), else that text (the file it names inside).
    std::string reported;
};

// One string of 1 << 20 = 1,048,576 'A' characters, used wherever a case needs a 1 MB name or
// value.
const std::string kHuge(1 << 20, 'A');
// Each value is written into every numeric attribute of a case in turn. They cover the int limits,
// doubles far beyond float range (1e308 does not fit in a float), the words inf and nan, an empty
// value and hex notation.
const char* const kExtremes[] = {"2147483647", "-2147483648", "1e308", "-1e308", "inf", "nan", "", "0x7fffffff"};

// Builds one ChoiceParts entry with every attribute a part carries, using the name as both
// PartName and PartType. The extra text is spliced in raw before "/>", so a caller can add
// attributes of its own.
std::string Part(const std::string& name, const std::string& mesh, const std::string& extra = "")
{
    return "<Part PartName=\"" + name + "\" PartType=\"" + name + "\" ResName=\"" + mesh +
           "\" ResType=\"mesh\" Texture=\"unit_green.tga\" Bone=\"\" Effect=\"\" AttackType=\"\" ArmType=\"\" "
           "Pick=\"false\" Angle=\"0 0 0\" Position=\"0 0 0\" " +
           extra + "/>";
}

// Twelve fixed cases plus one "extreme numbers" case per kExtremes entry, 20 in all. The test
// turns the index of each case into its file name.
std::vector<HostileCase> TemplateCases()
{
    // The last fixed case defines two units both named h0, the second with Scale 2, so a
    // duplicated name is tested alongside actions that name themselves.
    std::vector<HostileCase> cases = {
        {"empty", "", "*"},
        {"cut short", "<Units><Unit Name=\"h0\" Scale=\"1\"><Actions><Action Name=\"ready\" Le", "*"},
        {"random bytes", RandomBytes(4096, 1), "*"},
        {"no root", "<?xml version=\"1.0\"?>", "*"},
        {"a unit without a name", "<Units><Unit Scale=\"1\"/></Units>", "*"},
        {"a unit without a scale", "<Units><Unit Name=\"h0\"/></Units>", ""},
        {"a 1 MB name", "<Units><Unit Name=\"" + kHuge + "\" Scale=\"1\"/></Units>", ""},
        {"1 MB names inside",
         "<Units><Unit Name=\"h0\" Scale=\"1\" NamePosition=\"" + kHuge + "\"><Actions><Action Name=\"" + kHuge +
             "\" Level=\"1\" Probability=\"" + kHuge + "\"><ActionChild Time=\"0\" Type=\"Anim\" Name=\"" + kHuge +
             "\" Speed=\"1\" Loop=\"1\" Pose=\"0\"/></Action></Actions><Part Name=\"" + kHuge +
             "\"/><Bone Name=\"" + kHuge + "\" BoneName=\"" + kHuge + "\"/><Custom A=\"" + kHuge +
             "\"/><SkeletonFiles><File>" + kHuge + "</File></SkeletonFiles></Unit></Units>",
         ""},
        {"missing attributes",
         "<Units><Unit Name=\"h0\" Scale=\"1\"><Actions><Action Name=\"ready\"/><Action Name=\"die\" Level=\"1\" "
         "Probability=\"100\"><ActionChild Time=\"0\"/><ActionChild Type=\"Anim\"/><ActionChild Time=\"0\" "
         "Type=\"Effect\"/></Action></Actions><ChoiceParts><Part PartName=\"p\"/></ChoiceParts><Part/><Anim "
         "Name=\"x\"/><Bone Name=\"x\"/><SetPosition/><CollideBox/><SkeletonFiles><File/></SkeletonFiles>"
         "</Unit></Units>",
         "*"},
        {"unknown names",
         "<Units><Unit Name=\"h0\" Scale=\"1\"><Actions><Action Name=\"ready\" Level=\"0\" Probability=\"100\">"
         "<ActionChild Time=\"0\" Type=\"Bogus\"/><ActionChild Time=\"0\" Type=\"Action\" Name=\"nowhere\" "
         "Target=\"0\"/><ActionChild Time=\"0\" Type=\"Anim\" Name=\"nope\" Speed=\"1\" Loop=\"1\" Pose=\"0\"/>"
         "<ActionChild Time=\"0\" Type=\"Effect\" Name=\"nope\" Bone=\"nobone\" Target=\"1\"/><ActionChild "
         "Time=\"0\" Type=\"Space\" Value0=\"nope\" Value1=\"x\" Value2=\"y\"/></Action></Actions><ChoiceParts>" +
             Part("body", "no_such.mesh") + Part("item", "unit_sword.mesh", "") +
             "</ChoiceParts><Part Name=\"body\"/><Part Name=\"nothing\"/><SkeletonFiles><File>missing.skeleton"
             "</File></SkeletonFiles></Unit></Units>",
         "*"},
        {"a mesh name that names a texture",
         "<Units><Unit Name=\"h0\" Scale=\"1\"><ChoiceParts>" + Part("body", "unit_green.tga") +
             "</ChoiceParts><Part Name=\"body\"/></Unit></Units>",
         "unit_green.tga"},
        {"self-referring names",
         std::string("<Units><Unit Name=\"h0\" Scale=\"1\"><Actions>") +
             "<Action Name=\"ready\" Level=\"0\" Probability=\"100\"><ActionChild Time=\"0\" Type=\"Action\" "
             "Name=\"ready\" Target=\"0\"/></Action>"
             "<Action Name=\"attack\" Level=\"0\" Probability=\"100\"><ActionChild Time=\"0\" Type=\"Action\" "
             "Name=\"attack\" Target=\"1\"/></Action>"
             "<Action Name=\"die\" Level=\"0\" Probability=\"100\"><ActionChild Time=\"0\" Type=\"Action\" "
             "Name=\"die\" Target=\"0\"/></Action></Actions><Bone Name=\"target\" BoneName=\"target\"/>"
             "<Part Name=\"h0\"/></Unit><Unit Name=\"h0\" Scale=\"2\"/></Units>",
         ""},
    };
    // Every numeric field of the template gets the same value: scale, name position, set position,
    // collide box, action level and probability, child time, speed, loop and pose, both Space
    // values, part angle, position and MaxBoneAssignment, and the effect texture numbers. The
    // reported text is empty because such values may be taken without complaint.
    for (const char* value : kExtremes) {
        // Copied into a std::string because a string literal plus a const char* would not compile,
        // while a literal plus a std::string concatenates.
        std::string v = value;
        cases.push_back(
            {"extreme numbers",
             "<Units><Unit Name=\"h0\" Scale=\"" + v + "\" NamePosition=\"" + v + " " + v + " " + v +
                 "\"><SetPosition Position=\"" + v + " 0 " + v + "\"/><CollideBox Scale=\"" + v + " " + v + " " + v +
                 "\"/><Actions><Action Name=\"ready\" Level=\"" + v + "\" Probability=\"" + v +
                 "\"><ActionChild Time=\"" + v + "\" Type=\"Anim\" Name=\"idle\" Speed=\"" + v + "\" Loop=\"" + v +
                 "\" Pose=\"" + v + "\"/><ActionChild Time=\"0\" Type=\"Space\" Value0=\"self_exp\" Value1=\"" + v +
                 "\" Value2=\"0\"/><ActionChild Time=\"0\" Type=\"Space\" Value0=\"hiding\" Value1=\"" + v +
                 "\" Value2=\"0\"/></Action><Action Name=\"die\" Level=\"" + v + "\" Probability=\"" + v +
                 "\"/></Actions><ChoiceParts>" + Part("body", "unit_body.mesh") +
                 "<Part PartName=\"item\" PartType=\"item\" ResName=\"unit_sword.mesh\" ResType=\"\" Texture=\"\" "
                 "Bone=\"Bone16\" Effect=\"\" AttackType=\"\" ArmType=\"\" Pick=\"\" Angle=\"" +
                 v + " " + v + " " + v + "\" Position=\"" + v + " " + v + " " + v + "\" MaxBoneAssignment=\"" + v +
                 "\"><EffectTexture textue=\"a\" mask=\"b\" uv=\"" + v + " " + v + "\" flash=\"" + v + "\" blend=\"" +
                 v + "\"/></Part></ChoiceParts><Part Name=\"body\"/><Part Name=\"item\"/></Unit></Units>",
             ""});
    }
    return cases;
}

// One row of the unit table. The numbers and extra arguments are raw attribute text placed inside
// the opening tag, and the children argument is inner elements; name, icon and need are fixed.
std::string Row(const std::string& id, const std::string& numbers, const std::string& children = "",
                const std::string& extra = "")
{
    return "<unit id=\"" + id + "\" name=\"n\" icon=\"Set/i\" need=\"\" " + numbers + " " + extra + ">" + children +
           "</unit>";
}

// Puts the same text into every numeric column. For example, Numbers("1") gives type="2" hp="1"
// price="1" and so on up to gold="1".
std::string Numbers(const std::string& v, int type = 2)
{
    return "type=\"" + std::to_string(type) + "\" hp=\"" + v + "\" price=\"" + v + "\" release_dis=\"" + v + "\" attack_time=\"" + v +
           "\" attack_value=\"" + v + "\" ready=\"" + v + "\" radius=\"" + v + "\" speed=\"" + v + "\" gold=\"" + v +
           "\"";
}

// Seven fixed cases plus one "extreme numbers" case per kExtremes entry, 15 in all.
std::vector<HostileCase> TableCases()
{
    // Rows built on all-ones numbers, so that only the part a case is about is hostile.
    const std::string sane = Numbers("1");
    std::vector<HostileCase> cases = {
        {"empty", "", "*"},
        {"cut short", "<units><unit id=\"fighter\" name=\"n\" icon=", "*"},
        {"random bytes", RandomBytes(4096, 2), "*"},
        {"no root", "<?xml version=\"1.0\"?>", "*"},
        {"missing attributes", "<units><unit/><unit id=\"fighter\"/><unit id=\"enemy\" name=\"n\"/></units>", "*"},
        {"1 MB strings",
         "<units>" +
             Row("fighter", sane, "<text>" + kHuge + "</text><att type=\"" + kHuge + "\" value=\"" + kHuge + "\"/>",
                 "lock_0=\"" + kHuge + "\"") +
             Row(kHuge, sane) + "</units>",
         ""},
        {"unknown and self-referring names",
         "<units>" + Row("nobody", sane) + Row("fighter", sane, "", "lock_0=\"fighter\"") +
             Row("healer", sane, "<att type=\"99\" value=\"1\"/><att type=\"-1\" value=\"1\"/>", "lock_0=\"nobody\"") +
             "</units>",
         "*"},
    };
    for (const char* value : kExtremes) {
        std::string v = value;
        // One att row whose type and value are both the extreme value, then 18 rows for slots 0 to
        // 17 that carry it as their value.
        std::string atts = "<att type=\"" + v + "\" value=\"" + v + "\"/>";
        for (int slot = 0; slot < 18; ++slot)
            atts += "<att type=\"" + std::to_string(slot) + "\" value=\"" + v + "\"/>";
        std::string rows;
        // Every type the world knows, so that fighters, income units, healers,
        // blockers and coins all run on these numbers.
        const std::pair<const char*, int> types[] = {{"enemy", 2}, {"fighter", 2}, {"farmer", 1}, {"healer", 3},
                                                     {"king", 7},  {"wall", 4},    {"coin", 6}};
        for (const auto& type : types)
            rows += Row(type.first, Numbers(v, type.second), atts);
        cases.push_back({"extreme numbers", "<units>" + rows + "</units>", ""});
    }
    return cases;
}

// Each case gets its own folder in a resource group. The file is loaded from there, the units made
// from it live for a while, and the folder is taken out of the group again before the next case.
class UnitHostileData : public UnitWorld {
protected:
    // Every live unit acts for about 3 s; enemies walk toward the line.
    void Live(const std::vector<CGAUnit*>& units)
    {
        // Each unit gets a goal and one blocking check before any frame runs.
        for (CGAUnit* unit : units) {
            unit->SetGoal(4, 0);
            m_Units->IsBlocked(unit);
        }
        Frames(200);
        // The second check walks the manager's current list rather than the units passed in, since
        // units may have been added or removed during the frames.
        for (CGAUnit* unit : m_Units->GetUnits())
            m_Units->IsBlocked(unit);
        // Every unit is removed and 20 more frames run, so the next case starts with an empty
        // world.
        m_Units->RemoveAllUnits();
        Frames(20);
    }

    // Writes the file into a folder of its own, which then joins the group (OGRE
    // lists a folder's files when it is added); Leave takes it out again.
    void Place(const std::string& file, const std::string& text, const std::string& group = "Main")
    {
        // The counter gives each case a fresh folder (case1, case2, ...), so a case never sees
        // another case's file. The mkdir call fails if the folder already exists.
        m_CaseDir = m_Dir + "/case" + std::to_string(++m_CaseCount);
        ASSERT_EQ(mkdir(m_CaseDir.c_str(), 0700), 0);
        Write(m_CaseDir + "/" + file, text);
        // The group is kept so that Leave removes the folder from the same group it joined.
        m_CaseGroup = group;
        m_Ogre->AddFolder(m_CaseDir, group);
    }
    void Leave() { Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(m_CaseDir, m_CaseGroup); }

    // A reported text of "*" becomes the file itself; for example, the "empty" template case on
    // hostile_0.unt needs an error line mentioning hostile_0.unt. An empty reported text skips
    // that check.
    void ExpectReported(const HostileCase& c, const std::string& file)
    {
        const std::string named = c.reported == "*" ? file : c.reported;
        if (!named.empty()) {
            EXPECT_TRUE(m_Lines.Mentions(named)) << c.name << ": no error line names " << named;
        }
        // The placed file always exists, so no error line may say "was not found": a hostile file
        // must be named as bad, not reported as missing.
        for (const std::string& line : m_Lines.errors)
            EXPECT_EQ(line.find("was not found"), std::string::npos) << line;
    }

    // m_CaseDir is the folder of the current case and m_CaseGroup is the group it was added to.
    std::string m_CaseDir, m_CaseGroup;
    int m_CaseCount = 0;
};

} // namespace

TEST_F(UnitHostileData, TemplateFilesLoadOrAreRefusedByName)
{
    // With an image codec a mesh name ending in ".tga" reaches the codec, as in the game.
    m_Ogre->LoadImageCodec();
    // The codec and the materials folder are set up before Start.
    m_Ogre->AddFolder(SourceDir() + "/data/materials", "Main");
    Start();
    std::vector<HostileCase> cases = TemplateCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const HostileCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // The index in the name keeps file names distinct, so an error line left over from one
        // case cannot satisfy the check for another.
        const std::string file = "hostile_" + std::to_string(i) + ".unt";
        Place(file, c.text);
        // Cleared after the folder is placed, so only lines from this load and the living that
        // follows are checked.
        m_Lines.Clear();
        // Units from the previous case are destroyed before the new template file loads.
        m_Units->DestroyAllUnits();
        m_Units->LoadUnitTemplateFile(file, "Main");
        std::vector<CGAUnit*> made;
        // h0 is the unit the hostile file defines; fighter and enemy must also still be made
        // whether the file loaded or was refused. The units stand at x = 20.5, 24.5 and 28.5, with
        // z = 21.
        for (const char* type : {"h0", "fighter", "enemy"}) {
            CGAUnit* unit = m_Units->NewUnit(type);
            ASSERT_NE(unit, nullptr);
            unit->SetPositionXZ(20.5f + static_cast<float>(made.size()) * 4.0f, 21.0f);
            // Enemy gets faction 0 and the others faction 1, so the two sides meet while the units
            // live.
            unit->SetIntAttribute(CGAAttributeSlot::kFaction, type[0] == 'e' ? 0 : 1);
            made.push_back(unit);
        }
        // The scale of h0 must stay finite and within 10000 even when Scale is 1e308, inf or nan.
        const Ogre::Vector3& scale = made.front()->GetScale();
        EXPECT_TRUE(std::isfinite(scale.x) && std::fabs(scale.x) <= 10000.0f) << scale.x;
        Live(made);
        // Checked after Live, so error lines raised while the units act count as well.
        ExpectReported(c, file);
        Leave();
    }
}

TEST_F(UnitHostileData, UnitTablesLoadOrAreRefusedByName)
{
    Start();
    std::vector<HostileCase> cases = TableCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const HostileCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string file = "table_" + std::to_string(i) + ".xml";
        Place(file, c.text);
        m_Lines.Clear();
        m_Units->DestroyAllUnits();
        // Error lines are checked straight after loading, before any unit is made from the table.
        m_Units->LoadUnitInfo(file);
        ExpectReported(c, file);
        std::vector<CGAUnit*> made;
        float x = 20.5f;
        // Seven types, placed 3 apart from x = 20.5 to 38.5.
        for (const char* type : {"enemy", "fighter", "farmer", "healer", "king", "wall", "coin"}) {
            CGAUnit* unit = m_Units->NewUnit(type);
            ASSERT_NE(unit, nullptr);
            unit->SetPositionXZ(x, 21.0f);
            x += 3.0f;
            made.push_back(unit);
        }
        for (CGAUnit* unit : made) {
            // Radius and speed must come out finite even when the table gives inf, nan or 1e308.
            EXPECT_TRUE(std::isfinite(unit->GetRadius()) && std::isfinite(unit->GetSpeed())) << unit->GetTypeName();
        }
        Live(made);
        // The game-over flag is reset after each case, so a state reached in one case does not
        // carry into the next.
        g_GameOver = 0;
        Leave();
    }

    // The unit table is no optional file: a missing one is named.
    m_Lines.Clear();
    // After all cases, loading a table that does not exist must return false and give exactly one
    // error line, and that line names the file as not found.
    EXPECT_FALSE(m_Units->LoadUnitInfo("no_such_table.xml"));
    ASSERT_EQ(m_Lines.errors.size(), 1u);
    EXPECT_NE(m_Lines.errors[0].find("no_such_table.xml was not found"), std::string::npos) << m_Lines.errors[0];
}

TEST_F(UnitHostileData, IdTablesAndUnitListsLoadOrAreRefusedByName)
{
    Start();
    // A valid table mapping critter id 1 to the enemy unit, used when only the list is hostile.
    const std::string sane = "<critters><critter id=\"1\" display=\"enemy\"/></critters>";
    struct ListCase {
        const char* name;
        std::string table; // critter.xml
        std::string list;  // mob_x.unit
        // When reported is null, no error line is required.
        const char* reported; // the file an error line must name, or null
    } cases[] = {
        {"empty table", "", "<Units><Unit CritterId=\"1\"/></Units>", "critter.xml"},
        {"random table", RandomBytes(4096, 3), "<Units><Unit CritterId=\"1\"/></Units>", "critter.xml"},
        {"cut-short table", "<critters><critter id=\"1\" disp", "<Units/>", "critter.xml"},
        {"empty list", sane, "", "mob_x.unit"},
        {"random list", sane, RandomBytes(4096, 4), "mob_x.unit"},
        {"cut-short list", sane, "<Units><Unit Crit", "mob_x.unit"},
        {"list without its container", sane, "<Other/>", "mob_x.unit"},
        {"missing attributes", "<critters><critter/><critter id=\"1\"/></critters>", "<Units><Unit/></Units>",
         "critter.xml"},
        {"1 MB names",
         "<critters><critter id=\"" + kHuge + "\" display=\"" + kHuge + "\"/><critter id=\"1\" display=\"" + kHuge +
             "\"/></critters>",
         "<Units><Unit CritterId=\"" + kHuge + "\"/><Unit CritterId=\"1\"/></Units>", nullptr},
        {"unknown and self-referring names",
         "<critters><critter id=\"1\" display=\"1\"/><critter id=\"2\" display=\"nobody\"/><critter id=\"3\" "
         "display=\"mob_x.unit\"/></critters>",
         "<Units><Unit CritterId=\"3\"/><Unit CritterId=\"2\"/><Unit CritterId=\"1\"/><Unit CritterId=\"9\"/></Units>",
         nullptr},
        {"extreme ids",
         "<critters><critter id=\"2147483647\" display=\"enemy\"/><critter id=\"-2147483648\" display=\"enemy\"/>"
         "<critter id=\"nan\" display=\"enemy\"/></critters>",
         "<Units><Unit CritterId=\"2147483647\"/><Unit CritterId=\"-2147483648\"/><Unit CritterId=\"1e308\"/>"
         "<Unit CritterId=\"nan\"/></Units>",
         nullptr},
    };
    // The table goes into both critter.xml and npc.xml, and the list into both mob_x.unit and
    // npc_x.unit.
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Lists are read from the preload group, the id tables from any.
        Place("critter.xml", c.table, "General");
        Write(m_CaseDir + "/npc.xml", c.table);
        Write(m_CaseDir + "/mob_x.unit", c.list);
        Write(m_CaseDir + "/npc_x.unit", c.list);
        // The files written after Place were not in the folder when it was added, so the folder
        // leaves the group and joins it again to have them listed.
        Leave();
        m_Ogre->AddFolder(m_CaseDir, "General");
        // The old manager is destroyed before the new one is built, so each case loads its id
        // tables into a fresh manager.
        m_Units.reset();
        m_Units.reset(new CGAUnitManager(m_Ogre->scene()));
        m_Units->LoadUnitTemplates("Main");
        m_Lines.Clear();
        // mob_x.unit is loaded with both values of the flag, and npc_x.unit with true.
        m_Units->LoadUnitList("mob_x.unit", true);
        m_Units->LoadUnitList("npc_x.unit", true);
        m_Units->LoadUnitList("mob_x.unit", false);
        if (c.reported) {
            EXPECT_TRUE(m_Lines.Mentions(c.reported)) << "no error line names " << c.reported;
        }
        Leave();
    }
}
