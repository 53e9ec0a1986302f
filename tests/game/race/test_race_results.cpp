// The results file: written when the last rider finishes, CR LF lines,
// compared with a golden copy (date masked); not written when the winner
// did not finish or the file cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/data_file.h"
#include "game/race/race.h"
#include "game/race/race_results.h"
#include "game/race/race_rules.h"
#include "game/support/race_test_util.h"
#include "platform/support/test_files.h"
#include "track/track_folder.h"

namespace {

class RaceResults : public race_test::progress_fixture {
protected:
    void SetUp() override
    {
        progress_fixture::SetUp();
        saved_dir_ = track_dir;
        track_dir = "hollowcrest";
        setenv("XDG_DATA_HOME", (folder_.path() + "/xdg").c_str(), 1);
        setenv("RV_HOME", folder_.path().c_str(), 1);
        fs_reset_for_test();
        race.laps = 2;
        race.lap_target = 2;
        race.half_way_lap = 1;
        race_clock.start_tick = 1700;
    }
    void TearDown() override
    {
        track_dir = saved_dir_;
        fs_reset_for_test();
        progress_fixture::TearDown();
    }
    std::string written() { return rv_read_file(folder_.path() + "/xdg/Rutvane/results.txt"); }
    // Three riders: the winner, one who skipped gate 5 (its tick missing)
    // and one a lap down who finishes at its next lap-closing gate.
    void ride_race()
    {
        winner_ = rider(0, {1800, 1900, 2000, 2100, 2200, 2300, 2460});
        cutter_ = rider(1, {1810, 1910, 2010, 2110, 2210, -1, 2500});
        slow_ = rider(2, {1850, 2000});
        race_update_standings();
        pass(slow_, {2600, 3000});
        race_clock.tick = 3001;
        race_update_standings();
    }
    bike* winner_ = nullptr;
    bike* cutter_ = nullptr;
    bike* slow_ = nullptr;

private:
    const char* saved_dir_ = nullptr;
    rv_temp_folder folder_;
};

TEST_F(RaceResults, GoldenFile)
{
    ride_race();
    ASSERT_EQ(race.results_final, 1);
    std::string text = written();
    ASSERT_FALSE(text.empty());
    // Every line ends in CR LF.
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "line ending at " << i;
        }
    }
    // The date masked.
    const size_t date = text.find("Date=");
    ASSERT_NE(date, std::string::npos);
    const size_t digits = text.find_first_not_of("0123456789", date + 5);
    text.replace(date + 5, digits - date - 5, "0");
    const std::string golden = rv_read_file(RV_SOURCE_DIR "/tests/game/data/results_golden.txt");
    EXPECT_EQ(text, golden);
    EXPECT_EQ(race_results_text(0), golden);
    // One rounding: the winner's total and his last gate read the same.
    EXPECT_NE(text.find("   0:05.937 |"), std::string::npos);
    EXPECT_NE(text.find("    5.937\r\n"), std::string::npos);

    // The standings stay frozen once final.
    pass(winner_, {2600, 2700});
    race_update_standings();
    EXPECT_EQ(race.final_standings[0].slot, 0);
    EXPECT_EQ(race.standings[0].gates, 7);
}

TEST_F(RaceResults, NotWrittenWithoutAFinishedWinner)
{
    // A race that ends with nobody finished (everyone done another way)
    // never happens offline; an open-ended race never ends.
    race.lap_target = 0;
    rider(0, {1800, 1900, 2000, 2100, 2200, 2300, 2460});
    race_update_standings();
    EXPECT_EQ(race.results_final, 0);
    EXPECT_TRUE(written().empty());
}

// A rider who never leaves the grid goes out of the race once the
// leader's ride to gate 0 has been outlasted well enough; he no longer holds
// up the end, and the results are written without him.
TEST_F(RaceResults, ARiderOnTheGridGoesOutAndTheResultsAreWritten)
{
    race.laps = 1;
    race.lap_target = 1;
    bike* leader = rider(0, {1800, 1900, 2000, 2100});
    bike* grid = rider(1, {});
    race_clock.tick = 2200;
    race_update_standings();
    EXPECT_EQ(leader->finished, 1);
    EXPECT_EQ(race.results_final, 0) << "still within the rule's bias";
    race_clock.tick = 1700 + (int)((1.5f * (100 / 128.0f) + 10) * 128) + 2;
    race_update_standings();
    EXPECT_EQ(race_rider_is_out(grid), 1);
    ASSERT_EQ(race.results_final, 1);
    const std::string text = written();
    EXPECT_NE(text.find("\r\n  10 |"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\n  11 |"), std::string::npos) << text;
}

TEST_F(RaceResults, UnwritableFileStillEndsTheRace)
{
    // The user's folder is a file: nothing can be made in it.
    // The user's folder and the second one are files: nothing can be made.
    rv_write_file(std::string(getenv("XDG_DATA_HOME")) + "/Rutvane", "not a folder");
    const std::string home = std::string(getenv("XDG_DATA_HOME")) + "/home-file";
    rv_write_file(home, "not a folder either");
    setenv("RV_HOME", home.c_str(), 1);
    fs_reset_for_test();
    ride_race();
    EXPECT_EQ(race.results_final, 1);
    EXPECT_EQ(race_results_write(), 0);
}

}  // namespace
