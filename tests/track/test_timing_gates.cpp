// The "timing_gates" file through the real reader and writer: sections,
// wrapping and clamping, when a track has timing, the pass rule, the gate
// numbering, the line tables and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/support/write_into.h"
#include "track/support/track_test_util.h"
#include "track/scenery.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"

using track_test::data_folders;
using track_test::message_log;

namespace {

// The start-gate statues the reader made, from the scenery's list.
int statue_count() { return track_scenery.statues.count; }

// Reads go into the global track_gates, and the gate statues into the global scenery, so the
// fixture clears both around every test.
class TimingGates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reader adds its statues to the shared list; a leftover one would shift the counts
        // and the statue numbers that the tests compare.
        track_free_scenery();
    }
    void TearDown() override
    {
        track_free_timing_gates();
        track_free_scenery();
        // The tests set track_dir to a string literal, so it is cleared here and must not be
        // freed.
        track_dir = nullptr;
    }
    // Writes the text as a real file and reads it through its path.
    void read(const std::string& text)
    {
        // The path stays the same within a test, so a second read replaces both the file and the
        // gates of the first. No free in between is needed.
        std::string path = folders.home + "/t/timing_gates";
        rv_write_file(path, text);
        track_read_timing_gates(path.c_str());
    }
    // Copies the entries of both laps, which lie in one array: first_count of the first lap, then
    // lap_count of the normal lap. A track without timing has no array and gives an empty vector.
    std::vector<int> sequence()
    {
        const track_gates_state& t = track_gates;
        return t.sequence ? std::vector<int>(t.sequence, t.sequence + t.first_count + t.lap_count)
                          : std::vector<int>();
    }
    data_folders folders;
};

// Each record is radius, centre, direction. The brackets come with and without inner blanks, since
// the reader must take both.
const char* const three_checkpoints =
    "checkpoints:\n"
    "10 [ 100 5 200 ] [ 0 0 1 ]\n"
    "12.5 [300 6 200] [1 0 0]\n"
    "8 [ 300 7 400 ] [ 0 0 -1 ]\n";

// F and L count all entries of the first and the normal lap, Fc and Lc those without the 100000
// flag. "0 1 100002 2" gives F = 4 and Fc = 3.
struct parse_case {
    const char* what;
    std::string text;
    bool timing;
    int F, L, Fc, Lc;
    std::vector<int> seq;
};

TEST_F(TimingGates, ParseTable)
{
    const std::string cps = three_checkpoints;
    // A track has timing when checkpoints exist and both laps have an unflagged entry. Clamping
    // works on the number below the flag: with three checkpoints 7 becomes 2, -5 becomes 0 and
    // 100007 becomes 100002.
    const parse_case cases[] = {
        {"flagged entry counted out", cps + "firstlap:\n0 1 100002 2\nnormallap:\n0 1 2\n", true, 4,
         3, 3, 3, {0, 1, 100002, 2, 0, 1, 2}},
        {"7 clamped, -5 raised, flag kept", cps + "firstlap: 7 -5 100007\nnormallap: 1 -100 2\n",
         true, 3, 3, 2, 3, {2, 0, 100002, 1, 0, 2}},
        {"normal lap all flagged", cps + "firstlap: 0 1\nnormallap: 100000 100001\n", false, 0, 0,
         0, 0, {}},
        {"first lap all flagged", cps + "firstlap: 100000\nnormallap: 0 1 2\n", false, 0, 0, 0, 0,
         {}},
        {"no normal lap", cps + "firstlap: 0 1 2\n", false, 0, 0, 0, 0, {}},
        {"no first lap", cps + "normallap: 0 1 2\n", false, 0, 0, 0, 0, {}},
        {"laps without checkpoints", "firstlap: 0\nnormallap: 0\n", false, 0, 0, 0, 0, {}},
        {"empty checkpoint list", "checkpoints:\nfirstlap: 0\nnormallap: 0\n", false, 0, 0, 0, 0,
         {}},
        {"empty file", "", false, 0, 0, 0, 0, {}},
    };
    // The cases are read over one another, so those without timing also show that the state of the
    // earlier ones is gone.
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.what);
        read(c.text);
        const track_gates_state& t = track_gates;
        // Without timing the checkpoints are dropped as well, even where the file lists three good
        // ones.
        EXPECT_EQ(t.checkpoint_count, c.timing ? 3 : 0);
        EXPECT_EQ(t.first_count, c.F);
        EXPECT_EQ(t.lap_count, c.L);
        EXPECT_EQ(t.first_counted, c.Fc);
        EXPECT_EQ(t.lap_counted, c.Lc);
        EXPECT_EQ(sequence(), c.seq);
        EXPECT_EQ(t.lines != nullptr, c.timing);
        if (c.timing) {
            EXPECT_FLOAT_EQ(t.checkpoints[1].radius, 12.5f);
            EXPECT_FLOAT_EQ(t.checkpoints[1].centre[0], 300);
            EXPECT_FLOAT_EQ(t.checkpoints[1].centre[1], 6);
            EXPECT_FLOAT_EQ(t.checkpoints[2].direction[2], -1);
        }
    }
}

