// The screens' data files written by a careless or hostile hand: level files,
// lock.xml, record.xml, the layouts, imagesets, unit icon sheets and
// gui_animation.xml. Each case either loads or is refused with an error line (or,
// for a layout, an exception) that names the file; none crashes, hangs or loses
// the player's profiles. Built and run under the sanitizers too.
#include "GuiWorld.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <CEGUI/CEGUI.h>
#include <tinyxml.h>

#include "GAGUIAnim.h"
#include "GAGUICommon.h"
#include "GAGUIIconEx.h"
#include "GAGUILevels.h"
#include "GAGUILock.h"
#include "GAGUIStart.h"
#include "GAGlobals.h"
#include "GAPlayerSave.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// One mebibyte (1 << 20 = 1,048,576) of 'x', used as an oversized attribute value, element name or
// id, and as the ASCII prefix of the conversion test. It is built once and shared by every test
// here.
const std::string kHuge(1 << 20, 'x');

// The ways a text file goes wrong, applied to a good one.
std::vector<std::pair<std::string, std::string>> Damaged(const std::string& good)
{
    // A good text becomes four bad ones: an empty file, its first half (size / 2, rounded down),
    // 4096 random bytes, and the first 40 characters followed by 200 random bytes. That last one
    // is a file that parses for a while and then breaks.
    return {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"random bytes", RandomBytes(4096, 7)},
        {"random bytes after a good start", good.substr(0, 40) + RandomBytes(200, 8)},
    };
}

class HostileData : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        // The WindowsLook scheme is created before each test body, so the layouts and screens
        // these tests build can use its window types.
        CEGUI::SchemeManager::getSingleton().createFromFile("WindowsLook.scheme");
    }
    void TearDown() override
    {
        // These globals are emptied after each test, so the player name, record or level table
        // that one test fills never reaches the next.
        g_PlayerName.clear();
        g_PlayerRecord.Reset();
        g_Levels.clear();
        GuiWorld::TearDown();
    }
    // An error line names the file when the case is refused; none is logged when it is not.
    void ExpectRefusedByName(bool refused, const std::string& file, const std::string& what)
    {
        // A refused case passes if any error line mentions the file. An accepted case needs the
        // error list to be empty. The failure message calls errors.front() only when the
        // expectation fails, so only when an error exists. The log is cleared either way, so each
        // case starts with none.
        if (refused) {
            EXPECT_TRUE(m_Log.Mentions(file)) << what << ": refused without a line naming " << file;
        } else {
            EXPECT_TRUE(m_Log.errors.empty()) << what << ": " << m_Log.errors.front();
        }
        m_Log.Clear();
    }
    // Either nothing was wrong or an error line names the file.
    void ExpectNamedOrClean(const std::string& file, const std::string& what)
    {
        // Unlike ExpectRefusedByName, this does not require either outcome. It checks only that
        // anything logged mentions the file, for cases where loading and refusing are both
        // acceptable.
        if (!m_Log.errors.empty()) {
            EXPECT_TRUE(m_Log.Mentions(file)) << what << ": " << m_Log.errors.front();
        }
        m_Log.Clear();
    }
};

// The two attribute strings are pasted unchanged into the level and assault tags, and the enemy
// element into the single wave. This lets a case put any values or names there while the rest of
// the file stays well-formed.
std::string LevelFile(const std::string& levelAttributes, const std::string& assaultAttributes,
                      const std::string& enemy = "<enemy id=\"goblin\" num=\"3\"/>")
{
    return "<levels><level " + levelAttributes + "><des>d</des><units><unit id=\"goblin\" add=\"0\"/></units><assaults>" +
           "<assault " + assaultAttributes + ">" + enemy + "</assault></assaults></level></levels>";
}

const char* const kLevel = "id=\"demo.xml\" money=\"500\" food=\"0\" gold_rat=\"5\" silver_rat=\"30\" name=\"n\" "
                           "music=\"m.ogg\" win=\"w\" defeat=\"d\"";
const char* const kAssault = "time=\"10\" recruit=\"0\" stop=\"0\" text=\"t\" sound=\"\" x=\"110\" y=\"0\" width=\"0\" "
                             "height=\"0\" t_x=\"13\" t_y=\"0\"";

} // namespace

