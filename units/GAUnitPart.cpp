/*
 * Reads a wearable unit part from its XML element and loads it over several calls through the
 * preloader. Load is a stage machine: it requests texture and mesh, loads the mesh once both are
 * in and checks its buffers for damage, waits for a skeleton if the mesh has one, and then reports
 * ready, rebinding the material on each call. MakeMaterial clones a base material chosen by the
 * effect layers, names it after the texture combination so that later parts find and share it, and
 * sets its texture units and layer constants.
 */
#include "GAUnitPart.h"

#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreMatrix3.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreStringConverter.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <tinyxml.h>

#include <cmath>

#include <OgreHardwareBufferManager.h>

#include "GAPreloadManager.h"
#include "GAUnitXml_Local.h"

namespace {

const char* const kPartGroup = "General";

// Flash is read as a base-10 integer and stored as a float in z.
CGAPartLayer ReadLayer(const TiXmlElement* element)
{
    CGAPartLayer layer;
    // The attribute is spelled "textue" in the game's data.
    layer.Texture = AttributeText(element, "textue");
    layer.Mask = AttributeText(element, "mask");
    Ogre::Vector2 uv = Ogre::StringConverter::parseVector2(AttributeText(element, "uv"));
    float flash = static_cast<float>(ParseInt10(AttributeText(element, "flash")));
    layer.Params = Ogre::Vector4(uv.x, uv.y, flash, 1.0f);
    return layer;
}

void SetTexture(Ogre::Pass* pass, unsigned short unit, const std::string& texture)
{
    // An empty name leaves the unit as the material already has it.
    if (texture.empty())
        return;
    // A material of the data may offer fewer units than the layers need.
    if (unit >= pass->getNumTextureUnitStates()) {
        LogDataError("material " + pass->getParent()->getParent()->getName() + " has no texture unit " +
                     std::to_string(unit) + " for " + texture);
        return;
    }
    pass->getTextureUnitState(unit)->setTextureName(texture, Ogre::TEX_TYPE_2D);
}

void SetLayerParams(Ogre::Pass* pass, const char* name, const Ogre::Vector4& value)
{
    // Without a fragment program there is nothing to set; OGRE errors are logged and not thrown,
    // so one bad material does not stop the part's loading.
    if (!pass->hasFragmentProgram())
        return;
    try {
        Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
        // A compiler may drop a parameter its program leaves unused.
        params->setIgnoreMissingParams(true);
        params->setNamedConstant(name, value);
    } catch (const Ogre::Exception& e) {
        LogDataError("material " + pass->getParent()->getParent()->getName() + ": " + e.getDescription());
    }
}

// No preloader or no name gives ticket 0, which IsDone takes as finished.
Ogre::BackgroundProcessTicket Request(const char* type, const std::string& name)
{
    CGAPreloadManager* preload = CGAPreloadManager::getSingletonPtr();
    return preload && !name.empty() ? preload->RequestLoad(type, name) : 0;
}

// Without a preloader (tools, tests) a ticket of 0 counts as complete: the
// resource is then loaded at once when it is needed.
bool IsDone(Ogre::BackgroundProcessTicket ticket)
{
    CGAPreloadManager* preload = CGAPreloadManager::getSingletonPtr();
    return ticket == 0 || !preload || preload->IsLoaded(ticket);
}

} // namespace

CGAUnitPart::CGAUnitPart(const TiXmlElement* element, bool withLayers)
{
    PartType = AttributeText(element, "PartType");
    MeshName = AttributeText(element, "ResName");
    Texture = AttributeText(element, "Texture");
    BoneName = AttributeText(element, "Bone");
    EffectName = AttributeText(element, "Effect");
    AttackType = AttributeText(element, "AttackType");
    ArmType = AttributeText(element, "ArmType");
    // Both reach the item's tag point, whose checks end the game on a value that
    // is not finite.
    ReadSaneVector3(element, "Position", kDataLengthLimit, Position);
    // The angle is in degrees, applied in X, Y, Z order; a rejected angle leaves no rotation, and
    // a rejected position stays zero.
    Ogre::Vector3 angle = Ogre::Vector3::ZERO;
    ReadSaneVector3(element, "Angle", kDataLengthLimit, angle);
    Ogre::Matrix3 rotation;
    rotation.FromEulerAnglesXYZ(Ogre::Degree(angle.x), Ogre::Degree(angle.y), Ogre::Degree(angle.z));
    Orientation = Ogre::Quaternion(rotation);
    if (!withLayers)
        return;
    // Only the first two EffectTexture children are read; any further ones are ignored.
    if (const TiXmlElement* first = element->FirstChildElement("EffectTexture")) {
        Layer1 = ReadLayer(first);
        if (const TiXmlElement* second = first->NextSiblingElement("EffectTexture"))
            Layer2 = ReadLayer(second);
    }
}

