// One bike and rider in the race view: the rigid parts at their bodies, the
// skinned rider at his drawn pose, the helmet at the head frame, the
// number plates, then the reflection pass.
#include "presentation/bike_draw.h"

#include <cstring>
#include <initializer_list>

#include "bike/bike.h"
#include "bike/line_sample.h"
#include "bike/rider_skin.h"
#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "presentation/render_world.h"
#include "track/lighting.h"

bikedraw_trace_record bikedraw_trace;

namespace {

// What units 1 and 2 hold during one bike's drawing (~0u: not known), so
// that a unit already in the wanted state is left alone.
unsigned unit_state[3];

void unit_set(int unit, unsigned tex)
{
    if (!gl_ext_procs.glActiveTextureARB || unit_state[unit] == tex)
        return;
    unit_state[unit] = tex;
    glx_unit_texture(unit, tex);
}

void unit_off(int unit) { unit_set(unit, 0); }
void unit_bind(int unit, unsigned tex) { unit_set(unit, tex); }

void push_pose(const float pos[3], const float rot[9])
{
    glPushMatrix();
    glTranslatef(pos[0], pos[1], pos[2]);
    float m[16] = {};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m[c * 4 + r] = rot[3 * r + c];
    m[15] = 1;
    glMultMatrixf(m);
}

// A rigid part: its model, body and trace entry.
struct rigid {
    model* m;
    dBodyID body;
    int part;
};

void draw_rigid_lit(const rigid& r)
{
    if (!r.m)
        return;
    float rot[9], pos[3];
    bikedraw_push_body(r.body, rot, pos);
    model_draw_lit_simple(r.m, pos);
    glPopMatrix();
    bikedraw_trace.drawn[r.part] = 1;
    bikedraw_trace.lit_slots[r.part] = shader_slots.current;
}

void draw_rigid_env(const rigid& r, const float eye[3])
{
    if (!r.m || !model_has_reflection(r.m))
        return;
    float rot[9], pos[3];
    bikedraw_push_body(r.body, rot, pos);
    model_draw_reflection_simple(r.m, eye, pos, rot);
    glPopMatrix();
    bikedraw_trace.drawn[r.part] = 2;
}

// The skinned rider's arrays of this frame.
struct skin_frame {
    float pivots[27], translations[27], matrices[81];
};

void draw_skinned(model* m, const rider_drawn_pose& pose, const skin_frame& k, int part, int env,
                  const float eye[3])
{
    if (!m)
        return;
    push_pose(pose.pos, pose.rot);
    if (env) {
        if (model_has_reflection(m)) {
            model_draw_reflection(m, eye, pose.pos, pose.rot, k.pivots, k.translations, k.matrices,
                                  RIDER_BONE_COUNT);
            bikedraw_trace.drawn[part] = 2;
        }
    } else {
        model_draw_lit(m, pose.pos, k.pivots, k.translations, k.matrices, RIDER_BONE_COUNT);
        bikedraw_trace.drawn[part] = 1;
        bikedraw_trace.lit_slots[part] = shader_slots.current;
    }
    glPopMatrix();
}

void head_pose(const rider_head_pose& h, float pos[3], float rot[9])
{
    const v3 c[3] = {h.axes[0], h.axes[1], h.axes[2]};
    pos[0] = h.position.x, pos[1] = h.position.y, pos[2] = h.position.z;
    for (int k = 0; k < 3; k++) {
        rot[0 + k] = k == 0 ? c[0].x : (k == 1 ? c[1].x : c[2].x);
        rot[3 + k] = k == 0 ? c[0].y : (k == 1 ? c[1].y : c[2].y);
        rot[6 + k] = k == 0 ? c[0].z : (k == 1 ? c[1].z : c[2].z);
    }
}

} // namespace

void bikedraw_push_body(dBodyID body, float rotation[9], float position[3])
{
    const dReal* p = dBodyGetPosition(body);
    const dReal* R = dBodyGetRotation(body);
    for (int r = 0; r < 3; r++) {
        position[r] = (float)p[r];
        for (int c = 0; c < 3; c++)
            rotation[3 * r + c] = (float)R[4 * r + c];
    }
    push_pose(position, rotation);
}

void bikedraw_bind_maps(unsigned diffuse, unsigned normal, unsigned specular)
{
    if (gl_caps.fragment_shader) {
        if (normal && specular)
            unit_bind(2, specular);
        else
            unit_off(2);
        if (normal)
            unit_bind(1, normal);
        else
            unit_off(1);
        shader_use(normal && specular ? SHADER_NORM_SPEC_LIT : (normal ? SHADER_NORM_LIT : SHADER_LIT));
    }
    glBindTexture(GL_TEXTURE_2D, diffuse);
    render_stats.texture_binds++;
}

