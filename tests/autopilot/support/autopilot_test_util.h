#pragma once
// Helpers of the computer-rider tests: a track folder of the track list in
// private data folders with timing gates read by the real reader, lines
// built by hand, and bikes whose bodies the tests place tick by tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ode/ode.h>

#include "bike/line_sample.h"
#include "platform/support/test_files.h"
#include "track/support/track_test_shared.h"
#include "track/timing_gates.h"

struct bike;

namespace ap_test {

using track_test::message_log;

// Private user and RV_HOME folders with one track folder `name` in RV_HOME
// (a dummy "terrain.hf" puts it on the track list) whose timing gates are
// `gates`; the gates are read and track_dir points at the folder. Without
// gates text the folder has none. Everything goes with the object.
class track_folder_fixture {
public:
    explicit track_folder_fixture(const std::string& gates, const std::string& name = "lanes");
    ~track_folder_fixture();
    // Path of a file in the user's folder of the track / in RV_HOME's.
    std::string user_file(const std::string& file) const { return user + "/" + name + "/" + file; }
    std::string home_file(const std::string& file) const { return home + "/" + name + "/" + file; }
    // Puts a file in RV_HOME's track folder and rescans.
    void put(const std::string& file, const std::string& bytes);
    void reread_gates();

    std::string user, home, name;

private:
    rv_temp_folder root_;
};

// Checkpoints in a row along +x, 20 ft apart from x = 20, radius 4, passed
// going +x; "firstlap:"/"normallap:" as given (e.g. "0 1 100002 3").
std::string straight_gates(int checkpoints, const std::string& first, const std::string& lap);

// A line of `count` samples from (x0, z0) in steps of (dx, dz), at speed v.
std::vector<line_sample> straight_samples(int count, float x0, float z0, float dx, float dz, float v = 30);
// Fills a slot as the store would (next line id), with these statistics.
void set_line(autopilot_line* slot, const std::vector<line_sample>& samples, int time1 = 800, int time2 = 1600,
              int tested = 0, int sum1 = 0, int sum2 = 0, int stalls = 0);
// Counts the slots of a row that hold a line.
int lines_in_row(int row);
// Empties every slot of the table.
void clear_table();

// Everything volp_log writes while the object lives (the log file is
// pointed at a temporary file and back to none).
class log_capture {
public:
    log_capture();
    ~log_capture();
    // The log so far.
    std::string text();

private:
    rv_temp_folder dir_;
};

// A bike with just the bodies gate progress and the line code read (frame,
// wheels), in its own ODE world; the progress arrays as bike_create makes
// them. Personality 0 (human) until set.
class test_bike {
public:
    test_bike();
    ~test_bike();
    test_bike(const test_bike&) = delete;
    test_bike& operator=(const test_bike&) = delete;
    // Frame and front wheel at (x, y, z) heading along (hx, hz) at speed v;
    // on the ground unless airborne.
    void place(float x, float y, float z, float hx, float hz, float v, bool airborne = false);
    bike* get() { return b_; }
    bike* operator->() { return b_; }

private:
    dWorldID world_;
    bike* b_;
};

}  // namespace ap_test
