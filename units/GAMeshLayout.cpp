#include "GAMeshLayout.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreSubMesh.h>
#include <OgreVertexIndexData.h>

namespace {

bool IsBlended(Ogre::VertexElementSemantic semantic)
{
    return semantic == Ogre::VES_POSITION || semantic == Ogre::VES_NORMAL;
}

// Buffers locked for reading while their data is copied; unlocked when it goes.
class ReadLocks {
public:
    explicit ReadLocks(const Ogre::VertexBufferBinding& binding)
    {
        for (const auto& bound : binding.getBindings())
            m_Locked[bound.first] = {bound.second, static_cast<const unsigned char*>(
                                                        bound.second->lock(Ogre::HardwareBuffer::HBL_READ_ONLY))};
    }
    ~ReadLocks()
    {
        for (auto& locked : m_Locked)
            locked.second.Buffer->unlock();
    }
    ReadLocks(const ReadLocks&) = delete;
    ReadLocks& operator=(const ReadLocks&) = delete;

    const Ogre::HardwareVertexBufferSharedPtr& Buffer(unsigned short source) const { return m_Locked.at(source).Buffer; }
    const unsigned char* Data(unsigned short source) const { return m_Locked.at(source).Data; }

private:
    struct Locked {
        Ogre::HardwareVertexBufferSharedPtr Buffer;
        const unsigned char* Data;
    };
    std::map<unsigned short, Locked> m_Locked;
};

// Copies the vertex data into buffers laid out as `layout` says, which it then owns.
// Leaves the data as it was (and deletes `layout`) when an element has no buffer or
// lies outside its vertex, the buffers disagree on the vertex count, or the layouts
// on the elements.
bool Relayout(Ogre::VertexData& data, Ogre::VertexDeclaration* layout)
{
    Ogre::HardwareBufferManager& manager = Ogre::HardwareBufferManager::getSingleton();
    const Ogre::VertexDeclaration& old = *data.vertexDeclaration;
    const Ogre::VertexBufferBinding& oldBinding = *data.vertexBufferBinding;
    size_t vertexCount = 0;
    for (const Ogre::VertexElement& element : old.getElements()) {
        if (!oldBinding.isBufferBound(element.getSource())) {
            manager.destroyVertexDeclaration(layout);
            return false;
        }
        const Ogre::HardwareVertexBufferSharedPtr& buffer = oldBinding.getBuffer(element.getSource());
        const size_t count = buffer->getNumVertices();
        if ((vertexCount != 0 && count != vertexCount) ||
            element.getOffset() + element.getSize() > buffer->getVertexSize()) {
            manager.destroyVertexDeclaration(layout);
            return false;
        }
        vertexCount = count;
    }
    for (const Ogre::VertexElement& element : layout->getElements())
        if (!old.findElementBySemantic(element.getSemantic(), element.getIndex())) {
            manager.destroyVertexDeclaration(layout);
            return false;
        }

    Ogre::VertexBufferBinding* binding = manager.createVertexBufferBinding();
    {
        ReadLocks from(oldBinding);
        for (unsigned short source = 0; source <= layout->getMaxSource(); ++source) {
            const Ogre::VertexDeclaration::VertexElementList elements = layout->findElementsBySource(source);
            if (elements.empty())
                continue;
            // The new buffer is used as the buffers its elements come from were.
            Ogre::HardwareBuffer::Usage usage = Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY;
            bool shadowed = false;
            std::vector<const Ogre::VertexElement*> origins;
            for (const Ogre::VertexElement& element : elements) {
                const Ogre::VertexElement* origin = old.findElementBySemantic(element.getSemantic(), element.getIndex());
                origins.push_back(origin);
                const Ogre::HardwareVertexBufferSharedPtr& buffer = from.Buffer(origin->getSource());
                if (buffer->getUsage() & Ogre::HardwareBuffer::HBU_DYNAMIC)
                    usage = buffer->getUsage();
                shadowed = shadowed || buffer->hasShadowBuffer();
            }
            const size_t size = layout->getVertexSize(source);
            Ogre::HardwareVertexBufferSharedPtr buffer = manager.createVertexBuffer(size, vertexCount, usage, shadowed);
            std::vector<unsigned char> bytes(size * vertexCount);
            auto origin = origins.begin();
            for (const Ogre::VertexElement& element : elements) {
                const Ogre::VertexElement& sourceElement = **origin++;
                const size_t stride = from.Buffer(sourceElement.getSource())->getVertexSize();
                const unsigned char* in = from.Data(sourceElement.getSource()) + sourceElement.getOffset();
                unsigned char* out = bytes.data() + element.getOffset();
                for (size_t v = 0; v < vertexCount; ++v)
                    std::copy_n(in + v * stride, element.getSize(), out + v * size);
            }
            buffer->writeData(0, bytes.size(), bytes.data(), true);
            binding->setBinding(source, buffer);
        }
    }
    manager.destroyVertexBufferBinding(data.vertexBufferBinding);
    manager.destroyVertexDeclaration(data.vertexDeclaration);
    data.vertexBufferBinding = binding;
    data.vertexDeclaration = layout;
    return true;
}

bool Organise(Ogre::VertexData* data)
{
    if (!data || !NeedsSkinningLayout(*data))
        return false;
    return Relayout(*data, data->vertexDeclaration->getAutoOrganisedDeclaration(true, false, false));
}

} // namespace

bool NeedsSkinningLayout(const Ogre::VertexData& data)
{
    const Ogre::VertexDeclaration& declaration = *data.vertexDeclaration;
    std::vector<unsigned short> blendedSources;
    for (const Ogre::VertexElement& element : declaration.getElements())
        if (IsBlended(element.getSemantic()))
            blendedSources.push_back(element.getSource());
    for (const Ogre::VertexElement& element : declaration.getElements())
        if (!IsBlended(element.getSemantic()) &&
            std::find(blendedSources.begin(), blendedSources.end(), element.getSource()) != blendedSources.end())
            return true;
    return false;
}

bool OrganiseForSkinning(Ogre::Mesh& mesh)
{
    if (!mesh.hasSkeleton())
        return false;
    bool changed = Organise(mesh.sharedVertexData);
    for (Ogre::SubMesh* sub : mesh.getSubMeshes())
        if (!sub->useSharedVertices)
            changed = Organise(sub->vertexData) || changed;
    return changed;
}

void CGAMeshLayout::processMaterialName(Ogre::Mesh* /*mesh*/, Ogre::String* /*name*/) {}

void CGAMeshLayout::processSkeletonName(Ogre::Mesh* /*mesh*/, Ogre::String* /*name*/) {}

void CGAMeshLayout::processMeshCompleted(Ogre::Mesh* mesh) { OrganiseForSkinning(*mesh); }
