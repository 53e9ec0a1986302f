// The race step on the physics threads gives the one-thread race bit for
// bit: 40 riders on hollowcrest from the grid, through the drop and a
// wandering race, compared body by body at tick 5000.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "bike/physics_threads.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/support/race_test_util.h"
#include "track/track_load.h"

using namespace race_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
const int race_ticks = 1000;
const bool from_the_drop = true;
#else
const int race_ticks = 5000;
const bool from_the_drop = false;
#endif

// Throttle and steering that change with time and slot, so the field
// spreads, touches and falls.
void wander(bike* b)
{
    const int t = race_clock.tick - race_clock.start_tick;
    bike_inputs* in = &b->inputs;
    in->clutch = 1;
    in->sit_dab = t > 0 ? 0.0f : 1.0f;
    in->throttle = t > 0 ? 0.7f + 0.3f * sinf(0.7f * (float)t / 128 + (float)b->slot) : 0.0f;
    in->steer = t > 0 ? 0.35f * sinf(0.9f * (float)t / 128 + 1.3f * (float)b->slot) : 0.0f;
}

std::vector<double> run_race(int threads)
{
    EXPECT_EQ(physics_threads_start(threads), threads);
    int roles[RACE_SLOTS];
    robot_roles(roles, 40);
    race_clock.tick = 77;
    race_restart(roles, 0, 0, 0, 2, 0);
    int ticks = race_ticks;
    if (from_the_drop) {
        ticks += race_clock.start_tick - 64;
        race_clock.tick = race_clock.start_tick - 64;
    }
    while (race_clock.tick < ticks)
        race_step();
    std::vector<double> state;
    for (int slot = 0; slot < 40; slot++) {
        const bike* b = riders.bikes[slot];
        for (dBodyID body : b->bodies) {
            const dReal* parts[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
                                     dBodyGetAngularVel(body)};
            for (int k = 0; k < 4; k++)
                state.insert(state.end(), parts[k], parts[k] + (k == 1 ? 4 : 3));
        }
        state.push_back(b->engine_speed);
        state.push_back(b->crash_timer);
    }
    physics_threads_stop();
    return state;
}

TEST(RaceThreads, ThreadedRaceGivesTheOneThreadBitsAtTick5000)
{
    use_stage_game();
    clear_race();
    ASSERT_TRUE(choose_track("hollowcrest"));
    race_hooks.follow_line = wander;
    const std::vector<double> one = run_race(1);
    // More threads than bikes need not be many: four show the split.
    const std::vector<double> four = run_race(4);
    race_hooks.follow_line = nullptr;
    ASSERT_EQ(one.size(), four.size());
    size_t first = 0;
    while (first < one.size() && memcmp(&one[first], &four[first], sizeof(double)) == 0)
        first++;
    EXPECT_EQ(first, one.size()) << "first difference at value " << first << " (slot " << first / (7 * 13 + 2)
                                 << ")";
    free_riders();
    track_free();
}

}  // namespace
