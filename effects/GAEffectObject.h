#pragma once
// The abstract visual part of an effect node. The node owns its parts: it hands
// each its scene node, updates them once per frame after its children, shows or
// hides them, and deletes them in its clean-up. A part attaches its OGRE objects
// to the parent node on its first update and destroys them in its destructor.

#include <string>

namespace Ogre {
class SceneNode;
}

class CGAEffectObject {
public:
    virtual ~CGAEffectObject() = default;

    // The scene node the part's objects hang from (the owning node's).
    virtual void SetParentNode(Ogre::SceneNode* node) { m_ParentNode = node; }
    Ogre::SceneNode* GetParentNode() const { return m_ParentNode; }
    const std::string& GetName() const { return m_Name; }
    // Shows or hides the part's objects.
    virtual void SetVisible(bool visible) = 0;
    // One frame of the part.
    virtual void Update() = 0;
    // Ask the processor for what the next Update reads, changing nothing: first
    // the part's own fields beyond its first lines, then (once they have come)
    // the OGRE objects they name. Thousands of parts made in one frame are out of
    // the cache on their first update.
    virtual void PrefetchFields() const {}
    virtual void PrefetchObjects() const {}

protected:
    std::string m_Name;
    Ogre::SceneNode* m_ParentNode = nullptr;
};
