#pragma once
#include <cstdint>
#include <ode/ode.h>

#include "bike/bike_info.h"
#include "bike/tcol.h"
#include "foundation/util_array.h"
// One rider with his motorcycle, built from seven ODE bodies and six joints
// after a bike type.

struct model;
struct collision_shape;

enum bike_body_index {
    BIKE_FRAME,
    BIKE_FRONT_WHEEL,
    BIKE_REAR_WHEEL,
    BIKE_STEERING,
    BIKE_FORK_LOWER,
    BIKE_SWINGARM,
    BIKE_RIDER, // the rider's upper body
    BIKE_BODY_COUNT
};

enum bike_joint_index {
    BIKE_JOINT_FRONT_AXLE,     // hinge, fork lower to front wheel
    BIKE_JOINT_REAR_AXLE,      // hinge, swingarm to rear wheel
    BIKE_JOINT_STEERING_HEAD,  // hinge, steering to frame
    BIKE_JOINT_FORK,           // slider, steering to fork lower
    BIKE_JOINT_SWINGARM_PIVOT, // hinge, swingarm to frame
    BIKE_JOINT_RIDER,          // hinge-2, rider to frame
    BIKE_JOINT_COUNT
};

// Bits of bike_assist_flags.
enum {
    BIKE_ASSIST_STEER_UNLOADED = 0x01, // steer input acts while the front wheel is unloaded
    BIKE_ASSIST_WHEELIE_MASK = 0x06,   // Stop Wheelies: 0 No, 3 Yes, 2 Front Only (bits 1-2)
    BIKE_ASSIST_FRONT_ANTILOCK = 0x08,
    BIKE_ASSIST_REAR_ANTILOCK = 0x10,
    BIKE_ASSIST_AUTO_SHIFT = 0x20,
    BIKE_ASSIST_DAB_STOPPED = 0x40,
    BIKE_ASSIST_ARCADE = 0x80,
};

// Speed (ft/s) below which a rider dabs; the max dab speed setting is at
// most 15 above it.
constexpr float bike_dab_base_speed = 15.0f;

struct bike_inputs {
    float throttle;    // 0..1
    float clutch;      // engagement 0..1, 1 = fully engaged
    float front_brake; // 0..1
    float rear_brake;  // 0..1
    float steer;       // -1..1, positive to the rider's right
    float sit_dab;     // 0..1
    float dab_amount;  // 0..1, set by the physics
    float back_up;     // 0..1
    float lean;        // -1..1, negative forward
    int gear;          // 0 = first gear
    int last_shift;    // -1, 0, 1
};

// The computer riders' fields of every bike.
struct autopilot_rider_state {
    int gates_passed;          // index of the next gate
    util_array gate_passages;  // int ticks, -1 for a skipped gate
    util_array samples[2];     // line_sample, segments of even and odd number
    int invalid_bits;
    util_array robot_path;     // line_sample
    int next_pick_segment;
    int path_index;
    int last_advance_tick;
    int recovery_state;        // 0..3
    int personality;           // 0 for a human rider
    float launch_value;
    float previous_throttle;
    int last_lean_limit_tick;  // -1000000 after a reset
    int picked_ids[4];         // line picked for segment g at g mod 4, 0 none
    int touch_since;           // first tick of the present unbroken touch of another bike, 0 none
};

// Models, shapes and textures of one bike. Shapes are instances owned by
// the bike; models and textures belong to their caches.
struct bike_parts {
    model* frame_model;
    collision_shape* frame_shape;
    unsigned bike_texture, bike_normal_map, bike_specular_map;
    model* fork_upper_model;
    collision_shape* fork_upper_shape;
    model* fork_lower_model;
    collision_shape* fork_lower_shape;
    model* swingarm_model;
    collision_shape* swingarm_shape;
    model* front_wheel_model;
    collision_shape* front_wheel_shape;
    model* rear_wheel_model;
    collision_shape* rear_wheel_shape;
    unsigned wheel_texture, wheel_normal_map, wheel_specular_map;
    model* head_model;
    model* rider_body_model;
    model* rider_body_fp_model;
    collision_shape* rider_shape;
    unsigned helmet_texture, helmet_normal_map, helmet_specular_map;
    unsigned gear_texture, gear_normal_map, gear_specular_map;
    model* side_plates_model;
    model* front_plate_model;
    model* rider_plate_model;
    unsigned number_texture;
};

