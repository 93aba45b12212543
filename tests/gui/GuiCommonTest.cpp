// GBK text for CEGUI and the screens' common base.
#include <gtest/gtest.h>

#include <string>

#include "GAGUICommon.h"

// Each byte string goes through AnsiToGuiString and is rebuilt as UTF-32 code points for
// comparison. Null and empty give empty text, and ASCII passes unchanged. A lead byte with no
// second byte becomes U+FFFD, as does each byte that starts no character.
TEST(GuiCommon, AnsiToGuiStringConvertsGbk)
{
    struct Case {
        const char* gbk;
        std::u32string expected;
    };
    const Case cases[] = {
        {"", U""},
        {nullptr, U""},
        {"+$30", U"+$30"},
        {"\xd4\xc6\xc0\xdd", U"\u4e91\u5792"},     // 云垒
        {"a\xc4", U"a\ufffd"},                      // truncated lead byte
        {"\xff\xff" "b", U"\ufffd\ufffd" "b"},      // bytes that are no GBK
        {"\xa3\xba\xa3\xac", U"\uff1a\uff0c"},     // full-width punctuation
    };
    for (const Case& c : cases) {
        const CEGUI::String s = CGAGUICommon::AnsiToGuiString(c.gbk);
        std::u32string got;
        for (size_t i = 0; i < s.length(); ++i)
            got += static_cast<char32_t>(s[i]);
        EXPECT_EQ(got, c.expected) << (c.gbk ? c.gbk : "(null)");
    }
}

// Each two-byte input becomes one character. The first result is held by reference while the
// second conversion runs, and the join must still hold both, in order.
TEST(GuiCommon, TwoConvertedTextsJoinWithoutCopying)
{
    const CEGUI::String& first = CGAGUICommon::AnsiToGuiString("\xd4\xc6");
    const CEGUI::String joined = first + CGAGUICommon::AnsiToGuiString("\xc0\xdd");
    ASSERT_EQ(joined.length(), 2u);
    EXPECT_EQ(joined[0], 0x4e91u);
    EXPECT_EQ(joined[1], 0x5792u);
}
