#pragma once
// Textures of the default models, painted on rv_draw canvases: the start
// gate's plate, straw, tyre rubber, bark and leaves, the banner's cloth.
// Deterministic: every grain comes from a hash of the pixel position.
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/rv_draw.h"

namespace modelgen {

using rv_draw::canvas;
using rv_draw::rgba;

inline float hash01(int x, int y, int seed)
{
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (float)(h & 0xffffff) / 16777215.0f;
}

// Smooth value noise with cells of `cell` pixels.
inline float value_noise(float x, float y, float cell, int seed)
{
    float fx = x / cell, fy = y / cell;
    int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
    float tx = fx - (float)ix, ty = fy - (float)iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    float a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    float c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

inline rgba mix(rgba a, rgba b, float t)
{
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}

inline rgba shade(rgba c, float k)
{
    return {c.r * k, c.g * k, c.b * k, c.a};
}

// Paints every pixel of a rectangle with colour(x, y).
template <class F>
void paint(canvas& cv, int x0, int y0, int x1, int y1, F colour)
{
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            cv.at(x, y) = colour((float)x + 0.5f, (float)y + 0.5f);
}

// Straw: streaks along x, speckles of lighter and darker stalks.
inline rgba straw(float x, float y, int seed)
{
    const rgba base = rv_draw::rgb(214, 178, 96), light = rv_draw::rgb(240, 214, 140),
               dark = rv_draw::rgb(150, 112, 52);
    float streak = value_noise(x * 0.08f, y * 1.3f, 1, seed);
    float grain = value_noise(x, y, 3, seed + 1);
    rgba c = mix(base, streak > 0.5f ? light : dark, std::fabs(streak - 0.5f) * 1.6f);
    return shade(c, 0.85f + 0.3f * grain);
}

inline rgba rubber(float x, float y, int seed)
{
    float g = 0.11f + 0.04f * value_noise(x, y, 2, seed);
    return {g, g, g * 1.05f, 1};
}

inline rgba bark(float x, float y)
{
    const rgba dark = rv_draw::rgb(62, 42, 28), light = rv_draw::rgb(118, 86, 58);
    float ridge = value_noise(x * 1.0f, y * 0.12f, 1.5f, 31);
    float grain = value_noise(x, y, 2, 32);
    return shade(mix(dark, light, ridge), 0.8f + 0.35f * grain);
}

inline rgba leaves(float x, float y, float bottom_shade)
{
    const rgba deep = rv_draw::rgb(34, 78, 32), fresh = rv_draw::rgb(86, 140, 58);
    float clump = value_noise(x, y, 9, 41);
    float leaf = value_noise(x, y, 2.5f, 42);
    rgba c = mix(deep, fresh, clump * 0.7f + leaf * 0.5f - 0.1f);
    return shade(c, bottom_shade * (0.8f + 0.3f * leaf));
}

} // namespace modelgen
