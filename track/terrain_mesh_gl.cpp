#include <cstring>
#include "foundation/gl_ext.h"
#include "track/ground.h"
#include "track/terrain_mesh.h"

// The GL side of the ground mesh: the frame set-up, the bound-texture cache
// and the two ways of sending a fan.
//
// Until the ground has its composed textures (a node whose texture is 0),
// the fan is drawn untextured in vertex colours: each tile type's mean
// texture colour under the vertex shading, so the course still reads.

namespace {

// Static arrays the vertex arrays point at, refilled per fan.
float fan_xyz[TERRAIN_FAN_MAX][3];
float fan_uv[TERRAIN_FAN_MAX][2];
uint8_t fan_rgba[TERRAIN_FAN_MAX][4];

struct bind_cache {
    unsigned texture;
    int level;
    int untextured;  // the last bind had no texture: vertex colours
};
bind_cache bound;

// Mean colour of each tile type's image, remembered per image.
struct tile_mean {
    const uint8_t* image;
    uint8_t rgb[3];
};
tile_mean tile_means[TILE_TYPE_MAX];

const uint8_t* mean_of(const ground* g, int type)
{
    static const uint8_t grey[3] = {128, 128, 128};
    if (type < 0 || type >= TILE_TYPE_MAX || !g->tile_image[type])
        return grey;
    tile_mean& m = tile_means[type];
    if (m.image != g->tile_image[type]) {
        const uint8_t* img = g->tile_image[type];
        const int w = g->tile_image_w[type], h = g->tile_image_h[type];
        double s[3] = {0, 0, 0};
        long count = 0;
        // Only the inner 7/8 of a tile texture shows.
        for (int y = h / 16; y < h - h / 16; y++)
            for (int x = w / 16; x < w - w / 16; x++, count++)
                for (int ch = 0; ch < 3; ch++)
                    s[ch] += img[((size_t)y * w + x) * 4 + ch];
        for (int ch = 0; ch < 3; ch++)
            m.rgb[ch] = (uint8_t)(count ? s[ch] / (double)count : 128);
        m.image = img;
    }
    return m.rgb;
}

// The colour of a vertex: the mean of the tiles meeting there, lit.
void vertex_colour(const ground* g, float x, float z, uint8_t out[4])
{
    const int vx = (int)(x / g->cell_size + 0.5f), vz = (int)(z / g->cell_size + 0.5f);
    const int T = 1 << g->n;
    float sum[3] = {0, 0, 0};
    for (int dz = -1; dz <= 0; dz++)
        for (int dx = -1; dx <= 0; dx++) {
            int tx = (vx >> 1) + dx * !(vx & 1), tz = (vz >> 1) + dz * !(vz & 1);
            tx = tx < 0 ? 0 : (tx >= T ? T - 1 : tx);
            tz = tz < 0 ? 0 : (tz >= T ? T - 1 : tz);
            const uint8_t* c = mean_of(g, g->tile_map ? g->tile_map[tx + (size_t)T * tz] : 0);
            for (int ch = 0; ch < 3; ch++)
                sum[ch] += c[ch];
        }
    const uint8_t* sh = g->shading ? &g->shading[((size_t)vz * g->N + vx) * 3] : nullptr;
    for (int ch = 0; ch < 3; ch++) {
        float v = sum[ch] * 0.25f * (sh ? (float)sh[ch] / 128.0f : 1.0f);
        out[ch] = (uint8_t)(v > 255 ? 255 : v);
    }
    out[3] = 255;
}

int fill_fan(ground* g, int i, int j, int k, int first, int count, int L)
{
    const int m = terrain_fan_vertices(g, i, j, k, first, count, L, fan_xyz, fan_uv);
    g->triangle_count += m - 1;
    terrain_counts.fans++;
    if (terrain_observer.fan)
        terrain_observer.fan(terrain_observer.user, &fan_xyz[0][0], &fan_uv[0][0], m,
                             bound.texture, bound.level);
    if (bound.untextured)
        for (int v = 0; v < m; v++)
            vertex_colour(g, fan_xyz[v][0], fan_xyz[v][2], fan_rgba[v]);
    return m;
}

}  // namespace

void terrain_draw(ground* g)
{
    if (!g->heights || !g->node_active || !g->lod_errors[0])
        return;
    const bool gl = gl_caps.context != 0;
    bound = {0, -1, -1};
    terrain_counts = {};
    if (gl && !terrain_no_vertex_arrays) {
        glVertexPointer(3, GL_FLOAT, 0, fan_xyz);
        glTexCoordPointer(2, GL_FLOAT, 0, fan_uv);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, fan_rgba);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    terrain_activate(g);
    terrain_render_node(g, 0, 0, 0);
    if (gl) {
        if (!terrain_no_vertex_arrays) {
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisableClientState(GL_COLOR_ARRAY);
        }
        glColor4f(1, 1, 1, 1);
    }
    g->frame_counter = g->frame_counter >= 0x7fffffff ? 1 : g->frame_counter + 1;
}

void terrain_bind_node_texture(ground* g, int i, int j, int k, int L)
{
    const unsigned t = terrain_node_texture(g, i, j, k, L);
    const int untextured = t == 0;
    if (bound.untextured == untextured && t == bound.texture && L == bound.level)
        return;
    bound.texture = t;
    bound.level = L;
    bound.untextured = untextured;
    terrain_counts.texture_binds++;
    if (!gl_caps.context)
        return;
    glDisable(GL_BLEND);
    if (untextured) {
        glDisable(GL_TEXTURE_2D);
        if (!terrain_no_vertex_arrays)
            glEnableClientState(GL_COLOR_ARRAY);
        return;
    }
    if (!terrain_no_vertex_arrays)
        glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
}

void terrain_emit_fan_arrays(ground* g, int i, int j, int k, int first, int count, int L)
{
    const int m = fill_fan(g, i, j, k, first, count, L);
    if (!gl_caps.context)
        return;
    glDrawArrays(GL_TRIANGLE_FAN, 0, m);
    terrain_counts.draw_calls++;
}

void terrain_emit_fan_immediate(ground* g, int i, int j, int k, int first, int count, int L)
{
    const int m = fill_fan(g, i, j, k, first, count, L);
    if (!gl_caps.context)
        return;
    glBegin(GL_TRIANGLE_FAN);
    for (int v = 0; v < m; v++) {
        if (bound.untextured)
            glColor4ubv(fan_rgba[v]);
        glTexCoord2fv(fan_uv[v]);
        glVertex3fv(fan_xyz[v]);
    }
    glEnd();
    if (!bound.untextured)
        glColor4f(1, 1, 1, 1);
    terrain_counts.draw_calls++;
}
