// Writes the game's mouse cursor ("cursor.cur": a 32 x 32 arrow with alpha, hotspot
// at its tip) and the window icon (an .ico holding a 32 x 32 and a 16 x 16 emblem:
// a white rampart under a cloud on a blue disc with a gold rim).
//
// Usage: cursorgen <cursor file> <icon file>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "CursorFile.h"
#include "ToolFiles.h"

namespace {

struct Point {
    float X;
    float Y;
};

// A colour with straight alpha, every channel 0..1.
struct Colour {
    float R = 0, G = 0, B = 0, A = 0;
};

// Source-over onto what lies below, straight alpha in and out.
Colour Over(const Colour& top, const Colour& below)
{
    const float a = top.A + below.A * (1 - top.A);
    if (a <= 0)
        return {};
    auto mix = [&](float t, float b) { return (t * top.A + b * below.A * (1 - top.A)) / a; };
    return {mix(top.R, below.R), mix(top.G, below.G), mix(top.B, below.B), a};
}

Colour Rgb(int hex, float alpha = 1)
{
    return {((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f, alpha};
}

bool InsidePolygon(const std::vector<Point>& poly, Point p)
{
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point& a = poly[i];
        const Point& b = poly[j];
        if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < (b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y) + a.X)
            inside = !inside;
    }
    return inside;
}

float DistanceToOutline(const std::vector<Point>& poly, Point p)
{
    float best = 1e9f;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const float dx = poly[i].X - poly[j].X;
        const float dy = poly[i].Y - poly[j].Y;
        const float len2 = dx * dx + dy * dy;
        float t = len2 > 0 ? ((p.X - poly[j].X) * dx + (p.Y - poly[j].Y) * dy) / len2 : 0;
        t = std::clamp(t, 0.0f, 1.0f);
        const float ex = poly[j].X + t * dx - p.X;
        const float ey = poly[j].Y + t * dy - p.Y;
        best = std::min(best, std::sqrt(ex * ex + ey * ey));
    }
    return best;
}

// Renders a picture given as a colour at each point of a side x side design square,
// averaging 4 x 4 samples per pixel so that edges stay smooth at 16 x 16 too.
template <typename Shade>
CursorImage Render(int size, float designSide, Shade shade)
{
    constexpr int kSamples = 4;
    CursorImage image;
    image.Width = size;
    image.Height = size;
    image.Rgba.resize(static_cast<size_t>(size) * size * 4);
    const float scale = designSide / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Averaged premultiplied, so that transparent samples add no colour.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Point p{(x + (sx + 0.5f) / kSamples) * scale, (y + (sy + 0.5f) / kSamples) * scale};
                    const Colour c = shade(p);
                    r += c.R * c.A;
                    g += c.G * c.A;
                    b += c.B * c.A;
                    a += c.A;
                }
            }
            uint8_t* out = &image.Rgba[(static_cast<size_t>(y) * size + x) * 4];
            auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            out[0] = a > 0 ? byte(r / a) : 0;
            out[1] = a > 0 ? byte(g / a) : 0;
            out[2] = a > 0 ? byte(b / a) : 0;
            out[3] = byte(a / (kSamples * kSamples));
        }
    }
    return image;
}

// The tip sits on the centre of pixel (1, 1): the outline around it stays inside
// the image and the hotspot pixel is the one the tip covers.
constexpr int kCursorHotspot = 1;

CursorImage DrawCursor()
{
    const float tip = kCursorHotspot + 0.5f;
    const float k = 1.35f;
    std::vector<Point> arrow;
    for (Point p : {Point{0, 0}, Point{0, 16}, Point{4, 12}, Point{7, 19}, Point{9, 18}, Point{6, 11}, Point{11, 11}})
        arrow.push_back({tip + p.X * k, tip + p.Y * k});

    const float outline = 1.1f;
    const Point shadowOffset{1.5f, 1.5f};
    CursorImage image = Render(32, 32, [&](Point p) {
        Colour c;
        const Point s{p.X - shadowOffset.X, p.Y - shadowOffset.Y};
        if (InsidePolygon(arrow, s) || DistanceToOutline(arrow, s) < outline)
            c = Rgb(0x000000, 0.35f);
        const bool inside = InsidePolygon(arrow, p);
        const float edge = DistanceToOutline(arrow, p);
        if (inside && edge >= outline) {
            // A faint cool tint toward the tail keeps the white from looking flat.
            const float t = std::clamp((p.Y - tip) / (19 * k), 0.0f, 1.0f);
            c = Over(Colour{1 - 0.09f * t, 1 - 0.09f * t, 1, 1}, c);
        } else if (inside || edge < outline) {
            c = Over(Rgb(0x14233C), c);
        }
        return c;
    });
    image.HotspotX = kCursorHotspot;
    image.HotspotY = kCursorHotspot;
    return image;
}

