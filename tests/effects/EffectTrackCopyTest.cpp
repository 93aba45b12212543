// The cheaper paths of the frame step against what they replace: a linear
// track's copied keys against OGRE's own evaluation, to the bit, and a damage
// list read in place against cutting it into pieces first.

#include <climits>
#include <cstring>
#include <random>

#include <OgreAnimationState.h>

#include "EffectWorld.h"
#include "GADataFile.h"

using namespace CGAAttributeSlot;

namespace {

bool SameBits(const float a[3], const float b[3]) { return std::memcmp(a, b, 3 * sizeof(float)) == 0; }

std::string Show(const float v[3])
{
    return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ")";
}

} // namespace

TEST_F(EffectWorld, CopiedTrackKeysReadAsOgreReadsThemToTheBit)
{
    StartEffects({});
    struct Case {
        const char* what;
        std::vector<CGAEffectKey4> keys; // x, y, z, fraction of the length
        float length;
        bool loop;
    } cases[] = {
        {"a rise", {{1, 0.95f, 0.7f, 0}, {0, 0, 0, 1}}, 0.3f, false},
        {"one key", {{2, -3, 4, 0.5f}}, 1, true},
        {"out of order, with a key past the end", {{5, 0, 1, 1.5f}, {1, 2, 3, 0}, {-4, 8, 0.25f, 0.6f}}, 2, true},
        {"two keys on one time", {{0, 0, 0, 0}, {1, 1, 1, 0.5f}, {7, -7, 3, 0.5f}, {2, 2, 2, 1}}, 1, false},
        {"last key short of the end: runs back toward the first", {{3, 1, 0, 0.2f}, {9, -1, 2, 0.7f}}, 1, true},
        {"a key before the start", {{1, 1, 1, -0.5f}, {4, 0, -2, 0.5f}}, 1, false},
        {"a negative zero read on its key", {{-0.0f, 1, -0.0f, 0}, {5, 5, 5, 0.5f}}, 1, true},
        // Far apart values: a key read as the end of the segment before it would
        // come out rounded, not as the key.
        {"far apart values", {{1e8f, 0.1f, -3e7f, 0}, {0.1f, 1e8f, 7e-3f, 0.4f}, {-2.5e7f, 0.3f, 1e-3f, 1}}, 1, false},
        {"four keys", {{0, 1, 2, 0}, {3, 4, 5, 0.3f}, {6, 7, 8, 0.3001f}, {9, 10, 11, 0.9f}}, 3.7f, true},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-0.25f, 1.75f);
    CGAEffectAnim anim;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGAEffectAnimTrack track;
        anim.CreateAnimTrack(c.loop, true, track);
        ASSERT_TRUE(anim.SetTrackKeys4(track, c.keys, c.length));
        ASSERT_EQ(track.CopiedKeys, static_cast<int>(c.keys.size()));
        // Every key time, times just beside them, and times all over and past the length.
        std::vector<float> times = {0.0f, -0.0f, c.length, 2 * c.length};
        for (const CGAEffectKey4& key : c.keys)
            for (float t : {c.length * key.Time, std::nextafter(c.length * key.Time, -1e9f),
                            std::nextafter(c.length * key.Time, 1e9f)})
                times.push_back(t);
        for (int i = 0; i < 400; ++i)
            times.push_back(c.length * unit(random));
        for (float t : times) {
            float copied[3], ogre[3];
            ASSERT_TRUE(CGAEffectAnim::EvaluateCopied(track, t, copied));
            ASSERT_TRUE(CGAEffectAnim::EvaluateWithOgre(track, t, ogre));
            ASSERT_TRUE(SameBits(copied, ogre)) << "at " << t << ": " << Show(copied) << " against " << Show(ogre);
        }
        // And through the frame step, whose state wraps or holds the time.
        for (int frame = 0; frame < 150; ++frame) {
            CGAEffectAnim::AdvanceTrack(track, 0.015f);
            float ogre[3];
            ASSERT_TRUE(CGAEffectAnim::EvaluateWithOgre(track, track.State->getTimePosition(), ogre));
            const Ogre::Vector3 carrier = track.Carrier->getPosition();
            const float read[3] = {carrier.x, carrier.y, carrier.z};
            ASSERT_TRUE(SameBits(read, ogre)) << "frame " << frame;
        }
        anim.DestroyAnimTrack(track);
    }

    // Spline tracks and longer lists are not copied: OGRE evaluates them.
    const std::vector<CGAEffectKey4> five = {{0, 0, 0, 0}, {1, 2, 3, 0.2f}, {2, 0, 1, 0.4f}, {3, 3, 3, 0.6f},
                                             {0, 1, 0, 1}};
    struct Uncopied {
        const char* what;
        bool linear;
        std::vector<CGAEffectKey4> keys;
    } uncopied[] = {{"spline", false, {{0, 0, 0, 0}, {1, 2, 3, 0.5f}, {0, 4, 0, 1}}}, {"five keys", true, five}};
    for (const Uncopied& u : uncopied) {
        SCOPED_TRACE(u.what);
        CGAEffectAnimTrack track;
        anim.CreateAnimTrack(false, u.linear, track);
        ASSERT_TRUE(anim.SetTrackKeys4(track, u.keys, 1));
        EXPECT_EQ(track.CopiedKeys, -1);
        CGAEffectAnim::AdvanceTrack(track, 0.3f);
        float ogre[3];
        ASSERT_TRUE(CGAEffectAnim::EvaluateWithOgre(track, 0.3f, ogre));
        const Ogre::Vector3 carrier = track.Carrier->getPosition();
        EXPECT_EQ(carrier, Ogre::Vector3(ogre[0], ogre[1], ogre[2]));
        EXPECT_NE(carrier, Ogre::Vector3(u.keys[0].X, u.keys[0].Y, u.keys[0].Z)) << "the carrier moved";
        anim.DestroyAnimTrack(track);
    }
    // A built track without keys copies none and leaves its carrier alone.
    CGAEffectAnimTrack empty;
    anim.CreateAnimTrack(false, true, empty);
    float none[3];
    EXPECT_FALSE(CGAEffectAnim::EvaluateCopied(empty, 0.0f, none));
    EXPECT_FALSE(CGAEffectAnim::EvaluateWithOgre(empty, 0.0f, none));
    CGAEffectAnim::AdvanceTrack(empty, 0.1f);
    EXPECT_EQ(empty.Carrier->getPosition(), Ogre::Vector3::ZERO);
    anim.DestroyAnimTrack(empty);
    EXPECT_EQ(m_Ogre->scene()->getAnimations().size(), 0u);
    EXPECT_EQ(m_Ogre->scene()->getAnimationStates().size(), 0u);
}

