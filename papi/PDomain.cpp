/*
 * Implements the domain kinds declared in PDomain.h. Each constructor checks the radii, puts them
 * in order and computes the squared radii, radius difference, cross-axis basis and size once, so
 * Within and Generate do only arithmetic and random draws per call. Generate draws from the shared
 * generator through UniformRandom and RandomVector. Size gives the weight that PDUnion uses to
 * choose a member. A PDUnion owns heap copies made by each member's Copy and keeps TotalSize as
 * the running sum of their sizes.
 */
#include "PDomain.h"

#include "PError.h"
#include "PParticle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace PAPI {

namespace {

const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;
const float kFourPi = 12.566371f;
const float kFourThirdsPi = 4.1887903f;

// Runs before any field is set, so a negative radius throws before the object is built.
void CheckRadii(float rIn, float rOut)
{
    if (rIn < 0.0f)
        throw PErrInvalidValue("Can't have negative radius.");
    if (rOut < 0.0f)
        throw PErrInvalidValue("Can't have negative radius.");
}

// Two unit vectors across the unit direction n (n may be zero for a
// degenerate axis; normalize keeps the results finite).
void Basis(const pVec& n, pVec& u, pVec& v)
{
    pVec t(1.0f, 0.0f, 0.0f);
    // When n is within about 2.5 degrees of the x axis, removing the x axis's component along n
    // would leave almost nothing, so the y axis is used instead.
    if (std::fabs(t * n) > 0.999f)
        t = pVec(0.0f, 1.0f, 0.0f);
    u = t - n * (t * n);
    u.normalize();
    v = n ^ u;
}

} // namespace

std::string DomainTypeName(const pDomain& dom)
{
    const char* mangled = typeid(dom).name();
    int status = 0;
    // The demangler returns a malloc'd buffer, or null with a nonzero status on failure; the
    // mangled name is then used as it is, and freeing null does nothing.
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && plain) ? plain : mangled;
    std::free(plain);
    // Messages name the class as written, without its namespace.
    const size_t colon = name.rfind("::");
    if (colon != std::string::npos)
        name.erase(0, colon + 2);
    return name;
}

PDPoint::PDPoint(const pVec& p) : point(p) {}
bool PDPoint::Within(const pVec& p) const { return p == point; }
pVec PDPoint::Generate() const { return point; }
float PDPoint::Size() const { return 1.0f; }
pDomain* PDPoint::Copy() const { return new PDPoint(*this); }

PDSphere::PDSphere(const pVec& c, float rOut, float rIn, bool keepOrder) : centre(c)
{
    CheckRadii(rIn, rOut);
    // For example, rOut 1 and rIn 2 without keepOrder become radOut 2 and radIn 1, giving vol =
    // 4/3·pi·(8 − 1) ≈ 29.3.
    if (keepOrder || rOut >= rIn) {
        radOut = rOut;
        radIn = rIn;
    } else {
        radOut = rIn;
        radIn = rOut;
    }
    radOutSqr = radOut * radOut;
    radInSqr = radIn * radIn;
    thin = (radOut == radIn);
    radDif = radOut - radIn;
    // An equal-radius shell has no thickness, so its size is the surface area 4·pi·r² rather than
    // a volume.
    if (thin)
        vol = kFourPi * radOutSqr;
    else
        vol = kFourThirdsPi * radOutSqr * radOut - kFourThirdsPi * radInSqr * radIn;
}

bool PDSphere::Within(const pVec& p) const
{
    const float d2 = (p - centre).length2();
    return radInSqr <= d2 && d2 <= radOutSqr;
}

pVec PDSphere::Generate() const
{
    pVec d;
    // Rejection sampling keeps only the points of the unit cube, shifted to the origin, that lie
    // inside the radius-0.5 ball (0.25 = 0.5²). After normalizing, every direction is equally
    // likely.
    do {
        d = RandomVector() - pVec(0.5f, 0.5f, 0.5f);
    } while (d.length2() > 0.25f);
    d.normalize();
    // The radius is drawn uniformly between radIn and radOut.
    const float r = thin ? radOut : UniformRandom() * radDif + radIn;
    return centre + d * r;
}

float PDSphere::Size() const { return vol; }
pDomain* PDSphere::Copy() const { return new PDSphere(*this); }

PDCylinder::PDCylinder(const pVec& endPoint0, const pVec& endPoint1, float rOut, float rIn)
    : apex(endPoint0), axis(endPoint1 - endPoint0)
{
    CheckRadii(rIn, rOut);
    radOut = rOut >= rIn ? rOut : rIn;
    radIn = rOut >= rIn ? rIn : rOut;
    radOutSqr = radOut * radOut;
    radInSqr = radIn * radIn;
    thin = (radOut == radIn);
    radDif = radOut - radIn;
    const float len2 = axis.length2();
    // A zero-length axis gets 0 here, which avoids dividing by zero; Basis then receives a zero
    // vector.
    axisLenInvSqr = len2 != 0.0f ? 1.0f / len2 : 0.0f;
    Basis(axis * std::sqrt(axisLenInvSqr), u, v);
    const float len = std::sqrt(len2);
    // A thin cylinder is weighted by its side area 2·pi·r·len.
    if (thin)
        vol = kTwoPi * radOut * len;
    else
        vol = (kPi * radOutSqr - kPi * radInSqr) * len;
}

