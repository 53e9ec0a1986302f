#pragma once
// Headless robot races for the tests and the benchmark: a race restart of n
// robots, race steps until every robot has finished (or a tick limit), and
// per robot its lap times, the expected time of the lines it picked, its
// crashes and stalls per lap; no drawing.
#include <string>
#include <vector>

namespace race_test {

struct robot_record {
    int slot = 0;
    std::string number, model;
    int finished = 0;
    int gates = 0;
    int finish_tick = 0;           // tick of its last gate
    int skipped = 0;               // gates without a passage
    std::vector<float> laps;       // seconds
    std::vector<float> expected;   // seconds, by lap: the picked lines' time1
    std::vector<int> crashes;      // by lap
    std::vector<int> stalls;       // by lap
    // Off the course: the farthest its frame got from the nearest tile of
    // the course's type, where, when, and the ticks it spent off them.
    float off_course = 0;          // ft
    float off_x = 0, off_z = 0;
    float off_time = 0;            // seconds after the drop
    int off_recovery = 0;          // its recovery state then
    int off_course_ticks = 0;
};

struct robot_race_result {
    std::vector<robot_record> robots;
    int ticks = 0;              // race steps run
    int nan_bodies = 0;         // ticks on which some body was not finite
    int ode_messages = 0;       // ODE's solver messages ("LCP internal error"...)
    int all_gates_in_order = 1; // every robot recorded every gate it passed
    int first_lap_gates = 0, lap_gates = 0;
    double seconds = 0;         // wall time of the steps
    // Line segments without a single racing line after the restart: the
    // robots stand braking there, so the race is only begun (a second
    // past the drop), not ridden.
    int rows_without_lines = 0, rows = 0;
};

// The course's tiles of the loaded track (autopilot/course_tiles.h) as a
// map, and how far (x, z) lies from the nearest of them (0 on one); 0 on a
// track without gates.
struct course_tiles {
    int T = 0;
    float ts = 4;
    std::vector<char> on;  // per tile, row-major by z
};
course_tiles course_tiles_of_track();
float off_course_distance(const course_tiles& c, float x, float z);

// Runs a race of `robots` robots over `laps` laps on the track chosen now
// ("Track" setting), at robot skill `skill`, for at most `max_seconds` of
// race time after the drop.
// after_step (when given) runs after every race step.
robot_race_result run_robot_race(int robots, int laps, int skill, float max_seconds, unsigned seed_tick = 77,
                                 void (*after_step)(void* user) = nullptr, void* user = nullptr);

// The report: per robot lap times against expected, crashes and stalls per
// lap; the slowest finisher against the winner.
std::string robot_race_report(const robot_race_result& r, const char* title);

// The winner's and the slowest finisher's race times (seconds after the
// drop), and stalls per robot per lap.
float robot_race_winner_time(const robot_race_result& r);
float robot_race_slowest_time(const robot_race_result& r);
float robot_race_stalls_per_lap(const robot_race_result& r);
// Robots that rode every lap of the race (not finished a lap down by the
// winner's finish), and robots that skipped at least one gate.
int robot_race_full_distance(const robot_race_result& r, int laps);
int robot_race_skippers(const robot_race_result& r);
// The farthest any robot got from the course's tiles (ft), and the seconds
// all robots together spent off them.
float robot_race_off_course(const robot_race_result& r);
float robot_race_off_course_seconds(const robot_race_result& r);

}  // namespace race_test
