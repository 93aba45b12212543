/*
 * Turns a folder into a pak file. CollectPakFolder walks the folder into (entry name, source path)
 * pairs sorted by name. WritePak checks every name before writing anything. It then writes each
 * entry as a 72-byte header followed by the file's bytes. The header holds the name zero-padded to
 * 64 bytes, then the header's own file position and the data size, both as little-endian 32-bit
 * numbers. Output goes to out + ".tmp", which is renamed to out only once complete.
 */
#include "PakWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The 64 name bytes, then 4 for the offset and 4 for the size.
constexpr size_t kHeaderSize = 72;
constexpr size_t kNameSize = 64;
// Readers take offsets as signed 32-bit file positions.
constexpr uint64_t kMaxPakSize = 0x7FFFFFFFu;

void PutU32(char* p, uint32_t value)
{
    // Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        p[i] = char((value >> (8 * i)) & 0xFF);
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

std::vector<PakSource> CollectPakFolder(const std::string& dir, const std::vector<std::string>& skip)
{
    std::error_code error;
    if (!fs::is_directory(dir, error))
        throw std::runtime_error("not a folder: " + dir);
    std::vector<PakSource> sources;
    fs::recursive_directory_iterator it(dir, error);
    if (error)
        throw std::runtime_error("cannot read folder " + dir + ": " + error.message());
    // increment(error) stores its failure instead of throwing, so it is checked at the top of the
    // next round.
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            throw std::runtime_error("cannot read folder " + dir + ": " + error.message());
        if (!it->is_regular_file(error))
            continue;
        bool skipped = false;
        for (const std::string& path : skip) {
            std::error_code ignored;
            // The skip paths (the output and its temporary file) often do not exist yet; with the
            // error code that yields false instead of an exception.
            if (fs::equivalent(it->path(), path, ignored))
                skipped = true;
        }
        if (skipped)
            continue;
        // For example, dir/maps/a.xml becomes "maps/a.xml" on every platform.
        sources.push_back({it->path().lexically_relative(dir).generic_string(), it->path().string()});
    }
    std::sort(sources.begin(), sources.end(),
              [](const PakSource& a, const PakSource& b) { return a.Name < b.Name; });
    return sources;
}

void WritePak(const std::string& out, const std::vector<PakSource>& sources)
{
    std::set<std::string> seen;
    for (const PakSource& source : sources) {
        // At most 63 bytes, so the zeroed header always keeps at least one zero after the name.
        if (source.Name.empty() || source.Name.size() >= kNameSize)
            throw std::runtime_error("entry name must have 1 to 63 bytes: '" + source.Name + "'");
        // "Unit.xml" and "unit.xml" both insert "unit.xml", so the second one fails here.
        if (!seen.insert(Lower(source.Name)).second)
            throw std::runtime_error("two entries named '" + source.Name + "' when letter case is ignored");
    }

    const std::string temp = out + ".tmp";
    std::ofstream file(temp, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot write " + temp);
    try {
        // The position of the current entry's header. It starts at 0 and grows by 72 plus the data
        // size per entry.
        uint64_t offset = 0;
        std::vector<char> data;
        for (const PakSource& source : sources) {
            std::ifstream in(source.Path, std::ios::in | std::ios::binary);
            if (!in)
                throw std::runtime_error("cannot read " + source.Path);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (in.bad())
                throw std::runtime_error("cannot read " + source.Path);
            // Computed in 64 bits before writing, which also keeps the 32-bit casts below exact.
            if (offset + kHeaderSize + data.size() > kMaxPakSize)
                throw std::runtime_error("the pak would reach 2 GiB at " + source.Name);

            char header[kHeaderSize] = {};
            std::copy(source.Name.begin(), source.Name.end(), header);
            PutU32(header + kNameSize, uint32_t(offset));
            PutU32(header + kNameSize + 4, uint32_t(data.size()));
            file.write(header, kHeaderSize);
            file.write(data.data(), std::streamsize(data.size()));
            offset += kHeaderSize + data.size();
        }
        // Closing flushes, so a full disk shows up only in the check after it.
        file.close();
        if (!file)
            throw std::runtime_error("cannot write " + temp);
        std::error_code error;
        // The old pak at out stays whole until this single rename replaces it.
        fs::rename(temp, out, error);
        if (error)
            throw std::runtime_error("cannot rename " + temp + " to " + out + ": " + error.message());
    } catch (...) {
        // The stream is closed before the partial temporary file is removed; the error is then
        // rethrown unchanged.
        file.close();
        std::remove(temp.c_str());
        throw;
    }
}
