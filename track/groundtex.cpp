/*
 * Keeps three sets of ground textures up to date: low-detail blocks copied from the shading, far
 * textures of 64 x 64 tiles, and for each near level a 4 x 4 window that follows the viewer.
 * Outside software rendering an edit first flags low-detail blocks, and refreshing those blocks
 * then marks the far and near textures over them; in software rendering the edit marks far and
 * near directly. groundtex_update does the drawing: it renders the dirty far textures, moves the
 * windows to the viewer, and renders at most one near slot per call. A near slot therefore needs
 * both its ready flag and its stamp to tell whether it has content and how long that has been
 * stale.
 */
#include "track/groundtex.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/util_alloc.h"
#include "platform/volp_log.h"
#include "track/decal.h"
#include "track/ground.h"
#include "track/terrain_mesh.h"

// Which ground textures exist, where they lie and when they are rendered.

int groundtex_ati_workaround = 0;
groundtex_render_observer groundtex_observer;

namespace {

// Blocks start every 448 vertices and carry 32 more on each side, which makes 512. Neighbours
// therefore overlap by 64.
constexpr int LD_BLOCK = 448, LD_MARGIN = 32, LD_MAX = 512;

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Slot rotation: a window may move by any amount, and the slot index must
// stay 0..3 whatever its sign.
inline int mod4(int v) { return v & 3; }

// A far texture spans 64 tiles, or 128 cells, which is why vertex positions are shifted by 7 to
// find one. n = 8 gives 4 a side; a ground smaller than 64 tiles still gets one.
inline int far_side(const ground* g) { return g->n >= 6 ? 1 << (g->n - 6) : 1; }

// A level has a 4x4 window only when the ground is at least four of its
// textures wide.
inline bool level_exists(const ground* g, int L) { return g->n - L >= 2; }
inline bool level_used(const ground* g, int L)
{
    return L >= terrain_finest_near_level && L < GROUND_NEAR_LEVELS && level_exists(g, L);
}

// Finds the first column and row of a level's window, counted in textures of 2^(L+1) cells. Taking
// off half a texture before the shift keeps the viewer 1.5 to 2.5 textures from the low edge until
// the window meets the border. At level 0, cell 20 gives origin 8, which covers cells 16 to 23.
// Call it only where level_exists holds, or the shift count and the upper limit can go negative.
void window_origin(const ground* g, int L, int cell_x, int cell_z, int* ox, int* oz)
{
    if (cell_x < -999999) {  // no viewer: nothing survives the next move
        *ox = *oz = GROUND_NO_VIEWER;
        return;
    }
    const int hi = (1 << (g->n - L)) - 4;
    *ox = clampi(((cell_x - (1 << L)) >> (L + 1)) - 1, 0, hi);
    *oz = clampi(((cell_z - (1 << L)) >> (L + 1)) - 1, 0, hi);
}

inline int pow2_at_least(int v)
{
    int p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// Side of low-detail block `col` along one axis.
inline int ld_side(const ground* g, int col)
{
    // The last block holds what is left, rounded up to a power of two. With n = 8 there are 512
    // cells: column 0 wants 576 and is capped at 512, column 1 needs 64 + 64 and gets 128.
    const int v = (1 << (g->n + 1)) - col * LD_BLOCK + 2 * LD_MARGIN;
    const int p = pow2_at_least(v);
    return p < LD_MAX ? p : LD_MAX;
}

void mark_far(ground* g, int bx0, int bz0, int bx1, int bz1)
{
    if (!g->far_dirty)
        return;
    const int side = far_side(g);
    // Ranges are in far textures. One that lies off the ground is pulled to the border and marks
    // the textures there, which costs a redraw but never writes outside the array.
    bx0 = clampi(bx0, 0, side - 1), bx1 = clampi(bx1, 0, side - 1);
    bz0 = clampi(bz0, 0, side - 1), bz1 = clampi(bz1, 0, side - 1);
    for (int z = bz0; z <= bz1; z++)
        for (int x = bx0; x <= bx1; x++)
            g->far_dirty[z * side + x] = 1;
}

// Every used near slot over the vertex rectangle (edges touching count)
// that is clean gets the frame counter as its stamp.
void stamp_near(ground* g, int x0, int z0, int x1, int z1)
{
    for (int L = 0; L < GROUND_NEAR_LEVELS; L++) {
        if (!level_used(g, L))
            continue;
        int ox, oz;
        window_origin(g, L, g->viewer_cell[0], g->viewer_cell[1], &ox, &oz);
        // Without a viewer there is no real window, so the marks go to the slots as if it stood at
        // the ground's corner.
        if (ox < 0)
            ox = oz = 0;
        const int side = 2 << L;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                const int sx0 = (ox + c) * side, sz0 = (oz + r) * side;
                if (sx0 > x1 || sx0 + side < x0 || sz0 > z1 || sz0 + side < z0)
                    continue;
                // An existing stamp is kept, so a slot that is edited again and again still grows
                // old and gets its turn in render_one_near. Zero means clean.
                if (g->near_stamp[L][r][c] == 0)
                    g->near_stamp[L][r][c] = g->frame_counter;
            }
    }
}

// A world coordinate in vertices, toward zero, defined for any float.
int vertex_of(float v, float c)
{
    const float f = v / c;
    if (!(f == f))
        return 0;
    if (f < -1073741824.0f)
        return -1073741824;
    if (f > 1073741824.0f)
        return 1073741824;
    return (int)f;
}

// Acts on the texture bound at the time. The plain minifying filter is set first because the GL
// default needs mipmaps, and a texture without them would be incomplete.
void set_filters(ground* g, int mipmapped)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (!mipmapped)
        return;
    if (g->render_method == RENDER_METHOD_COPY && !gl_caps.generate_mipmap) {
        // The copy reaches level 0 only: mipmap filtering would show
        // levels that never change.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    // Here the driver rebuilds the smaller levels whenever level 0 changes, so a copy into level 0
    // is enough.
    if (g->render_method == RENDER_METHOD_COPY)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
}

// Uploads a w x h RGB block and its whole chain (built here) into the bound
// texture, as new images or as sub-images.
void upload_chain(uint8_t* base, int w, int h, int sub)
{
    // Rows of 3-byte pixels need not end on a multiple of 4, which is the alignment GL assumes by
    // default.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uint8_t* p = base;
    for (int level = 0;; level++) {
        if (sub)
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, p);
        else
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, p);
        if (w == 1 && h == 1)
            break;
        // The halved image lands right behind the current one, where p moves next. base must
        // therefore have room for the whole chain, not just w x h. A 4 x 2 block goes on to 2 x 1
        // and 1 x 1.
        img_mip_halve(p, w, h, 3, 0);
        p += img_level_bytes(w, h, 3);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

// Renders all dirty far textures in one call, without a budget, so a wide edit makes the next
// update expensive. Positions and size are passed to groundtex_render in tiles.
void render_far(ground* g)
{
    const int side = far_side(g);
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++)
            if (g->far_dirty[z * side + x]) {
                g->far_dirty[z * side + x] = 0;
                groundtex_render(g, g->far_textures[z * side + x], x * 64, z * 64, 64);
            }
}

