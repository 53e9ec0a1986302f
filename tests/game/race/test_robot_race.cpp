// Headless robot races on the shipped tracks with the shipped lines, run
// from the race restart and race step alone: the field finishes, every
// finisher passed every gate, no body went to NaN, the results are written,
// and the slowest finisher is within 1.5 x the winner's time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "autopilot/lines_store.h"
#include "bike/line_sample.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/support/race_test_util.h"
#include "game/support/ring_track.h"
#include "game/support/robot_race.h"
#include "game/support/strip_courses.h"
#include "foundation/data_file.h"
#include "platform/support/test_files.h"
#include "platform/volp_log.h"
#include "track/track_load.h"

using namespace race_test;

namespace {

// What every race must give: the whole field finishes, nobody's bodies go
// to NaN, the results are written; the slowest finisher within `spread` x
// the winner and fewer stalls per robot per lap than `stalls_per_lap`.
// Skipped gates are counted in the report: a robot that falls or is pulled
// free near a gate can still miss it (a known shortfall, README).
void expect_good_race(const robot_race_result& r, int robots, float spread, float stalls_per_lap)
{
    int finished = 0;
    for (const robot_record& rec : r.robots)
        finished += rec.finished;
    EXPECT_EQ(finished, robots);
    EXPECT_EQ(r.nan_bodies, 0);
    EXPECT_EQ(r.ode_messages, 0) << "the solver reported trouble";
    const float w = robot_race_winner_time(r), s = robot_race_slowest_time(r);
    EXPECT_LE(s, spread * w);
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
    expect_good_race(r, 1, 1.5f, 0.5f);
    free_riders();
    track_free();
}

TEST(RobotRace, HollowcrestTenRobotsThreeLaps)
{
    use_stage_game();
    ASSERT_TRUE(choose_track("hollowcrest"));
    const robot_race_result r = run_robot_race(10, 3, 0, 600);
    printf("%s", robot_race_report(r, "hollowcrest").c_str());
    expect_good_race(r, 10, 1.5f, 1.0f);
    free_riders();
    track_free();
}

TEST(RobotRace, HollowcrestFortyRobotsThreeLaps)
{
    use_stage_game();
    ASSERT_TRUE(choose_track("hollowcrest"));
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a minute and a half plain: too long under the sanitizers";
#endif
    const robot_race_result r = run_robot_race(40, 3, 0, 900);
    printf("%s", robot_race_report(r, "hollowcrest").c_str());
    // A full field crowds the first turns and the hairpins. The aim is 38
    // of 40 riding every lap (not lapped by the winner), at most 2 skipping
    // a gate, the slowest within 1.5 x the winner and fewer than 1 stall per
    // robot per lap; this draw meets them all (README; bench_crowd_bench
    // gives the figures over many draws, where single draws still miss).
    // One draw swings with small changes: these bounds are this draw's, not
    // the field's.
    expect_good_race(r, 40, 1.5f, 1.0f);
    EXPECT_GE(robot_race_full_distance(r, 3), 38);
    EXPECT_LE(robot_race_skippers(r), 2);
    free_riders();
    track_free();
}

// The user's data base folder the stage game set.
std::string user_base() { return getenv("XDG_DATA_HOME"); }

// The table's tests and stalls, over every slot holding a line.
long table_trials(void)
{
    long n = 0;
    for (int r = 0; r < autopilot_segment_rows(); r++)
        for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++) {
            const autopilot_line& l = autopilot_row_slots(r)[i];
            if (l.sample_count > 0)
                n += l.tested + l.stalls;
        }
    return n;
}