Colour ShadeEmblem(Point p)
{
    const Point centre{16, 16};
    const float dx = p.X - centre.X;
    const float dy = p.Y - centre.Y;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r > 15.5f)
        return {};
    if (r > 13.5f)
        return Rgb(0xE0B040);
    // Deep sky at the bottom, lighter at the top.
    const float t = std::clamp(p.Y / 32, 0.0f, 1.0f);
    Colour c{0.16f - 0.10f * t, 0.38f - 0.22f * t, 0.66f - 0.34f * t, 1};

    auto inCircle = [&](float cx, float cy, float radius) {
        return (p.X - cx) * (p.X - cx) + (p.Y - cy) * (p.Y - cy) <= radius * radius;
    };
    const bool cloud = inCircle(11.5f, 10.5f, 3.2f) || inCircle(16, 8.5f, 4.2f) || inCircle(20.5f, 10.5f, 3.2f) ||
                       (p.X >= 11.5f && p.X <= 20.5f && p.Y >= 9 && p.Y <= 13.7f);
    if (cloud)
        c = Rgb(0xDCEBFA);

    const bool wall = p.X >= 8 && p.X <= 24 && p.Y >= 18 && p.Y <= 25;
    const bool merlon = p.Y >= 15 && p.Y < 18 &&
                        ((p.X >= 8 && p.X <= 11.5f) || (p.X >= 14.25f && p.X <= 17.75f) || (p.X >= 20.5f && p.X <= 24));
    const bool gate = p.X >= 14.5f && p.X <= 17.5f && p.Y >= 21 && p.Y <= 25 &&
                      (p.Y >= 22.5f || inCircle(16, 22.5f, 1.5f));
    if ((wall || merlon) && !gate)
        c = Rgb(0xF4F4F0);
    return c;
}

// An .ico file is the directory of a .cur with icon entries (planes and bit depth
// in place of the hotspot), so the cursor encoder's bitmaps are reused as they are.
std::vector<uint8_t> EncodeIconFile(const std::vector<CursorImage>& images)
{
    constexpr size_t kDirSize = 6;
    constexpr size_t kEntrySize = 16;
    std::vector<std::vector<uint8_t>> bitmaps;
    for (const CursorImage& image : images) {
        const std::vector<uint8_t> cur = EncodeCursorFile(image);
        const size_t offset = kDirSize + kEntrySize;
        bitmaps.emplace_back(cur.begin() + offset, cur.end());
    }
    std::vector<uint8_t> b;
    auto put16 = [&](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFFu);
        put16(v >> 16);
    };
    put16(0);
    put16(1);
    put16(static_cast<uint32_t>(images.size()));
    size_t offset = kDirSize + kEntrySize * images.size();
    for (size_t i = 0; i < images.size(); ++i) {
        b.push_back(static_cast<uint8_t>(images[i].Width));
        b.push_back(static_cast<uint8_t>(images[i].Height));
        b.push_back(0);
        b.push_back(0);
        put16(1);
        put16(32);
        put32(static_cast<uint32_t>(bitmaps[i].size()));
        put32(static_cast<uint32_t>(offset));
        offset += bitmaps[i].size();
    }
    for (const std::vector<uint8_t>& bitmap : bitmaps)
        b.insert(b.end(), bitmap.begin(), bitmap.end());
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <cursor file> <icon file>\n", argv[0]);
        return 2;
    }
    // The largest image comes first: readers that take only the first one get it.
    const std::vector<CursorImage> icons{Render(32, 32, ShadeEmblem), Render(16, 32, ShadeEmblem)};
    if (!WriteFile(argv[1], EncodeCursorFile(DrawCursor())) || !WriteFile(argv[2], EncodeIconFile(icons)))
        return 1;
    return 0;
}