// Needs the origins from before viewer_cell changed. Slot c now shows the ground that slot c + dx
// showed: after a move by 1, slots 0 to 2 take over textures 1 to 3 with their flags, and slot 3
// reuses texture 0 as not ready.
void rotate_windows(ground* g, const int old_x[GROUND_NEAR_LEVELS], const int old_z[GROUND_NEAR_LEVELS])
{
    for (int L = GROUND_NEAR_LEVELS - 1; L >= 0; L--) {
        if (!level_exists(g, L))
            continue;
        int nx, nz;
        window_origin(g, L, g->viewer_cell[0], g->viewer_cell[1], &nx, &nz);
        const int dx = nx - old_x[L], dz = nz - old_z[L];
        if (dx == 0 && dz == 0)
            continue;
        // The slots are overwritten in place, so the old names and flags are copied first;
        // otherwise a texture could end up in two slots and another be lost.
        unsigned names[4][4];
        int ready[4][4], stamp[4][4];
        memcpy(names, g->near_textures[L], sizeof names);
        memcpy(ready, g->near_ready[L], sizeof ready);
        memcpy(stamp, g->near_stamp[L], sizeof stamp);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                // Textures are reused, never lost; what they show moves
                // with the ground.
                g->near_textures[L][r][c] = names[mod4(r + dz)][mod4(c + dx)];
                const long rr = (long)r + dz, cc = (long)c + dx;
                const bool inside = rr >= 0 && rr < 4 && cc >= 0 && cc < 4;
                g->near_ready[L][r][c] = inside ? ready[rr][cc] : 0;
                g->near_stamp[L][r][c] = inside ? stamp[rr][cc] : 0;
            }
    }
}

