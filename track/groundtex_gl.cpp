/*
 * Fills one ground texture by the route that the ground's render method selects. groundtex_render
 * first reports the call to the observer, then either composes in software and uploads the scratch
 * image with its mip levels, or lets render_hardware draw the region. The hardware route draws
 * tiles, then decals, then shading into a square of -1..1, because the decals blend over the tiles
 * and the shading multiplies whatever is already there. It brackets these passes with saved
 * matrices and attributes, so the caller's view state survives.
 */
#include <cmath>
#include <initializer_list>
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/msg_ring.h"
#include "track/decal.h"
#include "track/ground.h"
#include "track/groundtex.h"

// Composing one ground texture: uploaded from the software composition, or
// drawn by the graphics card into the back buffer (copied) or straight into
// the texture through the framebuffer object.

namespace {

// A block with both margins is 448 + 2 * 32 = 512 texels, the size behind the 1/512 scale below.
// Seven shading steps make exactly one block, so a quad does not straddle two blocks.
constexpr int LD_BLOCK = 448, LD_MARGIN = 32, SHADE_STEP = 64;

// Uploads the composed image and builds the smaller levels on the way. Each level is read directly
// behind the previous one, so the scratch buffer must hold the whole chain, about a third more
// than the image.
void upload_scratch(ground* g, unsigned texture)
{
    const int S = g->texture_size;
    glBindTexture(GL_TEXTURE_2D, texture);
    // The RGB rows have no padding. At the default alignment of 4, a row of two texels would be
    // read as 8 bytes instead of 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uint8_t* p = g->scratch;
    int w = S;
    for (int level = 0;; level++) {
        // Replaces texels only, so storage for each level must already exist in the texture.
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, w, GL_RGB, GL_UNSIGNED_BYTE, p);
        if (w == 1)
            break;
        img_mip_halve(p, w, w, 3, 0);  // 2x2 means, truncated
        p += img_level_bytes(w, w, 3);
        w /= 2;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Drawing space: the region's world square onto -1..1.
struct region_map {
    // The scale is 2 / width: with x0 = 60 and width 80 it is 0.025, and world x = 100 lands at 0,
    // the middle.
    float x0, z0, scale;  // world -> drawing space: (v - x0) * scale - 1
    float x(float wx) const { return (wx - x0) * scale - 1; }
    float z(float wz) const { return (wz - z0) * scale - 1; }
};

// Draws the tiles as quads, keeping one glBegin open across neighbours that share a texture.
void draw_tiles(ground* g, int tx, int tz, int count)
{
    const int T = 1 << g->n;
    const float d = 2.0f / (float)count;
    // Differs from the 0 used for a missing texture, so even a black first tile sets up its state
    // and opens a batch.
    unsigned bound = ~0u;
    glDisable(GL_BLEND);
    // Replace mode ignores the current colour, so the black set below shows only while texturing
    // is disabled.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    bool open = false;
    for (int row = 0; row < count; row++)
        for (int col = 0; col < count; col++) {
            const int x = tx + col, z = tz + row;
            unsigned t = 0;
            if (g->tile_map && x >= 0 && z >= 0 && x < T && z < T)
                t = g->tile_texture[g->tile_map[x + (size_t)T * z]];
            if (t != bound) {
                // Binding and enabling are not allowed between glBegin and glEnd, so the open
                // batch is closed first.
                if (open)
                    glEnd();
                // A type without a texture stays black, as in software.
                if (t) {
                    glEnable(GL_TEXTURE_2D);
                    glBindTexture(GL_TEXTURE_2D, t);
                    glColor4f(1, 1, 1, 1);
                } else {
                    glDisable(GL_TEXTURE_2D);
                    glColor4f(0, 0, 0, 1);
                }
                bound = t;
                glBegin(GL_QUADS);
                open = true;
            }
            const float x0 = col * d - 1, x1 = (col + 1) * d - 1;
            const float z0 = row * d - 1, z1 = (row + 1) * d - 1;
            // From 1/16 to 15/16 of the image, the same inner 7/8 that compose_tile samples.
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(x0, z0, -1);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(x1, z0, -1);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(x1, z1, -1);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(x0, z1, -1);
        }
    if (open)
        glEnd();
    // The last tile may have left texturing off and the colour black, which would spoil the passes
    // that follow.
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    g->composition_count += count * count;
}

// A point of a decal quad in drawing space with its texture coordinates.
struct decal_vertex {
    double x, z, s, t;
};

// Clips a convex polygon to the half plane sign * (coordinate axis) <= 1.
int clip_polygon(const decal_vertex* in, int n, decal_vertex* out, int axis, double sign)
{
    // With sign 1 this keeps values up to 1, with sign -1 values from -1 upward.
    auto inside = [&](const decal_vertex& v) { return sign * (axis ? v.z : v.x) <= 1; };
    int m = 0;
    for (int i = 0; i < n; i++) {
        const decal_vertex& a = in[i];
        const decal_vertex& b = in[(i + 1) % n];
        if (inside(a))
            out[m++] = a;
        // An edge that crosses the limit adds its crossing point. From x = 0 to x = 3 with sign 1,
        // pa = -1 and pb = 2 give f = 1/3, hence x = 1. Exactly one end is inside, so the divisor
        // cannot be zero.
        if (inside(a) != inside(b)) {
            const double pa = sign * (axis ? a.z : a.x) - 1, pb = sign * (axis ? b.z : b.x) - 1;
            const double f = pa / (pa - pb);
            out[m++] = {a.x + (b.x - a.x) * f, a.z + (b.z - a.z) * f, a.s + (b.s - a.s) * f, a.t + (b.t - a.t) * f};
        }
    }
    return m;
}

// One decal quad, clipped to the region's drawing square before the card
// sees it (a decal far larger than the region would otherwise reach the
// card with coordinates it cannot hold), as a fan of triangles.
void emit_clipped_quad(const decal_vertex quad[4])
{
    // Each clip of a convex polygon adds at most one corner, so four corners and four clips need
    // at most eight.
    decal_vertex a[8], b[8];
    int n = 4;
    for (int k = 0; k < 4; k++)
        a[k] = quad[k];
    // The buffers swap roles on each pass, and the fourth leaves the result in a. A quad wholly
    // outside shrinks to no corners and draws nothing.
    n = clip_polygon(a, n, b, 0, 1);
    n = clip_polygon(b, n, a, 0, -1);
    n = clip_polygon(a, n, b, 1, 1);
    n = clip_polygon(b, n, a, 1, -1);
    // Emits separate triangles into the glBegin(GL_TRIANGLES) that draw_decals holds open; five
    // corners give three triangles.
    for (int k = 1; k + 1 < n; k++)
        for (const decal_vertex* v : {&a[0], &a[k], &a[k + 1]}) {
            glTexCoord2f((float)v->s, (float)v->t);
            glVertex3f((float)v->x, (float)v->z, -1);
        }
}

// Blends the decals found in the region over the tiles in list order, so later ones cover earlier
// ones. Each is clipped to the region before it is sent.
void draw_decals(ground* g, const region_map& m, float width)
{
    int n = 0;
    const int* list = decal_grid_query(g, m.x0, m.z0, m.x0 + width, m.z0 + width, &n);
    g->composition_count += n;
    if (n == 0)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    unsigned bound = ~0u;
    bool open = false;
    for (int q = 0; q < n; q++) {
        const decal* d = (const decal*)util_array_at(&g->decals, list[q]);
        // A decal of no size, or not a number, has no shape to fill.
        if (!d->texture || !std::isfinite(d->size) || !std::isfinite(d->aspect) || !(d->size > 0) ||
            !(d->aspect > 0) || !std::isfinite(d->x) || !std::isfinite(d->z))
            continue;
        if (d->texture != bound) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, d->texture);
            bound = d->texture;
            glBegin(GL_TRIANGLES);
            open = true;
        }
        // Half the width and half the length of the decal as rotated world vectors, the same axes
        // as in groundtex_draw_decal.
        const double X[2] = {(double)d->cos_a * d->aspect * d->size / 2, -(double)d->sin_a * d->aspect * d->size / 2};
        const double Z[2] = {(double)d->sin_a * d->size / 2, (double)d->cos_a * d->size / 2};
        // With the workaround, the decal is cut into k x k quads until its length per quad is at
        // most 256: a size of 1000 gives k = 4 and 16 quads. The cap on k bounds the work for huge
        // sizes.
        int k = 1;
        if (groundtex_ati_workaround)
            while (d->size / (float)k > 256 && k < 1024)
                k *= 2;
        // Corner (s, t) of the decal, s along its width and t along its
        // length, both 0..1.
        auto vertex = [&](double s, double t) {
            // Maps 0..1 to -1..1 along each half axis, so (0.5, 0.5) is the centre of the decal.
            const double wx = d->x + (2 * s - 1) * X[0] + (2 * t - 1) * Z[0];
            const double wz = d->z + (2 * s - 1) * X[1] + (2 * t - 1) * Z[1];
            return decal_vertex{(wx - m.x0) * m.scale - 1, (wz - m.z0) * m.scale - 1, s, t};
        };
        for (int b = 0; b < k; b++)
            for (int a = 0; a < k; a++) {
                // Adjacent quads compute their common edge from the same fraction, so their
                // corners agree exactly and no crack opens.
                const double s0 = (double)a / k, s1 = (double)(a + 1) / k;
                const double t0 = (double)b / k, t1 = (double)(b + 1) / k;
                const decal_vertex quad[4] = {vertex(s0, t0), vertex(s1, t0), vertex(s1, t1), vertex(s0, t1)};
                emit_clipped_quad(quad);
            }
    }
    if (open)
        glEnd();
    glDisable(GL_BLEND);
}

