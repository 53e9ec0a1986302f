#pragma once
// The robot roster as the race restart takes it: 80 rows, each a rider with
// number, personality name, bike model and skins. The computer riders
// provide the full table (race_roster_table); until they do, a plain one of
// the same numbers, personalities and models without skins stands in.
#include "autopilot/robot_roster.h"

enum { RACE_ROSTER_ROWS = ROBOT_ROSTER_ROWS };

// Number, personality, model, then the riding-gear, helmet, bike and wheel
// textures (each may be none).
using roster_row = robot_roster_row;

// RACE_ROSTER_ROWS rows; none: the stand-in.
extern const roster_row* race_roster_table;

// Row i (0..79) of the roster in use.
const roster_row* race_roster_row(int i);
