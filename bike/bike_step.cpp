#include "bike/bike_step.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/contact_joint.h"
#include "bike/crash.h"
#include "bike/dab_support.h"
#include "bike/engine.h"
#include "bike/physics_world.h"
#include "bike/rider_feet.h"
#include "bike/sim_clock.h"
#include "bike/steering.h"

bike_crash_stages bike_crash = {bike_begin_crash, bike_check_crash, bike_crash_step,
                                bike_dab_support, riderfeet_step};

namespace {

// Rider spring and damping settings are scaled by the rider's mass.
const float rider_scale = 16.0f / 75.0f;
// Stiff hold of a rider displaced beyond the reach of his springs.
const float rider_stiff = 2500.0f;
// The fork's air spring over the oil.
const float fork_air = 82.46169f;

// A frictionless soft joint pushing body1 along n by depth.
void soft_joint(dBodyID body1, dBodyID body2, v3 pos, v3 n, float depth, float kp, float kd)
{
    soft_contact c = {};
    c.body1 = body1;
    c.body2 = body2;
    v3_store(c.pos, pos);
    v3_store(c.normal, n);
    c.depth = depth;
    c.mu = 0;
    c.kp = kp;
    c.kd = kd;
    contact_add(&c);
}

// The rider joint's give along its suspension axis.
void rider_joint_softness(bike* b)
{
    dJointID j = b->joints[BIKE_JOINT_RIDER];
    dJointSetHinge2Param(j, dParamSuspensionERP, 0);
    dJointSetHinge2Param(j, dParamSuspensionCFM,
                         1.0 / (b->info.rider_mass * (b->rider_forward_damping * 30 + 5) * rider_scale));
}

} // namespace

void bike_crash_start(bike* b)
{
    if (bike_crash.crash_start)
        bike_crash.crash_start(b);
}

void bike_spring_points(dBodyID a, v3 point_a, dBodyID b, v3 point_b, float rest)
{
    v3 pa = body_point(a, point_a);
    v3 pb = body_point(b, point_b);
    v3 D = pb - pa;
    float l = len(D);
    if (!(l > rest))
        return;
    // The normal is D itself, not of unit length: the joint's pull grows
    // with the distance.
    soft_joint(a, b, pa, D, l - rest, 5000, 500);
}

void bike_pull_toward(dBodyID body, float strength, v3 target)
{
    v3 w = body_lin_vel(body) - target;
    float l = len(w);
    if (!(l >= 0.25f))
        return;
    float a = clampf((l - 0.25f) * 0.8f, 0, 1);
    float s = a * strength / l;
    dBodyAddForce(body, -w.x * s, 0, -w.z * s);
}

void bike_cancel_joint_feedback(bike* b)
{
    if (!(race_clock.tick > 1) || b->crash_timer != 0)
        return;
    v3 p0 = body_pos(b->bodies[BIKE_FRAME]);
    v3 F{0, 0, 0}, M{0, 0, 0};
    for (int i = 0; i < BIKE_JOINT_COUNT; i++) {
        dJointID j = b->joints[i];
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        if (!b1 || !b2)
            return;
        const dJointFeedback* fb = &b->feedback[i];
        v3 f1 = v3_dvec(fb->f1), t1 = v3_dvec(fb->t1);
        v3 f2 = v3_dvec(fb->f2), t2 = v3_dvec(fb->t2);
        F = F + f1 + f2;
        M = M + t1 + t2 + cross(body_pos(b1) - p0, f1) + cross(body_pos(b2) - p0, f2);
    }
    if (!v3_finite(F) || !v3_finite(M))
        return;
    dBodyID frame = b->bodies[BIKE_FRAME];
    dBodyAddForce(frame, -F.x, -F.y, -F.z);
    dBodyAddTorque(frame, -M.x, -M.y, -M.z);
}

void bike_rider_attachment(bike* b)
{
    const bike_info* t = &b->info;
    // A crashed rider is drawn back by the crash's own springs: holding
    // him to his rest point here as well would keep him from ever leaving
    // the seat.
    if (b->crash_timer > 0) {
        rider_joint_softness(b);
        return;
    }
    dBodyID frame = b->bodies[BIKE_FRAME], rider = b->bodies[BIKE_RIDER];
    float m = t->rider_mass;
    v3 U = body_axis(frame, 1);
    v3 B = body_axis(frame, 2);
    v3 P = body_point(frame, v3_of(t->rider_pos) - v3_of(t->frame_pos));
    v3 r = body_pos(rider);
    v3 d = P - r;
    float s = b->inputs.sit_dab;
    float lean = b->inputs.lean;
    float v = dot(d, U);
    float bb = dot(d, B);

    // Fore and aft: the lean input moves the target along the bike.
    float C = clampf(v * (0.5f + 0.5f * s) - lean, -0.75f, 0.75f);
    float e = bb - C;
    float kp, kd;
    if (bb < -0.75f || bb > 0.75f) {
        kp = kd = rider_stiff * m * rider_scale;
    } else {
        kp = (b->rider_forward_spring * 600 + fabsf(e) * 100) * m * rider_scale;
        kd = 0;
    }
    if (kp > 0)
        soft_joint(rider, frame, r, e >= 0 ? B : -B, fabsf(e), kp, kd);

    // Up and down: standing 0.125 ft above the rest point, seated 0.375
    // below it.
    e = v + 0.125f - 0.5f * s;
    if (v > 0.5f || v < -0.75f) {
        kp = kd = rider_stiff * m * rider_scale;
    } else {
        kp = b->rider_vertical_spring * 400 * m * rider_scale;
        kd = b->rider_vertical_damping * 100 * m * rider_scale;
    }
    if (kp + kd > 0)
        soft_joint(rider, frame, r, e >= 0 ? U : -U, fabsf(e), kp, kd);

    rider_joint_softness(b);
}

