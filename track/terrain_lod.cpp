#include <climits>
#include <cmath>
#include "track/ground.h"

// Squared error radius per quadtree node, rebuilt in a resumable pass that
// works within a budget so that edits can be re-evaluated across frames.

static inline int lod_offset(int level)
{
    return (int)(((1LL << (2 * level)) - 1) / 3);
}

static inline float H(const ground* g, int x, int z)
{
    return g->heights[x + g->N * z];
}

// One triangle of a node: corner (cx, cz), steps (sx, sz) of +1 or -1 away
// from it, and the plane through the corner P, its x neighbour Q and z
// neighbour R. Samples rows from `row` on; returns 1 with *row the next
// row to do when the budget ran out after a row, 0 when the triangle is done.
static int sample_triangle(const ground* g, int cx, int cz, int sx, int sz, int s, int* row,
                           long long* left, float* running_max)
{
    const float P = H(g, cx, cz);
    const float Q = H(g, cx + sx * s, cz);
    const float R = H(g, cx, cz + sz * s);
    const float fs = (float)s;
    float m = *running_max;
    for (int r = *row; r <= s; r++) {
        const int z = cz + sz * r;
        const float v = (float)r;
        const int count = s - r + 1;
        for (int u = 0; u < count; u++) {
            float plane = P + (Q - P) * (float)u / fs + (R - P) * v / fs;
            float e = fabsf(H(g, cx + sx * u, z) - plane);
            if (e > m)
                m = e;
        }
        *left -= count - 2;
        if (*left < 0) {
            *running_max = m;
            *row = r + 1;
            return 1;
        }
    }
    *running_max = m;
    return 0;
}

int terrain_update_lod_errors(ground* g, int budget)
{
    if (!g->heights || !g->lod_errors[0] || !g->lod_errors[1])
        return 1;
    if (g->lod_completed_gen >= 0) {
        if (g->lod_completed_gen == g->lod_requested_gen)
            return 1;
        g->lod_completed_gen = -g->lod_requested_gen;
        g->lod_level = g->n;
        g->lod_col = g->lod_row = 0;
        g->lod_phase = 0;
        g->lod_next_row = 0;
        g->lod_running_max = 0;
    }
    const int n = g->n;
    const float E = g->extent;
    const float scale = g->lod_error_scale;
    float* back = g->lod_errors[1];
    long long left = budget;
    bool resuming = true;

    for (int i = g->lod_level; i >= 0; i--) {
        const int side = 1 << i;
        const int s = 1 << (n + 1 - i);
        const float node_size = E / (float)side;
        const float half_diag = node_size * 0.70710678f;
        const float ring_margin = node_size * 3.1622776985168457f * 0.50048828125f;
        const int base = lod_offset(i);
        const int child_base = lod_offset(i + 1);
        const int child_side = side * 2;
        for (int k = resuming ? g->lod_row : 0; k < side; k++) {
            for (int j = resuming ? g->lod_col : 0; j < side; j++) {
                int phase = resuming ? g->lod_phase : 0;
                int row = resuming ? g->lod_next_row : 0;
                resuming = false;
                const int x0 = j * s, x1 = x0 + s, z0 = k * s, z1 = z0 + s;
                const bool even = ((j + k) & 1) == 0;
                for (; phase < 2; phase++) {
                    if (row == 0)
                        left -= 10;
                    int cx, cz, sx, sz;
                    if (even) {
                        if (phase == 0) { cx = x0; cz = z0; sx = 1;  sz = 1;  }   // at B
                        else            { cx = x1; cz = z1; sx = -1; sz = -1; }   // at C
                    } else {
                        if (phase == 0) { cx = x0; cz = z1; sx = 1;  sz = -1; }   // at E
                        else            { cx = x1; cz = z0; sx = -1; sz = 1;  }   // at A
                    }
                    int next = row;
                    if (sample_triangle(g, cx, cz, sx, sz, s, &next, &left, &g->lod_running_max)) {
                        // Out of budget: resume at the next row (past the
                        // last row the triangle is finished on resuming).
                        g->lod_level = i;
                        g->lod_col = j;
                        g->lod_row = k;
                        g->lod_phase = phase;
                        g->lod_next_row = next;
                        g->lod_budget_left = (int)(left < INT_MIN ? INT_MIN : left);
                        return 0;
                    }
                    row = 0;
                }
                float h = g->lod_running_max / scale + half_diag;
                float value = h * h;
                if (i < n) {
                    static const int ring[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1},
                                                   {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};
                    float m8 = 0;
                    for (int q = 0; q < 8; q++) {
                        int cj = 2 * j + ring[q][0], ck = 2 * k + ring[q][1];
                        if (cj < 0 || ck < 0 || cj >= child_side || ck >= child_side)
                            continue;
                        float v = back[child_base + ck * child_side + cj];
                        if (v > m8)
                            m8 = v;
                    }
                    float rr = sqrtf(m8) + ring_margin;
                    float ring_value = rr * rr;
                    if (ring_value > value)
                        value = ring_value;
                    for (int q = 0; q < 4; q++) {
                        int cj = 2 * j + (q & 1), ck = 2 * k + (q >> 1);
                        float v = back[child_base + ck * child_side + cj];
                        if (v > value)
                            value = v;
                    }
                }
                back[base + k * side + j] = value;
                g->lod_running_max = 0;
            }
        }
    }
    float* t = g->lod_errors[0];
    g->lod_errors[0] = g->lod_errors[1];
    g->lod_errors[1] = t;
    // The generation this pass was started for: a request made meanwhile
    // starts the next pass.
    g->lod_completed_gen = -g->lod_completed_gen;
    g->lod_level = n;
    g->lod_col = g->lod_row = 0;
    g->lod_phase = 0;
    g->lod_next_row = 0;
    g->lod_budget_left = (int)(left > INT_MAX ? INT_MAX : (left < INT_MIN ? INT_MIN : left));
    return 1;
}

void terrain_refresh_step(ground* g)
{
    terrain_update_lod_errors(g, 1000);
    if (groundtex_hooks.refresh_low_detail)
        groundtex_hooks.refresh_low_detail(g, 1);
}

void terrain_refresh_all(ground* g)
{
    // A pass under way may be for an older generation: finishing it is not
    // enough, the pass for the latest request must complete too. Each call
    // completes a pass, so two suffice; the bound keeps a ground without
    // heights from looping.
    for (int i = 0; i < 4 && g->lod_completed_gen != g->lod_requested_gen; i++)
        terrain_update_lod_errors(g, INT_MAX);
    if (groundtex_hooks.refresh_low_detail)
        groundtex_hooks.refresh_low_detail(g, 1);
    g->viewer_cell[0] = GROUND_NO_VIEWER;
}
