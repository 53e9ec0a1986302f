/*
 * Moves a crashed rider's feet as two free points: each tick moves them by their velocity, adds
 * gravity, then applies the ground, leg reach and hip plane limits in turn. The reach and plane
 * limits correct point and velocity together, giving the velocity the rider body's own motion in
 * the limited direction, and leave both as they were if the result is not finite. Outside a crash
 * the step just decays the dab amount and clears the tick count.
 */
#include "bike/rider_feet.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/physics_world.h"
#include "track/ground.h"

namespace {

const float tick_h = (float)sim_tick_length;

// The feet rest this far above the ground.
const float foot_clearance = 0.25f;

const int limit_passes = 8;

// A foot below its clearance over the ground is put on it and stops.
void on_ground(float* foot, float* vel)
{
    float ground = terrain_height_at(current_ground, foot[0], foot[2]) + foot_clearance;
    if (foot[1] < ground) {
        foot[1] = ground;
        vel[0] = vel[1] = vel[2] = 0;
    }
}

void one_foot(bike* b, float* foot, float* vel, v3 hip, float reach, v3 plane_point, v3 down)
{
    dBodyID rider = b->bodies[BIKE_RIDER];
    vel[1] -= 32 * tick_h;
    float c[3], q[3], n[3];
    v3_store(c, hip);
    v3_store(q, plane_point);
    v3_store(n, down);
    // Each limit can undo another (the plane pushing a foot into the
    // ground or out of reach), so they are applied in turn until they
    // agree, and the ground has the last word.
    for (int pass = 0; pass < limit_passes; pass++) {
        on_ground(foot, vel);
        // Damped in the first pass only: doing it in all eight would leave about 0.6 of the speed
        // instead of 0.9375.
        if (pass == 0)
            for (int k = 0; k < 3; k++)
                vel[k] *= 0.9375f;
        riderfeet_limit_distance(rider, c, reach, foot, vel);
        riderfeet_limit_plane(rider, q, n, foot, vel);
    }
    on_ground(foot, vel);
}

} // namespace

void riderfeet_step(bike* b)
{
    float& dab = b->inputs.dab_amount;
    // Falls by 4 a second, so a dab of 1 is gone after 32 ticks.
    dab = fmaxf(dab - 4 * tick_h, 0);
    if (b->crash_timer <= 0) {
        b->crash_ticks = 0;
        return;
    }
    // Stops at 2^30, so the count cannot overflow.
    if (b->crash_ticks < 1 << 30)
        b->crash_ticks++;

    for (int k = 0; k < 3; k++) {
        b->left_foot[k] += b->left_foot_vel[k] * tick_h;
        b->right_foot[k] += b->right_foot_vel[k] * tick_h;
    }
    const bike_info* t = &b->info;
    dBodyID rider = b->bodies[BIKE_RIDER];
    v3 hip_l = body_point(rider, v3_of(t->hip_points[0]));
    v3 hip_r = body_point(rider, v3_of(t->hip_points[1]));
    float reach = t->limb_lengths[2] + t->limb_lengths[3];
    v3 down = -body_axis(rider, 1);
    // Both feet share this plane, set from the first hip.
    v3 plane_point = hip_l + down;
    one_foot(b, b->left_foot, b->left_foot_vel, hip_l, reach, plane_point, down);
    one_foot(b, b->right_foot, b->right_foot_vel, hip_r, reach, plane_point, down);
}

void riderfeet_limit_distance(dBodyID body, const float centre[3], float radius, float point[3],
                              float velocity[3])
{
    v3 c = v3_of(centre), p = v3_of(point), v = v3_of(velocity);
    v3 e = p - c;
    float l = len(e);
    // The negated test also catches NaN, and a point at the centre, which has no direction to be
    // moved along.
    if (l < radius || !(l > 0))
        return;
    v3 u = e * (1.0f / l);
    v3 w = body_world_point_vel(body, c);
    v3 np = c + u * radius;
    // With u = (1, 0, 0), v = (3, 5, 0) and w = (1, 2, 0) this gives (1, 5, 0): motion across the
    // leg is kept.
    v3 nv = v - u * dot(u, v) + u * dot(u, w);
    if (!v3_finite(np) || !v3_finite(nv))
        return;
    v3_store(point, np);
    v3_store(velocity, nv);
}

void riderfeet_limit_plane(dBodyID body, const float plane_point[3], const float normal[3],
                           float point[3], float velocity[3])
{
    v3 q = v3_of(plane_point), n = v3_of(normal), p = v3_of(point), v = v3_of(velocity);
    // With the normal straight down, the plane at height 5 and the foot at 6, s is -1 and the foot
    // goes to 5.
    float s = dot(n, p - q);
    if (!(s < 0))
        return;
    p = p - n * s;
    v3 w = body_world_point_vel(body, p);
    v = v - n * dot(n, v) + n * dot(n, w);
    if (!v3_finite(p) || !v3_finite(v))
        return;
    v3_store(point, p);
    v3_store(velocity, v);
}
