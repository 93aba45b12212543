// Motion and appearance actions. Every action computes its per-run constants
// once and makes one pass over its range. Where a formula would divide by a
// zero distance, speed or time, the particle keeps its value instead: a NaN in
// one particle would otherwise spread through every pairwise action.
#include "PActions.h"

#include "PError.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace PAPI {

namespace {

// A maxRadius whose square reaches this, that is a radius of 1e8 or more, switches the radius test
// off.
const float kBigRadiusSqr = 1e16f;
// The normalising factor of a Gaussian with unit width; the explosion divides it by sigma.
const float kOneOverSqrt2Pi = 0.3989423f;

// Zero counts as the same sign, so a particle exactly on the plane at either end of the look does
// not count as crossing it.
inline bool SameSign(float a, float b) { return a * b >= 0.0f; }

// A particle's three-float vector together with the float that follows it,
// stepped as one four-wide value: one load, one operation and one store per
// vector in place of a pair and a single. The fourth lane always gets -0.0
// added, which gives back every value arithmetic can make bit for bit (signed
// zeros, NaN payloads, infinities, tiny values), so the following field keeps
// its bytes. Each lane is the same single-precision operation as the scalar
// formula, so the three stepped floats are the same too.
typedef float Four __attribute__((vector_size(16)));
// The same sixteen bytes seen as integers, so lanes can be masked bit by bit.
typedef int FourBits __attribute__((vector_size(16)));

// Reads sixteen bytes from the field onwards, so the field must be followed by at least one more
// float inside Particle_t; memcpy keeps the read free of alignment and aliasing rules.
inline Four Load4(const Particle_t& p, size_t offset)
{
    Four v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&p) + offset, sizeof v);
    return v;
}
inline void Store4(Particle_t& p, size_t offset, const Four& v)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&p) + offset, &v, sizeof v);
}
// x, y and z of v, and -0.0 as the fourth lane: adding it leaves the next field's float as it was.
inline Four OnlyXyz(const Four& v)
{
    const FourBits keep = {-1, -1, -1, 0};
    const FourBits negZero = {0, 0, 0, static_cast<int>(0x80000000u)};
    FourBits b;
    std::memcpy(&b, &v, sizeof b);
    // Keeps the bits of x, y and z, and sets the fourth lane to just the sign bit.
    b = (b & keep) | negZero;
    Four r;
    std::memcpy(&r, &b, sizeof r);
    return r;
}

// Bends v towards dir by k while keeping its speed; leaves v as it is when
// there is no direction to keep or the bend is degenerate.
inline void Steer(pVec& v, const pVec& dir, float k)
{
    const float vlen = v.length();
    // A NaN speed also fails this test, so such a velocity is left alone.
    if (!(vlen > 0.0f))
        return;
    // The new velocity has the old speed in the direction of dir * k plus the unit velocity: v =
    // (2, 0, 0), dir = (0, 1, 0) and k = 1 give (√2, √2, 0), still speed 2.
    const pVec w = dir * k + v / vlen;
    const float wlen = w.length();
    if (!(wlen > 0.0f) || !std::isfinite(wlen))
        return;
    v = w * (vlen / wlen);
}

// The radius test of the pairwise and orbit actions: off when maxRadius² is huge.
struct RadiusTest {
    // Example: maxRadius 10 gives maxSqr 100 and the test on; maxRadius 1e9 turns it off.
    explicit RadiusTest(float maxRadius) : maxSqr(maxRadius * maxRadius), on(maxSqr < kBigRadiusSqr) {}
    bool Passes(float d2) const { return !on || d2 < maxSqr; }
    float maxSqr;
    bool on;
};

} // namespace

void PActionBase::CheckWholeList(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    // The pairwise actions read neighbours across the whole group, so a partial range is refused.
    if (first != group.list.begin() || last != group.list.end())
        throw PErrInternalError("Can only be done on whole list");
}