// The picture times twice the shading, from the low-detail textures, in
// quads on 64-vertex steps clipped to the region.
void draw_shading(ground* g, int tx, int tz, int count)
{
    if (!g->low_detail_textures || g->low_detail_count <= 0)
        return;
    const int L = g->low_detail_count;
    const int vx0 = 2 * tx, vz0 = 2 * tz, vx1 = 2 * (tx + count), vz1 = 2 * (tz + count);
    const float scale = 2.0f / (float)(vx1 - vx0);
    glEnable(GL_BLEND);
    // The sum is source * destination + destination * source, twice the product: a shading value
    // of one half leaves the picture unchanged.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Starts on the step at or before the region: vx0 = 100 starts at 64, and the first quad is
    // clipped to 100..128.
    for (int qz = vz0 - vz0 % SHADE_STEP; qz < vz1; qz += SHADE_STEP)
        for (int qx = vx0 - vx0 % SHADE_STEP; qx < vx1; qx += SHADE_STEP) {
            const int ax = qx > vx0 ? qx : vx0, az = qz > vz0 ? qz : vz0;
            const int bx = qx + SHADE_STEP < vx1 ? qx + SHADE_STEP : vx1;
            const int bz = qz + SHADE_STEP < vz1 ? qz + SHADE_STEP : vz1;
            // Vertex 500 lies in block 1 at offset 52, so u below samples texel position 52 + 32 +
            // 0.5 = 84.5. Positions past the last block stay in that block.
            int col = ax / LD_BLOCK, row = az / LD_BLOCK;
            col = col < L ? col : L - 1;
            row = row < L ? row : L - 1;
            // The last column and row of blocks take their scale from the ground instead of the
            // fixed 1/512.
            const float sx = col == L - 1 ? g->low_detail_tc_scale : 1.0f / 512;
            const float sz = row == L - 1 ? g->low_detail_tc_scale : 1.0f / 512;
            // Coordinates within the block of the quad's first vertex, so a
            // quad ending on the block's edge reads the texels past it
            // rather than the next block's start.
            auto u = [&](int v) { return ((float)(v - col * LD_BLOCK) + LD_MARGIN + 0.5f) * sx; };
            auto w = [&](int v) { return ((float)(v - row * LD_BLOCK) + LD_MARGIN + 0.5f) * sz; };
            glBindTexture(GL_TEXTURE_2D, g->low_detail_textures[row * L + col]);
            glBegin(GL_QUADS);
            const float x0 = (ax - vx0) * scale - 1, x1 = (bx - vx0) * scale - 1;
            const float z0 = (az - vz0) * scale - 1, z1 = (bz - vz0) * scale - 1;
            glTexCoord2f(u(ax), w(az));
            glVertex3f(x0, z0, -1);
            glTexCoord2f(u(bx), w(az));
            glVertex3f(x1, z0, -1);
            glTexCoord2f(u(bx), w(bz));
            glVertex3f(x1, z1, -1);
            glTexCoord2f(u(ax), w(bz));
            glVertex3f(x0, z1, -1);
            glEnd();
        }
    glDisable(GL_BLEND);
}