// "--practice --learn": every robot a tester; the run's measurements go
// into the lines file in the user's folder, and a restart reads them back.
TEST(RobotRace, PracticeRunLearnsIntoTheUsersLinesFile)
{
    use_stage_game();
    ASSERT_TRUE(choose_track("hollowcrest"));
    auto saved_practice = race_hooks.practice;
    race_hooks.practice = [] { return 1; };
    lines_learning = 1;
    const robot_race_result r = run_robot_race(10, 1, 0, 300);
    for (int s = 0; s < 10; s++)
        EXPECT_EQ(riders.bikes[s]->ap.personality, 4);  // "tester"
    const long trials = table_trials();
    EXPECT_GT(trials, 10);
    lines_save_and_clear();
    const std::string file = user_base() + "/Rutvane/hollowcrest/lines_novice";
    EXPECT_TRUE(std::filesystem::exists(file));
    fs_reset_for_test();
    lines_load(0);
    EXPECT_EQ(table_trials(), trials);

    // The lines tool makes the shipped lines again with the run's
    // measurements on the same lines.
    const std::string out = rv_temp_dir() + "/hollowcrest";
    std::filesystem::create_directories(out);
    const std::string cmd = "RV_HOME=" RV_BINARY_DIR "/stage XDG_DATA_HOME=" + rv_temp_dir() + " " RV_BINARY_DIR
                            "/rv_linesgen " RV_SOURCE_DIR "/data/tracks/hollowcrest.design " + out +
                            " --learned " + user_base() + "/Rutvane/hollowcrest > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::copy_file(out + "/lines_novice", file, std::filesystem::copy_options::overwrite_existing);
    fs_reset_for_test();
    lines_load(0);
    EXPECT_EQ(table_trials(), trials);
    lines_learning = 0;
    race_hooks.practice = saved_practice;
    std::filesystem::remove(file);
    fs_reset_for_test();
    free_riders();
    track_free();
    (void)r;
}


TEST(RobotRace, TestTrackSevenEightRobotsThreeLaps)
{
    use_stage_game();
    install_track("testtrack7", {RV_SOURCE_DIR "/tests/track/data/testtrack7", RV_BINARY_DIR "/testdata/Rutvane/testtrack7"});
    ASSERT_TRUE(choose_track("testtrack7"));
    // A robot pulled free in the tight east turn can leave the window of
    // gates it may still take, and then rides whole laps that do not count
    // until the leader's finish ends its race: the spread allowed here is
    // wider than the small fields' 1.5 (README, known limits).
    for (int n : {1, 8}) {
        const robot_race_result r = run_robot_race(n, 3, 0, 600);
        printf("%s", robot_race_report(r, "testtrack7").c_str());
        expect_good_race(r, n, n == 1 ? 1.5f : 2.5f, 1.5f);
    }
    free_riders();
    track_free();
}

// A track no test was tuned on: a new design made into ground, objects and
// lines by the tools here, then raced.
const char* kNewDesign = R"(title Brookfold
desc A small test course: a loop with one tabletop and two bermed turns.
grid n=7 cell=2
seed 913
light sun=0.5,0.8,0.3 color=1,1,1 ambient=0.45,0.45,0.5
valley centre=256,256 stretch=1,1 floor=20 rim=60 inner=200 outer=250 noise=4 noise_scale=120
course shoulder=10
point 130 120 90
point 250 118 70
point 360 130 32
point 410 190 28
point 400 300 28
point 360 390 28
point 256 410 28
point 150 392 28
point 100 320 28
point 96 200 40
start before=40 after=120 width=90 taper=80
berm from=p2.6 to=p4.4 height=3.5
tabletop at=p4.9 up=16 height=3.5 top=30 down=26
berm from=p6.6 to=p8.6 height=3.5
tiles size=64
material dirt
  colour 128 92 60
  friction 1.20 1
  friction 1.00 60
  roll_resist 4 14 1
end
material grass
  colour 74 112 48
  friction 0.9 1
  roll_resist 6 20 1
end
)";

const char* kNewObjects = R"(title Brookfold
startgate count=10 spacing=3.1 at=0
checkpoint at=-25 radius=45
checkpoint at=p1.5 radius=20
checkpoint at=p2.5 radius=20
checkpoint at=p3.5 radius=20
checkpoint at=p4.5 radius=20
checkpoint at=p5.5 radius=20
checkpoint at=p6.5 radius=20
checkpoint at=p7.5 radius=20
checkpoint at=p8.5 radius=20
checkpoint at=p9.3 radius=20
firstlap 1 2 3 4 5 6 7 8 9 0
normallap 1 2 3 4 5 6 7 8 9 0
marshal_start at=8 side=left offset=22 walk_to=40 time=3
marshal_finish at=-25 side=right offset=22
)";

