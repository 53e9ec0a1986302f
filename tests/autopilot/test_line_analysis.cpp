// Line-set analysis on hand-made lines with known best sequences, and the
// racing-line target point.
#include <gtest/gtest.h>

#include <cmath>

#include "autopilot/autopilot_hooks.h"
#include "autopilot/line_analysis.h"
#include "autopilot/lines_store.h"
#include "autopilot/support/autopilot_test_util.h"
#include "bike/bike.h"

using namespace ap_test;

namespace {

// First lap: two segments (rows 0, 1); normal lap: three (rows 2, 3, 4).
const std::string kGates = straight_gates(3, "0 1", "0 1 2");

// A straight line in segment row `row` from lane z0 to lane z1 (lanes are
// 10 ft apart, so only lines in the same lane follow each other): two
// samples in the first lane, the rest in the last.
std::vector<line_sample> lane_samples(int row, float z0, float z1)
{
    std::vector<line_sample> s;
    for (int i = 0; i < 10; i++)
        s.push_back({100.0f * row + 10.0f * i, 1.5f, i < 2 ? z0 : i < 5 ? z0 + (z1 - z0) * (i - 1) / 3 : z1, 30, 0});
    return s;
}

// A tested line of mean segment time `mean` (variant 0 cost without stalls).
int lane_line(int row, int slot, float z0, float z1, int mean, int tested = 5, int stalls = 0)
{
    autopilot_line* l = &autopilot_row_slots(row)[slot];
    set_line(l, lane_samples(row, z0, z1), 800, 1600, tested, mean * tested, 2 * mean * tested, stalls);
    return l->id;
}

}  // namespace

TEST(LineAnalysis, CircleCentre)
{
    const float a[3] = {10, 3, 0}, b[3] = {0, 5, 10}, c[3] = {-10, 7, 0};
    float o[3];
    autopilot_circle_center(o, a, b, c);
    EXPECT_NEAR(o[0], 0, 1e-4);
    EXPECT_NEAR(o[2], 0, 1e-4);
    EXPECT_FLOAT_EQ(o[1], 3);
    // Points in a line: a far point 1e6 along the first chord's normal.
    const float p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, r[3] = {2, 0, 0};
    autopilot_circle_center(o, p, q, r);
    EXPECT_FLOAT_EQ(o[0], 0.5f);
    EXPECT_FLOAT_EQ(o[2], -1e6f);
}

TEST(LineAnalysis, WhichLineCanFollow)
{
    track_folder_fixture t(kGates);
    autopilot_line* r0 = autopilot_row_slots(0);
    autopilot_line* r1 = autopilot_row_slots(1);
    set_line(&r0[0], lane_samples(0, 0, 0));
    set_line(&r1[0], lane_samples(1, 0, 0));    // same lane
    set_line(&r1[1], lane_samples(1, 2, 2));    // 2 ft over: still on the end circle
    set_line(&r1[2], lane_samples(1, 10, 10));  // the next lane
    std::vector<line_sample> away = lane_samples(1, 0, 0);
    away[1].z = 3;  // leaves the end circle at once
    set_line(&r1[3], away);
    std::vector<line_sample> fast = lane_samples(1, 0, 0);
    fast[0].speed = 14;  // the join would shed 16 ft/s
    set_line(&r1[4], fast);
    set_line(&r1[5], {lane_samples(1, 0, 0)[0]});  // a single sample
    set_line(&r0[1], {lane_samples(0, 0, 0)[8], lane_samples(0, 0, 0)[9]});
    EXPECT_EQ(autopilot_line_follows(&r0[0], &r1[0]), 1);
    EXPECT_EQ(autopilot_line_follows(&r0[0], &r1[1]), 1);
    EXPECT_EQ(autopilot_line_follows(&r0[0], &r1[2]), 0);
    EXPECT_EQ(autopilot_line_follows(&r0[0], &r1[3]), 0);
    EXPECT_EQ(autopilot_line_follows(&r0[0], &r1[4]), 0);
    EXPECT_EQ(autopilot_line_follows(&r0[0], &r1[5]), 0);
    EXPECT_EQ(autopilot_line_follows(&r0[1], &r1[0]), 0);  // needs three samples to end
}

