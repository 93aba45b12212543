#pragma once
// Conversions of the game's "ANSI" text, which is GBK, through iconv.
// Invalid or truncated sequences become U+FFFD (or '?' towards GBK); nothing throws.

#include <string>

// GBK bytes to UTF-32 code points.
std::u32string GbkToUtf32(const std::string& gbk);
// GBK bytes to UTF-8 bytes.
std::string GbkToUtf8(const std::string& gbk);
// UTF-8 bytes to GBK bytes (for literals in UTF-8 sources that join GBK text).
std::string Utf8ToGbk(const std::string& utf8);