void bike_suspension_stops(bike* b)
{
    const double hair = 1e-6;
    dJointID fork = b->joints[BIKE_JOINT_FORK];
    const bool fork_tie = dJointGetSliderPosition(fork) == 0 && dJointGetSliderPositionRate(fork) == 0;
    dJointSetSliderParam(fork, dParamHiStop, fork_tie ? hair : 0.0);
    dJointID arm = b->joints[BIKE_JOINT_SWINGARM_PIVOT];
    const bool arm_tie = dJointGetHingeAngle(arm) == 0 && dJointGetHingeAngleRate(arm) == 0;
    dJointSetHingeParam(arm, dParamHiStop, arm_tie ? hair : 0.0);
}

void bike_fork_step(bike* b)
{
    dJointID j = b->joints[BIKE_JOINT_FORK];
    float x = (float)dJointGetSliderPosition(j);
    float xr = (float)dJointGetSliderPositionRate(j);
    float L = b->info.fork_travel;
    float c = clampf(-x, 0, L);
    float kd = xr >= 0 ? b->fork_rebound_damping : b->fork_compression_damping;
    float F = (b->fork_preload - x) * b->fork_spring_rate - xr * kd;
    float gap = L + b->fork_oil_level - c;
    if (gap > 0)
        F += (L + b->fork_oil_level) / gap * fork_air - fork_air;
    // The force fades in over the first 1/32 of the travel.
    F *= L > 0 ? clampf(-32 * x / L, 0, 1) : 0.0f;
    if (!std::isfinite(F))
        F = 0;
    dJointSetSliderParam(j, dParamVel, F >= 0 ? 100 : 0);
    dJointSetSliderParam(j, dParamFMax, fabsf(F));
}

void bike_shock_step(bike* b)
{
    const bike_info* t = &b->info;
    dJointID j = b->joints[BIKE_JOINT_SWINGARM_PIVOT];
    float theta = (float)dJointGetHingeAngle(j);
    float omega = (float)dJointGetHingeAngleRate(j);
    float T = t->swingarm_travel;
    float r0 = t->linkage_ratio[0], r1 = t->linkage_ratio[1];
    float tau = 0;
    if (T > 0) {
        float u = -theta / T;
        float ratio = r0 + (r1 - r0) * u / T;
        float disp = u * (r0 + 0.5f * (r1 - r0) * u / T);
        float kd = omega >= 0 ? b->shock_rebound_damping : b->shock_compression_damping;
        tau = ratio * (disp + b->shock_preload) * b->shock_spring_rate - ratio * ratio * omega * kd;
        tau *= clampf(-32 * theta / T, 0, 1);
    }
    if (!std::isfinite(tau))
        tau = 0;
    dJointSetHingeParam(j, dParamVel, tau >= 0 ? 100 : 0);
    dJointSetHingeParam(j, dParamFMax, fabsf(tau));
}

void bike_step(bike* b, int simulated)
{
    dBodyID frame = b->bodies[BIKE_FRAME];
    const double h = sim_tick_length;

    // 1. Stall rule.
    if (b->stall_flag == 0 && race_clock.tick * h > race_clock.start_tick * h + 2 &&
        body_speed2(frame) < bike_slow_speed * bike_slow_speed)
        b->stall_flag = 1;

    // 2. Bikes moved from outside get no forces of their own.
    if (!simulated) {
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            dBodySetForce(b->bodies[i], 0, 0, 0);
            dBodySetTorque(b->bodies[i], 0, 0, 0);
        }
        return;
    }

    // 3. Recovery counter toward 0.
    float& N = b->recovery_counter;
    if (N >= -1 && N <= 1)
        N = 0;
    else
        N += N > 0 ? -1.0f : 1.0f;

    // 4, 5. Crash check and crash handling.
    if (bike_crash.check_crash)
        bike_crash.check_crash(b);
    if (b->crash_timer > 0 && bike_crash.crash_step)
        bike_crash.crash_step(b);

    // 6. Inputs the stop hold and the walk may overwrite for this tick.
    bike_inputs* in = &b->inputs;
    float saved_front = in->front_brake, saved_rear = in->rear_brake, saved_sit = in->sit_dab;

    bike_backup_or_hold(b);   // 7
    bike_rider_attachment(b); // 8
    bike_fork_step(b);        // 9
    bike_shock_step(b);       // 10
    bike_suspension_stops(b);
    if (b->crash_timer == 0)
        bike_steering_step(b); // 11
    bike_drivetrain_step(b);   // 12
    bike_steering_damping(b);  // 13
    bike_cancel_joint_feedback(b); // 14
    if (bike_crash.dab_support)
        bike_crash.dab_support(b); // 15

    // 16.
    in->front_brake = saved_front;
    in->rear_brake = saved_rear;
    in->sit_dab = saved_sit;

    if (bike_crash.feet_step)
        bike_crash.feet_step(b); // 17

    // 18.
    int slot = race_clock.tick % 4;
    if (slot < 0)
        slot += 4;
    v3_store(b->rider_vel_ring[slot], body_lin_vel(b->bodies[BIKE_RIDER]));
}