TEST(LineAnalysis, LineCosts)
{
    struct Case {
        int tested, stalls, sum1;
        int cost[4];
    } cases[] = {
        {10, 0, 1000, {100, 100, 100, 1000 * (4 + 4)}},
        // f = 1/11: 58.18, x 8/7 66.49, x 4 232.7 (the clamp stops at 640).
        {10, 1, 600, {118, 126, 292, 1000 * (4 + 4)}},
        {4, 0, 400, {1000000, 1000000, 100, 1000 * (3 + 4)}},
        {1, 3, 100, {1000000, 1000000, 740, 1000 * (4 + 4)}},
        {1, 5, 100, {1000000, 1000000, 740, 100000}},
        {0, 0, 0, {1000000, 1000000, 1000000, 0}},
        {0, 5, 0, {1000000, 1000000, 1000000, 1000 * (5 + 4)}},
        {0, 6, 0, {1000000, 1000000, 1000000, 100000}},
    };
    for (const Case& c : cases) {
        autopilot_line l = {};
        l.tested = c.tested;
        l.stalls = c.stalls;
        l.sum1 = c.sum1;
        for (int v = 0; v < 4; v++)
            EXPECT_EQ(autopilot_line_cost(&l, v), c.cost[v]) << c.tested << " " << c.stalls << " variant " << v;
    }
}

TEST(LineAnalysis, BestLapAndFirstLapChains)
{
    track_folder_fixture t(kGates);
    // Normal lap: lane 0 costs 100 + 100 + 100; lane 10 costs 90 + 90 + 150;
    // switching 0 -> 10 in row 3 (95) and 10 -> 0 in row 4 (80) gives 275.
    const int a2 = lane_line(2, 0, 0, 0, 100);
    lane_line(3, 0, 0, 0, 100);
    lane_line(4, 0, 0, 0, 100);
    lane_line(2, 1, 10, 10, 90);
    lane_line(3, 1, 10, 10, 90);
    lane_line(4, 1, 10, 10, 150);
    const int ab3 = lane_line(3, 2, 0, 10, 95);
    const int ba4 = lane_line(4, 2, 10, 0, 80);
    // First lap into lane 0 of row 2: lane 0 twice (200), or lane 10 (10)
    // then over to lane 0 (50).
    lane_line(0, 0, 0, 0, 100);
    lane_line(1, 0, 0, 0, 100);
    const int b0 = lane_line(0, 1, 10, 10, 10);
    const int ba1 = lane_line(1, 1, 10, 0, 50);
    log_capture log;
    autopilot_debug_level = 1;
    autopilot_analyze_line_sets();
    autopilot_debug_level = 0;
    for (int v = 0; v < 3; v++) {
        SCOPED_TRACE(v);
        const int* ids = track_gates.best_lines[v];
        EXPECT_EQ(ids[0], b0);
        EXPECT_EQ(ids[1], ba1);
        EXPECT_EQ(ids[2], a2);
        EXPECT_EQ(ids[3], ab3);
        EXPECT_EQ(ids[4], ba4);
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("First lap: 0.468750"), std::string::npos) << text;   // 60 ticks
    EXPECT_NE(text.find("Normal lap: 2.148438"), std::string::npos) << text;  // 275 ticks

    // The programme's table itself: from lane 0 of row 2 around to it.
    autopilot_pred_block pred[2];
    autopilot_cost_table cost;
    autopilot_best_line_dp(pred, cost, 2, 3, 0);
    EXPECT_EQ(cost[0][0], 275);
    EXPECT_EQ(cost[1][1], 330);
    EXPECT_EQ(cost[1][0], 90 + 90 + 80);
    EXPECT_EQ(pred[1][0][0], 2);  // row 4's line before closing into slot 0
    EXPECT_EQ(pred[0][0][2], 2);  // row 3's line before row 4's slot 2
}

