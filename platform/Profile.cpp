/*
 * Reads and writes profile files by re-reading the whole file on each call, so every read sees the
 * latest write. ReadLines splits the file, IsSectionLine and SplitKeyLine classify each line, and
 * FindValue returns the first matching key of a matching section. Writing rebuilds the line list
 * with the key replaced, dropped or inserted. It then replaces the file through a temporary copy.
 */
#include "Profile.h"

#include <cstdio>
#include <fstream>
#include <strings.h>
#include <vector>

namespace {

std::string Trim(const std::string& s)
{
    // All-blank text trims to empty.
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A missing file reads as no lines.
std::vector<std::string> ReadLines(const char* file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Both CRLF and LF line ends are read.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsSectionLine(const std::string& line, std::string* name)
{
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    // Text after the first ']' is ignored.
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
}

bool SplitKeyLine(const std::string& line, std::string* key, std::string* value)
{
    // Splits at the first '=', so a value may itself contain '='; lines without one, or with an
    // empty key, are skipped.
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    *key = Trim(line.substr(0, eq));
    *value = Trim(line.substr(eq + 1));
    return !key->empty();
}

bool FindValue(const char* section, const char* key, const char* file, std::string* value)
{
    bool inSection = false;
    for (const std::string& line : ReadLines(file)) {
        std::string name, k, v;
        if (IsSectionLine(line, &name)) {
            // Every section of that name is searched, so the first match in file order wins.
            inSection = SameName(name, section);
            continue;
        }
        if (inSection && SplitKeyLine(line, &k, &v) && SameName(k, key)) {
            *value = v;
            return true;
        }
    }
    return false;
}

} // namespace

unsigned int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file)
{
    std::string text;
    if (!FindValue(section, key, file, &text))
        return static_cast<unsigned int>(defaultValue);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Decimal only: "010" is ten, as Windows reads it.
    unsigned int value = 0;
    // Digits stop at the first other character: "12abc" gives 12, "abc" gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<unsigned int>(text[i] - '0');
    // Negation and overflow wrap modulo 2^32: "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

std::string GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    const char* file)
{
    std::string text;
    if (FindValue(section, key, file, &text))
        return text;
    return defaultValue ? std::string(defaultValue) : std::string();
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file)
{
    const std::vector<std::string> lines = ReadLines(file);
    std::vector<std::string> out;
    bool inSection = false, sectionSeen = false, written = false;
    size_t sectionEnd = 0;
    for (const std::string& line : lines) {
        std::string name, k, v;
        if (IsSectionLine(line, &name)) {
            // Leaving the section records where the next header starts in out; with repeated
            // sections, the last one's end is kept.
            if (inSection && !written)
                sectionEnd = out.size();
            inSection = SameName(name, section);
            sectionSeen = sectionSeen || inSection;
            out.push_back(line);
            continue;
        }
        // Only the first match is replaced or, for a null value, removed; later duplicates are
        // copied unchanged.
        if (inSection && !written && SplitKeyLine(line, &k, &v) && SameName(k, key)) {
            if (value)
                out.push_back(k + "=" + value);
            written = true;
            continue;
        }
        out.push_back(line);
    }
    // A section that runs to the end of the file ends at the end of out.
    if (inSection && !written)
        sectionEnd = out.size();
    if (!written && value) {
        if (sectionSeen) {
            // Keep the new key inside its section, before any trailing blank lines.
            while (sectionEnd > 0 && Trim(out[sectionEnd - 1]).empty())
                --sectionEnd;
            out.insert(out.begin() + static_cast<long>(sectionEnd), std::string(key) + "=" + value);
        } else {
            // A missing section is appended at the end of the file.
            out.push_back(std::string("[") + section + "]");
            out.push_back(std::string(key) + "=" + value);
        }
    }
    // Write beside the file and rename over it, so a failed write keeps the old settings.
    std::string tmp = std::string(file) + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        if (!o)
            return false;
        for (const std::string& line : out)
            o << line << "\r\n";
        if (!o.flush())
            return false;
    }
    // On POSIX systems, rename replaces an existing file in one step.
    return std::rename(tmp.c_str(), file) == 0;
}