namespace {

// What a cut or garbled mesh file shows once OGRE read it without complaint:
// an empty result, indices past the vertices, or positions no model has.
// Empty when nothing is found.
std::string MeshDamage(const Ogre::Mesh& mesh)
{
    if (mesh.getNumSubMeshes() == 0)
        return "it has no submeshes";
    // Checks stop at the first finding, so one message names one problem.
    for (unsigned short i = 0; i < mesh.getNumSubMeshes(); ++i) {
        const Ogre::SubMesh* sub = mesh.getSubMesh(i);
        // A submesh on shared vertices is checked against the mesh's shared data.
        const Ogre::VertexData* vertices = sub->useSharedVertices ? mesh.sharedVertexData : sub->vertexData;
        const std::string which = "submesh " + std::to_string(i);
        if (!vertices || vertices->vertexCount == 0)
            return which + " has no vertices";
        const Ogre::IndexData* indices = sub->indexData;
        if (indices && indices->indexCount > 0 && indices->indexBuffer) {
            const Ogre::HardwareIndexBufferSharedPtr& buffer = indices->indexBuffer;
            // Checked before locking so that the scan stays inside the buffer: a start of 10 and a
            // count of 30 over 36 indices is reported.
            if (indices->indexStart + indices->indexCount > buffer->getNumIndexes())
                return which + " has more indices than its index buffer";
            Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
            // Any type but 32-bit is read as 16-bit indices.
            const bool wide = buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
            for (size_t k = indices->indexStart; k < indices->indexStart + indices->indexCount; ++k) {
                const size_t index = wide ? static_cast<const uint32_t*>(lock.pData)[k]
                                          : static_cast<const uint16_t*>(lock.pData)[k];
                if (index >= vertices->vertexCount)
                    return which + " has the index " + std::to_string(index) + " past its " +
                           std::to_string(vertices->vertexCount) + " vertices";
            }
        }
        const Ogre::VertexElement* position =
            vertices->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
        // Only float3 positions are scanned; other layouts skip the position check.
        if (!position || position->getType() != Ogre::VET_FLOAT3)
            continue;
        const Ogre::HardwareVertexBufferSharedPtr& buffer =
            vertices->vertexBufferBinding->getBuffer(position->getSource());
        // The vertex range must fit the buffer before the buffer is locked and read.
        if (!buffer || vertices->vertexStart + vertices->vertexCount > buffer->getNumVertices())
            return which + " has more vertices than its vertex buffer";
        Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        for (size_t k = vertices->vertexStart; k < vertices->vertexStart + vertices->vertexCount; ++k) {
            const float* xyz = nullptr;
            // Each vertex starts at k times the vertex size; the element's offset is added to
            // that.
            position->baseVertexPointerToElement(static_cast<unsigned char*>(lock.pData) +
                                                     k * buffer->getVertexSize(),
                                                 &xyz);
            for (int c = 0; c < 3; ++c) {
                // Far beyond any map: the bytes were not a position.
                if (!std::isfinite(xyz[c]) || std::fabs(xyz[c]) > 1.0e6f)
                    return which + " has a vertex at no sane position";
            }
        }
    }
    return std::string();
}

} // namespace

