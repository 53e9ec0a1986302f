#pragma once
#include <ode/ode.h>
// Balance and steering: torques about the steering axis and the frame from
// the steer input, the lean and roll rate, the speed and the handling
// setup; the back-up walk and the stop hold. Signs: a positive steer input
// is to the rider's right; the lean angle is negative toward the right; a
// negative steering head angle turns the front wheel right.

struct bike;

// Slow speed (ft/s): below it a bike counts as stopped for the walk, the
// stop hold and the dab.
constexpr float bike_slow_speed = 5.0f;

// Lean of a body from upright, radians; 0 when its forward axis is vertical
// (no heading to lean across).
float bike_lean_angle(dBodyID body);
// Equal and opposite torques about the steering axis on the front wheel
// and the frame.
void bike_steer_torque(bike* b, float torque);
// Angle between the front wheel's direction of travel and the steering
// plane (0 below 1 ft/s).
float bike_steer_angle(const bike* b);
// Steering torque command, -2/3 to 2/3, that drives the steering head
// toward the target angle.
float bike_steer_servo(const bike* b, float target);

// Stage 7 of the bike step: the back-up walk or else the stop hold; either
// may overwrite sit/dab and both brakes for this tick.
void bike_backup_or_hold(bike* b);
// Stage 11: arcade or standard steering (the caller checks the crash timer).
void bike_steering_step(bike* b);
void bike_arcade_steering(bike* b);
void bike_standard_steering(bike* b);
// Stage 13: damps the front wheel's rotation other than its spin.
void bike_steering_damping(bike* b);

// The allowed lean at speed v for a max dab speed vd, with the blend
// exponent of the standard steering (4) or of the dab support (32).
float bike_allowed_lean(float roll_limit_angle, float v, float vd, int exponent);

// A one-tick angular motor about a world axis on the frame alone (in the
// contact group); nothing when a value is not finite.
void bike_frame_motor(bike* b, const float axis[3], float velocity, float max_torque);
