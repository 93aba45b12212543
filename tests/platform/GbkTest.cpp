#include <gtest/gtest.h>

#include "Gbk.h"

TEST(Gbk, ConvertsToUtf32)
{
    struct Case {
        std::string gbk;
        std::u32string expected;
    } cases[] = {
        {"", U""},
        {"A", U"A"},
        {"\xC4\xE3", U"\u4F60"},               // 你
        {"\xD4\xC6\xC0\xDD", U"\u4E91\u5792"}, // 云垒
        {"a\xC4\xE3z", U"a\u4F60z"},
        {"\xC4", U"\uFFFD"},                   // truncated lead byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(GbkToUtf32(c.gbk), c.expected) << c.gbk;
}

TEST(Gbk, RoundTripsThroughUtf8)
{
    const std::string utf8 = "\xE4\xBA\x91\xE5\x9E\x92 level 1"; // 云垒 level 1
    const std::string gbk = Utf8ToGbk(utf8);
    EXPECT_EQ(gbk, "\xD4\xC6\xC0\xDD level 1");
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(Gbk, UnconvertibleCharacterBecomesOneQuestionMark)
{
    EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b"); // an emoji has no GBK form
}
