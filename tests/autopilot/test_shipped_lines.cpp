// The lines files the build makes: the default track's in the base
// archive, the test track's in the build's test data. They load with every
// segment filled, and a rider moved along them (no physics) passes every
// gate of two laps in order.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "autopilot/gate_progress.h"
#include "autopilot/lines_store.h"
#include "autopilot/support/autopilot_test_util.h"
#include "bike/bike.h"
#include "bike/sim_clock.h"
#include "foundation/data_file.h"
#include "track/track_folder.h"

using namespace ap_test;

namespace {

// Data folders for one track: the user's folder and RV_HOME (unset: the
// program's folder, where the base archive is).
struct track_data {
    std::string folder;
    track_data(const std::string& name, const std::string& user_base, const char* home) : folder(name)
    {
        setenv("XDG_DATA_HOME", user_base.c_str(), 1);
        if (home)
            setenv("RV_HOME", home, 1);
        else
            unsetenv("RV_HOME");
        fs_reset_for_test();
        track_list_build();
        const int at = track_list_find(name.c_str());
        track_dir = at >= 0 ? track_list_dir(at) : nullptr;
        track_read_timing_gates(("@" + name + "/timing_gates").c_str());
    }
    ~track_data()
    {
        track_free_timing_gates();
        track_dir = nullptr;
        lines_file_names.in_memory = -1;
        fs_reset_for_test();
    }
};

struct shipped {
    const char* name;
    std::string user;
    const char* home;
};

std::vector<shipped> tracks(const rv_temp_folder& empty)
{
    return {{"hollowcrest", empty.path(), nullptr},
            {"testtrack7", RV_BINARY_DIR "/testdata", RV_SOURCE_DIR "/tests/track/data"}};
}

// Within 40 ft of a start position, where the first lines set off.
bool near_the_grid(const line_sample& p)
{
    const track_gates_state& t = track_gates;
    for (int i = 0; i < t.start_count; i++)
        if (std::hypot(p.x - t.start_pos[i][0], p.z - t.start_pos[i][2]) < 40)
            return true;
    return false;
}

// Moves the bike along the lines of every row in race order (slot `pick`
// of each row, or its last) over two laps, a few steps between samples.
void ride_lines(test_bike& b, int pick, int* tick)
{
    const track_gates_state& t = track_gates;
    std::vector<line_sample> way;
    // The lap's first segment again at the end: a line stops short of the
    // gate that ends its segment.
    for (int r = 0; r <= t.first_counted + t.lap_counted; r++) {
        const int row = r < t.first_counted + t.lap_counted ? r : t.first_counted;
        const int n = lines_in_row(row);
        const autopilot_line& l = autopilot_row_slots(row)[pick < n ? pick : n - 1];
        way.insert(way.end(), l.samples, l.samples + l.sample_count);
    }
    for (size_t i = 0; i + 1 < way.size(); i++) {
        const line_sample &a = way[i], &c = way[i + 1];
        const float hx = c.x - a.x, hz = c.z - a.z;
        const bool moving = hx * hx + hz * hz > 1e-6f;
        for (int k = 0; k < 8; k++) {
            const float f = k / 8.0f;
            b.place(a.x + hx * f, a.y + (c.y - a.y) * f, a.z + hz * f, moving ? hx : 1, moving ? hz : 0,
                    std::fabs(a.speed));
            race_clock.tick = (*tick += 4);
            autopilot_gate_progress(b.get());
        }
    }
}

}  // namespace

