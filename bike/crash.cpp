#include "bike/crash.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/bike_step.h"
#include "bike/body_math.h"
#include "bike/physics_world.h"
#include "bike/rider_pose.h"
#include "bike/sim_clock.h"
#include "bike/steering.h"
#include "bike/tcol.h"

namespace {

const float tick_h = (float)sim_tick_length;

v3 rider_rest_point(const bike* b)
{
    return v3_of(b->info.rider_pos) - v3_of(b->info.frame_pos);
}

// The rider's shape against one of his own bike's parts, with joints.
void rider_against(bike* b, collision_shape* part, dBodyID part_body)
{
    collision_shape* rider_shape = b->parts.rider_shape;
    if (!rider_shape || !part)
        return;
    dBodyID rider = b->bodies[BIKE_RIDER];
    float rp[3], rr[9], pp[3], pr[9];
    bike_body_pose(rider, rp, rr);
    bike_body_pose(part_body, pp, pr);
    tcol_shape_vs_shape(rider_shape, rider, rp, rr, part, part_body, pp, pr, TCOL_MODE_JOINT);
}

} // namespace

void bike_begin_crash(bike* b)
{
    if (b->crash_timer > 0)
        return;
    dJointAttach(b->joints[BIKE_JOINT_RIDER], nullptr, nullptr);
    // The feet leave from where the pose shows them, with the rider's own
    // motion there.
    rider_feet f = rider_foot_targets(b);
    dBodyID rider = b->bodies[BIKE_RIDER];
    v3_store(b->left_foot, f.point[0]);
    v3_store(b->right_foot, f.point[1]);
    v3_store(b->left_foot_vel, body_world_point_vel(rider, f.point[0]));
    v3_store(b->right_foot_vel, body_world_point_vel(rider, f.point[1]));
    b->crash_timer = bike_crash_length;
    b->crash_ticks = 0;
}

void bike_check_crash(bike* b)
{
    if (b->crash_timer != 0)
        return;
    if (b->recovery_counter > 0)
        return;
    dBodyID rider = b->bodies[BIKE_RIDER], frame = b->bodies[BIKE_FRAME];
    v3 v = body_lin_vel(rider);

    // The seat moving away from under the rider, or into him.
    v3 dv = v - body_world_point_vel(frame, body_pos(rider));
    if (len2(dv) >= bike_crash_seat_speed * bike_crash_seat_speed) {
        bike_begin_crash(b);
        return;
    }

    // The mean acceleration over the last four ticks, gravity added back.
    int slot = race_clock.tick % 4;
    if (slot < 0)
        slot += 4;
    v3 a = (v - v3_of(b->rider_vel_ring[slot])) * (0.25f / tick_h) + v3{0, 32, 0};
    if (len2(a) >= bike_crash_acceleration * bike_crash_acceleration)
        bike_begin_crash(b);
}

void bike_crash_step(bike* b)
{
    if (b->crash_timer <= 0)
        return;
    const bike_info* t = &b->info;
    dBodyID rider = b->bodies[BIKE_RIDER], steering = b->bodies[BIKE_STEERING];

    if (body_speed2(rider) >= bike_crash_rest_speed * bike_crash_rest_speed) {
        // Hands tied to the grips.
        float rest = (t->limb_lengths[0] + t->limb_lengths[1]) * 0.875f;
        for (int s = 0; s < 2; s++)
            bike_spring_points(rider, v3_of(t->hand_points[s]), steering,
                               v3_of(t->grip_points[s]), rest);
        // The throw backward off the bike, on the crash's first tick only:
        // the timer stands still while the rider slides, so it cannot tell
        // the first tick by itself.
        if (b->crash_ticks == 0)
            bike_spring_points(rider, v3{0, t->hip_points[1][1], t->hip_points[1][2]}, steering,
                               v3{0, t->grip_points[1][1], t->grip_points[1][2] + 10}, 8);
        // The rider tumbles against his own frame and fork.
        rider_against(b, b->parts.frame_shape, b->bodies[BIKE_FRAME]);
        rider_against(b, b->parts.fork_upper_shape, steering);
    } else {
        b->crash_timer--;
    }
    if (b->crash_timer < bike_crash_length)
        bike_crash_limbs(b);
    if (b->crash_timer <= 0) {
        b->crash_timer = 0;
        bike_reattach_rider(b);
    }
}

void bike_crash_limbs(bike* b)
{
    const bike_info* t = &b->info;
    dBodyID rider = b->bodies[BIKE_RIDER], frame = b->bodies[BIKE_FRAME];

    // A triangle of springs, 5 ft long when the count starts and 0 from
    // timer 128 on, draws the rider back onto the seat upright.
    float r = 5 * clampf((float)(b->crash_timer - 128) / 384, 0, 1);
    v3 o = rider_rest_point(b);
    bike_spring_points(frame, o, rider, v3{0, 0, 0}, r);
    bike_spring_points(frame, o + v3{-5, 10, 0}, rider, v3{-5, 10, 0}, r);
    bike_spring_points(frame, o + v3{5, 10, 0}, rider, v3{5, 10, 0}, r);

    // The foot of the high side steps over toward 3 ft above its peg.
    if (b->crash_timer <= bike_crash_step_over) {
        int left = bike_lean_angle(frame) < 0;
        const float* peg = t->peg_points[left ? 0 : 1];
        v3 target = body_point(frame, v3_of(peg) + v3{0, 3, 1});
        float* foot = left ? b->left_foot : b->right_foot;
        float* vel = left ? b->left_foot_vel : b->right_foot_vel;
        v3 D = (target - v3_of(foot)) * 32;
        float l = len(D);
        if (l > 1)
            D = D * (1.0f / l);
        if (v3_finite(D))
            v3_store(vel, D * 4);
    }
}

void bike_reattach_rider(bike* b)
{
    bike_attach_rider(b);
}
