// The time trial on the default track with a scripted player: the first
// lap closes without a ghost, a whole lap becomes the ghost of the next,
// the best and last laps follow, and the ghost file outlives a restart.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>
#include <string>

#include "bike/bike.h"
#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "game/replay/replay.h"
#include "game/support/race_test_util.h"
#include "game/support/replay_test_util.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

using namespace replay_test;

namespace {

const int kBudget = 8 * 60 * 128; // ticks before a test gives up

class TimeTrial : public ::testing::Test {
protected:
    static void TearDownTestSuite()
    {
        demo_close_playback();
        race_test::free_riders();
        track_free();
    }
    void SetUp() override
    {
        replay_ready();
        remove_user_file("hollowcrest/fastlap.rvdemo");
        // A lap left from some earlier session: never a ghost by itself.
        write_user_file("hollowcrest/lastlap.rvdemo", "RV05 1 0 1 0\nhollowcrest\nkx125||||\n1\n");
    }
    // One tick with the player steering for his next gate.
    void tick()
    {
        drive_toward_next_gate(riders.bikes[0], 0.7f);
        race_step();
    }
    // Ticks until the player's completed laps change; false on the budget.
    bool ride_lap()
    {
        const int laps = race_laps_completed(riders.bikes[0]);
        for (int t = 0; t < kBudget; t++) {
            tick();
            if (race_laps_completed(riders.bikes[0]) != laps || used_lap_step())
                return true;
        }
        return false;
    }
    // The lap step truncates the player back to F gates passed: a change of
    // last lap or the ghost shows it ran.
    bool used_lap_step()
    {
        const bool ran = race.last_lap_ticks != last_seen || riders.bikes[1] != ghost_seen;
        last_seen = race.last_lap_ticks;
        ghost_seen = riders.bikes[1];
        return ran;
    }
    int last_seen = -1;
    bike* ghost_seen = nullptr;
};

TEST_F(TimeTrial, BestLapBecomesTheGhostAndOutlivesARestart)
{
    race_restart(nullptr, 0, 0, 0, 1000, 0);
    ASSERT_EQ(race.time_trial, 1);
    ASSERT_NE(riders.bikes[0], nullptr);
    const int F = race_first_lap_gates(), L = race_lap_gates();
    ASSERT_GE(F, 2);
    ASSERT_GE(L, 2);
    const int start_tick = race_clock.start_tick;
    last_seen = race.last_lap_ticks;

    // First crossing of the lap's closing gate: no lap time yet, no ghost,
    // and the old lastlap file is not taken as one.
    const int t0 = race_clock.tick;
    while (race_gates_passed(riders.bikes[0]) < F && race_clock.tick - t0 < kBudget)
        tick();
    ASSERT_GE(race_gates_passed(riders.bikes[0]), F) << "the player reached the first lap's end";
    EXPECT_EQ(race.last_lap_ticks, 0);
    EXPECT_EQ(race.best_lap_ticks, 0);
    EXPECT_EQ(riders.bikes[1], nullptr);
    EXPECT_EQ(read_user_file("hollowcrest/fastlap.rvdemo"), "");
    EXPECT_NE(replay.record, nullptr) << "the lap is being recorded";
    EXPECT_EQ(race_gates_passed(riders.bikes[0]), F) << "standing at the lap's first gate";

    // A whole lap: it becomes the best, the last, and the ghost.
    const int lap_start = race_clock.tick;
    std::vector<std::array<double, 3>> path; // the player's frame, tick by tick from lap_start
    path.push_back({});
    frame_pos(riders.bikes[0], path.back().data());
    while (race_gates_passed(riders.bikes[0]) < F + L && race_clock.tick - lap_start < kBudget) {
        tick();
        path.push_back({});
        frame_pos(riders.bikes[0], path.back().data());
        if (riders.bikes[1])
            break;
    }
    const int ghost_from = race_clock.tick;
    ASSERT_NE(riders.bikes[1], nullptr) << "the ghost appears for the next lap";
    const int lap = race.last_lap_ticks;
    EXPECT_GT(lap, 0);
    EXPECT_EQ(race.best_lap_ticks, lap);
    EXPECT_NEAR(lap, race_clock.tick - lap_start, 3);
    printf("[measure] scripted lap of hollowcrest: %.2f s\n", lap / 128.0);
    EXPECT_EQ(riders.mode[1], RIDER_EXTERNAL);
    EXPECT_EQ(race_clock.start_tick, start_tick) << "opening the ghost keeps the session's values";
    EXPECT_EQ(race.laps, 1000);
    const std::string ghost_file = read_user_file("hollowcrest/fastlap.rvdemo");
    ASSERT_GT(ghost_file.size(), 100u);
    EXPECT_EQ(ghost_file.compare(0, 7, "RV05 1 "), 0);

    // The ghost rides the recorded lap: k ticks into the new lap it stands
    // where the player stood k ticks into the last one.
    double worst = 0;
    for (int k = 1; k < 1024; k++) {
        tick();
        double g[3];
        frame_pos(riders.bikes[1], g);
        for (int c = 0; c < 3; c++)
            worst = std::fmax(worst, std::fabs(g[c] - path[k][c]));
    }
    EXPECT_LE(worst, 1e-3) << "ghost from tick " << ghost_from;
    EXPECT_EQ(replay.engine_gain[1], 1);

    // Ride on: the next lap against the ghost; the best never gets worse.
    ghost_seen = riders.bikes[1];
    last_seen = race.last_lap_ticks;
    ASSERT_TRUE(ride_lap());
    EXPECT_GT(race.last_lap_ticks, 0);
    EXPECT_LE(race.best_lap_ticks, lap);
    EXPECT_NE(riders.bikes[1], nullptr);
    const std::string ghost_after = read_user_file("hollowcrest/fastlap.rvdemo");
    const bool replaced = ghost_after != ghost_file;
    EXPECT_EQ(replaced, race.last_lap_ticks < lap) << "the file follows the better lap";

    // A new time trial: the ghost is there from the first crossing.
    race_restart(nullptr, 0, 0, 0, 1000, 0);
    EXPECT_EQ(race.best_lap_ticks, 0);
    EXPECT_EQ(riders.bikes[1], nullptr);
    const int t1 = race_clock.tick;
    while (!riders.bikes[1] && race_clock.tick - t1 < kBudget)
        tick();
    ASSERT_NE(riders.bikes[1], nullptr);
    EXPECT_EQ(read_user_file("hollowcrest/fastlap.rvdemo"), ghost_after);
    EXPECT_EQ(race.last_lap_ticks, 0);
}

} // namespace
