/*
 * Paints square RGB tiles pixel by pixel, either one surface or a mix of dirt and grass, with
 * nothing but the arguments deciding the result. Both entry points build a pattern from size and
 * seed, wrap each pixel into its inner square and ask surface_colour for a float colour, which
 * becomes bytes only at the end. The noise is periodic over that inner square, so the pattern
 * meets itself at the wrap.
 */
#include "tools/trackgen_textures.h"

#include <cmath>

#include "tools/trackgen_noise.h"

namespace {

struct rgbf {
    float r, g, b;
};

// Clamps before the cast because shading can push a channel past 255: a base of 200 under a light
// pebble gives 290, which would otherwise wrap to 34.
uint8_t to_byte(float v)
{
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    return (uint8_t)lrintf(v);
}

struct pattern {
    int size, inner, margin;
    uint32_t seed;
    // Position in the repeating inner square.
    int wrap(int v) const { return ((v - margin) % inner + inner) % inner; }
    // period is the number of noise cells across the inner square, so the lattice closes exactly
    // at its edge. An inner side of 224 with period 4 gives 56-pixel cells. The salt keeps one use
    // of the noise from repeating another.
    float fbm(int x, int y, int period, int octaves, uint32_t salt) const
    {
        float cell = (float)inner / (float)period;
        return tg_fbm((float)x + 0.5f, (float)y + 0.5f, cell, octaves, period, seed + salt);
    }
    float grain(int x, int y, uint32_t salt) const
    {
        return tg_unit((uint32_t)x, (uint32_t)y, seed + salt);
    }
};

rgbf surface_colour(tg_surface kind, const pattern& p, int x, int y, const tg_palette& pal)
{
    const int* base = kind == TG_DIRT ? pal.dirt : kind == TG_GRASS ? pal.grass : kind == TG_DIRT_ALT ? pal.dirt_alt : pal.mud;
    rgbf c = {(float)base[0], (float)base[1], (float)base[2]};
    float low = p.fbm(x, y, 4, 4, 11);
    float high = p.fbm(x, y, 16, 2, 23);
    float g = p.grain(x, y, 37);
    switch (kind) {
    case TG_DIRT:
    case TG_DIRT_ALT: {
        float shade = 1 + 0.16f * low + 0.10f * high + 0.08f * (g - 0.5f);
        float red = 1 + 0.05f * p.fbm(x, y, 8, 2, 41);
        c = {c.r * shade * red, c.g * shade, c.b * shade / red};
        // Stones: small light and dark pebbles.
        float stones = kind == TG_DIRT_ALT ? 0.035f : 0.018f;
        // Halved coordinates give each 2 by 2 block one hash, so pebbles are two pixels wide;
        // another salt picks light or dark independently.
        float h = p.grain(x / 2, y / 2, 53);
        if (h < stones) {
            float k = p.grain(x / 2, y / 2, 59) < 0.6f ? 1.45f : 0.6f;
            c = {c.r * k, c.g * k, c.b * k};
        }
        if (kind == TG_DIRT_ALT) {
            // Packed, ridged dirt: bands that follow the noise contours.
            float band = sinf(low * 18.0f);
            float k = 1 + 0.07f * band;
            c = {c.r * k, c.g * k, c.b * k};
        }
        break;
    }
    case TG_GRASS: {
        float shade = 1 + 0.14f * low + 0.12f * high;
        float blade = (g - 0.5f) * 0.32f;
        float dry = p.fbm(x, y, 4, 3, 71);
        c = {c.r * (shade + blade), c.g * (shade + blade * 0.8f), c.b * (shade + blade)};
        // Dry patches fade in above 0.25 and reach full strength near 0.58; even there red moves
        // only 35% toward 150, so the blades still show.
        if (dry > 0.25f) {
            float t = fminf(1.0f, (dry - 0.25f) * 3);
            c = {c.r + (150 - c.r) * 0.35f * t, c.g + (140 - c.g) * 0.25f * t, c.b + (70 - c.b) * 0.3f * t};
        }
        break;
    }
    case TG_MUD: {
        float shade = 1 + 0.12f * low + 0.06f * high + 0.05f * (g - 0.5f);
        c = {c.r * shade, c.g * shade, c.b * shade};
        // Standing water in the hollows, with a little sky in it.
        float wet = p.fbm(x, y, 4, 3, 83);
        if (wet > 0.2f) {
            float t = fminf(1.0f, (wet - 0.2f) * 4);
            float sheen = 1 + 0.35f * powf(fmaxf(0.0f, p.fbm(x, y, 16, 1, 89)), 2.0f);
            c = {c.r + (62 * sheen - c.r) * t, c.g + (60 * sheen - c.g) * t, c.b + (64 * sheen - c.b) * t};
        }
        break;
    }
    }
    return c;
}

pattern make_pattern(int size, uint32_t seed)
{
    pattern p;
    p.size = size;
    // For size 256 the margin is 16 and inner is 224, so wrap sends column 0 to 208 and column 240
    // to 0.
    p.margin = size / 16;
    p.inner = size - 2 * p.margin;
    p.seed = seed;
    return p;
}

}  // namespace