TEST(ShippedLines, LoadWithEverySegmentFilled)
{
    rv_temp_folder empty;
    for (const shipped& s : tracks(empty)) {
        SCOPED_TRACE(s.name);
        track_data d(s.name, s.user, s.home);
        ASSERT_NE(track_dir, nullptr);
        const int rows = autopilot_segment_rows();
        ASSERT_GT(rows, 0);
        for (int skill = 0; skill < LINES_SKILLS; skill++) {
            SCOPED_TRACE(lines_file_names.names[skill]);
            lines_load(skill);
            int airborne = 0, lines = 0, crawls = 0, slow = 0;
            for (int r = 0; r < rows; r++) {
                EXPECT_GE(lines_in_row(r), 3) << "row " << r;
                EXPECT_LE(lines_in_row(r), 43) << "row " << r;
                for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++) {
                    const autopilot_line& l = autopilot_row_slots(r)[k];
                    if (l.sample_count <= 0)
                        continue;
                    lines++;
                    EXPECT_GT(l.time1, 0);
                    EXPECT_GT(l.time2, l.time1);
                    EXPECT_EQ(l.tested, 0);
                    for (int i = 0; i < l.sample_count; i++) {
                        airborne += std::signbit(l.samples[i].speed) && l.samples[i].speed != 0;
                        const float v = std::fabs(l.samples[i].speed);
                        crawls += v > 0 && v < 10 && !near_the_grid(l.samples[i]);
                        slow += v > 0 && v < 17 && !near_the_grid(l.samples[i]);
                        EXPECT_LT(std::fabs(l.samples[i].speed), 100.0f);
                        EXPECT_LT(std::fabs(l.samples[i].lean), 1.2f);
                    }
                }
            }
            EXPECT_GT(lines, 5 * rows);
            EXPECT_GT(airborne, 0);  // both tracks have jumps
            // Away from the grid no line plans a crawl: below 10 ft/s a robot
            // eases off its lean control (below 5 it counts a stall). An
            // inside line folded in a wide turn did, and lines swinging
            // across the wide last turn onto the start straight kinked to
            // 8 ft/s there.
            EXPECT_EQ(crawls, 0);
            // Nor a queue: the default track's slowest place, the wide last
            // turn onto the start straight, had lines bent to 14 ft/s where
            // they swing across it, and the field rode it one behind
            // another below 5 ft/s.
            if (!strcmp(s.name, "hollowcrest")) {
                EXPECT_EQ(slow, 0);
            }
            lines_save_and_clear();
        }
    }
}

TEST(ShippedLines, ARiderAlongTheLinesPassesEveryGateOfTwoLaps)
{
    rv_temp_folder empty;
    for (const shipped& s : tracks(empty)) {
        SCOPED_TRACE(s.name);
        track_data d(s.name, s.user, s.home);
        for (int skill = 0; skill < LINES_SKILLS; skill++) {
            lines_load(skill);
            for (int pick = 0; pick < 5; pick++) {
                SCOPED_TRACE(pick);
                test_bike b;
                b->ap.personality = 1;  // passes gates, learns nothing
                int tick = 0;
                ride_lines(b, pick, &tick);
                const int want = track_gates.first_count + track_gates.lap_count;
                EXPECT_GE(b->ap.gates_passed, want);
                int last = -1;
                for (int g = 0; g < want; g++) {
                    const int t = autopilot_gate_tick(b.get(), g);
                    EXPECT_GT(t, last) << "gate " << g;
                    last = t;
                }
            }
            lines_save_and_clear();
        }
    }
}

TEST(ShippedLines, TheToolMakesTheSameFilesAgainAndRefusesGatesItCannotRide)
{
    const std::string tool = RV_BINARY_DIR "/rv_linesgen";
    const std::string course = RV_SOURCE_DIR "/tests/autopilot/data/testtrack7.course";
    const std::string made = RV_BINARY_DIR "/testdata/Rutvane/testtrack7/";
    rv_temp_folder t;
    const std::string user = t.path() + "/xdg/Rutvane/testtrack7/";
    rv_write_file(user + "timing_gates", rv_read_file(made + "timing_gates"));
    const std::string env = "RV_HOME=" RV_SOURCE_DIR "/tests/track/data XDG_DATA_HOME=" + t.path() + "/xdg ";
    const std::string run = env + tool + " " + course + " " + t.path() + "/out --name testtrack7 > /dev/null 2>&1";
    std::filesystem::create_directories(t.path() + "/out");
    ASSERT_EQ(system(run.c_str()), 0);
    for (const char* f : {"lines_novice", "lines_amateur", "lines_expert"})
        EXPECT_EQ(rv_read_file(t.path() + "/out/" + f), rv_read_file(made + f)) << f;

    // Killed between putting the first and the second file in place (the
    // three are one commit by then): the next run puts the set in place first
    // and ends with the same files, nothing left over.
    for (const char* f : {"lines_novice", "lines_amateur", "lines_expert"})
        rv_write_file(t.path() + "/out/" + f, "old\n");
    const int killed = system(("RV_TEST_FILE_FAULT=kill-at-rename=2 " + run).c_str());
    ASSERT_TRUE(WIFSIGNALED(killed) || (WIFEXITED(killed) && WEXITSTATUS(killed) == 128 + SIGKILL)) << killed;
    EXPECT_NE(rv_read_file(t.path() + "/out/lines_novice"), "old\n");
    EXPECT_EQ(rv_read_file(t.path() + "/out/lines_expert"), "old\n");
    const std::string again = env + tool + " " + course + " " + t.path() + "/out --name testtrack7 > " + t.path() +
                              "/said 2>&1";
    ASSERT_EQ(system(again.c_str()), 0);
    EXPECT_NE(rv_read_file(t.path() + "/said").find("the lines files of a run cut short are put in place first"),
              std::string::npos);
    for (const char* f : {"lines_novice", "lines_amateur", "lines_expert"})
        EXPECT_EQ(rv_read_file(t.path() + "/out/" + f), rv_read_file(made + f)) << f;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.path() + "/out"),
                            std::filesystem::directory_iterator()), 3);

    // A checkpoint moved off the course: no ride passes it, no file.
    std::string gates = rv_read_file(made + "timing_gates");
    const size_t at = gates.find(" 39.997421]");
    ASSERT_NE(at, std::string::npos);
    gates.replace(at, 11, " 139.997421]");
    rv_write_file(user + "timing_gates", gates);
    std::filesystem::remove_all(t.path() + "/out");
    std::filesystem::create_directories(t.path() + "/out");
    EXPECT_NE(system(run.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(t.path() + "/out"));
}

