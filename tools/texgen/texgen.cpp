// Writes the demo terrain textures as PNG into the folder given as argument:
// terrain_grass.png and terrain_lane.png (the demo map's detail layers) and
// terrain_base.png (what the terrain materials show where a map names no blend
// texture). 256 x 256 RGBA, opaque, tiling seamlessly.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <zlib.h>

#include "ToolFiles.h"

namespace {

constexpr int kSize = 256;

struct Rgb {
    float r, g, b;
};

// Value noise on a lattice of `cells` per side that wraps, so the texture tiles.
float Hash(int x, int y, int seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

float Noise(float u, float v, int cells, int seed)
{
    const float x = u * cells, y = v * cells;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto at = [&](int i, int j) { return Hash(((i % cells) + cells) % cells, ((j % cells) + cells) % cells, seed); };
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

float Fractal(float u, float v, int seed)
{
    return 0.5f * Noise(u, v, 8, seed) + 0.3f * Noise(u, v, 16, seed + 1) + 0.2f * Noise(u, v, 64, seed + 2);
}

using Painter = Rgb (*)(float u, float v);

Rgb Grass(float u, float v)
{
    const float n = Fractal(u, v, 11);
    const float blades = Noise(u, v, 128, 17);
    return {0.20f + 0.12f * n, 0.45f + 0.25f * n + 0.08f * blades, 0.12f + 0.08f * n};
}

Rgb Lane(float u, float v)
{
    // Packed earth with a few pebbles: warm and clearly apart from the grass.
    const float n = Fractal(u, v, 23);
    const float pebble = Noise(u, v, 48, 29) > 0.82f ? 0.12f : 0.0f;
    return {0.62f + 0.15f * n + pebble, 0.48f + 0.12f * n + pebble, 0.30f + 0.08f * n + pebble};
}

Rgb Base(float u, float v)
{
    const float n = Fractal(u, v, 31);
    return {0.36f + 0.10f * n, 0.40f + 0.12f * n, 0.22f + 0.06f * n};
}

uint8_t Byte(float f) { return static_cast<uint8_t>(std::lround(std::fmin(1.0f, std::fmax(0.0f, f)) * 255.0f)); }

void Chunk(std::string& png, const char* type, const std::string& data)
{
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int k = 3; k >= 0; --k)
        png.push_back(static_cast<char>(length >> (8 * k)));
    const std::string body = std::string(type, 4) + data;
    png += body;
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int k = 3; k >= 0; --k)
        png.push_back(static_cast<char>(crc >> (8 * k)));
}

bool WritePng(const std::string& path, Painter paint)
{
    std::string raw;
    for (int y = 0; y < kSize; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < kSize; ++x) {
            const Rgb c = paint(static_cast<float>(x) / kSize, static_cast<float>(y) / kSize);
            raw.push_back(static_cast<char>(Byte(c.r)));
            raw.push_back(static_cast<char>(Byte(c.g)));
            raw.push_back(static_cast<char>(Byte(c.b)));
            raw.push_back(static_cast<char>(255));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::string header;
    for (uint32_t v : {static_cast<uint32_t>(kSize), static_cast<uint32_t>(kSize)})
        for (int k = 3; k >= 0; --k)
            header.push_back(static_cast<char>(v >> (8 * k)));
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return WriteFile(path, png);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: texgen <output folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const bool ok = WritePng(dir + "terrain_grass.png", Grass) && WritePng(dir + "terrain_lane.png", Lane) &&
                    WritePng(dir + "terrain_base.png", Base);
    return ok ? 0 : 1;
}
