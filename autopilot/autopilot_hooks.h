#pragma once
// What gate progress needs from the race, which lives above the computer
// riders: the race sets these; with a member unset the race is open-ended
// (no lap target, no leader) and nothing is told of passages.

struct autopilot_race_hooks {
    // Rebuilds the live standings after a gate passage.
    void (*update_standings)(void);
    // The lap whose completion finishes the leader; 0 for none.
    int (*lap_target)(void);
    // Gates passed by the leader of the live standings.
    int (*leader_gates_passed)(void);
};
extern autopilot_race_hooks autopilot_race;

// The lap target through the hook: 1000000 (never reached) without one.
int autopilot_race_lap_target(void);
// The leader's gates passed through the hook: 0 without one.
int autopilot_race_leader_gates(void);
// Calls the standings hook when it is set.
void autopilot_race_update_standings(void);

// Log detail of the computer riders ("--debug" 1, "--super-debug" 2); the
// game sets it with the other debug levels.
extern int autopilot_debug_level;
