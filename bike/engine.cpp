#include "bike/engine.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"

namespace {

const float pi_f = 3.14159265358979f;
const float two_pi_f = 2 * pi_f;

// Stop Wheelies: Yes sets both bits, Front Only the second.
const int wheelie_cut_engine = 0x02;
const int wheelie_cut_front_brake = 0x04;

int clamp_gear(int g) { return g < 0 ? 0 : (g > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : g); }

// Steps down past gears the type does not have.
int existing_gear(const bike_info* t, int g)
{
    g = clamp_gear(g);
    while (g > 0 && !(t->gear_ratios[g] > 0))
        g--;
    return g;
}

float slip_speed(const wheel_contact* w) { return len(v3_of(w->contact.velocity)); }

bool slipping(const wheel_contact* w)
{
    return w->contact.depth > 0 && slip_speed(w) > 2;
}

// Into -pi..pi by one turn either way.
float wrap_once(float a)
{
    if (a > pi_f)
        return a - two_pi_f;
    if (a < -pi_f)
        return a + two_pi_f;
    return a;
}

// The clutch is a stiff spring on an explicitly stepped flywheel: left
// alone, it throws the engine and the rear wheel past each other every tick
// and feeds energy in each time. Its torque is held to what brings the two
// speeds together within this tick, never past it. The wheel's own inertia
// always counts: a spinning tyre slides, so the ground holds the wheel only
// with its friction, and that friction's torque in the step just taken
// (the contact's feedback) stands for the ground's pull in the next one.
// A gripping tyre takes the clutch torque into the ground, so its pull then
// leaves the cap above what the spring asks.
float clutch_no_overshoot(const bike* b, float torque, float G, float axle_rate, float engine_torque,
                          float h)
{
    if (!std::isfinite(torque))
        return torque;
    float inertia = b->engine_inertia > 0 ? b->engine_inertia : b->info.engine_inertia;
    if (!(inertia > 0))
        return torque;
    double inverse = 1.0 / ((double)G * G * inertia);
    double wheel_free = axle_rate;
    dBodyID wheel = b->bodies[BIKE_REAR_WHEEL];
    dMass m;
    dBodyGetMass(wheel, &m);
    if (m.I[0] > 0) {
        inverse += 1.0 / m.I[0];
        if (b->rear_contact.contact.depth > 0) {
            // The hinge turns forward against the wheel's own x axis.
            const dReal* t = b->rear_contact.contact.feedback.t1;
            const float ground = body_vector_from_world(wheel, v3{(float)t[0], (float)t[1], (float)t[2]}).x;
            if (std::isfinite(ground))
                wheel_free -= (double)h * ground / m.I[0];
        }
    }
    // Wheel-side slip at the end of the tick with no clutch torque.
    double slip = (double)b->engine_speed / G - wheel_free + (double)h * engine_torque / (inertia * G);
    double limit = slip / (h * inverse);
    double lo = limit < 0 ? limit : 0, hi = limit > 0 ? limit : 0;
    return (float)(torque < lo ? lo : (torque > hi ? hi : torque));
}

} // namespace

float bike_engine_rpm(const bike* b)
{
    return b->engine_speed * bike_rad_to_rpm;
}

float bike_overall_ratio(const bike* b)
{
    const bike_info* t = &b->info;
    return t->primary_ratio * t->gear_ratios[clamp_gear(b->inputs.gear)] * b->final_drive;
}

float bike_curve_torque(const bike* b, float rpm, float throttle)
{
    const bike_info* t = &b->info;
    // A speed that is not a number reads the first point, not memory
    // before the curve.
    float x = rpm * 0.002f;
    if (!(x > 0))
        x = 0;
    if (x > BIKE_TORQUE_POINTS - 1)
        x = BIKE_TORQUE_POINTS - 1;
    int i = (int)floorf(x);
    float f = x - (float)i;
    int j = i + 1 < BIKE_TORQUE_POINTS ? i + 1 : BIKE_TORQUE_POINTS - 1;
    float closed = t->closed_torque[i] + (t->closed_torque[j] - t->closed_torque[i]) * f;
    float open = t->open_torque[i] + (t->open_torque[j] - t->open_torque[i]) * f;
    return closed + (open - closed) * throttle;
}

float bike_engine_torque(const bike* b)
{
    float torque = bike_curve_torque(b, bike_engine_rpm(b), b->inputs.throttle);
    if ((b->assist_flags & wheelie_cut_engine) && torque > 0 && !(b->front_contact.contact.depth > 0) &&
        b->rear_contact.contact.depth > 0) {
        dBodyID frame = b->bodies[BIKE_FRAME];
        float pitch_rate = body_vector_from_world(frame, body_ang_vel(frame)).x;
        if (pitch_rate > -1.0f / 32)
            torque = 0;
    }
    return torque;
}

float bike_effective_clutch(const bike* b, float rpm)
{
    float e = b->inputs.clutch;
    if (rpm <= b->auto_clutch_rpm + 2000)
        e = fminf(clampf((rpm - b->auto_clutch_rpm) / 2000, 0, 1), e);
    return e;
}

