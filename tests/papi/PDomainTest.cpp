/*
 * Tests the particle domain shapes (point, sphere, cylinder, line, disc and union) through the
 * shared pDomain interface: Within for membership, Size for measure, Generate for random sampling
 * and Copy for cloning. Table-driven tests loop over cases and check each result on both the
 * original and its copy. Tests that trace Generate call CrtSrand, draw UniformRandom values by
 * hand, then reseed with the same value so the domain gets the same sequence. Those traces hold
 * only if Generate draws in the order the comments state. Constructor rules and union weighting
 * are checked after that.
 */
#include "PapiTestUtil.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace PAPI;

namespace {

// Holds a factory rather than a domain, so each loop pass gets a fresh heap object for a
// unique_ptr to own.
struct WithinCase {
    const char* name;
    std::function<pDomain*()> make;
    pVec point;
    bool within;
};

} // namespace

TEST(Domain, WithinTable)
{
    const pVec o(0.0f);
    // Swapped radii (1, 2, false) act as a shell from 1 to 2. With the flag true the order is
    // kept, so radIn 2 exceeds radOut 1 and no point qualifies, not even the centre. The PDLine
    // rows treat the line as a ray from its first point through its second.
    const WithinCase cases[] = {
        {"point exact", [] { return new PDPoint(pVec(1, 2, 3)); }, pVec(1, 2, 3), true},
        {"point off", [] { return new PDPoint(pVec(1, 2, 3)); }, pVec(1, 2, 3.0001f), false},
        {"sphere inside shell", [&] { return new PDSphere(o, 2, 1, false); }, pVec(1.5f, 0, 0), true},
        {"sphere in the hole", [&] { return new PDSphere(o, 2, 1, false); }, pVec(0.5f, 0, 0), false},
        {"sphere on the outer surface", [&] { return new PDSphere(o, 2, 1, false); }, pVec(0, 2, 0), true},
        {"sphere outside", [&] { return new PDSphere(o, 2, 1, false); }, pVec(0, 2.01f, 0), false},
        {"sphere swapped radii", [&] { return new PDSphere(o, 1, 2, false); }, pVec(1.5f, 0, 0), true},
        {"keep-order sphere is empty", [&] { return new PDSphere(o, 1, 2, true); }, pVec(1.5f, 0, 0), false},
        {"keep-order sphere centre", [&] { return new PDSphere(o, 1, 2, true); }, o, false},
        {"cylinder inside", [&] { return new PDCylinder(o, pVec(0, 0, 10), 2, 0); }, pVec(1, 0, 5), true},
        {"cylinder beyond end", [&] { return new PDCylinder(o, pVec(0, 0, 10), 2, 0); }, pVec(1, 0, 10.5f), false},
        {"cylinder before apex", [&] { return new PDCylinder(o, pVec(0, 0, 10), 2, 0); }, pVec(0, 0, -0.1f), false},
        {"cylinder too far out", [&] { return new PDCylinder(o, pVec(0, 0, 10), 2, 0); }, pVec(2.5f, 0, 5), false},
        {"cylinder in the hole", [&] { return new PDCylinder(o, pVec(0, 0, 10), 2, 1); }, pVec(0.5f, 0, 5), false},
        {"line on segment", [&] { return new PDLine(o, pVec(2, 0, 0)); }, pVec(1, 0, 0), true},
        {"line beyond second end", [&] { return new PDLine(o, pVec(2, 0, 0)); }, pVec(5, 0, 0), true},
        {"line behind first end", [&] { return new PDLine(o, pVec(2, 0, 0)); }, pVec(-1, 0, 0), false},
        {"line off the ray", [&] { return new PDLine(o, pVec(2, 0, 0)); }, pVec(1, 0.1f, 0), false},
        {"zero line at its point", [] { return new PDLine(pVec(1, 1, 1), pVec(1, 1, 1)); }, pVec(1, 1, 1), true},
        {"zero line elsewhere", [] { return new PDLine(pVec(1, 1, 1), pVec(1, 1, 1)); }, pVec(1, 1, 2), false},
        {"disc 5 behind", [&] { return new PDDisc(o, pVec(0, 0, 1), 10, 0); }, pVec(0, 0, -5), true},
        {"disc 5 in front", [&] { return new PDDisc(o, pVec(0, 0, 1), 10, 0); }, pVec(0, 0, 5), false},
        {"disc 12 behind", [&] { return new PDDisc(o, pVec(0, 0, 1), 10, 0); }, pVec(0, 0, -12), false},
        {"disc in its plane", [&] { return new PDDisc(o, pVec(0, 0, 1), 10, 0); }, pVec(3, 4, 0.001f), true},
        {"disc in the hole", [&] { return new PDDisc(o, pVec(0, 0, 1), 10, 2); }, pVec(1, 0, 0), false},
        // Both radii bound the shells and rings inclusively.
        {"disc on its inner rim", [&] { return new PDDisc(o, pVec(0, 0, 1), 10, 2); }, pVec(0, -2, 0), true},
        {"disc on its outer rim", [&] { return new PDDisc(o, pVec(0, 0, 1), 10, 2); }, pVec(6, 8, 0), true},
        {"sphere on the inner surface", [&] { return new PDSphere(o, 2, 1, false); }, pVec(0, 0, -1), true},
        {"cylinder on its inner wall", [&] { return new PDCylinder(o, pVec(0, 0, 10), 2, 1); }, pVec(0, 1, 5), true},
        {"cylinder on its outer wall", [&] { return new PDCylinder(o, pVec(0, 0, 10), 2, 1); }, pVec(-2, 0, 5), true},
        {"cylinder at its apex", [&] { return new PDCylinder(o, pVec(0, 0, 10), 2, 0); }, pVec(1, 0, 0), true},
        {"cylinder at its second end", [&] { return new PDCylinder(o, pVec(0, 0, 10), 2, 0); }, pVec(1, 0, 10), true},
        {"empty union", [] { return new PDUnion(); }, pVec(0.0f), false},
        {"union second member", [] {
             // The Insert arguments are temporaries, so the case passes only if the union keeps
             // its own copies of them.
             auto* u = new PDUnion();
             u->Insert(PDPoint(pVec(1, 0, 0)));
             u->Insert(PDSphere(pVec(5, 0, 0), 1, 0, false));
             return u;
         },
            pVec(5.5f, 0, 0), true},
    };
    for (const WithinCase& c : cases) {
        // Copy must give a separately owned domain that answers every case the same way as the
        // original.
        std::unique_ptr<pDomain> d(c.make());
        EXPECT_EQ(d->Within(c.point), c.within) << c.name;
        std::unique_ptr<pDomain> copy(d->Copy());
        EXPECT_EQ(copy->Within(c.point), c.within) << c.name << " (copy)";
    }
}

