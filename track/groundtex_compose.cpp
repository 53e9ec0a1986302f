/*
 * Builds one square ground texture on the CPU, as tightly packed RGB rows in the ground's scratch
 * buffer. groundtex_compose clears the image, copies in the tiles, draws the decals over them and
 * multiplies the result by the shading; each pass works on the pixels left by the one before, so
 * the order is fixed. A decal passes through groundtex_draw_decal, which turns its world placement
 * into texel corners and source steps, and then through rasterize, which clips it and hands each
 * row to a span routine. decal_rasterize enters the same rasterizer from float arguments. The
 * global mmx_flag selects the MMX or the plain routines for decal spans and shading.
 */
#include <cmath>
#include <cstring>
#include "track/decal.h"
#include "track/ground.h"
#include "track/groundtex.h"
#include "track/groundtex_spans.h"

// Software composition: tiles by texel centre from their inner 7/8, the
// decals on top, everything times the shading.

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A 16.16 position from a float, kept where the span arithmetic cannot
// overflow.
inline int fixed16(double v)
{
    // Limits the result to plus or minus 2^30, which is 16384 texels. The negated comparison also
    // catches NaN, whose conversion to int would be undefined.
    const double f = v * 65536.0;
    if (!(f > -1073741824.0))
        return -1073741824;
    if (f > 1073741824.0)
        return 1073741824;
    return (int)f;
}

// The texels whose centres lie in [start, end): first and last index.
inline void texel_range(double start, double end, int S, int* first, int* last)
{
    *first = clampi((int)floor(start - 0.5) + 1, 0, S - 1);
    *last = clampi((int)floor(end - 0.5), 0, S - 1);
}

