/*
 * Answers questions about the ground at world positions (height, normal, orientation, tile type,
 * friction and rolling resistance) and digs into it. Positions are first divided into cell
 * coordinates that are clamped to a range an int can hold, then a triangle of the cell is picked
 * and its vertices are read through ground_vertex_height. terrain_raise_at is the one writer here:
 * it changes heights and shading together, then asks for new level-of-detail data and, through
 * groundtex_hooks, for new textures. The orientation query reads current_ground, while the others
 * take the ground as an argument.
 */
#include <cmath>
#include "track/ground.h"
#include "track/groundtex.h"
#include "track/scenery.h"
#include "track/shading.h"

static ground the_ground;
ground* const current_ground = &the_ground;

float terrain_detail = 0.125f / 50.0f;
int ground_texture_resolution = 128;

// The entries are matched by position, so their order must follow the struct. terrain_raise_at
// reaches the texture code only through this table and skips a null mark_dirty.
ground_texture_hooks groundtex_hooks = {
    groundtex_build_low_detail, groundtex_create_textures, groundtex_mark_dirty,
    groundtex_refresh_low_detail, groundtex_mark_decal_dirty, groundtex_update,
};

// Cell coordinate of a world coordinate, clamped in floating point so that
// the conversion to int is defined for any input (NaN reads as 0).
static float cell_coord(float v, float c)
{
    float f = v / c;
    if (!(f == f))
        return 0.0f;
    // The limit of 2^30 leaves room in an int for the small offsets callers add, such as ix + 1 or
    // iz + 3.
    if (f < -1073741824.0f)
        return -1073741824.0f;
    if (f > 1073741824.0f)
        return 1073741824.0f;
    return f;
}

int ground_cell_index(const ground* g, float v)
{
    // Floor rather than truncation: half a cell below zero is cell -1, so cells keep the same
    // width across the origin.
    return (int)floorf(cell_coord(v, g->cell_size));
}

// The triangle under (x, z): vertex indices in the order right-angle
// corner, x neighbour, z neighbour, and the offsets a, b from the corner.
struct tri_pick {
    int i[3], k[3];
    float a, b;
};

// Cells are cut along alternating diagonals. Where ix + iz is even the cut runs from (ix, iz) to
// (ix + 1, iz + 1), elsewhere between the other two corners. ground_cell_triangles uses the same
// rule, and the two must stay in step or queries would disagree with the triangles it returns.
// Example: cell coordinates (2.75, 4.25) fall in even cell (2, 4) with v <= u, so the corner is
// (3, 4), the neighbours are (2, 4) and (3, 5), and a = b = 0.25.
static void pick_triangle(const ground* g, float x, float z, tri_pick* t)
{
    float fx = cell_coord(x, g->cell_size);
    float fz = cell_coord(z, g->cell_size);
    float flx = floorf(fx), flz = floorf(fz);
    int ix = (int)flx, iz = (int)flz;
    float u = fx - flx, v = fz - flz;
    if (((ix ^ iz) & 1) == 0) {  // parity of ix + iz, without overflow
        if (v <= u) {
            t->i[0] = ix + 1; t->k[0] = iz;
            t->i[1] = ix;     t->k[1] = iz;
            t->i[2] = ix + 1; t->k[2] = iz + 1;
        } else {
            t->i[0] = ix;     t->k[0] = iz + 1;
            t->i[1] = ix + 1; t->k[1] = iz + 1;
            t->i[2] = ix;     t->k[2] = iz;
        }
    } else {
        if (u + v <= 1) {
            t->i[0] = ix;     t->k[0] = iz;
            t->i[1] = ix + 1; t->k[1] = iz;
            t->i[2] = ix;     t->k[2] = iz + 1;
        } else {
            t->i[0] = ix + 1; t->k[0] = iz + 1;
            t->i[1] = ix;     t->k[1] = iz + 1;
            t->i[2] = ix + 1; t->k[2] = iz;
        }
    }
    t->a = fabsf(fx - (float)t->i[0]);
    t->b = fabsf(fz - (float)t->k[0]);
}