TEST_F(HostileData, LevelFilesLoadOrAreRefusedByName)
{
    const std::string good = LevelFile(kLevel, kAssault);
    std::vector<std::pair<std::string, std::string>> cases = Damaged(good);
    // Each number goes, as text, into every numeric attribute of the level and of both waves, and
    // into the enemy count. The numbers are the two 32-bit int limits, a double far beyond int,
    // infinity, not-a-number, and a 20-digit value beyond even 64-bit range.
    for (const std::string n : {"2147483647", "-2147483648", "1e308", "inf", "nan", "99999999999999999999"}) {
        const std::string level = "id=\"demo.xml\" money=\"" + n + "\" food=\"" + n + "\" gold_rat=\"" + n +
                                  "\" silver_rat=\"" + n + "\" name=\"n\" music=\"m\" win=\"w\" defeat=\"d\"";
        std::string assault;
        for (const char* name : {"time", "recruit", "stop", "x", "y", "width", "height", "t_x", "t_y", "goto", "faction"})
            assault += std::string(name) + "=\"" + n + "\" ";
        assault += "text=\"t\" sound=\"\"";
        // Two waves of extreme times: the running sum of their times must not wrap.
        std::string file = LevelFile(level, assault, "<enemy id=\"goblin\" num=\"" + n + "\"/>");
        // The second wave is inserted just before the closing assaults tag, with the same extreme
        // attributes but one goblin. With n = 2147483647, two times of 2147483647 added as int
        // would pass the int maximum.
        file.insert(file.find("</assaults>"), "<assault " + assault + "><enemy id=\"goblin\" num=\"1\"/></assault>");
        cases.push_back({"numbers " + n, file});
    }
    // Level, assault and enemy tags with no attributes at all, so every value must come from
    // defaults or be refused.
    cases.push_back({"missing attributes", "<levels><level><assaults><assault><enemy/></assault></assaults></level></levels>"});
    cases.push_back({"1 MB strings", LevelFile(std::string(kLevel) + " x=\"" + kHuge + "\"",
                                               std::string(kAssault) + " text2=\"" + kHuge + "\"",
                                               "<enemy id=\"" + kHuge + "\" num=\"1\"/>")});
    // A goto of 1 in a file whose only wave is wave 0, and an enemy id that names no unit
    // template.
    cases.push_back({"unknown and self-referring", LevelFile(kLevel, std::string(kAssault) + " goto=\"1\"",
                                                             "<enemy id=\"no_such_unit\" num=\"1\"/>")});
    // Present when the folder is listed; rewritten for each case.
    Write("level_1.xml", good);
    AddDataFolder();
    for (const auto& [what, text] : cases) {
        Write("level_1.xml", text);
        std::vector<CGALevelInfo> levels;
        // Each case reads into a fresh vector, so waves from an earlier case can never be counted
        // here.
        ReadLevelTable(levels);
        // Pauses that are not negative never sum to a negative time.
        if (what.find('-') == std::string::npos) {
            for (const CGALevelInfo& level : levels)
                for (const CGAAssaultInfo& wave : level.assaults)
                    EXPECT_GE(wave.time, 0) << what;
        }
        ExpectNamedOrClean("level_1.xml", what);
    }
}

TEST_F(HostileData, LockListsLoadOrAreRefusedByName)
{
    // The shipped lock.xml from the source tree is the good text. Its five rows are expected in
    // file order.
    std::ifstream in(SourceDir() + "/data/gui/lock.xml");
    std::stringstream good;
    good << in.rdbuf();
    const std::vector<std::string> none;
    struct Case {
        std::string what, text;
        std::vector<std::string> ids; // the rows read, in order
        bool refused;                 // an error line names the file
    };
    // A bad row is dropped without losing the good rows around it. "a row without id among good
    // ones" still yields {"a"} but logs an error. A repeated id is read once and also logged.
    std::vector<Case> cases = {
        {"good", good.str(), {"swordsman", "farmer", "monk", "wall", "knight"}, false},
        {"two good rows", "<locks><lock id=\"a\" icon=\"A\"/><lock id=\"b\" icon=\"B\"/></locks>", {"a", "b"}, false},
        {"missing attributes", "<locks><lock/><lock icon=\"x\"/></locks>", none, true},
        {"a row without id among good ones", "<locks><lock id=\"a\" icon=\"A\"/><lock icon=\"x\"/></locks>", {"a"}, true},
        {"1 MB strings", "<locks><lock id=\"" + kHuge + "\" icon=\"" + kHuge + "\"/></locks>", {kHuge}, false},
        {"self-referring", "<locks><lock id=\"a\" icon=\"Root\"/><lock id=\"a\" icon=\"Root\"/></locks>", {"a"}, true},
        {"no root element", "<?xml version=\"1.0\"?>", none, true},
    };
    // Every damaged version of the real file must yield no rows and be refused by name.
    for (auto& [what, text] : Damaged(good.str()))
        cases.push_back({what, text, none, true});
    fs::remove("lock.xml");
    Write("lock.xml", good.str());
    AddDataFolder();
    for (const Case& c : cases) {
        Write("lock.xml", c.text);
        std::vector<std::string> ids;
        // Only the ids of the rows kept are compared, in order.
        for (const CGALockEntry& entry : ReadLockList("lock.xml"))
            ids.push_back(entry.Id);
        EXPECT_EQ(ids, c.ids) << c.what;
        ExpectRefusedByName(c.refused, "lock.xml", c.what);
    }
}

