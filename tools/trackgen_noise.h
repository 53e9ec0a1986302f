#pragma once
// Deterministic noise for the track tools: integer hashing only, so the
// same seed gives the same ground and textures on every machine.
#include <cmath>
#include <cstdint>

inline uint32_t tg_hash(uint32_t a, uint32_t b, uint32_t seed)
{
    uint32_t h = a * 0x8da6b343u ^ b * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Uniform in [0, 1).
inline float tg_unit(uint32_t a, uint32_t b, uint32_t seed)
{
    return (float)(tg_hash(a, b, seed) >> 8) / 16777216.0f;
}

inline float tg_smooth(float t) { return t * t * (3 - 2 * t); }

// Value noise in [-1, 1] on a lattice of the given cell size; `period`
// lattice cells wrap (0 for none), so a texture can tile.
inline float tg_value_noise(float x, float y, float cell, int period, uint32_t seed)
{
    float fx = x / cell, fy = y / cell;
    float flx = floorf(fx), fly = floorf(fy);
    int ix = (int)flx, iy = (int)fly;
    float u = tg_smooth(fx - flx), v = tg_smooth(fy - fly);
    auto at = [&](int a, int b) {
        if (period > 0) {
            a = ((a % period) + period) % period;
            b = ((b % period) + period) % period;
        }
        return tg_unit((uint32_t)a, (uint32_t)b, seed) * 2 - 1;
    };
    float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

// Sum of octaves, each half the cell size and amplitude of the one before.
inline float tg_fbm(float x, float y, float cell, int octaves, int period, uint32_t seed)
{
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amp * tg_value_noise(x, y, cell, period, seed + 101u * (uint32_t)o);
        norm += amp;
        amp *= 0.5f;
        cell *= 0.5f;
        if (period > 0)
            period *= 2;
    }
    return sum / norm;
}