void PAAvoid::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float magdt = magnitude * dt;
    if (const auto* disc = dynamic_cast<const PDDisc*>(dom.get())) {
        for (auto it = first; it != last; ++it) {
            Particle_t& m = *it;
            const pVec ahead = m.position + m.velocity * lookAhead;
            const float d0 = m.position * disc->normal + disc->planeD;
            const float d1 = ahead * disc->normal + disc->planeD;
            // No crossing of the disc's plane within lookAhead, so nothing to avoid.
            if (SameSign(d0, d1))
                continue;
            // The signs differ, so the velocity has a component along the normal and t is the time
            // until the plane is reached.
            const float t = -d0 / (disc->normal * m.velocity);
            const pVec hit = m.position + m.velocity * t;
            const pVec off = hit - disc->centre;
            const float r2 = off.length2();
            // Hits outside the ring, or exactly at its centre where there is no outward direction,
            // are skipped.
            if (r2 < disc->radInSqr || r2 > disc->radOutSqr || r2 == 0.0f)
                continue;
            // Steers away from the disc's centre in the plane, harder as the hit comes closer in
            // time.
            Steer(m.velocity, off / std::sqrt(r2), magdt / (t * t + epsilon));
        }
    } else if (const auto* sphere = dynamic_cast<const PDSphere*>(dom.get())) {
        for (auto it = first; it != last; ++it) {
            Particle_t& m = *it;
            const float vlen = m.velocity.length();
            if (vlen == 0.0f)
                continue;
            const pVec vn = m.velocity / vlen;
            const pVec l = sphere->centre - m.position;
            // b is how far along the motion the centre lies; q below 0 means the line of motion
            // misses the outer sphere, and d is the distance to the first hit.
            const float b = l * vn;
            const float q = b * b + sphere->radOutSqr - l * l;
            if (q < 0.0f)
                continue;
            const float d = b - std::sqrt(q);
            // Hits behind the particle or beyond the distance covered in lookAhead are ignored.
            if (d < 0.0f || d > vlen * lookAhead)
                continue;
            pVec s = vn ^ l;
            s.normalize();
            // vn ^ (vn ^ l) is the part of -l across the motion, so the particle is steered away
            // from the centre, harder as the hit nears.
            Steer(m.velocity, vn ^ s, magdt / (d * d + epsilon));
        }
    } else {
        throw PErrNotImplemented("Avoid not implemented for domain " + DomainTypeName(*dom));
    }
}

void PABounce::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    if (const auto* disc = dynamic_cast<const PDDisc*>(dom.get())) {
        for (auto it = first; it != last; ++it) {
            Particle_t& m = *it;
            const pVec next = m.position + m.velocity * dt;
            const float d0 = m.position * disc->normal + disc->planeD;
            const float d1 = next * disc->normal + disc->planeD;
            // Only particles that cross the plane during this step bounce.
            if (SameSign(d0, d1))
                continue;
            const float nv = disc->normal * m.velocity;
            const float t = -d0 / nv;
            const pVec hit = m.position + m.velocity * t;
            const float r2 = (hit - disc->centre).length2();
            if (r2 < disc->radInSqr || r2 > disc->radOutSqr)
                continue;
            // Splits the velocity into its normal and tangential parts: v = (3, -4, 0) on a normal
            // (0, 1, 0) with resilience 0.5 and oneMinusFriction 0.9 becomes (2.7, 2, 0), unless
            // the tangential speed is within cutoff, when it stays (3, 2, 0).
            const pVec vn = disc->normal * nv;
            const pVec vt = m.velocity - vn;
            if (vt.length2() <= cutoffSqr)
                m.velocity = vt - vn * resilience;
            else
                m.velocity = vt * oneMinusFriction - vn * resilience;
        }
    } else if (const auto* sphere = dynamic_cast<const PDSphere*>(dom.get())) {
        if (sphere->radIn != 0.0f)
            throw PErrInternalError("Bouncing doesn't work on thick shells. radIn must be 0.");
        const float rim = 0.999f * sphere->radOut;
        for (auto it = first; it != last; ++it) {
            Particle_t& m = *it;
            const pVec next = m.position + m.velocity * dt;
            // Bounces only when the step would cross the surface, inwards or outwards.
            const bool inNow = sphere->Within(m.position);
            const bool inNext = sphere->Within(next);
            if (inNow == inNext)
                continue;
            // n runs from the particle's side across the surface; flipping vn when it points
            // against n sends the normal part back to the side the particle came from.
            pVec n = inNow ? sphere->centre - m.position : m.position - sphere->centre;
            n.normalize();
            const float mdot = m.velocity * n;
            pVec vn = n * mdot;
            const pVec vt = m.velocity - vn;
            if (mdot < 0.0f)
                vn = -vn;
            const float fric = vt.length2() <= cutoffSqr ? 1.0f : oneMinusFriction;
            m.velocity = vt * fric + vn * resilience;
            if (inNow) {
                const pVec after = m.position + m.velocity * dt;
                if (!sphere->Within(after)) {
                    // Still leaving: aim at 0.999 of the radius so the particle
                    // stays inside after this step.
                    const pVec toCentre = sphere->centre - after;
                    const pVec a = toCentre * (rim / toCentre.length());
                    // Example: centre at the origin, radius 10, after = (12, 0, 0): the aim point
                    // is (9.99, 0, 0) and the velocity covers the way from the position to it in
                    // one dt.
                    m.velocity = ((sphere->centre - a) - m.position) / dt;
                }
            }
        }
    } else {
        throw PErrNotImplemented("Bounce not implemented for domain " + DomainTypeName(*dom));
    }
}

