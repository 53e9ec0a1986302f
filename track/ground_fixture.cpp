/*
 * Builds complete grounds in memory, either by sampling a height function at each vertex or by
 * copying a ready array. The shape builders pack their parameters into a local and pass it, with a
 * small height function, to ground_fixture_from_function. Both routes end in finish, which derives
 * the height range and fills in shading, shadows, tile map and tile types, so the heights must be
 * in place before it runs. Tiles are painted after building, because each build allocates a fresh
 * map of zeros.
 */
#include "track/ground_fixture.h"
#include <climits>
#include <cmath>
#include <cstring>
#include "foundation/util_alloc.h"
#include "track/ground.h"
#include "track/tileinfo.h"

const float ground_fixture_friction[2][2] = {{5.0f, 1.2f}, {40.0f, 0.8f}};
const float ground_fixture_roll_resist[2][3] = {{1.0f, 2.0f, 10.0f}, {30.0f, 4.0f, 20.0f}};

static void set_tile_types(ground* g)
{
    tile_type_set_defaults(g, 0);
    tile_type_set_defaults(g, 1);
    // A speed of 0 ends a curve for tile_friction_at and tile_roll_resist_at, so the whole curve
    // is wiped before the two real points go in. A later point left by the defaults could
    // otherwise extend it.
    for (int p = 0; p < TILE_CURVE_POINTS; p++) {
        g->friction_speed[0][p] = 0;
        g->friction_value[0][p] = 1.0f;
        g->roll_speed[0][p] = 0;
        g->roll_resist[0][p][0] = 5.0f;
        g->roll_resist[0][p][1] = 15.0f;
    }
    for (int p = 0; p < 2; p++) {
        g->friction_speed[0][p] = ground_fixture_friction[p][0];
        g->friction_value[0][p] = ground_fixture_friction[p][1];
        g->roll_speed[0][p] = ground_fixture_roll_resist[p][0];
        g->roll_resist[0][p][0] = ground_fixture_roll_resist[p][1];
        g->roll_resist[0][p][1] = ground_fixture_roll_resist[p][2];
    }
    g->roost[0][0].mode = 1;
    // Type 1 keeps the speeds its defaults gave it. With equal values at all points, interpolation
    // gives 0.5 and (8, 30) at any speed.
    for (int p = 0; p < TILE_CURVE_POINTS; p++) {
        g->friction_value[1][p] = 0.5f;
        g->roll_resist[1][p][0] = 8.0f;
        g->roll_resist[1][p][1] = 30.0f;
    }
    g->roost[1][0].mode = 2;
    g->tile_match[0] = 0;
    g->tile_match[1] = (1 << 16) | (1 << 8);
    g->tile_type_count = 2;
}

// Everything but the heights, once the geometry exists.
static void finish(ground* g)
{
    const int N = g->N;
    const long long NN = (long long)N * N;
    ground_update_height_range(g);
    g->shading = (uint8_t*)util_xmalloc((size_t)NN * 3);
    memset(g->shading, 128, (size_t)NN * 3);
    g->shadows = (uint8_t*)util_xcalloc((size_t)NN, 1);
    // A tile is two cells wide: n = 3 means 17 vertices, 16 cells and T = 8 tiles a side.
    int T = 1 << g->n;
    g->tile_map = (uint8_t*)util_xcalloc((size_t)T * T, 1);
    set_tile_types(g);
    g->render_method = RENDER_METHOD_SOFTWARE;
    g->texture_size = 128;
    if (g->lod_errors[0])
        terrain_update_lod_errors(g, INT_MAX);
}

void ground_fixture_from_function(ground* g, int n, float cell_size,
                                  float (*height)(float x, float z, void* user), void* user)
{
    ground_free(g);
    ground_init_geometry(g, n, cell_size);
    const int N = g->N;
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            g->heights[i + N * j] = height((float)i * cell_size, (float)j * cell_size, user);
    finish(g);
}

static float flat_height(float, float, void* user) { return *(const float*)user; }

void ground_fixture_flat(ground* g, int n, float cell_size, float height)
{
    // The address of a parameter will do, because all heights are sampled before this call
    // returns.
    ground_fixture_from_function(g, n, cell_size, flat_height, &height);
}