TEST_F(TimingGates, StartPositionsWrapTheAngleAndPlaceTheGateAhead)
{
    read("startinggate:\n[ 50 0.5 60 ] 4.0\n[10 0 20] -1.5\n[ 0 0 0 ] -7\n" +
         std::string(three_checkpoints) + "firstlap: 0 1 2\nnormallap: 0 1 2\n");
    const track_gates_state& t = track_gates;
    ASSERT_EQ(t.start_count, 3);
    // 4.0 lies above pi, so one turn is taken off; -7 lies below -pi and gets one added, which
    // gives -0.7168.
    EXPECT_NEAR(t.start_angle[0], 4.0 - 2 * M_PI, 1e-6);
    EXPECT_NEAR(t.start_angle[0], -2.2832, 1e-4);
    EXPECT_FLOAT_EQ(t.start_angle[1], -1.5f);  // inside: kept as read
    EXPECT_NEAR(t.start_angle[2], -7 + 2 * M_PI, 1e-6);
    EXPECT_FLOAT_EQ(t.start_pos[0][0], 50);
    EXPECT_FLOAT_EQ(t.start_pos[0][1], 0.5f);
    EXPECT_FLOAT_EQ(t.start_pos[0][2], 60);

    ASSERT_EQ(statue_count(), 3);
    const float a = t.start_angle[0];
    const statue* s = track_statue(0);
    // The gate stands 3 ft from the start position, against (sin a, cos a). For a = -2.2832 the
    // sine is -0.757 and the cosine -0.654, so the statue is at about (52.27, 61.96).
    EXPECT_FLOAT_EQ(s->x, 50 - 3 * sinf(a));
    EXPECT_FLOAT_EQ(s->z, 60 - 3 * cosf(a));
    // The height read from the file goes into the statue's offset, not into its y.
    EXPECT_FLOAT_EQ(s->height_offset, 0.5f);
    EXPECT_FLOAT_EQ(s->angle, a);
    EXPECT_STREQ(s->model_name, "@startgate.qd");
    EXPECT_STREQ(s->texture_name, "@startgate.ppm");
    EXPECT_STREQ(s->shape_name, "@startgate.shp");
    // start_statue holds numbers in the scenery's statue list. They equal the start numbers here
    // because that list was empty before the read.
    EXPECT_EQ(t.start_statue[0], 0);
    EXPECT_EQ(t.start_statue[2], 2);
}

