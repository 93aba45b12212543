#pragma once
// Domains: regions of space that say whether a point lies in them and produce
// random points of themselves. The source state describes every attribute of a
// new particle as a domain; emitters place particles at points of a position
// domain; several actions test particles against a domain.
//
// Whoever holds a domain pointer owns it: the source state, every action and
// every union own the copies they made. Every derived quantity is computed once
// in the constructor because Within and Generate run per particle per frame.

#include "pVec.h"

#include <memory>
#include <string>
#include <vector>

namespace PAPI {

class pDomain {
public:
    // The origin its owner declares for whatever the domain emits; Generate ignores it.
    pVec origin;

    // Whether the point lies in the domain.
    virtual bool Within(const pVec& point) const = 0;
    // A random point of the domain.
    virtual pVec Generate() const = 0;
    // The measure that weights the domain inside a union.
    virtual float Size() const = 0;
    // A new heap copy of the same kind, owned by the caller.
    virtual pDomain* Copy() const = 0;
    virtual ~pDomain() = default;
};

// The class name of a domain ("PDSphere"), for messages.
std::string DomainTypeName(const pDomain& dom);

class PDPoint : public pDomain {
public:
    pVec point;

    explicit PDPoint(const pVec& p);
    bool Within(const pVec& p) const override;
    pVec Generate() const override;
    float Size() const override;
    pDomain* Copy() const override;
};

class PDSphere : public pDomain {
public:
    pVec centre;
    float radOut, radIn, radOutSqr, radInSqr, radDif, vol;
    bool thin;

    // Throws PErrInvalidValue for a negative radius. Without keepOrder the larger
    // radius becomes the outer one; with it the radii stay as passed (animation keys).
    PDSphere(const pVec& c, float rOut, float rIn, bool keepOrder);
    bool Within(const pVec& p) const override;
    pVec Generate() const override;
    float Size() const override;
    pDomain* Copy() const override;
};

class PDCylinder : public pDomain {
public:
    pVec apex; // first end point
    pVec axis; // second end point minus apex, not normalised
    pVec u, v; // unit vectors across the axis
    float radOut, radIn, radOutSqr, radInSqr, radDif;
    float axisLenInvSqr; // 0 for a zero axis
    float vol;
    bool thin;

    // Throws PErrInvalidValue for a negative radius.
    PDCylinder(const pVec& endPoint0, const pVec& endPoint1, float rOut, float rIn);
    bool Within(const pVec& p) const override;
    pVec Generate() const override;
    float Size() const override;
    pDomain* Copy() const override;
};

class PDLine : public pDomain {
public:
    pVec p0, vec, vecNrm;
    float len;

    PDLine(const pVec& endPoint0, const pVec& endPoint1);
    // True on the ray from p0 along vec (not bounded to the segment).
    bool Within(const pVec& p) const override;
    pVec Generate() const override;
    float Size() const override;
    pDomain* Copy() const override;
};

class PDDisc : public pDomain {
public:
    pVec centre, normal, u, v;
    float radIn, radOut, radInSqr, radOutSqr, radDif, planeD, area;

    // Throws PErrInvalidValue for a negative radius.
    PDDisc(const pVec& c, const pVec& n, float rOut, float rIn);
    // One-sided plane test: any point behind the disc passes it.
    bool Within(const pVec& p) const override;
    pVec Generate() const override;
    float Size() const override;
    pDomain* Copy() const override;
};

class PDUnion : public pDomain {
public:
    std::vector<std::unique_ptr<pDomain>> members;
    float TotalSize = 0.0f;

    PDUnion() = default;
    PDUnion(const PDUnion& other);
    PDUnion& operator=(const PDUnion& other);
    // Appends a copy of the domain and adds its Size to TotalSize.
    void Insert(const pDomain& dom);
    bool Within(const pVec& p) const override;
    // Picks a member with probability proportional to its Size; throws
    // PErrInternalError when no member is reached (an empty union).
    pVec Generate() const override;
    float Size() const override;
    pDomain* Copy() const override;
};

} // namespace PAPI
