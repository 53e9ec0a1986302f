#pragma once
// Crashes: the rider leaves the seat when the seat jolts him too hard or he
// is slammed too hard (and, from the contact pass, when he lands head first
// or hits a statue). For the crash's 512 ticks he tumbles with his hands
// tied to the grips, is drawn back toward the bike, steps over it, and is
// put back on the seat at the end. The timer counts only while he has
// nearly stopped.

struct bike;

// Length of a crash in ticks (4 s).
constexpr int bike_crash_length = 512;
// Seat speed difference (ft/s) and mean acceleration over four ticks with
// gravity added back (ft/s^2, 43 g) that throw a rider off.
constexpr float bike_crash_seat_speed = 31.0f;
constexpr float bike_crash_acceleration = 1376.0f;
// Below this speed (ft/s) the crashed rider counts as stopped.
constexpr float bike_crash_rest_speed = 2.0f;
// The crash timer at and below which one foot steps over the bike.
constexpr int bike_crash_step_over = 319;

// Crash start: the rider joint lets go, the feet leave from where the pose
// has them, the timer is set. Nothing while a crash is already running.
void bike_begin_crash(bike* b);
// Stage 4 of the bike step: the seat and acceleration tests.
void bike_check_crash(bike* b);
// Stage 5, while the crash timer is positive.
void bike_crash_step(bike* b);
// The springs that draw the rider back onto the seat, and the step over.
void bike_crash_limbs(bike* b);
// The rider back at his rest point on the frame, turned with it, the rider
// joint attached again.
void bike_reattach_rider(bike* b);
