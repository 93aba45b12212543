#include "GAEffectAnim.h"

#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreAnimationTrack.h>
#include <OgreKeyFrame.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GAEffectManager.h"

void CGAEffectAnim::CreateAnimTrack(bool loop, bool linear, CGAEffectAnimTrack& track)
{
    DestroyAnimTrack(track);
    CGAEffectManager* manager = CGAEffectManager::getSingletonPtr();
    Ogre::SceneManager* scene = manager->GetSceneManager();
    std::string name = manager->MakeEffectName();
    track.Animation = scene->createAnimation(name, 0.0f);
    track.Animation->setInterpolationMode(linear ? Ogre::Animation::IM_LINEAR : Ogre::Animation::IM_SPLINE);
    // The carrier only holds a value: it hangs nowhere, since a node under the
    // effect root would be one of thousands of siblings, and OGRE finds a child
    // to remove by walking its siblings.
    track.Carrier = scene->createSceneNode();
    track.State = scene->createAnimationState(name);
    track.Track = track.Animation->createNodeTrack(0, track.Carrier);
    track.LastKey = nullptr;
    track.State->setLoop(loop);
    // AdvanceTrack puts the value on the carrier itself, so OGRE's per-render
    // animation pass need not: the state stays off its enabled list, whose
    // linear look-ups made every track made or destroyed cost as much as all
    // live tracks together.
}

namespace {

template <typename Key, typename ToVector>
bool SetKeys(CGAEffectAnimTrack& track, const std::vector<Key>& keys, float length, ToVector toVector)
{
    if (!track.IsBuilt() || keys.empty())
        return false;
    track.State->setLength(length);
    for (const Key& key : keys) {
        track.LastKey = track.Track->createNodeKeyFrame(length * key.Time);
        track.LastKey->setTranslate(toVector(key));
    }
    track.Carrier->setPosition(toVector(keys.front()));
    return true;
}

} // namespace

bool CGAEffectAnim::SetTrackKeys2(CGAEffectAnimTrack& track, const std::vector<CGAEffectKey2>& keys, float length)
{
    return SetKeys(track, keys, length, [](const CGAEffectKey2& k) { return Ogre::Vector3(k.Value, 0, 0); });
}

bool CGAEffectAnim::SetTrackKeys3(CGAEffectAnimTrack& track, const std::vector<CGAEffectKey3>& keys, float length)
{
    return SetKeys(track, keys, length, [](const CGAEffectKey3& k) { return Ogre::Vector3(k.X, k.Y, 0); });
}

bool CGAEffectAnim::SetTrackKeys4(CGAEffectAnimTrack& track, const std::vector<CGAEffectKey4>& keys, float length)
{
    return SetKeys(track, keys, length, [](const CGAEffectKey4& k) { return Ogre::Vector3(k.X, k.Y, k.Z); });
}

bool CGAEffectAnim::DestroyAnimTrack(CGAEffectAnimTrack& track)
{
    if (!track.Animation)
        return false;
    Ogre::SceneManager* scene = CGAEffectManager::getSingletonPtr()->GetSceneManager();
    const std::string name = track.Animation->getName();
    if (scene->hasAnimationState(name))
        scene->destroyAnimationState(name);
    if (scene->hasAnimation(name))
        scene->destroyAnimation(name);
    if (track.Carrier)
        scene->destroySceneNode(track.Carrier);
    track = CGAEffectAnimTrack();
    return true;
}

void CGAEffectAnim::AdvanceTrack(CGAEffectAnimTrack& track, float seconds)
{
    // A state of length 0 would wrap its time by 0; such a track holds its first key.
    if (track.State->getLength() > 0.0f)
        track.State->addTime(seconds);
    // OGRE would move the carrier only when it renders the scene; the value is put
    // there now so that this frame's update reads this frame's value, with or
    // without a render.
    if (track.Track->getNumKeyFrames() == 0)
        return;
    Ogre::TransformKeyFrame key(nullptr, 0.0f);
    track.Track->getInterpolatedKeyFrame(Ogre::TimeIndex(track.State->getTimePosition()), &key);
    track.Carrier->setPosition(key.getTranslate());
}

float CGAEffectAnim::TrackScalar(const CGAEffectAnimTrack& track) { return track.Carrier->getPosition().x; }
