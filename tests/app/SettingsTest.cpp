/*
 * Tests reading and writing game settings from the fixture's file kFile, which Write fills. A
 * missing file gives defaults, keys are decimal and matched regardless of case, single keys can be
 * written back without disturbing the others, and ranged keys are clamped to their ends.
 */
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
    // vol is the only key that defaults to something other than 0.
    EXPECT_EQ(s.vol, 50);
    EXPECT_EQ(ReadGameSetting("vol", kFile), 50);
    // A missing update file gives version 0.
    EXPECT_EQ(ReadLocalVersion("no-update.cfg"), 0);
}

TEST_F(Settings, KeysReadAndWrittenAsDecimalText)
{
    // "VOL" in capitals with a leading zero: read as decimal 75, not octal.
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
    // Writing vol and full leaves other keys as they were.
    EXPECT_EQ(ReadGameSetting("Shadow", kFile), 2);
}

// The keys with a range keep their end values and bring values past an end back to it.
TEST_F(Settings, RangedKeysKeepTheirEndsAndClampBeyond)
{
    // Each case's text goes under [system]. Ranges are vol 0–100, ogrelog 0–3 and ceguilog 0–4;
    // the cases test each end, one past each end and a value just inside.
    struct Case {
        const char* text;
        int vol, ogrelog, ceguilog;
    } cases[] = {
        {"vol=0\nogrelog=0\nceguilog=0\n", 0, 0, 0},
        {"vol=100\nogrelog=3\nceguilog=4\n", 100, 3, 4},
        {"vol=101\nogrelog=4\nceguilog=5\n", 100, 3, 4},
        {"vol=-1\nogrelog=-1\nceguilog=-1\n", 0, 0, 0},
        {"vol=99\nogrelog=2\nceguilog=3\n", 99, 2, 3},
    };
    for (const Case& c : cases) {
        Write(("[system]\n" + std::string(c.text)).c_str());
        const GameSettings s = ReadGameSettings(kFile);
        EXPECT_EQ(s.vol, c.vol) << c.text;
        EXPECT_EQ(s.ogrelog, c.ogrelog) << c.text;
        EXPECT_EQ(s.ceguilog, c.ceguilog) << c.text;
        // Reading a single key clamps it the same way.
        EXPECT_EQ(ReadGameSetting("vol", kFile), c.vol) << c.text;
    }
}
