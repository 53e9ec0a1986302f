#pragma once
// The course of the loaded track as its ground shows it: the tiles of the
// types the timing gates stand on, with the variants of their materials
// (a type whose match code names that material as both of its own). A
// robot riding back to its line keeps to these tiles; the robot races
// measure how far any robot strays from them.
#include <cstdint>

struct course_tile_types {
    uint8_t on[256];
    int any_gate;  // 0: no gates, every tile counts as the course
};

// The types of the loaded track (current_ground, track_gates).
void autopilot_course_types(course_tile_types* c);
bool autopilot_on_course(const course_tile_types& c, float x, float z);
// Whether the straight way from (x0, z0) to (x1, z1) keeps to the course's
// tiles, once on them: a start off the course may take up to `rejoin` ft
// to reach them.
bool autopilot_course_way_clear(const course_tile_types& c, float x0, float z0, float x1, float z1, float rejoin);
