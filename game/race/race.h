#pragma once
// The race: who rides in which slot, the race values a restart sets (laps,
// time limit, the gate drop), the start-gate bars, the live and the final
// standings, and the per-tick race step. The tick counter and the gate-drop
// tick live in race_clock (bike/sim_clock.h), where the bike code reads them.
#include "bike/sim_clock.h"
#include "rules/race_rules.h"
#include "track/timing_gates.h"

struct bike;

enum {
    RACE_SLOTS = 160,
    // Half-way lap and lap target of a timed race until they are known.
    RACE_LAP_UNKNOWN = 1000000,
    // What a file or a server may ask of a race: the gate and tick sums
    // over these stay well inside an int.
    RACE_LAPS_MAX = 1000,
    RACE_TICKS_MAX = 24 * 3600 * 128,  // a day of race ticks
};

// Who drives a slot's bike.
enum rider_mode_value {
    RIDER_LOCAL = 0,    // this program's player
    RIDER_EXTERNAL = 1, // a replay or another program: not simulated here
    RIDER_ROBOT = 2,
};


struct rider_table {
    bike* bikes[RACE_SLOTS];  // none for an empty slot
    int mode[RACE_SLOTS];     // rider_mode_value
};
extern rider_table riders;

struct race_state {
    int race_ticks;    // time limit, 0 for a race by laps only
    int laps;          // laps of a lap race, or laps after the time limit
    int half_way_lap;  // RACE_LAP_UNKNOWN in a timed race until half time
    int lap_target;    // RACE_LAP_UNKNOWN in a timed race until the time is up
    int ticks_5s;      // (int)(5 / tick length)
    float start_gate_angle[TRACK_MAX_START_GATES];  // 1 up, 0 down

    standings_entry standings[RACE_SLOTS];
    int standings_count;
    standings_entry final_standings[RACE_SLOTS];
    int final_count;
    int results_final;  // 1 freezes standings and results until the next restart

    // The false-start rule (online, local rider).
    int false_start_hold;  // ticks left
    float start_position[3];

    int watched_slot;

    int time_trial;
    int best_lap_ticks;
    int last_lap_ticks;
};
extern race_state race;

// Set by a race server; the defaults are 1.5 and 10 s.
extern float off_course_scale;
extern float off_course_bias;

// Connects the race to gate progress and the line store (their hooks) and
// the ground shading's dither to the race tick. Start-up calls it once.
void race_connect(void);

// race_connect, and the race's hooks that the program's other modules
// serve (the start-up's wiring calls it).
void race_wire_program(void);

// One tick of the race.
void race_step(void);

// Rebuilds the live standings, moves the half-way lap and the lap target
// and ends the race once every rider is done. Gate progress calls it after
// every passage.
void race_update_standings(void);

// Ends the race's standings now: the final standings from the live ones,
// the results file offline, the results-final flag. Online the client
// calls it when the race server's results arrive.
void race_end_standings(void);

// Ends the running race and builds a new one. roles: RACE_SLOTS slot roles
// (race_roles.h), none for a time trial, or the network client's array
// (recognised by identity, race_hooks.net_roles). race_ticks 0: laps only.
// skill: "Robot Skill" 0..2.
void race_restart(const int* roles, int playback, int record, int race_ticks, int laps, int skill);

// The roles the running race's restart was given (RACE_SLOTS of them) into
// out; 0 (out unchanged) after a time trial, a server's race or no restart.
int race_given_roles(int out[RACE_SLOTS]);

// Starts the next attempt of a time trial without rebuilding the race.
void race_reset_time_trial(void);

// The tick counter as the ground shading's dither reads it.
unsigned race_tick_source(void);

// The watched rider's bike when this program's player rides it (the
// controls' local bike), else none.
bike* race_local_bike(void);

// The bike of a slot, none for an empty slot or a slot outside 0..159.
bike* race_bike(int slot);
