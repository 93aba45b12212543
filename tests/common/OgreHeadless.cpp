#include "OgreHeadless.h"

#include <cstdlib>

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreGpuProgramManager.h>

namespace {

// Textures that exist by name only: enough for materials that name textures.
class StubTexture : public Ogre::Texture {
public:
    StubTexture(Ogre::ResourceManager* creator, const Ogre::String& name, Ogre::ResourceHandle handle,
                const Ogre::String& group)
        : Ogre::Texture(creator, name, handle, group, false, nullptr)
    {
    }

protected:
    // Nothing is read, even when a file of that name exists: no image codec is
    // registered without a render system.
    void prepareImpl() override {}
    void unprepareImpl() override {}
    void loadImpl() override {}
    void unloadImpl() override {}
    void createInternalResourcesImpl() override {}
    void freeInternalResourcesImpl() override {}
};

class StubTextureManager : public Ogre::TextureManager {
public:
    Ogre::PixelFormat getNativeFormat(Ogre::TextureType, Ogre::PixelFormat format, int) override { return format; }


protected:
    Ogre::Resource* createImpl(const Ogre::String& name, Ogre::ResourceHandle handle, const Ogre::String& group,
                               bool, Ogre::ManualResourceLoader*, const Ogre::NameValuePairList*) override
    {
        return new StubTexture(this, name, handle, group);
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
    m_Root = new Ogre::Root("", "", "");
    Ogre::LogManager::getSingleton().getDefaultLog()->setDebugOutputEnabled(false);
    Ogre::LogManager::getSingleton().setLogDetail(Ogre::LL_LOW);
    m_Impl->buffers.reset(new Ogre::DefaultHardwareBufferManager);
    m_Impl->textures.reset(new StubTextureManager);
    m_Impl->programs.reset(new Ogre::GpuProgramManager);
    Ogre::MaterialManager::getSingleton().initialise();
    Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
    rgm.createResourceGroup("Main", true);
    rgm.createResourceGroup("ET", true);
    m_Scene = m_Root->createSceneManager();
}

OgreHeadless::~OgreHeadless()
{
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

Ogre::Camera* OgreHeadless::camera()
{
    if (!m_Camera) {
        m_Camera = m_Scene->createCamera("maincam");
        Ogre::SceneNode* node = m_Scene->getRootSceneNode()->createChildSceneNode("maincam_node");
        node->attachObject(m_Camera);
    }
    return m_Camera;
}

std::string SourceDir()
{
    const char* dir = std::getenv("YUNLEI_SOURCE_DIR");
    return dir ? std::string(dir) : std::string(".");
}