void PACallActionList::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    // Runs the named action list on the state, so it is refused on a partial range.
    CheckWholeList(group, first, last);
    state->ExecuteActionList(list);
}

void PACallback::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    // A missing function is an error even for an empty range.
    if (!fn)
        throw PErrInternalError("callback pointer was NULL");
    for (auto it = first; it != last; ++it)
        fn(*it, data);
}

void PACopyVertexB::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    for (auto it = first; it != last; ++it) {
        // Position and up are copied together, as are restored together by PARestore.
        if (copyPosition) {
            it->positionB = it->position;
            it->upB = it->up;
        }
        if (copyVelocity)
            it->velocityB = it->velocity;
    }
}

namespace {

// Only speeds whose square lies within [lowSqr, highSqr] are scaled, each axis by its own factor.
inline void Damp(pVec& v, const pVec& scale, float lowSqr, float highSqr)
{
    const float v2 = v.length2();
    if (v2 >= lowSqr && v2 <= highSqr)
        v = CompMult(v, scale);
}

} // namespace

void PADamping::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    // Each axis keeps 1 - (1 - damping) * dt of its speed: damping 0.5 with dt 0.1 gives 0.95 per
    // step.
    const pVec scale = pVec(1.0f) - (pVec(1.0f) - damping) * dt;
    for (auto it = first; it != last; ++it)
        Damp(it->velocity, scale, vLowSqr, vHighSqr);
}

void PARotDamping::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const pVec scale = pVec(1.0f) - (pVec(1.0f) - damping) * dt;
    for (auto it = first; it != last; ++it)
        Damp(it->rotVelocity, scale, vLowSqr, vHighSqr);
}

void PAExplosion::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    // A wave of no width pushes nothing (its Gaussian has no finite value).
    if (sigma == 0.0f)
        return;
    const float magdt = magnitude * dt;
    // The push follows a Gaussian of the distance from the wave front: with sigma 1 and waveRadius
    // 5, a particle at r 5 gets weight 0.399 and one at r 7 gets 0.054.
    const float inv = 1.0f / sigma;
    const float halfInvSqr = -0.5f * inv * inv;
    const float norm = inv * kOneOverSqrt2Pi;
    for (auto it = first; it != last; ++it) {
        const pVec d = it->position - centre;
        const float r2 = d.length2();
        if (r2 == 0.0f)
            continue; // at the centre there is no direction to push along
        const float r = std::sqrt(r2);
        const float w = waveRadius - r;
        const float g = std::exp(halfInvSqr * w * w) * norm;
        // d / r is the unit direction from the centre, and the push falls off with r2 + epsilon.
        it->velocity += d * (g * magdt / (r * (r2 + epsilon)));
    }
}

void PAFollow::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    CheckWholeList(group, first, last);
    if (last - first < 2)
        return;
    const float magdt = magnitude * dt;
    const RadiusTest radius(maxRadius);
    // Each particle is pulled towards the next one in the list; the last one is pulled by none.
    for (auto it = first; it + 1 != last; ++it) {
        const pVec d = (it + 1)->position - it->position;
        const float d2 = d.length2();
        if (d2 == 0.0f || !radius.Passes(d2))
            continue;
        it->velocity += d * (magdt / (std::sqrt(d2) * (d2 + epsilon)));
    }
}

