/*
 * Checks the file writers from ToolFiles.h by reading back the bytes they wrote. WriteFile must
 * replace an existing file whole and return false when the folder is missing. WriteTga must write
 * an 18-byte header and then the pixel bytes unchanged. ReadBytes is the one reader both tests
 * compare against.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ToolFiles.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads to the end of the stream; a file that fails to open gives an empty vector, so a failed
    // write shows up as a size mismatch.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ToolFiles, WriteFileReplacesTheFileAndReportsFailure)
{
    // The text is written first because it is longer than the three bytes that follow. If the
    // second write did not truncate, the tail of the text would still follow those three bytes.
    ASSERT_TRUE(WriteFile("bytes.dat", std::string("a longer first version")));
    ASSERT_TRUE(WriteFile("bytes.dat", std::vector<uint8_t>{0, 1, 255}));
    EXPECT_EQ(ReadBytes("bytes.dat"), (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_FALSE(WriteFile("no/such/folder/bytes.dat", std::string("x")));
}

// The header's size and descriptor fields: the readers take the row order and the
// alpha bits from the descriptor.
TEST(ToolFiles, TgaHeaderDescribesDepthAlphaAndRowOrder)
{
    struct Case {
        int Channels;
        TgaOrigin Origin;
        uint8_t Bits, Descriptor;
    };
    for (const Case& c : {Case{3, TgaOrigin::Bottom, 24, 0x00}, Case{3, TgaOrigin::Top, 24, 0x20},
                          Case{4, TgaOrigin::Bottom, 32, 0x08}, Case{4, TgaOrigin::Top, 32, 0x28}}) {
        // The trace label is the bit depth plus 1 for top-first rows, so the four cases read 24,
        // 25, 32 and 33.
        SCOPED_TRACE(c.Channels * 8 + (c.Origin == TgaOrigin::Top ? 1 : 0));
        // The width is above 255, so it needs both header bytes: 300 is 0x2C in byte 12 and 0x01
        // in byte 13.
        const int width = 300, height = 2;
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * c.Channels);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7);
        ASSERT_TRUE(WriteTga("image.tga", width, height, c.Channels, c.Origin, pixels));
        const std::vector<uint8_t> file = ReadBytes("image.tga");
        ASSERT_EQ(file.size(), 18 + pixels.size());
        EXPECT_EQ(file[0], 0) << "no image id";
        EXPECT_EQ(file[1], 0) << "no colour map";
        EXPECT_EQ(file[2], 2) << "uncompressed true colour";
        EXPECT_EQ(file[12] | file[13] << 8, width);
        EXPECT_EQ(file[14] | file[15] << 8, height);
        EXPECT_EQ(file[16], c.Bits);
        // The descriptor's 0x20 bit marks rows stored top first, and its low bits give the alpha
        // depth: 8 with four channels, 0 with three.
        EXPECT_EQ(file[17], c.Descriptor);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 18)) << "texels as given";
    }
    EXPECT_FALSE(WriteTga("no/such/folder/image.tga", 1, 1, 3, TgaOrigin::Top, {1, 2, 3}));
}
