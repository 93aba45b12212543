#include "GACoverageMap.h"

#include <algorithm>
#include <cstring>

#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreTextureManager.h>

CGACoverageMap::CGACoverageMap(const std::string& name, const std::string& group, unsigned width, unsigned height,
                               int channels)
    : m_Name(name), m_Width(width), m_Height(height),
      m_Size(static_cast<size_t>(width) * height * static_cast<size_t>(channels < 0 ? -channels : channels)),
      m_Channels(channels)
{
    m_Buffers.emplace_back(m_Size, 0);
    m_Current = m_Buffers.front().data();
    // What createManual does, without its look at the render system's
    // capabilities (a plain 2D texture needs none), so the map works headless too;
    // loading runs loadResource, which creates the pixels and uploads.
    // A material that names the map's texture creates an empty placeholder of
    // that name when its script is read; the map takes the name over, and users
    // that cloned such a material name the texture again (CGATerrainBlend::GetMaterial).
    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    for (const std::string& g : {group, std::string(Ogre::RGN_DEFAULT)})
        if (Ogre::ResourcePtr old = textures.getResourceByName(name, g))
            textures.remove(old);
    m_Texture = textures.create(name, group, true, this);
    m_Texture->setTextureType(Ogre::TEX_TYPE_2D);
    m_Texture->setWidth(width);
    m_Texture->setHeight(height);
    m_Texture->setDepth(1);
    m_Texture->setNumMipmaps(0);
    m_Texture->setFormat(ChannelsToFormat(channels));
    m_Texture->setUsage(Ogre::TU_DYNAMIC_WRITE_ONLY);
    m_Texture->load();
}

CGACoverageMap::~CGACoverageMap()
{
    if (m_Texture) {
        m_Texture->unload();
        // By pointer: removing by name would look in "General" only.
        Ogre::TextureManager::getSingleton().remove(m_Texture);
        m_Texture.reset();
    }
}

void CGACoverageMap::loadResource(Ogre::Resource* resource)
{
    Ogre::Texture* texture = static_cast<Ogre::Texture*>(resource);
    texture->createInternalResources();
    // The texture counts as loaded only after this returns.
    Blit(texture);
}

void CGACoverageMap::AddBuffer(uint8_t fill)
{
    m_Buffers.emplace_back(m_Size, fill);
    m_Current = m_Buffers[m_CurrentIndex].data();
}

void CGACoverageMap::SelectBuffer(size_t index)
{
    if (index < m_Buffers.size()) {
        m_CurrentIndex = index;
        m_Current = m_Buffers[index].data();
    }
}

uint8_t CGACoverageMap::GetByte(unsigned x, unsigned y, unsigned channel) const
{
    const size_t offset = channel + (static_cast<size_t>(x) + static_cast<size_t>(y) * m_Width) *
                                        static_cast<size_t>(std::abs(m_Channels));
    return offset < m_Size ? m_Current[offset] : 0;
}

void CGACoverageMap::SetByte(unsigned x, unsigned y, unsigned channel, uint8_t value)
{
    const unsigned channels = static_cast<unsigned>(std::abs(m_Channels));
    if (x >= m_Width || y >= m_Height || channel >= channels)
        return;
    m_Current[channel + (static_cast<size_t>(x) + static_cast<size_t>(y) * m_Width) * channels] = value;
}

Ogre::PixelBox CGACoverageMap::CurrentBox() const
{
    return Ogre::PixelBox(m_Width, m_Height, 1, ChannelsToFormat(m_Channels), m_Current);
}

void CGACoverageMap::Upload()
{
    if (m_Texture && m_Texture->isLoaded())
        Blit(m_Texture.get());
}

void CGACoverageMap::Blit(Ogre::Texture* texture)
{
    if (m_Width == 0 || m_Height == 0)
        return;
    texture->getBuffer(0, 0)->blitFromMemory(CurrentBox(), Ogre::Box(0, 0, m_Width, m_Height));
}

void CGACoverageMap::UploadRect(unsigned x0, unsigned y0, unsigned x1, unsigned y1)
{
    if (!m_Texture || !m_Texture->isLoaded() || m_Width == 0 || m_Height == 0)
        return;
    x1 = std::min(x1, m_Width - 1);
    y1 = std::min(y1, m_Height - 1);
    if (x0 > x1 || y0 > y1)
        return;
    // The pixel buffer converts into whatever byte order the texture really has.
    const Ogre::Box rect(x0, y0, x1 + 1, y1 + 1);
    m_Texture->getBuffer(0, 0)->blitFromMemory(CurrentBox().getSubVolume(rect), rect);
}

bool CGACoverageMap::LoadFromImage(const Ogre::Image& image)
{
    if (image.getWidth() != m_Width || image.getHeight() != m_Height || image.getDepth() != 1 ||
        Ogre::PixelUtil::isCompressed(image.getFormat()))
        return false;
    // Any format OGRE reads is converted to the map's channels and byte order;
    // a plain copy would overrun the buffer for an image with more bytes per texel.
    Ogre::PixelBox source = image.getPixelBox();
    Ogre::PixelUtil::bulkPixelConversion(source, CurrentBox());
    Upload();
    return true;
}

bool CGACoverageMap::SaveToImage(Ogre::Image& image)
{
    image.loadDynamicImage(m_Current, m_Width, m_Height, 1, ChannelsToFormat(m_Channels), false, 1, 0);
    return true;
}

Ogre::PixelFormat CGACoverageMap::ChannelsToFormat(int channels)
{
    switch (channels) {
    case 1:
    case -1:
        return Ogre::PF_A8;
    case 2:
    case -2:
        return Ogre::PF_BYTE_LA;
    case 3:
        return Ogre::PF_B8G8R8;
    case 4:
        return Ogre::PF_A8B8G8R8;
    case -3:
        return Ogre::PF_R8G8B8;
    case -4:
        return Ogre::PF_A8R8G8B8;
    default:
        return Ogre::PF_UNKNOWN;
    }
}

int CGACoverageMap::FormatToChannels(Ogre::PixelFormat format)
{
    switch (format) {
    case Ogre::PF_A8:
        return 1;
    case Ogre::PF_BYTE_LA:
        return 2;
    case Ogre::PF_B8G8R8:
        return 3;
    case Ogre::PF_A8B8G8R8:
        return 4;
    case Ogre::PF_R8G8B8:
        return -3;
    case Ogre::PF_A8R8G8B8:
        return -4;
    default:
        return 0;
    }
}
