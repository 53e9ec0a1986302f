// Lines files through the real reader and writer: the header, the counts,
// damage, statistics scaling, and the saves of a race restart and exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "autopilot/lines_file.h"
#include "autopilot/lines_store.h"
#include "autopilot/support/autopilot_test_util.h"
#include "foundation/data_file.h"
#include "track/track_folder.h"

using namespace ap_test;

namespace {

// Two segments in the first lap and one in a normal lap: three rows.
const std::string kGates = straight_gates(3, "0 1", "2");

// Builds the text of one line. count is the number the text declares and samples is how many
// sample rows really follow, so a caller can make the two disagree: line_text(5, 3) promises five
// samples and gives three.
std::string line_text(int count, int samples, int tested = 3, int sum2 = 4800, int stalls = 1,
                      const char* value = "2.5")
{
    // The order of these nine numbers is the format itself: sample count, time1, time2, tested,
    // min1, min2, sum1, sum2, stalls. LoadedLinesTakeIdsAndTheirNumbers checks each against its
    // field, so a change here must be matched there.
    std::string t = std::to_string(count) + " 800 1600 " + std::to_string(tested) + " 700 1500 2400 " +
                    std::to_string(sum2) + " " + std::to_string(stalls) + "\n";
    // Sample i has x = 10 + i, which lets a test tell which sample it is looking at. value is
    // pasted in as text, not as a float, so it can be something like 1e999 that no float holds.
    for (int i = 0; i < samples; i++)
        t += "[" + std::to_string(10 + i) + ".000000 1.500000 " + value + "] 30.000000 0.100000\n";
    return t;
}

// Puts the header before rows that already carry their own counts. segments is not checked against
// rows.size(), which is how a header for 4 or 7 segments gets in front of a track that has 3.
std::string file_text(int segments, const std::vector<std::string>& rows)
{
    std::string t = "ct03 " + std::to_string(segments) + "\n";
    for (const std::string& r : rows)
        t += r;
    return t;
}

// One segment's row: the number of lines, then the lines. The count is right by construction and
// row({}) gives "0\n"; cases that need a wrong count, such as "-1\n" or "x\n", pass their own
// string to file_text instead.
std::string row(const std::vector<std::string>& lines)
{
    std::string t = std::to_string(lines.size()) + "\n";
    for (const std::string& l : lines)
        t += l;
    return t;
}

// A row of n equal lines with a true count, for going past the 45 lines a row can hold.
std::string repeat(const std::string& line, int n)
{
    std::string t = std::to_string(n) + "\n";
    for (int i = 0; i < n; i++)
        t += line;
    return t;
}

}  // namespace

// One table of files: what each row holds after the load.
TEST(LinesFile, ReaderCases)
{
    const std::string good = line_text(3, 3);
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> rows;  // lines held per row afterwards
    } cases[] = {
        {"a well-formed file", file_text(3, {row({good, good}), row({good}), row({})}), {2, 1, 0}},
        {"header for another segment count", file_text(4, {row({good}), row({good}), row({}), row({})}), {0, 0, 0}},
        {"no header", "ct02 3\n" + row({good}), {0, 0, 0}},
        {"empty file", "", {0, 0, 0}},
        {"garbage", "\x7f\x45LF\x02\x01\x01 binary junk [[[ ]]]", {0, 0, 0}},
        {"50 lines in a segment keep the first 45, the next row still loads",
         file_text(3, {repeat(good, 50), row({good}), row({good})}),
         {45, 1, 1}},
        {"a negative sample count drops that line only",
         file_text(3, {row({line_text(-4, 0), good}), row({good}), row({})}),
         {1, 1, 0}},
        {"a huge sample count is dropped without allocating it",
         file_text(3, {row({line_text(2000000000, 2), good}), row({good}), row({})}),
         {1, 1, 0}},
        {"a count past 32 bits wraps and is dropped",
         file_text(3, {row({line_text(0, 0).replace(0, 1, "99999999999"), good}), row({good}), row({})}),
         {1, 1, 0}},
        {"a short sample list drops that line",
         file_text(3, {row({line_text(5, 3), good}), row({good}), row({})}),
         {1, 1, 0}},
        {"an infinite sample value drops that line",
         file_text(3, {row({line_text(3, 3, 3, 4800, 1, "1e999"), good}), row({good}), row({})}),
         {1, 1, 0}},
        {"a huge sample value drops that line",
         file_text(3, {row({line_text(3, 3, 3, 4800, 1, "-3e30"), good}), row({good}), row({})}),
         {1, 1, 0}},
        {"truncated in a sample keeps what came before",
         file_text(3, {row({good, good}), row({good})}).substr(0, file_text(3, {row({good, good}), row({good})}).size() - 20),
         {2, 0, 0}},
        {"a missing row count ends the load", file_text(3, {row({good}), "x\n", row({good})}), {1, 0, 0}},
        {"a row count of -1 is an empty row", file_text(3, {"-1\n", row({good}), row({good})}), {0, 1, 1}},
        {"blanks of any kind between the items",
         "ct03\t3\r\n1 \n 3 800\t1600 0 0 0 0 0 0\n[ 1 2 3 ]4 5 [6 7 8] 9 10\n\n[11 12 13]14 15 0 0",
         {1, 0, 0}},
    };
    // A fresh fixture for each case, so the expected counts depend on that case's file alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        track_folder_fixture t(kGates);
        t.put("lines_expert", c.text);
        lines_load(2);
        // Holds for the refused files too: in_memory tells which set was asked for, not that any
        // line came out of it.
        EXPECT_EQ(lines_file_names.in_memory, 2);
        for (int r = 0; r < 3; r++)
            EXPECT_EQ(lines_in_row(r), c.rows[r]) << "row " << r;
    }
}

