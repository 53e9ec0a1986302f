#pragma once
// The robot roster: 80 riders, each a number, a personality name, a bike
// model and four skins (riding gear, helmet, bike graphics, wheels; any may
// be none for the default skin). The race restart draws its robots from it.
enum { ROBOT_ROSTER_ROWS = 80 };

struct robot_roster_row {
    const char* number;
    const char* personality;
    const char* model;
    const char* gear;
    const char* helmet;
    const char* bike_graphics;
    const char* wheel_graphics;
};

extern const robot_roster_row robot_roster[ROBOT_ROSTER_ROWS];