TEST_F(TimingGates, StartGatesStayOnATrackWithoutTiming)
{
    // The normal lap without checkpoints gives no timing, but the start section is kept on its
    // own.
    read("startinggate:\n[ 1 2 3 ] 0.5\nnormallap: 1\n");
    EXPECT_EQ(track_gates.start_count, 1);
    EXPECT_EQ(statue_count(), 1);
    EXPECT_EQ(track_gates.checkpoint_count, 0);
    EXPECT_EQ(track_gates.sequence, nullptr);
}

TEST_F(TimingGates, GateNumbering)
{
    // F = 4 and L = 3, flagged entries included. Flagged gates keep their place in the numbering
    // although they don't count in the lap totals.
    read(std::string(three_checkpoints) + "firstlap: 2 100001 0 1\nnormallap: 1 100002 0\n");
    ASSERT_EQ(track_gates.first_count, 4);
    ASSERT_EQ(track_gates.lap_count, 3);
    // gate g: entry g in the first lap, then F + (g - F) mod L
    const int entries[] = {2, 100001, 0, 1, 1, 100002, 0, 1, 100002, 0, 1};
    // Eleven gates run through the first lap, twice through the normal lap and one gate into the
    // third round. Gate 9 is entry 4 + (9 - 4) % 3 = 6, which is checkpoint 0.
    for (int g = 0; g < 11; g++) {
        SCOPED_TRACE(g);
        EXPECT_EQ(track_gate_entry(g), entries[g]);
        // The remainder by 100000 takes the flag off and leaves the checkpoint number.
        EXPECT_EQ(track_gate_checkpoint(g), entries[g] % 100000);
    }
    EXPECT_EQ(track_gate_entry(9), track_gates.sequence[4 + (9 - 4) % 3]);
    // gate F - 1 closes lap 1, F - 1 + k L lap k + 1
    const bool closes[20] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    for (int g = 0; g < 20; g++)
        EXPECT_EQ(track_gate_closes_lap(g) != 0, closes[g]) << g;
}

TEST_F(TimingGates, PassRuleOnTheCircle)
{
    // Centre (100, 200), passing toward +z, radius 10.
    checkpoint c = {{100, 5, 200}, {0, 0, 1}, 10, 0};
    struct {
        float x, y, z;
        bool passes;
    } cases[] = {
        {100, 5, 210, true},      // on the circle, straight ahead
        {110, 5, 200, true},      // on the circle, exactly beside the centre
        {90, -50, 200, true},     // the other side; height plays no part
        {100, 1e6f, 205, true},
        {100, 5, 200, true},      // the centre itself
        {110.01f, 5, 200, false}, // just outside the radius
        {100, 5, 199.99f, false}, // just before the centre
        {103, 5, 195, false},     // inside the circle but behind
        {108, 5, 207, false},     // ahead but beyond the radius (64 + 49 > 100)
    };
    for (const auto& p : cases)
        EXPECT_EQ(track_checkpoint_passed(&c, p.x, p.y, p.z) != 0, p.passes)
            << p.x << " " << p.y << " " << p.z;
    // A slanted direction: only its x and z count.
    checkpoint d = {{0, 0, 0}, {1, 100, -1}, 5, 0};
    EXPECT_TRUE(track_checkpoint_passed(&d, 1, 0, -1));
    EXPECT_TRUE(track_checkpoint_passed(&d, 1, 0, 1));   // dot 0
    EXPECT_FALSE(track_checkpoint_passed(&d, -1, 0, 0.5f));
}