void PAGravitate::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    CheckWholeList(group, first, last);
    const float magdt = magnitude * dt;
    const RadiusTest radius(maxRadius);
    for (auto i = first; i != last; ++i) {
        // Each unordered pair is visited once and receives equal and opposite pulls, so momentum
        // between them is kept.
        for (auto j = i + 1; j != last; ++j) {
            const pVec d = j->position - i->position;
            const float d2 = d.length2();
            if (d2 == 0.0f || !radius.Passes(d2))
                continue;
            const pVec a = d * (magdt / (std::sqrt(d2) * (d2 + epsilon)));
            i->velocity += a;
            j->velocity -= a;
        }
    }
}

void PAGravity::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const pVec ddir = direction * dt;
    // The fourth lane adds -0.0, so the float after the velocity keeps its bytes.
    const Four step = {ddir.x, ddir.y, ddir.z, -0.0f};
    for (auto it = first; it != last; ++it) {
        Four v = Load4(*it, offsetof(Particle_t, velocity));
        v += step;
        Store4(*it, offsetof(Particle_t, velocity), v);
    }
}

void PAJet::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    for (auto it = first; it != last; ++it) {
        // Only particles inside `where` accelerate, each by its own draw from the acceleration
        // domain.
        if (where->Within(it->position))
            it->velocity += acceleration->Generate() * dt;
    }
}

namespace {

template <pVec Particle_t::*Field>
void MatchPairs(ParticleIter_t first, ParticleIter_t last, float magdt, float epsilon, float maxRadius)
{
    const RadiusTest radius(maxRadius);
    for (auto i = first; i != last; ++i) {
        for (auto j = i + 1; j != last; ++j) {
            const float d2 = (j->position - i->position).length2();
            const float denom = d2 + epsilon;
            // The denominator is zero only when the pair coincides and epsilon is zero.
            if (denom == 0.0f || !radius.Passes(d2))
                continue;
            // The pair exchanges a share of j's field: i gains it and j loses the same amount.
            const pVec a = (*j).*Field * (magdt / denom);
            (*i).*Field += a;
            (*j).*Field -= a;
        }
    }
}

} // namespace

void PAMatchVelocity::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    CheckWholeList(group, first, last);
    MatchPairs<&Particle_t::velocity>(first, last, magnitude * dt, epsilon, maxRadius);
}

void PAMatchRotVelocity::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    CheckWholeList(group, first, last);
    MatchPairs<&Particle_t::rotVelocity>(first, last, magnitude * dt, epsilon, maxRadius);
}

void PAMove::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float t = dt;
    if (moveVelocity && moveRotVelocity) {
        // The four-wide path is used only when both vectors move; the masked fourth lane leaves
        // the field after each vector as it was.
        const Four t4 = {t, t, t, t};
        for (auto it = first; it != last; ++it) {
            // Age advances on both paths even when neither vector moves.
            it->age += t;
            Four p = Load4(*it, offsetof(Particle_t, position));
            p += OnlyXyz(Load4(*it, offsetof(Particle_t, velocity)) * t4);
            Store4(*it, offsetof(Particle_t, position), p);
            Four u = Load4(*it, offsetof(Particle_t, up));
            u += OnlyXyz(Load4(*it, offsetof(Particle_t, rotVelocity)) * t4);
            Store4(*it, offsetof(Particle_t, up), u);
        }
    } else {
        for (auto it = first; it != last; ++it) {
            it->age += t;
            if (moveVelocity)
                it->position += it->velocity * t;
            if (moveRotVelocity)
                it->up += it->rotVelocity * t;
        }
    }
}

void PAOrbitLine::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float magdt = magnitude * dt;
    const RadiusTest radius(maxRadius);
    for (auto it = first; it != last; ++it) {
        const pVec f = it->position - point;
        // For a unit-length axis, axis * (f * axis) is f's part along the line, so `into` runs
        // from the particle across to the line.
        const pVec into = axis * (f * axis) - f;
        const float d2 = into.length2();
        if (d2 == 0.0f || !radius.Passes(d2))
            continue; // on the line there is no direction towards it
        it->velocity += into * (magdt / (std::sqrt(d2) * (d2 + epsilon)));
    }
}

void PAOrbitPoint::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float magdt = magnitude * dt;
    const RadiusTest radius(maxRadius);
    for (auto it = first; it != last; ++it) {
        const pVec d = centre - it->position;
        const float d2 = d.length2();
        if (d2 == 0.0f || !radius.Passes(d2))
            continue; // at the centre there is no direction towards it
        it->velocity += d * (magdt / (std::sqrt(d2) * (d2 + epsilon)));
    }
}

