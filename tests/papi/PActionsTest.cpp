/*
 * Checks the particle actions on the fixture's context P by adding one or two particles with
 * AddParticle, calling one action, and comparing the changed fields against values worked out by
 * hand. TimeStep sets the dt that most expected values below are scaled by, and several steps
 * reuse the state the step before left behind. Pairwise tests clear the group and reach the
 * particles by index through P.Group().list. The degenerate-input test instead builds a fresh
 * TestContext per case and checks only that the results stay finite.
 */
#include "PapiTestUtil.h"

#include <cmath>

#include <vector>

using namespace PAPI;

TEST_F(PapiTest, MotionActions)
{
    Particle_t& a = AddParticle(pVec(1, 2, 3), pVec(1, 0, 0));
    a.rotVelocity = pVec(0, 1, 0);
    a.up = pVec(0, 1, 0);
    // With dt 0.5 each Move adds half the velocity to position and half the rotVelocity to up, and
    // every call ages the particle by 0.5, so four calls reach age 2.
    P.TimeStep(0.5f);

    P.Move(false, false);
    EXPECT_EQ(a.position, pVec(1, 2, 3)) << "Move(false, false) only ages";
    EXPECT_EQ(a.age, 0.5f);
    P.Move(true, true);
    EXPECT_EQ(a.position, pVec(1.5f, 2, 3));
    EXPECT_EQ(a.up, pVec(0, 1.5f, 0));
    P.Move(false, true);
    EXPECT_EQ(a.position, pVec(1.5f, 2, 3)) << "Move(false, true) turns only";
    EXPECT_EQ(a.up, pVec(0, 2, 0));
    P.Move(true, false);
    EXPECT_EQ(a.position, pVec(2, 2, 3)) << "Move(true, false) moves only";
    EXPECT_EQ(a.up, pVec(0, 2, 0));
    EXPECT_EQ(a.age, 2.0f);
    // Puts position, up and age back to their values after the second Move.
    a.position = pVec(1.5f, 2, 3);
    a.up = pVec(0, 1.5f, 0);
    a.age = 1.0f;

    // Gravity adds g times dt: (0,-9.8,0) times 0.5 gives -4.9 on y.
    P.Gravity(pVec(0, -9.8f, 0));
    EXPECT_VEC_NEAR(a.velocity, pVec(1, -4.9f, 0), 1e-6f);

    a.velocity = pVec(2, 0, 0);
    P.Damping(pVec(0.5f), 0, 1);
    EXPECT_EQ(a.velocity, pVec(2, 0, 0)) << "outside [vLow, vHigh] nothing is damped";
    // A speed inside the range is scaled by 1 - (1 - damping) * dt: 2 * (1 - 0.5 * 0.5) = 1.5;
    // RotDamping with 0 gives 1 * (1 - 0.5) = 0.5.
    P.Damping(pVec(0.5f), 0, 10);
    EXPECT_EQ(a.velocity, pVec(1.5f, 0, 0));
    P.RotDamping(pVec(0.0f), 0, 10);
    EXPECT_EQ(a.rotVelocity, pVec(0, 0.5f, 0));

    a.velocity = pVec(0.0f);
    // SpeedLimit raises 0.5 to the minimum 1 and cuts 8 to the maximum 2, keeping the direction.
    P.SpeedLimit(1, 2);
    EXPECT_EQ(a.velocity, pVec(0.0f)) << "a particle at rest stays at rest";
    a.velocity = pVec(0.5f, 0, 0);
    P.SpeedLimit(1, 2);
    EXPECT_EQ(a.velocity, pVec(1, 0, 0));
    a.velocity = pVec(0, 0, 8);
    P.SpeedLimit(1, 2);
    EXPECT_EQ(a.velocity, pVec(0, 0, 2));

    // Target actions move by (target - value) * scale * dt: 2 + (4 - 2) * 1 * 0.5 = 3, and 0.5 +
    // (0 - 0.5) * 2 * 0.5 = 0.
    P.TargetVelocity(pVec(0, 0, 4), 1);
    EXPECT_EQ(a.velocity, pVec(0, 0, 3));
    P.TargetRotVelocity(pVec(0.0f), 2);
    EXPECT_EQ(a.rotVelocity, pVec(0.0f));

    a.colour = pVec(0.0f);
    a.alpha = 0;
    P.TargetColor(pVec(1, 1, 1), 1, 1);
    EXPECT_EQ(a.colour, pVec(0.5f));
    EXPECT_EQ(a.alpha, 0.5f);
    a.size = pVec(1.0f);
    // Per component: x is 1 + 2 * 1 * 0.5 = 2, y stays at scale 0, z is 1 + 2 * 2 * 0.5 = 3.
    P.TargetSize(pVec(3, 3, 3), pVec(1, 0, 2));
    EXPECT_EQ(a.size, pVec(2, 1, 3));

    // Shrink replaces the velocity rather than adding to it: (0 - (1.5,2,3)) * 2 * 0.5, and the
    // old z of 3 is gone.
    P.Shrink(pVec(0.0f), 2);
    EXPECT_EQ(a.velocity, pVec(-1.5f, -2, -3));

    P.CopyVertexB(true, true);
    EXPECT_EQ(a.positionB, a.position);
    EXPECT_EQ(a.velocityB, a.velocity);
    EXPECT_EQ(a.upB, a.up);

    // A point domain yields its one point, so the random actions are exact here: RandomAccel and
    // RandomDisplace add (2,0,0) * 0.5, and Jet adds (2,2,2) * 0.5 only when its sphere, of radius
    // 10, contains the particle at (2.5,2,3).
    P.RandomVelocity(PDPoint(pVec(4, 5, 6)));
    EXPECT_EQ(a.velocity, pVec(4, 5, 6));
    P.RandomAccel(PDPoint(pVec(2, 0, 0)));
    EXPECT_EQ(a.velocity, pVec(5, 5, 6));
    P.RandomDisplace(PDPoint(pVec(2, 0, 0)));
    EXPECT_EQ(a.position, pVec(2.5f, 2, 3));
    P.RandomRotVelocity(PDPoint(pVec(1, 0, 0)));
    EXPECT_EQ(a.rotVelocity, pVec(1, 0, 0));
    P.Jet(PDSphere(pVec(0.0f), 1, 0, false), PDPoint(pVec(1.0f)));
    EXPECT_EQ(a.velocity, pVec(5, 5, 6)) << "outside the jet nothing changes";
    P.Jet(PDSphere(pVec(0.0f), 10, 0, false), PDPoint(pVec(2.0f)));
    EXPECT_EQ(a.velocity, pVec(6, 6, 7));
}

