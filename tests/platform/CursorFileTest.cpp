#include <gtest/gtest.h>

#include <fstream>

#include "CursorFile.h"

namespace {

void Put16(std::vector<uint8_t>& b, unsigned v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A 1-bit 8 x 2 cursor, hotspot (3, 1): row 0 (top) black pixels left, white right;
// row 1 transparent on the left half, and one "inverting" pixel at x = 7.
std::vector<uint8_t> OneBitCursor()
{
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put16(b, 2);
    Put16(b, 1);
    b.insert(b.end(), {8, 2, 2, 0});
    Put16(b, 3);
    Put16(b, 1);
    const uint32_t size = 40 + 8 + 4 * 2 + 4 * 2;
    Put32(b, size);
    Put32(b, 22);
    Put32(b, 40);
    Put32(b, 8);
    Put32(b, 4);
    Put16(b, 1);
    Put16(b, 1);
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    b.insert(b.end(), {0, 0, 0, 0, 255, 255, 255, 0}); // palette: black, white
    // XOR rows, bottom row first.
    b.insert(b.end(), {0x01, 0, 0, 0}); // bottom row: x = 7 set
    b.insert(b.end(), {0x0F, 0, 0, 0}); // top row: right half white
    // AND rows, bottom row first.
    b.insert(b.end(), {0xF1, 0, 0, 0}); // bottom: left half and x = 7 masked
    b.insert(b.end(), {0x00, 0, 0, 0});
    return b;
}

const uint8_t* Pixel(const CursorImage& img, int x, int y) { return &img.Rgba[(y * img.Width + x) * 4]; }

// An icon (.ico) of any bit depth: pixel (x, y) is colour `index(x, y)` of the palette
// for 1 to 8 bits, or that colour written out for 24 bits (palette[index] as 0xRRGGBB);
// `masked(x, y)` sets its AND-mask bit. colorsUsed is written into the header as given.
std::vector<uint8_t> Icon(int bits, int w, int h, const std::vector<uint32_t>& palette, uint32_t colorsUsed,
                          int (*index)(int, int), bool (*masked)(int, int))
{
    auto rowBytes = [](int width, int depth) { return size_t((width * depth + 31) / 32 * 4); };
    const size_t paletteBytes = bits <= 8 ? palette.size() * 4 : 0;
    const uint32_t size = uint32_t(40 + paletteBytes + (rowBytes(w, bits) + rowBytes(w, 1)) * size_t(h));
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, 1);
    b.insert(b.end(), {uint8_t(w), uint8_t(h), 0, 0});
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, size);
    Put32(b, 22);
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h * 2));
    Put16(b, 1);
    Put16(b, unsigned(bits));
    for (int i = 0; i < 4; ++i)
        Put32(b, 0);
    Put32(b, colorsUsed);
    Put32(b, 0);
    if (bits <= 8)
        for (uint32_t c : palette)
            Put32(b, c); // B G R 0 in the file
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(rowBytes(w, bits), 0);
        for (int x = 0; x < w; ++x) {
            const int i = index(x, y);
            if (bits == 24) {
                const uint32_t c = palette[size_t(i)];
                row[size_t(x) * 3] = uint8_t(c);
                row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(c >> 16);
            } else {
                const int bit = x * bits;
                row[size_t(bit / 8)] |= uint8_t(i << (8 - bits - bit % 8));
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(rowBytes(w, 1), 0);
        for (int x = 0; x < w; ++x)
            if (masked(x, y))
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

} // namespace

TEST(CursorFile, ThirtyTwoBitRoundTrip)
{
    CursorImage in;
    in.Width = 5;
    in.Height = 3;
    in.HotspotX = 4;
    in.HotspotY = 2;
    for (int i = 0; i < in.Width * in.Height; ++i) {
        uint8_t a = (i % 3 == 0) ? 0 : static_cast<uint8_t>(100 + i);
        in.Rgba.insert(in.Rgba.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i),
                                       static_cast<uint8_t>(3 * i), a});
    }
    std::optional<CursorImage> out = DecodeCursorFile(EncodeCursorFile(in));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Width, 5);
    EXPECT_EQ(out->Height, 3);
    EXPECT_EQ(out->HotspotX, 4);
    EXPECT_EQ(out->HotspotY, 2);
    EXPECT_EQ(out->Rgba, in.Rgba);

    // Wholly transparent: a reader goes by the AND mask then, which must mask every pixel.
    for (size_t i = 3; i < in.Rgba.size(); i += 4)
        in.Rgba[i] = 0;
    out = DecodeCursorFile(EncodeCursorFile(in));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Rgba, in.Rgba);
}