TEST(LineAnalysis, TiesKeepTheFirstAndUntestedLinesGiveNoId)
{
    track_folder_fixture t(kGates);
    for (int row = 0; row < 5; row++) {
        lane_line(row, 0, 0, 0, 100, 4);  // tested 4 times only
        lane_line(row, 1, 0, 0, 100, 4);
        lane_line(row, 2, 10, 10, 100, 4);
    }
    autopilot_analyze_line_sets();
    for (int v = 0; v < 3; v++)
        for (int r = 0; r < 5; r++)
            EXPECT_EQ(track_gates.best_lines[v][r], 0) << v << " " << r;
    // Tested 5 times: the first of the equal chains.
    clear_table();
    for (int row = 0; row < 5; row++) {
        lane_line(row, 0, 10, 10, 100);
        lane_line(row, 1, 0, 0, 100);
        lane_line(row, 2, 0, 0, 100);
        lane_line(row, 3, 10, 10, 100);
    }
    autopilot_analyze_line_sets();
    for (int v = 0; v < 3; v++)
        for (int r = 0; r < 5; r++)
            EXPECT_EQ(track_gates.best_lines[v][r], autopilot_row_slots(r)[0].id) << v << " " << r;
}

TEST(LineAnalysis, VariantsWeighStallsDifferently)
{
    track_folder_fixture t(kGates);
    // Lane 0: 60 a segment with one stall in eleven runs; lane 10: 120, none.
    int a[5], b[5];
    for (int row = 0; row < 5; row++) {
        a[row] = lane_line(row, 0, 0, 0, 60, 10, 1);
        b[row] = lane_line(row, 1, 10, 10, 120, 10, 0);
    }
    autopilot_analyze_line_sets();
    for (int r = 2; r < 5; r++) {
        EXPECT_EQ(track_gates.best_lines[0][r], a[r]) << r;  // 3 x 118 < 360
        EXPECT_EQ(track_gates.best_lines[1][r], b[r]) << r;  // 3 x 126 > 360
        EXPECT_EQ(track_gates.best_lines[2][r], b[r]) << r;
    }
}

TEST(LineAnalysis, ABrokenSegmentBreaksEveryChain)
{
    track_folder_fixture t(kGates);
    for (int row = 0; row < 5; row++)
        lane_line(row, 0, 0, 0, 100);
    // Row 3's only line has two samples: nothing can follow it.
    track_line_reset(&autopilot_row_slots(3)[0]);
    set_line(&autopilot_row_slots(3)[0], {lane_samples(3, 0, 0)[0], lane_samples(3, 0, 0)[1]}, 800, 1600, 10, 1000,
             2000);
    autopilot_pred_block pred[2];
    autopilot_cost_table cost;
    autopilot_best_line_dp(pred, cost, 2, 3, 0);
    for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++)
        for (int j = 0; j < TRACK_LINES_PER_SEGMENT; j++)
            ASSERT_EQ(cost[i][j], AUTOPILOT_NO_CHAIN);
    autopilot_analyze_line_sets();
    for (int v = 0; v < 3; v++)
        for (int r = 2; r < 5; r++)
            EXPECT_EQ(track_gates.best_lines[v][r], 0) << v << " " << r;
    // Broken in the first lap instead: the normal lap is found, the first
    // lap has no chain.
    track_line_reset(&autopilot_row_slots(3)[0]);
    track_line_reset(&autopilot_row_slots(1)[0]);
    lane_line(3, 0, 0, 0, 100);
    set_line(&autopilot_row_slots(1)[0], {lane_samples(1, 0, 0)[0], lane_samples(1, 0, 0)[1]}, 800, 1600, 10, 1000,
             2000);
    autopilot_analyze_line_sets();
    EXPECT_EQ(track_gates.best_lines[0][0], 0);
    EXPECT_EQ(track_gates.best_lines[0][1], 0);
    for (int r = 2; r < 5; r++)
        EXPECT_EQ(track_gates.best_lines[0][r], autopilot_row_slots(r)[0].id) << r;
}