TEST_F(PapiTest, RestoreSnapsOrEasesToRest)
{
    Particle_t& a = AddParticle(pVec(5, 5, 5), pVec(1, 1, 1));
    a.positionB = pVec(0.0f);
    a.up = pVec(1, 0, 0);
    a.upB = pVec(0, 1, 0);
    a.rotVelocity = pVec(3.0f);
    P.TimeStep(0.1f);
    // A time left of 0 snaps position and up to their B copies and zeroes both velocities.
    P.Restore(0, true, true);
    EXPECT_EQ(a.position, pVec(0.0f));
    EXPECT_EQ(a.velocity, pVec(0.0f));
    EXPECT_EQ(a.up, pVec(0, 1, 0));
    EXPECT_EQ(a.rotVelocity, pVec(0.0f));

    // Eased over one second in steps of 0.01, the particle arrives near rest.
    a.position = pVec(1, 0, 0);
    P.TimeStep(0.01f);
    // Time left falls from 1.0 by 0.01 per step, matching the dt, and Move applies each eased
    // velocity.
    for (int i = 0; i < 100; ++i) {
        P.Restore(1.0f - 0.01f * static_cast<float>(i), true, false);
        P.Move(true, false);
    }
    EXPECT_NEAR(a.position.x, 0.0f, 0.05f);
}

