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

// Whatever has no GBK form, or is no UTF-8 at all, becomes one '?' per character
// (per byte where no character can be made out), and the text after it goes on.
TEST(Gbk, EachUnconvertibleCharacterOrStrayByteBecomesOneQuestionMark)
{
    struct Case {
        const char* what;
        std::string utf8;
        std::string gbk;
    } cases[] = {
        {"2-byte character", "a\xD7\x90" "b", "a?b"},              // Hebrew alef
        {"3-byte character", "a\xE0\xB8\x81" "b", "a?b"},          // Thai ko kai
        {"two in a row", "\xD7\x90\xE0\xB8\x81\xE4\xBA\x91", "??\xD4\xC6"},
        {"stray continuation byte", "a\x80" "b", "a?b"},
        {"cut at the end", "a\xE4\xBA", "a?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.what;
    EXPECT_EQ(GbkToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

// Texts longer than one conversion buffer come through whole.
TEST(Gbk, LongTextConvertsWhole)
{
    std::string utf8, gbk;
    std::u32string utf32;
    for (int i = 0; i < 1500; ++i) {
        utf8 += i % 3 ? "\xE4\xBA\x91" : "x"; // 云 or x
        gbk += i % 3 ? "\xD4\xC6" : "x";
        utf32 += i % 3 ? U'\u4E91' : U'x';
    }
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(GbkToUtf32(gbk), utf32);
}