// The reader's field order, seen from the struct side. The file text has no ids; they are given in
// reading order from 1.
TEST(LinesFile, LoadedLinesTakeIdsAndTheirNumbers)
{
    track_folder_fixture t(kGates);
    t.put("lines_novice", file_text(3, {row({line_text(3, 3), line_text(4, 4)}), row({}), row({})}));
    lines_load(0);
    const autopilot_line* s = autopilot_row_slots(0);
    EXPECT_EQ(s[0].id, 1);
    EXPECT_EQ(s[1].id, 2);
    EXPECT_EQ(s[1].sample_count, 4);
    EXPECT_EQ(s[0].time1, 800);
    EXPECT_EQ(s[0].time2, 1600);
    EXPECT_EQ(s[0].tested, 3);
    EXPECT_EQ(s[0].min1, 700);
    EXPECT_EQ(s[0].min2, 1500);
    EXPECT_EQ(s[0].sum1, 2400);
    EXPECT_EQ(s[0].sum2, 4800);
    EXPECT_EQ(s[0].stalls, 1);
    // The last of the four samples: x is 10 + 3 = 13. The two numbers after the bracket are speed
    // and lean.
    EXPECT_FLOAT_EQ(s[1].samples[3].x, 13.0f);
    EXPECT_FLOAT_EQ(s[1].samples[3].speed, 30.0f);
    EXPECT_FLOAT_EQ(s[1].samples[3].lean, 0.1f);
}

// Oversized statistics are scaled down on load. In the first case one round leaves sum2 at
// 200000000, still over the 100000000 limit, so a second follows. Tested, sums and stalls shrink
// together, which keeps the means: 200000000 / 200000 and 50000000 / 50000 are both 1000.
TEST(LinesFile, StatisticsScaling)
{
    struct Case {
        int tested, sum1, sum2, stalls;
        int want_tested, want_sum1, want_sum2, want_stalls;
    } cases[] = {
        // Two rounds of halving, each sum by its own mean.
        {200000, 200000000, 400000000, 70000, 50000, 50000000, 100000000, 17500},
        {10, 100, 200, 5, 10, 100, 200, 5},
        // Untested: the sums cannot be halved, so all 17 rounds halve the
        // stalls; then the sums are clamped.
        {0, 0, 150000000, 70000, 0, 0, 100000000, 0},
        // Negative counts from a hand-edited file count as never tried.
        {-5, -100, -200, -7, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tested);
        track_folder_fixture t(kGates);
        // Written out here because line_text has sum1 fixed at 2400.
        std::string l = "2 800 1600 " + std::to_string(c.tested) + " 0 0 " + std::to_string(c.sum1) + " " +
                        std::to_string(c.sum2) + " " + std::to_string(c.stalls) + "\n[1 2 3] 4 5\n[6 7 8] 9 10\n";
        t.put("lines_expert", file_text(3, {row({l}), row({}), row({})}));
        lines_load(2);
        const autopilot_line& s = autopilot_row_slots(0)[0];
        // Stops the case if the line was dropped, since the numbers below would then be those of
        // an empty slot.
        ASSERT_EQ(s.sample_count, 2);
        EXPECT_EQ(s.tested, c.want_tested);
        EXPECT_EQ(s.sum1, c.want_sum1);
        EXPECT_EQ(s.sum2, c.want_sum2);
        EXPECT_EQ(s.stalls, c.want_stalls);
    }
}