void compose_tile(const ground* g, uint8_t* img, int S, int type, int col, int row, int count)
{
    const uint8_t* src = g->tile_image[type];
    int w = g->tile_image_w[type], h = g->tile_image_h[type];
    if (!src || w <= 0 || h <= 0)
        return;
    // The edges stay fractional when count does not divide S. With S = 256 and count = 3, column 1
    // runs from 85.33 to 170.67 and gets texels 85..170; column 2 then starts at 171, so
    // neighbours leave no gap and share no texel.
    const double xs = (double)col * S / count, xe = (double)(col + 1) * S / count;
    const double zs = (double)row * S / count, ze = (double)(row + 1) * S / count;
    // Source texels per destination texel, over the inner 7/8 only: a 64-texel tile drawn 32
    // texels wide gives 56 / 32 = 1.75.
    double step_x = w * 0.875 / (xe - xs), step_z = h * 0.875 / (ze - zs);
    // The mip level whose texels are no smaller than the destination's.
    while (step_x > 1 && step_z > 1 && w >= 2 && h >= 2) {
        // The levels lie one behind the other at 4 bytes a texel, so the pointer must advance by
        // the current size before that size is halved. A step of 1.75 on 64 texels becomes 0.875
        // on 32.
        src += (size_t)w * h * 4;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        step_x /= 2;
        step_z /= 2;
    }
    int i0, i1, j0, j1;
    texel_range(xs, xe, S, &i0, &i1);
    texel_range(zs, ze, S, &j0, &j1);
    // Samples at the texel centre, past the 1/16 border. On a 32-texel level with step 0.875 the
    // first position is 0.4375 + 2 = 2.4375.
    const int x16_0 = fixed16((i0 + 0.5 - xs) * step_x + w * 0.0625);
    const int dx16 = fixed16(step_x);
    for (int j = j0; j <= j1; j++) {
        const int sy = clampi((int)floor((j + 0.5 - zs) * step_z + h * 0.0625), 0, h - 1);
        const uint8_t* srow = src + (size_t)sy * w * 4;
        uint8_t* d = img + ((size_t)j * S + i0) * 3;
        int x16 = x16_0;
        // Steps in unsigned arithmetic, because signed overflow would be undefined.
        for (int i = i0; i <= i1; i++, x16 = (int)((uint32_t)x16 + (uint32_t)dx16), d += 3) {
            const uint8_t* s = srow + 4 * clampi(x16 >> 16, 0, w - 1);
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

inline double len2(const double v[2]) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// x of the chain top -> mid -> bottom at height y.
inline double chain_x(const double* top, const double* mid, const double* bottom, double y)
{
    // At the height of mid itself the lower edge is used.
    const double* a = y < mid[1] ? top : mid;
    const double* b = y < mid[1] ? mid : bottom;
    const double dy = b[1] - a[1];
    // A level edge has no height to divide by, so one of its ends is returned instead.
    if (!(dy > 0))
        return y < mid[1] ? a[0] : b[0];
    return a[0] + (b[0] - a[0]) * ((y - a[1]) / dy);
}

// The parallelogram in double: a decal far larger than the texture keeps
// its edges and source positions exact where it meets the texture. Rows
// and columns are clipped to the texture before they become ints.
void rasterize(uint8_t* image, int S, const uint8_t* src, int sw, int sh, const double corners[4][2],
               const double origin[2], const double col_step[2], const double row_step[2])
{
    if (!image || !src || S <= 0 || sw <= 0 || sh <= 0)
        return;
    for (int c = 0; c < 4; c++)
        if (!std::isfinite(corners[c][0]) || !std::isfinite(corners[c][1]))
            return;
    if (!std::isfinite(origin[0]) || !std::isfinite(origin[1]))
        return;
    // Top and bottom are the highest and lowest corners; the corners next
    // to the top one start the two side chains.
    int t = 0;
    // On equal heights the first corner wins. An upright rectangle then starts at corner 0, and
    // one of its side chains begins with a level edge, which chain_x handles.
    for (int c = 1; c < 4; c++)
        if (corners[c][1] < corners[t][1])
            t = c;
    // In a parallelogram the corner opposite the highest is the lowest, so the corners must come
    // in order round the shape; the mask wraps the index.
    const double* top = corners[t];
    const double* n1 = corners[(t + 1) & 3];
    const double* bottom = corners[(t + 2) & 3];
    const double* n2 = corners[(t + 3) & 3];
    // Rows are chosen by their centres: a shape from 2.0 to 5.0 covers rows 2..4. The values stay
    // double until clipped, since a huge decal could exceed the range of int.
    const double rfirst = std::floor(top[1] - 0.5) + 1, rlast = std::floor(bottom[1] - 0.5);
    if (!(rfirst <= S - 1) || !(rlast >= 0))
        return;
    const int r0 = rfirst < 0 ? 0 : (int)rfirst;
    const int r1 = rlast > S - 1 ? S - 1 : (int)rlast;
    const bool nearest = len2(col_step) >= 1 && len2(row_step) >= 1;
    const int du = fixed16(col_step[0]), dv = fixed16(col_step[1]);
    auto span = mmx_flag ? (nearest ? mmx_decal_span_nearest : mmx_decal_span_bilinear)
                         : (nearest ? decal_span_nearest_plain : decal_span_bilinear_plain);
    for (int row = r0; row <= r1; row++) {
        const double yc = row + 0.5;
        // Which chain is on the left depends on the winding and rotation of the corners, so the
        // two are sorted for each row.
        const double xa = chain_x(top, n1, bottom, yc), xb = chain_x(top, n2, bottom, yc);
        const double left = std::fmin(xa, xb), right = std::fmax(xa, xb);
        const double c0f = std::floor(left - 0.5) + 1, c1f = std::floor(right - 0.5);
        if (!(c0f <= c1f) || c1f < 0 || c0f > S - 1)
            continue;
        const int c0 = c0f < 0 ? 0 : (int)c0f;
        const int c1 = c1f > S - 1 ? S - 1 : (int)c1f;
        // Measured from the first visible column, so clipping at the left does not shift the
        // picture: with the origin at -10 and c0 = 0, px is 10.5. Starting each row afresh also
        // keeps rounding errors from adding up down the image.
        const double px = c0 + 0.5 - origin[0], py = row + 0.5 - origin[1];
        const int u = fixed16(px * col_step[0] + py * row_step[0]);
        const int v = fixed16(px * col_step[1] + py * row_step[1]);
        span(image + ((size_t)row * S + c0) * 3, c1 - c0 + 1, src, sw, sh, u, v, du, dv);
    }
}

}  // namespace

void decal_rasterize(uint8_t* image, int S, const uint8_t* src, int sw, int sh, const float corners[4][2],
                     const float origin[2], const float col_step[2], const float row_step[2])
{
    double c[4][2], o[2] = {origin[0], origin[1]};
    const double cs[2] = {col_step[0], col_step[1]}, rs[2] = {row_step[0], row_step[1]};
    for (int k = 0; k < 4; k++) {
        c[k][0] = corners[k][0];
        c[k][1] = corners[k][1];
    }
    rasterize(image, S, src, sw, sh, c, o, cs, rs);
}

void groundtex_draw_decal(uint8_t* image, int S, const decal* d, float x0, float z0, float width)
{
    // A decal of no size, or not a number, has no shape to fill.
    if (!d->image || !std::isfinite(d->size) || !std::isfinite(d->aspect) || !(d->size > 0) ||
        !(d->aspect > 0) || !std::isfinite(d->x) || !std::isfinite(d->z) || !std::isfinite(d->sin_a) ||
        !std::isfinite(d->cos_a) || !(width > 0))
        return;
    // Texels per world unit: S = 256 over a width of 64 gives 4.
    const double k = (double)S / width;
    const double cx = ((double)d->x - x0) * k, cz = ((double)d->z - z0) * k;
    // The size is the length, and aspect times size is the width. Size 8 and aspect 0.5 at 4
    // texels per unit give half extents of 8 and 16.
    const double half_w = (double)d->aspect * d->size / 2 * k, half_l = (double)d->size / 2 * k;
    const double X[2] = {d->cos_a * half_w, -d->sin_a * half_w};
    const double Z[2] = {d->sin_a * half_l, d->cos_a * half_l};
    // Corner 0 belongs to source position (0, 0), and opposite corners are two apart, as rasterize
    // expects.
    const double corners[4][2] = {
        {cx - X[0] - Z[0], cz - X[1] - Z[1]},
        {cx + X[0] - Z[0], cz + X[1] - Z[1]},
        {cx + X[0] + Z[0], cz + X[1] + Z[1]},
        {cx - X[0] + Z[0], cz - X[1] + Z[1]},
    };
    const uint8_t* src = d->image;
    int w = d->image_w, h = d->image_h;
    if (w <= 0 || h <= 0)
        return;
    // The inverse of the rotation and scaling above: the source movement for one destination
    // column and one row. An unrotated 64-texel image with half_w = 8 moves 64 / 16 = 4 texels per
    // column.
    double col[2] = {w * d->cos_a / (2 * half_w), h * d->sin_a / (2 * half_l)};
    double row[2] = {-w * d->sin_a / (2 * half_w), h * d->cos_a / (2 * half_l)};
    // Goes to smaller levels while either step is two texels or more, halving both together: 4
    // becomes 2, then 1. It stops early when a side is down to one texel.
    while ((len2(col) >= 2 || len2(row) >= 2) && w >= 2 && h >= 2) {
        src += (size_t)w * h * 4;
        w /= 2;
        h /= 2;
        for (int q = 0; q < 2; q++) {
            col[q] /= 2;
            row[q] /= 2;
        }
    }
    rasterize(image, S, src, w, h, corners, corners[0], col, row);
}

void groundtex_compose(ground* g, int tx, int tz, int count)
{
    const int S = g->texture_size;
    uint8_t* img = g->scratch;
    // On failure the scratch image keeps its former content.
    if (!img || S <= 0 || count <= 0 || (size_t)S * S * 3 > GROUND_SCRATCH_BYTES)
        return;
    // Tiles outside the map or without an image are skipped later, so they stay black.
    memset(img, 0, (size_t)S * S * 3);
    const int T = 1 << g->n;
    for (int row = 0; row < count; row++)
        for (int col = 0; col < count; col++) {
            const int x = tx + col, z = tz + row;
            if (!g->tile_map || x < 0 || z < 0 || x >= T || z >= T)
                continue;
            compose_tile(g, img, S, g->tile_map[x + (size_t)T * z], col, row, count);
        }
    // Counts the whole region, including skipped tiles; the decals found are added below.
    g->composition_count += count * count;

    if (g->decals.data) {
        const float c = g->cell_size;
        // A tile is two cells wide: tx = 3, count = 4 and a cell size of 10 give x0 = 60 and width
        // = 80.
        const float x0 = 2.0f * tx * c, z0 = 2.0f * tz * c, width = 2.0f * count * c;
        int n = 0;
        const int* list = decal_grid_query(g, x0, z0, x0 + width, z0 + width, &n);
        g->composition_count += n;
        for (int q = 0; q < n; q++)
            groundtex_draw_decal(img, S, (const decal*)util_array_at(&g->decals, list[q]), x0, z0, width);
    }

    if (g->shading) {
        // Shading vertices per texel in 16.16, two vertices to a tile: count = 4 and S = 256 give
        // 2048, or 1/32 vertex. The 64-bit product keeps the shift from overflowing before the
        // division.
        const int step16 = (int)(((long long)2 * count << 16) / S);
        const int x16 = 2 * tx << 16;
        if (mmx_flag)
            mmx_shading_rows(img, S * 3, S, S, g->shading, g->N, x16, 2 * tz << 16, step16);
        else
            for (int j = 0; j < S; j++)
                shading_span_plain(img + (size_t)j * S * 3, S, g->shading, g->N, x16, (2 * tz << 16) + j * step16,
                                   step16);
    }
}