TEST(Domain, SizeTable)
{
    const pVec o(0.0f);
    // Each case owns its domain through a unique_ptr, so the loop below must bind by reference.
    struct {
        const char* name;
        std::unique_ptr<pDomain> dom;
        float size;
    } cases[] = {
        {"point", std::unique_ptr<pDomain>(new PDPoint(o)), 1.0f},
        {"thin sphere", std::unique_ptr<pDomain>(new PDSphere(o, 2, 2, false)), 12.566371f * 4},
        {"solid sphere", std::unique_ptr<pDomain>(new PDSphere(o, 1, 0, false)), 4.1887903f},
        {"thick shell", std::unique_ptr<pDomain>(new PDSphere(o, 2, 1, false)), 4.1887903f * 7},
        {"cylinder", std::unique_ptr<pDomain>(new PDCylinder(o, pVec(0, 3, 0), 1, 0)), 3.1415927f * 3},
        {"thin cylinder", std::unique_ptr<pDomain>(new PDCylinder(o, pVec(0, 3, 0), 1, 1)), 6.2831855f * 3},
        {"thick cylinder", std::unique_ptr<pDomain>(new PDCylinder(o, pVec(0, 3, 0), 2, 1)), 3.1415927f * 9},
        {"zero cylinder", std::unique_ptr<pDomain>(new PDCylinder(o, o, 1, 0)), 0.0f},
        {"line", std::unique_ptr<pDomain>(new PDLine(o, pVec(3, 4, 0))), 5.0f},
        {"disc", std::unique_ptr<pDomain>(new PDDisc(o, pVec(0, 1, 0), 2, 1)), 3.1415927f * 3},
        {"thin disc", std::unique_ptr<pDomain>(new PDDisc(o, pVec(0, 1, 0), 2, 2)), 6.2831855f * 2},
    };
    // The tolerance is relative for large sizes and 1e-4 near zero. Worked values: shell radii 2
    // and 1 give 4/3π(8−1). A thin cylinder gives 2π·1·3. A thick cylinder gives π(4−1)·3. A ring
    // of radius 2 gives its circumference 4π.
    for (auto& c : cases)
        EXPECT_NEAR(c.dom->Size(), c.size, 1e-4f * (1.0f + c.size)) << c.name;

    // A union's size is the sum of its members: point 1 plus line length 2 gives 3.
    PDUnion u;
    u.Insert(PDPoint(o));
    u.Insert(PDLine(o, pVec(0, 0, 2)));
    EXPECT_EQ(u.Size(), 3.0f);
    std::unique_ptr<pDomain> copy(u.Copy());
    EXPECT_EQ(copy->Size(), 3.0f);
}