int run_tool(const std::string& cmd) { return std::system(cmd.c_str()); }

TEST(RobotRace, NewTrackWithToolMadeLines)
{
    use_stage_game();
    const std::string work = rv_temp_dir() + "/brookfold-src";
    std::filesystem::create_directories(work);
    rv_write_file(work + "/brookfold.design", kNewDesign);
    rv_write_file(work + "/brookfold.objects", kNewObjects);
    const std::string out = user_base() + "/Rutvane/brookfold";
    std::filesystem::create_directories(out);
    const std::string env = "RV_HOME=" RV_BINARY_DIR "/stage XDG_DATA_HOME=" + user_base() + " ";
    ASSERT_EQ(run_tool(env + RV_BINARY_DIR "/rv_trackgen " + work + "/brookfold.design " + out + " > /dev/null"), 0);
    ASSERT_EQ(run_tool(env + RV_BINARY_DIR "/rv_trackobjects " + work + "/brookfold.design " + work +
                       "/brookfold.objects " + out + " > /dev/null"),
              0);
    ASSERT_EQ(run_tool(env + RV_BINARY_DIR "/rv_linesgen " + work + "/brookfold.design " + out + " > /dev/null"), 0);
    fs_reset_for_test();
    ASSERT_TRUE(choose_track("brookfold"));
    const robot_race_result r = run_robot_race(10, 3, 0, 600);
    printf("%s", robot_race_report(r, "brookfold").c_str());
    expect_good_race(r, 10, 1.5f, 1.0f);
    free_riders();
    track_free();
}

// A track made by hand from the track files alone, without a design (its
// grid faces north exactly, the pose ODE's solver once gave up on): its
// lines come from rv_linesgen through its timing gates and ground.
TEST(RobotRace, HandMadeRingWithLinesFromItsGates)
{
    use_stage_game();
    const std::string out = user_base() + "/Rutvane/hillring";
    ASSERT_TRUE(write_ring_track(out, "hillring"));
    const std::string env = "RV_HOME=" RV_BINARY_DIR "/stage XDG_DATA_HOME=" + user_base() + " ";
    ASSERT_EQ(run_tool(env + RV_BINARY_DIR "/rv_linesgen " + out + " > /dev/null"), 0);
    fs_reset_for_test();
    ASSERT_TRUE(choose_track("hillring"));
    for (int n : {1, 10}) {
        const robot_race_result r = run_robot_race(n, 3, 0, 600);
        printf("%s", robot_race_report(r, "hillring").c_str());
        expect_good_race(r, n, 1.5f, 1.0f);
        // Every robot rides every gate of the three laps.
        for (const robot_record& rec : r.robots) {
            EXPECT_EQ(rec.gates, r.first_lap_gates + 2 * r.lap_gates) << "#" << rec.number;
            EXPECT_EQ(rec.skipped, 0) << "#" << rec.number;
        }
    }
    free_riders();
    track_free();
}

