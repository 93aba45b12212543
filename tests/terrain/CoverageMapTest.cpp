// Coverage maps: byte layout, buffers and uploads, images of every byte order.

#include <gtest/gtest.h>

#include <memory>

#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include "GACoverageMap.h"
#include "OgreHeadless.h"

namespace {

// Each test gets its own headless OGRE from SetUp, and every map a test makes is a local that is
// destroyed when the test body ends, before TearDown drops OGRE, so no map outlives the engine
// that owns its texture.
class CoverageMapTest : public ::testing::Test {
protected:
    void SetUp() override { m_Ogre.reset(new OgreHeadless); }
    void TearDown() override { m_Ogre.reset(); }

    // The texture's texels as the map's own byte layout.
    static std::vector<uint8_t> TextureBytes(const CGACoverageMap& map)
    {
        // Casting the width to size_t makes the whole product size_t, so a large width times
        // height times channels is not multiplied in int.
        std::vector<uint8_t> bytes(static_cast<size_t>(map.GetWidth()) * map.GetHeight() * map.GetChannels());
        // The box uses the pixel format that the map's own channel count maps to, so blitToMemory
        // converts the texels back into the same byte layout the map keeps in memory.
        Ogre::PixelBox box(map.GetWidth(), map.GetHeight(), 1, CGACoverageMap::ChannelsToFormat(map.GetChannels()),
                           bytes.data());
        // Buffer 0, 0 is the texture's first face at its top mip level, the only one a coverage
        // map is compared against.
        map.GetTexture()->getBuffer(0, 0)->blitToMemory(box);
        return bytes;
    }

    std::unique_ptr<OgreHeadless> m_Ogre;
};

TEST_F(CoverageMapTest, BytesLieRowByRowAndReadsPastTheEndGiveZero)
{
    // Four wide, three high, three channels: byte (x, y, ch) lies at ch + (x + y * 4) * 3, so (1,
    // 2, 2) is byte 2 + 9 * 3 = 29.
    CGACoverageMap map("cov", "General", 4, 3, 3);
    EXPECT_TRUE(Ogre::TextureManager::getSingleton().resourceExists("cov", "General"));
    map.SetByte(1, 2, 2, 77);
    EXPECT_EQ(map.GetData()[2 + (1 + 2 * 4) * 3], 77);
    EXPECT_EQ(map.GetByte(1, 2, 2), 77);
    map.SetByte(0, 1, 0, 9);
    // Reads check only the flat end of the data: (4, 0, 0) gives (4 + 0) * 3 = 12, the same byte
    // as (0, 1, 0).
    EXPECT_EQ(map.GetByte(4, 0, 0), 9) << "x = width reads the next row's first texel";
    map.SetByte(3, 2, 2, 5);
    EXPECT_EQ(map.GetByte(3, 2, 2), 5);
    // (4, 2, 0) gives (4 + 8) * 3 = 36, which equals the data's size of 36 bytes, so the read
    // gives zero.
    EXPECT_EQ(map.GetByte(4, 2, 0), 0) << "past the last row";
    EXPECT_EQ(map.GetByte(0, 3, 0), 0) << "y = height";
    // Writes outside the map change nothing.
    const std::vector<uint8_t> before(map.GetData(), map.GetData() + 4 * 3 * 3);
    // Writes check each of x, y and channel against its own limit, so even byte 12 from x = 4 is
    // left alone.
    map.SetByte(4, 0, 0, 1);
    map.SetByte(0, 3, 0, 1);
    map.SetByte(0, 0, 3, 1);
    EXPECT_EQ(std::vector<uint8_t>(map.GetData(), map.GetData() + 4 * 3 * 3), before);
}

TEST_F(CoverageMapTest, WritesReachTheTextureAtTheNextUploadOfTheCurrentBuffer)
{
    CGACoverageMap map("cov", "General", 4, 4, 4);
    map.SetByte(2, 1, 0, 200);
    // Texel (2, 1) channel 0 is byte (2 + 4) * 4 = 24; SetByte alters only the bytes in memory, so
    // the texture still holds zero until Upload.
    EXPECT_EQ(TextureBytes(map)[(2 + 4) * 4], 0);
    map.Upload();
    EXPECT_EQ(TextureBytes(map)[(2 + 4) * 4], 200);

    map.AddBuffer(10);
    map.AddBuffer(20);
    EXPECT_EQ(map.GetBufferCount(), 3u);
    EXPECT_EQ(map.GetByte(2, 1, 0), 200) << "adding keeps the current buffer";
    // Buffer 2 is the one added with 20, so its first byte reads 20.
    map.SelectBuffer(2);
    EXPECT_EQ(map.GetByte(0, 0, 0), 20);
    map.SelectBuffer(3);
    EXPECT_EQ(map.GetByte(0, 0, 0), 20) << "no buffer 3: the current one stays";
    EXPECT_EQ(TextureBytes(map)[0], 0) << "switching shows only after an upload";

    // A rectangle (both ends included, clamped to the map) goes up alone.
    map.UploadRect(1, 1, 9, 2);
    // The rectangle from x 1 to 9 and y 1 to 2 is clamped to x 1..3, so texels (1, 1) and (3, 2)
    // take buffer 2's 20 while (0, 0), (0, 2) and (1, 3) keep zero.
    const std::vector<uint8_t> texels = TextureBytes(map);
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[(1 + 1 * 4) * 4 + 3], 20);
    EXPECT_EQ(texels[(3 + 2 * 4) * 4 + 1], 20);
    EXPECT_EQ(texels[(0 + 2 * 4) * 4], 0);
    EXPECT_EQ(texels[(1 + 3 * 4) * 4], 0);
}