// A hotspot outside the image is moved to its last column or row, so that the
// cursor can still be made.
TEST(CursorFile, HotspotOutsideTheImageIsClampedToIt)
{
    CursorImage in;
    in.Width = 5;
    in.Height = 3;
    in.Rgba.assign(5 * 3 * 4, 255);
    struct Case {
        int x, y, wantX, wantY;
    } cases[] = {{4, 2, 4, 2}, {5, 3, 4, 2}, {40, 1, 4, 1}, {0, 300, 0, 2}};
    for (const Case& c : cases) {
        in.HotspotX = c.x;
        in.HotspotY = c.y;
        std::optional<CursorImage> out = DecodeCursorFile(EncodeCursorFile(in));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->HotspotX, c.wantX) << c.x << ", " << c.y;
        EXPECT_EQ(out->HotspotY, c.wantY) << c.x << ", " << c.y;
    }
}

// A cursor of the usual size: its sizes and offsets need more than one byte.
TEST(CursorFile, FullSizeCursorRoundTrip)
{
    CursorImage in;
    in.Width = in.Height = 32;
    in.HotspotX = 20;
    in.HotspotY = 31;
    for (int i = 0; i < in.Width * in.Height; ++i)
        in.Rgba.insert(in.Rgba.end(), {uint8_t(i), uint8_t(i >> 2), uint8_t(7 * i), uint8_t(i % 5 ? 255 : 0)});
    std::optional<CursorImage> out = DecodeCursorFile(EncodeCursorFile(in));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Width, 32);
    EXPECT_EQ(out->Height, 32);
    EXPECT_EQ(out->HotspotX, 20);
    EXPECT_EQ(out->HotspotY, 31);
    EXPECT_EQ(out->Rgba, in.Rgba);
}

// A 32-bit cursor whose pixels all have alpha 0 is an old one without alpha: the
// AND mask says what shows. Once any pixel has alpha, the alpha alone counts.
TEST(CursorFile, ThirtyTwoBitCursorWithoutAlphaTakesTheMask)
{
    // 9 x 2, so that the mask of one row spans two bytes; rows are stored bottom first.
    const uint8_t topMask[2] = {0xA0, 0x80};    // x = 0, 2 and 8 masked
    const uint8_t bottomMask[2] = {0x40, 0x00}; // x = 1 masked
    struct Case {
        const char* what;
        uint8_t alphaOfPixel4; // alpha of pixel (4, 0); every other pixel has alpha 0
        uint8_t want[2][9];    // the alpha read back, top row first
    } cases[] = {
        {"no alpha anywhere: the mask",
         0,
         {{0, 255, 0, 255, 255, 255, 255, 255, 0}, {255, 0, 255, 255, 255, 255, 255, 255, 255}}},
        {"one pixel with alpha: alpha as stored",
         128,
         {{0, 0, 0, 0, 128, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CursorImage in;
        in.Width = 9;
        in.Height = 2;
        for (int i = 0; i < in.Width * in.Height; ++i)
            in.Rgba.insert(in.Rgba.end(), {uint8_t(10 + i), uint8_t(40 + i), uint8_t(90 + i), 0});
        in.Rgba[4 * 4 + 3] = c.alphaOfPixel4;
        std::vector<uint8_t> bytes = EncodeCursorFile(in);
        // Replace the mask the encoder derived from the alpha: 4 bytes a row.
        const size_t mask = bytes.size() - 8;
        bytes[mask] = bottomMask[0];
        bytes[mask + 1] = bottomMask[1];
        bytes[mask + 4] = topMask[0];
        bytes[mask + 5] = topMask[1];
        std::optional<CursorImage> out = DecodeCursorFile(bytes);
        ASSERT_TRUE(out);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 9; ++x) {
                const uint8_t* got = Pixel(*out, x, y);
                const uint8_t* want = &in.Rgba[(y * 9 + x) * 4];
                EXPECT_EQ(got[3], c.want[y][x]) << "pixel " << x << ", " << y;
                EXPECT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) << "pixel " << x << ", " << y;
            }
        }
    }
}