void bikedraw_bind_maps2(unsigned normal)
{
    if (!gl_caps.fragment_shader)
        return;
    if (normal)
        unit_bind(1, normal);
    else
        unit_off(1);
    shader_use(normal ? SHADER_NORM_ENV : SHADER_ENV);
}

void bikedraw_debug_markers(const float p[3], const float colour[3], float a)
{
    auto square = [&](float y, float h) {
        // Both windings, so it shows from either side.
        glVertex3f(p[0] - h, y, p[2] - h);
        glVertex3f(p[0] + h, y, p[2] - h);
        glVertex3f(p[0] + h, y, p[2] + h);
        glVertex3f(p[0] - h, y, p[2] + h);
        glVertex3f(p[0] - h, y, p[2] + h);
        glVertex3f(p[0] + h, y, p[2] + h);
        glVertex3f(p[0] + h, y, p[2] - h);
        glVertex3f(p[0] - h, y, p[2] - h);
    };
    glColor3f(0, 0, 0);
    square(p[1], 1.5f);
    glColor3fv(colour);
    square(p[1] + a, 1.0f);
    square(p[1] - a, 1.0f);
}

void bikedraw_bike(bike* b, int viewer_mode, const float eye[3])
{
    memset(&bikedraw_trace, 0, sizeof bikedraw_trace);
    unit_state[1] = unit_state[2] = ~0u;
    // Levels of detail by the distance from this eye.
    model_set_camera(eye);
    const bike_parts& p = b->parts;
    const int F = viewer_mode != VIEWER_MODE_OUTSIDE && b->crash_timer == 0;
    const bool shaders = gl_caps.fragment_shader != 0;

    // The rider as drawn, leaning back near the bar; the bodies stay as the
    // simulation left them.
    static rider_drawn_pose pose;
    rider_drawn_pose_of(b, &pose);
    bikedraw_trace.lean = pose.lean;

    glEnable(GL_LIGHTING);
    const float white[4] = {1, 1, 1, rider_draw_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, rider_draw_alpha);

    const rigid frame = {p.frame_model, b->bodies[BIKE_FRAME], BIKEDRAW_FRAME};
    const rigid fork_upper = {p.fork_upper_model, b->bodies[BIKE_STEERING], BIKEDRAW_FORK_UPPER};
    const rigid fork_lower = {p.fork_lower_model, b->bodies[BIKE_FORK_LOWER], BIKEDRAW_FORK_LOWER};
    const rigid swingarm = {p.swingarm_model, b->bodies[BIKE_SWINGARM], BIKEDRAW_SWINGARM};
    const rigid front_wheel = {p.front_wheel_model, b->bodies[BIKE_FRONT_WHEEL], BIKEDRAW_FRONT_WHEEL};
    const rigid rear_wheel = {p.rear_wheel_model, b->bodies[BIKE_REAR_WHEEL], BIKEDRAW_REAR_WHEEL};
    const rigid front_plate = {p.front_plate_model, b->bodies[BIKE_STEERING], BIKEDRAW_FRONT_PLATE};
    const rigid side_plates = {p.side_plates_model, b->bodies[BIKE_FRAME], BIKEDRAW_SIDE_PLATES};

    // Lit pass.
    bikedraw_bind_maps(p.bike_texture, p.bike_normal_map, p.bike_specular_map);
    draw_rigid_lit(frame);
    draw_rigid_lit(fork_upper);
    draw_rigid_lit(fork_lower);
    if (!F)
        draw_rigid_lit(swingarm);
    bikedraw_bind_maps(p.wheel_texture, p.wheel_normal_map, p.wheel_specular_map);
    draw_rigid_lit(front_wheel);
    if (!F)
        draw_rigid_lit(rear_wheel);

    static skin_frame skin;
    const bool rider = viewer_mode != VIEWER_MODE_HIDDEN && p.rider_body_model;
    model* body_model = viewer_mode == VIEWER_MODE_INSIDE && p.rider_body_fp_model ? p.rider_body_fp_model
                                                                                  : p.rider_body_model;
    const int body_part = body_model == p.rider_body_fp_model && body_model != p.rider_body_model
                              ? BIKEDRAW_RIDER_BODY_FP
                              : BIKEDRAW_RIDER_BODY;
    // The bones are posed here; a bike with a rider plate but no body model
    // poses the plate the same way.
    rider_skin_arrays(&pose.bones, rider_rest_bones(&b->info), pose.pos, pose.rot, skin.pivots,
                      skin.translations, skin.matrices);
    if (rider) {
        bikedraw_bind_maps(p.gear_texture, p.gear_normal_map, p.gear_specular_map);
        draw_skinned(body_model, pose, skin, body_part, 0, eye);
    }
    float head_pos[3], head_rot[9];
    head_pose(pose.head, head_pos, head_rot);
    if (viewer_mode == VIEWER_MODE_OUTSIDE && p.head_model) {
        bikedraw_bind_maps(p.helmet_texture, p.helmet_normal_map, p.helmet_specular_map);
        push_pose(head_pos, head_rot);
        model_draw_lit_simple(p.head_model, head_pos);
        glPopMatrix();
        bikedraw_trace.drawn[BIKEDRAW_HEAD] = 1;
        bikedraw_trace.lit_slots[BIKEDRAW_HEAD] = shader_slots.current;
    }
    bikedraw_bind_maps(p.number_texture, 0, 0);
    draw_rigid_lit(front_plate);
    draw_rigid_lit(side_plates);
    if (viewer_mode == VIEWER_MODE_OUTSIDE)
        draw_skinned(p.rider_plate_model, pose, skin, BIKEDRAW_RIDER_PLATE, 0, eye);

    glDisable(GL_LIGHTING);
    if (shaders)
        unit_off(1);

    // Reflection pass: each group binds its normal map once, before its
    // first reflective part.
    glBindTexture(GL_TEXTURE_2D, track_lighting.sky_env);
    render_stats.texture_binds++;
    auto group = [&](unsigned normal, std::initializer_list<const rigid*> parts) {
        bool bound = false;
        for (const rigid* r : parts) {
            if (!r->m || !model_has_reflection(r->m))
                continue;
            if (!bound)
                bikedraw_bind_maps2(normal);
            bound = true;
            draw_rigid_env(*r, eye);
        }
    };
    if (F)
        group(p.bike_normal_map, {&frame, &fork_upper});
    else
        group(p.bike_normal_map, {&frame, &fork_upper, &fork_lower, &swingarm});
    if (!F)
        group(p.wheel_normal_map, {&front_wheel, &rear_wheel});
    if (rider && model_has_reflection(body_model)) {
        bikedraw_bind_maps2(p.gear_normal_map);
        draw_skinned(body_model, pose, skin, body_part, 1, eye);
    }
    if (viewer_mode == VIEWER_MODE_OUTSIDE && p.head_model && model_has_reflection(p.head_model)) {
        bikedraw_bind_maps2(p.helmet_normal_map);
        push_pose(head_pos, head_rot);
        model_draw_reflection_simple(p.head_model, eye, head_pos, head_rot);
        glPopMatrix();
        bikedraw_trace.drawn[BIKEDRAW_HEAD] = 2;
    }
    group(0, {&front_plate, &side_plates});
    if (viewer_mode == VIEWER_MODE_OUTSIDE && p.rider_plate_model &&
        model_has_reflection(p.rider_plate_model)) {
        bikedraw_bind_maps2(0);
        draw_skinned(p.rider_plate_model, pose, skin, BIKEDRAW_RIDER_PLATE, 1, eye);
    }

    if (shaders) {
        unit_off(2);
        unit_off(1);
        shader_use(SHADER_FIXED);
    }

    if (render_settings.debug_level >= 2) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        const util_array& path = b->ap.robot_path;
        glBegin(GL_QUADS);
        for (int i = 0; i < path.count; i++) {
            const line_sample* s = (const line_sample*)util_array_at(&path, i);
            const float pt[3] = {s->x, s->y, s->z};
            static const float white3[3] = {1, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f},
                               blue[3] = {0.5f, 0.5f, 1};
            if (i == b->ap.path_index)
                bikedraw_debug_markers(pt, white3, 0.25f);
            else
                bikedraw_debug_markers(pt, s->speed >= 0 ? grey : blue, 0.125f);
        }
        glEnd();
        glEnable(GL_TEXTURE_2D);
    }
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}

void bikedraw_wire_hooks(void)
{
    render_hooks.draw_rider = [](bike* b, int, const float eye[3], int viewer_mode) {
        bikedraw_bike(b, viewer_mode, eye);
    };
    render_hooks.draw_track_objects = render_track_objects;
    render_hooks.draw_flare = render_lens_flare;
}
