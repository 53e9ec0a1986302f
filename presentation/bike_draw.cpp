// One bike and rider in the race view: the rigid parts at their bodies, the
// skinned rider at his drawn pose, the helmet at the head frame, the
// number plates, then the reflection pass.
#include "presentation/bike_draw.h"

#include <cmath>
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
int bikedraw_culling = 1;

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

// The view's six clip planes in world coordinates, from the matrices the
// scene left for the riders (projection times model-view), each normalised
// so that a distance can be compared with a radius.
struct view_planes {
    bool known;
    float p[6][4];
};
view_planes planes;

void take_view_planes()
{
    planes.known = false;
    if (!gl_caps.context)
        return;
    float P[16], M[16], C[16];
    glGetFloatv(GL_PROJECTION_MATRIX, P);
    glGetFloatv(GL_MODELVIEW_MATRIX, M);
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            C[4 * c + r] = P[r] * M[4 * c] + P[4 + r] * M[4 * c + 1] + P[8 + r] * M[4 * c + 2] +
                           P[12 + r] * M[4 * c + 3];
    // Rows of the combined matrix: w + x, w - x, w + y, w - y, w + z, w - z.
    for (int i = 0; i < 6; i++) {
        const int row = i / 2;
        const float sign = (i % 2) ? -1.0f : 1.0f;
        float* q = planes.p[i];
        for (int c = 0; c < 4; c++)
            q[c] = C[4 * c + 3] + sign * C[4 * c + row];
        const float l = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        if (!(l > 0) || !std::isfinite(l))
            return;  // a degenerate view: everything is drawn
        for (int c = 0; c < 4; c++)
            q[c] /= l;
    }
    planes.known = true;
}

// False only when the sphere lies wholly outside one clip plane; anything
// not finite counts as in view.
bool in_view(const float c[3], float radius)
{
    if (!planes.known)
        return true;
    for (const auto& q : planes.p)
        if (q[0] * c[0] + q[1] * c[1] + q[2] * c[2] + q[3] < -radius)
            return false;
    return true;
}

// How far a 3x3 matrix (row-major) can stretch a vector: 1 (and a hair) for a
// rotation, else the Frobenius norm, which is never less.
float stretch_of(const float m[9])
{
    float f = 0;
    for (int i = 0; i < 9; i++)
        f += m[i] * m[i];
    bool rotation = true;
    for (int a = 0; a < 3 && rotation; a++)
        for (int b = a; b < 3; b++) {
            const float d = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
            if (fabsf(d - (a == b ? 1.0f : 0.0f)) > 1e-3f) {
                rotation = false;
                break;
            }
        }
    return rotation ? 1.002f : sqrtf(f);
}

// A rigid model at a pose: its bounding sphere taken to the world.
bool model_in_view(model* m, const float pos[3], const float rot[9])
{
    if (!planes.known)
        return true;
    const float* b = model_bound(m);
    float c[3];
    for (int r = 0; r < 3; r++)
        c[r] = pos[r] + rot[3 * r] * b[0] + rot[3 * r + 1] * b[1] + rot[3 * r + 2] * b[2];
    return in_view(c, b[3] * stretch_of(rot));
}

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

void body_pose(dBodyID body, float rot[9], float pos[3])
{
    const dReal* p = dBodyGetPosition(body);
    const dReal* R = dBodyGetRotation(body);
    for (int r = 0; r < 3; r++) {
        pos[r] = (float)p[r];
        for (int c = 0; c < 3; c++)
            rot[3 * r + c] = (float)R[4 * r + c];
    }
}

// The slot bikedraw_bind_maps selects for these maps.
int lit_slot_for(unsigned normal, unsigned specular)
{
    if (!gl_caps.fragment_shader)
        return shader_slots.current;
    return normal && specular ? SHADER_NORM_SPEC_LIT : (normal ? SHADER_NORM_LIT : SHADER_LIT);
}

// A part of this bike's drawing: its model, where it is drawn, its trace
// entry, and whether any of it can be in view. A part out of view goes
// through the drawing's choices (and the trace) but sends nothing to GL: it
// would give no pixel.
struct part_draw {
    model* m;
    int part;
    float pos[3], rot[9];
    bool seen;
};

part_draw rigid_part(model* m, dBodyID body, int part)
{
    part_draw d = {m, part, {}, {}, false};
    body_pose(body, d.rot, d.pos);
    d.seen = m && model_in_view(m, d.pos, d.rot);
    return d;
}

// The skinned rider's arrays of this frame.
struct skin_frame {
    float pivots[27], translations[27], matrices[81];
};

bool skinned_in_view(model* m, const rider_drawn_pose& pose, const rider_bones& rest)
{
    if (!planes.known)
        return true;
    float centre[3], radius;
    return !bikedraw_skinned_sphere(m, pose, rest, centre, &radius) || in_view(centre, radius);
}

part_draw skinned_part(model* m, int part, const rider_drawn_pose& pose, const rider_bones& rest)
{
    part_draw d = {m, part, {}, {}, false};
    memcpy(d.pos, pose.pos, sizeof d.pos);
    memcpy(d.rot, pose.rot, sizeof d.rot);
    d.seen = m && skinned_in_view(m, pose, rest);
    return d;
}