// The profiles are the player's: a record.xml that cannot be read is kept aside
// under a name of its own, never over an older backup, and never destroyed.
TEST_F(HostileData, PlayerListsNeverLoseTheProfiles)
{
    // Player abc with two child elements, abc and def, which the damaged cases start from.
    const std::string good = "<record player=\"abc\"><abc/><def/></record>";
    std::vector<std::pair<std::string, std::string>> cases = Damaged(good);
    cases.push_back({"1 MB name", "<record player=\"" + kHuge + "\"><" + kHuge + "/></record>"});
    cases.push_back({"33-byte name", "<record player=\"" + std::string(33, 'a') + "\"><" + std::string(33, 'a') +
                                         "/></record>"});
    cases.push_back({"name of no profile", "<record player=\"zzz\"><abc/></record>"});
    cases.push_back({"no attributes", "<record><abc/></record>"});
    // 200,000 <a> tags, none closed, followed by </record>. The document is both very deep and
    // malformed.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    cases.push_back({"nested 200,000 deep", "<record player=\"abc\"><abc/>" + deep + "</record>"});
    int backups = 0;
    for (const auto& [what, text] : cases) {
        Write("record.xml", text);
        {
            // The start screen reads record.xml while it is constructed. The block destroys it
            // before the file on disk is examined.
            CGAGUIStart start;
            // A player in use always has a name the save record takes.
            if (!g_PlayerName.empty()) {
                EXPECT_TRUE(IsValidPlayerName(g_PlayerName)) << what;
            }
        }
        // If record.xml is gone, or its size differs from what was written, the screen is taken to
        // have moved it aside. That case then counts as one more backup.
        if (!fs::exists("record.xml") || fs::file_size("record.xml") != text.size()) {
            ++backups;
            // What the file held is still on disk, byte for byte.
            const std::string kept = backups == 1 ? "record.xml.bad" : "record.xml.bad" + std::to_string(backups - 1);
            ASSERT_TRUE(fs::exists(kept)) << what;
            std::ifstream back(kept, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), text) << what;
            EXPECT_TRUE(m_Log.Mentions("record.xml")) << what;
        }
        m_Log.Clear();
        g_PlayerName.clear();
    }
    // Nine cases are tried. At least three must be set aside, so the numbered names after the
    // first one are exercised.
    EXPECT_GE(backups, 3);

    // A folder in the file's place: logged, left alone, and the screen comes up.
    fs::remove("record.xml");
    fs::create_directory("record.xml");
    {
        CGAGUIStart start;
        // No player is chosen when the record cannot be read as a file.
        EXPECT_TRUE(g_PlayerName.empty());
    }
    EXPECT_TRUE(fs::is_directory("record.xml"));
    EXPECT_TRUE(m_Log.Mentions("record.xml"));
}