float terrain_height_at(const ground* g, float x, float z)
{
    tri_pick t;
    pick_triangle(g, x, z, &t);
    float h0 = ground_vertex_height(g, t.i[0], t.k[0]);
    float h1 = ground_vertex_height(g, t.i[1], t.k[1]);
    float h2 = ground_vertex_height(g, t.i[2], t.k[2]);
    // The corner is where both edges meet at a right angle, so a and b act directly as weights
    // along x and z. Heights 10, 12 and 14 with a = b = 0.25 give 11.5.
    return h0 + t.a * (h1 - h0) + t.b * (h2 - h0);
}

// Takes the cross product of the two triangle edges. The result points up but isn't of unit
// length: its y is the cell size squared, so callers that need a direction must normalize it.
void terrain_normal_at(const ground* g, float x, float z, float out[3])
{
    tri_pick t;
    pick_triangle(g, x, z, &t);
    const float c = g->cell_size;
    float h0 = ground_vertex_height(g, t.i[0], t.k[0]);
    float e1[3] = {(float)(t.i[1] - t.i[0]) * c, ground_vertex_height(g, t.i[1], t.k[1]) - h0,
                   (float)(t.k[1] - t.k[0]) * c};
    float e2[3] = {(float)(t.i[2] - t.i[0]) * c, ground_vertex_height(g, t.i[2], t.k[2]) - h0,
                   (float)(t.k[2] - t.k[0]) * c};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                  e1[0] * e2[1] - e1[1] * e2[0]};
    // The order of the edges differs between the four triangle cases, so the product may point
    // down and is flipped here.
    if (n[1] < 0) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
}

static void normalize3(float v[3])
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays as it is instead of turning into NaN.
    if (len > 0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

static void cross3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void terrain_orient_matrix(float m[3][3], float x, float z, float yaw)
{
    // The yaw value also selects a mode: from TRACK_FACING_ANGLE up the result is the identity,
    // above -2 pi the object leans with the ground, and from -2 pi down it turns by yaw but stays
    // upright.
    if (yaw >= TRACK_FACING_ANGLE) {
        for (int r = 0; r < 3; r++)
            for (int col = 0; col < 3; col++)
                m[r][col] = r == col ? 1.0f : 0.0f;
        return;
    }
    float side[3] = {cosf(yaw), 0.0f, -sinf(yaw)};
    float up[3] = {0.0f, 1.0f, 0.0f};
    if ((double)yaw > -2.0 * M_PI) {
        const ground* g = current_ground;
        float h0 = terrain_height_at(g, x, z);
        float hx = terrain_height_at(g, x + 1.0f, z);
        float hz = terrain_height_at(g, x, z + 1.0f);
        // The slope is measured over one world unit, not one cell. A rise of 0.5 along x gives
        // (-0.5, 1, 0) before normalizing.
        up[0] = -(hx - h0);
        up[1] = 1.0f;
        up[2] = -(hz - h0);
        normalize3(up);
    }
    float forward[3];
    cross3(side, up, forward);
    normalize3(forward);
    // The first side vector is level and need not be square to a tilted up, so it is rebuilt from
    // up and forward. Both are unit length and perpendicular, so the new side needs no
    // normalizing.
    cross3(up, forward, side);
    for (int r = 0; r < 3; r++) {
        m[r][0] = side[r];
        m[r][1] = up[r];
        m[r][2] = forward[r];
    }
}

// Averages the vertices around a point, with full weight inside r and a linear fall to zero over
// one more cell. With cells of 1 and r = 2, a vertex at distance 2.25 weighs 0.75. The soft edge
// keeps vertices from popping in and out as the point moves.
float terrain_smoothed_height(const ground* g, float x, float z, float r)
{
    const float c = g->cell_size;
    // A radius wider than the ground only repeats the border: bound the
    // loop so that a wild radius cannot run for ever.
    if (!(r == r))
        r = 0;
    if (r > g->extent)
        r = g->extent;
    int i0 = (int)floorf(cell_coord(x - r, c));
    int i1 = (int)ceilf(cell_coord(x + r, c));
    int j0 = (int)floorf(cell_coord(z - r, c));
    int j1 = (int)ceilf(cell_coord(z + r, c));
    // Far outside the ground every vertex in range reads the border; the
    // window keeps its size, so a huge coordinate costs no more than a
    // near one.
    float sum_w = 0, sum_h = 0;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            float dx = (float)i * c - x;
            float dz = (float)j * c - z;
            float d = sqrtf(dx * dx + dz * dz);
            float w;
            if (d < r)
                w = 1.0f;
            else if (d < r + c)
                w = (c + r - d) / c;
            else
                w = 0.0f;
            if (w != 0) {
                sum_w += w;
                sum_h += w * ground_vertex_height(g, i, j);
            }
        }
    }
    // No weight is gathered when r is negative, or when the position is so far out that the
    // clamped indices lie nowhere near it. The first vertex of the window then answers, which
    // avoids 0 / 0.
    if (sum_w == 0)
        return ground_vertex_height(g, i0, j0);
    return sum_h / sum_w;
}