struct bike {
    bike_info info; // private copy: geometry, masses and curves
    dBodyID bodies[BIKE_BODY_COUNT];
    dJointID joints[BIKE_JOINT_COUNT];
    dJointFeedback feedback[BIKE_JOINT_COUNT];
    wheel_contact front_contact;
    wheel_contact rear_contact;
    bike_inputs inputs;

    // Engine.
    float clutch_windup;   // radians
    float engine_speed;    // rad/s
    float engine_inertia;
    float final_drive;

    // Suspension and rider setup.
    float fork_compression_damping;
    float fork_rebound_damping;
    float fork_spring_rate;
    float fork_preload;
    float fork_oil_level;
    float shock_compression_damping;
    float shock_rebound_damping;
    float shock_spring_rate;
    float shock_preload;
    float rider_vertical_spring;
    float rider_vertical_damping;
    float rider_forward_spring;
    float rider_forward_damping;

    // Race progress and the computer riders' state.
    autopilot_rider_state ap;

    float total_mass; // of the seven bodies at construction

    // Handling setup.
    float roll_damping;
    float leveling;
    float roll_limit_factor;
    float roll_limit_angle; // radians
    float steering_damping;
    float steering_strength;
    float max_steering_force;
    float direct_steering;
    float slow_damping_speed;
    float slow_damping_factor;
    float landing_damping_falloff;
    float landing_damping_factor;
    float auto_clutch_rpm;
    float front_brake_torque;
    float rear_brake_torque;
    float max_dab_speed; // ft/s

    bike_parts parts;
    char number[8];
    int slot;
    int last_pair_tick;   // -1 after a reset
    int pair_release;     // 1: meets other bikes without contact forces (set by its controller)
    int last_statue_tick; // last tick a part met a statue, -1 after a reset
    int statue_release;   // 1: passes through statues (set by its controller)
    int stall_flag;       // 0 nothing, 1 stopped or touched the ground, 2 counted
    float landing_damping_mult;
    int crash_timer;      // ticks; 0 riding, 512 at a crash
    int crash_ticks;      // ticks since the crash began (counted by the feet step)
    float left_foot[3], left_foot_vel[3];
    float right_foot[3], right_foot_vel[3];
    float rider_vel_ring[4][3]; // rider body velocity at tick mod 4
    int finished;
    float recovery_counter;
    float prev_pos[BIKE_BODY_COUNT][3];
    float saved_lin_vel[BIKE_BODY_COUNT][3];
    float saved_ang_vel[BIKE_BODY_COUNT][3];
    uint8_t assist_flags;
    // The skin names the bike was made with (pooled; none when absent), for
    // replays and the network.
    const char* gear_texture_name;
    const char* helmet_texture_name;
    const char* bike_texture_name;
    const char* wheel_texture_name;
};

// Builds a bike and rider of the named type at the origin in the physics
// world. Never none. Texture names may be none.
bike* bike_create(const char* type_name, int slot, const char* number, const char* gear_texture,
                  const char* helmet_texture, const char* bike_texture,
                  const char* wheel_texture);
// Where a body of the type stands at the rest pose (unrotated).
const float* bike_rest_position(const bike_info* info, int body);
// Rest pose at the origin, per-race state cleared.
void bike_reset(bike* b);
void bike_free(bike* b);
void bike_setup_defaults(bike* b);

// Hub sphere plus 16 tyre spheres around the axle (x).
void bike_wheel_mass(dBodyID body, float ring_radius, float tyre_radius, float tyre_mass,
                     float hub_radius, float hub_mass);
// Hands a mass to ODE with its centre moved exactly to the body origin.
// Returns 0 and leaves the body's mass alone when the mass is not finite
// and positive or its inertia is not finite.
int bike_set_body_mass(dBodyID body, dMass* m);

// Models and textures are loaded through this hook (by default
// bike_assets_load, which loads nothing without a GL context, so headless
// bikes have no models or textures; none: never). It runs inside bike_create after
// the shapes are made, with the texture names given; release runs in
// bike_free before the shapes are freed.
struct bike_asset_hooks {
    void (*load)(bike* b, const char* gear_texture, const char* helmet_texture,
                 const char* bike_texture, const char* wheel_texture);
    void (*release)(bike* b);
};
extern bike_asset_hooks bike_assets;