// Step 6 and 7 of the update: the first slot not ready, else the oldest
// stale one.
void render_one_near(ground* g)
{
    // Slots without content come before stale ones, from the coarsest level down, so a wide area
    // is covered before the fine detail close by.
    for (int L = GROUND_NEAR_LEVELS - 1; L >= 0; L--) {
        if (!level_used(g, L))
            continue;
        int ox, oz;
        window_origin(g, L, g->viewer_cell[0], g->viewer_cell[1], &ox, &oz);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                if (!g->near_ready[L][r][c]) {
                    g->near_ready[L][r][c] = 1;
                    g->near_stamp[L][r][c] = 0;
                    groundtex_render(g, g->near_textures[L][r][c], (ox + c) << L, (oz + r) << L, 1 << L);
                    return;
                }
    }
    int best_L = -1, best_r = 0, best_c = 0, best = 0;
    for (int L = 0; L < GROUND_NEAR_LEVELS; L++) {
        if (!level_used(g, L))
            continue;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                const int s = g->near_stamp[L][r][c];
                // The smallest positive stamp is the oldest edit. On a tie the finer level wins,
                // because levels are visited upwards and only a smaller stamp replaces the choice.
                if (s > 0 && (best_L < 0 || s < best)) {
                    best_L = L, best_r = r, best_c = c, best = s;
                }
            }
    }
    if (best_L < 0)
        return;
    int ox, oz;
    window_origin(g, best_L, g->viewer_cell[0], g->viewer_cell[1], &ox, &oz);
    g->near_stamp[best_L][best_r][best_c] = 0;
    groundtex_render(g, g->near_textures[best_L][best_r][best_c], (ox + best_c) << best_L,
                     (oz + best_r) << best_L, 1 << best_L);
}

}  // namespace

