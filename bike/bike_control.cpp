/*
 * Turns control and tuning values into the fields of a bike, limiting them on the way. Inputs such
 * as throttle and lean go into b->inputs, assists become bits of the shared assist_flags byte, and
 * fork, shock and gearing values are worked out from the type's figures in b->info.
 * bike_apply_setup sends a whole set of settings through these same setters after converting their
 * units. The bikeinfo_ functions need no bike: they read the type's figures with the interpolation
 * the setters use.
 */
#include "bike/bike_control.h"

#include "bike/bike.h"

#include <cmath>

namespace {

constexpr float pi_f = 3.14159265358979f;

// Not-a-number lands on the low end, so no setter passes one to ODE.
float clamp_to(float v, float lo, float hi)
{
    // The negated test is what catches not-a-number: comparisons with it are false, so a plain v <
    // lo would let it through.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

float crashed_or(const bike* b, float v)
{
    // While crash_timer is above 0, throttle, sit_dab, back_up and lean are stored as 0; steer,
    // the brakes and the clutch are still accepted. The test is made when a setter is called and
    // does not touch a value stored earlier.
    return b->crash_timer > 0 ? 0.0f : v;
}

float lerp_range(const float range[2], float x)
{
    // x is a position from 0 to 1, clamped by the callers: the range {100, 200} at 0.25 gives 125.
    return range[0] + x * (range[1] - range[0]);
}

void set_flag(bike* b, int mask, int on)
{
    // The mask's bits are cleared before they are set again, so the other assists in the byte keep
    // their state. Any non-zero on counts as on.
    b->assist_flags = (uint8_t)((b->assist_flags & ~mask) | (on ? mask : 0));
}

// 2^(setting x 0.02 - 1): 50 gives the base damping, 0 half, 100 twice.
float damping_factor(double setting)
{
    return (float)std::pow(2.0, setting * 0.02 - 1);
}

} // namespace

void bike_set_steer(bike* b, float v) { b->inputs.steer = clamp_to(v, -1, 1); }
void bike_set_front_brake(bike* b, float v) { b->inputs.front_brake = clamp_to(v, 0, 1); }
void bike_set_rear_brake(bike* b, float v) { b->inputs.rear_brake = clamp_to(v, 0, 1); }
void bike_set_throttle(bike* b, float v) { b->inputs.throttle = crashed_or(b, clamp_to(v, 0, 1)); }
void bike_set_sit_dab(bike* b, float v) { b->inputs.sit_dab = crashed_or(b, clamp_to(v, 0, 1)); }
void bike_set_back_up(bike* b, float v) { b->inputs.back_up = crashed_or(b, clamp_to(v, 0, 1)); }
void bike_set_lean(bike* b, float v) { b->inputs.lean = crashed_or(b, clamp_to(v, -1, 1)); }
void bike_set_clutch(bike* b, float v) { b->inputs.clutch = clamp_to(v, 0, 1); }

void bike_set_leveling(bike* b, float v) { b->leveling = clamp_to(v, 0, 200); }
void bike_set_roll_damping(bike* b, float v) { b->roll_damping = clamp_to(v, 0, 200); }
void bike_set_roll_limit_angle(bike* b, float v) { b->roll_limit_angle = clamp_to(v, 0, pi_f); }
void bike_set_roll_limit_factor(bike* b, float v) { b->roll_limit_factor = clamp_to(v, 0, 64); }
void bike_set_steering_damping(bike* b, float v) { b->steering_damping = clamp_to(v, 0, 100); }
void bike_set_steering_strength(bike* b, float v) { b->steering_strength = clamp_to(v, 0, 200); }
void bike_set_max_steering_force(bike* b, float v) { b->max_steering_force = clamp_to(v, 0, 1000); }
void bike_set_direct_steering(bike* b, float v) { b->direct_steering = clamp_to(v, 0, 1); }
void bike_set_slow_damping_speed(bike* b, float v) { b->slow_damping_speed = clamp_to(v, 0, 100); }
// The low end is 1 here and for the landing factor, so not-a-number gives a factor of 1 rather
// than 0.
void bike_set_slow_damping_factor(bike* b, float v) { b->slow_damping_factor = clamp_to(v, 1, 10); }
void bike_set_landing_damping_falloff(bike* b, float v) { b->landing_damping_falloff = clamp_to(v, 0, 1); }
void bike_set_landing_damping_factor(bike* b, float v) { b->landing_damping_factor = clamp_to(v, 1, 3); }
void bike_set_auto_clutch_rpm(bike* b, float v) { b->auto_clutch_rpm = clamp_to(v, 0, 5000); }
void bike_set_front_brake_torque(bike* b, float v) { b->front_brake_torque = clamp_to(v, 0, 500); }
void bike_set_rear_brake_torque(bike* b, float v) { b->rear_brake_torque = clamp_to(v, 0, 500); }

void bike_set_max_dab_speed(bike* b, float v)
{
    // The upper limit moves with bike_dab_base_speed, while the lower one is fixed.
    b->max_dab_speed = clamp_to(v, 7, bike_dab_base_speed + 15);
}

void bike_set_rider_springs(bike* b, float vertical, float forward)
{
    b->rider_vertical_spring = clamp_to(vertical, 0, 1);
    b->rider_forward_spring = clamp_to(forward, 0, 1);
}

void bike_set_rider_damping(bike* b, float vertical, float forward)
{
    b->rider_vertical_damping = clamp_to(vertical, 0, 1);
    b->rider_forward_damping = clamp_to(forward, 0, 1);
}

void bike_set_gearing(bike* b, float front_adjust, float rear_adjust)
{
    // The adjustments are teeth added to the type's own counts: 48 rear and 13 front with -2 and
    // +1 give 46 / 14, about 3.29. The floor of 3 also keeps the divisor away from zero.
    float rear = b->info.rear_teeth + rear_adjust;
    float front = b->info.countershaft_teeth + front_adjust;
    // Not-a-number counts as the fewest teeth too.
    rear = rear >= 3 ? rear : 3;
    front = front >= 3 ? front : 3;
    // Plus infinity passes the floor, and dividing with it would give infinity, 0 or not-a-number,
    // so the previous final_drive is kept.
    if (std::isinf(rear) || std::isinf(front))
        return;
    b->final_drive = rear / front;
}

void bike_set_fork(bike* b, float compression, float rebound, float spring, float preload, float oil_level)
{
    const bike_info* t = &b->info;
    // The damping arguments multiply the type's base values, while the others are positions within
    // the type's ranges. Both start from b->info and not from the bike's current fields, so
    // repeated calls do not compound.
    b->fork_compression_damping = t->fork_compression_damping * clamp_to(compression, 0, 2);
    b->fork_rebound_damping = t->fork_rebound_damping * clamp_to(rebound, 0, 2);
    b->fork_spring_rate = lerp_range(t->fork_spring_rate, clamp_to(spring, 0, 1));
    b->fork_preload = lerp_range(t->fork_preload, clamp_to(preload, 0, 1));
    b->fork_oil_level = lerp_range(t->fork_oil_level, clamp_to(oil_level, 0, 1));
}

void bike_set_shock(bike* b, float compression, float rebound, float spring, float preload)
{
    const bike_info* t = &b->info;
    b->shock_compression_damping = t->shock_compression_damping * clamp_to(compression, 0, 2);
    b->shock_rebound_damping = t->shock_rebound_damping * clamp_to(rebound, 0, 2);
    b->shock_spring_rate = lerp_range(t->shock_spring_rate, clamp_to(spring, 0, 1));
    b->shock_preload = lerp_range(t->shock_preload, clamp_to(preload, 0, 1));
}

// share is the part of the rider's mass carried by the rider body; the rest goes to the frame, so
// the total stays the same. A frame of 200 and a rider of 160 with share 0.75 give 240 and 120,
// still 360. On 0 the split was not applied.
int bike_set_rider_mass_split(bike* b, float share)
{
    // Must come before the clamp, which would turn not-a-number or an infinity into an ordinary
    // limit and hide it.
    if (!std::isfinite(share))
        return 0;
    share = clamp_to(share, bike_mass_split_min, bike_mass_split_max);
    const bike_info* t = &b->info;
    dMass frame, rider;
    dMassSetBoxTotal(&frame, t->frame_mass + (1 - share) * t->rider_mass, t->frame_box[0], t->frame_box[1],
                     t->frame_box[2]);
    dMassSetSphereTotal(&rider, share * t->rider_mass, 1);
    // Both or neither: a half-applied split would change the total mass.
    dMass old_frame;
    // Read before the first change, because the frame's old mass has to be put back if the rider's
    // is refused.
    dBodyGetMass(b->bodies[BIKE_FRAME], &old_frame);
    if (!bike_set_body_mass(b->bodies[BIKE_FRAME], &frame))
        return 0;
    if (!bike_set_body_mass(b->bodies[BIKE_RIDER], &rider)) {
        dBodySetMass(b->bodies[BIKE_FRAME], &old_frame);
        return 0;
    }
    return 1;
}

int bike_wheelie_stop_bits(int index)
{
    // Index 1 sets both bits and index 2 just the upper one; an index outside 0..2 counts as off.
    static const int bits[3] = {0, 3, 2};
    return index >= 0 && index < 3 ? bits[index] : 0;
}

void bike_set_wheelie_stop(bike* b, int bits)
{
    // The two bits sit at positions 1 and 2 of the byte, so 3 becomes 6 and 2 becomes 4. Masking
    // with 3 keeps stray higher bits out of the other assists.
    b->assist_flags = (uint8_t)((b->assist_flags & ~BIKE_ASSIST_WHEELIE_MASK) | ((bits & 3) << 1));
}

void bike_set_front_antilock(bike* b, int on) { set_flag(b, BIKE_ASSIST_FRONT_ANTILOCK, on); }
void bike_set_rear_antilock(bike* b, int on) { set_flag(b, BIKE_ASSIST_REAR_ANTILOCK, on); }
void bike_set_auto_shift(bike* b, int on) { set_flag(b, BIKE_ASSIST_AUTO_SHIFT, on); }
void bike_set_dab_when_stopped(bike* b, int on) { set_flag(b, BIKE_ASSIST_DAB_STOPPED, on); }
void bike_set_arcade(bike* b, int on) { set_flag(b, BIKE_ASSIST_ARCADE, on); }

// A finished bike does not count as stalled, even with its stall_flag set.
int bike_is_stalled(const bike* b) { return b->stall_flag != 0 && !b->finished; }
dBodyID bike_get_frame_body(const bike* b) { return b->bodies[BIKE_FRAME]; }
dBodyID bike_get_rider_body(const bike* b) { return b->bodies[BIKE_RIDER]; }
float bike_get_throttle(const bike* b) { return b->inputs.throttle; }
float bike_get_clutch(const bike* b) { return b->inputs.clutch; }
int bike_get_gear(const bike* b) { return b->inputs.gear; }
const char* bike_get_model_name(const bike* b) { return b->info.name; }
const char* bike_get_class(const bike* b) { return b->info.bike_class; }
const char* bike_get_number(const bike* b) { return b->number; }
// The four texture names can be null, since bike_assets_load stores null for an empty one.
const char* bike_gear_texture_name(const bike* b) { return b->gear_texture_name; }
const char* bike_helmet_texture_name(const bike* b) { return b->helmet_texture_name; }
const char* bike_graphics_texture_name(const bike* b) { return b->bike_texture_name; }
const char* bike_wheel_texture_name(const bike* b) { return b->wheel_texture_name; }

float bikeinfo_fork_rate_kgmm(const bike_info* t, float x)
{
    // x is the same 0..1 position that bike_set_fork takes for its spring, so the figure follows
    // the rate stored on the bike. The factor is half the one used for the shock.
    return lerp_range(t->fork_spring_rate, clamp_to(x, 0, 1)) * 0.0007440819724087572f;
}

float bikeinfo_fork_preload_mm(const bike_info* t, float x)
{
    // A foot has 304.8 millimetres: the range {0, 0.2} at 0.5 gives 0.1, and so 30.48.
    return lerp_range(t->fork_preload, clamp_to(x, 0, 1)) * 304.8f;
}

float bikeinfo_fork_oil_level_mm(const bike_info* t, float x)
{
    return lerp_range(t->fork_oil_level, clamp_to(x, 0, 1)) * 304.8f;
}

float bikeinfo_shock_rate_kgmm(const bike_info* t, float x)
{
    return lerp_range(t->shock_spring_rate, clamp_to(x, 0, 1)) * 0.0014881639448175144f;
}

float bikeinfo_shock_preload_mm(const bike_info* t, float x)
{
    return lerp_range(t->shock_preload, clamp_to(x, 0, 1)) * 304.8f;
}

float bikeinfo_front_teeth(const bike_info* t) { return t->countershaft_teeth; }
float bikeinfo_rear_teeth(const bike_info* t) { return t->rear_teeth; }

// The bike needs its info and its bodies by now: gearing, fork and shock read the type's figures,
// and the mass split writes to the frame and rider bodies.
void bike_apply_setup(bike* b, const bike_setup_values* s)
{
    bike_set_leveling(b, (float)s->leveling);
    bike_set_roll_damping(b, (float)s->roll_damping);
    // Degrees become radians, 45 giving about 0.785; the setter stops at half a turn.
    bike_set_roll_limit_angle(b, (float)(s->roll_limit_angle * M_PI / 180));
    bike_set_roll_limit_factor(b, (float)s->roll_limit_factor);
    bike_set_steering_damping(b, (float)s->steering_damping);
    bike_set_steering_strength(b, (float)s->steering_strength);
    bike_set_max_steering_force(b, (float)s->max_steering_force);

    // For this and the other switches compared with 1, any other value means off, although
    // set_flag itself would take any non-zero.
    bike_set_arcade(b, s->arcade == 1);

    bike_set_front_antilock(b, s->front_brake == 1);
    bike_set_rear_antilock(b, s->rear_brake == 1);
    bike_set_wheelie_stop(b, bike_wheelie_stop_bits(s->stop_wheelies));
    bike_set_auto_shift(b, s->auto_shift == 1);
    bike_set_dab_when_stopped(b, s->dab_when_stopped == 1);

    bike_set_direct_steering(b, (float)s->direct_steering);
    bike_set_slow_damping_speed(b, (float)s->slow_damping_speed);
    bike_set_slow_damping_factor(b, (float)s->slow_damping_factor);
    bike_set_landing_damping_falloff(b, (float)s->land_damping_falloff);
    bike_set_landing_damping_factor(b, (float)s->land_damping_factor);
    bike_set_auto_clutch_rpm(b, (float)s->auto_clutch_rpms);
    bike_set_front_brake_torque(b, (float)s->brake_torque);
    bike_set_rear_brake_torque(b, (float)s->rear_brake_torque);
    // The factor is 22/15, so 15 becomes 22; the setter's limits apply to the converted value.
    bike_set_max_dab_speed(b, (float)(s->max_dab_speed * 1.4666666666666666));

    bike_set_gearing(b, (float)s->front_sprocket, (float)s->rear_sprocket);
    // Damping settings of 0 to 100 become 0.5 to 2, and higher ones are capped by the setter at
    // twice the base. The remaining settings are percentages: 25 becomes position 0.25.
    bike_set_fork(b, damping_factor(s->fork_compression), damping_factor(s->fork_rebound),
                  (float)(s->fork_spring_rate * 0.01), (float)(s->fork_preload * 0.01),
                  (float)(s->fork_oil_level * 0.01));
    bike_set_shock(b, damping_factor(s->shock_compression), damping_factor(s->shock_rebound),
                   (float)(s->shock_spring_rate * 0.01), (float)(s->shock_preload * 0.01));
    bike_set_rider_springs(b, (float)(s->rider_yspring * 0.01), (float)(s->rider_zspring * 0.01));
    bike_set_rider_damping(b, (float)(s->rider_ydamping * 0.01), (float)(s->rider_zdamping * 0.01));
    // A setting that is not finite is refused and leaves the bodies' masses as they are.
    bike_set_rider_mass_split(b, (float)s->rider_mass_distribution);
}
