#pragma once
// The particle library's vector: three single-precision floats and nothing else.
// The library gives the axes no meaning; callers decide which is up. Particles
// are read in place as runs of floats, so the layout must stay exactly 3 floats.

#include <cmath>

namespace PAPI {

class pVec {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    pVec() = default;
    // All three components from one value.
    explicit pVec(float a) : x(a), y(a), z(a) {}
    pVec(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    // Squared length.
    float length2() const { return x * x + y * y + z * z; }
    // Length.
    float length() const { return std::sqrt(length2()); }
    // Scales this vector to unit length; a zero vector stays zero, so that no
    // NaN reaches a particle from a degenerate direction.
    void normalize()
    {
        const float l2 = length2();
        if (l2 > 0.0f) {
            const float inv = 1.0f / std::sqrt(l2);
            x *= inv;
            y *= inv;
            z *= inv;
        }
    }

    // Exact equality of all three components.
    bool operator==(const pVec& a) const { return x == a.x && y == a.y && z == a.z; }
    bool operator!=(const pVec& a) const { return !(*this == a); }

    pVec operator+(const pVec& a) const { return pVec(x + a.x, y + a.y, z + a.z); }
    pVec operator-(const pVec& a) const { return pVec(x - a.x, y - a.y, z - a.z); }
    pVec operator-() const { return pVec(-x, -y, -z); }
    pVec operator*(float s) const { return pVec(x * s, y * s, z * s); }
    // Division multiplies by the single-precision reciprocal.
    pVec operator/(float s) const
    {
        const float inv = 1.0f / s;
        return pVec(x * inv, y * inv, z * inv);
    }
    // Dot product.
    float operator*(const pVec& a) const { return x * a.x + y * a.y + z * a.z; }
    // Cross product.
    pVec operator^(const pVec& a) const
    {
        return pVec(y * a.z - z * a.y, z * a.x - x * a.z, x * a.y - y * a.x);
    }

    pVec& operator+=(const pVec& a)
    {
        x += a.x;
        y += a.y;
        z += a.z;
        return *this;
    }
    pVec& operator-=(const pVec& a)
    {
        x -= a.x;
        y -= a.y;
        z -= a.z;
        return *this;
    }
    pVec& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
};

inline pVec operator*(float s, const pVec& a) { return a * s; }
// Component-wise product (per-axis scales).
inline pVec CompMult(const pVec& a, const pVec& b) { return pVec(a.x * b.x, a.y * b.y, a.z * b.z); }

} // namespace PAPI
