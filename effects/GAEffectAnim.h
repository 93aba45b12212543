#pragma once
// Keyframed values of effects. A track does not interpolate by itself: an OGRE
// node animation moves a hidden carrier scene node, and the owner reads the value
// back as the carrier's position (x for one number, x and y for two, all three for
// three). OGRE supplies the timing, looping and linear or spline interpolation.
//
// Ownership: the owner (an effect node, a part's material, a part) holds its
// tracks by value, builds each with CreateAnimTrack plus one key setter, advances
// its state by g_FrameSeconds every frame and destroys it once, in its clean-up.
// The animation, its state and the carrier (a scene node attached nowhere) belong
// to the effect manager's scene manager.

#include <vector>

namespace Ogre {
class Animation;
class AnimationState;
class NodeAnimationTrack;
class SceneNode;
class TransformKeyFrame;
} // namespace Ogre

struct CGAEffectAnimTrack {
    Ogre::AnimationState* State = nullptr;
    Ogre::Animation* Animation = nullptr; // null while the track is not built
    Ogre::NodeAnimationTrack* Track = nullptr;
    Ogre::TransformKeyFrame* LastKey = nullptr;
    Ogre::SceneNode* Carrier = nullptr;

    // The keys of a linear track of up to kCopiedKeys keys, copied from OGRE's
    // track in its order once the key setter has run. AdvanceTrack interpolates
    // them as OGRE does, to the bit: reaching the animation, its node track and
    // each key frame object every frame cost more than the arithmetic with
    // thousands of live tracks. -1: not copied (spline, more keys, not keyed
    // through the setters); OGRE's track is evaluated then.
    static constexpr int kCopiedKeys = 4;
    struct Key {
        float Time;
        float Value[3];
    };
    int CopiedKeys = -1;
    Key Keys[kCopiedKeys] = {};

    bool IsBuilt() const { return Animation != nullptr; }
};

// A key of one number: value at a fraction of the track length.
struct CGAEffectKey2 {
    float Value;
    float Time;
};
// A key of two numbers (x, y) at a fraction of the length.
struct CGAEffectKey3 {
    float X, Y;
    float Time;
};
// A key of three numbers (x, y, z) at a fraction of the length.
struct CGAEffectKey4 {
    float X, Y, Z;
    float Time;
};

// The track operations; a mix-in without data of its own.
class CGAEffectAnim {
public:
    // Destroys what the track held, then builds an empty animation under a fresh
    // name with its state (enabled, looping when `loop`) and carrier.
    void CreateAnimTrack(bool loop, bool linear, CGAEffectAnimTrack& track);
    // Sets the state's length and one key per entry at length x fraction; the
    // carrier starts at the first key. False (nothing changed) for an empty list
    // or an unbuilt track.
    bool SetTrackKeys2(CGAEffectAnimTrack& track, const std::vector<CGAEffectKey2>& keys, float length);
    bool SetTrackKeys3(CGAEffectAnimTrack& track, const std::vector<CGAEffectKey3>& keys, float length);
    bool SetTrackKeys4(CGAEffectAnimTrack& track, const std::vector<CGAEffectKey4>& keys, float length);
    // Destroys the animation, its state and the carrier; clears the fields so a
    // second destroy is harmless. False when the track was not built.
    bool DestroyAnimTrack(CGAEffectAnimTrack& track);
    // Advances the state by `seconds` and puts on the carrier the value OGRE's
    // animation gives for the state's time.
    static void AdvanceTrack(CGAEffectAnimTrack& track, float seconds);
    // The value OGRE's node track gives at `time` (the carrier is not moved),
    // through OGRE's own evaluation; AdvanceTrack gives the same bits from the
    // copied keys where it has them. False when the track has no keys.
    static bool EvaluateWithOgre(const CGAEffectAnimTrack& track, float time, float value[3]);
    static bool EvaluateCopied(const CGAEffectAnimTrack& track, float time, float value[3]);
    static float TrackScalar(const CGAEffectAnimTrack& track);
};

// A key of four numbers with its own time in seconds (particle colour and size keys).
struct CGAEffectTimedKey4 {
    float Value[4];
    float Time;
};