TEST_F(CoverageMapTest, ImagesOfEveryByteOrderArriveRedFirst)
{
    struct Case {
        const char* what;
        Ogre::PixelFormat format;
        std::vector<uint8_t> texel; // one texel of the image, repeated
        int channels;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"R, G, B", Ogre::PF_BYTE_RGB, {10, 20, 30}, 3, {10, 20, 30}},
        {"B, G, R", Ogre::PF_BYTE_BGR, {30, 20, 10}, 3, {10, 20, 30}},
        {"B, G, R, A", Ogre::PF_BYTE_BGRA, {30, 20, 10, 40}, 4, {10, 20, 30, 40}},
        {"R, G, B, A into three channels", Ogre::PF_BYTE_RGBA, {10, 20, 30, 40}, 3, {10, 20, 30}},
        {"R, G, B into four channels", Ogre::PF_BYTE_RGB, {10, 20, 30}, 4, {10, 20, 30, 255}},
    };
    // Each case builds a fresh map under the same name "cov"; the previous case's map was
    // destroyed at the end of its iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGACoverageMap map("cov", "General", 2, 2, c.channels);
        std::vector<uint8_t> pixels;
        for (int n = 0; n < 4; ++n)
            pixels.insert(pixels.end(), c.texel.begin(), c.texel.end());
        Ogre::Image image;
        image.loadDynamicImage(pixels.data(), 2, 2, 1, c.format);
        // LoadFromImage reorders every byte order to red first, drops alpha for three channels or
        // fills 255 for four, and uploads the result.
        ASSERT_TRUE(map.LoadFromImage(image));
        for (unsigned ch = 0; ch < c.expected.size(); ++ch)
            EXPECT_EQ(map.GetByte(1, 1, ch), c.expected[ch]) << ch;
        EXPECT_EQ(TextureBytes(map)[0], c.expected[0]) << "uploaded";
    }

    // An image one texel off in either size, or both, is refused, nothing written.
    CGACoverageMap map("cov", "General", 2, 2, 3);
    std::vector<uint8_t> pixels(3 * 3 * 3, 99);
    // The 27-byte buffer covers the largest size tried, 3 x 3 texels of three bytes.
    for (const auto& size : {std::make_pair(3u, 3u), {3u, 2u}, {2u, 3u}, {1u, 2u}, {2u, 1u}}) {
        Ogre::Image wrong;
        wrong.loadDynamicImage(pixels.data(), size.first, size.second, 1, Ogre::PF_BYTE_RGB);
        EXPECT_FALSE(map.LoadFromImage(wrong)) << size.first << " x " << size.second;
    }
    EXPECT_EQ(map.GetByte(0, 0, 0), 0);
    EXPECT_EQ(map.GetByte(1, 1, 2), 0);
    // Block-compressed pixels and volumes of the right width and height cannot be
    // converted into the map's bytes: refused, nothing thrown or written.
    std::vector<uint8_t> blocks(64, 0x5a);
    Ogre::Image compressed;
    compressed.loadDynamicImage(blocks.data(), 2, 2, 1, Ogre::PF_DXT1);
    EXPECT_FALSE(map.LoadFromImage(compressed));
    Ogre::Image volume;
    // A 2 x 2 x 4 volume of three-byte texels needs 48 bytes, within the 64-byte block buffer.
    volume.loadDynamicImage(blocks.data(), 2, 2, 4, Ogre::PF_BYTE_RGB);
    EXPECT_FALSE(map.LoadFromImage(volume));
    EXPECT_EQ(map.GetByte(1, 1, 2), 0);
}