void PARandomAccel::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    for (auto it = first; it != last; ++it)
        it->velocity += dom->Generate() * dt;
}

void PARandomDisplace::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    for (auto it = first; it != last; ++it)
        it->position += dom->Generate() * dt;
}

void PARandomVelocity::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    // The velocity is replaced, not added to.
    for (auto it = first; it != last; ++it)
        it->velocity = dom->Generate();
}

void PARandomRotVelocity::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    for (auto it = first; it != last; ++it)
        it->rotVelocity = dom->Generate();
}

void PARestore::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float t = timeLeft;
    // Once the time has run out the rest values are taken at once and the matching velocities
    // stopped.
    if (t <= 0.0f) {
        for (auto it = first; it != last; ++it) {
            if (restorePosition) {
                it->position = it->positionB;
                it->velocity = pVec(0.0f);
            }
            if (restoreUp) {
                it->up = it->upB;
                it->rotVelocity = pVec(0.0f);
            }
        }
        return;
    }
    // Ease towards the rest values so that they are reached as timeLeft runs out.
    const float a = 6.0f * dt / (t * t);
    const float s = 3.0f * dt * dt / (t * t * t);
    const float c = 0.6667f * t;
    for (auto it = first; it != last; ++it) {
        if (restorePosition) {
            pVec& v = it->velocity;
            v += (v * t - it->positionB * 2.0f + it->position * 2.0f) * s
                + (it->positionB - it->position - v * c) * a;
        }
        if (restoreUp) {
            pVec& r = it->rotVelocity;
            r += (r * t - it->upB * 2.0f + it->up * 2.0f) * s + (it->upB - it->up - r * c) * a;
        }
    }
}

void PASpeedLimit::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float minSqr = minSpeed * minSpeed;
    const float maxSqr = maxSpeed * maxSpeed;
    for (auto it = first; it != last; ++it) {
        const float s2 = it->velocity.length2();
        // A still particle stays still, having no direction to scale; otherwise speeds below
        // minSpeed are scaled up (speed 1 with minSpeed 2 doubles) and above maxSpeed scaled down.
        if (s2 < minSqr && s2 != 0.0f)
            it->velocity *= minSpeed / std::sqrt(s2);
        else if (s2 > maxSqr)
            it->velocity *= maxSpeed / std::sqrt(s2);
    }
}

void PATargetColor::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    // Each step closes the fraction k of the distance to the target: k 0.1 takes a channel from 0
    // to 0.1 towards 1.
    const float k = scale * dt;
    // Colour and alpha are four consecutive floats of the particle: one
    // four-wide step on a copy computes each exactly as a scalar step would.
    const float target[4] = {colour.x, colour.y, colour.z, alpha};
    // The four-float copy below depends on this layout.
    static_assert(offsetof(Particle_t, alpha) == offsetof(Particle_t, colour) + 3 * sizeof(float),
        "alpha follows colour");
    for (auto it = first; it != last; ++it) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&*it) + offsetof(Particle_t, colour);
        float c[4];
        std::memcpy(c, bytes, sizeof c);
        for (int i = 0; i < 4; ++i)
            c[i] += (target[i] - c[i]) * k;
        std::memcpy(bytes, c, sizeof c);
    }
}

void PATargetSize::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const pVec k = scale * dt;
    // The fourth lanes are zero and masked by OnlyXyz, so the float after size is left as it was.
    const Four target = {size.x, size.y, size.z, 0.0f};
    const Four k4 = {k.x, k.y, k.z, 0.0f};
    for (auto it = first; it != last; ++it) {
        Four v = Load4(*it, offsetof(Particle_t, size));
        v += OnlyXyz((target - v) * k4);
        Store4(*it, offsetof(Particle_t, size), v);
    }
}

void PATargetVelocity::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float k = scale * dt;
    // The same proportional step as the colour, on every axis at once.
    for (auto it = first; it != last; ++it)
        it->velocity += (velocity - it->velocity) * k;
}

void PATargetRotVelocity::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float k = scale * dt;
    for (auto it = first; it != last; ++it)
        it->rotVelocity += (rotVelocity - it->rotVelocity) * k;
}

} // namespace PAPI