// The damage list is read without cutting it; what each blow does must be what
// the cut pieces (SplitCommaList, then ParseInt10 of each) say.
TEST_F(EffectWorld, DamageListsReadInPlaceActAsTheirCutPieces)
{
    StartEffects({{"a.eff", Def("blank", "<SetLifeTime Time=\"1\"/>")}});
    const std::string lists[] = {
        "-7,0,500,100,700,100",
        " -7 , 0,500 ,+100,700,\t100",
        "-7,0,500,100,700,",    // the sixth piece is empty and closed by its comma
        "-7,0,500,100,700,0,",  // nothing after the last comma: six pieces
        "-7,0,500,100,700",     // five: nothing happens
        ",,,,,",                // five empty pieces
        ",,,,,,",               // six: 0 takes the attacker's value
        "-7x,,500y,100%,7e2,1e2",
        "-99999999999,0,0,0,0,0",
        "99999999999,0,-99999999999,100,0,0",
        std::string("-7,0\0,500,100,700,100", 21),
        "-7,0,500,0,700,0,100,1000",
        "-3,0,500,100,700,100,0,0,extra,,",
    };
    g_FrameSeconds = 0.015f;
    for (const std::string& list : lists) {
        SCOPED_TRACE("list '" + list + "'");
        CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
        CGAUnit* victim = Spawn("enemy", 22.5f, 21.0f, 0);
        source->SetIntAttribute(kAttackValue, -12);
        victim->SetIntAttribute(kHp, 100);
        victim->SetIntAttribute(kPrice, 0);

        const std::vector<std::string> pieces = CGAEffectNode::SplitCommaList(list);
        int n[8] = {};
        for (size_t i = 0; i < pieces.size() && i < 8; ++i)
            n[i] = ParseInt10(pieces[i]);
        const bool hits = pieces.size() >= 6;
        const long long hp = 100LL + (n[0] != 0 ? n[0] : -12);
        const int expectedHp =
            !hits ? 100 : static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, hp)));

        Send("skill_0", list, source, victim);
        EXPECT_EQ(victim->GetIntAttribute(kHp), expectedHp);
        // Chances of 100 or more always land and 0 or less never: no draw decides.
        if (n[3] >= 100 || n[3] <= 0) {
            EXPECT_EQ(victim->GetIntAttribute(kStunTime), hits && n[3] >= 100 ? n[2] : 1);
        }
        if (n[5] >= 100 || n[5] <= 0) {
            EXPECT_EQ(victim->GetIntAttribute(kSlowTime), hits && n[5] >= 100 ? n[4] : 1);
        }
        const bool captured = hits && pieces.size() >= 8 && n[6] >= 100 && expectedHp >= 1 && expectedHp < n[7];
        EXPECT_EQ(victim->IsRemoving(), captured);
        source->SetRemoving(true, 0);
        victim->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }
}

