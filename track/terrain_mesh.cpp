/*
 * Chooses the nodes of a quadtree over the height field to draw and sends them as triangle fans
 * from far to near. terrain_activate marks nodes in a bitmap, by windows round the viewer cell and
 * by a distance test; terrain_render_node then walks down from the root, culls what is behind the
 * viewer and mixes fans for inactive quadrants with recursion into active ones. Activation also
 * sets viewer_cell, which the drawing order and the texture choice read, so it has to run first in
 * a frame.
 */
#include "track/terrain_mesh.h"

#include <cmath>
#include "track/ground.h"

// The node selection and the order of the fans. GL is issued only by the
// emitters and the texture bind (terrain_mesh_gl.cpp).

int terrain_no_vertex_arrays = 0;
int terrain_finest_near_level = 0;
terrain_draw_counts terrain_counts;
terrain_fan_observer terrain_observer;
terrain_window terrain_windows[32];

namespace {

// Nodes in all coarser levels, (4^level - 1) / 3: 0, 1, 5, 21 for levels 0 to 3.
inline int lod_offset(int level) { return (int)(((1LL << (2 * level)) - 1) / 3); }

inline void set_active(ground* g, int number) { g->node_active[number >> 3] |= (uint8_t)(1u << (number & 7)); }

inline int clampi(int v, int lo, int hi)
{
    // lo wins when the range is empty (a level too small for the window).
    return v > hi ? (hi > lo ? hi : lo) : (v < lo ? lo : v);
}

// Rim positions in half sides from the centre.
const int rim_offset[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

// The row is the quadrant the viewer is in (bit 0 high x, bit 1 high z), its entries run from
// nearest to farthest child. Row 1 starts with child 1 and ends with the opposite child 2.
const int child_order[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// Turns rim indices so that rim 1 is the nearest child's outer corner: for quadrant 1, 1 + 6 = 7,
// which is (1, -1).
const int rim_rotation[4] = {0, 6, 2, 4};

// First rim and rim count of the one fan over the inactive quadrants, by
// the mask of active ordered children (-1: mask handled apart).
const int mask_fan[16][2] = {
    {1, 9}, {2, 7}, {-1, 0}, {2, 5}, {-1, 0}, {4, 5}, {-1, 0}, {4, 3},
    {6, 7}, {-1, 0}, {0, 5}, {2, 3}, {6, 5}, {6, 3}, {0, 3}, {-1, 0},
};

void emit(ground* g, int i, int j, int k, int first, int count, int L)
{
    // Has to come before the emitters, which read the bound state to decide on vertex colours.
    terrain_bind_node_texture(g, i, j, k, L);
    if (terrain_no_vertex_arrays)
        terrain_emit_fan_immediate(g, i, j, k, first & 7, count, L);
    else
        terrain_emit_fan_arrays(g, i, j, k, first & 7, count, L);
}

}  // namespace

int terrain_node_number(int level, int j, int k) { return lod_offset(level) + (k << level) + j; }

int terrain_node_is_active(const ground* g, int level, int j, int k)
{
    const int side = 1 << level;
    if (j < 0 || k < 0 || j >= side || k >= side)
        return 0;
    const int q = terrain_node_number(level, j, k);
    return (g->node_active[q >> 3] >> (q & 7)) & 1;
}

void terrain_refine(ground* g, int i, int j, int k)
{
    const int f = (g->N - 1) >> (i + 1);
    const float c = g->cell_size;
    const float dx = (float)((2 * j + 1) * f) * c - g->viewer_pos[0];
    const float dz = (float)((2 * k + 1) * f) * c - g->viewer_pos[2];
    const int q = terrain_node_number(i, j, k);
    // The bound is a squared distance over the ground, height left out. A node that fails ends the
    // descent, but bits set by the windows stay.
    if (!(dx * dx + dz * dz < g->lod_errors[0][q]))
        return;
    set_active(g, q);
    if (i == g->n)
        return;
    terrain_refine(g, i + 1, 2 * j, 2 * k);
    terrain_refine(g, i + 1, 2 * j + 1, 2 * k);
    terrain_refine(g, i + 1, 2 * j, 2 * k + 1);
    terrain_refine(g, i + 1, 2 * j + 1, 2 * k + 1);
}

void terrain_activate(ground* g)
{
    const int n = g->n;
    g->viewer_cell[0] = ground_cell_index(g, g->viewer_pos[0]);
    g->viewer_cell[1] = ground_cell_index(g, g->viewer_pos[2]);
    g->triangle_count = 0;
    g->view_octant = (g->view_dir[0] >= 0) | (g->view_dir[1] >= 0) << 1 | (g->view_dir[2] >= 0) << 2;

    const int Q = terrain_lod_node_count(n);
    for (int b = 0; b < (Q + 7) / 8; b++)
        g->node_active[b] = 0;
    const int always = n >= 5 ? lod_offset(n - 5) + 1 : 1;
    for (int q = 0; q < always && q < Q; q++)
        set_active(g, q);

    int fx0 = -1, fx1 = -1, fz0 = -1, fz1 = -1;  // the finer level's window
    for (int i = n; i >= 1; i--) {
        const int s = n - i + 1;
        const int side = 1 << i;
        // Taking off half a node before the shift centres the four nodes on the nearest node
        // boundary: at the finest level, cell 41 gives nodes 19 to 22, cell 40 gives 18 to 21.
        const int x0 = clampi(((g->viewer_cell[0] - (1 << (n - i))) >> s) - 1, 0, side - 4);
        const int z0 = clampi(((g->viewer_cell[1] - (1 << (n - i))) >> s) - 1, 0, side - 4);
        // A finer window that ends on this window's edge gets one more node of this level beyond
        // it. With x0 = 5 the edge is at 2 * 5 + 8 = 18 finer nodes, so fx1 = 18 moves xe from 9
        // to 10.
        int xe = x0 + 4 + (fx1 == 2 * x0 + 8), ze = z0 + 4 + (fz1 == 2 * z0 + 8);
        xe = xe < side ? xe : side;
        ze = ze < side ? ze : side;
        int xs = x0 - (fx0 == 2 * x0), zs = z0 - (fz0 == 2 * z0);
        xs = xs > 0 ? xs : 0;
        zs = zs > 0 ? zs : 0;
        for (int k = zs; k < ze; k++)
            for (int j = xs; j < xe; j++)
                set_active(g, terrain_node_number(i, j, k));
        terrain_windows[i] = {xs, xe, zs, ze};
        fx0 = xs, fx1 = xe, fz0 = zs, fz1 = ze;
    }
    terrain_refine(g, 0, 0, 0);
}

int terrain_node_behind(const ground* g, int i, int j, int k)
{
    const int f = (g->N - 1) >> (i + 1);
    const float c = g->cell_size;
    const float* d = g->view_dir;
    // Takes the box corner farthest along the view direction: if even that one is behind, the
    // whole box is. Only the sign counts, so view_dir needs no unit length.
    const float x = (float)((d[0] >= 0 ? 2 * j + 2 : 2 * j) * f) * c;
    const float z = (float)((d[2] >= 0 ? 2 * k + 2 : 2 * k) * f) * c;
    const float y = d[1] >= 0 ? g->max_height : g->min_height;
    const float* e = g->viewer_pos;
    return (x - e[0]) * d[0] + (y - e[1]) * d[1] + (z - e[2]) * d[2] < 0;
}

void terrain_near_origin(const ground* g, int L, int* ox, int* oz)
{
    const int hi = (1 << (g->n - L)) - 4;
    *ox = clampi(((g->viewer_cell[0] - (1 << L)) >> (L + 1)) - 1, 0, hi);
    *oz = clampi(((g->viewer_cell[1] - (1 << L)) >> (L + 1)) - 1, 0, hi);
}

int terrain_node_texture_level(const ground* g, int i, int j, int k)
{
    const int n = g->n;
    // A texture of level n - i spans just this node. The loop goes coarser until a near window
    // holds the node and its texture is ready.
    int L = n - i > terrain_finest_near_level ? n - i : terrain_finest_near_level;
    const int tx = j << (n - i), tz = k << (n - i);
    for (; L < TERRAIN_FAR_LEVEL && L <= n; L++) {
        int ox, oz;
        terrain_near_origin(g, L, &ox, &oz);
        const int c = (tx >> L) - ox, r = (tz >> L) - oz;
        if (c >= 0 && c < 4 && r >= 0 && r < 4 && g->near_ready[L][r & 3][c & 3])
            return L;
    }
    return TERRAIN_FAR_LEVEL;
}

unsigned terrain_node_texture(const ground* g, int i, int j, int k, int L)
{
    const int n = g->n;
    const int tx = j << (n - i), tz = k << (n - i);
    if (L < TERRAIN_FAR_LEVEL) {
        int ox, oz;
        terrain_near_origin(g, L, &ox, &oz);
        return g->near_textures[L][(((tz >> L) - oz) % 4 + 4) % 4][(((tx >> L) - ox) % 4 + 4) % 4];
    }
    if (!g->far_textures || n < TERRAIN_FAR_LEVEL)
        return 0;
    const int side = 1 << (n - TERRAIN_FAR_LEVEL);
    return g->far_textures[(tz >> TERRAIN_FAR_LEVEL) * side + (tx >> TERRAIN_FAR_LEVEL)];
}

int terrain_fan_vertices(const ground* g, int i, int j, int k, int first, int count, int L,
                         float xyz[][3], float uv[][2])
{
    const int f = (g->N - 1) >> (i + 1);
    const int cx = (2 * j + 1) * f, cz = (2 * k + 1) * f;
    const int block = 2 << L;
    // Origin of the texture block round the centre: cx = 14 and block = 8 give ox = 8, so a rim
    // vertex at 16 gets u = 1.
    const int ox = cx & ~(block - 1), oz = cz & ~(block - 1);
    const float c = g->cell_size;
    const float inv = 1.0f / (float)block;
    int m = 0;
    auto put = [&](int vx, int vz) {
        xyz[m][0] = (float)vx * c;
        xyz[m][1] = g->heights[vx + g->N * vz];
        xyz[m][2] = (float)vz * c;
        uv[m][0] = (float)(vx - ox) * inv;
        uv[m][1] = (float)(vz - oz) * inv;
        m++;
    };
    put(cx, cz);
    for (int r = 0; r < count; r++) {
        const int rim = (first + r) & 7;
        const int dx = rim_offset[rim][0], dz = rim_offset[rim][1];
        // Even rims are edge midpoints. Next to an inactive neighbour the midpoint is left out,
        // since the coarser side has no vertex there and a crack could open.
        if ((rim & 1) == 0) {
            const int side = 1 << i;
            const int nj = j + dx, nk = k + dz;
            const bool outside = nj < 0 || nk < 0 || nj >= side || nk >= side;
            if (!outside && !terrain_node_is_active(g, i, nj, nk))
                continue;
        }
        put(cx + dx * f, cz + dz * f);
    }
    return m;
}

void terrain_render_node(ground* g, int i, int j, int k)
{
    if (terrain_node_behind(g, i, j, k)) {
        terrain_counts.nodes_culled++;
        return;
    }
    const int L = terrain_node_texture_level(g, i, j, k);
    if (i == g->n) {
        emit(g, i, j, k, 1, 9, L);
        return;
    }
    const int f = (g->N - 1) >> (i + 1);
    const int cx = (2 * j + 1) * f, cz = (2 * k + 1) * f;
    const int v = (cx <= g->viewer_cell[0]) + 2 * (cz <= g->viewer_cell[1]);
    const int rot = rim_rotation[v];
    int oj[4], ok[4], m = 0;
    for (int o = 0; o < 4; o++) {
        const int q = child_order[v][o];
        oj[o] = 2 * j + (q & 1);
        ok[o] = 2 * k + (q >> 1);
        m |= terrain_node_is_active(g, i + 1, oj[o], ok[o]) << o;
    }
    auto child = [&](int o) { terrain_render_node(g, i + 1, oj[o], ok[o]); };
    auto fan = [&](int first, int count) { emit(g, i, j, k, first + rot, count, L); };
    switch (m) {
    case 0:
        fan(1, 9);
        return;
    case 15:
        child(3), child(2), child(1), child(0);
        return;
    // Only child 1 is active. Quadrant 2 is cut along its diagonal at rim 3: one half goes with
    // quadrant 3 before the child, the other with quadrant 0 after it.
    case 2:
        fan(3, 4), child(1), fan(0, 4);
        return;
    case 4:
        fan(4, 4), child(2), fan(7, 4);
        return;
    case 6:
        fan(4, 3), child(1), child(2), fan(0, 3);
        return;
    case 9:
        child(3), fan(6, 3), fan(2, 3), child(0);
        return;
    default:
        break;
    }
    const int first = mask_fan[m][0], count = mask_fan[m][1];
    // The fan goes first when it holds the farthest quadrant, otherwise just before the nearest
    // child. Mask 11 takes rims 2 to 4 round quadrant 2, after children 3 and 1.
    if (!(m & 8)) {
        fan(first, count);
        if (m & 4) child(2);
        if (m & 2) child(1);
        if (m & 1) child(0);
    } else {
        child(3);
        if (m & 4) child(2);
        if (m & 2) child(1);
        fan(first, count);
        if (m & 1) child(0);
    }
}