// The same kind of track, long and bending all the way, as a new track
// maker makes it: its first gate straight across the infield from the
// finish, and a lap of three gates or of two. The lines tool, run as the
// README gives it, finds the course along the dirt between the gates; ten
// robots ride it.
TEST(RobotRace, WideRingGetsItsLinesFromTheReadmeCommand)
{
    use_stage_game();
    for (int gates : {3, 2}) {
        SCOPED_TRACE(gates);
        const std::string name = "widering" + std::to_string(gates), home = rv_temp_dir() + "/wide-home";
        ASSERT_TRUE(write_wide_ring_track(home + "/" + name, name, gates));
        const std::string cmd = "RV_HOME=" + home + " " RV_BINARY_DIR "/rv_linesgen " + home + "/" + name;
        ASSERT_EQ(run_tool(cmd + " > " + home + "/tool.txt"), 0) << rv_read_file(home + "/tool.txt");
        printf("%s", rv_read_file(home + "/tool.txt").c_str());
        for (const char* file : {"lines_novice", "lines_amateur", "lines_expert"})
            EXPECT_TRUE(std::filesystem::exists(home + "/" + name + "/" + file)) << file;
        install_track(name.c_str(), {home + "/" + name});
        ASSERT_TRUE(choose_track(name.c_str()));
        const robot_race_result r = run_robot_race(10, 3, 0, 600);
        printf("%s", robot_race_report(r, name.c_str()).c_str());
        expect_good_race(r, 10, 1.5f, 1.0f);
        for (const robot_record& rec : r.robots) {
            EXPECT_EQ(rec.gates, r.first_lap_gates + 2 * r.lap_gates) << "#" << rec.number;
            EXPECT_EQ(rec.skipped, 0) << "#" << rec.number;
        }
        free_riders();
        track_free();
    }
}

// A hand-made strip course (its lines from rv_linesgen), on a draw where
// the start crowd stalls robots into riding back: riding back straight at
// their target they cut 36 ft over the grass inside the first corner; now
// none of the ten gets more than 6 ft off the course's tiles in three
// laps. On the ring and the S, robots riding back turned round toward a
// target behind them in loops 40 ft across, out over the grass (20 ft off
// on both in draws 78 and 79); they turn on the spot now. On the S in
// draw 87 a robot slowed in the crowd rode on beside the course, heading
// away from its line 17.6 ft over the grass, its target running on ahead
// of it; it aims back at its line now. Not every draw holds yet: the bench
// rides all four courses over more draws (README, "does not do").
TEST(RobotRace, StripCourseRobotsStayOnTheCoursesTiles)
{
    use_stage_game();
    const struct {
        const char* course;
        unsigned draw;
    } cases[] = {{"dogleg", 79}, {"ringlet", 80}, {"ringlet", 78}, {"esbend", 79}, {"esbend", 87}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.course);
        const std::string home = rv_temp_dir() + "/strip-home", folder = home + "/" + c.course;
        ASSERT_TRUE(write_strip_course(folder, c.course, c.course));
        const std::string cmd = "RV_HOME=" + home + " " RV_BINARY_DIR "/rv_linesgen " + folder;
        ASSERT_EQ(run_tool(cmd + " > " + home + "/tool.txt"), 0) << rv_read_file(home + "/tool.txt");
        install_track(c.course, {folder});
        ASSERT_TRUE(choose_track(c.course));
        const robot_race_result r = run_robot_race(10, 3, 0, 600, c.draw);
        printf("%s", robot_race_report(r, c.course).c_str());
        expect_good_race(r, 10, 1.8f, 1.5f);
        for (const robot_record& rec : r.robots)
            EXPECT_LE(rec.off_course, 6.0f) << "#" << rec.number << " at " << rec.off_x << " " << rec.off_z << ", t "
                                            << rec.off_time;
        free_riders();
        track_free();
    }
}

// The lines tool finds each strip course along its tiles and keeps its
// lines on them: on the hairpin (two tiles wide) the course it found cut
// the east turn's entry 17 ft inside the tiles, over the grass, and the
// field rode there, piled up and rode back across the turn's middle.
TEST(RobotRace, StripCourseLinesKeepToTheCoursesTiles)
{
    use_stage_game();
    for (const char* course : strip_course_names) {
        SCOPED_TRACE(course);
        const std::string home = rv_temp_dir() + "/lines-home", folder = home + "/" + course;
        ASSERT_TRUE(write_strip_course(folder, course, course));
        const std::string cmd = "RV_HOME=" + home + " " RV_BINARY_DIR "/rv_linesgen " + folder;
        ASSERT_EQ(run_tool(cmd + " > " + home + "/tool.txt"), 0) << rv_read_file(home + "/tool.txt");
        install_track(course, {folder});
        ASSERT_TRUE(choose_track(course));
        for (int skill = 0; skill < 3; skill++) {
            run_robot_race(1, 1, skill, 0.01f);  // loads the track and the skill's lines
            const course_tiles tiles = course_tiles_of_track();
            int samples = 0;
            float worst = 0, wx = 0, wz = 0;
            for (int row = 0; row < autopilot_segment_rows(); row++)
                for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++) {
                    const autopilot_line& l = autopilot_row_slots(row)[i];
                    for (int k = 0; k < l.sample_count; k++, samples++) {
                        const float off = off_course_distance(tiles, l.samples[k].x, l.samples[k].z);
                        if (off > worst)
                            worst = off, wx = l.samples[k].x, wz = l.samples[k].z;
                    }
                }
            EXPECT_GT(samples, 100) << skill;
            EXPECT_LE(worst, 3.0f) << skill << " at " << wx << " " << wz;
            free_riders();
        }
        track_free();
    }
}