static float slope_height(float x, float, void* user) { return x * *(const float*)user; }

void ground_fixture_slope(ground* g, int n, float cell_size, float theta)
{
    float grade = tanf(theta);
    ground_fixture_from_function(g, n, cell_size, slope_height, &grade);
}

struct ramp_shape {
    float x0, x1, height;
};

static float ramp_height(float x, float, void* user)
{
    const ramp_shape* r = (const ramp_shape*)user;
    // With x0 = 10, x1 = 20 and height 4, x = 15 gives 2. Testing both ends first also means x0 ==
    // x1 never reaches the division.
    if (x <= r->x0)
        return 0;
    if (x >= r->x1)
        return r->height;
    return r->height * (x - r->x0) / (r->x1 - r->x0);
}

void ground_fixture_ramp(ground* g, int n, float cell_size, float x0, float x1, float height)
{
    ramp_shape r = {x0, x1, height};
    ground_fixture_from_function(g, n, cell_size, ramp_height, &r);
}

static float step_height(float x, float, void* user)
{
    const float* p = (const float*)user;
    // The rise fills the cell before the first raised vertex: with cells of 1 and a step at 4.5,
    // vertex 4 is 0 and vertex 5 has the full height.
    return x >= p[0] ? p[1] : 0.0f;
}

void ground_fixture_step(ground* g, int n, float cell_size, float x_step, float height)
{
    float p[2] = {x_step, height};
    ground_fixture_from_function(g, n, cell_size, step_height, p);
}

struct bump_shape {
    float amplitude, k;
    float phase[4];
};

static float bump_height(float x, float z, void* user)
{
    const bump_shape* b = (const bump_shape*)user;
    // Two crossing wave trains: smooth, bounded by the amplitude.
    return b->amplitude * 0.5f *
           (sinf(x * b->k + b->phase[0]) * cosf(z * b->k + b->phase[1]) +
            sinf((x + z) * b->k * 0.7071f + b->phase[2]) * cosf((x - z) * b->k * 0.7071f + b->phase[3]));
}

void ground_fixture_bumps(ground* g, int n, float cell_size, float amplitude, float wavelength,
                          uint32_t seed)
{
    bump_shape b;
    b.amplitude = amplitude;
    b.k = 6.2831853f / wavelength;
    uint32_t s = seed * 2654435761u + 1;
    // Each phase takes 16 middle bits of a wrapping unsigned generator: 0x4000 becomes 0.25 of a
    // turn, about 1.571 radians.
    for (float& p : b.phase) {
        s = s * 1103515245u + 12345u;
        p = (float)((s >> 8) & 0xffff) / 65536.0f * 6.2831853f;
    }
    ground_fixture_from_function(g, n, cell_size, bump_height, &b);
}

void ground_fixture_grid(ground* g, int N, float cell_size, const float* heights)
{
    ground_free(g);
    // N = 5 finds n = 1; N = 6 fits no n and leaves -1, which selects the hand-filled record
    // below.
    int n = -1;
    for (int m = 0; m <= GROUND_N_MAX; m++)
        if ((1 << (m + 1)) + 1 == N)
            n = m;
    if (n >= 0) {
        ground_init_geometry(g, n, cell_size);
    } else {
        g->n = 0;
        g->N = N;
        g->cell_size = cell_size;
        g->tile_size = 2 * cell_size;
        g->extent = cell_size * (float)(N - 1);
        g->heights = (float*)util_xcalloc((size_t)N * N, sizeof(float));
    }
    memcpy(g->heights, heights, sizeof(float) * (size_t)N * N);
    finish(g);
}

void ground_fixture_paint_tiles(ground* g, int tx0, int tz0, int tx1, int tz1, int type)
{
    int T = 1 << g->n;
    // Clipping to the map lets a caller pass a rectangle that hangs over the edge; an empty or
    // reversed one paints nothing.
    for (int tz = tz0 < 0 ? 0 : tz0; tz < tz1 && tz < T; tz++)
        for (int tx = tx0 < 0 ? 0 : tx0; tx < tx1 && tx < T; tx++)
            g->tile_map[tx + T * tz] = (uint8_t)type;
}
