#pragma once
// Writing the generators' output files. A failure is reported on standard error as
// "<tool>: cannot write <path>" and returned as false, so that the build step fails.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes the bytes to path, replacing the file.
bool WriteFile(const std::string& path, const void* data, size_t size);
// Writes the text or bytes to path, replacing the file.
bool WriteFile(const std::string& path, std::string_view bytes);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The image row a TGA's pixel data starts with.
enum class TgaOrigin { Bottom, Top };

// Writes an uncompressed true-colour TGA of width x height texels, `channels` (3: BGR,
// 4: BGRA) bytes each, rows in `pixels` starting at `origin`.
bool WriteTga(const std::string& path, int width, int height, int channels, TgaOrigin origin,
              const std::vector<uint8_t>& pixels);