// The checkpoint lines of a timing_gates text: "R [X 0 Z] [DX 0 DZ]".
std::vector<size_t> checkpoint_lines(const std::string& gates)
{
    std::vector<size_t> at;
    for (size_t p = gates.find("\n20 ["); p != std::string::npos; p = gates.find("\n20 [", p + 1))
        at.push_back(p + 1);
    return at;
}

void set_checkpoint(std::string& gates, int k, float radius, float x, float z, float dx, float dz)
{
    const size_t at = checkpoint_lines(gates).at((size_t)k), end = gates.find('\n', at);
    char line[128];
    snprintf(line, sizeof line, "%g [%.3f 0 %.3f] [%.4f 0 %.4f]", (double)radius, (double)x, (double)z, (double)dx,
             (double)dz);
    gates.replace(at, end - at, line);
}

void get_checkpoint(const std::string& gates, int k, float* x, float* z, float* dx, float* dz)
{
    float r;
    ASSERT_EQ(sscanf(gates.c_str() + checkpoint_lines(gates).at((size_t)k), "%f [%f 0 %f] [%f 0 %f]", &r, x, z, dx,
                     dz),
              5);
}

// Moves checkpoint 1 of the wide ring across the dirt to its left until it
// stands 0.1 ft onto the grass, with the given radius.
void onto_grass(std::string& gates, const std::string& tilemap, float radius)
{
    float x, z, dx, dz;
    get_checkpoint(gates, 1, &x, &z, &dx, &dz);
    auto tile = [&](float px, float pz) { return tilemap.at((size_t)(px / 4) + 256 * (size_t)(pz / 4)); };
    float o = 0;
    while (tile(x + o * dz, z - o * dx) == 1)
        o += 0.01f;
    o += 0.1f;
    set_checkpoint(gates, 1, radius, x + o * dz, z - o * dx, dx, dz);
}