// Nodes and materials step and end only the tracks they built: whichever way a
// node goes, none of its animations, states or carriers stay in the scene.
TEST_F(EffectWorld, EndingNodesLeaveNoneOfTheirTracksBehind)
{
    StartEffects({{"a.eff", Def("mover", R"(<SetLifeTime Time="0.05"/>
      <SetNodeAnim Type="POS_Y" Length="1" Loop="true" Linear="true"><K Value="0 0"/><K Value="2 1"/></SetNodeAnim>
      <SetNodeAnim Type="ROTATE_Z" Length="1" Loop="false" Linear="false"><K Value="0 0"/><K Value="90 1"/></SetNodeAnim>
      <SetNodeAnim Type="SCALE_XYZ" Length="1" Loop="false" Linear="true"><K Value="1 1 1 0"/><K Value="2 2 2 1"/></SetNodeAnim>
      <EffectBillboard><AddBillboard TextIndex="0" Ared="1 1 0" Position="0 0 0" Colour="1 1 1"/>
        <SetMaterialName MaterialName="BaseWhite" MaterialCopy="true"/>
        <SetMaterialAnim Type="OPACITY" Length="0.3" Loop="false" Linear="true"><Key Value="1 0"/><Key Value="0 1"/></SetMaterialAnim>
      </EffectBillboard>)")}});
    Ogre::SceneManager* scene = m_Ogre->scene();
    ASSERT_TRUE(m_Manager->CreateEffect("mover")) << "made once, so that its preload is over";
    m_Manager->DestroyAllEffects();
    const size_t animations = scene->getAnimations().size(), states = scene->getAnimationStates().size();
    const size_t nodes = scene->getRootSceneNode()->numChildren();
    g_FrameSeconds = 0.015f;
    for (bool byLife : {true, false}) {
        SCOPED_TRACE(byLife ? "its life ends" : "a level reset");
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(m_Manager->CreateEffect("mover"));
        EXPECT_EQ(scene->getAnimations().size(), animations + 3 * 4);
        EXPECT_EQ(scene->getAnimationStates().size(), states + 3 * 4);
        const float y = m_Manager->GetEffects().front()->GetPosition().y;
        m_Manager->Update();
        EXPECT_GT(m_Manager->GetEffects().front()->GetPosition().y, y) << "the position track runs";
        if (byLife)
            EffectFrames(5);
        else
            m_Manager->DestroyAllEffects();
        EXPECT_EQ(m_Manager->GetEffectCount(), 0u);
        EXPECT_EQ(scene->getAnimations().size(), animations);
        EXPECT_EQ(scene->getAnimationStates().size(), states);
        EXPECT_EQ(scene->getRootSceneNode()->numChildren(), nodes);
    }
}
