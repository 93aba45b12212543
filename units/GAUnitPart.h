#pragma once
// One part a unit can wear: a body mesh sharing the unit's skeleton, or an item on
// a bone, with its textures and an effect that comes with it. A part belongs to the
// template (or the part table) that read it and serves every unit of its type: it
// loads once, through the preloader, and parts with the same texture combination
// share one material.

#include <string>

#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreQuaternion.h>
#include <OgreResourceBackgroundQueue.h>
#include <OgreVector.h>

#include "GAMessage.h"

class TiXmlElement;

struct CGAPartLayer {
    std::string Texture;
    std::string Mask;
    Ogre::Vector4 Params = Ogre::Vector4::ZERO; // (uv x, uv y, flash, 1)
};

class CGAUnitPart {
public:
    CGAUnitPart() = default;
    // Reads a "Part" element; `withLayers` reads its first two "EffectTexture"
    // children as well (template choice parts only). Missing attributes are logged
    // and read as empty.
    CGAUnitPart(const TiXmlElement* element, bool withLayers);
    CGAUnitPart(const CGAUnitPart&) = delete;
    CGAUnitPart& operator=(const CGAUnitPart&) = delete;

    // One step of the staged load; true once the part can be put on a model (at
    // once for a part without a mesh). Called once a frame by each unit waiting.
    bool Load();
    int GetStage() const { return m_Stage; }

    // The material name of this part's texture combination.
    std::string GetMaterialName() const { return Texture + Layer1.Texture + Layer2.Texture; }
    const Ogre::MeshPtr& GetMesh() const { return m_Mesh; }
    const Ogre::MaterialPtr& GetMaterial() const { return m_Material; }

    std::string PartType; // the model part name the part is put on under
    std::string MeshName;
    std::string Texture;
    std::string EffectName;
    std::string BoneName; // empty for a body part
    Ogre::Vector3 Position = Ogre::Vector3::ZERO;
    Ogre::Quaternion Orientation = Ogre::Quaternion::IDENTITY;
    CGAPartLayer Layer1;
    CGAPartLayer Layer2;
    std::string AttackType; // suffix of the hand attack's animation
    std::string ArmType;

private:
    void MakeMaterial();

    int m_Stage = 0;
    Ogre::MeshPtr m_Mesh;
    Ogre::MaterialPtr m_Material;
    Ogre::BackgroundProcessTicket m_MeshTicket = 0;
    Ogre::BackgroundProcessTicket m_TextureTicket = 0;
    Ogre::BackgroundProcessTicket m_SkeletonTicket = 0;
};

// One part queued on a unit until it has loaded (the timeline is not used).
class CGAPartRequest : public CGAMessage {
public:
    CGAPartRequest() = default;
    CGAPartRequest(const std::string& modelPartName, const std::string& boneName, CGAUnitPart* part)
        : ModelPartName(modelPartName), BoneName(boneName), Part(part)
    {
    }

    std::string ModelPartName;
    std::string BoneName;
    CGAUnitPart* Part = nullptr; // owned by a template or the part table
};