// Draws the region with the card and leaves the result in the texture, by copy or through the
// framebuffer object.
void render_hardware(ground* g, unsigned texture, int tx, int tz, int count)
{
    const int S = g->texture_size;
    const bool fbo = g->render_method == RENDER_METHOD_FRAMEBUFFER;
    // Returns before anything is pushed, so the GL state stays balanced.
    if (fbo && (!g->framebuffer || !gl_ext_procs.glBindFramebufferEXT))
        return;
    // Everything the passes change comes back afterwards, and what the
    // view left on (culling, fog, alpha test, lighting) is off here.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // glPushAttrib does not save the matrices themselves, so each of the three stacks is pushed by
    // hand.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The near plane at 0.5 is half a unit to each side, so at depth 1, where the quads lie, the
    // view covers exactly -1..1.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // One pixel per texel from the lower left corner, so the first tile row lands in texture row
    // 0, as in the software image.
    glViewport(0, 0, S, S);

    bool drawn = true;
    if (fbo) {
        gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, g->framebuffer);
        gl_ext_procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                               texture, 0);
        const GLenum status = gl_ext_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        // On failure only the drawing is skipped; the unbinding and the restoring below must still
        // run.
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            msg_printf("Framebuffer error %x", (unsigned)status);
            drawn = false;
        }
    }
    if (drawn) {
        const float c = g->cell_size;
        const float width = 2.0f * count * c;
        const region_map m = {2.0f * tx * c, 2.0f * tz * c, 2.0f / width};
        draw_tiles(g, tx, tz, count);
        if (g->decals.data)
            draw_decals(g, m, width);
        draw_shading(g, tx, tz, count);
    }
    if (fbo) {
        // The detach acts on the bound framebuffer, so it comes before the unbinding. The texture
        // is then free to be read for its mip levels.
        gl_ext_procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
        gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        // Only level 0 was drawn, so the smaller levels are rebuilt from it.
        if (drawn && gl_ext_procs.glGenerateMipmapEXT) {
            glBindTexture(GL_TEXTURE_2D, texture);
            gl_ext_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
        }
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, S, S);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The attributes are popped last, which also brings back the caller's matrix mode and texture
    // binding.
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

}  // namespace

void groundtex_render(ground* g, unsigned texture, int tx, int tz, int count)
{
    // Called before the checks on context and texture, so calls that draw nothing are reported
    // too.
    if (groundtex_observer.render)
        groundtex_observer.render(groundtex_observer.user, texture, tx, tz, count);
    // A render method of zero counts as software.
    if (g->render_method == RENDER_METHOD_SOFTWARE || !g->render_method) {
        groundtex_compose(g, tx, tz, count);
        // Without a context or texture the composed image simply stays in the scratch buffer.
        if (gl_caps.context && texture && g->scratch)
            upload_scratch(g, texture);
        return;
    }
    if (gl_caps.context && texture)
        render_hardware(g, texture, tx, tz, count);
}
