#pragma once
// The computer riders' personalities: which racing lines a robot picks
// (its choice variant, and another while it leads by more than its gap)
// and how quickly it reacts to the gate drop.
struct bike;

enum { AUTOPILOT_PERSONALITIES = 5 };

struct autopilot_personality_row {
    const char* name;
    int line_variant;
    int leading_variant;  // while leading by more than gap
    float gap;            // seconds
    float reaction_min;   // launch reaction, seconds after the drop
    float reaction_max;
};
// Row 0 ("empty") is a human rider.
extern const autopilot_personality_row autopilot_personality[AUTOPILOT_PERSONALITIES];

// Sets the bike's personality by exact name (rows 1..4); an unknown name
// is logged and gives row 1.
void bike_set_autopilot_personality(bike* b, const char* name);