TEST(LineAnalysis, ExplorationPrefersUntriedLines)
{
    track_folder_fixture t(kGates);
    autopilot_pred_block pred[1];
    autopilot_cost_table cost;
    lane_line(0, 0, 0, 0, 10, 50);   // tried often, fast
    lane_line(0, 1, 0, 0, 900, 0);   // never tried
    lane_line(1, 0, 0, 0, 100, 0);
    lane_line(1, 1, 0, 0, 100, 0);
    lane_line(2, 0, 0, 0, 100, 0);
    autopilot_best_line_dp(pred, cost, 0, 2, 3);
    EXPECT_EQ(cost[1][0], 0);
    EXPECT_EQ(cost[0][0], 1000 * (6 + 4));
}

TEST(LineAnalysis, TargetPointOfAHuman)
{
    track_folder_fixture t(kGates);
    test_bike b;
    // Segment 0 (row 0): the quicker of two lines is followed.
    set_line(&autopilot_row_slots(0)[0], lane_samples(0, 10, 10), 900);
    set_line(&autopilot_row_slots(0)[1], lane_samples(0, 0, 0), 800);
    set_line(&autopilot_row_slots(1)[0], lane_samples(1, 0, 0), 800);
    float out[3];
    b.place(21, 1, 1, 1, 0, 10);  // nearest sample 2 (x = 20): target sample 6
    autopilot_line_target(b.get(), out, 0);
    EXPECT_FLOAT_EQ(out[0], 60);
    EXPECT_FLOAT_EQ(out[2], 0);
    // Near the end: the remaining count into the next segment's line.
    b.place(71, 1, 0, 1, 0, 10);  // nearest 7: 7 + 4 = 11 -> index 1 of row 1
    autopilot_line_target(b.get(), out, 0);
    EXPECT_FLOAT_EQ(out[0], 110);
    // At the last sample: the next segment's line from where the rider is.
    b.place(95, 1, 0, 1, 0, 10);
    autopilot_line_target(b.get(), out, 0);
    EXPECT_FLOAT_EQ(out[0], 140);  // nearest 0 (x = 100): sample 4
    // No line in the next row and the line ends soon: the nearest sample.
    track_line_reset(&autopilot_row_slots(1)[0]);
    b.place(71, 1, 0, 1, 0, 10);
    autopilot_line_target(b.get(), out, 0);
    EXPECT_FLOAT_EQ(out[0], 70);
    // No line at all here: the next gate's checkpoint.
    b.place(95, 1, 0, 1, 0, 10);
    autopilot_line_target(b.get(), out, 0);
    EXPECT_FLOAT_EQ(out[0], 20);  // gate 0 is checkpoint 0 at x = 20
    EXPECT_FLOAT_EQ(out[2], 0);
}

TEST(LineAnalysis, TargetPointOfARobot)
{
    track_folder_fixture t(kGates);
    test_bike b;
    b->ap.personality = 2;
    for (const line_sample& s : straight_samples(5, 0, 7, 3, 0))
        util_array_append(&b->ap.robot_path, &s);
    b->ap.path_index = 3;
    b.place(0, 0, 0, 1, 0, 10);
    float out[3];
    autopilot_line_target(b.get(), out, 0);
    EXPECT_FLOAT_EQ(out[0], 9);
    EXPECT_FLOAT_EQ(out[2], 7);
    b->ap.path_index = 5;
    b->ap.gates_passed = 3;  // the lap's gate 1 (checkpoint 1 at x = 40)
    autopilot_line_target(b.get(), out, 0);
    EXPECT_FLOAT_EQ(out[0], 40);
}
