// Replay files as the reader meets them: the header table, version 4
// records, gzip files and archive members, surplus riders, and truncated
// and garbage files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "foundation/data_file.h"
#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "game/replay/replay.h"
#include "game/support/race_test_util.h"
#include "game/support/replay_test_util.h"
#include "track/ground.h"
#include "track/support/track_test_shared.h"
#include "track/track_folder.h"
#include "track/track_load.h"

using namespace replay_test;

namespace {

// A rider in a replay header takes two lines: a description split by '|' into model, gear, bike
// graphics, wheel graphics and helmet, then the number. An empty field comes out as a null
// pointer, so this rider has gear but no helmet.
const std::string rider_a = "crf450(2011)|@rider_body-a.png|||\n7\n";
const std::string rider_b = "kx125||||\n12\n";

// Playback state lives in globals (replay, race, race_clock, riders), so tests stay independent
// only because TearDown closes the file and clears the chosen name. Header tests go through
// open_text, which creates no bikes; tests that play records choose a file and then call
// restart_playback.
class ReplayFile : public ::testing::Test {
protected:
    // Bikes and track outlast the single tests and are freed once, after the last one.
    static void TearDownTestSuite()
    {
        demo_close_playback();
        race_test::free_riders();
        track_free();
    }
    void SetUp() override { replay_ready(); }
    void TearDown() override
    {
        demo_close_playback();
        // Without this, a later race restart could pick up the replay this test chose.
        demo_set_replay_to_play(nullptr);
    }
    // Writes the text as demos/<name> and opens it as the replay to play.
    int open_text(const std::string& text, const char* name = "h.rvdemo")
    {
        // The default name is reused, so each call overwrites the previous text. Close playback
        // before calling again.
        write_user_file(std::string("demos/") + name, text);
        demo_set_replay_to_play((std::string("@demos/") + name).c_str());
        return demo_open_playback();
    }
    // Every slot a replay slot; the replay's riders take them.
    void restart_playback()
    {
        // Zero-filled, and 0 is the replay role. The 1000 laps passed below differ from any lap
        // count in the replays played this way, so a test can tell which of the two won. The
        // restart also plays set 0, so the first race_step plays set 1.
        int roles[RACE_SLOTS] = {};
        race_restart(roles, 1, 0, 0, 1000, 0);
    }
    // The slot must hold a bike; tests assert that before they call this.
    double frame_x(int slot)
    {
        return dBodyGetPosition(riders.bikes[slot]->bodies[BIKE_FRAME])[0];
    }
    // The frame x a record field value stands for.
    double x_of(unsigned v) { return v / 16777215.0 * current_ground->extent; }
};

// Each row is opened as a header with no records behind it. A good row must fill replay and the
// race values; a bad one must leave replay empty, keep the start tick and log its reason.
TEST_F(ReplayFile, HeaderTable)
{
    struct row {
        // riders is compared for every row; version, start and laps only when ok is 1, and message
        // only when ok is 0.
        const char* what;
        std::string text;
        int ok, riders, version, start, laps;
        const char* message;
    };
    const std::string two = "hollowcrest\n" + rider_a + rider_b;
    // 2000 digits, enough to push the header line over the reader's length limit.
    const std::string long_line(2000, '5');
    // The header is version, rider count, race length, laps and start tick, and the last two may
    // be left out together. In "three numbers" the start tick then comes out as 1792 for length
    // 640, and laps keeps the 42 set before the open. Rider counts from 1 to 160 pass.
    std::vector<row> rows = {
        {"five numbers", "RV05 2 0 3 1700\n" + two, 1, 2, 5, 1700, 3, nullptr},
        {"three numbers", "RV05 2 640\n" + two, 1, 2, 5, 1792, 42, nullptr},
        {"version 4", "RV04 2 0 3 1700\n" + two, 1, 2, 4, 1700, 3, nullptr},
        {"version 6", "RV06 2 0 3 1700\n" + two, 0, 0, 0, 0, 0, "unknown version"},
        {"two numbers", "RV05 2\n" + two, 0, 0, 0, 0, 0, "not a replay header"},
        {"not a replay", "hello\n" + two, 0, 0, 0, 0, 0, "not a replay header"},
        {"R above 160", "RV05 161 0 3 1700\n" + two, 0, 0, 0, 0, 0, "bad rider count"},
        {"negative R", "RV05 -1 0 3 1700\n" + two, 0, 0, 0, 0, 0, "bad rider count"},
        {"no riders", "RV05 0 0 3 1700\n" + two, 0, 0, 0, 0, 0, "bad rider count"},
        {"empty file", "", 0, 0, 0, 0, 0, "no header"},
        {"header too long", "RV05 2 0 3 " + long_line + "\n" + two, 0, 0, 0, 0, 0, "header line too long"},
        {"track line without LF", "RV05 2 0 3 1700\nhollowcrest", 0, 0, 0, 0, 0, "no track line"},
        {"track outside the list", "RV05 2 0 3 1700\n../evil\n" + rider_a + rider_b, 0, 0, 0, 0, 0,
         "track not in the track list"},
        {"unknown track", "RV05 2 0 3 1700\nnosuch\n" + rider_a + rider_b, 0, 0, 0, 0, 0,
         "track not in the track list"},
        {"rider line without LF", "RV05 2 0 3 1700\nhollowcrest\n" + rider_a + "kx125||||", 0, 0, 0, 0,
         0, "rider line missing"},
        {"number line missing", "RV05 2 0 3 1700\nhollowcrest\n" + rider_a + "kx125||||\n", 0, 0, 0,
         0, 0, "rider number missing"},
        {"one rider short", "RV05 3 0 3 1700\n" + two, 0, 0, 0, 0, 0, "rider line missing"},
        // Values the race would do arithmetic on, each beyond what a race can be.
        {"laps beyond an int's reach", "RV05 2 0 2147483647 1700\n" + two, 0, 0, 0, 0, 0, "bad lap count"},
        {"negative laps", "RV05 2 0 -3 1700\n" + two, 0, 0, 0, 0, 0, "bad lap count"},
        {"negative length", "RV05 2 -1 3 1700\n" + two, 0, 0, 0, 0, 0, "bad race length"},
        {"huge length", "RV05 2 2147483647 3 1700\n" + two, 0, 0, 0, 0, 0, "bad race length"},
        {"negative start tick", "RV05 2 0 3 -2147483648\n" + two, 0, 0, 0, 0, 0, "bad start tick"},
        {"huge start tick", "RV05 2 0 3 2147483647\n" + two, 0, 0, 0, 0, 0, "bad start tick"},
        {"the largest values", "RV05 2 11059200 1000 11059200\n" + two, 1, 2, 5, 11059200, 1000, nullptr},
    };
    for (const row& r : rows) {
        track_test::message_log log;
        // Marker values, different from what the rows' headers carry, so a value left alone can be
        // told from one that was read.
        race.laps = 42;
        race_clock.start_tick = 5;
        const int ok = open_text(r.text);
        EXPECT_EQ(ok, r.ok) << r.what;
        EXPECT_EQ(replay.riders, r.riders) << r.what;
        if (r.ok) {
            EXPECT_EQ(replay.version, r.version) << r.what;
            EXPECT_EQ(race_clock.start_tick, r.start) << r.what;
            EXPECT_EQ(race.laps, r.laps) << r.what;
            EXPECT_STREQ(replay.track, "hollowcrest") << r.what;
            EXPECT_STREQ(replay.desc[0].model, "crf450(2011)");
            EXPECT_STREQ(replay.desc[0].gear, "@rider_body-a.png");
            EXPECT_EQ(replay.desc[0].helmet, nullptr);
            EXPECT_STREQ(replay.desc[1].number, "12");
            // The records would begin right after the last number line, which here is the end of
            // the text.
            EXPECT_EQ(replay.data_start, (long long)r.text.size()) << r.what;
            EXPECT_NE(replay.play, nullptr);
        } else {
            EXPECT_EQ(replay.play, nullptr) << r.what;
            EXPECT_EQ(replay.track, nullptr) << r.what;
            EXPECT_EQ(replay.desc[0].model, nullptr) << r.what;
            EXPECT_EQ(race_clock.start_tick, 5) << r.what << ": race values untouched";
            // Only this beginning has to match, so the logged line may carry more after the
            // reason.
            const std::string want = std::string("Bad replay '@demos/h.rvdemo': ") + r.message;
            bool said = false;
            std::string got;
            for (const std::string& m : log.take()) {
                // All messages are gathered too, so that a failure prints what was logged instead.
                said |= m.find(want) != std::string::npos;
                got += m + "; ";
            }
            EXPECT_TRUE(said) << r.what << ": " << got;
        }
        demo_close_playback();
    }
    // No file at all: 0 without a word.
    track_test::message_log log;
    demo_set_replay_to_play("@demos/none.rvdemo");
    EXPECT_EQ(demo_open_playback(), 0);
    EXPECT_TRUE(log.take().empty());
}

// A file name from a replay is kept only as an '@' name that doesn't climb out with "..". A
// refused name becomes null, like an empty field, and the rest of the replay still opens.
TEST_F(ReplayFile, RiderDescriptionsAreDataNamesOrTheDefaults)
{
    // The first rider mixes one good name with three bad ones, the second has a model alone and an
    // unprintable number, and the third has more fields than there are places for.
    const std::string text = "RV05 3 0 1 1700\nhollowcrest\n"
                             "crf450(2011)|@../x.png|@ok.png|/etc/passwd|@a/../../b\n123456\n"
                             "kx125\n\x01\x02\n"
                             "yz125|@g.png|@b.png|@w.png|@h.png|@extra.png|more\n5\n";
    track_test::message_log log;
    ASSERT_EQ(open_text(text), 1);
    const replay_rider_desc* d = replay.desc;
    EXPECT_STREQ(d[0].model, "crf450(2011)");
    EXPECT_EQ(d[0].gear, nullptr);
    EXPECT_STREQ(d[0].bike_graphics, "@ok.png");
    EXPECT_EQ(d[0].wheel_graphics, nullptr);
    EXPECT_EQ(d[0].helmet, nullptr);
    // Numbers are cut to three characters: "123456" gives "123".
    EXPECT_STREQ(d[0].number, "123");
    EXPECT_STREQ(d[1].model, "kx125");
    EXPECT_EQ(d[1].gear, nullptr);
    // Control characters in the number are shown as question marks, one for each.
    EXPECT_STREQ(d[1].number, "??");
    EXPECT_STREQ(d[2].gear, "@g.png");
    EXPECT_STREQ(d[2].bike_graphics, "@b.png");
    EXPECT_STREQ(d[2].wheel_graphics, "@w.png");
    // The fifth field is the last one used; "@extra.png" and "more" are dropped without shifting
    // the others.
    EXPECT_STREQ(d[2].helmet, "@h.png");
    EXPECT_TRUE(log.contains("replay skin '@../x.png' refused"));
}

TEST_F(ReplayFile, VersionFourRecordsDriveTheRidersUntilTheyRunOut)
{
    // Three sets of two 26-byte records, the version 4 size. The first value is 1 << 20, each set
    // adds 4096 and the second rider lies 4096 further on.
    const std::string text = replay_text("RV04 2 0 1 1700\n", "hollowcrest\n", {rider_a, rider_b},
                                         records(3, 2, 26, 1 << 20, 1 << 12));
    write_user_file("demos/v4.rvdemo", text);
    demo_set_replay_to_play("@demos/v4.rvdemo");
    restart_playback();
    ASSERT_NE(riders.bikes[0], nullptr);
    ASSERT_NE(riders.bikes[1], nullptr);
    // Two riders in the header, so the third slot stays empty though its role is also replay.
    EXPECT_EQ(riders.bikes[2], nullptr);
    EXPECT_EQ(riders.mode[0], RIDER_EXTERNAL);
    EXPECT_STREQ(riders.bikes[1]->number, "12");
    EXPECT_EQ(race_clock.start_tick, 1700);
    EXPECT_EQ(race.laps, 1);
    EXPECT_EQ(race.lap_target, 1) << "the replay's laps, not the restart's 1000";
    // The restart played set 0; each step the next.
    for (int set = 0; set < 3; set++) {
        if (set > 0)
            race_step();
        for (int r = 0; r < 2; r++) {
            // For set 2, rider 1: 1048576 + 2 * 4096 + 4096 = 1060864, scaled to the ground.
            EXPECT_NEAR(frame_x(r), x_of((1u << 20) + set * (1u << 12) + r * 4096u), 1e-4)
                << "set " << set << " rider " << r;
            EXPECT_EQ(replay.engine_gain[r], 1);
        }
    }
    // Out of records: the riders keep their pose and fall silent.
    const double x0 = frame_x(0);
    // Two steps, so the end of the records has to be survived more than once.
    race_step();
    race_step();
    EXPECT_EQ(frame_x(0), x0);
    EXPECT_EQ(replay.engine_gain[0], 0);
    EXPECT_EQ(replay.engine_gain[1], 0);
}

TEST_F(ReplayFile, SurplusRidersAreSkippedAndPlaybackStaysAligned)
{
    // Version 5 records are 39 bytes, so one set of three riders is 117 bytes.
    const std::string text = replay_text("RV05 3 0 1 1700\n", "hollowcrest\n",
                                         {rider_a, rider_b, rider_b},
                                         records(6, 3, 39, 1 << 20, 1 << 12));
    write_user_file("demos/three.rvdemo", text);
    demo_set_replay_to_play("@demos/three.rvdemo");
    restart_playback();
    ASSERT_NE(riders.bikes[2], nullptr);
    // Slot 1 loses its bike: slot 2 takes the second rider's records, the
    // third rider's are read and dropped.
    bike_free(riders.bikes[1]);
    // The slot must read as empty, or the steps below would use the freed bike.
    riders.bikes[1] = nullptr;
    // Set 0 went by in the restart. If the third record of a set were left unread, the next set
    // would start 39 bytes early and the positions would drift from the second step on.
    for (int set = 1; set < 6; set++) {
        race_step();
        EXPECT_NEAR(frame_x(0), x_of((1u << 20) + set * (1u << 12)), 1e-4) << set;
        EXPECT_NEAR(frame_x(2), x_of((1u << 20) + set * (1u << 12) + 4096u), 1e-4) << set;
    }
}

TEST_F(ReplayFile, GzipReplayPlaysButCannotSkip)
{
    const std::string text = replay_text("RV05 2 0 1 1700\n", "hollowcrest\n", {rider_a, rider_b},
                                         records(400, 2, 39, 1 << 20, 1 << 10));
    write_user_file("demos/g.rvdemo.raw", text);
    const std::string dir = user_dir() + "demos/";
    // The quotes keep a user folder with spaces in one piece. This needs a shell with gzip on its
    // path.
    ASSERT_EQ(system(("gzip -c '" + dir + "g.rvdemo.raw' > '" + dir + "g.rvdemo.gz'").c_str()), 0);
    // With the raw file gone, only g.rvdemo.gz is left, and the name given below has no .gz: the
    // lookup has to find the packed file itself.
    remove_user_file("demos/g.rvdemo.raw");
    demo_set_replay_to_play("@demos/g.rvdemo");
    restart_playback();
    ASSERT_NE(riders.bikes[1], nullptr);
    for (int i = 0; i < 300; i++)
        race_step();
    EXPECT_EQ(race_clock.tick, 300);
    track_test::message_log log;
    demo_seek(-1);
    EXPECT_TRUE(log.contains("can't skip"));
    EXPECT_EQ(race_clock.tick, 300) << "the tick is left alone";
    race_step();
    // The refused seek must not consume records: after set 300 comes 301.
    EXPECT_NEAR(frame_x(0), x_of((1u << 20) + 301 * (1u << 10)), 1e-4) << "still in step";
}

// The member starts after the archive's directory lines, so a seek has to add the member's own
// offset; counted from the start of the archive it would land in the wrong bytes.
TEST_F(ReplayFile, ReplayInsideAnArchiveSeeksWithinItsMember)
{
    const std::string text = replay_text("RV05 1 0 1 1700\n", "hollowcrest\n", {rider_a},
                                         records(600, 1, 39, 1 << 20, 1 << 10));
    // "size name" lines, "-", then the bytes; the member ends before "tail".
    const std::string saf = std::to_string(text.size()) + " demos/packed.rvdemo\n4 tail\n-\n" + text + "TAIL";
    write_user_file("replays.saf", saf);
    // Reset after the archive appears, and again once it is removed, so the file layer's state
    // matches what is on disk.
    fs_reset_for_test();
    demo_set_replay_to_play("@demos/packed.rvdemo");
    restart_playback();
    ASSERT_NE(riders.bikes[0], nullptr);
    for (int i = 0; i < 500; i++)
        race_step();
    // One skip is 128 ticks: 500 - 128 = 372.
    demo_seek(-1); // to tick 372: sets 370 and 371
    EXPECT_EQ(race_clock.tick, 372);
    EXPECT_NEAR(frame_x(0), x_of((1u << 20) + 371 * (1u << 10)), 1e-4);
    track_test::message_log log;
    // 372 + 2 * 128 = 628, which needs sets 626 and 627, but the member ends with set 599. The
    // seek is refused and the position kept, so the next step plays set 372.
    demo_seek(+2); // set 626 lies past the member's end
    EXPECT_EQ(race_clock.tick, 372);
    EXPECT_TRUE(log.contains("skip"));
    race_step();
    EXPECT_NEAR(frame_x(0), x_of((1u << 20) + 372 * (1u << 10)), 1e-4);
    // Close first: playback still reads from the archive that is about to be removed.
    demo_close_playback();
    remove_user_file("replays.saf");
    fs_reset_for_test();
}

TEST_F(ReplayFile, TruncatedAndGarbageReplaysAreRefusedOrEndQuietly)
{
    const std::string text = replay_text("RV05 2 0 1 1700\n", "hollowcrest\n", {rider_a, rider_b},
                                         records(4, 2, 39, 1 << 20, 1 << 10));
    // The records are the last 4 * 2 * 39 = 312 bytes; what comes before them is the header.
    const size_t header = text.size() - 4 * 2 * 39;
    // Every cut inside the header is refused with a message.
    for (size_t cut = 0; cut < header; cut++) {
        track_test::message_log log;
        EXPECT_EQ(open_text(text.substr(0, cut)), 0) << cut;
        EXPECT_TRUE(log.contains("Bad replay")) << cut;
        demo_close_playback();
    }
    // Cuts among the records play what is there and stop.
    for (size_t cut : {header, header + 1, header + 38, header + 39, header + 100, text.size() - 1}) {
        write_user_file("demos/cut.rvdemo", text.substr(0, cut));
        demo_set_replay_to_play("@demos/cut.rvdemo");
        restart_playback();
        // Bikes come from the header, so they exist even when no record follows.
        ASSERT_NE(riders.bikes[1], nullptr) << cut;
        // Six steps outrun the four sets of the full file, and the clock goes on counting after
        // the records end.
        for (int i = 0; i < 6; i++)
            race_step();
        // Back to the start works when set 0 is whole (tick 2); forward
        // there is nothing to skip to.
        demo_seek(-1);
        demo_seek(+1);
        // A whole set is 2 * 39 = 78 bytes. With less than that the backward skip fails too and
        // the tick stays at 6.
        EXPECT_EQ(race_clock.tick, cut >= header + 78 ? 2 : 6) << cut;
        EXPECT_TRUE(std::isfinite(frame_x(0)));
    }
    // Garbage, and garbage after a good first line.
    std::mt19937 rng(99);
    for (int i = 0; i < 300; i++) {
        std::string junk((size_t)(rng() % 600), '\0');
        for (char& c : junk)
            c = (char)(rng() % 256);
        // A third of the inputs get a header with a rider count from -100 to 299, on both sides of
        // the accepted range. Another third get a good header and track, so the noise is read as
        // rider lines and records.
        if (i % 3 == 1)
            junk = "RV05 " + std::to_string((int)(rng() % 400) - 100) + " 0 1 1\n" + junk;
        if (i % 3 == 2)
            junk = "RV05 1 0 1 1\nhollowcrest\n" + junk;
        // Nothing is asserted about the outcome, as noise may happen to be accepted; the calls
        // only have to return. What opens is also raced for a few steps, so its records are read
        // too.
        if (open_text(junk)) {
            demo_close_playback();
            write_user_file("demos/junk.rvdemo", junk);
            demo_set_replay_to_play("@demos/junk.rvdemo");
            restart_playback();
            for (int t = 0; t < 4; t++)
                race_step();
        }
        demo_close_playback();
    }
}

}  // namespace
