#include <cmath>
#include <cstdio>
#include "bike/bike.h"
#include "platform/volp_gl.h"
#include "platform/volp_log.h"
#include "presentation/render_world.h"
#include "track/ground.h"

// The projection and the three cameras.

camera_record camera_state;
view_tangents_record view_tangents = {1.0f, 0.75f};
int render_window_size[2] = {640, 480};

namespace {

void normalise(float v[3], const float fallback[3])
{
    const double l2 = (double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2];
    if (!(l2 > 1e-12) || !std::isfinite(l2)) {
        v[0] = fallback[0], v[1] = fallback[1], v[2] = fallback[2];
        return;
    }
    const float inv = (float)(1.0 / std::sqrt(l2));
    v[0] *= inv, v[1] *= inv, v[2] *= inv;
}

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

void render_projection_tangents(float fov, float width, float height, float* tx, float* ty)
{
    const double a = fov * M_PI / 360.0;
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
    glFrustum(-0.25 * tx, 0.25 * tx, -0.25 * ty, 0.25 * ty, 0.25, 5000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void render_rider_eye(const dReal* pos, const dReal* R, float h, float eye[3], float axes[9])
{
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

void render_pitch_axes(float axes[9], float degrees)
{
    const double p = degrees * M_PI / 180.0;
    const float c = (float)cos(p), s = (float)sin(p);
    for (int r = 0; r < 3; r++) {
        const float up = axes[r * 3 + 1], back = axes[r * 3 + 2];
        axes[r * 3 + 1] = up * c - back * s;
        axes[r * 3 + 2] = up * s + back * c;
    }
}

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
    float right[3] = {back[2], 0, -back[0]};
    static const float x_axis[3] = {1, 0, 0}, z_axis[3] = {0, 0, 1};
    normalise(right, x_axis);
    float up[3];
    cross(back, right, up);
    static const float y_axis[3] = {0, 1, 0};
    normalise(up, y_axis);
    normalise(back, z_axis);
    // Straight above or below the target: right and back from the fallback
    // stay at right angles to up.
    if (fabsf(right[0] * back[0] + right[1] * back[1] + right[2] * back[2]) > 1e-3f)
        cross(right, up, back);
    set_columns(axes, right, up, back);
}

void render_free_axes(float y, float q, float axes[9])
{
    const float right[3] = {-cosf(y), 0, sinf(y)};
    const float back[3] = {-sinf(y) * cosf(q), -sinf(q), -cosf(y) * cosf(q)};
    float up[3];
    cross(back, right, up);
    set_columns(axes, right, up, back);
}

void render_chase_view(const bike* b, int spectating, float orbit, float distance, float height)
{
    dBodyID frame = b->bodies[BIKE_FRAME];
    const float* cc = render_settings.chase_center;
    dVector3 c;
    dBodyGetRelPointPos(frame, cc[0], cc[1], cc[2], c);
    const dReal* R = dBodyGetRotation(frame);
    const dReal* lv = dBodyGetLinearVel(frame);
    float n[3];
    if (spectating) {
        n[0] = sinf(orbit), n[1] = 0, n[2] = cosf(orbit);
    } else {
        const float F[3] = {(float)-R[2], 0, (float)-R[10]};
        const float v[3] = {(float)lv[0], 0, (float)lv[2]};
        float d[3];
        render_chase_direction(F, v, render_settings.rigid_camera, d);
        n[0] = -d[0], n[1] = 0, n[2] = -d[2];
    }
    // A bike pointing straight up and standing still gives no direction:
    // the camera stays on the south side.
    static const float south[3] = {0, 0, 1};
    normalise(n, south);
    const float target[3] = {(float)c[0], (float)c[1], (float)c[2]};
    float eye[3] = {target[0] + distance * n[0], 0, target[2] + distance * n[2]};
    const float above = target[1] + height;
    const float ground_y = current_ground->heights ? terrain_smoothed_height(current_ground, eye[0], eye[2], 10) + 5
                                                   : above;
    eye[1] = above > ground_y ? above : ground_y;
    float axes[9];
    render_look_at(eye, target, axes);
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
    camera_state.velocity[0] = camera_state.velocity[1] = camera_state.velocity[2] = 0;
    render_world(pos, axes, -1);
}