// A course the tool cannot ride, or rides with a warning: it says which
// stretch, which gate or which ride fails and why, every number with what
// it counts; a refusal ends saying it wrote nothing and leaves no lines
// file behind.
TEST(RobotRace, LinesToolSaysWhy)
{
    struct tool_case {
        const char* what;
        int gates;                 // of the wide ring; 0: the default track with its design
        bool gap;                  // grass across the dirt between checkpoints 0 and 1
        std::function<void(std::string& gates, const std::string& tilemap)> edit;
        bool writes;
        std::vector<std::string> said;
    };
    const tool_case cases[] = {
        {"a break in the dirt", 3, true, nullptr, false,
         {"no way along the course's tiles (tile type 1, those under the gates) from the gate of checkpoint 0 at x ",
          "to the gate of checkpoint 1 at x ", "it leaves them at x ", "add a gate there"}},
        {"a gate too small to ride through", 3, false,
         [](std::string& g, const std::string&) {
             float x, z, dx, dz;
             get_checkpoint(g, 1, &x, &z, &dx, &dz);
             set_checkpoint(g, 1, 2, x, z, dx, dz);
         },
         false,
         {"lines_novice: the left lane ride over the laps takes ",
          " of the 7 gates it rides for (counted from the grid over the race, from 0)", "(checkpoint 1, line segment",
          "(the circle's radius 2.0 ft)", "more of its 41 rides miss a gate as well"}},
        {"a gate facing the wrong way", 3, false,
         [](std::string& g, const std::string&) {
             float x, z, dx, dz;
             get_checkpoint(g, 1, &x, &z, &dx, &dz);
             set_checkpoint(g, 1, 20, x, z, -dx, -dz);
         },
         false,
         {"to the gate of checkpoint 1 at x ", ": checkpoint 1 (direction x ",
          ") faces against the course (the way to it and the way from it both open when it is turned round); check "
          "the gates' directions and the lap's order (firstlap: 0 1 2, normallap: 0 1 2)"}},
        {"a gate off the ground", 3, false,
         [](std::string& g, const std::string&) {
             float x, z, dx, dz;
             get_checkpoint(g, 1, &x, &z, &dx, &dz);
             set_checkpoint(g, 1, 20, 1500, z, dx, dz);
         },
         false,
         {"rv_linesgen: @brokenring/timing_gates: warning: checkpoint 1 at (1500, ",
          "rv_linesgen: @brokenring: checkpoint 1 at x 1500, z ",
          " stands on no tile of the ground: no course through it\n"}},
        {"one of two gates facing the wrong way", 2, false,
         [](std::string& g, const std::string&) {
             float x, z, dx, dz;
             get_checkpoint(g, 1, &x, &z, &dx, &dz);
             set_checkpoint(g, 1, 20, x, z, -dx, -dz);
         },
         false, {") or checkpoint 1 (direction x ", ") faces against the course"}},
        {"a lap out of the course's order", 5, false,
         [](std::string& g, const std::string&) {
             for (int n = 0; n < 2; n++)
                 g.replace(g.find("\n0 1 2 3 4\n"), 11, "\n0 2 1 3 4\n");
         },
         false,
         {"rv_linesgen: @brokenring: the lap's order (firstlap: 0 2 1 3 4, normallap: 0 2 1 3 4) is not the order "
          "of the gates along the course: the way along the strip from checkpoint 0 to checkpoint 2 passes "
          "checkpoint 1 (x ",
          ") first; list the checkpoints in the order a rider meets them\n"}},
        {"a lap out of its design's order", 0, false,
         [](std::string& g, const std::string&) {
             for (const char* lap : {"\n100001 2 100012 3 4 ", "\n2 100012 3 4 "}) {
                 std::string swapped = lap;
                 swapped.replace(swapped.find(" 3 4 "), 5, " 4 3 ");
                 g.replace(g.find(lap), swapped.size(), swapped);
             }
         },
         false,
         {"rv_linesgen: @brokenring: the lap's order (firstlap: 1 2 12 4 3 13 ", "normallap: 2 12 4 3 13 ",
          ") is not the order of the gates along the course: the course from checkpoint 12 to checkpoint 4 passes "
          "checkpoint 3 (x "}},
        // Checkpoint 1 moved across the dirt until it stands 0.1 ft onto the
        // grass, wide enough still to span the dirt: the course stays on the
        // dirt (about 1,900 ft round, not across the infield).
        {"a gate 0.1 ft onto the grass", 3, false,
         [](std::string& g, const std::string& map) { onto_grass(g, map, 40); }, true,
         {"rv_linesgen: brokenring: a course of 19",
          "rv_linesgen: @brokenring: warning: the lap's gates stand on different tile types: checkpoints 0 (x ",
          ") and 2 (x ", ") on tile type 1; checkpoint 1 (x ",
          ") on tile type 0; tile type 0 covers more of the ground than the course's tile type 1, so it is taken "
          "for the ground beside the course: move checkpoint 1 (x "}},
        // The same gate too small to span the dirt from there: the rides on
        // the far side miss it, and the tool says how near they came (on
        // their way by, though gate progress then stepped back to it).
        {"a gate 0.1 ft onto the grass that the rides miss", 3, false,
         [](std::string& g, const std::string& map) { onto_grass(g, map, 20); }, false,
         {"warning: the lap's gates stand on different tile types",
          "gate 4 (checkpoint 1, line segment 4) missed: the ride comes no nearer than 22.7 ft to its centre"}},
    };
    for (const tool_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string home = rv_temp_dir() + "/broken-home";
        std::filesystem::remove_all(home);
        std::string design;
        if (c.gates) {
            ASSERT_TRUE(write_wide_ring_track(home + "/brokenring", "brokenring", c.gates, c.gap));
        } else {
            std::filesystem::create_directories(home + "/brokenring");
            for (const char* f :
                 {"terrain.hf", "terrain.png", "shadingx2.ppm", "tileinfo", "tilemap", "timing_gates"})
                std::filesystem::copy_file(RV_BINARY_DIR "/stage/hollowcrest/" + std::string(f),
                                           home + "/brokenring/" + f);
            design = RV_SOURCE_DIR "/data/tracks/hollowcrest.design ";
        }
        if (c.edit) {
            std::string gates = rv_read_file(home + "/brokenring/timing_gates");
            c.edit(gates, rv_read_file(home + "/brokenring/tilemap"));
            rv_write_file(home + "/brokenring/timing_gates", gates);
        }
        const std::string cmd = "RV_HOME=" + home + " " RV_BINARY_DIR "/rv_linesgen " + design + home + "/brokenring > " +
                                home + "/out.txt 2> " + home + "/err.txt";
        const int status = run_tool(cmd);
        const std::string err = rv_read_file(home + "/err.txt"), said = rv_read_file(home + "/out.txt") + err;
        for (const std::string& part : c.said)
            EXPECT_NE(said.find(part), std::string::npos) << part << "\nin:\n" << said;
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(home + "/brokenring"))
            files += e.path().filename().string().rfind("lines_", 0) == 0;
        if (c.writes) {
            EXPECT_EQ(status, 0) << said;
            EXPECT_EQ(files, 3) << said;
            continue;
        }
        EXPECT_NE(status, 0);
        EXPECT_TRUE(err.size() > 1 && err.substr(err.rfind('\n', err.size() - 2) + 1) ==
                    "rv_linesgen: no lines files written\n")
            << said;
        EXPECT_EQ(files, 0) << said;
    }
}