TEST_F(TimingGates, LineTablesFollowTheCountedEntries)
{
    // The first lap has two counted entries and the normal lap three. Each counted entry is a
    // segment with its own block of line slots, five blocks here.
    read(std::string(three_checkpoints) + "firstlap: 0 100001 2\nnormallap: 0 1 100002 2\n");
    const track_gates_state& t = track_gates;
    ASSERT_EQ(t.first_counted + t.lap_counted, 5);
    ASSERT_NE(t.lines, nullptr);
    // Fresh slots have no samples and zero sums, but their times and minima start at 1000000 and
    // not at 0. Code that compares times must expect this value in a slot that was not driven yet.
    for (int i = 0; i < 5 * TRACK_LINES_PER_SEGMENT; i++) {
        const autopilot_line& l = t.lines[i];
        ASSERT_EQ(l.samples, nullptr);
        ASSERT_EQ(l.sample_count, 0);
        ASSERT_EQ(l.time1, 1000000);
        ASSERT_EQ(l.time2, 1000000);
        ASSERT_EQ(l.min1, 1000000);
        ASSERT_EQ(l.min2, 1000000);
        ASSERT_EQ(l.tested + l.sum1 + l.sum2 + l.stalls + l.id, 0);
    }
    // The table holds a row for each variant and in it a slot number for each segment; all start
    // at 0.
    for (int v = 0; v < TRACK_BEST_LINE_VARIANTS; v++)
        for (int r = 0; r < 5; r++)
            EXPECT_EQ(t.best_lines[v][r], 0);
    EXPECT_EQ(t.next_line_id, 0);

    // Samples held by a slot go with the gates (ASan sees a leak otherwise).
    t.lines[7].samples = (line_sample*)malloc(20 * 3);
    t.lines[7].sample_count = 3;
    t.lines[7].last_picked = 55;
    // A reset drops the samples but keeps last_picked, so that value outlives the line it was set
    // for.
    track_line_reset(&t.lines[7]);
    EXPECT_EQ(t.lines[7].samples, nullptr);
    EXPECT_EQ(t.lines[7].sample_count, 0);
    EXPECT_EQ(t.lines[7].last_picked, 55);
    // Left in the slot on purpose: the read on the next line has to free it when it replaces the
    // tables.
    t.lines[8].samples = (line_sample*)malloc(20);
    // The tables shrink from five segments to two. The reference t names the global state, so
    // t.lines below is the new table.
    read(std::string(three_checkpoints) + "firstlap: 0\nnormallap: 1\n");
    EXPECT_EQ(t.first_counted + t.lap_counted, 2);
    // This one is left for TearDown, which covers the other way of dropping the tables.
    t.lines[89].samples = (line_sample*)malloc(20);
}

// The exact form of the writer: six decimals, one blank between values, and a blank after every
// lap entry, even the last. The first angle is 4.0 after wrapping.
const char* const full_file =
    "startinggate:\n"
    "[50.000000 0.500000 60.000000] -2.283185\n"
    "[55.000000 0.000000 60.000000] 0.125000\n"
    "checkpoints:\n"
    "10.000000 [100.000000 5.000000 200.000000] [0.000000 0.000000 1.000000]\n"
    "12.500000 [300.000000 6.000000 200.000000] [1.000000 0.000000 0.000000]\n"
    "8.000000 [300.000000 7.000000 400.000000] [0.000000 0.000000 -1.000000]\n"
    "firstlap:\n"
    "0 1 100002 2 \n"
    "normallap:\n"
    "0 100001 2 \n";

TEST_F(TimingGates, WriteThenReadGivesTheSameFile)
{
    // Written form from a loosely spaced file, with an angle to wrap.
    read("startinggate:\n[ 50 0.5 60 ] 4.0 [55 0 60]0.125\n"
         "checkpoints: 10 [100 5 200] [0 0 1] 12.5 [ 300 6 200 ] [ 1 0 0 ]\n"
         "8 [300 7 400] [0 0 -1]\n"
         "firstlap: 0 1 100002 2 normallap: 0 100001 7\n");
    track_dir = "gatetrack";
    const std::string written = folders.user + "/gatetrack/timing_gates";
    ASSERT_EQ(rv_write_into(written, track_write_timing_gates_into), 1);
    const std::string first = rv_read_file(written);
    EXPECT_EQ(first, full_file);

    // Read back by its data name, which finds the copy just written in the user folder. The angle
    // is already in range, so a second pass has nothing left to change.
    track_read_timing_gates("@gatetrack/timing_gates");
    EXPECT_EQ(track_gates.start_count, 2);
    EXPECT_EQ(track_gates.checkpoint_count, 3);
    ASSERT_EQ(rv_write_into(written, track_write_timing_gates_into), 1);
    EXPECT_EQ(rv_read_file(written), first);
}

