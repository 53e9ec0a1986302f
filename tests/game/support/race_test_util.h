#pragma once
// Race tests: riders made of progress records alone (no physics), on a
// track shape of F first-lap and L later-lap gates, and the race values
// cleared around each test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "game/race/race.h"
#include "track/timing_gates.h"

namespace race_test {

class progress_fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Gate counts of the pretend track.
    void gates(int first, int lap);
    // A rider in the slot with the given gate ticks (-1 for a skipped gate);
    // gates passed = the ticks' count.
    bike* rider(int slot, const std::vector<int>& ticks);
    // Appends passages to a rider.
    void pass(bike* b, const std::vector<int>& ticks);

private:
    track_gates_state saved_gates_{};
    std::vector<bike*> made_;
};

// Clears the riders, the race values and the clock.
void clear_race();

}  // namespace race_test

namespace race_test {

// The build's staged game data as the data folders (once per process), the
// physics world, the statue contacts and the race's own hooks connected.
void use_stage_game();
// The "Track" setting on the folder (from the track list); false without it.
bool choose_track(const char* dir);
// Roles: the first n slots robots, the rest empty.
void robot_roles(int* roles, int n);
// Frees every rider (a restart frees them too).
void free_riders();
// A track folder copied into the user's data folder from the given
// folders (later ones win; those missing are left out), then the data
// folders read again.
void install_track(const char* name, const std::vector<std::string>& from);

}  // namespace race_test
