#pragma once
// A trail behind a moving effect node: a band of quads through cross-sections
// sampled from the node every Sub_Time milliseconds, newest first. The band is
// a dynamic manual object rebuilt on the processor, and only after OGRE has
// queued the ribbon since the last rebuild, so an off-screen ribbon costs no
// rebuilds.
//
// Ownership: the node owns the part; the part owns its scene node (under the
// effect root, made once three samples exist) and the manual object on it.

#include <list>
#include <string>

#include <OgreAxisAlignedBox.h>
#include <OgreColourValue.h>
#include <OgreMovableObject.h>
#include <OgreVector.h>

#include "GAEffectMaterial.h"
#include "GAEffectObject.h"

namespace Ogre {
class ManualObject;
}

struct RibbonSample {
    Ogre::Vector3 Position; // world
    Ogre::Vector3 Edge1;    // world
    Ogre::Vector3 Edge2;    // world
    Ogre::ColourValue Colour;
};

class CGAEffectRibbon : public CGAEffectObject, public Ogre::MovableObject, public CGAEffectMaterial {
public:
    // Largest segment count a script may ask for.
    static constexpr int kMaxSub = 512;
    // A jump longer than this between two samples starts the trail again.
    static constexpr float kJump = 5.0f;

    CGAEffectRibbon();
    ~CGAEffectRibbon() override;

    // Sub is kept within 2..kMaxSub; Density picks the style 0..3. The material,
    // when named, is cloned; without one the band draws in plain vertex colours.
    void Create(int sub, int subTime, int density, const Ogre::Vector3& position1, const Ogre::Vector3& position2,
                const Ogre::ColourValue& colour, const std::string& material, int renderQueueOffset);
    // A clone of the material, which the band uses from its next rebuild.
    bool SetMaterialName(const std::string& name, bool copy);
    void SetVisible(bool visible) override;
    void Update() override;

    // Ogre::MovableObject
    const Ogre::String& getMovableType() const override;
    const Ogre::AxisAlignedBox& getBoundingBox() const override { return m_Bounds; }
    Ogre::Real getBoundingRadius() const override { return m_Radius; }
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;
    void visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables) override;

    const std::list<RibbonSample>& GetSamples() const { return m_Samples; }
    Ogre::ManualObject* GetManualObject() const { return m_Manual; }
    Ogre::SceneNode* GetOwnNode() const { return m_OwnNode; }
    int GetSub() const { return m_Sub; }

private:
    void Rebuild();

    Ogre::SceneNode* m_OwnNode = nullptr;
    Ogre::ManualObject* m_Manual = nullptr;
    Ogre::AxisAlignedBox m_Bounds;
    float m_Radius = 0.0f;
    bool m_Rebuild = false;
    Ogre::Vector3 m_Position1 = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_Position2 = Ogre::Vector3::ZERO;
    std::list<RibbonSample> m_Samples;
    int m_Sub = 2;
    int m_Density = 0;
    float m_SubTime = 0.0f;
    float m_LastSample = 0.0f;
    Ogre::ColourValue m_Colour = Ogre::ColourValue::White;
};