TEST_F(TimingGates, OnlyWhatThereIsGetsWritten)
{
    read("startinggate:\n[1 2 3] 0\n");
    std::string path = folders.home + "/out/timing_gates";
    // Without checkpoints the other section names are left out too, not written as empty sections.
    ASSERT_EQ(rv_write_into(path, track_write_timing_gates_into), 1);
    EXPECT_EQ(rv_read_file(path), "startinggate:\n[1.000000 2.000000 3.000000] 0.000000\n");
    track_free_timing_gates();
    // With nothing to write the call still succeeds and leaves an empty file.
    ASSERT_EQ(rv_write_into(path, track_write_timing_gates_into), 1);
    EXPECT_EQ(rv_read_file(path), "");
}

TEST_F(TimingGates, LimitsAndBadNumbers)
{
    // Past the limits the extra records are dropped and the sections after
    // them still read.
    std::string text = "startinggate:\n";
    // Five more than the 160 starts that are kept. The x is the record's number, so 159 in the
    // last slot shows that the first ones stayed.
    for (int i = 0; i < 165; i++)
        text += "[" + std::to_string(i) + " 0 0] 0\n";
    // 1e999 is too large for a floating-point number and reads as infinity.
    text += "[ 1e999 0 0 ] 0\n";  // no real place
    text += "checkpoints:\n";
    for (int i = 0; i < 260; i++)
        text += "5 [" + std::to_string(i) + " 0 0] [0 0 1]\n";
    text += "firstlap:";
    // Entries past the 256th are dropped. No entry that is kept exceeds 255, the last checkpoint,
    // so clamping changes nothing in the first lap.
    for (int i = 0; i < 300; i++)
        text += " " + std::to_string(i);
    text += "\nnormallap: 300 0\n";
    message_log log;
    read(text);
    const track_gates_state& t = track_gates;
    EXPECT_EQ(t.start_count, 160);
    EXPECT_FLOAT_EQ(t.start_pos[159][0], 159);
    EXPECT_EQ(t.checkpoint_count, 256);
    EXPECT_EQ(t.first_count, 256);
    EXPECT_EQ(t.lap_count, 2);
    EXPECT_EQ(t.sequence[255], 255);
    EXPECT_EQ(t.sequence[256], 255);  // 300 clamped to the last checkpoint
    // A dropped start position leaves no statue behind either.
    EXPECT_EQ(statue_count(), 160);
    EXPECT_TRUE(log.contains("timing_gates warning"));

    // The infinity stands once in a position and once in an angle, and either drops its record.
    // The good record after them then takes slot 0, so no gap is left.
    read("startinggate:\n[ 1e999 0 0 ] 0\n[ 0 0 0 ] 1e999\n[1 1 1] 1\n");
    EXPECT_EQ(t.start_count, 1);
    EXPECT_FLOAT_EQ(t.start_pos[0][0], 1);
}