TEST_F(PapiTest, OrbitExplosionAndPairwiseActions)
{
    Particle_t& far = AddParticle(pVec(1e6f, 0, 0));
    P.TimeStep(1.0f);
    // With dt 1, the particle at 1e6 lies beyond the radius 10 of the second call, so only the
    // first call, with radius 1e8, pulls it.
    P.OrbitPoint(pVec(0.0f), 1, 0.001f, 1e8f);
    EXPECT_LT(far.velocity.x, 0.0f) << "a maximum radius of 1e8 switches the radius test off";
    far.velocity = pVec(0.0f);
    P.OrbitPoint(pVec(0.0f), 1, 0.001f, 10);
    EXPECT_EQ(far.velocity, pVec(0.0f));

    far.position = pVec(0, 2, 0);
    // At 2 from the x axis, magnitude 1 and dt 1 give a pull of 1/2² = 0.25 towards the axis.
    P.OrbitLine(pVec(0.0f), pVec(1, 0, 0), 1, 0, 1e8f);
    EXPECT_VEC_NEAR(far.velocity, pVec(0, -0.25f, 0), 1e-6f);

    // Explosion with a negative epsilon behaves as epsilon 0.001.
    far.position = pVec(2, 0, 0);
    far.velocity = pVec(0.0f);
    P.Explosion(pVec(0.0f), 2, 1, 1, -5);
    const float negative = far.velocity.x;
    far.velocity = pVec(0.0f);
    P.Explosion(pVec(0.0f), 2, 1, 1, 0.001f);
    EXPECT_EQ(far.velocity.x, negative);
    // 4.001 is the squared distance 4 plus the clamped epsilon 0.001.
    EXPECT_NEAR(negative, 0.3989423f * 2 / (2 * 4.001f), 1e-6f);

    // Follow: the last particle is unchanged, the first pulled towards the next.
    P.Group().list.clear();
    Particle_t& only = AddParticle(pVec(0.0f));
    P.Follow(1, 0.1f, 1e8f);
    EXPECT_EQ(only.velocity, pVec(0.0f)) << "Follow on one particle changes nothing";
    AddParticle(pVec(2, 0, 0));
    // The particles are 2 apart, so magnitude 1 and zero epsilon give 1/4 = 0.25 towards the next
    // one.
    P.Follow(1, 0, 1e8f);
    EXPECT_VEC_NEAR(P.Group().list[0].velocity, pVec(0.25f, 0, 0), 1e-6f);
    EXPECT_EQ(P.Group().list[1].velocity, pVec(0.0f));

    P.Group().list[0].velocity = pVec(0.0f);
    // Gravitate pulls each particle 0.25 towards the other; list[1] is still at rest after Follow.
    P.Gravitate(1, 0, 1e8f);
    EXPECT_VEC_NEAR(P.Group().list[0].velocity, pVec(0.25f, 0, 0), 1e-6f);
    EXPECT_VEC_NEAR(P.Group().list[1].velocity, pVec(-0.25f, 0, 0), 1e-6f);

    P.Group().list[0].velocity = pVec(0.0f);
    P.Group().list[1].velocity = pVec(0, 4, 0);
    // Velocities 0 and 4 each move 1 towards the other, the difference 4 over the squared distance
    // 4, so the second shift uses the first particle's velocity from before the call.
    P.MatchVelocity(1, 0, 1e8f);
    EXPECT_VEC_NEAR(P.Group().list[0].velocity, pVec(0, 1, 0), 1e-6f);
    EXPECT_VEC_NEAR(P.Group().list[1].velocity, pVec(0, 3, 0), 1e-6f);
    P.Group().list[1].rotVelocity = pVec(4, 0, 0);
    P.MatchRotVelocity(1, 0, 1);
    EXPECT_EQ(P.Group().list[0].rotVelocity, pVec(0.0f)) << "beyond the maximum radius";
}

