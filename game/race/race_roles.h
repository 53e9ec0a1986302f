#pragma once
// Slot roles, the input of a race restart, and the pieces of the restart
// that are plain rules: the roster shuffle, the gate-drop tick, the role
// fix-ups, the grid position and the legacy model aliases.
#include <cstdint>

enum slot_role_value {
    ROLE_REPLAY = 0,     // the next replay rider, or nothing
    ROLE_PLAYER = 1,
    ROLE_ROBOT = 2,      // the next roster robot
    ROLE_ROBOT_125 = 3,  // a roster robot on a "125" model
    ROLE_ROBOT_250 = 4,  // on a "250" model
    ROLE_REMOTE = 5,     // a network race's remote rider
    ROLE_NUMBERED = 1000, // + n: the roster robot numbered n
};

// The roster order: a permutation of the 80 rows with no row in its own
// place, from the game generator seeded with the tick; then one draw gives
// the gate-drop tick, 1664..1919 (13 to 15 s).
void race_shuffle_roster(int tick, int order[80], int* start_tick);

// Watched slot and roles after the restart's fix-ups: the first slot with
// a role; all roles 0 without replay riders gives slot 0 a robot (the
// watched slot then stays); one player at most. Returns the watched slot.
int race_fix_roles(int roles[160], int watched, int replay_riders_waiting);

// Grid position of a slot on the loaded track: every start gate takes one
// rider per row, each row 10 ft further back; without start gates a line
// across the middle of the ground, kept inside it.
void race_grid_position(int slot, float* x, float* z, float* yaw);

// The current bike type for an older model name (the name itself when it
// has no alias).
const char* race_model_alias(const char* model);

// Picks the roster row for a robot role at position p of the order (swaps
// the found row into order[p]); the number text the robot carries goes to
// number (RACE_NUMBER_MAX bytes). Returns the row index.
enum { RACE_NUMBER_MAX = 16 };
int race_pick_robot(int role, int order[80], int p, char* number);

struct bike;
// Puts the bike at (x, z) turned by yaw: from the height-field vertex under
// it, raised in 0.25 ft steps until it touches no ground. 1 when free; a
// bike still touching at the cap (RACE_PLACE_STEPS steps) stays there, 0.
enum { RACE_PLACE_STEPS = 400 };
int race_place_bike(bike* b, float x, float z, float yaw);

// Wakes or parks every body of the bike (riders this program does not
// simulate are parked).
void race_bike_set_enabled(bike* b, int enabled);
