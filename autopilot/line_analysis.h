#pragma once
// Line-set analysis: which line can follow which, what each costs, the
// cheapest chains over segments, the best line of every row per choice
// variant (track_gates.best_lines), and the racing-line target point.
#include "track/timing_gates.h"

struct bike;

enum {
    AUTOPILOT_NO_CHAIN = 100000000,  // a cost at or above this is no chain
    AUTOPILOT_UNTESTED_COST = 1000000,
    AUTOPILOT_NO_PRED = TRACK_LINES_PER_SEGMENT,
    AUTOPILOT_VARIANTS = 4,          // 0..2 best lines, 3 exploration
};

typedef int autopilot_cost_table[TRACK_LINES_PER_SEGMENT][TRACK_LINES_PER_SEGMENT];
typedef unsigned char autopilot_pred_block[TRACK_LINES_PER_SEGMENT][TRACK_LINES_PER_SEGMENT];

// Centre of the circle through three points in x/z; y is p1's. Nearly
// collinear points give a point 1e6 units along the first chord's normal.
void autopilot_circle_center(float out[3], const float p1[3], const float p2[3], const float p3[3]);
// 1 when a robot can go from the end of line i onto the start of line j.
int autopilot_line_follows(const autopilot_line* i, const autopilot_line* j);
// The cost of a line under a choice variant.
int autopilot_line_cost(const autopilot_line* line, int variant);
// Cheapest chains over segments k..k+n-1 (n >= 1): cost[i][j] starts with
// slot i of segment k and goes on into slot j of segment k+n; pred holds
// n-1 blocks (none when n is 1).
void autopilot_best_line_dp(autopilot_pred_block* pred, autopilot_cost_table cost, int k, int n, int variant);
// One variant's best line ids, one per row (0: untested or no chain).
void autopilot_best_lap_lines(int* ids, int variant);
// All three variants into track_gates.best_lines.
void autopilot_analyze_line_sets(void);

// The racing-line point a rider should head for; callers pass depth 0.
// A plain function so the dab support below can reach it through a hook.
void autopilot_line_target(const bike* b, float out[3], int depth);