void bike_shift(bike* b, int request)
{
    if (b->crash_timer > 0 || request == b->inputs.last_shift || request < -1 || request > 1)
        return;
    b->inputs.last_shift = request;
    b->inputs.gear = existing_gear(&b->info, b->inputs.gear + request);
}

void bike_drivetrain_step(bike* b)
{
    const bike_info* t = &b->info;
    bike_inputs* in = &b->inputs;
    const float h = (float)sim_tick_length;
    dJointID rear_axle = b->joints[BIKE_JOINT_REAR_AXLE];
    in->gear = clamp_gear(in->gear);

    // 1. Automatic shifting, on the loaded rear suspension, every 32 ticks.
    if ((b->assist_flags & BIKE_ASSIST_AUTO_SHIFT) &&
        dJointGetHingeAngle(b->joints[BIKE_JOINT_SWINGARM_PIVOT]) < -0.01 &&
        race_clock.tick % 32 == 0 && !slipping(&b->rear_contact)) {
        float r = (float)dJointGetHingeAngleRate(rear_axle) * bike_overall_ratio(b) *
                  bike_rad_to_rpm;
        if (r < t->shift_rpm[0])
            in->gear = existing_gear(t, in->gear - 1);
        else if (r > t->shift_rpm[1])
            in->gear = existing_gear(t, in->gear + 1);
    }

    float G = bike_overall_ratio(b);
    float rpm = bike_engine_rpm(b);
    float Te = bike_engine_torque(b); // 2
    float theta = (float)dJointGetHingeAngle(rear_axle);
    float axle_rate = (float)dJointGetHingeAngleRate(rear_axle);
    float delta = wrap_once(b->clutch_windup - theta); // 3

    float e = bike_effective_clutch(b, rpm); // 4

    float Tc = 0;
    if (G > 0 && std::isfinite(G)) {
        float s = clampf((b->engine_speed - axle_rate * G) * t->clutch_slip_damping, -500, 500);
        float T = s + t->clutch_stiffness * delta; // 6
        // Engine braking is not cut by the automatic clutch.
        float k = T >= 0 ? e : in->clutch;
        T = clampf(T, -1000000, 1000000);
        float H = k * (pi_f / 4); // 7
        if (delta > H)
            b->clutch_windup = theta + H;
        else if (delta < -H)
            b->clutch_windup = theta - H;
        Tc = clutch_no_overshoot(b, T * k * k, G, axle_rate, Te, h); // 8
        if (std::isfinite(Tc)) {
            dBodyAddRelTorque(b->bodies[BIKE_REAR_WHEEL], -Tc, 0, 0);
            dBodyAddRelTorque(b->bodies[BIKE_FRAME], Tc, 0, 0);
        } else {
            Tc = 0;
        }
    }

    // 9, 10. The flywheel and the wind-up.
    float inertia = b->engine_inertia > 0 ? b->engine_inertia : t->engine_inertia;
    float speed = b->engine_speed + h * (Te - (G > 0 ? Tc / G : 0.0f)) / inertia;
    b->engine_speed = std::isfinite(speed) ? speed : 0.0f;
    float w = b->clutch_windup + (G > 0 ? h * b->engine_speed / G : 0.0f);
    // One turn at a time as a rule; a wild value must not loop for ever.
    if (!std::isfinite(w))
        w = 0;
    else if (fabsf(w) > 64 * pi_f)
        w = remainderf(w, two_pi_f);
    while (w > pi_f)
        w -= two_pi_f;
    while (w < -pi_f)
        w += two_pi_f;
    b->clutch_windup = w;

    // 11. Front brake, released by the antilock while the wheel slides and
    // by Stop Wheelies while only the front wheel is down.
    float Bf = b->front_brake_torque * in->front_brake;
    if ((b->assist_flags & BIKE_ASSIST_FRONT_ANTILOCK) && slipping(&b->front_contact))
        Bf = 0;
    if ((b->assist_flags & wheelie_cut_front_brake) && b->front_contact.contact.depth > 0 &&
        !(b->rear_contact.contact.depth > 0))
        Bf = 0;
    dJointID front_axle = b->joints[BIKE_JOINT_FRONT_AXLE];
    dJointSetHingeParam(front_axle, dParamVel, 0);
    dJointSetHingeParam(front_axle, dParamFMax, Bf > 0 && std::isfinite(Bf) ? Bf : 0.0f);

    // 12. Rear brake.
    float Br = b->rear_brake_torque * in->rear_brake;
    if ((b->assist_flags & BIKE_ASSIST_REAR_ANTILOCK) && slipping(&b->rear_contact))
        Br = 0;
    dJointSetHingeParam(rear_axle, dParamVel, 0);
    dJointSetHingeParam(rear_axle, dParamFMax, Br > 0 && std::isfinite(Br) ? Br : 0.0f);
}