// The lit drawing of a part; `bones` for a skinned one.
void draw_lit(const part_draw& d, int slot, const skin_frame* bones)
{
    if (!d.m)
        return;
    bikedraw_trace.drawn[d.part] = 1;
    bikedraw_trace.lit_slots[d.part] = slot;
    if (!d.seen) {
        bikedraw_trace.culled++;
        return;
    }
    push_pose(d.pos, d.rot);
    if (bones)
        model_draw_lit(d.m, d.pos, bones->pivots, bones->translations, bones->matrices, RIDER_BONE_COUNT);
    else
        model_draw_lit_simple(d.m, d.pos);
    glPopMatrix();
}

void draw_env(const part_draw& d, const float eye[3], const skin_frame* bones)
{
    if (!d.m || !model_has_reflection(d.m))
        return;
    bikedraw_trace.drawn[d.part] = 2;
    if (!d.seen) {
        bikedraw_trace.culled++;
        return;
    }
    push_pose(d.pos, d.rot);
    if (bones)
        model_draw_reflection(d.m, eye, d.pos, d.rot, bones->pivots, bones->translations, bones->matrices,
                              RIDER_BONE_COUNT);
    else
        model_draw_reflection_simple(d.m, eye, d.pos, d.rot);
    glPopMatrix();
}

bool any_seen(std::initializer_list<const part_draw*> parts, bool reflective)
{
    for (const part_draw* d : parts)
        if (d && d->seen && (!reflective || model_has_reflection(d->m)))
            return true;
    return false;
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
    body_pose(body, rotation, position);
    push_pose(position, rotation);
}

