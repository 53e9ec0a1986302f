#include <cmath>
#include "bike/bike.h"
#include "bike/line_sample.h"
#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "foundation/texture.h"
#include "platform/volp_gl.h"
#include "presentation/render_world.h"
#include "track/ground.h"
#include "track/lighting.h"
#include "track/terrain_mesh.h"
#include "track/timing_gates.h"

// render_world: the passes of one view, in their order.

render_stats_record render_stats;
world_draw_hooks render_hooks;
int render_rasterise_early = 1;

int render_draw_sprites(const float eye[3], const float back[3]);

namespace {

// The far plane is 5000 ft: a box of half side 2880 keeps its corners
// (2880 * sqrt 3 = 4988 ft) inside it.
constexpr float SKY_HALF_SIDE = 2880.0f;

const float sky_corners[SKY_FACES][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
};
const float sky_tc[4][2] = {{1 / 128.f, 1 / 128.f}, {1 / 128.f, 127 / 128.f}, {127 / 128.f, 127 / 128.f},
                            {127 / 128.f, 1 / 128.f}};

void draw_sky(void)
{
    if (render_settings.fugly) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glScalef(SKY_HALF_SIDE, SKY_HALF_SIDE, SKY_HALF_SIDE);
    for (int f = 0; f < SKY_FACES; f++) {
        glBindTexture(GL_TEXTURE_2D, track_lighting.sky[f]);
        render_stats.texture_binds++;
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2fv(sky_tc[c]);
            glVertex3fv(sky_corners[f][c]);
        }
        glEnd();
    }
    glPopMatrix();
}

void set_light(void)
{
    const track_lighting_state& l = track_lighting;
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    const float pos[4] = {l.sun_direction[0], l.sun_direction[1], l.sun_direction[2], 0};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    const float amb[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    const float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
}

void draw_racing_lines(const float eye[3])
{
    const track_gates_state& tg = track_gates;
    if (!tg.lines)
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    const int rows = tg.first_counted + tg.lap_counted;
    for (int seg = 0; seg < rows; seg++)
        for (int s = 0; s < TRACK_LINES_PER_SEGMENT; s++) {
            const autopilot_line& line = tg.lines[seg * TRACK_LINES_PER_SEGMENT + s];
            if (line.sample_count <= 0 || !line.samples)
                continue;
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < line.sample_count; i++) {
                const line_sample& p = line.samples[i];
                const float dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
                float a = 1 - 0.001f * (dx * dx + dy * dy + dz * dz);
                a = a < 0.0625f ? 0.0625f : (a > 1 ? 1 : a);
                glColor4f(1, 1, 1, a);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    glColor4f(1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// Starts the rasterising of what has been sent without waiting for it, so
// that a driver rasterising on threads of its own (Mesa's llvmpipe) shades
// it while the next part's vertices are worked on. A fence does it where
// glFlush would wait for the whole picture on a single-buffered surface
// (SDL's offscreen driver); a driver without fences is left alone.
void start_rasterising(void)
{
    static PFNGLFENCESYNCPROC fence_sync = nullptr;
    static PFNGLDELETESYNCPROC delete_sync = nullptr;
    static bool looked = false;
    if (!gl_caps.context)
        return;
    if (!looked) {
        // Under GLVND a lookup gives a pointer even for what the driver
        // lacks: only an advertised extension is used.
        looked = true;
        if (gl_caps.extensions && glx_has_extension(gl_caps.extensions, "GL_ARB_sync")) {
            fence_sync = (PFNGLFENCESYNCPROC)volp_gl_proc("glFenceSync");
            delete_sync = (PFNGLDELETESYNCPROC)volp_gl_proc("glDeleteSync");
        }
    }
    if (!fence_sync || !delete_sync)
        return;
    GLsync s = fence_sync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (s)
        delete_sync(s);
}

void draw_riders(const float fades[VIEW_SLOTS], bool opaque, const float eye[3], int viewer_slot)
{
    if (!render_hooks.draw_rider || !render_input.bikes)
        return;
    for (int s = 0; s < VIEW_SLOTS; s++) {
        bike* b = render_input.bikes[s];
        if (!b || (fades[s] >= 1.0f) != opaque)
            continue;
        if (!opaque)
            rider_draw_alpha = fades[s];
        render_hooks.draw_rider(b, s, eye, render_viewer_mode(s, viewer_slot, render_settings.hide_rider));
        rider_draw_alpha = 1.0f;
    }
}

}  // namespace

void render_world(const float eye[3], const float axes[9], int viewer_slot)
{
    render_stats = {};
    // The model cache counts this frame's meshes only: a running total would
    // grow for ever (and overflow within the hour).
    model_cache.vertices_drawn = 0;
    model_cache.triangles_drawn = 0;
    const int programs0 = shader_slots.switches;

    render_update_marshals();
    tex_anim_update(render_input.tick);

    for (int i = 0; i < 3; i++)
        camera_state.eye[i] = eye[i];
    for (int i = 0; i < 9; i++)
        camera_state.axes[i] = axes[i];
    ground* g = current_ground;
    for (int i = 0; i < 3; i++) {
        g->viewer_pos[i] = eye[i];
        g->view_dir[i] = -axes[i * 3 + 2];
    }
    if (groundtex_hooks.update)
        groundtex_hooks.update(g);

    render_set_projection((float)render_window_size[0], (float)render_window_size[1]);
    float m[16] = {};
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++)
            m[c * 4 + r] = axes[c * 3 + r];
    m[15] = 1;
    glMultMatrixf(m);
    const bool shaders = gl_caps.fragment_shader != 0;
    if (shaders)
        shader_set_envmat(axes);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    draw_sky();

    const bool fog = track_lighting.fog_density > 0;
    if (fog)
        glEnable(GL_FOG);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glDisable(GL_LIGHTING);
    terrain_draw(g);
    render_stats.texture_binds += terrain_counts.texture_binds;

    set_light();
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);

    float fades[VIEW_SLOTS];
    render_rider_fades(fades);
    // The sky and ground are shaded while the riders are sent, the riders
    // while the statues and sprites are.
    if (render_rasterise_early)
        start_rasterising();
    draw_riders(fades, true, eye, viewer_slot);
    if (render_rasterise_early)
        start_rasterising();
    if (render_hooks.draw_track_objects)
        render_hooks.draw_track_objects(eye);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);

    const float back[3] = {axes[2], axes[5], axes[8]};
    render_draw_sprites(eye, back);
    draw_riders(fades, false, eye, viewer_slot);
    if (shaders)
        shader_use(SHADER_FIXED);

    if (render_settings.debug_level >= 2)
        draw_racing_lines(eye);

    if (fog)
        glDisable(GL_FOG);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    if (render_hooks.draw_flare)
        render_hooks.draw_flare(eye, axes);

    render_stats.triangles += g->triangle_count;
    render_stats.vertices += model_cache.vertices_drawn + g->triangle_count + terrain_counts.fans;
    render_stats.program_changes += shader_slots.switches - programs0;
}
