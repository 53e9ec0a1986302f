/*
 * Turns the rider's steer input into torques and motors on the bike's bodies. The step picks one
 * of two schemes by the arcade flag: arcade rolls the frame to a target lean with a motor and lets
 * a servo turn the head, while standard balances the bike through the steering torque alone. Both
 * end in the same torque call, which acts on the front wheel and equally against the frame.
 * Backing up and holding at a stop overwrite inputs, so code that should see those values must run
 * afterwards.
 */
#include "bike/steering.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/bike_step.h"
#include "bike/body_math.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"

namespace {

const float pi_f = 3.14159265358979f;
const float tick_h = (float)sim_tick_length;

// Unit steering axis of the type, in the frame's (and the steering body's)
// own coordinates.
v3 steering_axis(const bike* b)
{
    const bike_info* t = &b->info;
    v3 k = v3_of(t->steering_pos) - v3_of(t->fork_lower_pos);
    float l = len(k);
    return l > 0 ? k * (1.0f / l) : v3{0, 1, 0};
}

float sign_of(float x) { return x < 0 ? -1.0f : 1.0f; }

// Rounds down where C rounds toward zero: -1 / 128 gives -1, not 0. This keeps tick phases within
// 0..127 for negative ticks too; d must be positive.
int floor_div(int a, int d)
{
    int q = a / d;
    return (a % d != 0 && a < 0) ? q - 1 : q;
}

} // namespace

// Lean is measured against the level direction across the heading, so pitch doesn't count as lean.
// o is the sine of the lean to the right, which makes right negative: o = 0.5 gives pi/3 - pi/2 =
// -pi/6. A frame pointing straight up or down has no heading and reads 0.
float bike_lean_angle(dBodyID body)
{
    v3 up = body_axis(body, 1);
    v3 fwd = -body_axis(body, 2);
    float h = sqrtf(fwd.x * fwd.x + fwd.z * fwd.z);
    if (!(h > 0))
        return 0;
    float hx = fwd.x / h, hz = fwd.z / h;
    float o = up.z * hx - up.x * hz;
    return acosf(clampf(o, -1, 1)) - pi_f / 2;
}

void bike_steer_torque(bike* b, float torque)
{
    if (!std::isfinite(torque))
        return;
    v3 k = body_vector_to_world(b->bodies[BIKE_FRAME], steering_axis(b)) * torque;
    dBodyAddTorque(b->bodies[BIKE_FRONT_WHEEL], k.x, k.y, k.z);
    dBodyAddTorque(b->bodies[BIKE_FRAME], -k.x, -k.y, -k.z);
}

// Gives the angle between the front wheel's travel and straight ahead, seen across the steering
// axis, with drift to the right negative. At 1 ft/s or less the direction means little, so it
// reads 0.
float bike_steer_angle(const bike* b)
{
    v3 v = body_vector_from_world(b->bodies[BIKE_STEERING],
                                  body_lin_vel(b->bodies[BIKE_FRONT_WHEEL]));
    v3 k = steering_axis(b);
    float g = v.z * k.y - v.y * k.z;
    if (!(g * g + v.x * v.x > 1))
        return 0;
    return -atan2f(v.x, -g);
}

float bike_steer_servo(const bike* b, float target)
{
    dJointID head = b->joints[BIKE_JOINT_STEERING_HEAD];
    float a = (float)dJointGetHingeAngle(head);
    float r = (float)dJointGetHingeAngleRate(head);
    float e = target - a;
    float d;
    if (e < -0.25f) {
        d = -1.75f - r;
    } else {
        // Both sides meet the same top rate, since 8 * (0.25 - 1/32) = 1.75. Inside the dead zone
        // only the present rate is damped. With e = 0.1 and r = 0, dz is 0.06875, d is 0.55 and
        // the result about 0.275.
        e = fminf(e, 0.25f);
        const float dead = 1.0f / 32;
        float dz = e >= dead ? e - dead : (e <= -dead ? e + dead : 0.0f);
        d = 8 * dz - r;
    }
    const float band = 1.0f / 2400;
    if (!(fabsf(d) > band))
        return 0;
    return clampf((d - band * sign_of(d)) * 0.5f, -2.0f / 3, 2.0f / 3);
}