// Makes a black and grey checkerboard with its full mipmap chain and returns its name, or 0 when
// there is no GL context. The caller owns the texture.
unsigned groundtex_create_placeholder(ground* g, int cell, int brightness)
{
    if (!gl_caps.context)
        return 0;
    const int S = g->texture_size;
    // Guards the divisions below: the near levels pass 64 >> L, which would reach 0 past level 6.
    cell = cell > 0 ? cell : 1;
    brightness = clampi(brightness, 0, 255);
    // Sized for the whole chain, because upload_chain writes the smaller levels into the same
    // buffer.
    std::vector<uint8_t> img(img_chain_bytes(S, S, 3));
    for (int z = 0; z < S; z++)
        for (int x = 0; x < S; x++) {
            const uint8_t v = ((x / cell) ^ (z / cell)) & 1 ? (uint8_t)brightness : 0;
            memset(&img[((size_t)z * S + x) * 3], v, 3);
        }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    set_filters(g, 1);
    upload_chain(img.data(), S, S, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

void groundtex_create_textures(ground* g)
{
    for (int L = 0; L < GROUND_NEAR_LEVELS; L++) {
        // Level 0 gets 255, level 1 gets 212 and level 2 gets 170. Squares halve in texels as the
        // ground covered doubles, so they look equally large on the ground at each level.
        const int brightness = (1530 - 255 * L) / 6;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                g->near_textures[L][r][c] = groundtex_create_placeholder(g, 64 >> L, brightness);
                g->near_ready[L][r][c] = 0;
                g->near_stamp[L][r][c] = 0;
            }
    }
    const int side = far_side(g);
    free(g->far_textures);
    free(g->far_dirty);
    g->far_textures = (unsigned*)util_xcalloc((size_t)side * side, sizeof(unsigned));
    g->far_dirty = (uint8_t*)util_xmalloc((size_t)side * side);
    // All far textures start dirty, so the next groundtex_update replaces the black placeholders.
    memset(g->far_dirty, 1, (size_t)side * side);
    for (int i = 0; i < side * side; i++)
        g->far_textures[i] = groundtex_create_placeholder(g, 16, 0);
}

void groundtex_build_low_detail(ground* g)
{
    const int L = g->low_detail_count;
    if (L <= 0)
        return;
    free(g->low_detail_textures);
    free(g->low_detail_dirty);
    g->low_detail_textures = (unsigned*)util_xcalloc((size_t)L * L, sizeof(unsigned));
    g->low_detail_dirty = (uint8_t*)util_xmalloc((size_t)L * L);
    memset(g->low_detail_dirty, 1, (size_t)L * L);
    g->low_detail_cursor = 0;
    g->low_detail_tc_scale = 1.0f / (float)ld_side(g, L - 1);
    if (gl_caps.context) {
        glGenTextures(L * L, (GLuint*)g->low_detail_textures);
        for (int row = 0; row < L; row++)
            for (int col = 0; col < L; col++) {
                glBindTexture(GL_TEXTURE_2D, g->low_detail_textures[row * L + col]);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                int w = ld_side(g, col), h = ld_side(g, row);
                for (int level = 0;; level++) {
                    // A null pointer only reserves storage. Each level needs it, because
                    // groundtex_refresh_low_detail later uploads with sub-image calls, which can't
                    // create a level.
                    glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
                    if (w == 1 && h == 1)
                        break;
                    w = w > 1 ? w / 2 : 1;
                    h = h > 1 ? h / 2 : 1;
                }
            }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    groundtex_refresh_low_detail(g, 0);
}

// Refreshes up to budget dirty blocks, or all of them when budget is 0 or less. The cursor stays
// on the ground between calls, so each call goes on where the last one stopped and a block that is
// edited constantly can't starve the others.
void groundtex_refresh_low_detail(ground* g, int budget)
{
    const int L = g->low_detail_count;
    if (!g->low_detail_dirty || L <= 0 || g->render_method == RENDER_METHOD_SOFTWARE)
        return;
    const int last = g->N - 1;
    int done = 0;
    for (int visit = 0; visit < L * L; visit++) {
        if (budget > 0 && done >= budget)
            break;
        const int b = g->low_detail_cursor;
        g->low_detail_cursor = (b + 1) % (L * L);
        if (!g->low_detail_dirty[b])
            continue;
        g->low_detail_dirty[b] = 0;
        done++;
        const int col = b % L, row = b / L;
        const int x0 = col * LD_BLOCK, z0 = row * LD_BLOCK;
        // The far and near textures over the block are marked even when the upload below is
        // skipped, so the bookkeeping also works without a GL context.
        mark_far(g, x0 >> 7, z0 >> 7, (x0 + LD_BLOCK) >> 7, (z0 + LD_BLOCK) >> 7);
        stamp_near(g, x0, z0, x0 + LD_BLOCK, z0 + LD_BLOCK);
        const int W = ld_side(g, col), H = ld_side(g, row);
        if (!g->scratch || !g->shading || !gl_caps.context || !g->low_detail_textures[b])
            continue;
        for (int y = 0; y < H; y++) {
            // Margins that hang over the ground repeat its border vertices.
            const int sz = clampi(z0 - LD_MARGIN + y, 0, last);
            for (int x = 0; x < W; x++) {
                const int sx = clampi(x0 - LD_MARGIN + x, 0, last);
                memcpy(&g->scratch[((size_t)y * W + x) * 3], &g->shading[((size_t)sz * g->N + sx) * 3], 3);
            }
        }
        glBindTexture(GL_TEXTURE_2D, g->low_detail_textures[b]);
        upload_chain(g->scratch, W, H, 1);
    }
    if (gl_caps.context)
        glBindTexture(GL_TEXTURE_2D, 0);
}

// Outside software rendering only the low-detail blocks are flagged here. The far and near
// textures hear of the edit when groundtex_refresh_low_detail reaches the block, so an edit stays
// invisible until that runs.
void groundtex_mark_dirty(ground* g, int x0, int z0, int x1, int z1)
{
    if (g->render_method == RENDER_METHOD_SOFTWARE) {
        mark_far(g, x0 >> 7, z0 >> 7, x1 >> 7, z1 >> 7);
        stamp_near(g, x0, z0, x1, z1);
        return;
    }
    const int L = g->low_detail_count;
    if (!g->low_detail_dirty)
        return;
    // A block shows its margins too: an edit there belongs to it as well,
    // or its edge keeps the old shading.
    for (int row = 0; row < L; row++) {
        // With n = 8, block 0 covers vertices -32 to 479 and block 1 covers 416 to 543, so an edit
        // at 450 flags both.
        const int bz0 = row * LD_BLOCK - LD_MARGIN, bz1 = bz0 + ld_side(g, row) - 1;
        if (bz0 > z1 || bz1 < z0)
            continue;
        for (int col = 0; col < L; col++) {
            const int bx0 = col * LD_BLOCK - LD_MARGIN, bx1 = bx0 + ld_side(g, col) - 1;
            if (bx0 > x1 || bx1 < x0)
                continue;
            g->low_detail_dirty[row * L + col] = 1;
        }
    }
}

// Marks the far and near textures over one decal's bounding rectangle. Low-detail blocks hold only
// shading, so they stay untouched. An index out of range is ignored.
void groundtex_mark_decal_dirty(ground* g, int index)
{
    if (!g->decals.data || index < 0 || index >= g->decals.count)
        return;
    const decal* d = (const decal*)util_array_at(&g->decals, index);
    float hx, hz;
    decal_half_extents(d, &hx, &hz);
    const float c = g->cell_size;
    const int x0 = vertex_of(d->x - hx, c), x1 = vertex_of(d->x + hx, c);
    const int z0 = vertex_of(d->z - hz, c), z1 = vertex_of(d->z + hz, c);
    mark_far(g, x0 >> 7, z0 >> 7, x1 >> 7, z1 >> 7);
    stamp_near(g, x0, z0, x1, z1);
}

void groundtex_update(ground* g)
{
    if (!g->heights || !g->far_dirty || !g->far_textures)
        return;
    // Checked once per process, and only when a context exists, since the renderer name comes from
    // GL.
    static int renderer_checked = 0;
    if (!renderer_checked && gl_caps.context) {
        renderer_checked = 1;
        if (gl_caps.renderer && strstr(gl_caps.renderer, "ATI Radeon X1270")) {
            volp_log("Working around ATI Radeon X1270 bug\n");
            groundtex_ati_workaround = 1;
        }
    }
    // The old origins must be taken before viewer_cell changes below, because rotate_windows works
    // from the difference. Levels that don't exist keep 0 and are skipped there too.
    int old_x[GROUND_NEAR_LEVELS] = {}, old_z[GROUND_NEAR_LEVELS] = {};
    for (int L = 0; L < GROUND_NEAR_LEVELS; L++)
        if (level_exists(g, L))
            window_origin(g, L, g->viewer_cell[0], g->viewer_cell[1], &old_x[L], &old_z[L]);
    render_far(g);
    g->viewer_cell[0] = ground_cell_index(g, g->viewer_pos[0]);
    g->viewer_cell[1] = ground_cell_index(g, g->viewer_pos[2]);
    g->composition_count = 0;
    rotate_windows(g, old_x, old_z);
    // Comes after the rotation, so the slot is chosen and rendered for the window's new place.
    // Rendering one slot per call spreads the cost of a move over several frames.
    render_one_near(g);
}