bool PDCylinder::Within(const pVec& p) const
{
    const pVec x = p - apex;
    // s is the fraction of the axis reached by p's projection. For axis (0,0,2) and x (1,0,1), s =
    // 2·0.25 = 0.5, and the offset from the axis is (1,0,0), so w2 = 1.
    const float s = (axis * x) * axisLenInvSqr;
    if (s < 0.0f || s > 1.0f)
        return false;
    const float w2 = (x - axis * s).length2();
    return radInSqr <= w2 && w2 <= radOutSqr;
}

pVec PDCylinder::Generate() const
{
    const float a = UniformRandom();
    const float theta = UniformRandom() * kTwoPi;
    const float r = UniformRandom() * radDif + radIn;
    return apex + axis * a + u * (std::cos(theta) * r) + v * (std::sin(theta) * r);
}

float PDCylinder::Size() const { return vol; }
pDomain* PDCylinder::Copy() const { return new PDCylinder(*this); }

PDLine::PDLine(const pVec& endPoint0, const pVec& endPoint1)
    : p0(endPoint0), vec(endPoint1 - endPoint0), vecNrm(vec), len(vec.length())
{
    vecNrm.normalize();
}

bool PDLine::Within(const pVec& p) const
{
    const pVec x = p - p0;
    // A line of no length has no direction: only its one point lies on it.
    if (len == 0.0f)
        return x.length2() == 0.0f;
    // vecNrm·x equals |x| only when x points along vecNrm; dividing by len scales the tolerance to
    // the line's length.
    return std::fabs(vecNrm * x - x.length()) / len < 1e-7f;
}

pVec PDLine::Generate() const { return p0 + vec * UniformRandom(); }
float PDLine::Size() const { return len; }
pDomain* PDLine::Copy() const { return new PDLine(*this); }

PDDisc::PDDisc(const pVec& c, const pVec& n, float rOut, float rIn) : centre(c), normal(n)
{
    normal.normalize();
    CheckRadii(rIn, rOut);
    radIn = rOut >= rIn ? rIn : rOut;
    radOut = rOut >= rIn ? rOut : rIn;
    radInSqr = radIn * radIn;
    radOutSqr = radOut * radOut;
    radDif = radOut - radIn;
    Basis(normal, u, v);
    // Holds the plane constant so that normal·p + planeD is zero on the disc's plane.
    planeD = -(centre * normal);
    if (radDif != 0.0f)
        area = kPi * radOutSqr - kPi * radInSqr;
    else
        area = kTwoPi * radOut;
}

bool PDDisc::Within(const pVec& p) const
{
    const pVec off = p - centre;
    if (off * normal > 0.001f)
        return false;
    // The distance includes any offset along the normal, not only the in-plane part.
    const float d2 = off.length2();
    return radInSqr <= d2 && d2 <= radOutSqr;
}

pVec PDDisc::Generate() const
{
    const float theta = UniformRandom() * kTwoPi;
    const float r = UniformRandom() * radDif + radIn;
    return centre + u * (std::cos(theta) * r) + v * (std::sin(theta) * r);
}

float PDDisc::Size() const { return area; }
pDomain* PDDisc::Copy() const { return new PDDisc(*this); }

PDUnion::PDUnion(const PDUnion& other) : pDomain(other)
{
    // Insert copies each member again and rebuilds TotalSize from the copies' sizes; the base copy
    // brings origin.
    for (const auto& m : other.members)
        Insert(*m);
}

PDUnion& PDUnion::operator=(const PDUnion& other)
{
    if (this != &other) {
        origin = other.origin;
        members.clear();
        // Reset so that re-inserting the members does not add their sizes to the old total.
        TotalSize = 0.0f;
        for (const auto& m : other.members)
            Insert(*m);
    }
    return *this;
}

void PDUnion::Insert(const pDomain& dom)
{
    TotalSize += dom.Size();
    members.emplace_back(dom.Copy());
}

bool PDUnion::Within(const pVec& p) const
{
    for (const auto& m : members)
        if (m->Within(p))
            return true;
    return false;
}

pVec PDUnion::Generate() const
{
    // For sizes 1 and 3, TotalSize is 4; an r of 2.5 passes the first member (sum 1) and picks the
    // second (sum 4).
    const float r = UniformRandom() * TotalSize;
    float sum = 0.0f;
    for (const auto& m : members) {
        sum += m->Size();
        if (sum >= r)
            return m->Generate();
    }
    throw PErrInternalError("Sizes didn't add up to TotalSize in PDUnion::Generate().");
}

float PDUnion::Size() const { return TotalSize; }
pDomain* PDUnion::Copy() const { return new PDUnion(*this); }

} // namespace PAPI
