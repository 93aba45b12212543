// Writes the demo terrain textures as PNG into the folder given as argument:
// terrain_grass.png and terrain_field.png (the demo map's detail layers) and
// terrain_base.png (what the terrain materials show where a map names no blend
// texture). RGBA, opaque. Grass and base tile seamlessly; the field is the
// picture of the one terrain tile that holds the lanes (DemoField.h), grass at
// its edges exactly as the grass layer draws it, so that it joins the tiles
// around it without a seam.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <zlib.h>

#include "DemoField.h"
#include "ToolFiles.h"

namespace {

constexpr int kSize = 256;
// The field picture: 16 texels a world unit, so that its lines stay sharp at the camera.
constexpr int kFieldSize = 512;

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

Rgb Mix(const Rgb& a, const Rgb& b, float t)
{
    t = std::fmin(1.0f, std::fmax(0.0f, t));
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scaled(const Rgb& c, float k) { return {c.r * k, c.g * k, c.b * k}; }

// 1 on a line of the given half width round every multiple of `step`, fading out.
float Line(float value, float step, float halfWidth)
{
    const float d = std::fabs(value - step * std::round(value / step));
    return std::fmax(0.0f, 1.0f - d / halfWidth);
}

// Stones of `w` x `h` world units in rows offset by half a stone, with mortar.
Rgb Stones(float x, float z, float w, float h, const Rgb& stone, const Rgb& mortar, int seed)
{
    const float row = std::floor(z / h);
    const float sx = x / w + (static_cast<int>(row) % 2 ? 0.5f : 0.0f);
    const float col = std::floor(sx);
    const float fx = sx - col, fz = z / h - row;
    const float edge = std::fmin(std::fmin(fx, 1.0f - fx) * w, std::fmin(fz, 1.0f - fz) * h);
    const float shade = 0.85f + 0.3f * Hash(static_cast<int>(col) & 1023, static_cast<int>(row) & 1023, seed);
    const float grain = 0.9f + 0.2f * Noise(x / 32.0f, z / 32.0f, 64, seed + 1);
    return Mix(mortar, Scaled(stone, shade * grain), (edge - 0.04f) / 0.05f);
}

// The field, world x and z across the picture's tile; see DemoField.h.
Rgb Field(float u, float v)
{
    using namespace DemoField;
    const Rgb grass = Grass(u, v);
    const float x = kPictureOriginX + u * kPictureWorldSize, z = kPictureOriginZ + v * kPictureWorldSize;
    const float laneTop = kLaneFirstZ, laneBottom = kLaneLastZ + 1;
    const float vergeTop = kVergeFirstZ, vergeBottom = kVergeLastZ + 1;
    if (z < vergeTop || z >= vergeBottom)
        return grass;
    // East of the entry the field fades into the grass well before the tile's edge.
    const float fade = std::fmin(1.0f, std::fmax(0.0f, (x - 57.0f) / 4.0f + 0.3f * (Fractal(u, v, 41) - 0.5f)));
    const float dirt = Fractal(u, v, 23);
    Rgb c;
    if (z < laneTop || z >= laneBottom) {
        // The verges: darker, trimmed grass behind a pale kerb along the lanes.
        const Rgb verge = {0.16f + 0.08f * dirt, 0.33f + 0.1f * dirt, 0.12f + 0.05f * dirt};
        const float kerb = std::fmax(Line(z - laneTop, 100.0f, 0.22f), Line(z - laneBottom, 100.0f, 0.22f));
        c = Mix(verge, Rgb{0.78f, 0.76f, 0.7f}, kerb * 1.5f);
    } else {
        const int lane = static_cast<int>((z - laneTop) / kLaneWidth);
        const float inLane = z - laneTop - static_cast<float>(lane * kLaneWidth);
        const float border = Line(inLane, static_cast<float>(kLaneWidth), 0.14f);
        if (x < kDefenceFirstX) {
            // The keep's paving behind the line.
            c = Stones(x, z, 1.0f, 0.66f, {0.62f, 0.6f, 0.55f}, {0.35f, 0.34f, 0.3f}, 5);
        } else if (x < kOpenFirstX) {
            // The defence line: red brick, dark edges, clearly apart from both sides.
            c = Stones(x, z, 0.66f, 0.5f, {0.66f, 0.2f, 0.14f}, {0.3f, 0.1f, 0.08f}, 7);
            c = Mix(c, Rgb{0.22f, 0.06f, 0.05f},
                    std::fmax(Line(x - kDefenceFirstX, 100.0f, 0.16f), Line(x - kOpenFirstX, 100.0f, 0.16f)));
        } else {
            // Packed earth, every other lane lighter, where units are placed; darker,
            // trampled ground at the enemies' entry.
            const bool open = x <= kOpenLastX + 1;
            const Rgb light = open ? Rgb{0.74f, 0.6f, 0.4f} : Rgb{0.55f, 0.4f, 0.3f};
            const Rgb dark = open ? Rgb{0.62f, 0.49f, 0.31f} : Rgb{0.46f, 0.33f, 0.25f};
            const float pebble = Noise(u, v, 96, 29) > 0.8f ? 0.08f : 0.0f;
            c = lane % 2 ? dark : light;
            c = {c.r * (0.9f + 0.2f * dirt) + pebble, c.g * (0.9f + 0.2f * dirt) + pebble,
                 c.b * (0.9f + 0.2f * dirt) + pebble};
            // Lane borders, and small ticks where the cells of the open ground meet.
            float mark = border;
            if (open) {
                const float tick = Line(x, 2.0f, 0.07f) * Line(inLane, static_cast<float>(kLaneWidth), 0.35f);
                mark = std::fmax(mark, tick);
            }
            c = Mix(c, Rgb{0.3f, 0.22f, 0.14f}, mark * (open ? 0.9f : 0.6f));
            // The entry begins at a worn line of darker earth.
            c = Mix(c, Rgb{0.32f, 0.2f, 0.15f}, Line(x - kEntryFirstX, 100.0f, 0.12f) * 0.8f);
        }
    }
    return Mix(c, grass, fade);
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

// Texel (x, y) of a picture of `size` texels a side shows (u, v) = its centre
// over the size; the first row is v = 0, as the terrain reads it.
bool WritePng(const std::string& path, Painter paint, int size = kSize)
{
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < size; ++x) {
            const Rgb c = paint((static_cast<float>(x) + 0.5f) / size, (static_cast<float>(y) + 0.5f) / size);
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
    for (uint32_t v : {static_cast<uint32_t>(size), static_cast<uint32_t>(size)})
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
    const bool ok = WritePng(dir + "terrain_grass.png", Grass) && WritePng(dir + "terrain_field.png", Field, kFieldSize) &&
                    WritePng(dir + "terrain_base.png", Base);
    return ok ? 0 : 1;
}