TEST_F(PapiTest, BounceOffDiscAndSphere)
{
    const PDDisc floor(pVec(0.0f), pVec(0, 1, 0), 10, 0);
    Particle_t& a = AddParticle(pVec(0, 0.5f, 0), pVec(2, -1, 0));
    P.TimeStep(1.0f);
    // The next position, y -0.5, crosses the floor: the normal part -1 becomes 0.8 by resilience,
    // and friction halves the sideways 2 to 1.
    P.Bounce(0.5f, 0.8f, 0, floor);
    EXPECT_VEC_NEAR(a.velocity, pVec(1, 0.8f, 0), 1e-6f);
    a.velocity = pVec(0.1f, -1, 0);
    P.Bounce(0.5f, 0.8f, 1, floor);
    EXPECT_VEC_NEAR(a.velocity, pVec(0.1f, 0.8f, 0), 1e-6f); // below the cutoff no friction

    // Crossing the plane beyond the disc's rim: not bounced.
    a.position = pVec(20, 0.5f, 0);
    a.velocity = pVec(0, -1, 0);
    P.Bounce(0, 1, 0, floor);
    EXPECT_EQ(a.velocity, pVec(0, -1, 0));

    // Touching the plane exactly (d0 = 0) is neither bounced nor avoided.
    a.position = pVec(0.0f);
    a.velocity = pVec(0, -1, 0);
    P.Bounce(0, 1, 0, floor);
    P.Avoid(1, 0.1f, 10, floor);
    EXPECT_EQ(a.velocity, pVec(0, -1, 0));

    // Leaving a sphere from inside: reflected back and kept inside; a reflection
    // that stays inside is left as it is, one that would leave again is aimed at
    // 0.999 of the radius on the far side.
    const PDSphere ball(pVec(0.0f), 1, 0, false);
    a.position = pVec(0.9f, 0, 0);
    a.velocity = pVec(1, 0, 0);
    // A step of 1 from 0.9 ends at 1.9, outside; its reflection ends at -0.1, inside, and is kept.
    // A step of 5 reflects to -5 and would end at -4.1, so it is aimed at -0.999 instead.
    P.Bounce(0, 1, 0, ball);
    EXPECT_VEC_NEAR(a.velocity, pVec(-1, 0, 0), 1e-6f);
    EXPECT_TRUE(ball.Within(a.position + a.velocity));
    a.velocity = pVec(5, 0, 0);
    P.Bounce(0, 1, 0, ball);
    EXPECT_VEC_NEAR(a.velocity, pVec(-0.999f - 0.9f, 0, 0), 1e-5f);
    // Friction slows the sideways part only above the cutoff: at it exactly, none.
    const struct {
        float cutoff, sideways;
    } rows[] = {{0.5f, 0.5f}, {0.49f, 0.25f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cutoff);
        a.position = pVec(0, 0.9f, 0);
        a.velocity = pVec(0.5f, 0.2f, 0);
        // The next position (0.5,1.1,0) lies outside, so y flips at resilience 1, and friction 0.5
        // halves the sideways 0.5 only when the cutoff is 0.49.
        P.Bounce(0.5f, 1, row.cutoff, ball);
        EXPECT_VEC_NEAR(a.velocity, pVec(row.sideways, -0.2f, 0), 1e-6f);
    }

    // Entering from outside: reflected away.
    a.position = pVec(1.5f, 0, 0);
    a.velocity = pVec(-1, 0, 0);
    // 1.5 - 1 = 0.5 lands inside, so the velocity is turned outward and scaled by resilience 0.5.
    P.Bounce(0, 0.5f, 0, ball);
    EXPECT_VEC_NEAR(a.velocity, pVec(0.5f, 0, 0), 1e-6f);
}

TEST_F(PapiTest, AvoidSteersAroundAndKeepsSpeed)
{
    Particle_t& a = AddParticle(pVec(0, 0.2f, -5), pVec(0, 0, 2));
    P.TimeStep(0.1f);
    // Starting 0.2 above the axis through the centre, the particle is bent upward, and its speed
    // of 2 is kept.
    P.Avoid(10, 0.1f, 5, PDSphere(pVec(0.0f), 1, 0, false));
    EXPECT_NEAR(a.velocity.length(), 2.0f, 1e-5f);
    EXPECT_GT(a.velocity.y, 0.0f) << "steered away from the centre";

    a.position = pVec(0.5f, 0, 2);
    a.velocity = pVec(0, 0, -2);
    P.Avoid(10, 0.1f, 5, PDDisc(pVec(0.0f), pVec(0, 0, 1), 3, 0));
    EXPECT_NEAR(a.velocity.length(), 2.0f, 1e-5f);
    EXPECT_GT(a.velocity.x, 0.0f);
    // The bend falls with the square of the time to the hit: 2 s away it is
    // magnitude * dt / (4 + epsilon), towards the hit point's side.
    a.position = pVec(0.5f, 0, 4);
    a.velocity = pVec(0, 0, -2);
    P.Avoid(10, 0.1f, 5, PDDisc(pVec(0.0f), pVec(0, 0, 1), 3, 0));
    // At z 4 and speed 2 the hit is 2 s away: k = 10 * 0.1 / (2² + 0.1) = 1/4.1 is added sideways
    // to the unit direction (0,0,-1), and w rescales the result back to speed 2.
    const float k = 1.0f / 4.1f;
    const float w = std::sqrt(k * k + 1.0f);
    EXPECT_VEC_NEAR(a.velocity, pVec(k * 2.0f / w, 0, -2.0f / w), 1e-5f);
}

