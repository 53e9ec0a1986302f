// The line store's rules: segment numbers, expected times, the line to
// give up, the crossing test and pruning.
#include <gtest/gtest.h>

#include "autopilot/lines_store.h"
#include "autopilot/support/autopilot_test_util.h"

using namespace ap_test;

TEST(LinesStore, SegmentNumbersSkipGatesThatStartNone)
{
    // First lap: 0, holeshot (no segment), 2, 3; lap: 2, 100003, 0.
    track_folder_fixture t(straight_gates(4, "0 100001 2 3", "2 100003 0"));
    ASSERT_EQ(autopilot_segment_rows(), 3 + 2);
    const int want[] = {0, 1, 1, 2, 3, 4, 4, 5, 6, 6, 7};
    for (int n = 0; n < 11; n++)
        EXPECT_EQ(autopilot_segment_index(n), want[n]) << n;
    // Rows: the first lap's, then the lap's over and over.
    const int rows[] = {0, 1, 2, 3, 4, 3, 4, 3};
    for (int g = 0; g < 8; g++)
        EXPECT_EQ(autopilot_segment_row(g), rows[g]) << g;
    EXPECT_EQ(autopilot_segment_row(-1), -1);
    EXPECT_EQ(autopilot_row_slots(5), nullptr);
}

TEST(LinesStore, ExpectedTime)
{
    autopilot_line l = {};
    l.time2 = 800;
    EXPECT_EQ(autopilot_line_expected_time(&l), 1000);
    l.stalls = 1;
    EXPECT_EQ(autopilot_line_expected_time(&l), 1640);
    l.tested = 3;
    l.sum2 = 3300;
    EXPECT_EQ(autopilot_line_expected_time(&l), 1100 + 640 / 4);
    // Numbers out of a hand-edited file neither overflow nor divide by zero.
    l.tested = 1;
    l.stalls = -1;
    l.sum2 = 2000000000;
    EXPECT_EQ(autopilot_line_expected_time(&l), 2000000000 - 640);
    l.tested = 0;
    l.time2 = 2000000000;
    EXPECT_EQ(autopilot_line_expected_time(&l), 2147483647);
}

TEST(LinesStore, LineToReplace)
{
    track_folder_fixture t(straight_gates(2, "0 1", "0 1"));
    autopilot_line* row = autopilot_row_slots(0);
    EXPECT_EQ(autopilot_pick_line_to_replace(row), -1);
    // All start at the same place: the slowest expected time goes.
    for (int k = 0; k < 5; k++)
        set_line(&row[k], straight_samples(3, 0, 0.1f * k, 1, 0), 800, 800 + 10 * k);
    set_line(&row[1], straight_samples(3, 0, 0.1f, 1, 0), 800, 900);
    EXPECT_EQ(autopilot_pick_line_to_replace(row), 1);
    // A proven line (stalls below tests) is safe, however slow, while fewer
    // than 23 lines are proven.
    row[1].tested = 2;
    row[1].sum2 = 200000;
    EXPECT_EQ(autopilot_pick_line_to_replace(row), 4);
    // A line starting on its own counts 3/4 of its time.
    set_line(&row[6], straight_samples(3, 100, 100, 1, 0), 800, 1050);  // 1312 -> 984
    EXPECT_EQ(autopilot_pick_line_to_replace(row), 4);                  // 1050
    row[6].time2 = 1500;                                                // 1875 -> 1406
    EXPECT_EQ(autopilot_pick_line_to_replace(row), 6);
    // With 23 proven lines the proven ones may go too.
    clear_table();
    for (int k = 0; k < 23; k++) {
        set_line(&row[k], straight_samples(3, 0, 0.01f * k, 1, 0), 800, 800);
        row[k].tested = 1;
        row[k].sum2 = 1000 + k;
    }
    row[9].sum2 = 5000;
    EXPECT_EQ(autopilot_pick_line_to_replace(row), 9);
}

TEST(LinesStore, StraddleAndCrossing)
{
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    const float above[3] = {5, 0, 3}, below[3] = {5, 0, -3}, on[3] = {20, 9, 0};
    EXPECT_EQ(lines_straddle_xz(a, b, above, below), 1);
    EXPECT_EQ(lines_straddle_xz(a, b, above, on), 0);   // on the line: the non-negative side
    EXPECT_EQ(lines_straddle_xz(a, b, below, on), 1);
    EXPECT_EQ(lines_straddle_xz(a, b, below, below), 0);

    track_folder_fixture t(straight_gates(2, "0 1", "0 1"));
    autopilot_line* row = autopilot_row_slots(0);
    set_line(&row[0], straight_samples(5, 0, 0, 5, 0));
    set_line(&row[1], straight_samples(5, 10, -10, 0, 5));   // across row[0]
    set_line(&row[2], straight_samples(5, 0, 3, 5, 0));      // beside row[0]
    set_line(&row[3], straight_samples(5, 40, -10, 0, 5));   // past row[0]'s end
    EXPECT_EQ(lines_polylines_cross(&row[0], &row[1]), 1);
    EXPECT_EQ(lines_polylines_cross(&row[1], &row[2]), 1);
    EXPECT_EQ(lines_polylines_cross(&row[0], &row[2]), 0);
    EXPECT_EQ(lines_polylines_cross(&row[0], &row[3]), 0);
}