// Spreads amount over the 4 x 4 vertices around the point, using a smooth weight that reaches zero
// at two cells. Since the weights are scaled to sum to 1, amount is the total of all height
// changes, not the rise at the centre: exactly on a vertex, that vertex gets about 0.26 of it.
// Shares that fall outside the ground are lost.
void terrain_raise_at(ground* g, float x, float z, float amount)
{
    if (amount == 0 || !std::isfinite(amount))
        return;
    const int N = g->N;
    float fx = cell_coord(x, g->cell_size);
    float fz = cell_coord(z, g->cell_size);
    int ix = (int)floorf(fx), iz = (int)floorf(fz);
    float w[4][4];
    float total = 0;
    for (int b = 0; b < 4; b++) {
        for (int a = 0; a < 4; a++) {
            float dx = fx - (float)(ix - 1 + a);
            float dz = fz - (float)(iz - 1 + b);
            float t = sqrtf(dx * dx + dz * dz);
            float wt = 0;
            if (t <= 2) {
                float s = t / 2;
                wt = 1 - 3 * s * s + 2 * s * s * s;
            }
            w[b][a] = wt;
            total += wt;
        }
    }
    if (total > 0)
        for (int b = 0; b < 4; b++)
            for (int a = 0; a < 4; a++)
                w[b][a] /= total;

    static const int dig_target[3] = {-32, -64, -64};
    bool changed = false;
    for (int b = 0; b < 4; b++) {
        int j = iz - 1 + b;
        for (int a = 0; a < 4; a++) {
            int i = ix - 1 + a;
            // The difference between stored shading and computed light is taken before this vertex
            // moves and handed to shading_paint_vertex afterwards, for the vertex and its eight
            // neighbours. Taking it later would mix the new light into the old difference.
            int saved[3][3][3];
            if (g->shading) {
                for (int dz = -1; dz <= 1; dz++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int vi = i + dx < 0 ? 0 : (i + dx > N - 1 ? N - 1 : i + dx);
                        int vj = j + dz < 0 ? 0 : (j + dz > N - 1 ? N - 1 : j + dz);
                        uint8_t lit[3];
                        shading_light_vertex(g, vi, vj, lit);
                        const uint8_t* s = g->shading + 3 * (vi + N * vj);
                        for (int ch = 0; ch < 3; ch++)
                            saved[dz + 1][dx + 1][ch] = (int)s[ch] - (int)lit[ch];
                    }
            }
            // A locked ground keeps its heights and its modified flag, but the shading below is
            // still painted and the textures are still marked.
            if (i >= 0 && i < N && j >= 0 && j < N && !g->locked) {
                g->modified = 1;
                changed = changed || w[b][a] != 0;
                float& h = g->heights[i + N * j];
                h = h + amount * w[b][a];
                // The range only widens. Lowering the highest vertex leaves max_height where it
                // was, so the range still encloses the heights but may be looser than needed.
                if (h > g->max_height)
                    g->max_height = h;
                if (h < g->min_height)
                    g->min_height = h;
            }
            if (g->shading) {
                for (int dz = -1; dz <= 1; dz++)
                    for (int dx = -1; dx <= 1; dx++)
                        shading_paint_vertex(g, i + dx, j + dz, 1.0f, saved[dz + 1][dx + 1]);
                shading_paint_vertex(g, i, j, w[b][a] / 16.0f, dig_target);
            }
        }
    }
    // The dug ground shows: its textures (the shading reaches one vertex
    // past the heights) and, when a height moved, its level of detail.
    if (changed)
        g->lod_requested_gen++;
    if (groundtex_hooks.mark_dirty)
        groundtex_hooks.mark_dirty(g, ix - 2, iz - 2, ix + 3, iz + 3);
}

