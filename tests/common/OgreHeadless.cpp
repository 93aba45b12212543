/*
 * Runs OGRE without a render system so tests can load materials, meshes and textures. The
 * constructor creates a root with no plugins or config, then in-memory hardware buffers, a texture
 * manager whose textures read nothing, a GPU program manager, the material manager, two resource
 * groups and one scene manager. The destructor undoes this in a fixed order. Manual 2D textures
 * get a pixel buffer in memory, so bytes blitted in can be blitted back out. Free helpers give the
 * source root, read vertex elements back as floats and build a one-triangle mesh.
 */
#include "OgreHeadless.h"

#include <cstdlib>
#include <vector>

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreGpuProgramManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreVertexIndexData.h>

namespace {

// Pixels in memory, so that manual textures can be written and read back.
class MemoryPixelBuffer : public Ogre::HardwarePixelBuffer {
public:
    // The byte store is sized by PixelUtil for a depth of one; for example, 4 x 2 pixels in a
    // 4-byte format take 32 bytes. The buffer is dynamic and in system memory, with no shadow
    // copy.
    MemoryPixelBuffer(uint32_t width, uint32_t height, Ogre::PixelFormat format)
        : Ogre::HardwarePixelBuffer(width, height, 1, format, HBU_DYNAMIC, true, false),
          m_Data(Ogre::PixelUtil::getMemorySize(width, height, 1, format))
    {
    }
    // bulkPixelConversion converts the source into the buffer's own format, and dstBox picks the
    // part of the whole image that is written.
    void blitFromMemory(const Ogre::PixelBox& src, const Ogre::Box& dstBox) override
    {
        Ogre::PixelUtil::bulkPixelConversion(src, Whole().getSubVolume(dstBox));
    }
    void blitToMemory(const Ogre::Box& srcBox, const Ogre::PixelBox& dst) override
    {
        Ogre::PixelUtil::bulkPixelConversion(Whole().getSubVolume(srcBox), dst);
    }

protected:
    // A lock hands out a view straight into m_Data, so writes land at once and unlocking has
    // nothing to copy back.
    Ogre::PixelBox lockImpl(const Ogre::Box& lockBox, LockOptions) override { return Whole().getSubVolume(lockBox); }
    void unlockImpl() override {}

private:
    // The view is rebuilt on each call from the base class's width, height and format, which the
    // constructor set.
    Ogre::PixelBox Whole() { return Ogre::PixelBox(mWidth, mHeight, 1, mFormat, m_Data.data()); }
    std::vector<uint8_t> m_Data;
};

// Textures that exist by name only: enough for materials that name textures.
// Manual 2D textures get a pixel buffer in memory.
class StubTexture : public Ogre::Texture {
public:
    StubTexture(Ogre::ResourceManager* creator, const Ogre::String& name, Ogre::ResourceHandle handle,
                const Ogre::String& group, bool isManual, Ogre::ManualResourceLoader* loader)
        : Ogre::Texture(creator, name, handle, group, isManual, loader)
    {
    }

protected:
    // Nothing is read, even when a file of that name exists: no image codec is
    // registered without a render system.
    void prepareImpl() override {}
    void unprepareImpl() override {}
    void loadImpl() override {}
    void unloadImpl() override {}
    void createInternalResourcesImpl() override
    {
        // Only a 2D texture with a known size and no surface yet gets a buffer. A second call adds
        // none, and other texture types stay without surfaces.
        if (mSurfaceList.empty() && mWidth > 0 && mHeight > 0 && mTextureType == Ogre::TEX_TYPE_2D)
            mSurfaceList.push_back(std::make_shared<MemoryPixelBuffer>(mWidth, mHeight, mFormat));
    }
    void freeInternalResourcesImpl() override { mSurfaceList.clear(); }
};

class StubTextureManager : public Ogre::TextureManager {
public:
    // The requested format is returned unchanged, so a manual texture's buffer is sized for
    // exactly the format it asked for.
    Ogre::PixelFormat getNativeFormat(Ogre::TextureType, Ogre::PixelFormat format, int) override { return format; }


protected:
    Ogre::Resource* createImpl(const Ogre::String& name, Ogre::ResourceHandle handle, const Ogre::String& group,
                               bool isManual, Ogre::ManualResourceLoader* loader,
                               const Ogre::NameValuePairList*) override
    {
        return new StubTexture(this, name, handle, group, isManual, loader);
    }
};

} // namespace

struct OgreHeadless::Impl {
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> buffers;
    std::unique_ptr<StubTextureManager> textures;
    std::unique_ptr<Ogre::GpuProgramManager> programs;
};