// Long lines are compared box by box: the answer must be that of testing
// every pair of segments.
TEST(LinesStore, CrossingOfLongLinesMatchesEveryPairTested)
{
    track_folder_fixture t(straight_gates(2, "0 1", "0 1"));
    autopilot_line* row = autopilot_row_slots(0);
    unsigned seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xffff) / 65536.0f;
    };
    for (int k = 0; k < 12; k++) {
        std::vector<line_sample> s;
        float x = 0, z = 3.0f * k;
        for (int i = 0; i < 150; i++) {
            x += 2 + 2 * rnd();
            z += (rnd() - 0.5f) * (k % 3 == 0 ? 6.0f : 1.0f);
            s.push_back({x, 0, z, 30, 0});
        }
        set_line(&row[k], s);
    }
    int crossing = 0;
    for (int a = 0; a < 12; a++)
        for (int b = 0; b < 12; b++) {
            if (a == b)
                continue;
            int brute = 0;
            for (int i = 0; i + 1 < row[a].sample_count && !brute; i++)
                for (int j = 0; j + 1 < row[b].sample_count && !brute; j++)
                    brute = lines_straddle_xz(&row[a].samples[i].x, &row[a].samples[i + 1].x, &row[b].samples[j].x,
                                              &row[b].samples[j + 1].x) &&
                            lines_straddle_xz(&row[b].samples[j].x, &row[b].samples[j + 1].x, &row[a].samples[i].x,
                                              &row[a].samples[i + 1].x);
            EXPECT_EQ(lines_polylines_cross(&row[a], &row[b]), brute) << a << " " << b;
            crossing += brute;
        }
    EXPECT_GT(crossing, 0);
    EXPECT_LT(crossing, 12 * 11);
}

TEST(LinesStore, PruneKeepsAtMost43FirstLapLines)
{
    track_folder_fixture t(straight_gates(2, "0 1", "0 1"));
    // Parallel lines, none crossing another.
    auto fill = [](int row, int n) {
        for (int k = 0; k < n; k++)
            set_line(&autopilot_row_slots(row)[k], straight_samples(4, 0, 3.0f * k, 5, 0), 800, 1000 + k);
    };
    fill(0, 44);
    const int goes = autopilot_pick_line_to_replace(autopilot_row_slots(0));
    fill(2, 45);  // a normal-lap row is not pruned
    lines_prune();
    EXPECT_EQ(lines_in_row(0), 43);
    EXPECT_EQ(autopilot_row_slots(0)[goes].sample_count, 0);
    EXPECT_EQ(lines_in_row(2), 45);
    clear_table();
    fill(1, 45);
    lines_prune();
    EXPECT_EQ(lines_in_row(1), 44);

    // The line crossing the most others goes first, then the one to replace.
    clear_table();
    fill(0, 44);
    set_line(&autopilot_row_slots(0)[44], straight_samples(4, 7, -5, 0, 50), 800, 500);
    autopilot_line* row = autopilot_row_slots(0);
    lines_prune_row(row);
    EXPECT_EQ(lines_in_row(0), 43);
    EXPECT_EQ(row[44].sample_count, 0);
    EXPECT_EQ(row[43].sample_count, 0);  // the slowest of the rest
}

// Of lines crossing equally many, a later one is taken in place of the
// candidate when it is tested and the candidate is not, or faster.
TEST(LinesStore, PruneTieTakesTheLaterTestedOrFasterLine)
{
    track_folder_fixture t(straight_gates(2, "0 1", "0 1"));
    autopilot_line* row = autopilot_row_slots(0);
    for (int k = 0; k < 42; k++)
        set_line(&row[k], straight_samples(4, 0, 3.0f * k, 5, 0), 800, 900);
    // Two crossing pairs far from the rest: each crosses one line.
    set_line(&row[42], straight_samples(2, 500, 0, 10, 10), 800, 1200);
    set_line(&row[43], straight_samples(2, 500, 10, 10, -10), 800, 1100);  // faster: the candidate now
    set_line(&row[44], straight_samples(2, 800, 0, 0, 10), 800, 950);       // crosses none
    lines_prune_row(row);
    EXPECT_EQ(row[43].sample_count, 0);
    EXPECT_EQ(lines_in_row(0), 43);
}
