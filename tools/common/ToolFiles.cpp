/*
 * Writes generator output files. The WriteFile overloads all funnel into the pointer-and-size
 * version, which reports a failure on standard error under the running program's short name and
 * returns false. WriteTga prepends an 18-byte uncompressed TGA header to the pixels and writes
 * through WriteFile.
 */
#include "ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    // If opening fails the stream is already failed and the write does nothing; the single check
    // after close catches both cases.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes: a full disk shows only then.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", program_invocation_short_name, path.c_str());
        return false;
    }
    return true;
}

bool WriteFile(const std::string& path, std::string_view bytes) { return WriteFile(path, bytes.data(), bytes.size()); }

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteFile(path, bytes.data(), bytes.size());
}

bool WriteTga(const std::string& path, int width, int height, int channels, TgaOrigin origin,
              const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> file(18, 0);
    file[2] = 2; // uncompressed true colour
    // Sizes are 16-bit little-endian: a width of 300 gives bytes 44 and 1.
    file[12] = static_cast<uint8_t>(width);
    file[13] = static_cast<uint8_t>(width >> 8);
    file[14] = static_cast<uint8_t>(height);
    file[15] = static_cast<uint8_t>(height >> 8);
    // Bits per pixel: 3 channels give 24, 4 give 32.
    file[16] = static_cast<uint8_t>(channels * 8);
    // Alpha bits, and bit 5 for rows stored from the top.
    file[17] = static_cast<uint8_t>((channels == 4 ? 8 : 0) | (origin == TgaOrigin::Top ? 0x20 : 0));
    file.insert(file.end(), pixels.begin(), pixels.end());
    return WriteFile(path, file);
}
