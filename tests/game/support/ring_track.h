#pragma once
// A small track made by hand from the README's track files alone, as a
// track maker without the track tools would: a ring of dirt on grass round a
// 30 ft hill (n = 7, cell 2), three gates a lap, the finish 40 ft past the
// grid, and no design file. Its racing lines come from rv_linesgen.
#include <string>

namespace race_test {

// Writes the track's files into `folder` (created); the track's data name
// is the folder's own name, which its tile texture names use.
bool write_ring_track(const std::string& folder, const std::string& name);
// A ring of the same kind about 1,900 ft round on a 1024 ft ground (n = 8),
// bending all the way; the first gate stands straight across the infield
// from the finish, the second a quarter lap on (with `gates` 2 there is
// none; with 5 the four before the finish stand a fifth of the lap apart).
// `broken` puts grass across the dirt between the first two gates.
bool write_wide_ring_track(const std::string& folder, const std::string& name, int gates = 3, bool broken = false);

}  // namespace race_test
