#pragma once
// The drivetrain: a flywheel engine integrated from its torque curves, a
// clutch that couples it to the rear wheel through a torsion spring with
// slip damping, the gearbox and final drive, and the brakes as motors on
// the axle hinges.

struct bike;

// rad/s of the crankshaft to rpm.
constexpr float bike_rad_to_rpm = 9.549296585513721f;

float bike_engine_rpm(const bike* b);
// lb ft at the current engine speed and throttle, after the wheelie-stop cut.
float bike_engine_torque(const bike* b);
// The same from the curves alone at a given rpm and throttle.
float bike_curve_torque(const bike* b, float rpm, float throttle);
// Clutch engagement after the automatic clutch at an engine rpm: the
// input, cut near idle (engine braking is not cut: that uses the input).
float bike_effective_clutch(const bike* b, float rpm);
// Engine to rear wheel ratio in the current gear.
float bike_overall_ratio(const bike* b);
// Stage 12 of the bike step: auto shift, engine, clutch and brakes.
void bike_drivetrain_step(bike* b);
// Gear change request -1, 0 or +1; a request held shifts once, 0 re-arms.
void bike_shift(bike* b, int request);
