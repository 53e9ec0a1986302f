#pragma once
// The course of a track without a design, found along its ground: from each
// checkpoint of the lap, in its direction, along the strip of the tile types
// the checkpoints stand on to the next one (a shortest path over the tiles,
// kept to the middle of the strip), the stretches joined into one loop.
#include <string>
#include <vector>

#include "tools/track_design.h"

struct ground;

// Fills d->points and d->centreline from the loaded timing gates and the
// ground; false with a message in *error (which stretch fails and why, and
// what to do). What the course may get wrong goes into *warnings (gates on
// different tile types).
bool course_from_gates(track_design* d, const ground* g, std::string* error, std::vector<std::string>* warnings);

// Empty when the course passes the normal lap's checkpoints in the lap's
// order, once round; else why not (which two gates, and the one between).
std::string course_lap_order_fault(const track_design& d);
