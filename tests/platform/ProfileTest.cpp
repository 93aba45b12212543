#include <gtest/gtest.h>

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

TEST_F(ProfileTest, NullValueDeletesKey)
{
    WritePrivateProfileStringA("system", "vol", "10", kFile);
    WritePrivateProfileStringA("system", "vol", nullptr, kFile);
    EXPECT_EQ(GetPrivateProfileIntA("system", "vol", 50, kFile), 50u);
}

TEST_F(ProfileTest, UnwritableFolderReportsFailure)
{
    EXPECT_FALSE(WritePrivateProfileStringA("system", "vol", "1", "no/such/folder/game.cfg"));
}