TEST_F(HostileData, BrokenLayoutsAreRefusedNamingTheFile)
{
    const std::string layout = "start.layout";
    // The shipped start.layout is the good text the damage is applied to.
    std::ifstream in(SourceDir() + "/data/gui/" + layout);
    std::stringstream good;
    good << in.rdbuf();
    std::vector<std::pair<std::string, std::string>> cases = Damaged(good.str());
    cases.push_back({"unknown window type", "<GUILayout version=\"4\"><Window name=\"r\" type=\"No/Such\"/></GUILayout>"});
    cases.push_back({"1 MB name", "<GUILayout version=\"4\"><Window name=\"" + kHuge +
                                      "\" type=\"DefaultWindow\"/></GUILayout>"});
    // The root window followed by 200,000 nested windows, none of them closed.
    std::string deep = "<GUILayout version=\"4\"><Window name=\"r\" type=\"DefaultWindow\">";
    for (int i = 0; i < 200000; ++i)
        deep += "<Window type=\"DefaultWindow\">";
    cases.push_back({"nested 200,000 deep", deep});
    fs::remove(layout);
    for (const auto& [what, text] : cases) {
        Write(layout, text);
        // A layout either loads, and its root is destroyed again, or throws a CEGUI exception
        // whose text contains start.layout. Any other exception type leaves the test and fails it.
        try {
            CEGUI::Window* root = CGAGUICommon::LoadLayout(layout.c_str());
            // Destroying each loaded root keeps windows from one case from building up across the
            // loop.
            CEGUI::WindowManager::getSingleton().destroyWindow(root);
        } catch (const CEGUI::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(layout), std::string::npos) << what << ": " << e.what();
        }
    }
}

TEST_F(HostileData, BrokenImagesetsAndIconSheetsAreLoggedByName)
{
    std::vector<std::pair<std::string, std::string>> cases = Damaged(
        "<Imageset version=\"2\" name=\"Bad\" imagefile=\"bad.tga\"><Image name=\"x\" xPos=\"0\" yPos=\"0\" "
        "width=\"8\" height=\"8\"/></Imageset>");
    cases.push_back({"extreme numbers", "<Imageset version=\"2\" name=\"Bad\" imagefile=\"bad.tga\"><Image name=\"x\" "
                                        "xPos=\"1e308\" yPos=\"nan\" width=\"-2147483648\" height=\"inf\"/></Imageset>"});
    cases.push_back({"self-referring", "<Imageset version=\"2\" name=\"Bad\" imagefile=\"Bad.imageset\"/>"});
    // Imagesets that do parse point at bad.tga, which holds random bytes, so the image stage can
    // fail too.
    Write("bad.tga", RandomBytes(300, 3));
    // Imagesets that name no group of their own are looked for in the "test" resource group.
    CEGUI::ImageManager::setImagesetDefaultResourceGroup("test");
    int n = 0;
    for (const auto& [what, text] : cases) {
        // A fresh set name each time: a set is tried once per CEGUI start.
        const std::string set = "Bad" + std::to_string(n++);
        std::string body = text;
        // Only the quoted value "Bad" is replaced. Longer values such as imagefile="Bad.imageset"
        // keep their text. The search restarts from the beginning each time and ends because the
        // new name no longer matches. For example, the fifth case, "extreme numbers", gets
        // name="Bad4" in Bad4.imageset.
        for (size_t at = body.find("\"Bad\""); at != std::string::npos; at = body.find("\"Bad\""))
            body.replace(at, 5, "\"" + set + "\"");
        Write(set + ".imageset", body);
        CGAGUICommon::NamedImage(CEGUI::String(set.c_str()) + "/x");
        ExpectNamedOrClean(set + ".imageset", what);
    }

    // Icon sheets named by number: a missing one and one of random bytes.
    Write("UIHEAD7.tga", RandomBytes(500, 4));
    for (const char* icon : {"7 0 0", "8 0 0", "1e308 2147483647 -0", "nan nan nan", "NoSet/nope"}) {
        GetUnitIcon("UIHEAD", icon);
        // Loading or failing are both allowed, but any error must mention the sheet prefix or the
        // unknown set.
        if (!m_Log.errors.empty()) {
            EXPECT_TRUE(m_Log.Mentions("UIHEAD") || m_Log.Mentions("NoSet")) << icon << ": " << m_Log.errors.front();
        }
        m_Log.Clear();
    }
}

