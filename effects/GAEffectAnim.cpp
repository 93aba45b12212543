#include "GAEffectAnim.h"

#include <algorithm>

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

// Copies the keys of a linear track OGRE holds (in OGRE's order) for AdvanceTrack.
void CopyKeys(CGAEffectAnimTrack& track)
{
    track.CopiedKeys = -1;
    // An animation of length 0 never wraps the time it is asked for; that is
    // what the copied evaluation assumes.
    if (track.Animation->getInterpolationMode() != Ogre::Animation::IM_LINEAR || track.Animation->getLength() != 0.0f)
        return;
    const unsigned short count = track.Track->getNumKeyFrames();
    if (count > CGAEffectAnimTrack::kCopiedKeys)
        return;
    for (unsigned short i = 0; i < count; ++i) {
        const Ogre::TransformKeyFrame* key = track.Track->getNodeKeyFrame(i);
        const Ogre::Vector3& v = key->getTranslate();
        track.Keys[i] = {key->getTime(), {v.x, v.y, v.z}};
    }
    track.CopiedKeys = count;
}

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
    CopyKeys(track);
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
    // OGRE destroys an animation together with the scene's state of that name,
    // and a missing state is no error: one look-up fewer per table than asking
    // first, with thousands of tracks ending in one frame.
    if (scene->hasAnimation(name))
        scene->destroyAnimation(name);
    else
        scene->destroyAnimationState(name);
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
    float value[3];
    const float time = track.State->getTimePosition();
    if (track.CopiedKeys >= 0 ? EvaluateCopied(track, time, value) : EvaluateWithOgre(track, time, value))
        track.Carrier->setPosition(Ogre::Vector3(value[0], value[1], value[2]));
}

bool CGAEffectAnim::EvaluateWithOgre(const CGAEffectAnimTrack& track, float time, float value[3])
{
    if (track.Track->getNumKeyFrames() == 0)
        return false;
    Ogre::TransformKeyFrame key(nullptr, 0.0f);
    track.Track->getInterpolatedKeyFrame(Ogre::TimeIndex(time), &key);
    const Ogre::Vector3& v = key.getTranslate();
    value[0] = v.x;
    value[1] = v.y;
    value[2] = v.z;
    return true;
}

bool CGAEffectAnim::EvaluateCopied(const CGAEffectAnimTrack& track, float time, float value[3])
{
    // OGRE's steps for a linear node track of an animation of length 0: the
    // first key at or after the time (the same binary search), else the last
    // key running toward the first; one key, or a time on a key, reads that key.
    const int count = track.CopiedKeys;
    if (count <= 0)
        return false;
    const CGAEffectAnimTrack::Key* keys = track.Keys;
    const CGAEffectAnimTrack::Key* found = std::lower_bound(
        keys, keys + count, time, [](const CGAEffectAnimTrack::Key& key, float t) { return key.Time < t; });
    const CGAEffectAnimTrack::Key* first;
    const CGAEffectAnimTrack::Key* second;
    float secondTime;
    if (found == keys + count) {
        second = keys;
        secondTime = 0.0f + keys[0].Time; // the animation's length, then the first key
        first = found - 1;
    } else {
        second = found;
        secondTime = found->Time;
        first = found != keys && time < found->Time ? found - 1 : found;
    }
    const float firstTime = first->Time;
    const float t = firstTime == secondTime ? 0.0f : (time - firstTime) / (secondTime - firstTime);
    for (int i = 0; i < 3; ++i)
        value[i] = t == 0.0f ? first->Value[i] : first->Value[i] + ((second->Value[i] - first->Value[i]) * t);
    return true;
}

float CGAEffectAnim::TrackScalar(const CGAEffectAnimTrack& track) { return track.Carrier->getPosition().x; }
