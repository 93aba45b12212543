#pragma once
// Reader of Windows cursor (.cur) and icon (.ico) files: the first image of the
// directory, stored as a bitmap of 1, 4, 8, 24 or 32 bits per pixel with its AND
// mask. Sizes and offsets are checked against the file; a malformed file gives
// no image, never a crash.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CursorImage {
    int Width = 0;
    int Height = 0;
    int HotspotX = 0; // cursors only; icons give 0
    int HotspotY = 0;
    std::vector<uint8_t> Rgba; // Width * Height pixels, top row first, R G B A bytes
};

// Decodes the first image of a .cur or .ico file held in memory.
std::optional<CursorImage> DecodeCursorFile(const std::vector<uint8_t>& bytes);
// Reads and decodes a file; nothing when it is missing or malformed.
std::optional<CursorImage> ReadCursorFile(const std::string& path);

// Encodes one image as a .cur file with a 32-bit bitmap (the tools and tests write
// cursors with it).
std::vector<uint8_t> EncodeCursorFile(const CursorImage& image);
