/*
 * Converts GBK text to UTF-8 or UTF-32, and UTF-8 to GBK, through iconv. Convert drives one
 * descriptor over the input through a 1 KB buffer. On a bad or truncated sequence it appends a
 * replacement and skips ahead. The public functions choose the encodings and the replacement, and
 * GbkToUtf32 packs the little-endian output into code points.
 */
#include "Gbk.h"

#include <cerrno>
#include <iconv.h>

namespace {

// 110xxxxx leads two bytes, 1110xxxx three, 11110xxx four; anything else, including a stray
// continuation byte, counts as one.
size_t Utf8SequenceLength(unsigned char lead)
{
    if ((lead >> 5) == 6)
        return 2;
    if ((lead >> 4) == 14)
        return 3;
    if ((lead >> 3) == 30)
        return 4;
    return 1;
}

// Converts with one iconv descriptor; a byte that cannot be converted is
// replaced by `bad` (in the target encoding) and skipped.
std::string Convert(const char* to, const char* from, const std::string& in, const std::string& bad,
                    bool utf8Input)
{
    iconv_t cd = iconv_open(to, from);
    // An unavailable conversion yields an empty string.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();
    std::string out;
    out.reserve(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof(buffer);
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (r == static_cast<size_t>(-1)) {
            // The buffer filled up; what fit is already appended, so loop again with an empty
            // buffer.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (truncated at the end): replace and move on.
            out += bad;
            // A bad UTF-8 character is skipped whole, so it becomes one '?'.
            size_t skip = utf8Input ? Utf8SequenceLength(static_cast<unsigned char>(*src)) : 1;
            if (skip > srcLeft)
                skip = srcLeft;
            src += skip;
            srcLeft -= skip;
        }
    }
    // Flush any shift state.
    char* dst = buffer;
    size_t dstLeft = sizeof(buffer);
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    iconv_close(cd);
    return out;
}

} // namespace

std::u32string GbkToUtf32(const std::string& gbk)
{
    const char32_t replacement = 0xFFFD;
    std::string bad(reinterpret_cast<const char*>(&replacement), sizeof(replacement));
    std::string bytes = Convert("UTF-32LE", "GBK", gbk, bad, false);
    std::u32string out;
    out.reserve(bytes.size() / 4);
    // A trailing group of fewer than 4 bytes is dropped.
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data() + i);
        out.push_back(static_cast<char32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)));
    }
    return out;
}

std::string GbkToUtf8(const std::string& gbk) { return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", false); }

std::string Utf8ToGbk(const std::string& utf8) { return Convert("GBK", "UTF-8", utf8, "?", true); }