// A skinned vertex is a weighted mean of its bones' images, and bone j
// moves a rest vertex v to A_j A0_j^T (v - r_j) + P_j: so the figure lies
// within |P_j - C| + |v - r_j| of any point C for some bone j, and every rest
// vertex within the model's rest sphere (c0, radius) of c0.
bool bikedraw_skinned_sphere(model* m, const rider_drawn_pose& pose, const rider_bones& rest,
                             float centre[3], float* radius)
{
    if (!m)
        return false;
    for (const model* level = m; level; level = level->next_lod)
        for (const model* mesh = level; mesh; mesh = mesh->next)
            if (mesh->weights_per_vertex != RIDER_BONE_COUNT)
                return false;  // not posed by the bones: drawn as it stands
    const float* b = model_bound(m);
    const v3 c0 = {b[0], b[1], b[2]};
    v3 C = {0, 0, 0};
    for (int j = 0; j < RIDER_BONE_COUNT; j++)
        C = C + pose.bones.pivot[j];
    C = C * (1.0f / (float)RIDER_BONE_COUNT);
    float r = 0;
    for (int j = 0; j < RIDER_BONE_COUNT; j++) {
        float A[9], A0[9];
        for (int c = 0; c < 3; c++) {
            const v3 a = pose.bones.axes[j][c], a0 = rest.axes[j][c];
            A[c] = a.x, A[3 + c] = a.y, A[6 + c] = a.z;
            A0[c] = a0.x, A0[3 + c] = a0.y, A0[6 + c] = a0.z;
        }
        r = fmaxf(r, len(pose.bones.pivot[j] - C) +
                         stretch_of(A) * stretch_of(A0) * (b[3] + len(c0 - rest.pivot[j])));
    }
    centre[0] = C.x, centre[1] = C.y, centre[2] = C.z;
    // Not finite (a broken pose): no sphere, so never left out.
    *radius = r;
    return r >= 0 && std::isfinite(r) && v3_finite(C);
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
    if (bikedraw_culling)
        take_view_planes();
    else
        planes.known = false;
    const bike_parts& p = b->parts;
    const int F = viewer_mode != VIEWER_MODE_OUTSIDE && b->crash_timer == 0;
    const bool shaders = gl_caps.fragment_shader != 0;

    // The rider as drawn, leaning back near the bar; the bodies stay as the
    // simulation left them.
    static rider_drawn_pose pose;
    rider_drawn_pose_of(b, &pose);
    bikedraw_trace.lean = pose.lean;
    const rider_bones& rest = *rider_rest_bones(&b->info);

    glEnable(GL_LIGHTING);
    const float white[4] = {1, 1, 1, rider_draw_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, rider_draw_alpha);

    // What this viewer mode draws (none: not drawn).
    auto pick = [](bool drawn, const part_draw& d) { return drawn ? &d : nullptr; };
    const part_draw frame = rigid_part(p.frame_model, b->bodies[BIKE_FRAME], BIKEDRAW_FRAME);
    const part_draw fork_upper = rigid_part(p.fork_upper_model, b->bodies[BIKE_STEERING], BIKEDRAW_FORK_UPPER);
    const part_draw fork_lower = rigid_part(p.fork_lower_model, b->bodies[BIKE_FORK_LOWER], BIKEDRAW_FORK_LOWER);
    const part_draw swingarm = rigid_part(F ? nullptr : p.swingarm_model, b->bodies[BIKE_SWINGARM], BIKEDRAW_SWINGARM);
    const part_draw front_wheel =
        rigid_part(p.front_wheel_model, b->bodies[BIKE_FRONT_WHEEL], BIKEDRAW_FRONT_WHEEL);
    const part_draw rear_wheel =
        rigid_part(F ? nullptr : p.rear_wheel_model, b->bodies[BIKE_REAR_WHEEL], BIKEDRAW_REAR_WHEEL);
    const part_draw front_plate = rigid_part(p.front_plate_model, b->bodies[BIKE_STEERING], BIKEDRAW_FRONT_PLATE);
    const part_draw side_plates = rigid_part(p.side_plates_model, b->bodies[BIKE_FRAME], BIKEDRAW_SIDE_PLATES);

    const bool rider = viewer_mode != VIEWER_MODE_HIDDEN && p.rider_body_model;
    model* body_model = viewer_mode == VIEWER_MODE_INSIDE && p.rider_body_fp_model ? p.rider_body_fp_model
                                                                                  : p.rider_body_model;
    const int body_part = body_model == p.rider_body_fp_model && body_model != p.rider_body_model
                              ? BIKEDRAW_RIDER_BODY_FP
                              : BIKEDRAW_RIDER_BODY;
    const part_draw body = skinned_part(rider ? body_model : nullptr, body_part, pose, rest);
    const bool outside = viewer_mode == VIEWER_MODE_OUTSIDE;
    const part_draw rider_plate =
        skinned_part(outside ? p.rider_plate_model : nullptr, BIKEDRAW_RIDER_PLATE, pose, rest);
    part_draw head = {outside ? p.head_model : nullptr, BIKEDRAW_HEAD, {}, {}, false};
    head_pose(pose.head, head.pos, head.rot);
    head.seen = head.m && model_in_view(head.m, head.pos, head.rot);

    // Lit pass; a group whose parts are all out of view binds nothing.
    auto lit_group = [&](unsigned diffuse, unsigned normal, unsigned specular,
                         std::initializer_list<const part_draw*> parts, const skin_frame* bones) {
        if (any_seen(parts, false))
            bikedraw_bind_maps(diffuse, normal, specular);
        const int slot = lit_slot_for(normal, specular);
        for (const part_draw* d : parts)
            if (d)
                draw_lit(*d, slot, bones);
    };
    lit_group(p.bike_texture, p.bike_normal_map, p.bike_specular_map, {&frame, &fork_upper, &fork_lower, &swingarm},
              nullptr);
    lit_group(p.wheel_texture, p.wheel_normal_map, p.wheel_specular_map, {&front_wheel, &rear_wheel}, nullptr);

    // The bones are posed here; a bike with a rider plate but no body model
    // poses the plate the same way.
    static skin_frame skin;
    if (body.seen || rider_plate.seen)
        rider_skin_arrays(&pose.bones, &rest, pose.pos, pose.rot, skin.pivots, skin.translations,
                          skin.matrices);
    lit_group(p.gear_texture, p.gear_normal_map, p.gear_specular_map, {&body}, &skin);
    lit_group(p.helmet_texture, p.helmet_normal_map, p.helmet_specular_map, {&head}, nullptr);
    lit_group(p.number_texture, 0, 0, {&front_plate, &side_plates}, nullptr);
    if (rider_plate.m) {
        // The rider plate shares the number texture with the other plates.
        if (rider_plate.seen && !any_seen({&front_plate, &side_plates}, false))
            bikedraw_bind_maps(p.number_texture, 0, 0);
        draw_lit(rider_plate, lit_slot_for(0, 0), &skin);
    }

    glDisable(GL_LIGHTING);
    if (shaders)
        unit_off(1);

    // Reflection pass: each group binds its normal map once, before its
    // first reflective part in view.
    const bool fork_lower_env = !F;
    const std::initializer_list<const part_draw*> env_parts = {
        &frame, &fork_upper, pick(fork_lower_env, fork_lower), &swingarm, pick(!F, front_wheel), &rear_wheel,
        &body, &head, &front_plate, &side_plates, &rider_plate};
    if (any_seen(env_parts, true)) {
        glBindTexture(GL_TEXTURE_2D, track_lighting.sky_env);
        render_stats.texture_binds++;
    }
    auto env_group = [&](unsigned normal, std::initializer_list<const part_draw*> parts, const skin_frame* bones) {
        if (any_seen(parts, true))
            bikedraw_bind_maps2(normal);
        for (const part_draw* d : parts)
            if (d)
                draw_env(*d, eye, bones);
    };
    env_group(p.bike_normal_map, {&frame, &fork_upper, pick(fork_lower_env, fork_lower), &swingarm}, nullptr);
    env_group(p.wheel_normal_map, {pick(!F, front_wheel), &rear_wheel}, nullptr);
    env_group(p.gear_normal_map, {&body}, &skin);
    env_group(p.helmet_normal_map, {&head}, nullptr);
    env_group(0, {&front_plate, &side_plates}, nullptr);
    env_group(0, {&rider_plate}, &skin);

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
