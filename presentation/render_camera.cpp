/*
 * Sets up the projection and turns a rider, a chased bike or a free position into an eye point and
 * a 3x3 axes array, which render_world then draws from. The axes are stored by rows, with right,
 * up and back as columns, so the view looks along minus the third column. Each view function also
 * sets the shared camera_state.velocity before it draws. render_set_projection publishes
 * view_tangents, which overlays use to find the window's edges at distance 1.
 */
#include <cmath>
#include <cstdio>
#include "bike/bike.h"
#include "platform/volp_gl.h"
#include "platform/volp_log.h"
#include "presentation/render_world.h"
#include "track/ground.h"

// The projection and the three cameras.

camera_record camera_state;
// Usable before the first render_set_projection call: a 90 degree view at 4:3.
view_tangents_record view_tangents = {1.0f, 0.75f};
int render_window_size[2] = {640, 480};

namespace {

// The result must not share storage with an input, because out is written while a and b are still
// being read.
void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void set_columns(float axes[9], const float right[3], const float up[3], const float back[3])
{
    for (int r = 0; r < 3; r++) {
        axes[r * 3 + 0] = right[r];
        axes[r * 3 + 1] = up[r];
        axes[r * 3 + 2] = back[r];
    }
}

}  // namespace

// The field of view is the horizontal angle of a 4:3 window. A wider window keeps the vertical
// tangent and gains at the sides: 90 degrees at 1600x900 gives ty 0.75 and tx 1.333. A narrower
// one keeps the horizontal tangent and gains height: 600x600 gives 1 and 1.
void render_projection_tangents(float fov, float width, float height, float* tx, float* ty)
{
    // Dividing by 360 instead of 180 halves the angle while converting it to radians.
    const double a = fov * M_PI / 360.0;
    // Written as negated tests so that NaN also falls back to 4:3.
    if (!(width > 0) || !(height > 0))
        width = 4, height = 3;
    if (width / height > 4.0f / 3.0f) {
        *ty = (float)(tan(a) * 0.75);
        *tx = width / height * *ty;
    } else {
        *tx = (float)tan(a);
        *ty = *tx * height / width;
    }
}