// Writes the table to a, reads it back into an empty table and writes that to b. Equal bytes mean
// that the printed decimals read back as floats that print the same, so saving again and again
// does not make a line drift.
TEST(LinesFile, WriteReadWriteGivesTheSameBytes)
{
    track_folder_fixture t(kGates);
    set_line(&autopilot_row_slots(0)[3], straight_samples(5, 10.123457f, -3.3333333f, 0.7f, 1.1f, -27.25f), 811,
             1623, 4, 3000, 6400, 2);
    set_line(&autopilot_row_slots(0)[0], straight_samples(3, 1e5f, 0.000123f, -2.5f, 0.0f, 88.8f));
    set_line(&autopilot_row_slots(2)[44], straight_samples(7, 500, 500, 1, 1, 12));
    const std::string a = t.user + "/a", b = t.user + "/b";
    data_file* f = fs_open(a.c_str(), "wb");
    ASSERT_TRUE(f);
    EXPECT_EQ(lines_write_table(f), 1);
    fs_close(f);
    // Without this the second file could be written from the lines still in memory, and the
    // comparison would prove nothing about the reader.
    clear_table();
    f = fs_open(a.c_str(), "rb");
    EXPECT_EQ(lines_read_table(f), LINES_READ_OK);
    fs_close(f);
    f = fs_open(b.c_str(), "wb");
    lines_write_table(f);
    fs_close(f);
    const std::string text = rv_read_file(a);
    EXPECT_EQ(text, rv_read_file(b));
    // Only the slots holding lines, in slot order; ids and picks are not kept.
    EXPECT_EQ(text.substr(0, 8), "ct03 3\n2");
    // Reading closes the gaps: the lines from slots 0 and 3 are now in slots 0 and 1, and the one
    // from slot 44 of row 2 is in slot 0. A slot number therefore does not identify a line across
    // a save.
    EXPECT_EQ(lines_in_row(0), 2);
    EXPECT_EQ(autopilot_row_slots(0)[0].sample_count, 3);
    EXPECT_EQ(autopilot_row_slots(0)[1].sample_count, 5);
    EXPECT_EQ(autopilot_row_slots(0)[1].time1, 811);
    EXPECT_EQ(autopilot_row_slots(2)[0].sample_count, 7);
}

// lines_learning is not set here, unlike in the tests below. All three ways to save are tried: by
// name, at a restart and at exit.
TEST(LinesFile, LearningOffWritesNothing)
{
    track_folder_fixture t(kGates);
    lines_load(1);
    set_line(&autopilot_row_slots(0)[0], straight_samples(3, 0, 0, 1, 0));
    EXPECT_EQ(lines_write_file("lines_amateur"), 0);
    lines_save_and_clear();
    // Loads again so that the exit save starts from a fresh load, not from whatever the save
    // before it left.
    lines_load(1);
    lines_save_at_exit();
    // Looks for the track's whole folder, not one file: not even an empty folder may be left in
    // the user's directory.
    EXPECT_FALSE(std::filesystem::exists(t.user + "/" + t.name));
}

TEST(LinesFile, LearningOnSavesThroughATemporaryFile)
{
    track_folder_fixture t(kGates);
    lines_learning = 1;
    lines_load(1);
    set_line(&autopilot_row_slots(1)[0], straight_samples(3, 0, 0, 1, 0));
    lines_save_and_clear();
    EXPECT_EQ(lines_in_row(1), 0);
    const std::string text = rv_read_file(t.user_file("lines_amateur"));
    // Three segments, none in the first row, one line in the second. Empty rows are written as a 0
    // so that the later ones keep their place.
    EXPECT_EQ(text.substr(0, 11), "ct03 3\n0\n1\n");
    EXPECT_FALSE(rv_file_exists(t.user_file("lines_amateur.tmp")));
    // The next restart loads it back from the user's folder.
    lines_load(1);
    EXPECT_EQ(lines_in_row(1), 1);
}

