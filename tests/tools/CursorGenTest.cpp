#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CursorFile.h"

namespace {

// The names the shell opens, relative to the run folder.
const std::string kCursor = std::string(YUNLEI_RUN_DIR) + "/cursor.cur";
const std::string kIcon = std::string(YUNLEI_RUN_DIR) + "/gen/gui/yunlei.ico";

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

unsigned U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

uint8_t Alpha(const CursorImage& image, int x, int y)
{
    return image.Rgba[(static_cast<size_t>(y) * image.Width + x) * 4 + 3];
}

// Transparent corners and an opaque middle: the emblem is round and fills its square.
void ExpectEmblem(const CursorImage& image, int side)
{
    ASSERT_EQ(image.Width, side);
    ASSERT_EQ(image.Height, side);
    EXPECT_EQ(image.HotspotX, 0);
    EXPECT_EQ(image.HotspotY, 0);
    for (int corner : {0, side - 1}) {
        EXPECT_EQ(Alpha(image, corner, 0), 0);
        EXPECT_EQ(Alpha(image, corner, side - 1), 0);
    }
    EXPECT_EQ(Alpha(image, side / 2, side / 2), 255);
    EXPECT_EQ(Alpha(image, side / 2, 1), 255) << "the rim reaches the edge";
}

} // namespace

TEST(CursorGen, CursorIsAnArrowWithItsHotspotAtTheTip)
{
    const std::vector<uint8_t> bytes = ReadBytes(kCursor);
    ASSERT_GE(bytes.size(), 22u) << kCursor;
    EXPECT_EQ(U16(bytes, 2), 2u) << "a cursor, not an icon";

    const std::optional<CursorImage> image = ReadCursorFile(kCursor);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Width, 32);
    ASSERT_EQ(image->Height, 32);
    const int hx = image->HotspotX;
    const int hy = image->HotspotY;
    EXPECT_EQ(Alpha(*image, hx, hy), 255) << "the tip covers the hotspot";

    // Nothing solid lies above or left of the tip beyond its outline, so the point
    // the player sees is the point that clicks.
    int solid = 0, partial = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t a = Alpha(*image, x, y);
            if (a >= 128) {
                ++solid;
                EXPECT_GE(x, hx - 1) << x << "," << y;
                EXPECT_GE(y, hy - 1) << x << "," << y;
            }
            partial += a > 0 && a < 255;
        }
    }
    EXPECT_EQ(Alpha(*image, 31, 0), 0);
    EXPECT_GT(solid, 100) << "large enough to see";
    EXPECT_LT(solid, 32 * 32 / 2) << "an arrow, not a block";
    EXPECT_GT(partial, 0) << "smooth edges use the alpha channel";

    // Light body inside a dark outline: a pixel well inside the arrow is near white,
    // its outline near the tip is dark.
    const uint8_t* body = &image->Rgba[(static_cast<size_t>(hy + 12) * 32 + hx + 3) * 4];
    EXPECT_GT(body[0] + body[1] + body[2], 600);
    const uint8_t* edge = &image->Rgba[(static_cast<size_t>(hy) * 32 + hx) * 4];
    EXPECT_LT(edge[0] + edge[1] + edge[2], 200);
}

TEST(CursorGen, IconHoldsBothSizesLargestFirst)
{
    const std::vector<uint8_t> bytes = ReadBytes(kIcon);
    ASSERT_GE(bytes.size(), 6u + 2 * 16) << kIcon;
    EXPECT_EQ(U16(bytes, 2), 1u) << "an icon, not a cursor";
    ASSERT_EQ(U16(bytes, 4), 2u);
    EXPECT_EQ(bytes[6], 32);
    EXPECT_EQ(bytes[6 + 16], 16);

    // The shell's reader takes the first image.
    const std::optional<CursorImage> big = ReadCursorFile(kIcon);
    ASSERT_TRUE(big);
    ExpectEmblem(*big, 32);

    // The second one, read through the same reader by listing it alone.
    std::vector<uint8_t> second = bytes;
    second[4] = 1;
    std::copy(bytes.begin() + 6 + 16, bytes.begin() + 6 + 32, second.begin() + 6);
    const std::optional<CursorImage> small = DecodeCursorFile(second);
    ASSERT_TRUE(small);
    ExpectEmblem(*small, 16);
}

TEST(CursorGen, ToolWritesTheSameFilesAndReportsFailures)
{
    const std::string tool = YUNLEI_CURSORGEN;
    EXPECT_NE(std::system((tool + " 2>/dev/null").c_str()), 0) << "no arguments";
    EXPECT_NE(std::system((tool + " no/such/folder/a.cur b.ico 2>/dev/null").c_str()), 0) << "unwritable";

    ASSERT_EQ(std::system((tool + " fresh.cur fresh.ico").c_str()), 0);
    // The drawing is deterministic: a rebuild never changes the shipped files.
    EXPECT_EQ(ReadBytes("fresh.cur"), ReadBytes(kCursor));
    EXPECT_EQ(ReadBytes("fresh.ico"), ReadBytes(kIcon));
}
