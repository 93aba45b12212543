#pragma once
// A byte image in memory mirrored into a manual 2D texture of the same name, so
// that code reads and writes single texels cheaply and shaders sample the
// result. Byte (x, y, c) lies at c + (x + y * width) * channels, rows packed.
//
// Ownership: the map owns its buffers and its texture; the destructor removes the
// texture from the texture manager. Writes reach the texture only at the next
// Upload or UploadRect. The map is the texture's manual loader, so a texture that
// the render system drops is rebuilt from the current buffer.

#include <cstdint>
#include <string>
#include <vector>

#include <OgrePixelFormat.h>
#include <OgreResource.h>
#include <OgreTexture.h>

namespace Ogre {
class Image;
}

class CGACoverageMap : public Ogre::ManualResourceLoader {
public:
    // A texture `name` in `group`, width x height texels of `channels` bytes
    // (1 to 4), every byte 0, uploaded once.
    CGACoverageMap(const std::string& name, const std::string& group, unsigned width, unsigned height, int channels);
    // Removes the texture and frees every buffer.
    ~CGACoverageMap() override;
    CGACoverageMap(const CGACoverageMap&) = delete;
    CGACoverageMap& operator=(const CGACoverageMap&) = delete;

    // The manual loader's callback: recreates the texture from the current buffer.
    void loadResource(Ogre::Resource* resource) override;

    // Appends a buffer of the same size filled with `fill`; the current one stays.
    void AddBuffer(uint8_t fill);
    // Makes buffer `index` current; nothing when there is no such buffer.
    void SelectBuffer(size_t index);
    size_t GetBufferCount() const { return m_Buffers.size(); }

    // Byte (x, y, channel) of the current buffer; 0 at or past its end (x is
    // not clamped: x = width reads the next row's first texel).
    uint8_t GetByte(unsigned x, unsigned y, unsigned channel) const;
    // Writes byte (x, y, channel); a texel outside the map is ignored.
    void SetByte(unsigned x, unsigned y, unsigned channel, uint8_t value);
    // The whole current buffer into the texture.
    void Upload();
    // Texels x0..x1, y0..y1 (both ends included, clamped to the map) into the texture.
    void UploadRect(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
    // Copies an image of exactly the map's size into the current buffer (converted
    // to the map's byte order and channels) and uploads; false for another size,
    // a block-compressed image or a volume.
    bool LoadFromImage(const Ogre::Image& image);
    // Makes `image` wrap the current buffer (no copy: valid while the map lives).
    bool SaveToImage(Ogre::Image& image);

    const std::string& GetTextureName() const { return m_Name; }
    const Ogre::TexturePtr& GetTexture() const { return m_Texture; }
    unsigned GetWidth() const { return m_Width; }
    unsigned GetHeight() const { return m_Height; }
    int GetChannels() const { return m_Channels; }
    const uint8_t* GetData() const { return m_Current; }

    // Pixel format of a channel code (negative codes: blue first) and back.
    static Ogre::PixelFormat ChannelsToFormat(int channels);
    static int FormatToChannels(Ogre::PixelFormat format);

private:
    Ogre::PixelBox CurrentBox() const;
    void Blit(Ogre::Texture* texture);

    std::string m_Name;
    unsigned m_Width;
    unsigned m_Height;
    size_t m_Size;
    int m_Channels;
    size_t m_CurrentIndex = 0;
    uint8_t* m_Current = nullptr;
    std::vector<std::vector<uint8_t>> m_Buffers;
    Ogre::TexturePtr m_Texture;
};