// The new text goes to the .tmp name first, so a failure there returns 0 before the real file is
// touched.
TEST(LinesFile, AFailedWriteIsToldAndLeavesTheOldFile)
{
    track_folder_fixture t(kGates);
    lines_learning = 1;
    rv_write_file(t.user_file("lines_expert"), "ct03 3\n0\n0\n0\n");
    // The temporary name is taken by a folder: the file cannot be made.
    std::filesystem::create_directories(t.user_file("lines_expert.tmp"));
    lines_load(2);
    set_line(&autopilot_row_slots(0)[0], straight_samples(3, 0, 0, 1, 0));
    message_log log;
    EXPECT_EQ(lines_write_file("lines_expert"), 0);
    // The message must carry the system's own reason, here that of opening a folder for writing.
    EXPECT_TRUE(log.contains("lines_expert': Is a directory"));
    EXPECT_EQ(rv_read_file(t.user_file("lines_expert")), "ct03 3\n0\n0\n0\n");
}

// The file is sound but its header says 7 segments and this track has 3, so nothing loads. Saving
// must then not destroy it: it is moved to the .bad name, byte for byte, and a new file takes its
// place.
TEST(LinesFile, AFileForOtherGatesIsKeptAsideNotReplaced)
{
    track_folder_fixture t(kGates);
    lines_learning = 1;
    const std::string theirs = file_text(7, {row({line_text(3, 3)})});
    rv_write_file(t.user_file("lines_expert"), theirs);
    lines_load(2);
    EXPECT_EQ(lines_in_row(0), 0);
    set_line(&autopilot_row_slots(0)[0], straight_samples(3, 0, 0, 1, 0));
    message_log log;
    lines_save_and_clear();
    EXPECT_TRUE(log.contains("Kept the unreadable lines file"));
    EXPECT_EQ(rv_read_file(t.user_file("lines_expert.bad")), theirs);
    EXPECT_EQ(rv_read_file(t.user_file("lines_expert")).substr(0, 9), "ct03 3\n1\n");
}

// The table may outlive the track it was loaded for. Each part below breaks the link between the
// two in another way and checks that the save does nothing.
TEST(LinesFile, SavesOnlyToTheFolderTheSetCameFrom)
{
    track_folder_fixture t(kGates);
    lines_learning = 1;
    lines_load(0);
    set_line(&autopilot_row_slots(0)[0], straight_samples(3, 0, 0, 1, 0));
    // A track load that failed: no folder, no gates.
    track_free_timing_gates();
    const char* dir = track_dir;
    track_dir = nullptr;
    lines_save_at_exit();
    EXPECT_FALSE(rv_file_exists(t.user_file("lines_novice")));
    // A restart that saved and cleared the table, then failed to load its
    // track: the exit must not write the empty table over the saved one.
    track_dir = dir;
    // The gates were freed above, and without them there are no segments to load lines for.
    t.reread_gates();
    lines_load(0);
    set_line(&autopilot_row_slots(0)[0], straight_samples(3, 0, 0, 1, 0));
    lines_save_and_clear();
    // Taken before the track is lost again, to show afterwards that the exit left the file alone.
    const std::string saved = rv_read_file(t.user_file("lines_novice"));
    EXPECT_EQ(saved.substr(0, 9), "ct03 3\n1\n");
    track_free_timing_gates();
    track_dir = nullptr;
    lines_load(0);
    lines_save_at_exit();
    // With no track folder the load leaves no set marked as in memory, so the exit has nothing to
    // write.
    EXPECT_EQ(lines_file_names.in_memory, -1);
    EXPECT_EQ(rv_read_file(t.user_file("lines_novice")), saved);
    // Names are ours only, inside the listed folder.
    track_dir = dir;
    t.reread_gates();
    lines_load(0);
    // The first name would climb out of the folder and the second is a plain name that is not one
    // of the known sets; both are refused. Below, a good name fails too, because the folder is not
    // a listed track.
    EXPECT_EQ(lines_write_file("../../escape"), 0);
    EXPECT_EQ(lines_write_file("lines_other"), 0);
    track_dir = "not_listed";
    EXPECT_EQ(lines_write_file("lines_novice"), 0);
    track_dir = dir;
    EXPECT_FALSE(rv_file_exists(t.user + "/escape"));
}
