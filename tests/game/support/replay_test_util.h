#pragma once
// Replay tests: files in the user's data folder, replay texts made by
// hand, and scripted riders for races on the default track.
#include <string>
#include <vector>

struct bike;

namespace replay_test {

// The staged game data with the race and the replays connected (once per
// process), the default track chosen, the replay state cleared.
void replay_ready();
// The user's data folder (ends in "/").
std::string user_dir();
// Writes bytes to the user's data folder under a relative name (folders made).
void write_user_file(const std::string& rel, const std::string& bytes);
std::string read_user_file(const std::string& rel);
void remove_user_file(const std::string& rel);

// A replay text: the header line as given, the track line, the rider
// lines, then the records.
std::string replay_text(const std::string& header, const std::string& track,
                        const std::vector<std::string>& rider_lines, const std::string& records);
// n records of size bytes whose frame x field (bytes 0-2) is x0 + i * dx.
std::string records(int sets, int riders, int size, unsigned x0, unsigned dx);

// A robot that steers for its next timing gate with the throttle at
// `throttle` (the race's follow_line hook).
void steer_for_gates(bike* b);
// The same for a bike whose inputs the test writes (the local player).
void drive_toward_next_gate(bike* b, float throttle);

// Frame position of a bike.
void frame_pos(const bike* b, double out[3]);

}  // namespace replay_test