std::vector<uint8_t> tg_plain_texture(tg_surface kind, int size, const tg_palette& pal, uint32_t seed)
{
    pattern p = make_pattern(size, seed);
    std::vector<uint8_t> out((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            rgbf c = surface_colour(kind, p, p.wrap(x), p.wrap(y), pal);
            uint8_t* o = &out[((size_t)y * size + x) * 3];
            o[0] = to_byte(c.r);
            o[1] = to_byte(c.g);
            o[2] = to_byte(c.b);
        }
    return out;
}

std::vector<uint8_t> tg_transition_texture(int mask, int size, const tg_palette& pal, uint32_t seed)
{
    pattern p = make_pattern(size, seed);
    const float c00 = (mask & 8) ? 1.0f : 0.0f;  // low x, low z: first row, first column
    const float c10 = (mask & 4) ? 1.0f : 0.0f;
    const float c01 = (mask & 2) ? 1.0f : 0.0f;
    const float c11 = (mask & 1) ? 1.0f : 0.0f;
    std::vector<uint8_t> out((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int px = p.wrap(x), py = p.wrap(y);
            float u = ((float)(x - p.margin) + 0.5f) / (float)p.inner;
            float v = ((float)(y - p.margin) + 0.5f) / (float)p.inner;
            // In the margin the corner blend holds its edge value while the wrapped pattern runs
            // on.
            u = u < 0 ? 0 : (u > 1 ? 1 : u);
            v = v < 0 ? 0 : (v > 1 ? 1 : v);
            float g = c00 + (c10 - c00) * u + (c01 - c00) * v + (c00 - c10 - c01 + c11) * u * v;
            // A ragged edge: the same repeating noise on every tile, so the
            // edge runs on across neighbouring tiles.
            float ragged = 0.24f * p.fbm(px, py, 8, 3, 97);
            // Grass fades in as the sum goes from 0.42 to 0.58. The noise shifts it by at most
            // 0.24, so g = 0 stays pure dirt and g = 1 pure grass; mask 0 is therefore all dirt
            // and mask 15 all grass.
            float t = (g + ragged - 0.42f) / 0.16f;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            t = tg_smooth(t);
            // Both surfaces use the plain textures' coordinates and salts, so pure dirt here
            // matches a plain dirt tile of equal size, seed and palette.
            rgbf d = surface_colour(TG_DIRT, p, px, py, pal);
            rgbf gr = surface_colour(TG_GRASS, p, px, py, pal);
            // The grass thins and darkens where it meets the dirt.
            float worn = 1 - 0.18f * (t * (1 - t) * 4);
            uint8_t* o = &out[((size_t)y * size + x) * 3];
            o[0] = to_byte((d.r + (gr.r - d.r) * t) * worn);
            o[1] = to_byte((d.g + (gr.g - d.g) * t) * worn);
            o[2] = to_byte((d.b + (gr.b - d.b) * t) * worn);
        }
    return out;
}
