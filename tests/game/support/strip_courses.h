#pragma once
// Small hand-made courses of shapes unlike the shipped track, each a strip
// of dirt on grass (tests/game/support/strip_track.h) with a wide patch of
// dirt for the grid; their racing lines come from rv_linesgen through the
// timing gates and the ground:
//   "esbend"   an S: the straight line between two of its gates crosses grass;
//   "hairpin"  two legs 64 ft apart, grass between, joined by tight turns,
//              on a strip two tiles (16 ft) wide;
//   "ringlet"  a ring, drawn out by two short straights;
//   "dogleg"   a triangle with one sharp corner.
#include <string>

namespace race_test {

extern const char* const strip_course_names[4];

// Writes the course named `name` (one of strip_course_names) into
// `folder`, whose own name is the track's data name; false for another
// name or when a file cannot be written.
bool write_strip_course(const std::string& folder, const std::string& name, const std::string& data_name);

}  // namespace race_test