// Every refusal of the tool says what is wrong and where.
TEST(ShippedLines, TheToolsRefusalsSayWhatAndWhere)
{
    const std::string made = RV_BINARY_DIR "/testdata/Rutvane/testtrack7/";
    const std::string gates = rv_read_file(made + "timing_gates");
    std::string off_course = gates, twice = gates;
    off_course.replace(off_course.find(" 39.997421]"), 11, " 139.997421]");
    // Checkpoint 1 twice in a row: the second is taken a tick after the first.
    const std::string lap = "1 2 100009 3 100010 4 100011 5 6 100012 7 100013 8 0 ";
    twice.replace(twice.find(lap), lap.size(), "1 1 2 100009 3 100010 4 100011 5 6 100012 7 100013 8 0 ");
    rv_temp_folder t;
    const std::string course = RV_SOURCE_DIR "/tests/autopilot/data/testtrack7.course";
    const std::string empty = t.write("empty.design", "");
    const struct {
        const char* what;
        std::string design, gates, says;
    } cases[] = {
        {"a checkpoint off the course", course, off_course,
         "segment 0 has no line: gate 0 (checkpoint 1) is skipped by the rides"},
        {"a segment ridden in a tick", course, twice, "segment 1 has no line: the rides take it from gate 0"},
        {"a folder for the design", t.path(), gates, "is a folder, not a design"},
        {"an empty design", empty, gates, "no title (a design needs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rv_write_file(t.path() + "/xdg/Rutvane/testtrack7/timing_gates", c.gates);
        std::filesystem::remove_all(t.path() + "/out");
        std::filesystem::create_directories(t.path() + "/out");
        const std::string run = "RV_HOME=" RV_SOURCE_DIR "/tests/track/data XDG_DATA_HOME=" + t.path() + "/xdg " +
                                RV_BINARY_DIR "/rv_linesgen " + c.design + " " + t.path() +
                                "/out --name testtrack7 > /dev/null 2> " + t.path() + "/err";
        EXPECT_NE(system(run.c_str()), 0);
        const std::string err = rv_read_file(t.path() + "/err");
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_TRUE(std::filesystem::is_empty(t.path() + "/out"));
    }
}

TEST(ShippedLines, GatesThatLeaveACutAreRefused)
{
    // The test track's gates without those in its turns: the straight way
    // from the far end's gate to the next crosses the infield.
    std::string objects = rv_read_file(RV_SOURCE_DIR "/tests/autopilot/data/testtrack7.objects");
    const size_t first = objects.find("firstlap");
    ASSERT_NE(first, std::string::npos);
    objects = objects.substr(0, first) + "firstlap 1 2 3 4 5 6 7 8 0\nnormallap 1 2 3 4 5 6 7 8 0\n" +
              objects.substr(objects.find("# rv_trackobjects makes"));
    rv_temp_folder t;
    const std::string file = t.write("cut.objects", objects);
    const std::string run = "RV_HOME=" RV_SOURCE_DIR "/tests/track/data XDG_DATA_HOME=" + t.path() + "/xdg " +
                            RV_BINARY_DIR "/rv_trackobjects " RV_SOURCE_DIR "/tests/autopilot/data/testtrack7.course " +
                            file + " " + t.path() + "/xdg/Rutvane/testtrack7 2> " + t.path() + "/err";
    EXPECT_NE(system(run.c_str()), 0);
    EXPECT_NE(rv_read_file(t.path() + "/err").find("the straight way from checkpoint 2 to 3 leaves the course"),
              std::string::npos)
        << rv_read_file(t.path() + "/err");
}
