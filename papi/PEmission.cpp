// Emission, removal, sorting, swirl and keyframe actions.
#include "PActions.h"

#include "PError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>

namespace PAPI {

namespace {

// Removes every particle the test picks, moving the last particle into each
// hole; the end is re-read only after a removal.
template <class Test>
void RemoveWhere(ParticleGroup_t& group, Test test)
{
    ParticleList_t& list = group.list;
    if (!group.deathCallback) {
        // The same result on plain pointers, the list cut once at the end. A
        // hole takes the last particle that survives: the dead ones behind it
        // would only have passed through the hole on their way out.
        Particle_t* it = list.data();
        Particle_t* end = it + list.size();
        while (it != end) {
            if (!test(*it)) {
                ++it;
                continue;
            }
            do
                --end;
            while (end != it && test(*end));
            if (end != it)
                *it++ = *end;
        }
        list.erase(list.begin() + (end - list.data()), list.end());
        return;
    }
    auto end = list.end();
    for (auto it = list.begin(); it != end;) {
        if (test(*it)) {
            it = group.Remove(it);
            end = list.end();
        } else {
            ++it;
        }
    }
}

// One attribute of new particles. Most are single points, which give their
// point and draw nothing: those are read once instead of asked per particle.
class Draw {
public:
    explicit Draw(const pDomain* domain)
        : m_Domain(domain), m_Point(domain && typeid(*domain) == typeid(PDPoint) ? static_cast<const PDPoint*>(domain) : nullptr)
    {
    }
    pVec Next() const { return m_Point ? m_Point->point : m_Domain->Generate(); }

private:
    const pDomain* m_Domain;
    const PDPoint* m_Point;
};

} // namespace

void PASource::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    CheckWholeList(group, first, last);
    const float rdt = rate * dt;
    const float whole = std::floor(rdt);
    // The fraction becomes one more particle with that probability; the draw is
    // made on every run so the random sequence does not depend on the rate.
    double wanted = whole;
    if (UniformRandom() < rdt - whole)
        wanted += 1.0;
    // Compare as doubles: a huge rate must not overflow an integer count, and
    // a NaN or negative rate emits nothing.
    const int64_t room = static_cast<int64_t>(group.GetMaxParticles()) - static_cast<int64_t>(group.GetCount());
    int64_t n = 0;
    if (wanted > 0.0)
        n = wanted < static_cast<double>(room) ? static_cast<int64_t>(wanted) : room;
    const SourceState_t& src = *sourceState;
    const Draw vertexB(src.vertexB.get()), up(src.up.get()), velocity(src.velocity.get()),
        rotVelocity(src.rotVelocity.get()), size(src.size.get()), colour(src.colour.get()), alpha(src.alpha.get());
    // One particle record reused: every field a new particle gets is written below.
    Particle_t p;
    for (int64_t i = 0; i < n; ++i) {
        p.position = position->Generate();
        p.origin = origin;
        p.positionB = src.vertexBFromPosition ? p.position : vertexB.Next();
        p.up = up.Next();
        p.upB = origin;
        p.velocity = velocity.Next();
        p.rotVelocity = rotVelocity.Next();
        p.size = size.Next();
        p.colour = colour.Next();
        p.alpha = alpha.Next().x;
        p.age = src.age + NormalRandom(src.ageSigma);
        p.mass = src.mass;
        p.data = src.data;
        group.Add(p);
    }
}

void PAKillOld::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    CheckWholeList(group, first, last);
    const PAKillOld& self = *this;
    RemoveWhere(group, [&self](const Particle_t& p) { return self.Dies(p); });
}

void PASink::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    CheckWholeList(group, first, last);
    RemoveWhere(group, [&](const Particle_t& p) { return dom->Within(p.position) == killInside; });
}

void PASinkVelocity::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    CheckWholeList(group, first, last);
    RemoveWhere(group, [&](const Particle_t& p) { return dom->Within(p.velocity) == killInside; });
}

void PASort::Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last)
{
    CheckWholeList(group, first, last);
    const float sign = reverse ? -1.0f : 1.0f;
    for (auto it = first; it != last; ++it) {
        float key = ((it->position - eye) * look) * sign;
        if (clampNegative && key < 0.0f)
            key = 0.0f;
        it->sortKey = key;
    }
    std::sort(first, last);
}

void PAVortex::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float axisLen = axis.length();
    // A zero axis has no direction to swirl around.
    if (axisLen == 0.0f)
        return;
    pVec n = axis;
    n.normalize();
    const float invLen = 1.0f / axisLen;
    const float maxSqr = maxRadius * maxRadius;
    const float around = static_cast<float>(aroundSpeed * 0.03);
    for (auto it = first; it != last; ++it) {
        const pVec off = it->position - centre;
        const float h = off * n;
        const float frac = h * invLen;
        pVec toAxis = n * h - off;
        const float d2 = toAxis.length2();
        if (!(d2 < maxSqr && h >= 0.0f && frac <= 1.0f))
            continue;
        // A massless particle would take an infinite push.
        if (it->mass == 0.0f)
            continue;
        // On the axis there is no direction towards it; the swirl then only lifts.
        if (d2 > 0.0f)
            toAxis = toAxis / std::sqrt(d2);
        const float dtm = dt / it->mass;
        const float tightRoot = std::pow(frac, tightnessExponent) * maxRadius;
        const float tight = tightRoot * tightRoot;
        if (d2 >= tight)
            it->velocity += toAxis * (inSpeed * dtm);
        else
            it->velocity = n * (upSpeed * dtm) + (n ^ toAxis) * around;
    }
}

void PAShrink::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const float k = scale * dt;
    for (auto it = first; it != last; ++it)
        it->velocity = (centre - it->position) * k;
}

namespace {

inline const PDSphere& Key(const PDUnion& keys, size_t i)
{
    return static_cast<const PDSphere&>(*keys.members[i]);
}

} // namespace

void PAColourAnim::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const size_t count = keys->members.size();
    if (count < 2)
        return;
    const float lastTime = Key(*keys, count - 1).radOut;
    for (auto it = first; it != last; ++it) {
        const float age = it->age;
        if (age > lastTime)
            continue;
        size_t a = 0, b = 1;
        if (count > 2) {
            // Key A is the last key before the age, B the first at or after it;
            // at or before the first key both are key 0, which holds its value.
            b = 0;
            for (size_t i = 0; i < count; ++i) {
                if (Key(*keys, i).radOut < age) {
                    a = i;
                } else {
                    b = i;
                    break;
                }
            }
        }
        const PDSphere& ka = Key(*keys, a);
        const PDSphere& kb = Key(*keys, b);
        const float span = kb.radOut - ka.radOut;
        // Keys at the same time are a jump: the particle takes the later key.
        const float f = span != 0.0f ? (age - ka.radOut) / span : 1.0f;
        it->alpha = ka.radIn + f * (kb.radIn - ka.radIn);
        it->colour = ka.centre + (kb.centre - ka.centre) * f;
    }
}

void PASizeAnim::Execute(ParticleGroup_t&, ParticleIter_t first, ParticleIter_t last)
{
    const size_t count = keys->members.size();
    if (count < 2)
        return;
    for (auto it = first; it != last; ++it) {
        const float age = it->age;
        const pVec* rate = &Key(*keys, 0).centre;
        for (size_t i = 0; i < count; ++i) {
            if (Key(*keys, i).radOut > age) {
                rate = &Key(*keys, i).centre;
                break;
            }
        }
        it->size += *rate * dt;
    }
}

} // namespace PAPI