// Gives both triangles of a cell as world positions. In each, the first edge crossed with the
// second points up, so users can rely on one winding for even and odd cells alike.
void ground_cell_triangles(const ground* g, int ix, int iz, float tri[2][3][3])
{
    const float c = g->cell_size;
    int t = ((ix ^ iz) & 1) == 0 ? 1 : 0;
    const int idx[2][3][2] = {
        {{ix, iz}, {ix, iz + 1}, {ix + 1, iz + t}},
        {{ix + 1, iz + 1}, {ix + 1, iz}, {ix, iz + 1 - t}},
    };
    for (int q = 0; q < 2; q++)
        for (int v = 0; v < 3; v++) {
            int i = idx[q][v][0], k = idx[q][v][1];
            tri[q][v][0] = (float)i * c;
            tri[q][v][1] = ground_vertex_height(g, i, k);
            tri[q][v][2] = (float)k * c;
        }
}

int ground_tile_at(const ground* g, float x, float z)
{
    if (!g->tile_map)
        return 0;
    int T = 1 << g->n;
    // With cells of 1, x = 5.5 is 2.75 tiles and reads column 2. Positions off the map read the
    // nearest border tile.
    float ts = 2.0f * g->cell_size;
    float fx = x / ts, fz = z / ts;
    // Clamp in floating point; NaN fails both tests and reads tile 0.
    fx = fx > 0 ? (fx < (float)(T - 1) ? fx : (float)(T - 1)) : 0.0f;
    fz = fz > 0 ? (fz < (float)(T - 1) ? fz : (float)(T - 1)) : 0.0f;
    int tx = (int)fx, tz = (int)fz;
    return g->tile_map[tx + T * tz];
}

// Interpolates in squared speed, so the sign of speed doesn't matter. For the points (5, 1.2) and
// (40, 0.8), speed 20 gives t = (400 - 25) / (1600 - 25), about 0.24, and friction of about 1.10.
// Below the first point and past the last the value is held.
float tile_friction_at(const ground* g, int type, float speed)
{
    if (type < 0 || type >= TILE_TYPE_MAX)
        type = 0;
    const float* sp = g->friction_speed[type];
    const float* val = g->friction_value[type];
    float v2 = speed * speed;
    int count = 0;
    // count ends as the number of points at or below the speed. The points must rise in speed, and
    // the first one that isn't positive ends the curve.
    while (count < TILE_CURVE_POINTS && sp[count] > 0 && sp[count] * sp[count] <= v2)
        count++;
    if (count == 0)
        return val[0];
    if (count == TILE_CURVE_POINTS || !(sp[count] > 0))
        return val[count - 1];
    float s0 = sp[count - 1], s1 = sp[count];
    float t = (v2 - s0 * s0) / (s1 * s1 - s0 * s0);
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    return val[count - 1] + (val[count] - val[count - 1]) * t;
}

// Walks the curve as tile_friction_at does, but in plain speed: halfway from 1 to 30, at 15.5, the
// pairs (2, 10) and (4, 20) give (3, 15). A negative speed passes no point and gets the first
// pair, so pass a magnitude.
void tile_roll_resist_at(const ground* g, int type, float speed, float* a, float* b)
{
    if (type < 0 || type >= TILE_TYPE_MAX)
        type = 0;
    const float* sp = g->roll_speed[type];
    const float(*rr)[2] = g->roll_resist[type];
    int count = 0;
    while (count < TILE_CURVE_POINTS && sp[count] > 0 && sp[count] <= speed)
        count++;
    if (count == 0) {
        *a = rr[0][0];
        *b = rr[0][1];
        return;
    }
    if (count == TILE_CURVE_POINTS || !(sp[count] > 0)) {
        *a = rr[count - 1][0];
        *b = rr[count - 1][1];
        return;
    }
    float s0 = sp[count - 1], s1 = sp[count];
    float t = (speed - s0) / (s1 - s0);
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    *a = rr[count - 1][0] + (rr[count][0] - rr[count - 1][0]) * t;
    *b = rr[count - 1][1] + (rr[count][1] - rr[count - 1][1]) * t;
}
