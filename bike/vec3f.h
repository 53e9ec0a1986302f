/*
 * Value-type float triples: plain arrays come in through v3_of, are combined with the inline
 * operators, dot and cross, and go out through v3_store, which needs room for three floats.
 */
#pragma once
#include <cmath>
// Single-precision 3-vectors for the contact geometry.

struct v3 {
    float x, y, z;
};

inline v3 v3_of(const float* p) { return {p[0], p[1], p[2]}; }
inline void v3_store(float* d, v3 v)
{
    d[0] = v.x;
    d[1] = v.y;
    d[2] = v.z;
}
inline v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline v3 operator-(v3 a) { return {-a.x, -a.y, -a.z}; }
inline v3 operator*(v3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline v3 operator*(float s, v3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: x cross y gives z, and swapping the operands flips the sign.
inline v3 cross(v3 a, v3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float len2(v3 a) { return dot(a, a); }
inline float len(v3 a) { return sqrtf(dot(a, a)); }
inline bool v3_finite(v3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