TEST(Domain, GenerateStaysInsideItsDomain)
{
    // The fixed seed makes the 500 draws per domain repeatable.
    CrtSrand(5);
    const pVec c(1, 2, 3);
    std::unique_ptr<pDomain> doms[] = {
        std::unique_ptr<pDomain>(new PDSphere(c, 3, 1, false)),
        std::unique_ptr<pDomain>(new PDCylinder(c, pVec(4, 6, 3), 2, 0.5f)),
        std::unique_ptr<pDomain>(new PDDisc(c, pVec(1, 1, 0), 2, 0.5f)),
        std::unique_ptr<pDomain>(new PDPoint(c)),
    };
    for (auto& d : doms) {
        for (int i = 0; i < 500; ++i) {
            const pVec p = d->Generate();
            // Points on the boundary may round out by an ulp: test a slightly larger domain.
            ASSERT_TRUE(Finite(p));
            // Shell-shaped domains are checked by distance from the centre with a 1e-4 margin, so
            // rounding on a rim does not fail the test.
            if (auto* s = dynamic_cast<PDSphere*>(d.get())) {
                const float r = (p - c).length();
                ASSERT_GE(r, s->radIn - 1e-4f);
                ASSERT_LE(r, s->radOut + 1e-4f);
            } else if (auto* disc = dynamic_cast<PDDisc*>(d.get())) {
                // The dot product with the unit normal must be about zero, so every generated disc
                // point lies in the disc's plane.
                ASSERT_NEAR((p - c) * disc->normal, 0.0f, 1e-5f);
                const float r = (p - c).length();
                ASSERT_GE(r, disc->radIn - 1e-4f);
                ASSERT_LE(r, disc->radOut + 1e-4f);
            } else {
                // The nudge moves p by 1e-6 toward c. For the point domain p equals c, so the
                // nudge changes nothing.
                const pVec nudge = p + (c - p) * 1e-6f;
                ASSERT_TRUE(d->Within(p) || d->Within(nudge));
            }
        }
    }

    // With radIn equal to radOut at 2, every sample must land on the surface at distance 2.
    PDSphere thin(c, 2, 2, false);
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR((thin.Generate() - c).length(), 2.0f, 1e-5f) << "a thin sphere generates its surface";

    PDLine line(pVec(0.0f), pVec(0, 0, 4));
    // Reseeding with 9 on both sides lets Generate use the same single draw u, so the expected
    // point is first + u·(second − first) = (0, 0, 4u).
    CrtSrand(9);
    const float u = UniformRandom();
    CrtSrand(9);
    EXPECT_EQ(line.Generate(), pVec(0, 0, 4 * u));
}