TEST_F(TimingGates, TruncatedAndGarbageFilesDoNotCrash)
{
    const std::string good = full_file;
    // Every length from the empty text to the whole file, so a cut falls inside each number,
    // bracket and section name once.
    for (size_t n = 0; n <= good.size(); n++) {
        read(good.substr(0, n));
        const track_gates_state& t = track_gates;
        ASSERT_LE(t.start_count, 2);
        if (t.checkpoint_count) {
            // Timing only once both laps have a counted entry.
            ASSERT_GE(n, good.find("normallap:") + 12) << n;
            ASSERT_EQ(t.checkpoint_count, 3);
        }
    }
    // A fixed seed gives the same texts on every run, so a failing round can be repeated.
    std::mt19937 rng(11);
    const char alphabet[] = "[]-0123456789. \n\tex:startinggatecheckpointsfirstlapnormallap";
    for (int round = 0; round < 300; round++) {
        std::string text;
        const int len = (int)(rng() % 300);
        // Every third round uses raw bytes, the others characters of the format itself, which get
        // further into the reader. The -1 leaves the terminator of the alphabet out. Odd rounds
        // also put a piece of the good file in front.
        for (int i = 0; i < len; i++)
            text += round % 3 == 0 ? (char)(rng() & 0xff) : alphabet[rng() % (sizeof alphabet - 1)];
        if (round % 2)
            text = good.substr(0, rng() % good.size()) + text;
        read(text);
        const track_gates_state& t = track_gates;
        ASSERT_LE(t.start_count, TRACK_MAX_START_GATES);
        ASSERT_LE(t.checkpoint_count, TRACK_MAX_CHECKPOINTS);
        // Whatever was read, an entry without its flag must be a valid checkpoint number, because
        // the race code may index with it. With no checkpoints both counts have to be 0, or the
        // second check fails.
        for (int i = 0; i < t.first_count + t.lap_count; i++) {
            int c = t.sequence[i] % 100000;
            ASSERT_GE(c, 0);
            ASSERT_LT(c, t.checkpoint_count);
        }
    }
    // A missing file: no timing, no start gates.
    track_read_timing_gates((folders.home + "/none/timing_gates").c_str());
    EXPECT_EQ(track_gates.checkpoint_count, 0);
    EXPECT_EQ(track_gates.start_count, 0);
}

}  // namespace

// Layouts that let a rider standing still take a lap's gates get one text
// per fault; sound ones none.
TEST_F(TimingGates, LapLayoutFaults)
{
    // Three gates on a ring (radius 60 round 100, 100), and variants.
    const std::string ring = "checkpoints:\n"
                             "15 [160 0 100] [0 0 -1]\n"
                             "15 [70 0 48] [-0.87 0 0.5]\n"
                             "15 [70 0 152] [0.87 0 0.5]\n";
    const struct {
        const char* what;
        std::string text;
        const char* fault;  // a part of the one text expected, or none
    } cases[] = {
        {"three apart", ring + "firstlap:\n0 1 2\nnormallap:\n0 1 2\n", nullptr},
        {"a finish before the first gate", ring + "firstlap:\n2 0 1 2\nnormallap:\n0 1 2\n", nullptr},
        {"one gate a lap", ring + "firstlap:\n0 1 2\nnormallap:\n2\n", "passes only checkpoint 2"},
        {"one checkpoint twice", ring + "firstlap:\n0 1 2\nnormallap:\n100002 2\n", "passes only checkpoint 2"},
        {"the same checkpoint twice in a row", ring + "firstlap:\n0 1 1 2\nnormallap:\n0 1 2\n",
         "gates 1 and 2 are both checkpoint 1"},
        {"circles that meet",
         "checkpoints:\n15 [160 0 100] [0 0 -1]\n15 [70 0 48] [-0.87 0 0.5]\n15 [80 0 60] [-0.87 0 0.5]\n"
         "firstlap:\n0 1 2\nnormallap:\n0 1 2\n",
         "checkpoints 1 and 2 follow each other and meet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        read(c.text);
        // The layout is judged on a track with timing; if the text had been rejected, an empty
        // fault list would prove nothing.
        ASSERT_GT(track_gates.checkpoint_count, 0);
        const std::vector<std::string> faults = track_lap_layout_faults();
        if (!c.fault) {
            EXPECT_TRUE(faults.empty()) << faults[0];
        } else {
            // Exactly one text, although the meeting pair stands in both laps and a one-checkpoint
            // lap also repeats its gate.
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
        }
    }
}
