#pragma once
#include <ode/ode.h>

#include "bike/bike_info.h"
// How the rest of the game reaches a bike: clamped setters for the rider's
// controls and the handling and suspension setup, the assist flag setters,
// queries, the Suspension and Gearing screen's display conversions, and
// bike_apply_setup. Every setter clamps its argument into the range given
// and stores it; a value that is not a number stores the low end. The
// computer riders write bike_inputs directly instead.
// The gear request is bike_shift (engine.h).

struct bike;

// Rider controls. Those marked "0 while crashed" store 0 while the crash
// timer runs, so a control held through a crash must be set again after it.
void bike_set_steer(bike* b, float v);       // -1..1, positive to the rider's right
void bike_set_front_brake(bike* b, float v); // 0..1
void bike_set_rear_brake(bike* b, float v);  // 0..1
void bike_set_throttle(bike* b, float v);    // 0..1, 0 while crashed
void bike_set_sit_dab(bike* b, float v);     // 0..1, 0 while crashed
void bike_set_back_up(bike* b, float v);     // 0..1, 0 while crashed
void bike_set_lean(bike* b, float v);        // -1..1 (negative forward), 0 while crashed
void bike_set_clutch(bike* b, float v);      // engagement 0..1

// Handling setup.
void bike_set_leveling(bike* b, float v);               // 0..200
void bike_set_roll_damping(bike* b, float v);           // 0..200
void bike_set_roll_limit_angle(bike* b, float v);       // 0..pi radians
void bike_set_roll_limit_factor(bike* b, float v);      // 0..64
void bike_set_steering_damping(bike* b, float v);       // 0..100
void bike_set_steering_strength(bike* b, float v);      // 0..200
void bike_set_max_steering_force(bike* b, float v);     // 0..1000
void bike_set_direct_steering(bike* b, float v);        // 0..1
void bike_set_slow_damping_speed(bike* b, float v);     // 0..100
void bike_set_slow_damping_factor(bike* b, float v);    // 1..10
void bike_set_landing_damping_falloff(bike* b, float v); // 0..1
void bike_set_landing_damping_factor(bike* b, float v); // 1..3
void bike_set_auto_clutch_rpm(bike* b, float v);        // 0..5000
void bike_set_front_brake_torque(bike* b, float v);     // 0..500
void bike_set_rear_brake_torque(bike* b, float v);      // 0..500
void bike_set_max_dab_speed(bike* b, float v);          // ft/s, 7..30
void bike_set_rider_springs(bike* b, float vertical, float forward); // each 0..1
void bike_set_rider_damping(bike* b, float vertical, float forward); // each 0..1

// Final drive = max(3, rear teeth + rear_adjust) / max(3, countershaft
// teeth + front_adjust).
void bike_set_gearing(bike* b, float front_adjust, float rear_adjust);
// Damping factors 0..2 of the type's bases; spring, preload and oil level
// as fractions 0..1 of the type's ranges.
void bike_set_fork(bike* b, float compression, float rebound, float spring, float preload, float oil_level);
void bike_set_shock(bike* b, float compression, float rebound, float spring, float preload);

// Share of the rider's mass carried by the rider body; the rest rides on
// the frame, so the bike's total mass stays. Clamped to the range that
// keeps both bodies a positive mass; 0 and nothing changed for a value that
// is not finite.
constexpr float bike_mass_split_min = 0.01f;
constexpr float bike_mass_split_max = 1.0f;
int bike_set_rider_mass_split(bike* b, float share);

// Assist flags. Stop Wheelies takes the bits value: 0 No, 3 Yes, 2 Front Only.
void bike_set_wheelie_stop(bike* b, int bits);
void bike_set_front_antilock(bike* b, int on);
void bike_set_rear_antilock(bike* b, int on);
void bike_set_auto_shift(bike* b, int on);
void bike_set_dab_when_stopped(bike* b, int on);
void bike_set_arcade(bike* b, int on);
// The Stop Wheelies bits of the setting's index (No, Yes, Front Only).
int bike_wheelie_stop_bits(int index);

// Queries.
int bike_is_stalled(const bike* b); // stalled (either stall state) and not finished
dBodyID bike_get_frame_body(const bike* b);
dBodyID bike_get_rider_body(const bike* b);
float bike_get_throttle(const bike* b);
float bike_get_clutch(const bike* b);
int bike_get_gear(const bike* b);
const char* bike_get_model_name(const bike* b);
const char* bike_get_class(const bike* b);
const char* bike_get_number(const bike* b);
// The skin names given to bike_create (none when absent).
const char* bike_gear_texture_name(const bike* b);
const char* bike_helmet_texture_name(const bike* b);
const char* bike_graphics_texture_name(const bike* b);
const char* bike_wheel_texture_name(const bike* b);

// Display conversions of a setting fraction x (clamped to 0..1).
float bikeinfo_fork_rate_kgmm(const bike_info* t, float x);   // kg/mm per fork spring
float bikeinfo_fork_preload_mm(const bike_info* t, float x);
float bikeinfo_fork_oil_level_mm(const bike_info* t, float x);
float bikeinfo_shock_rate_kgmm(const bike_info* t, float x);
float bikeinfo_shock_preload_mm(const bike_info* t, float x);
float bikeinfo_front_teeth(const bike_info* t);
float bikeinfo_rear_teeth(const bike_info* t);

// The Bike Setup settings in the menus' own units (sliders as shown,
// choices as indexes), handed down by the game from the settings records.
struct bike_setup_values {
    double leveling, roll_damping;
    double roll_limit_angle; // degrees
    double roll_limit_factor, steering_damping, steering_strength, max_steering_force;
    int arcade;        // No 0, Yes 1 (0 while the server's "no_arcade" rule holds)
    int front_brake;   // Normal 0, Antilock 1
    int rear_brake;
    int stop_wheelies; // No 0, Yes 1, Front Only 2
    int auto_shift, dab_when_stopped;
    double direct_steering, slow_damping_speed, slow_damping_factor;
    double land_damping_falloff, land_damping_factor;
    double auto_clutch_rpms, brake_torque, rear_brake_torque;
    double max_dab_speed; // mph
    double front_sprocket, rear_sprocket; // tooth adjustments
    double fork_compression, fork_rebound, fork_spring_rate, fork_preload, fork_oil_level; // 0..100
    double shock_compression, shock_rebound, shock_spring_rate, shock_preload;           // 0..100
    double rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;                 // 0..100
    double rider_mass_distribution;
};

// Pushes every Bike Setup setting into the bike through the setters above.
void bike_apply_setup(bike* b, const bike_setup_values* s);
