// The same restart run twice in one process gives the same race, bit for
// bit: 40 riders on hollowcrest's grid with a stand-in controller (full
// throttle after the drop), compared body by body at tick 5000. Without the
// dab support the standing riders topple and fall against each other,
// which the comparison covers too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/support/race_test_util.h"
#include "track/track_load.h"

using namespace race_test;

namespace {

// A stand-in robot controller: full throttle after the drop, each slot
// steering a little to its own side, so that neighbours meet.
void launch(bike* b)
{
    const bool go = race_clock.tick > race_clock.start_tick;
    b->inputs.throttle = go ? 0.8f : 0.0f;
    b->inputs.clutch = 1;
    b->inputs.sit_dab = go ? 0.0f : 1.0f;
    b->inputs.steer = go ? 0.02f * (float)((b->slot % 5) - 2) : 0.0f;
}

// Sanitizer builds run a shorter race from just before the drop: the same
// comparison in a fifth of the ticks.
#if defined(__SANITIZE_ADDRESS__)
const int race_ticks = 1000;
const bool from_the_drop = true;
#else
const int race_ticks = 5000;
const bool from_the_drop = false;
#endif

double grid[40][2];

std::vector<double> run_race(int ticks)
{
    int roles[RACE_SLOTS];
    robot_roles(roles, 40);
    race_clock.tick = 77;
    race_restart(roles, 0, 0, 0, 2, 0);
    if (from_the_drop) {
        ticks += race_clock.start_tick - 64;
        race_clock.tick = race_clock.start_tick - 64;
    }
    for (int slot = 0; slot < 40; slot++) {
        const dReal* p = dBodyGetPosition(riders.bikes[slot]->bodies[BIKE_FRAME]);
        grid[slot][0] = p[0];
        grid[slot][1] = p[2];
    }
    while (race_clock.tick < ticks)
        race_step();
    std::vector<double> state;

    for (int slot = 0; slot < 40; slot++) {
        const bike* b = riders.bikes[slot];
        if (!b)
            continue;
        for (dBodyID body : b->bodies) {
            const dReal* parts[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
                                     dBodyGetAngularVel(body)};
            for (int k = 0; k < 4; k++)
                state.insert(state.end(), parts[k], parts[k] + (k == 1 ? 4 : 3));
        }
        state.push_back(b->ap.gates_passed);
        state.push_back(b->engine_speed);
    }
    return state;
}

TEST(RaceDeterminism, SameRestartTwiceSameBodiesAtTick5000)
{
    use_stage_game();
    clear_race();
    ASSERT_TRUE(choose_track("hollowcrest"));
    race_hooks.follow_line = launch;
    const std::vector<double> first = run_race(race_ticks);
    const std::vector<double> second = run_race(race_ticks);
    race_hooks.follow_line = nullptr;
    ASSERT_EQ(first.size(), 40u * (7 * 13 + 2));
    EXPECT_EQ(memcmp(first.data(), second.data(), first.size() * sizeof(double)), 0);
    // Something happened: the frames are far from where they stood.
    double moved = 0;
    for (int slot = 0; slot < 40; slot++) {
        const double* p = &first[(size_t)slot * (7 * 13 + 2)];
        moved = std::max(moved, std::hypot(p[0] - grid[slot][0], p[2] - grid[slot][1]));
    }
    EXPECT_GT(moved, 10.0);
    free_riders();
    track_free();
}

}  // namespace