bool CGAUnitPart::Load()
{
    // A part without a mesh is ready at once and never leaves stage 0.
    if (MeshName.empty())
        return true;
    switch (m_Stage) {
    case 0:
        m_TextureTicket = Request("Texture", Texture);
        m_MeshTicket = Request("Mesh", MeshName);
        // A part with a mesh therefore needs at least three calls before it is ready, and four
        // with a skeleton.
        m_Stage = 1;
        return false;
    case 1:
        if (!IsDone(m_TextureTicket) || !IsDone(m_MeshTicket))
            return false;
        try {
            // The two trues ask for shadow copies of the vertex and index buffers, from which
            // read-only locks such as MeshDamage's can read static write-only buffers.
            m_Mesh = Ogre::MeshManager::getSingleton().load(MeshName, kPartGroup,
                                                            Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                                                            Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
        } catch (const Ogre::Exception& e) {
            ReportUnitDataOnce("unit part " + PartType + ": mesh " + MeshName + ": " + e.getDescription());
            // A failed load leaves no mesh; loading still goes on to stage 3 and the material.
            m_Mesh.reset();
        } catch (const std::exception& e) {
            // A name of another kind of file (an image) reaches that file's codec,
            // which throws what it likes.
            ReportUnitDataOnce("unit part " + PartType + ": " + MeshName + " is no mesh (" + e.what() + ")");
            m_Mesh.reset();
        }
        if (m_Mesh) {
            const std::string damage = MeshDamage(*m_Mesh);
            // Damage is only reported; the mesh stays in use.
            if (!damage.empty())
                ReportUnitDataOnce("unit part " + PartType + ": mesh " + MeshName + " is damaged: " + damage);
        }
        if (m_Mesh && m_Mesh->hasSkeleton()) {
            m_SkeletonTicket = Request("Skeleton", m_Mesh->getSkeletonName());
            m_Stage = 2;
        } else {
            m_Stage = 3;
        }
        // The material is made whether or not the mesh loaded.
        MakeMaterial();
        return false;
    case 2:
        if (!IsDone(m_SkeletonTicket))
            return false;
        // Edge lists are built only once the skeleton request is done.
        m_Mesh->setAutoBuildEdgeLists(true);
        m_Stage = 3;
        return false;
    default:
        // Every call, as a unit of the type may meet a mesh whose materials another
        // user changed in between.
        if (m_Mesh && m_Material) {
            for (Ogre::SubMesh* sub : m_Mesh->getSubMeshes())
                sub->setMaterialName(m_Material->getName(), m_Material->getGroup());
        }
        return true;
    }
}

void CGAUnitPart::MakeMaterial()
{
    // The base depends on the layers: a second layer picks unit_human_2 even without a first, a
    // first layer alone picks unit_human_1, and no layer picks unit_human.
    const char* baseName = !Layer2.Texture.empty() ? "unit_human_2" : Layer1.Texture.empty() ? "unit_human"
                                                                                               : "unit_human_1";
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr base = materials.getByName(baseName, Ogre::RGN_AUTODETECT);
    if (!base) {
        LogDataError("unit part " + PartType + ": the material " + baseName + " is missing");
        return;
    }
    // Textures a.dds and b.dds with no second layer give the name a.ddsb.dds, shared by every part
    // with that combination.
    const std::string name = GetMaterialName();
    // A part without textures draws with the base material itself: a clone under
    // an empty name cannot exist.
    if (name.empty()) {
        m_Material = base;
        return;
    }
    m_Material = materials.getByName(name, Ogre::RGN_AUTODETECT);
    // An existing clone is reused, and its units are set again.
    if (!m_Material)
        m_Material = base->clone(name);
    // Only pass 0 of technique 0 is filled.
    Ogre::Technique* technique = m_Material->getNumTechniques() ? m_Material->getTechnique(0) : nullptr;
    Ogre::Pass* pass = technique && technique->getNumPasses() ? technique->getPass(0) : nullptr;
    if (!pass) {
        LogDataError("material " + name + " has no pass");
        return;
    }
    // Unit 0 holds the main texture, units 1 and 2 the first layer's texture and mask, and units 3
    // and 4 the second layer's; the layers' params go to custom_0 and custom_1.
    SetTexture(pass, 0, Texture);
    if (!Layer1.Texture.empty()) {
        SetTexture(pass, 1, Layer1.Texture);
        SetTexture(pass, 2, Layer1.Mask);
        SetLayerParams(pass, "custom_0", Layer1.Params);
    }
    if (!Layer2.Texture.empty()) {
        SetTexture(pass, 3, Layer2.Texture);
        SetTexture(pass, 4, Layer2.Mask);
        SetLayerParams(pass, "custom_1", Layer2.Params);
    }
}
