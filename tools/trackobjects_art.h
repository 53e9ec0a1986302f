#pragma once
// The pictures rv_trackobjects paints for a track folder: flag marshals in
// their poses, tree and crowd sprites, decals, lens-flare elements and the
// track map. Deterministic: every grain comes from a hash of its position.
#include <cmath>
#include <string>
#include <vector>

#include "tools/rv_draw.h"
#include "tools/trackgen_noise.h"

namespace trackart {

using rv_draw::canvas;
using rv_draw::rgb;
using rv_draw::rgba;

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

inline rgba scaled(rgba c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// --- Flag marshals ----------------------------------------------------------
// A marshal on a 64 x 128 canvas (6 ft high on the billboard), feet at the
// bottom. Arm angles are radians from hanging down, outward positive.

enum held_item { HOLD_NONE, HOLD_FLAG, HOLD_BOARD, HOLD_BOARD_EDGE };

struct flag_style {
    rgba colour = rgb(240, 240, 240);
    bool chequered = false;
};

struct marshal_pose {
    float left_arm = 0.15f, right_arm = 0.15f;
    float stride = 0;          // -1..1, feet apart along the walk
    held_item left = HOLD_NONE, right = HOLD_NONE;
    flag_style left_flag, right_flag;
    float wave = 0;            // phase of the flag cloth, radians
    bool crossed = false;      // both flags crossed over the head
};

// Seven-segment digit for the start board.
inline void digit(canvas& cv, float x, float y, float w, float h, int d, rgba c)
{
    static const int seg[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    const int m = seg[d % 10];
    const float t = 1.2f;
    const float xs[7][4] = {{x, y, x + w, y},         {x + w, y, x + w, y + h / 2}, {x + w, y + h / 2, x + w, y + h},
                            {x, y + h, x + w, y + h}, {x, y + h / 2, x, y + h},     {x, y, x, y + h / 2},
                            {x, y + h / 2, x + w, y + h / 2}};
    for (int i = 0; i < 7; i++)
        if (m & (1 << i))
            cv.line(xs[i][0], xs[i][1], xs[i][2], xs[i][3], t, c);
}

inline void flag_cloth(canvas& cv, float px, float py, float dir, const flag_style& f, float wave)
{
    // The cloth hangs from the top of the pole toward `dir` (+1 right, -1 left).
    const int cols = 10;
    const float len = 20, hgt = 13;
    for (int i = 0; i < cols; i++) {
        const float t0 = (float)i / cols, t1 = (float)(i + 1) / cols;
        auto yoff = [&](float t) { return 3.0f * t * std::sin(wave + 5.0f * t); };
        const float xa = px + dir * len * t0, xb = px + dir * len * t1;
        const float ya = py + yoff(t0), yb = py + yoff(t1);
        for (int k = 0; k < 6; k++) {
            rgba c = f.colour;
            if (f.chequered)
                c = ((i / 2 + k / 2) % 2) ? rgb(20, 20, 20) : rgb(245, 245, 245);
            // Light falls on the crests of the wave.
            c = scaled(c, 0.82f + 0.18f * std::cos(wave + 5.0f * (t0 + t1) / 2));
            const float k0 = hgt * k / 6, k1 = hgt * (k + 1) / 6;
            cv.polygon({{xa, ya + k0}, {xb, yb + k0}, {xb, yb + k1}, {xa, ya + k1}}, c);
        }
    }
}

inline canvas marshal(const marshal_pose& p)
{
    canvas cv(64, 128);
    const rgba trousers = rgb(38, 44, 70), vest = rgb(250, 120, 20), skin = rgb(224, 176, 140),
               boots = rgb(30, 24, 20), cap = rgb(230, 230, 230), sleeve = rgb(60, 70, 100);
    const float cx = 32, hip = 88, feet = 124, shoulder = 58;
    // Legs and boots.
    for (int side : {-1, 1}) {
        const float fx = cx + side * 5 + p.stride * side * 7;
        cv.line(cx + side * 4, hip, fx, feet - 3, 3.6f, trousers);
        cv.round_rect(fx - 4, feet - 6, fx + 5, feet, 2, boots);
    }
    // Body in a hi-vis vest with a reflective band.
    cv.round_rect(cx - 9, shoulder - 3, cx + 9, hip + 3, 4, vest);
    cv.fill(cx - 9, hip - 14, cx + 9, hip - 11, [](float, float) { return true; }, rgb(220, 220, 200));
    // Head and cap.
    cv.disc(cx, 46, 7, skin);
    cv.fill(cx - 8, 36, cx + 8, 43, [=](float x, float y) { return (x - cx) * (x - cx) + (y - 43) * (y - 43) <= 64; }, cap);
    // Arms, then what they hold.
    for (int side : {-1, 1}) {
        const float a = side < 0 ? p.left_arm : p.right_arm;
        const held_item item = side < 0 ? p.left : p.right;
        const float sx = cx + side * 9, sy = shoulder;
        float hx = sx + side * 26 * std::sin(a), hy = sy + 26 * std::cos(a);
        if (p.crossed) {
            hx = cx - side * 6;
            hy = 22;
        }
        cv.line(sx, sy, hx, hy, 3.0f, sleeve);
        cv.disc(hx, hy, 2.6f, skin);
        if (item == HOLD_FLAG) {
            // A raised flag flies over the head, a lowered one hangs beside
            // the leg; the cloth stays on the picture.
            const bool raised = a > 1.2f || p.crossed;
            float tx = hx, ty = hy + 18;
            if (p.crossed) {
                tx = hx - side * 14;
                ty = 4;
            } else if (raised) {
                ty = std::fmax(2.0f, hy - 26);
            }
            cv.line(hx, hy, tx, ty, 1.0f, rgb(120, 100, 70));
            float dir = raised ? -(float)side : (float)side;
            if (!raised)
                ty = hy - 2;
            flag_cloth(cv, raised ? tx : hx, ty, dir, side < 0 ? p.left_flag : p.right_flag, p.wave);
        } else if (item == HOLD_BOARD || item == HOLD_BOARD_EDGE) {
            if (item == HOLD_BOARD_EDGE) {
                cv.round_rect(hx - 2, hy - 30, hx + 2, hy, 1, rgb(200, 200, 200));
            } else {
                cv.round_rect(hx - 14, hy - 30, hx + 14, hy, 2, rgb(250, 250, 250));
                digit(cv, hx - 11, hy - 25, 8, 18, 3, rgb(10, 10, 10));
                digit(cv, hx + 2, hy - 25, 8, 18, 0, rgb(10, 10, 10));
            }
        }
    }
    return cv;
}

// --- Sprites ------------------------------------------------------------------

// A leafy tree, 128 x 256, trunk at the bottom middle.
inline canvas tree_sprite(uint32_t seed)
{
    canvas cv(128, 256);
    cv.polygon({{58, 255}, {70, 255}, {67, 150}, {61, 150}}, rgb(84, 60, 40));
    // Clumps of leaves in an egg shape, lit from the upper left.
    for (int i = 0; i < 180; i++) {
        const float u = tg_unit((uint32_t)i, 1, seed), v = tg_unit((uint32_t)i, 2, seed);
        const float ang = u * 6.2831853f, rad = std::sqrt(v);
        const float x = 64 + std::cos(ang) * rad * 52, y = 110 + std::sin(ang) * rad * 92;
        const float r = 9 + 8 * tg_unit((uint32_t)i, 3, seed);
        const float light = clamp01(0.55f + 0.45f * (-(x - 64) / 52 * 0.5f - (y - 110) / 92 * 0.6f));
        const float g = 0.75f + 0.25f * tg_unit((uint32_t)i, 4, seed);
        cv.disc(x, y, r, scaled(rgb(52, 104, 40), (0.55f + 0.6f * light) * g));
    }
    return cv;
}

// A crowd behind a fence, 256 x 64 (about 22 ft by 5.5 ft).
inline canvas crowd_sprite(uint32_t seed)
{
    canvas cv(256, 64);
    const rgba shirts[6] = {rgb(200, 40, 40), rgb(40, 90, 200), rgb(240, 200, 40),
                            rgb(40, 150, 70), rgb(230, 230, 230), rgb(30, 30, 30)};
    for (int row = 0; row < 2; row++)
        for (int i = 0; i < 16; i++) {
            const float x = 8 + i * 15.5f + row * 7 + 3 * tg_unit((uint32_t)i, (uint32_t)row, seed);
            const float top = 10 + row * 6 + 4 * tg_unit((uint32_t)i, (uint32_t)row + 7, seed);
            const rgba shirt = shirts[tg_hash((uint32_t)i, (uint32_t)row, seed) % 6];
            cv.round_rect(x - 6, top + 9, x + 6, 64, 4, scaled(shirt, row ? 1.0f : 0.8f));
            cv.disc(x, top + 4, 4.5f, rgb(220, 170, 130));
        }
    // The fence in front.
    for (float y : {44.0f, 54.0f})
        cv.fill(0, y, 256, y + 3, [](float, float) { return true; }, rgb(230, 230, 230));
    for (int i = 0; i <= 8; i++)
        cv.fill(i * 32.0f - 1.5f, 40, i * 32.0f + 1.5f, 64, [](float, float) { return true; }, rgb(200, 200, 200));
    return cv;
}

// --- Decals -------------------------------------------------------------------

// Chequers in two columns down a long strip (columns across the line's
// width, rows along its length).
inline canvas finish_line(int w, int h)
{
    canvas cv(w, h);
    const int sq = w / 2;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const bool dark = ((x / sq) + (y / sq)) % 2;
            const float grain = 0.92f + 0.08f * tg_unit((uint32_t)x, (uint32_t)y, 5);
            cv.at(x, y) = dark ? rgba{0.08f, 0.08f, 0.08f, 0.85f} : rgba{0.95f * grain, 0.95f * grain, 0.92f * grain, 0.85f};
        }
    return cv;
}

// Dark tyre marks curving along the rows.
inline canvas skid_marks(int w, int h)
{
    canvas cv(w, h);
    for (int m = 0; m < 7; m++) {
        const float x0 = w * (0.12f + 0.76f * tg_unit((uint32_t)m, 1, 9));
        const float bend = (tg_unit((uint32_t)m, 2, 9) - 0.5f) * w * 0.5f;
        const float half = 2.0f + 2.5f * tg_unit((uint32_t)m, 3, 9);
        for (int y = 0; y < h; y++) {
            const float t = (float)y / h;
            const float xc = x0 + bend * t * t;
            const float fade = std::sin(3.14159265f * t);
            for (int x = (int)(xc - half - 1); x <= (int)(xc + half + 1); x++) {
                if (x < 0 || x >= w)
                    continue;
                const float e = 1 - std::fabs((float)x + 0.5f - xc) / half;
                if (e > 0)
                    cv.blend(x, y, rgba{0.1f, 0.08f, 0.06f, 0.55f * fade}, clamp01(e * 2));
            }
        }
    }
    return cv;
}

// --- Lens flare ---------------------------------------------------------------

enum flare_kind { FLARE_GLOW, FLARE_RING, FLARE_DISC };

inline canvas flare(flare_kind k)
{
    canvas cv(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const float r = std::hypot(x + 0.5f - 32, y + 0.5f - 32) / 32;
            float a = 0;
            if (k == FLARE_GLOW)
                a = std::exp(-r * r * 6) + 0.25f * std::exp(-r * 2.5f) * (1 - clamp01(r));
            else if (k == FLARE_RING)
                a = std::exp(-(r - 0.8f) * (r - 0.8f) * 300) + 0.08f * (1 - clamp01(r));
            else
                a = clamp01((0.95f - r) * 12) * (0.5f + 0.5f * (1 - r));
            cv.at(x, y) = rgba{1, 1, 1, clamp01(a)};
        }
    return cv;
}

}  // namespace trackart