OgreHeadless::OgreHeadless() : m_Impl(new Impl)
{
    // Empty plugin, config and log file names mean that no file is read or written at start-up.
    m_Root = new Ogre::Root("", "", "");
    Ogre::LogManager::getSingleton().getDefaultLog()->setDebugOutputEnabled(false);
    Ogre::LogManager::getSingleton().setLogDetail(Ogre::LL_LOW);
    // Meshes and manual objects create their vertex and index buffers through this manager, so it
    // must exist before any of them.
    m_Impl->buffers.reset(new Ogre::DefaultHardwareBufferManager);
    m_Impl->textures.reset(new StubTextureManager);
    m_Impl->programs.reset(new Ogre::GpuProgramManager);
    Ogre::MaterialManager::getSingleton().initialise();
    Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
    // true puts each group in the global pool, so resources in them are found by name from any
    // group.
    rgm.createResourceGroup("Main", true);
    rgm.createResourceGroup("ET", true);
    m_Scene = m_Root->createSceneManager();
}

OgreHeadless::~OgreHeadless()
{
    // m_Root can only be null if construction failed partway.
    if (m_Root && m_Scene)
        m_Root->destroySceneManager(m_Scene);
    // Resource managers unregister from the root's group manager, so they go first;
    // meshes still hold buffers until the root is gone.
    m_Impl->programs.reset();
    m_Impl->textures.reset();
    delete m_Root;
    m_Impl->buffers.reset();
}

void OgreHeadless::AddFolder(const std::string& folder, const std::string& group)
{
    Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
    if (!rgm.resourceGroupExists(group))
        rgm.createResourceGroup(group, true);
    rgm.addResourceLocation(folder, "FileSystem", group);
    rgm.initialiseResourceGroup(group);
}

void OgreHeadless::LoadImageCodec()
{
#if defined(__SANITIZE_ADDRESS__)
    // OGRE 1.12.10's STBI codec hands stb's malloc'd pixels to the image, which
    // frees them with delete[]; AddressSanitizer stops there. FreeImage reads
    // the same files.
    const char* codec = "/Codec_FreeImage";
#else
    const char* codec = "/Codec_STBI"; // the game's codec
#endif
    // The plugin path is the build's plugin folder joined with the codec name chosen above.
    m_Root->loadPlugin(std::string(YUNLEI_OGRE_PLUGIN_DIR) + codec);
}

void OgreHeadless::AddGameMaterials() { AddFolder(SourceDir() + "/data/materials", "General"); }

Ogre::Camera* OgreHeadless::camera()
{
    // The camera and node are made once and then reused, so later calls return the same camera.
    if (!m_Camera) {
        m_Camera = m_Scene->createCamera("maincam");
        Ogre::SceneNode* node = m_Scene->getRootSceneNode()->createChildSceneNode("maincam_node");
        node->attachObject(m_Camera);
    }
    return m_Camera;
}

std::string SourceDir()
{
    // TestMain sets this variable unless it is already set, so "." is the fallback only for other
    // mains.
    const char* dir = std::getenv("YUNLEI_SOURCE_DIR");
    return dir ? std::string(dir) : std::string(".");
}

std::vector<float> ReadVertexElement(const Ogre::VertexData& data, Ogre::VertexElementSemantic semantic)
{
    const Ogre::VertexElement* element = data.vertexDeclaration->findElementBySemantic(semantic);
    if (!element)
        return {};
    Ogre::HardwareVertexBufferSharedPtr buffer = data.vertexBufferBinding->getBuffer(element->getSource());
    Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
    auto* bytes = static_cast<unsigned char*>(lock.pData);
    std::vector<float> values;
    // The float count comes from the element's size. VET_FLOAT3 gives 3 floats per vertex, so the
    // 3-vertex mesh below reads back as 9 values.
    const size_t count = element->getSize() / sizeof(float);
    for (size_t v = 0; v < data.vertexCount; ++v) {
        float* f = nullptr;
        // The vertex address is (vertexStart + v) times the vertex size, and
        // baseVertexPointerToElement adds the element's offset within the vertex.
        element->baseVertexPointerToElement(bytes + (data.vertexStart + v) * buffer->getVertexSize(), &f);
        values.insert(values.end(), f, f + count);
    }
    return values;
}

Ogre::MeshPtr MakeTriangleMesh(const std::string& name, const float (&corners)[9])
{
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = new Ogre::VertexData;
    sub->vertexData->vertexCount = 3;
    sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    // The buffer holds 3 vertices of 12 bytes each. The true shadow flag keeps a copy in memory,
    // which is what lets ReadVertexElement lock this write-only buffer for reading.
    Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        3 * sizeof(float), 3, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    // sizeof(corners) is 36 bytes, the whole buffer, so all of it may be discarded before writing.
    buffer->writeData(0, sizeof(corners), corners, true);
    sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
    return mesh;
}
