#pragma once
// A robot's step on every tick, before its bike's own: it keeps a target
// index running ahead along its private path, picks and appends the line of
// the next segment when the path runs short, runs the start procedure, hands
// normal driving to the drive controller and rescues a robot that is stuck.
struct bike;

// Nothing for a human rider (personality 0).
void autopilot_follow_line(bike* b);

// The path sample a robot riding back to its line (or pulled free) aims
// at: its target index, but no farther than two samples past the one
// nearest its next gate, or one past the first beyond the gate's line where
// that lies farther.
int autopilot_recovery_target(const bike* b);

// Whether the robot now meets other bikes without contact forces (its
// `pair_release`, set here): while it is pulled free, after 2 s of riding
// back to its line touching another bike without a break, and then until it
// touches none. Called by the step on every tick.
int autopilot_released_from_tangle(bike* b, int now);
// 1 when the robot passes through statues this tick (sets
// `statue_release`): while it is pulled free, and after that until no part
// meets a statue.
int autopilot_released_from_statues(bike* b, int now);

// The start procedure's seconds: revving ends at this race time.
constexpr float autopilot_settle_time = 5.0f;