// Palette images of 4 and 8 bits and plain 24-bit images: each pixel gets its own
// colour, masked pixels of colour 0 are transparent, and a palette may be shorter
// than the depth allows (its length is in the header; an index past it is black).
TEST(CursorFile, EveryDepthGivesEachPixelItsColour)
{
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x102030};
    // 7 x 3: rows need padding at every depth, and odd x fall in the low half of a 4-bit byte.
    auto index = [](int x, int y) { return (x + 2 * y) % 6; };
    auto masked = [](int x, int y) { return (x + y) % 6 == 0 && x != y; };
    struct Case {
        const char* what;
        int bits;
        size_t paletteSize; // written into the file
        uint32_t colorsUsed;
    } cases[] = {
        {"4 bits, full palette", 4, 16, 0},
        {"4 bits, 6 colours", 4, 6, 6},
        {"4 bits, 4 colours: indices 4 and 5 past it", 4, 4, 4},
        {"8 bits, full palette", 8, 256, 0},
        {"8 bits, 6 colours", 8, 6, 6},
        {"24 bits", 24, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> filePalette = palette;
        filePalette.resize(c.paletteSize, 0x0A0B0C);
        std::optional<CursorImage> img = DecodeCursorFile(Icon(c.bits, 7, 3, filePalette, c.colorsUsed,
                                                               +index, +masked));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->Width, 7);
        EXPECT_EQ(img->Height, 3);
        EXPECT_EQ(img->HotspotX, 0); // icons have none
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x) {
                const int i = index(x, y);
                const uint32_t colour = size_t(i) < c.paletteSize ? palette[size_t(i)] : 0;
                const uint8_t* p = Pixel(*img, x, y);
                const bool inverted = c.bits <= 8 && masked(x, y) && i != 0;
                EXPECT_EQ(p[0], inverted ? 0 : uint8_t(colour >> 16)) << x << ", " << y;
                EXPECT_EQ(p[1], inverted ? 0 : uint8_t(colour >> 8)) << x << ", " << y;
                EXPECT_EQ(p[2], inverted ? 0 : uint8_t(colour)) << x << ", " << y;
                EXPECT_EQ(p[3], masked(x, y) && !inverted ? 0 : 255) << x << ", " << y;
            }
        }
    }
    // A header that claims more colours than the depth holds is refused.
    std::vector<uint32_t> tooLong = palette;
    tooLong.resize(17);
    EXPECT_FALSE(DecodeCursorFile(Icon(4, 7, 3, tooLong, 17, +index, +masked)));
}