TEST(Domain, ConstructionStoresRadiiAndRejectsNegatives)
{
    // A cylinder point draws along the axis, then the angle, then the radius
    // between the inner and the outer one.
    const PDCylinder tube(pVec(0.0f), pVec(0, 0, 4), 3, 1);
    // The radii (3, 1) become inner 1 and outer 3, so r = U·(3−1)+1 lies in [1, 3). The point is
    // the axis fraction plus r along the perpendicular unit vectors u and v at angle turn.
    for (int seed : {9, 10, 11}) {
        CrtSrand(seed);
        const float along = UniformRandom(), turn = UniformRandom() * 6.2831855f;
        const float r = UniformRandom() * 2.0f + 1.0f;
        CrtSrand(seed);
        EXPECT_VEC_NEAR(tube.Generate(),
                        pVec(0, 0, 4 * along) + tube.u * (std::cos(turn) * r) + tube.v * (std::sin(turn) * r), 1e-5f);
    }

    // A disc point draws the angle, then the radius between the inner and the outer one.
    const PDDisc ring(pVec(1, 2, 3), pVec(0, 0, 1), 3, 1);
    for (int seed : {9, 10, 11}) {
        CrtSrand(seed);
        const float turn = UniformRandom() * 6.2831855f, r = UniformRandom() * 2.0f + 1.0f;
        CrtSrand(seed);
        EXPECT_VEC_NEAR(ring.Generate(),
                        pVec(1, 2, 3) + ring.u * (std::cos(turn) * r) + ring.v * (std::sin(turn) * r), 1e-5f);
    }

    PDSphere s(pVec(0.0f), 1, 2, false);
    EXPECT_EQ(s.radOut, 2.0f);
    EXPECT_EQ(s.radIn, 1.0f);
    PDSphere k(pVec(0.0f), 1, 2, true);
    EXPECT_EQ(k.radOut, 1.0f);
    EXPECT_EQ(k.radIn, 2.0f);

    // The radii (1, 3) are swapped, so radOut is 3. An axis of length 2 gives an inverse squared
    // length of 1/4.
    PDCylinder cyl(pVec(0.0f), pVec(0, 0, 2), 1, 3);
    EXPECT_EQ(cyl.radOut, 3.0f);
    EXPECT_FLOAT_EQ(cyl.axisLenInvSqr, 0.25f);
    EXPECT_NEAR(cyl.u * pVec(0, 0, 1), 0.0f, 1e-6f);
    EXPECT_NEAR(cyl.v * pVec(0, 0, 1), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(cyl.u.length(), 1.0f);
    // A zero-length axis must give 0 rather than an infinite inverse, and still give finite u and
    // v.
    PDCylinder flat(pVec(0.0f), pVec(0.0f), 1, 0);
    EXPECT_EQ(flat.axisLenInvSqr, 0.0f);
    EXPECT_TRUE(Finite(flat.u) && Finite(flat.v));

    // The normal (0,0,3) is normalised to (0,0,1), and planeD = −(normal·centre) = −5.
    PDDisc disc(pVec(0, 0, 5), pVec(0, 0, 3), 1, 2);
    EXPECT_EQ(disc.normal, pVec(0, 0, 1));
    EXPECT_EQ(disc.radIn, 1.0f);
    EXPECT_EQ(disc.planeD, -5.0f);

    // Returns the thrown message, or "no throw", so a failed expectation shows what happened.
    const auto negative = [](std::function<void()> f) {
        try {
            f();
        } catch (const PErrInvalidValue& e) {
            return e.message;
        }
        return std::string("no throw");
    };
    EXPECT_EQ(negative([] { PDSphere(pVec(0.0f), 1, -1, false); }), "Can't have negative radius.");
    // The negative-radius check also applies when the keep-order flag is set.
    EXPECT_EQ(negative([] { PDSphere(pVec(0.0f), -1, 0, true); }), "Can't have negative radius.");
    EXPECT_EQ(negative([] { PDCylinder(pVec(0.0f), pVec(1.0f), 1, -0.5f); }), "Can't have negative radius.");
    EXPECT_EQ(negative([] { PDDisc(pVec(0.0f), pVec(0, 1, 0), -2, 0); }), "Can't have negative radius.");
}

TEST(Domain, UnionGenerateWeightsMembersBySize)
{
    PDUnion empty;
    // FAIL is reached only if Generate returns. An empty union has total size 0, so it must throw
    // PErrInternalError.
    try {
        empty.Generate();
        FAIL() << "an empty union has nothing to generate";
    } catch (const PErrInternalError& e) {
        EXPECT_EQ(e.message, "Sizes didn't add up to TotalSize in PDUnion::Generate().");
    }

    // Line lengths 3 and 1 weight the two members 3 : 1.
    PDUnion u;
    u.Insert(PDLine(pVec(0.0f), pVec(3, 0, 0)));
    u.Insert(PDLine(pVec(0, 10, 0), pVec(1, 10, 0)));
    CrtSrand(21);
    int first = 0;
    const int n = 8000;
    for (int i = 0; i < n; ++i)
        first += u.Generate().y == 0.0f;
    EXPECT_NEAR(static_cast<double>(first) / n, 0.75, 0.02);

    // Assigning a union copies its members; assigning it to itself keeps them.
    PDUnion v;
    // After the assignment, v has size 4 and contains a point on u's second line.
    v = u;
    EXPECT_EQ(v.Size(), 4.0f);
    EXPECT_TRUE(v.Within(pVec(0.5f, 10, 0)));
    // *&v assigns v to itself, and its members must survive.
    v = *&v;
    EXPECT_EQ(v.Size(), 4.0f);
    EXPECT_TRUE(v.Within(pVec(0.5f, 10, 0)));
}

TEST(Domain, TypeNamesReadAsClassNames)
{
    // DomainTypeName must return the plain class name of each domain.
    EXPECT_EQ(DomainTypeName(PDLine(pVec(0.0f), pVec(1.0f))), "PDLine");
    EXPECT_EQ(DomainTypeName(PDUnion()), "PDUnion");
    EXPECT_EQ(DomainTypeName(PDPoint(pVec(0.0f))), "PDPoint");
}
