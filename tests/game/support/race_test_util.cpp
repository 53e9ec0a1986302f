/*
 * Puts the global race state in place for tests, at two levels. The fixture builds bare zeroed
 * bikes and sets gate counts by hand, enough for the race rules to work on. The functions further
 * down set up the real stage data, physics and tracks for tests that run whole races. Both levels
 * work on the same globals, so each has its own clean-up.
 */
#include "game/support/race_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "game/race/race_rules.h"

namespace race_test {

void clear_race()
{
    riders = {};
    race = {};
    race_clock = {};
}

void progress_fixture::SetUp()
{
    saved_gates_ = track_gates;
    clear_race();
    gates(4, 3);
}

void progress_fixture::TearDown()
{
    // These bikes came from calloc in rider, so they are released with free after their passage
    // array, not with bike_free.
    for (bike* b : made_) {
        util_array_free(&b->ap.gate_passages);
        free(b);
    }
    made_.clear();
    clear_race();
    track_gates = saved_gates_;
}

void progress_fixture::gates(int first, int lap)
{
    track_gates.checkpoint_count = first + lap;  // any count above 0: the track has timing
    track_gates.first_count = first;
    track_gates.lap_count = lap;
}

bike* progress_fixture::rider(int slot, const std::vector<int>& ticks)
{
    bike* b = (bike*)calloc(1, sizeof(bike));
    util_array_init(&b->ap.gate_passages, (int)sizeof(int));
    b->slot = slot;
    // Slot 3 gets number 13; the remainder keeps it to three digits.
    snprintf(b->number, sizeof b->number, "%d", (10 + slot) % 1000);
    b->info.name = "kx125";
    made_.push_back(b);
    riders.bikes[slot] = b;
    riders.mode[slot] = RIDER_ROBOT;
    pass(b, ticks);
    return b;
}

void progress_fixture::pass(bike* b, const std::vector<int>& ticks)
{
    for (int t : ticks) {
        const int n = b->ap.gates_passed;
        // The tick is stored at the current count before the count goes up, so a later call
        // continues where this one ended.
        race_set_gate_tick(b, n, t);
        b->ap.gates_passed = n + 1;
    }
}

}  // namespace race_test

#include "bike/physics_world.h"
#include "bike/statue_contacts.h"
#include "foundation/data_file.h"
#include "platform/support/test_files.h"
#include "presentation/settings_options.h"
#include "track/track_folder.h"

namespace race_test {

// Runs once per process. Both variables must be set before fs_reset_for_test.
void use_stage_game()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("XDG_DATA_HOME", (rv_temp_dir() + "/xdg").c_str(), 1);
    setenv("RV_HOME", RV_BINARY_DIR "/stage", 1);
    fs_reset_for_test();
    ASSERT_EQ(physics_world_create(), 1);
    statue_contacts_connect();
    race_connect();
}

bool choose_track(const char* dir)
{
    track_list_build();
    const int i = track_list_find(dir);
    // Stored even when the track is not found, so callers must check the result.
    menu_option.track.index = i;
    return i >= 0;
}

// Fills all RACE_SLOTS entries, whatever n is.
void robot_roles(int* roles, int n)
{
    for (int i = 0; i < RACE_SLOTS; i++)
        roles[i] = i < n ? 2 : 0;
}

void install_track(const char* name, const std::vector<std::string>& from)
{
    namespace fs = std::filesystem;
    const fs::path to = fs::path(getenv("XDG_DATA_HOME")) / "Rutvane" / name;
    fs::create_directories(to);
    // With an error code, a missing source folder is skipped instead of throwing. Later folders
    // overwrite files of the same name.
    std::error_code ec;
    for (const std::string& dir : from)
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.is_regular_file() && e.path().filename() != ".nodata")
                fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
    fs_reset_for_test();
}

void free_riders()
{
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        if (riders.bikes[slot])
            bike_free(riders.bikes[slot]);
        // Cleared so that a second call finds nothing to free.
        riders.bikes[slot] = nullptr;
    }
}

}  // namespace race_test