TEST_F(CoverageMapTest, ChannelCodesAndPixelFormatsMapBothWays)
{
    // Positive codes give the blue-first formats and negative codes the red-first ones; each pair
    // must convert both ways.
    const std::pair<int, Ogre::PixelFormat> table[] = {
        {1, Ogre::PF_A8},       {2, Ogre::PF_BYTE_LA},   {3, Ogre::PF_B8G8R8},
        {4, Ogre::PF_A8B8G8R8}, {-3, Ogre::PF_R8G8B8},   {-4, Ogre::PF_A8R8G8B8},
    };
    for (const auto& entry : table) {
        EXPECT_EQ(CGACoverageMap::ChannelsToFormat(entry.first), entry.second) << entry.first;
        EXPECT_EQ(CGACoverageMap::FormatToChannels(entry.second), entry.first) << entry.first;
    }
    // Codes -1 and 1 both give PF_A8, so only 1 can come back; an unsupported code or format gives
    // PF_UNKNOWN or 0.
    EXPECT_EQ(CGACoverageMap::ChannelsToFormat(-1), Ogre::PF_A8);
    EXPECT_EQ(CGACoverageMap::ChannelsToFormat(5), Ogre::PF_UNKNOWN);
    EXPECT_EQ(CGACoverageMap::FormatToChannels(Ogre::PF_FLOAT32_R), 0);
}

TEST_F(CoverageMapTest, TheMapTakesOverAScriptsPlaceholderAndRemovesItsTextureWhenDeleted)
{
    // A material that names the texture makes an empty placeholder first.
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("uses_cov", "General");
    // Naming "cov" in a texture unit creates an empty texture resource under that name before any
    // map exists.
    material->getTechnique(0)->getPass(0)->createTextureUnitState("cov");
    ASSERT_TRUE(Ogre::TextureManager::getSingleton().resourceExists("cov", "General"));
    {
        // The map must reuse that resource instead of failing on the taken name: the manager
        // returns the map's own texture, now manually loaded.
        CGACoverageMap map("cov", "General", 2, 2, 1);
        Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName("cov", "General");
        EXPECT_EQ(texture, map.GetTexture());
        EXPECT_TRUE(texture->isManuallyLoaded());
        EXPECT_TRUE(texture->isLoaded());
    }
    // Destroying the map removes "cov" from the manager even though the material still names it.
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("cov", "General"));
    material.reset();
}

} // namespace