void render_set_projection(float width, float height)
{
    float tx, ty;
    render_projection_tangents(render_settings.fov, width, height, &tx, &ty);
    view_tangents = {tx, ty};
    glViewport(0, 0, (int)width, (int)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The planes are given at the near distance 0.25, so the tangents are scaled by it; at
    // distance 1 the half sizes are tx and ty again.
    glFrustum(-0.25 * tx, 0.25 * tx, -0.25 * ty, 0.25 * ty, 0.25, 5000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Places the eye in the body's frame and carries it to the world. R has rows of four values, as
// ODE stores rotations, hence the stride of 4 against 3 in axes.
void render_rider_eye(const dReal* pos, const dReal* R, float h, float eye[3], float axes[9])
{
    // h blends from A at 0 to B at 1 without a clamp; 0.5 gives about (0, 0.779, -0.797).
    const double A[3] = {0, 0.5, -0.4}, B[3] = {0, 1.058383, -1.1933695};
    double local[3];
    for (int c = 0; c < 3; c++)
        local[c] = A[c] + h * (B[c] - A[c]);
    for (int r = 0; r < 3; r++) {
        eye[r] = (float)(pos[r] + R[r * 4 + 0] * local[0] + R[r * 4 + 1] * local[1] + R[r * 4 + 2] * local[2]);
        for (int c = 0; c < 3; c++)
            axes[r * 3 + c] = (float)R[r * 4 + c];
    }
}

// Turns up and back about the right axis. Positive degrees look down: at 90 the back axis becomes
// the old up.
void render_pitch_axes(float axes[9], float degrees)
{
    const double p = degrees * M_PI / 180.0;
    const float c = (float)cos(p), s = (float)sin(p);
    for (int r = 0; r < 3; r++) {
        // Both old values are saved first, since the second line needs the up value that the first
        // overwrites.
        const float up = axes[r * 3 + 1], back = axes[r * 3 + 2];
        axes[r * 3 + 1] = up * c - back * s;
        axes[r * 3 + 2] = up * s + back * c;
    }
}

// Indexes 0, 3, 6 are the right column and 2, 5, 8 the back column. The return value is
// snprintf's: the full length, even if the line was cut to size.
int render_orientation_line(char* out, int size, float t, const float eye[3], const float axes[9])
{
    return snprintf(out, (size_t)size, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", t,
                    eye[0], eye[1], eye[2], axes[0], axes[3], axes[6], axes[2], axes[5], axes[8]);
}

void render_view(dBodyID body, int viewer_slot)
{
    float eye[3], axes[9];
    render_rider_eye(dBodyGetPosition(body), dBodyGetRotation(body), render_settings.first_person_height, eye,
                     axes);
    // Printed before the pitch is applied, so the line holds the body's own orientation and not
    // the tilted view.
    if (render_settings.print_orientation) {
        char line[512];
        render_orientation_line(line, sizeof line, (float)render_input.tick * render_input.tick_length, eye,
                                axes);
        // Standard output carries the video stream while it records.
        if (render_settings.orientation_to_log) {
            volp_log("%s", line);
        } else {
            fputs(line, stdout);
            fflush(stdout);
        }
    }
    render_pitch_axes(axes, render_settings.first_person_angle);
    const dReal* v = dBodyGetLinearVel(body);
    camera_state.velocity[0] = (float)v[0];
    camera_state.velocity[1] = (float)v[1];
    camera_state.velocity[2] = (float)v[2];
    render_world(eye, axes, viewer_slot);
}

// Picks the heading the chase camera follows. Up to speed 10 it is F, from 30 on the velocity, and
// between them a blend: 20 gives f = 0.5, the midpoint. The result has no fixed length;
// render_chase_eye normalises it.
void render_chase_direction(const float F[3], const float v[3], int rigid, float d[3])
{
    d[1] = 0;
    if (rigid) {
        d[0] = F[0], d[2] = F[2];
        return;
    }
    const float v2 = v[0] * v[0] + v[2] * v[2];
    if (v2 < 900) {
        float f = (sqrtf(v2) - 10) * 0.05f;
        f = f < 0 ? 0 : (f > 1 ? 1 : f);
        d[0] = F[0] + f * (v[0] - F[0]);
        d[2] = F[2] + f * (v[2] - F[2]);
    } else {
        d[0] = v[0], d[2] = v[2];
    }
}

void render_look_at(const float eye[3], const float target[3], float axes[9])
{
    float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    float bl = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    // Eye and target coincide, or a value is NaN: look straight down.
    if (!(bl >= 1e-6f)) {
        back[0] = 0, back[1] = 1, back[2] = 0;
        bl = 1;
    }
    for (float& x : back)
        x /= bl;
    // Straight above or below the target there is no horizontal right.
    float right[3] = {back[2], 0, -back[0]};
    float rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    // The right axis is world up crossed with back, which vanishes on a vertical view. World x is
    // taken instead, so looking down gives up as (0, 0, -1).
    if (!(rl >= 1e-6f)) {
        right[0] = 1, right[2] = 0;
        rl = 1;
    }
    right[0] /= rl, right[2] /= rl;
    float up[3];
    cross(back, right, up);
    const float ul = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    for (float& x : up)
        x /= ul > 0 ? ul : 1;
    set_columns(axes, right, up, back);
}

// Angles in radians. At 0, 0 the view runs along +z with right at -x; a positive q looks up.
void render_free_axes(float y, float q, float axes[9])
{
    const float right[3] = {-cosf(y), 0, sinf(y)};
    const float back[3] = {-sinf(y) * cosf(q), -sinf(q), -cosf(y) * cosf(q)};
    float up[3];
    cross(back, right, up);
    set_columns(axes, right, up, back);
}

// last_dir is both input and output and belongs to the caller, who must keep it between frames and
// start it with a unit direction.
void render_chase_eye(const float look[3], const float o[3], float distance, float height,
                      float (*floor_at)(float x, float z), float last_dir[3], float eye[3], float axes[9])
{
    // The offset's horizontal direction; a bike pointing straight up when
    // slow has none, and the camera keeps the last one.
    const float ox = o[0], oz = o[2];
    const float len = std::sqrt(ox * ox + oz * oz);
    if (len > 1e-6f && std::isfinite(len)) {
        last_dir[0] = ox / len;
        last_dir[1] = 0;
        last_dir[2] = oz / len;
    }
    eye[0] = look[0] + last_dir[0] * distance;
    eye[2] = look[2] + last_dir[2] * distance;
    // The eye stays at least 5 above the floor: look height 2 plus 3 over a floor of 4 gives 9,
    // not 5. Without a floor the huge negative value never wins. It is sampled under the eye, so x
    // and z are set first.
    const float fl = floor_at ? floor_at(eye[0], eye[2]) + 5 : -1e30f;
    eye[1] = std::fmax(look[1] + height, fl);
    render_look_at(eye, look, axes);
}

namespace {

float chase_floor(float x, float z)
{
    return terrain_smoothed_height(current_ground, x, z, 10);
}

// The chase camera's own last direction for render_chase_view.
float chase_last_dir[3] = {0, 0, 1};

}  // namespace

void render_chase_camera(const bike* b, const float centre[3], int spectating, int rigid, float orbit,
                         float distance, float height, float last_dir[3], float eye[3], float axes[9])
{
    dBodyID frame = b->bodies[BIKE_FRAME];
    dVector3 c;
    // centre is given in the frame's own coordinates, so the point looked at turns with the bike.
    dBodyGetRelPointPos(frame, centre[0], centre[1], centre[2], c);
    const float look[3] = {(float)c[0], (float)c[1], (float)c[2]};
    float o[3];
    if (spectating) {
        // A spectator circles the bike: orbit is in radians, and 0 puts the eye on the +z side.
        o[0] = std::sin(orbit), o[1] = 0, o[2] = std::cos(orbit);
    } else {
        const dReal* R = dBodyGetRotation(frame);
        const dReal* lv = dBodyGetLinearVel(frame);
        // Minus the body's z axis, horizontal part only.
        const float F[3] = {(float)-R[2], 0, (float)-R[10]};
        const float v[3] = {(float)lv[0], 0, (float)lv[2]};
        float d[3];
        render_chase_direction(F, v, rigid, d);
        // The offset is opposite to the heading, which puts the eye behind the bike.
        o[0] = -d[0], o[1] = 0, o[2] = -d[2];
    }
    // The floor function reads the ground's heights, so it is passed only when they exist.
    render_chase_eye(look, o, distance, height, current_ground && current_ground->heights ? chase_floor : nullptr,
                     last_dir, eye, axes);
}

void render_chase_view(const bike* b, int spectating, float orbit, float distance, float height)
{
    float eye[3], axes[9];
    render_chase_camera(b, render_settings.chase_center, spectating, render_settings.rigid_camera, orbit, distance,
                        height, chase_last_dir, eye, axes);
    const dReal* lv = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
    // Zero while the world is drawn; the bike's real velocity is stored only after that.
    camera_state.velocity[0] = camera_state.velocity[1] = camera_state.velocity[2] = 0;
    render_world(eye, axes, -1);
    camera_state.velocity[0] = (float)lv[0];
    camera_state.velocity[1] = (float)lv[1];
    camera_state.velocity[2] = (float)lv[2];
}

void render_free_view(const float pos[3], float yaw, float pitch)
{
    float axes[9];
    render_free_axes(yaw, pitch, axes);
    // Stays zero after drawing too, unlike the chase view.
    camera_state.velocity[0] = camera_state.velocity[1] = camera_state.velocity[2] = 0;
    render_world(pos, axes, -1);
}