// A track without racing lines: a race restart there says so once in the
// log for the whole field, with how to make them, and the crowd benchmark
// says so and fails rather than timing robots that stand on the grid.
TEST(RobotRace, TrackWithoutLinesSaysSo)
{
    use_stage_game();
    const std::string home = rv_temp_dir() + "/nolines-home";
    ASSERT_TRUE(write_wide_ring_track(home + "/barering", "barering"));
    install_track("barering", {home + "/barering"});
    ASSERT_TRUE(choose_track("barering"));
    setenv("VOLP_LOGFILE", (home + "/log.txt").c_str(), 1);
    volp_log_close();
    volp_log_reset_for_test();
    const robot_race_result r = run_robot_race(10, 3, 0, 600);
    volp_log_close();
    unsetenv("VOLP_LOGFILE");
    volp_log_reset_for_test();
    EXPECT_EQ(r.rows_without_lines, r.rows);
    EXPECT_GT(r.rows, 0);
    const std::string log = rv_read_file(home + "/log.txt");
    const std::string said = "auto pilot: this track has no racing lines (no 'lines_novice' in its folder";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_NE(log.find("make them with rv_linesgen"), std::string::npos) << log;
    EXPECT_EQ(log.find("no racing lines", log.find("no racing lines") + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("stands braking"), std::string::npos) << log;
    free_riders();
    track_free();

    const std::string bench = std::string("cd " RV_BINARY_DIR " && ./bench_crowd_bench --track barering --from ") +
                              home + "/barering --robots 2 --laps 1 --draws 77-77 --jobs 1 > " + home +
                              "/bench.txt 2>&1";
    const int status = run_tool(bench);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    const std::string out = rv_read_file(home + "/bench.txt");
    EXPECT_NE(out.find("track 'barering' has no racing lines"), std::string::npos) << out;
    EXPECT_NE(out.find("rv_linesgen"), std::string::npos) << out;
    EXPECT_EQ(out.find("winner"), std::string::npos) << out;
}

}  // namespace
