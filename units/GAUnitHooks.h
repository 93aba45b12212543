#pragma once
// The contract between unit actions and the effect and audio managers, which live
// in libraries above this one. Units own nothing behind these hooks: the effect
// manager and the audio manager each register one at start-up and clear it when
// they are destroyed. While a hook is not registered, the Effect and Sound events
// of actions do nothing and ending an action's effects only forgets them.

#include <string>

#include <OgreVector.h>

class CGAEffectNode;
class CGAUnit;

class CGAUnitEffectHook {
public:
    virtual ~CGAUnitEffectHook() = default;
    // Creates the effect `name` (no node name) at `position`; a non-empty `linkName`
    // becomes its link name; attaches it (with force) to `attachTo` when given; when
    // `aimAt` is given, aims at it with its position as the target position.
    // Answers the new node, or null when no effect was made.
    virtual CGAEffectNode* CreateUnitEffect(const std::string& name, const Ogre::Vector3& position,
                                            const std::string& linkName, CGAUnit* attachTo, CGAUnit* aimAt) = 0;
    // Whether an effect of that name is defined (after CreateUnitEffect has had its
    // chance to read the file that may define it).
    virtual bool HasEffect(const std::string& /*name*/) { return true; }
    // Whether the node lives until it is told to end.
    virtual bool IsEndless(CGAEffectNode* node) = 0;
    // Gives a node a remaining life time (below 0: it lives until told again). The
    // unit that keeps a node decides when it ends, so this holds even while the
    // node follows a unit. Must ignore a node that no longer lives: a level reset
    // destroys every effect before the units that listed them.
    virtual void SetLifeTime(CGAEffectNode* node, float seconds) = 0;
    // The unit keeps the node in a list of its own: the node must tell it when it
    // goes (CGAUnit::ForgetEffect). False when that cannot be promised (the node
    // is not live): the unit must not keep it. Hooks whose nodes never go need
    // not answer.
    virtual bool HoldEffect(CGAEffectNode* /*node*/, CGAUnit* /*unit*/) { return true; }
    // Shows or hides a node with the model it follows; ignores a node that no
    // longer lives. Hooks without visible effects need not answer.
    virtual void SetEffectVisible(CGAEffectNode* /*node*/, bool /*visible*/) {}
};

class CGAUnitSoundHook {
public:
    virtual ~CGAUnitSoundHook() = default;
    // Plays the sound `name` once as a 3D sound at the unit, at the effect volume.
    virtual void PlayUnitSound(CGAUnit& unit, const std::string& name) = 0;
};

// Shows a floating label (markup text, world position, life in seconds, font name).
// The label overlay registers one when it is created and clears it when destroyed;
// until then income shows no label.
using UnitLabelHandler = void (*)(const std::string& text, const Ogre::Vector3& position, float seconds,
                                  const std::string& font);

// Registers the effect hook (null clears it); the caller keeps ownership.
void SetUnitEffectHook(CGAUnitEffectHook* hook);
CGAUnitEffectHook* GetUnitEffectHook();
// Registers the sound hook (null clears it); the caller keeps ownership.
void SetUnitSoundHook(CGAUnitSoundHook* hook);
CGAUnitSoundHook* GetUnitSoundHook();
// Registers the label handler (null clears it).
void SetUnitLabelHandler(UnitLabelHandler handler);
UnitLabelHandler GetUnitLabelHandler();