TEST(CursorFile, OneBitImageUsesPaletteAndMask)
{
    std::optional<CursorImage> img = DecodeCursorFile(OneBitCursor());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Width, 8);
    EXPECT_EQ(img->Height, 2);
    EXPECT_EQ(img->HotspotX, 3);
    EXPECT_EQ(img->HotspotY, 1);
    const uint8_t* black = Pixel(*img, 0, 0);
    EXPECT_EQ(black[0] | black[1] | black[2], 0);
    EXPECT_EQ(black[3], 255);
    const uint8_t* white = Pixel(*img, 6, 0);
    EXPECT_EQ(white[0] & white[1] & white[2], 255);
    EXPECT_EQ(white[3], 255);
    EXPECT_EQ(Pixel(*img, 1, 1)[3], 0);     // masked, colour 0: transparent
    EXPECT_EQ(Pixel(*img, 5, 1)[3], 255);   // not masked: opaque black
    EXPECT_EQ(Pixel(*img, 7, 1)[3], 255);   // inverting pixel: drawn opaque
}

TEST(CursorFile, MalformedFilesGiveNoImage)
{
    const std::vector<uint8_t> good = OneBitCursor();
    auto patched = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated directory", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"truncated image", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"wrong type", patched(2, 3)},
        {"no images", patched(4, 0)},
        {"offset past the end", patched(18 + 3, 0x7F)},
        {"size past the end", patched(14 + 3, 0x7F)},
        {"PNG image", patched(22, 0x89)},
        {"2 bits per pixel", patched(22 + 14, 2)},
        {"compressed", patched(22 + 16, 1)},
        {"huge width", patched(22 + 5, 0x10)},
        {"odd height", patched(22 + 8, 3)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(DecodeCursorFile(c.bytes)) << c.what;
    EXPECT_FALSE(ReadCursorFile("no-such-cursor.cur"));
}

TEST(CursorFile, ReadsFromFile)
{
    {
        std::vector<uint8_t> b = OneBitCursor();
        std::ofstream out("test.cur", std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    EXPECT_TRUE(ReadCursorFile("test.cur"));
}

// Sides up to 256 pixels are read, larger ones refused (rows padded to four bytes at
// every width); so are an empty image, a non-zero reserved word and a size that does
// not hold the header or the pixels.
TEST(CursorFile, SidesAndSizesAtTheirLimits)
{
    auto dot = [](int, int) { return 1; };
    auto clear = [](int, int) { return false; };
    const std::vector<uint32_t> palette = {0x000000, 0xFFFFFF};
    const struct Side {
        int w, h;
        bool read;
    } sides[] = {{256, 1, true}, {1, 256, true}, {33, 3, true}, {257, 1, false}, {1, 257, false}};
    for (const Side& s : sides) {
        std::optional<CursorImage> img = DecodeCursorFile(Icon(1, s.w, s.h, palette, 0, +dot, +clear));
        ASSERT_EQ(img.has_value(), s.read) << s.w << " x " << s.h;
        if (img) {
            EXPECT_EQ(img->Width, s.w);
            EXPECT_EQ(img->Height, s.h);
            // Rows one bit past a multiple of 32 still fill four bytes more.
            EXPECT_EQ(img->Rgba, std::vector<uint8_t>(size_t(s.w) * size_t(s.h) * 4, 255)) << s.w << " x " << s.h;
        }
    }

    const std::vector<uint8_t> good = OneBitCursor();
    auto with32 = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(value >> (8 * i));
        return b;
    };
    const uint32_t size = 40 + 8 + 8 + 8;
    const struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool read;
    } cases[] = {
        {"as made", good, true},
        {"reserved word set", with32(0, 0x00020001), false},
        {"size exactly the image", with32(14, size), true},
        {"size one byte short of the pixels", with32(14, size - 1), false},
        {"size shorter than the header", with32(14, 39), false},
        {"zero width", with32(22 + 4, 0), false},
        {"negative width", with32(22 + 4, 0xFFFFFFF8u), false},
        {"zero height", with32(22 + 8, 0), false},
        {"negative height", with32(22 + 8, 0xFFFFFFFCu), false},
        {"two colours named for one bit", with32(22 + 32, 2), true},
        {"three colours named for one bit", with32(22 + 32, 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeCursorFile(c.bytes).has_value(), c.read) << c.what;
}
