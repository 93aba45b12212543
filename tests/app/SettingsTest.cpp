#include <gtest/gtest.h>

#include "GASettings.h"
#include "common/TestFileFixture.h"

namespace {

using Settings = TestFileFixture;

} // namespace

TEST_F(Settings, MissingFileGivesEveryDefault)
{
    GameSettings s = ReadGameSettings(kFile);
    EXPECT_EQ(s.Debug, 0);
    EXPECT_EQ(s.Shadow, 0);
    EXPECT_EQ(s.ogrelog, 0);
    EXPECT_EQ(s.ceguilog, 0);
    EXPECT_EQ(s.full, 0);
    EXPECT_EQ(s.Bloom, 0);
    EXPECT_EQ(s.Water, 0);
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.vol, 50);
    EXPECT_EQ(ReadGameSetting("vol", kFile), 50);
    EXPECT_EQ(ReadLocalVersion("no-update.cfg"), 0);
}

TEST_F(Settings, KeysReadAndWrittenAsDecimalText)
{
    Write("[system]\nfull=1\nVOL=075\nShadow=2\n[update]\nLocalVersion=12\n");
    GameSettings s = ReadGameSettings(kFile);
    EXPECT_EQ(s.full, 1);
    EXPECT_EQ(s.vol, 75); // base 10, names without regard to case
    EXPECT_EQ(s.Shadow, 2);
    EXPECT_EQ(s.Water, 0);
    EXPECT_EQ(ReadLocalVersion(kFile), 12);

    ASSERT_TRUE(WriteGameSetting("vol", 30, kFile));
    ASSERT_TRUE(WriteGameSetting("full", 0, kFile));
    EXPECT_EQ(ReadGameSetting("vol", kFile), 30);
    EXPECT_EQ(ReadGameSetting("full", kFile), 0);
    EXPECT_EQ(ReadGameSetting("Shadow", kFile), 2);
}
