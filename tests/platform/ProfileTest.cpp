#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Profile.h"
#include "common/TestFileFixture.h"

namespace {

using ProfileTest = TestFileFixture;

} // namespace

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesDefault)
{
    EXPECT_EQ(GetPrivateProfileIntA("system", "vol", 50, kFile), 50u);
    Write("[other]\r\nvol=7\r\n[system]\r\nDebug=1\r\n");
    EXPECT_EQ(GetPrivateProfileIntA("system", "vol", 50, kFile), 50u);
    EXPECT_EQ(GetPrivateProfileIntA("nosection", "Debug", 3, kFile), 3u);
    EXPECT_EQ(GetPrivateProfileIntA("SYSTEM", "debug", 0, kFile), 1u);
}

TEST_F(ProfileTest, ReadsDecimalText)
{
    Write("[system]\nA=010\nB= 42 \nC=-3\nD=abc\nE=12xyz\n");
    struct Case {
        const char* key;
        unsigned int expected;
    } cases[] = {{"A", 10u}, {"B", 42u}, {"C", static_cast<unsigned int>(-3)}, {"D", 0u}, {"E", 12u}};
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileIntA("system", c.key, 99, kFile), c.expected) << c.key;
}

// Blanks around names, values and brackets do not count; the first line of a key
// counts; a key before any section belongs to none; a value may hold '='.
TEST_F(ProfileTest, NamesAndValuesAreTrimmedAndTheFirstLineCounts)
{
    Write("loose=4\r\n"
          "  [ System ]  \r\n"
          "\tA = 7 \r\n"
          "B=+5\r\n"
          "C=9\r\n"
          "D=\r\n"
          "A=8\r\n"
          "=6\r\n"
          "no equals sign\r\n"
          "Path=a=b \r\n"
          "[]\r\n"
          "E=1\r\n"
          "[other]\r\n"
          "F=2\r\n");
    struct Case {
        const char* section;
        const char* key;
        unsigned int expected; // 99: the default
        const char* text;      // GetPrivateProfileString, default "?"
    } cases[] = {
        {"system", "A", 7u, "7"},     {"system", "B", 5u, "+5"},   {"system", "C", 9u, "9"},
        {"system", "D", 0u, ""},      {"system", "loose", 99u, "?"}, {"system", "", 99u, "?"},
        {"system", "Path", 0u, "a=b"}, {"system", "E", 99u, "?"},  {"", "E", 1u, "1"},
        {"other", "F", 2u, "2"},      {"other", "A", 99u, "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, 99, kFile), c.expected);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "?", kFile), c.text);
    }
    EXPECT_EQ(GetPrivateProfileString("system", "missing", nullptr, kFile), "");
}

TEST_F(ProfileTest, WrittenValuesReadBackAndKeepTheRest)
{
    ASSERT_TRUE(WritePrivateProfileStringA("system", "full", "1", kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("system", "vol", "75", kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("update", "LocalVersion", "3", kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("system", "full", "0", kFile));
    EXPECT_EQ(GetPrivateProfileIntA("system", "full", 5, kFile), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("system", "vol", 50, kFile), 75u);
    EXPECT_EQ(GetPrivateProfileIntA("update", "LocalVersion", 0, kFile), 3u);
    EXPECT_EQ(GetPrivateProfileString("system", "vol", "", kFile), "75");

    std::ifstream in(kFile);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "[system]\r\nfull=0\r\nvol=75\r\n[update]\r\nLocalVersion=3\r\n");

    // A new key of a section that another follows goes inside its own section.
    ASSERT_TRUE(WritePrivateProfileStringA("system", "Debug", "1", kFile));
    EXPECT_EQ(GetPrivateProfileIntA("system", "Debug", 0, kFile), 1u);
    std::ifstream again(kFile);
    all.assign((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "[system]\r\nfull=0\r\nvol=75\r\nDebug=1\r\n[update]\r\nLocalVersion=3\r\n");
}

// A null value deletes the key alone; deleting what is not there changes nothing and
// adds no section.
TEST_F(ProfileTest, NullValueDeletesKey)
{
    WritePrivateProfileStringA("system", "vol", "10", kFile);
    WritePrivateProfileStringA("system", "full", "1", kFile);
    WritePrivateProfileStringA("system", "vol", nullptr, kFile);
    EXPECT_EQ(GetPrivateProfileIntA("system", "vol", 50, kFile), 50u);
    EXPECT_EQ(GetPrivateProfileIntA("system", "full", 0, kFile), 1u);
    ASSERT_TRUE(WritePrivateProfileStringA("system", "missing", nullptr, kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("update", "missing", nullptr, kFile));
    std::ifstream in(kFile, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "[system]\r\nfull=1\r\n");
}

// A new key goes at the end of its section's lines, before the blank lines that
// part it from the next section; a replaced line keeps its place and the key its
// spelling; comments stay as they were.
TEST_F(ProfileTest, WritingKeepsTheFileLaidOut)
{
    Write("; settings\r\n[system]\r\nvol=1\r\n\r\n\r\n[update]\r\nX=1\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("system", "full", "1", kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("update", "Y", "2", kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("SYSTEM", "VOL", "3", kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("system", "gone", nullptr, kFile));
    std::ifstream in(kFile, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "; settings\r\n[system]\r\nvol=3\r\nfull=1\r\n\r\n\r\n[update]\r\nX=1\r\nY=2\r\n");
}

TEST_F(ProfileTest, UnwritableFolderReportsFailure)
{
    EXPECT_FALSE(WritePrivateProfileStringA("system", "vol", "1", "no/such/folder/game.cfg"));
}

// Only a line that starts with '[' and closes it opens a section: a key whose value
// holds ']' (or '[' further in), or a bracket left open, leaves the keys after it in
// their section, as Windows reads them, for reading and writing.
TEST_F(ProfileTest, BracketsInsideAKeyLineOpenNoSection)
{
    Write("[system]\r\nTitle=level]2\r\nName=a[b]c\r\n[broken\r\nvol=5\r\n[other]\r\nvol=9\r\n");
    EXPECT_EQ(GetPrivateProfileIntA("system", "vol", 0, kFile), 5u);
    EXPECT_EQ(GetPrivateProfileString("system", "Title", "", kFile), "level]2");
    EXPECT_EQ(GetPrivateProfileString("system", "Name", "", kFile), "a[b]c");
    EXPECT_EQ(GetPrivateProfileString("level", "2", "none", kFile), "none");
    EXPECT_EQ(GetPrivateProfileString("broken", "vol", "none", kFile), "none");
    ASSERT_TRUE(WritePrivateProfileStringA("system", "vol", "6", kFile));
    EXPECT_EQ(GetPrivateProfileIntA("system", "vol", 0, kFile), 6u);
    EXPECT_EQ(GetPrivateProfileIntA("other", "vol", 0, kFile), 9u);
}
