#pragma once
// The robot roster as the race restart takes it: 80 rows, each a rider with
// number, personality name, bike model and skins. The computer riders
// provide the full table (race_roster_table); until they do, a plain one of
// the same numbers, personalities and models without skins stands in.
enum { RACE_ROSTER_ROWS = 80 };

struct roster_row {
    const char* number;
    const char* personality;
    const char* model;
    const char* gear;           // riding-gear texture, or none
    const char* helmet;         // or none
    const char* bike_graphics;  // or none
    const char* wheel_graphics; // or none
};

// RACE_ROSTER_ROWS rows; none: the stand-in.
extern const roster_row* race_roster_table;

// Row i (0..79) of the roster in use.
const roster_row* race_roster_row(int i);
