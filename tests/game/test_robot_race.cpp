// Headless robot races on the shipped tracks with the shipped lines, run
// from the race restart and race step alone: the field finishes, every
// finisher passed every gate, no body went to NaN, the results are written,
// and the slowest finisher is within 1.5 x the winner's time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "bike/bike.h"
#include "game/race.h"
#include "game/support/race_test_util.h"
#include "game/support/robot_race.h"
#include "foundation/data_file.h"
#include "platform/support/test_files.h"
#include "track/track_load.h"

using namespace race_test;

namespace {

void expect_good_race(const robot_race_result& r, int robots, float stalls_per_lap)
{
    int finished = 0;
    for (const robot_record& rec : r.robots)
        finished += rec.finished;
    EXPECT_EQ(finished, robots);
    EXPECT_EQ(r.all_gates_in_order, 1);
    EXPECT_EQ(r.nan_bodies, 0);
    const float w = robot_race_winner_time(r), s = robot_race_slowest_time(r);
    EXPECT_LE(s, 1.5f * w);
    EXPECT_LT(robot_race_stalls_per_lap(r), stalls_per_lap);
    data_file* f = fs_open("@results.txt", "rb");
    EXPECT_NE(f, nullptr) << "no results file";
    if (f)
        fs_close(f);
}

TEST(RobotRace, HollowcrestOneRobotThreeLaps)
{
    use_stage_game();
    ASSERT_TRUE(choose_track("hollowcrest"));
    const robot_race_result r = run_robot_race(1, 3, 0, 600);
    printf("%s", robot_race_report(r, "hollowcrest").c_str());
    expect_good_race(r, 1, 1.0f);
    free_riders();
    track_free();
}

TEST(RobotRace, HollowcrestTenRobotsThreeLaps)
{
    use_stage_game();
    ASSERT_TRUE(choose_track("hollowcrest"));
    const robot_race_result r = run_robot_race(10, 3, 0, 600);
    printf("%s", robot_race_report(r, "hollowcrest").c_str());
    expect_good_race(r, 10, 1.0f);
    free_riders();
    track_free();
}

TEST(RobotRace, HollowcrestFortyRobotsThreeLaps)
{
    use_stage_game();
    ASSERT_TRUE(choose_track("hollowcrest"));
    const robot_race_result r = run_robot_race(40, 3, 0, 600);
    printf("%s", robot_race_report(r, "hollowcrest").c_str());
    expect_good_race(r, 40, 1.0f);
    free_riders();
    track_free();
}

}  // namespace