// Every degenerate input that would divide by zero: the particle keeps finite
// values (and, where there is no direction, its velocity).
TEST_F(PapiTest, DegenerateInputsLeaveNoNaN)
{
    // Each case gives the start position and velocity for both particles and the action to run on
    // its own context.
    struct Case {
        const char* name;
        pVec position, velocity;
        std::function<void(TestContext&)> act;
    };
    const pVec o(0.0f);
    const Case cases[] = {
        {"orbit point at its centre", o, o, [](TestContext& Q) { Q.OrbitPoint(pVec(0.0f), 1, 0, 1e8f); }},
        {"orbit line on the line", pVec(3, 0, 0), o, [](TestContext& Q) { Q.OrbitLine(pVec(0.0f), pVec(1, 0, 0), 1, 0, 1e8f); }},
        {"orbit line of zero axis", pVec(3, 0, 0), o, [](TestContext& Q) { Q.OrbitLine(pVec(3, 0, 0), pVec(0.0f), 1, 0, 1e8f); }},
        {"explosion at its centre", o, o, [](TestContext& Q) { Q.Explosion(pVec(0.0f), 0, 1, 1, 0); }},
        {"explosion of zero sigma", pVec(1, 0, 0), o, [](TestContext& Q) { Q.Explosion(pVec(0.0f), 1, 1, 0, 0.001f); }},
        {"gravitate at zero distance", o, o, [](TestContext& Q) { Q.Gravitate(1, 0, 1e8f); }},
        {"follow at zero distance", o, o, [](TestContext& Q) { Q.Follow(1, 0, 1e8f); }},
        {"match velocity, zero epsilon", o, pVec(1.0f), [](TestContext& Q) { Q.MatchVelocity(1, 0, 1e8f); }},
        {"vortex on its axis", pVec(0, 0.5f, 0), o, [](TestContext& Q) { Q.Vortex(pVec(0.0f), pVec(0, 1, 0), 1, 2, 1, 1, 1); }},
        {"vortex of zero axis", o, o, [](TestContext& Q) { Q.Vortex(pVec(0.0f), pVec(0.0f), 1, 2, 1, 1, 1); }},
        {"avoid sphere at rest", pVec(0, 0, -2), o, [](TestContext& Q) { Q.Avoid(1, 0, 5, PDSphere(pVec(0.0f), 1, 0, false)); }},
        {"avoid sphere head-on", pVec(0, 0, -2), pVec(0, 0, 1), [](TestContext& Q) { Q.Avoid(1, 0, 5, PDSphere(pVec(0.0f), 1, 0, false)); }},
        {"avoid disc at rest", pVec(0, 0, 1), o, [](TestContext& Q) { Q.Avoid(1, 0, 5, PDDisc(pVec(0.0f), pVec(0, 0, 1), 1, 0)); }},
        {"avoid disc through its centre", pVec(0, 0, 1), pVec(0, 0, -1), [](TestContext& Q) { Q.Avoid(1, 0, 5, PDDisc(pVec(0.0f), pVec(0, 0, 1), 1, 0)); }},
        {"bounce disc at rest", pVec(0, 0, 1), o, [](TestContext& Q) { Q.Bounce(0, 1, 0, PDDisc(pVec(0.0f), pVec(0, 0, 1), 1, 0)); }},
        {"bounce sphere, zero dt", pVec(0.5f, 0, 0), pVec(5, 0, 0), [](TestContext& Q) { Q.TimeStep(0); Q.Bounce(0, 1, 0, PDSphere(pVec(0.0f), 1, 0, false)); }},
        {"bounce sphere from its centre", o, pVec(5, 0, 0), [](TestContext& Q) { Q.Bounce(0, 1, 0, PDSphere(pVec(0.0f), 1, 0, false)); }},
        {"bounce disc, zero dt", pVec(0, 0, 1), pVec(0, 0, -5), [](TestContext& Q) { Q.TimeStep(0); Q.Bounce(0, 1, 0, PDDisc(pVec(0.0f), pVec(0, 0, 1), 1, 0)); }},
    };
    // A fresh context per case keeps one case's NaN from reaching the next, and two particles at
    // the same point give the pairwise actions a zero distance.
    for (const Case& c : cases) {
        TestContext Q;
        Q.GenParticleGroups(1, 10);
        Q.CurrentGroup(0);
        Q.Vertex(c.position, 0);
        Q.Vertex(c.position, 0);
        for (Particle_t& p : Q.Group().list)
            p.velocity = c.velocity;
        c.act(Q);
        for (const Particle_t& p : Q.Group().list) {
            EXPECT_TRUE(Finite(p.velocity)) << c.name;
            EXPECT_TRUE(Finite(p.position)) << c.name;
        }
    }

    // Zero mass: the vortex leaves the particle alone.
    Particle_t& a = AddParticle(pVec(0.5f, 0.5f, 0), pVec(1, 2, 3));
    a.mass = 0;
    P.Vortex(pVec(0.0f), pVec(0, 1, 0), 1, 2, 1, 1, 1);
    EXPECT_EQ(a.velocity, pVec(1, 2, 3));
}
