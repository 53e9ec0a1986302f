// The track's statues (a lit pass binding only what changes, then the
// environment pass) and the lens flare read back from the frame itself.
#include <cmath>

#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "presentation/bike_draw.h"
#include "presentation/render_world.h"
#include "presentation/settings_options.h"
#include "track/lighting.h"
#include "track/scenery.h"

namespace {

// GL counts window rows from the bottom, which matches the pixel row render_lens_flare computes
// from an upward screen y. A single RGB pixel writes exactly the three bytes of rgb.
void read_colour_gl(int x, int y, unsigned char rgb[3])
{
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

float read_depth_gl(int x, int y)
{
    // Starts at the far plane's depth, so a read that GL rejects leaves the pixel looking empty.
    float d = 1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

} // namespace

// render_lens_flare reads the frame only through these two pointers. A replacement has to fill
// three colour bytes and return a window depth from 0 to 1.
flare_readback_hooks flare_readback = {read_colour_gl, read_depth_gl};

// Undoes the perspective depth for planes at 0.25 and 5000, then scales the distance beyond the
// near plane to about 0..1. Depth 0 gives 1250/5000 - 0.25 = 0; depth 1 gives 5000 - 0.25 =
// 4999.75, scaled to about 1. Depth 0.5 is still only about 0.5 units away, hence the conversion
// before any comparison.
float render_depth_to_distance(float d)
{
    return (1250.0f / (5000.0f - 4999.75f * d) - 0.25f) * 0.00020001f;
}

// The specular map is tested first, so it decides the slot whether or not there is a normal map.
int render_statue_lit_slot(unsigned normal_map, unsigned specular_map)
{
    return specular_map ? SHADER_NORM_SPEC_LIT : (normal_map ? SHADER_NORM_LIT : SHADER_LIT);
}

// Draws one statue for pass 0 (lit) or any other pass (reflection) and returns 1, or 0 when it has
// no mesh or is out of range. The caller sets shader, textures and blending. The turn toward the
// eye runs in both passes, and the same eye gives the same orientation, so the two passes cover
// the same surface.
int render_track_object(statue* s, const float eye[3], int pass)
{
    if (!s->mesh)
        return 0;
    const float m = (float)menu_option.model_detail.value;
    const float dx = s->x - eye[0], dy = s->y - eye[1], dz = s->z - eye[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Detail up to 10 limits the draw distance to 20 * m * m: 500 units at 5, 2000 at 10. Higher
    // settings have no limit. The negated test also rejects a distance that is not a number.
    if (m <= 10) {
        const float r = 20 * m * m;
        if (!(d2 <= r * r))
            return 0;
    }
    const float pos[3] = {s->x, s->y, s->z};
    glPushMatrix();
    glTranslatef(s->x, s->y, s->z);
    const float f = s->facing;
    if (f != 0) {
        const float k = f - model_cache.lod_bias;
        // Squares stand in for a root: the statue turns only where |facing - bias| is less than
        // |scale| times the distance. With facing 10, bias 0 and scale 0.1 that is beyond 100
        // units; nearer, it keeps its last orientation. A facing of 0 never gets here.
        if (k * k < model_cache.lod_scale * model_cache.lod_scale * d2) {
            // Turned about the vertical toward the eye; with the eye straight
            // above there is no heading, and the last one stays.
            float bx = -dx, bz = -dz;
            const float h = std::sqrt(bx * bx + bz * bz);
            if (h > 1e-6f && std::isfinite(h)) {
                bx /= h;
                bz /= h;
                // side = up x back, back = side x up.
                const float side[3] = {bz, 0, -bx}, up[3] = {0, 1, 0}, back[3] = {bx, 0, bz};
                // The vectors become the columns of the stored orientation, so the turn outlasts
                // this call. An eye due +z gives back = (0, 0, 1) and side = (1, 0, 0), the
                // identity.
                for (int r = 0; r < 3; r++) {
                    s->orientation[r][0] = side[r];
                    s->orientation[r][1] = up[r];
                    s->orientation[r][2] = back[r];
                }
            }
        }
    }
    float gm[16] = {};
    float rot[9];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            // glMultMatrixf takes columns first, while rot keeps the row order of the orientation,
            // so the two indices differ.
            gm[c * 4 + r] = s->orientation[r][c];
            rot[3 * r + c] = s->orientation[r][c];
        }
    gm[15] = 1;
    glMultMatrixf(gm);
    if (pass == 0) {
        glColor4f(1, 1, 1, rider_draw_alpha);
        model_draw_lit_simple(s->mesh, pos);
    } else {
        model_draw_reflection_simple(s->mesh, eye, pos, rot);
    }
    glPopMatrix();
    return 1;
}

void render_track_objects(const float eye[3])
{
    const int n = track_scenery.statues.count;
    const bool shaders = gl_caps.fragment_shader != 0;
    // Levels of detail by the distance from this eye.
    model_set_camera(eye);
    if (shaders)
        shader_use(SHADER_LIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // In fixed-function lighting the alpha of a lit vertex comes from the diffuse material, so
    // rider_draw_alpha has to be set here as well as in the colour.
    const float white[4] = {1, 1, 1, rider_draw_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // Lit pass: binds only on change. A statue without a diffuse texture
    // is not drawn.
    unsigned bound = ~0u, bound_normal = 0, bound_spec = 0;
    bool used_units = false;
    for (int i = 0; i < n; i++) {
        statue* s = track_statue(i);
        if (!s->mesh || !s->texture)
            continue;
        // The starting value ~0u makes the first statue bind. Textures 5, 5, 7, 5 then cost three
        // binds. Binding comes before the distance test, so a statue that is not drawn still
        // leaves these records matching GL.
        if (s->texture != bound) {
            glBindTexture(GL_TEXTURE_2D, s->texture);
            bound = s->texture;
            render_stats.texture_binds++;
        }
        if (shaders) {
            // Zero stands for an empty unit, so a statue without a map clears what the previous
            // one left.
            if (s->normal_map != bound_normal) {
                glx_unit_texture(1, s->normal_map);
                bound_normal = s->normal_map;
                used_units = true;
            }
            if (s->specular_map != bound_spec) {
                glx_unit_texture(2, s->specular_map);
                bound_spec = s->specular_map;
                used_units = true;
            }
            shader_use(render_statue_lit_slot(bound_normal, bound_spec));
        }
        render_track_object(s, eye, 0);
    }
    // Empties both units, which also makes the reset of bound_normal before the next pass true.
    if (used_units) {
        glx_unit_texture(2, 0);
        glx_unit_texture(1, 0);
    }
    if (shaders)
        shader_use(SHADER_ENV);

    // Environment pass, added on.
    glDisable(GL_LIGHTING);
    // Source and target are summed unscaled: black adds nothing, and alpha has no influence.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, track_lighting.sky_env);
    render_stats.texture_binds++;
    bound_normal = 0;
    for (int i = 0; i < n; i++) {
        statue* s = track_statue(i);
        // Repeats the lit pass's conditions, so no reflection is added where no lit statue was
        // drawn.
        if (!s->mesh || !s->texture || !model_has_reflection(s->mesh))
            continue;
        if (shaders) {
            if (s->normal_map != bound_normal) {
                glx_unit_texture(1, s->normal_map);
                bound_normal = s->normal_map;
            }
            shader_use(bound_normal ? SHADER_NORM_ENV : SHADER_ENV);
        }
        render_track_object(s, eye, 1);
    }
    if (bound_normal)
        glx_unit_texture(1, 0);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    if (shaders)
        shader_use(SHADER_FIXED);
}

// Fades from 1 to 0 over the last 1/32 of the smaller half extent, taking the nearer edge. With
// extents 1.28 and 0.96 the band is 0.03 wide, so sy = 0.945 gives 0.015 / 0.03 = 0.5. Extents
// that are zero or not numbers give 0.
float render_flare_edge_fade(float sx, float sy, float tx, float ty)
{
    const float k = (tx < ty ? tx : ty) / 32;
    if (!(k > 0))
        return 0;
    const float fx = clamp01((tx - std::fabs(sx)) / k);
    const float fy = clamp01((ty - std::fabs(sy)) / k);
    return fx < fy ? fx : fy;
}

// Needs the finished scene in the frame buffer. The first loop tests every flare against it and
// the second draws, so no flare's own quads can brighten the pixel another flare is judged by.
void render_lens_flare(const float eye[3], const float axes[9])
{
    util_array& flares = track_lighting.flares;
    if (flares.count <= 0 || menu_option.lens_flare.index == 0)
        return;
    const float tx = view_tangents.x, ty = view_tangents.y;
    const int W = render_window_size[0], H = render_window_size[1];
    bool any = false;
    for (int i = 0; i < flares.count; i++) {
        lens_flare* fl = (lens_flare*)util_array_at(&flares, i);
        // Cleared first, so each early continue below leaves the flare off.
        fl->intensity = 0;
        float v[3];
        for (int k = 0; k < 3; k++)
            v[k] = fl->kind == FLARE_POINT ? fl->anchor[k] - eye[k] : fl->anchor[k];
        // The axes' columns: right, up, back.
        const float x = v[0] * axes[0] + v[1] * axes[3] + v[2] * axes[6];
        const float y = v[0] * axes[1] + v[1] * axes[4] + v[2] * axes[7];
        const float z = v[0] * axes[2] + v[1] * axes[5] + v[2] * axes[8];
        // Multiplying by -z tests the view's sides without dividing, and z < 0 means in front of
        // the eye. A source exactly on an edge passes.
        if (!(z < 0) || std::fabs(x) > -z * tx || std::fabs(y) > -z * ty)
            continue;
        const float sx = -x / z, sy = -y / z;
        fl->screen[0] = sx;
        fl->screen[1] = sy;
        // Maps -tx..tx to 0..W: with tx = 1 and W = 800, sx = 0.5 lands on pixel 600.
        const int px = (int)(clamp01((sx + tx) / (2 * tx)) * (float)W);
        const int py = (int)(clamp01((sy + ty) / (2 * ty)) * (float)H);
        // A source on the right or top edge maps to the pixel past the last.
        if (px < 0 || py < 0 || px >= W || py >= H)
            continue;
        unsigned char rgb[3] = {0, 0, 0};
        flare_readback.read_colour(px, py, rgb);
        if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223)
            continue;
        const float D = render_depth_to_distance(flare_readback.read_depth(px, py));
        // The pixel must lie at least this far away, or something covers the source. For
        // FLARE_VECTOR 0.4 is about 2000 units; other kinds use their own distance, so a source
        // 100 units ahead needs about 0.01995.
        const float need = fl->kind == FLARE_VECTOR ? 0.4f : clamp01((-z - 0.25f) * 0.00020001f);
        if (!(D >= need))
            continue;
        fl->intensity = render_flare_edge_fade(sx, sy, tx, ty);
        any = any || fl->intensity > 0;
    }
    if (!any)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The quads must not leave depth behind that would hide later drawing.
    glDepthMask(GL_FALSE);
    for (int i = 0; i < flares.count; i++) {
        const lens_flare* fl = (const lens_flare*)util_array_at(&flares, i);
        if (fl->intensity <= 0)
            continue;
        const float sx = fl->screen[0], sy = fl->screen[1];
        for (int e = 0; e < fl->element_count; e++) {
            const float g = fl->placement[e][0], h = fl->placement[e][1], s = fl->size[e];
            glBindTexture(GL_TEXTURE_2D, fl->texture[e]);
            render_stats.texture_binds++;
            glColor4f(fl->intensity * fl->colour[e][0], fl->intensity * fl->colour[e][1],
                      fl->intensity * fl->colour[e][2], 1);
            // h moves along the line from the screen centre through the source, g at right angles
            // to it. For a source at (0.4, 0.2), h = 1 sits on it and h = -0.5 gives (-0.2, -0.1),
            // across the centre.
            const float cx = sx * h + sy * g, cy = sy * h - sx * g;
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(cx - s, cy + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - s, cy - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + s, cy - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + s, cy + s, -1);
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}