void bike_frame_motor(bike* b, const float axis[3], float velocity, float max_torque)
{
    if (!std::isfinite(axis[0]) || !std::isfinite(axis[1]) || !std::isfinite(axis[2]) ||
        !std::isfinite(velocity) || !std::isfinite(max_torque))
        return;
    // The joint ties the frame to the world and belongs to the contact group, so it lasts only
    // until that group is emptied and must be made anew for each tick that needs it.
    dJointID j = dJointCreateAMotor(physics.world, physics.contact_group);
    dJointAttach(j, b->bodies[BIKE_FRAME], nullptr);
    dJointSetAMotorNumAxes(j, 1);
    dJointSetAMotorAxis(j, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(j, dParamVel, velocity);
    dJointSetAMotorParam(j, dParamFMax, max_torque);
}

void bike_backup_or_hold(bike* b)
{
    bike_inputs* in = &b->inputs;
    dBodyID frame = b->bodies[BIKE_FRAME];
    float speed = len(body_lin_vel(frame));
    int crashed = b->crash_timer > 0;

    if (in->back_up > 0 && speed < bike_slow_speed) {
        int tick = race_clock.tick;
        int phase_tick = tick - 128 * floor_div(tick, 128);
        // phi swells from 0 to 1 and back over 128 ticks, so the bike is pushed back in strokes.
        float phi = (1 - cosf((float)phase_tick * (2 * pi_f / 127))) / 2;
        // The first multiple of 128 after the start tick: 300 gives 384. Until then only the first
        // 128 ticks of every 512 push.
        int first_after_start = (floor_div(race_clock.start_tick, 128) + 1) * 128;
        if (tick < first_after_start && tick - 512 * floor_div(tick, 512) >= 128)
            phi = 0;
        in->sit_dab = crashed ? 0.0f : 1.0f;
        bike_pull_toward(frame, 2000, body_axis(frame, 2) * (4 * phi));
        const float up[3] = {0, 1, 0};
        bike_frame_motor(b, up, -in->steer * phi * (pi_f / 2), 2000);
        return;
    }

    if (!(b->assist_flags & BIKE_ASSIST_DAB_STOPPED))
        return;
    float limit = b->max_dab_speed;
    if (b->recovery_counter <= -512)
        limit = fmaxf(limit, 75);
    if (speed > limit)
        return;
    // A bike under drive, fast enough and within 11.25 degrees of upright needs no foot down, so
    // the inputs stay as they are.
    if (in->throttle != 0 && in->clutch != 0 && speed >= bike_slow_speed &&
        fabsf(bike_lean_angle(frame)) <= pi_f / 16)
        return;
    float c = clampf(1 - speed / limit, 0, 1);
    in->sit_dab = crashed ? 0.0f : clampf(fmaxf(c, in->sit_dab), 0, 1);
    if (speed < bike_slow_speed && (in->throttle == 0 || in->clutch == 0) &&
        b->front_contact.contact.depth > 0 && b->rear_contact.contact.depth > 0) {
        in->front_brake = 1;
        in->rear_brake = 1;
        bike_pull_toward(frame, 1000, v3{0, 0, 0});
    }
}

void bike_steering_step(bike* b)
{
    if (b->assist_flags & BIKE_ASSIST_ARCADE)
        bike_arcade_steering(b);
    else
        bike_standard_steering(b);
}

void bike_arcade_steering(bike* b)
{
    dBodyID frame = b->bodies[BIKE_FRAME];
    float steer = b->inputs.steer;
    float lean = bike_lean_angle(frame);
    float target = steer * (-pi_f / 4);
    float L = clampf((b->roll_damping - 40) * 0.025f, 0, 1);
    // Full rate beyond 1/16 rad of error, falling in proportion inside it so the lean settles
    // without overshooting at speed. A roll damping of 60 gives L = 0.5 and a full rate of 1.25
    // rad/s.
    float rate = (1.5f - 0.5f * L) * fminf(fabsf(lean - target), 0.0625f) * 16;
    if (!(lean < target))
        rate = -rate;
    float back[3];
    v3_store(back, body_axis(frame, 2));
    bike_frame_motor(b, back, rate, 1000);

    float steer_target = bike_steer_angle(b) + steer * (-0.5f);
    bike_steer_torque(b, bike_steer_servo(b, steer_target) * b->steering_strength);

    // Tail drag far behind the frame keeps the bike pointing where it goes.
    const v3 tail{0, 0, 20};
    v3 f = body_point_vel(frame, tail) * -0.25f;
    if (v3_finite(f))
        dBodyAddForceAtRelPos(frame, f.x, f.y, f.z, tail.x, tail.y, tail.z);
}

float bike_allowed_lean(float roll_limit_angle, float v, float vd, int exponent)
{
    // Below 15 ft/s the first rule holds even when the max dab speed is
    // lower still (it may be set down to 7 ft/s), where the rules overlap.
    if (!(v > 0))
        return 0;
    if (v <= bike_dab_base_speed) {
        // The lean allowed grows quickly from a standstill: at half of vd with exponent 4, u is
        // 0.75 and the result 1 - 0.316 = 0.684 of the roll limit.
        float u = 1 - fminf(v * v / (vd * vd), 1);
        float p = 1;
        for (int i = 0; i < exponent; i++)
            p *= u;
        return roll_limit_angle * (1 - p);
    }
    if (v < vd) {
        float base2 = bike_dab_base_speed * bike_dab_base_speed;
        return roll_limit_angle +
               clampf((v * v - base2) / (vd * vd - base2), 0, 1) * (2 * pi_f - roll_limit_angle);
    }
    return 2 * pi_f;
}

void bike_standard_steering(bike* b)
{
    dBodyID frame = b->bodies[BIKE_FRAME];
    const bike_inputs* in = &b->inputs;
    float strength = b->steering_strength;
    float c = strength * in->steer * b->direct_steering;
    float g;
    float damping = 0;

    float axle_rate = (float)dJointGetHingeAngleRate(b->joints[BIKE_JOINT_FRONT_AXLE]);
    if (b->front_contact.contact.depth > 0 && fabsf(axle_rate) > pi_f / 4) {
        float omega = body_vector_from_world(frame, body_ang_vel(frame)).z;
        float damp = omega * b->roll_damping * b->landing_damping_mult;
        if (b->landing_damping_mult > 1) {
            // Airborne ticks arm the multiplier with its factor; on the ground it falls evenly
            // back to 1 over the falloff time. A factor of 3 and a falloff of 0.5 s lose 2 in half
            // a second.
            if (b->landing_damping_falloff > 0)
                b->landing_damping_mult -= (b->landing_damping_factor - 1) * tick_h /
                                           b->landing_damping_falloff;
            else
                b->landing_damping_mult = 1;
            if (b->landing_damping_mult < 1)
                b->landing_damping_mult = 1;
        }
        float V = len(body_lin_vel(frame));
        float lean = bike_lean_angle(frame);
        float lev = lean * b->leveling;
        if (b->slow_damping_speed > V) {
            float f = b->slow_damping_factor;
            float R = f + clampf(V / b->slow_damping_speed, 0, 1) * (1 - f);
            damp *= R;
            lev *= R;
        }
        // Equal signs mean the bike is still falling outward, so only that motion is damped harder
        // past the limit, not the return.
        if ((omega < 0) == (lean < 0) && fabsf(lean) > b->roll_limit_angle)
            damp *= (fabsf(lean) - b->roll_limit_angle) * b->roll_limit_factor + 1;
        g = lev + damp;
        damping = damp;

        if (b->direct_steering < 1) {
            float A = bike_allowed_lean(b->roll_limit_angle, V, b->max_dab_speed, 4);
            // q is the roll rate wanted to reach the target lean, with a higher cap when it brings
            // the bike back toward upright.
            float q = (-in->steer * A - lean) * 2.5f;
            bool to_upright = (lean >= 0 && q < 0) || (lean < 0 && q >= 0);
            float qmax = to_upright ? 9.817477f : 3.926991f;
            q = clampf(q, -qmax, qmax);
            // The inner clamp makes a dead zone: a rate error of 0.3 leaves 0.175 and gives 0.7,
            // while anything within 0.125 gives 0.
            float l = clampf(4 * (omega - q + clampf(q - omega, -0.125f, 0.125f)), -1, 1);
            c = l * strength + (c - l * strength) * b->direct_steering;
        }
    } else {
        b->landing_damping_mult = b->landing_damping_factor;
        g = (float)dJointGetHingeAngle(b->joints[BIKE_JOINT_STEERING_HEAD]) * -50;
        if (!(b->assist_flags & BIKE_ASSIST_STEER_UNLOADED))
            c = 0;
    }

    // A rider who ran into another rides on without the bike's own
    // levelling, which comes back over 1.5 s; the roll damping stays, or a
    // bike steered hard in a crowded turn lies flat within half a second of
    // brushing a wheel. Turning the torque against him (as a counter above
    // 192 once did) threw such bikes onto the ground.
    float N = b->recovery_counter;
    if (N > 192)
        g = damping;
    else if (N > 0) {
        // The cap fades in as the counter runs down: 96 allows 100 either way, and close to 0
        // allows nearly 200.
        float m = 200 * clampf((192 - N) / 192, 0, 1);
        g = clampf(g, -m, m);
    }
    float torque = clampf(1.5f * (g + c), -b->max_steering_force, b->max_steering_force);
    bike_steer_torque(b, torque);
}

void bike_steering_damping(bike* b)
{
    dBodyID wheel = b->bodies[BIKE_FRONT_WHEEL];
    v3 a = body_ang_vel(wheel);
    v3 x = body_axis(wheel, 0);
    // Takes the spin about the axle out of the damping, so the wheel's rolling isn't braked; only
    // its turning across the axle is resisted.
    v3 t = (x * dot(x, a) - a) * b->steering_damping;
    if (!v3_finite(t))
        return;
    dBodyAddTorque(wheel, t.x, t.y, t.z);
    dBodyAddTorque(b->bodies[BIKE_FRAME], -t.x, -t.y, -t.z);
}
