#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "LogCapture.h"
#include "TestFiles.h"
#include "GAGlobals.h"
#include "GAPlayerSave.h"

namespace fs = std::filesystem;

namespace {

std::string Word(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

PlayerRecord Veteran()
{
    PlayerRecord record;
    record.Reserved0 = 7;
    record.MaxLevel = 12;
    record.Reserved2 = -3;
    record.Gold = 123456;
    record.UnlockFlags[0] = 1;
    record.UnlockFlags[3] = 1;
    record.UnlockFlags[49] = 1;
    return record;
}

bool Same(const PlayerRecord& a, const PlayerRecord& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Each test works in a folder of its own (tests of this executable run at once),
// with a log manager whose errors it can read.
class PlayerSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Home = fs::current_path();
        const fs::path dir = m_Home / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        m_Errors.reset(new CapturedLog("log.txt"));
    }
    void TearDown() override
    {
        g_PlayerSaveRename = &std::rename;
        g_PlayerSaveClose = &::close;
        m_Errors.reset();
        fs::current_path(m_Home);
    }

    fs::path m_Home;
    std::unique_ptr<CapturedLog> m_Errors;
};

} // namespace

TEST_F(PlayerSave, RoundTripWritesTheStoredLayout)
{
    EXPECT_FALSE(fs::exists("save"));
    ASSERT_TRUE(SavePlayerRecord("hero", Veteran()));
    const std::string bytes = ReadFile("save/hero");
    ASSERT_EQ(bytes.size(), 216u);
    EXPECT_EQ(bytes.substr(0, 16), Word(7) + Word(12) + Word(uint32_t(-3)) + Word(123456));
    EXPECT_EQ(bytes.substr(16 + 3 * 4, 4), Word(1));
    EXPECT_EQ(bytes.substr(212, 4), Word(1));
    // A save is an ordinary file, not one only its writer may read (the temporary
    // file it starts as is).
    EXPECT_EQ(fs::status("save/hero").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    PlayerRecord loaded;
    loaded.Gold = 1;
    int afterLoad = 0;
    EXPECT_TRUE(LoadPlayerRecord("hero", loaded, [&] { ++afterLoad; }));
    EXPECT_TRUE(Same(loaded, Veteran()));
    EXPECT_EQ(afterLoad, 1);

    // Saving the loaded record gives the same 216 bytes.
    ASSERT_TRUE(SavePlayerRecord("hero", loaded));
    EXPECT_EQ(ReadFile("save/hero"), bytes);
    EXPECT_TRUE(m_Errors->errors.empty());
    // Nothing but the record is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator("save"), fs::directory_iterator()), 1);
}

TEST_F(PlayerSave, MissingShortAndLongFiles)
{
    PlayerRecord record = Veteran();
    int afterLoad = 0;
    EXPECT_TRUE(LoadPlayerRecord("newcomer", record, [&] { ++afterLoad; }));
    EXPECT_TRUE(Same(record, PlayerRecord()));
    EXPECT_EQ(record.Gold, 500);
    EXPECT_EQ(afterLoad, 1);
    EXPECT_FALSE(fs::exists("save/newcomer")); // nothing written until something saves
    // A new player's record is stored as 0, 0, 0, 500 and no unlocks.
    ASSERT_TRUE(SavePlayerRecord("newcomer", record));
    EXPECT_EQ(ReadFile("save/newcomer"), Word(0) + Word(0) + Word(0) + Word(500) + std::string(200, '\0'));

    // Four words: the fields after them keep the new player's values.
    WriteFile("save/short", Word(1) + Word(4) + Word(2) + Word(900));
    record = Veteran();
    EXPECT_TRUE(LoadPlayerRecord("short", record));
    EXPECT_EQ(record.MaxLevel, 4);
    EXPECT_EQ(record.Gold, 900);
    for (int32_t flag : record.UnlockFlags)
        EXPECT_EQ(flag, 0);

    // A longer file gives its first 216 bytes.
    unsigned char stored[kPlayerRecordBytes];
    EncodePlayerRecord(Veteran(), stored);
    WriteFile("save/long", std::string(reinterpret_cast<char*>(stored), sizeof(stored)) + std::string(40, '\xff'));
    EXPECT_TRUE(LoadPlayerRecord("long", record));
    EXPECT_TRUE(Same(record, Veteran()));
    // Both load as the record says, and both are named in one line each.
    EXPECT_EQ(m_Errors->errors.size(), 2u);
    EXPECT_TRUE(m_Errors->Has({"\"save/short\"", "holds 16 of 216 bytes"}));
    EXPECT_TRUE(m_Errors->Has({"\"save/long\"", "longer than 216"}));
}

// Damaged records load (nothing refuses the player), with fields the game relies on
// brought into range and one line naming the file; sound ones load silently.
TEST_F(PlayerSave, DamagedRecordsAreRepairedAndNamed)
{
    struct Case {
        const char* what;
        int32_t maxLevel, gold, flag0, flag49;
        int32_t wantMaxLevel, wantGold, wantFlag0, wantFlag49;
        const char* line; // the one error line's list of repairs; null: none
    } cases[] = {
        {"sound", 3, 700, 1, 0, 3, 700, 1, 0, nullptr},
        {"the last level index", 9999, 0, 0, 1, 9999, 0, 0, 1, nullptr},
        {"MaxLevel below 0 would lock every level", -1, 700, 1, 0, 0, 700, 1, 0, "MaxLevel -1 read as 0"},
        {"MaxLevel at the top would overflow with a win", 2147483647, 700, 0, 0, 9999, 700, 0, 0,
         "MaxLevel 2147483647 read as 9999"},
        {"lowest MaxLevel", INT32_MIN, 700, 0, 0, 0, 700, 0, 0, "MaxLevel -2147483648 read as 0"},
        {"debt", 3, -5, 0, 0, 3, 0, 0, 0, "gold -5 read as 0"},
        {"flags neither 0 nor 1", 3, 700, 2, -1, 3, 700, 0, 0, "2 unlock flags neither 0 nor 1 read as locked"},
        {"everything at once, in one line", -7, -1, 5, 1, 0, 0, 0, 1,
         "MaxLevel -7 read as 0; gold -1 read as 0; 1 unlock flags neither 0 nor 1 read as locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Errors->Clear();
        PlayerRecord stored;
        stored.MaxLevel = c.maxLevel;
        stored.Gold = c.gold;
        stored.UnlockFlags[0] = c.flag0;
        stored.UnlockFlags[49] = c.flag49;
        unsigned char bytes[kPlayerRecordBytes];
        EncodePlayerRecord(stored, bytes);
        WriteFile("save/p", std::string(reinterpret_cast<char*>(bytes), sizeof(bytes)));
        PlayerRecord record;
        EXPECT_TRUE(LoadPlayerRecord("p", record));
        EXPECT_EQ(record.MaxLevel, c.wantMaxLevel);
        EXPECT_EQ(record.Gold, c.wantGold);
        EXPECT_EQ(record.UnlockFlags[0], c.wantFlag0);
        EXPECT_EQ(record.UnlockFlags[49], c.wantFlag49);
        if (c.line) {
            ASSERT_EQ(m_Errors->errors.size(), 1u);
            EXPECT_EQ(m_Errors->errors[0], "LoadPlayer: \"save/p\" is damaged: " + std::string(c.line));
        } else {
            EXPECT_TRUE(m_Errors->errors.empty());
        }
        // The file itself is left as it was until the game saves.
        EXPECT_EQ(ReadFile("save/p"), std::string(reinterpret_cast<char*>(bytes), sizeof(bytes)));
    }
}

TEST_F(PlayerSave, SecondPlayerNeverInheritsTheFirst)
{
    ASSERT_TRUE(SavePlayerRecord("first", Veteran()));
    WriteFile("save/second", Word(0) + Word(2)); // only two words
    PlayerRecord record;
    ASSERT_TRUE(LoadPlayerRecord("first", record));
    ASSERT_EQ(record.Gold, 123456);

    ASSERT_TRUE(LoadPlayerRecord("second", record));
    EXPECT_EQ(record.MaxLevel, 2);
    EXPECT_EQ(record.Gold, 500);
    EXPECT_EQ(GetUnlockFlag(record, 3), 0);

    ASSERT_TRUE(LoadPlayerRecord("first", record));
    ASSERT_TRUE(LoadPlayerRecord("third", record)); // no file at all
    EXPECT_TRUE(Same(record, PlayerRecord()));
}

// A save whose last steps fail is reported, keeps the old record and leaves no
// temporary file behind.
TEST_F(PlayerSave, FailedLastStepsKeepTheOldRecord)
{
    ASSERT_TRUE(SavePlayerRecord("hero", Veteran()));
    const std::string before = ReadFile("save/hero");

    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* error;
    } cases[] = {
        {"rename refused",
         [] {
             g_PlayerSaveRename = [](const char*, const char*) {
                 errno = EIO;
                 return -1;
             };
         },
         "SavePlayer: cannot replace \"save/hero\": "},
        {"close reports a write the disk refused",
         [] {
             g_PlayerSaveClose = [](int fd) {
                 ::close(fd);
                 errno = EIO;
                 return -1;
             };
         },
         "SavePlayer: cannot write \"save/hero\": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Errors->Clear();
        c.arrange();
        PlayerRecord changed = Veteran();
        changed.Gold = 1;
        std::string error;
        EXPECT_FALSE(SavePlayerRecord("hero", changed, &error));
        g_PlayerSaveRename = &std::rename;
        g_PlayerSaveClose = &::close;
        EXPECT_EQ(error, c.error + std::string(std::strerror(EIO)));
        EXPECT_EQ(m_Errors->errors, std::vector<std::string>{error});
        EXPECT_EQ(ReadFile("save/hero"), before);
        EXPECT_EQ(std::distance(fs::directory_iterator("save"), fs::directory_iterator()), 1);
    }
}

TEST_F(PlayerSave, UnwritableSaveFolderIsReported)
{
    WriteFile("save", "a file where the folder should be");
    std::string error;
    EXPECT_FALSE(SavePlayerRecord("hero", Veteran(), &error));
    EXPECT_EQ(error.rfind("SavePlayer: cannot create the folder \"save\"", 0), 0u) << error;
    EXPECT_EQ(m_Errors->errors.size(), 1u);

    // Loading through it is not a new player but a failure, and leaves new-player values.
    PlayerRecord record = Veteran();
    EXPECT_FALSE(LoadPlayerRecord("hero", record, {}, &error));
    EXPECT_TRUE(Same(record, PlayerRecord()));
}

// The running player's save (a win, an unlock, a level started) tells its caller
// when the record did not reach the disk, and says why in a line naming the file.
TEST_F(PlayerSave, RunningPlayerSaveReportsWhatWasNotWritten)
{
    g_PlayerRecord = Veteran();
    g_PlayerName.clear();
    EXPECT_TRUE(SaveRunningPlayer()); // no player chosen: nothing to keep
    EXPECT_FALSE(fs::exists("save"));

    g_PlayerName = "hero";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* line;
    } cases[] = {
        {"save is a file", [] { WriteFile("save", "x"); }, "cannot create the folder \"save\""},
        {"save/hero is a folder", [] { fs::create_directories("save/hero/inner"); }, "cannot replace \"save/hero\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("save");
        m_Errors->Clear();
        c.arrange();
        EXPECT_FALSE(SaveRunningPlayer());
        ASSERT_EQ(m_Errors->errors.size(), 1u);
        EXPECT_TRUE(m_Errors->Mentions(c.line)) << m_Errors->errors[0];
    }
    // What stood there is untouched, and no temporary file is left.
    EXPECT_TRUE(fs::is_directory("save/hero/inner"));
    EXPECT_EQ(std::distance(fs::directory_iterator("save"), fs::directory_iterator()), 1);

    fs::remove_all("save");
    EXPECT_TRUE(SaveRunningPlayer());
    PlayerRecord saved;
    ASSERT_TRUE(LoadPlayerRecord("hero", saved));
    EXPECT_TRUE(Same(saved, Veteran()));
    g_PlayerName.clear();
    g_PlayerRecord.Reset();
}

TEST_F(PlayerSave, NamesThatCouldLeaveTheSaveFolderAreRefused)
{
    struct Case {
        std::string name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", false},
        {"/", false},
        {"a/b", false},
        {"../escape", false},
        {"..", false},
        {".", false},
        {"tab\there", false},
        {"line\n", false},
        {std::string("nul\0x", 5), false},
        {"del\x7f", false},
        {std::string(33, 'x'), false},
        {std::string(32, 'x'), true},
        {"\xcd\xe6\xbc\xd2", true}, // GBK text
        {"..hidden", true},
        {"two words", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\"");
        EXPECT_EQ(IsValidPlayerName(c.name), c.valid);
        EXPECT_EQ(PlayerSavePath(c.name), c.valid ? "save/" + c.name : "");
        EXPECT_EQ(SavePlayerRecord(c.name, Veteran()), c.valid);

        PlayerRecord record = Veteran();
        int afterLoad = 0;
        EXPECT_EQ(LoadPlayerRecord(c.name, record, [&] { ++afterLoad; }), c.valid);
        EXPECT_EQ(afterLoad, 1);
        EXPECT_TRUE(Same(record, c.valid ? Veteran() : PlayerRecord()));
    }
    EXPECT_FALSE(fs::exists("escape"));
    EXPECT_FALSE(fs::exists("b"));
    EXPECT_EQ(m_Errors->errors.size(), 2 * 11u);
}

TEST(PlayerRecordFlags, IndexIsCheckedAgainstTheFiftyFlags)
{
    PlayerRecord record;
    EXPECT_TRUE(SetUnlockFlag(record, 0, 1));
    EXPECT_TRUE(SetUnlockFlag(record, 49, 1));
    EXPECT_FALSE(SetUnlockFlag(record, 50, 1));
    EXPECT_FALSE(SetUnlockFlag(record, -1, 1));
    EXPECT_EQ(GetUnlockFlag(record, 0), 1);
    EXPECT_EQ(GetUnlockFlag(record, 49), 1);
    EXPECT_EQ(GetUnlockFlag(record, 50), 0);
    EXPECT_EQ(GetUnlockFlag(record, -1), 0);
    PlayerRecord expected;
    expected.UnlockFlags[0] = 1;
    expected.UnlockFlags[49] = 1;
    EXPECT_TRUE(Same(record, expected));
}
