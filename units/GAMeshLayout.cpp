#include "GAMeshLayout.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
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

// Gives the vertex data the layout OGRE organises for skeletal animation, in new
// buffers that keep the usage and shadow copies of the buffers their elements come
// from (OGRE's VertexData::reorganiseBuffers would drop the shadow copies that the
// game's meshes are loaded with). Leaves the data as it was when an element has no
// buffer or lies outside its vertex, or the buffers disagree on the vertex count.
bool Relayout(Ogre::VertexData& data)
{
    const Ogre::VertexDeclaration& old = *data.vertexDeclaration;
    const Ogre::VertexBufferBinding& oldBinding = *data.vertexBufferBinding;
    size_t vertexCount = 0;
    for (const Ogre::VertexElement& element : old.getElements()) {
        if (!oldBinding.isBufferBound(element.getSource()))
            return false;
        const Ogre::HardwareVertexBufferSharedPtr& buffer = oldBinding.getBuffer(element.getSource());
        const size_t count = buffer->getNumVertices();
        if ((vertexCount != 0 && count != vertexCount) ||
            element.getOffset() + element.getSize() > buffer->getVertexSize())
            return false;
        vertexCount = count;
    }

    Ogre::HardwareBufferManager& manager = Ogre::HardwareBufferManager::getSingleton();
    Ogre::VertexDeclaration* layout = old.getAutoOrganisedDeclaration(true, false, false);
    Ogre::VertexBufferBinding* binding = manager.createVertexBufferBinding();
    {
        std::map<unsigned short, Ogre::HardwareBufferLockGuard> from;
        for (const auto& bound : oldBinding.getBindings())
            from.emplace(std::piecewise_construct, std::forward_as_tuple(bound.first),
                         std::forward_as_tuple(bound.second, Ogre::HardwareBuffer::HBL_READ_ONLY));
        for (unsigned short source = 0; source <= layout->getMaxSource(); ++source) {
            const Ogre::VertexDeclaration::VertexElementList elements = layout->findElementsBySource(source);
            if (elements.empty())
                continue;
            // The new buffer is used as the buffers its elements come from were.
            Ogre::HardwareBuffer::Usage usage = Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY;
            bool shadowed = false;
            const size_t size = layout->getVertexSize(source);
            std::vector<unsigned char> bytes(size * vertexCount);
            for (const Ogre::VertexElement& element : elements) {
                // The layout is a rearranged copy of the old one: every element has its origin.
                const Ogre::VertexElement& origin = *old.findElementBySemantic(element.getSemantic(), element.getIndex());
                const Ogre::HardwareVertexBufferSharedPtr& buffer = oldBinding.getBuffer(origin.getSource());
                if (buffer->getUsage() & Ogre::HardwareBuffer::HBU_DYNAMIC)
                    usage = buffer->getUsage();
                shadowed = shadowed || buffer->hasShadowBuffer();
                const size_t stride = buffer->getVertexSize();
                const unsigned char* in =
                    static_cast<const unsigned char*>(from.at(origin.getSource()).pData) + origin.getOffset();
                unsigned char* out = bytes.data() + element.getOffset();
                for (size_t v = 0; v < vertexCount; ++v)
                    std::copy_n(in + v * stride, element.getSize(), out + v * size);
            }
            Ogre::HardwareVertexBufferSharedPtr buffer = manager.createVertexBuffer(size, vertexCount, usage, shadowed);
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

bool Organise(Ogre::VertexData* data) { return data && NeedsSkinningLayout(*data) && Relayout(*data); }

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