TEST_F(HostileData, AnimationFilesLoadOrAreRefusedByName)
{
    WriteSheet("sheet.tga", 64, 32);
    auto anim = [](const std::string& id, const std::string& image, const std::string& size, const std::string& start,
                   const std::string& end, const std::string& last) {
        return "<Anim ID=\"" + id + "\" Image=\"" + image + "\" Size=\"" + size + "\" Start=\"" + start + "\" End=\"" +
               end + "\" LastTime=\"" + last + "\"/>";
    };
    const std::string good = "<GUIAnims>" + anim("a", "sheet.tga", "w:32 h:32", "x:0 y:0", "x:32 y:0", "100") + "</GUIAnims>";
    struct Case {
        std::string what, text;
        size_t frames; // frames of animation "a"; 0: no animation "a"
        bool refused;  // an error line names the file
    };
    // Cells are counted with both ends inclusive. The good entry is 2 x 1 = 2 frames, and the
    // 16-pixel sheet is 2 x 2 = 4. An end before the start defines nothing and logs nothing.
    // One-pixel cells from 0,0 to 64,64 give 65 x 65 = 4225 frames, past 4096, and are refused.
    std::vector<Case> cases = {
        {"good", good, 2, false},
        {"a 2 x 2 sheet of cells", "<GUIAnims>" + anim("a", "sheet.tga", "w:16 h:16", "x:0 y:0", "x:16 y:16", "5") +
                                       "</GUIAnims>", 4, false},
        {"end before start", "<GUIAnims>" + anim("a", "sheet.tga", "w:16 h:16", "x:32 y:0", "x:0 y:0", "5") + "</GUIAnims>",
         0, false},
        {"missing attributes", "<GUIAnims><Anim/><Anim ID=\"b\"/></GUIAnims>", 0, true},
        {"1 MB strings", "<GUIAnims>" + anim(kHuge, kHuge, "w:1 h:1", "x:0 y:0", "x:0 y:0", "1") + "</GUIAnims>", 0, true},
        {"unknown sheet", "<GUIAnims>" + anim("a", "none.tga", "w:8 h:8", "x:0 y:0", "x:8 y:0", "1") + "</GUIAnims>", 0, true},
        {"more than 4096 frames", "<GUIAnims>" + anim("a", "sheet.tga", "w:1 h:1", "x:0 y:0", "x:64 y:64", "1") +
                                      "</GUIAnims>", 0, true},
        {"other root", "<Anims>" + anim("a", "sheet.tga", "w:32 h:32", "x:0 y:0", "x:32 y:0", "1") + "</Anims>", 0, true},
    };
    // Each number goes into start, end and LastTime in one case and into the cell size in another.
    // All fourteen cases must define nothing and be refused by name.
    for (const char* number : {"1e308", "-1e308", "inf", "nan", "2147483647", "-2147483648", "100000000"}) {
        const std::string n = number;
        cases.push_back({"start and end " + n,
                         "<GUIAnims>" + anim("a", "sheet.tga", "w:32 h:32", "x:" + n + " y:0", "x:" + n + " y:" + n, n) +
                             "</GUIAnims>",
                         0, true});
        cases.push_back({"size " + n,
                         "<GUIAnims>" + anim("a", "sheet.tga", "w:" + n + " h:" + n, "x:0 y:0", "x:64 y:64", "1") +
                             "</GUIAnims>",
                         0, true});
    }
    for (auto& [what, text] : Damaged(good))
        cases.push_back({what, text, 0, true});
    // A good gui_animation.xml exists when the folder is listed. Each case then overwrites it.
    Write("gui_animation.xml", good);
    AddDataFolder();
    for (const Case& c : cases) {
        Write("gui_animation.xml", c.text);
        // A new manager for each case means Find("a") sees only what this case's file defined.
        CGAGUIAnimManager anims;
        anims.LoadAnimations("gui_animation.xml");
        const CGAGUIAnimInfo* a = anims.Find("a");
        EXPECT_EQ(a ? a->Frames.size() : 0u, c.frames) << c.what;
        ExpectRefusedByName(c.refused, "gui_animation.xml", c.what);
    }
}

TEST_F(HostileData, AMegabyteOfTextConvertsWhole)
{
    // The 1 MB of ASCII ends in one two-byte character. The length must be exactly one more than
    // the ASCII part, and the final character must be the expected code point, so nothing was cut
    // off.
    const CEGUI::String text = CGAGUICommon::AnsiToGuiString((kHuge + "\xd4\xc6").c_str());
    ASSERT_EQ(text.length(), kHuge.size() + 1);
    EXPECT_EQ(text[kHuge.size()], 0x4e91u);
}
