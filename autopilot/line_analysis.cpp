/*
 * Rates the stored racing lines, links them into the cheapest chains over a lap, and finds the
 * point a rider should head for. A geometric test decides which line can follow which, a cost
 * function prices each line per variant, and a dynamic program combines both over successive
 * segments. Its predecessor tables are then walked backwards to write one line id per row into
 * track_gates.best_lines. The target point is independent of those chains: it comes from a robot's
 * own path or, for a human, from the quickest line of the segment.
 */
#include "autopilot/line_analysis.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "autopilot/autopilot_hooks.h"
#include "autopilot/lines_store.h"
#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/line_sample.h"
#include "foundation/util_alloc.h"
#include "platform/volp_log.h"

namespace {

const int N = TRACK_LINES_PER_SEGMENT;

float horizontal_distance(const float c[3], const line_sample& s)
{
    const float dx = s.x - c[0], dz = s.z - c[2];
    return sqrtf(dx * dx + dz * dz);
}

// Costs are added in 64 bits and capped here, so adding to a cost already at the limit leaves it
// there.
int saturate(long long v)
{
    return v >= AUTOPILOT_NO_CHAIN ? AUTOPILOT_NO_CHAIN : (int)v;
}

int bit_length(unsigned v)
{
    int b = 0;
    while (v) {
        b++;
        v >>= 1;
    }
    return b;
}

}  // namespace

void autopilot_circle_center(float out[3], const float p1[3], const float p2[3], const float p3[3])
{
    const float dx = p2[0] - p1[0], dz = p2[2] - p1[2];
    const float hx = (p3[0] - p2[0]) / 2, hz = (p3[2] - p2[2]) / 2;
    const float m1x = p1[0] + dx / 2, m1z = p1[2] + dz / 2;
    const float m2x = p2[0] + hx, m2z = p2[2] + hz;
    // The centre is where the perpendicular bisectors of the two chords meet, and t is the way
    // along the first one in chord lengths. Points (1,0), (0,1), (-1,0) in x/z give den = -1, t =
    // -0.5 and the centre (0,0). Using half of the second chord changes nothing, as the scale
    // cancels out.
    const float den = dz * hx - dx * hz;
    // Kept for nearly straight points, so that autopilot_line_follows() sees a straight end as a
    // very wide curve instead of dividing by almost zero.
    float t = 1e6f;
    if (std::fabs(den) > 1e-6f)
        t = ((m2x * hx + m2z * hz) - (m1x * hx + m1z * hz)) / den;
    out[0] = m1x + t * dz;
    out[1] = p1[1];
    out[2] = m1z - t * dx;
}

// Extends the end of line i as a circle and asks whether line j starts along it. Height is not
// compared, nor how far along the circle j begins.
int autopilot_line_follows(const autopilot_line* i, const autopilot_line* j)
{
    if (i->sample_count < 3 || j->sample_count < 2)
        return 0;
    const line_sample* s = i->samples;
    const int n = i->sample_count;
    float c[3];
    // Passing &s[].x as a point relies on x, y and z lying next to each other in line_sample.
    autopilot_circle_center(c, &s[n - 3].x, &s[n - 2].x, &s[n - 1].x);
    const float r_end = horizontal_distance(c, s[n - 1]);
    const float v_end = s[n - 1].speed;
    const float d0 = horizontal_distance(c, j->samples[0]);
    const float d1 = horizontal_distance(c, j->samples[1]);
    // With an end radius of 20 the next line must start between 17.5 and 22.5 from the centre. Its
    // second sample may differ by 2 from the first, which rejects lines that cross the curve.
    // Speed is limited one way only: arriving slower is fine, arriving more than 15 faster is not.
    const float lo = r_end - 2.5f > 0 ? r_end - 2.5f : 0.0f;
    return std::fabs(v_end) <= std::fabs(j->samples[0].speed) + 15.0f && d0 >= lo && d0 <= r_end + 2.5f &&
           std::fabs(d1 - d0) <= 2.0f;
}

int autopilot_line_cost(const autopilot_line* l, int variant)
{
    const float T5 = (float)LINES_TICKS_5S;
    const int tested = l->tested > 0 ? l->tested : 0;
    const int stalls = l->stalls > 0 ? l->stalls : 0;
    if (variant >= 0 && variant <= 2) {
        // Variants 0 and 1 want five tests, variant 2 just one. The untested cost is far below
        // AUTOPILOT_NO_CHAIN, so such a line can still bridge a chain when nothing cheaper does.
        if (variant == 2 ? tested <= 0 : tested <= 4)
            return AUTOPILOT_UNTESTED_COST;
        float f = (float)stalls / (float)(tested + stalls);
        if (variant == 1)
            f *= 1.1428572f;
        else if (variant == 2)
            f *= 4.0f;
        f = clampf(f, 0.0f, 1.0f);
        // The cost is the mean time1 plus a share of T5 for the risk of stalling. With 6 tests, 2
        // stalls and sum1 = 6000, variant 0 gives 1000 + T5 / 4, while variant 2 scales the
        // quarter up to 1 and gives 1000 + T5.
        return saturate((long long)(T5 * f + (float)l->sum1 / (float)tested));
    }
    // Exploration: untried lines cost nothing, the cost grows with the
    // logarithm of the tries.
    if (tested + stalls < 6 || (long long)stalls <= 4LL * tested) {
        const unsigned tries = (unsigned)tested + 4u * (unsigned)stalls;
        return tries == 0 ? 0 : 1000 * (bit_length(tries) + 4);
    }
    return 100000;
}

// Starts with the direct links from segment k to k + 1, then extends the chains by one segment per
// round. A chain's cost covers the lines of k to k + n - 1; the slot it leads into is not paid
// for. The result depends on which slot the chain started with, so each start i keeps its own row.
void autopilot_best_line_dp(autopilot_pred_block* pred, autopilot_cost_table cost, int k, int n, int variant)
{
    const autopilot_line* first = autopilot_row_slots(autopilot_segment_row(k));
    const autopilot_line* next = autopilot_row_slots(autopilot_segment_row(k + 1));
    for (int i = 0; i < N; i++) {
        const int c = first && next ? saturate(autopilot_line_cost(&first[i], variant)) : AUTOPILOT_NO_CHAIN;
        for (int j = 0; j < N; j++)
            cost[i][j] = first && next && autopilot_line_follows(&first[i], &next[j]) ? c : AUTOPILOT_NO_CHAIN;
    }
    static thread_local unsigned char allowed[TRACK_LINES_PER_SEGMENT][TRACK_LINES_PER_SEGMENT];
    int line_cost[TRACK_LINES_PER_SEGMENT];
    int row_new[TRACK_LINES_PER_SEGMENT];
    for (int g = k + 1; g < k + n; g++) {
        const autopilot_line* cur = autopilot_row_slots(autopilot_segment_row(g));
        const autopilot_line* after = autopilot_row_slots(autopilot_segment_row(g + 1));
        for (int j = 0; j < N; j++) {
            line_cost[j] = cur ? saturate(autopilot_line_cost(&cur[j], variant)) : AUTOPILOT_NO_CHAIN;
            // The geometry does not depend on the start slot, so it is worked out once per round
            // and not inside the triple loop.
            for (int jn = 0; jn < N; jn++)
                allowed[j][jn] = cur && after && autopilot_line_follows(&cur[j], &after[jn]);
        }
        unsigned char(*p)[N] = pred[g - k - 1];
        for (int i = 0; i < N; i++) {
            for (int jn = 0; jn < N; jn++) {
                int best = AUTOPILOT_NO_CHAIN;
                int from = AUTOPILOT_NO_PRED;
                for (int j = 0; j < N; j++) {
                    if (!allowed[j][jn] || cost[i][j] >= AUTOPILOT_NO_CHAIN || line_cost[j] >= AUTOPILOT_NO_CHAIN)
                        continue;
                    const int sum = saturate((long long)cost[i][j] + line_cost[j]);
                    // The strict comparison keeps the lowest slot among equal sums.
                    if (sum < best) {
                        best = sum;
                        from = j;
                    }
                }
                row_new[jn] = best;
                p[i][jn] = (unsigned char)from;
            }
            // The row is replaced only after all its targets are done, because the loop above
            // still reads the old costs.
            memcpy(cost[i], row_new, sizeof row_new);
        }
    }
}

namespace {

int chosen_id(int row, int slot)
{
    const autopilot_line* slots = autopilot_row_slots(row);
    if (!slots || slot < 0 || slot >= N)
        return 0;
    const autopilot_line& l = slots[slot];
    // A line with fewer than five tests yields 0 even when a chain runs through it, which can
    // happen in variant 2.
    return l.sample_count > 0 && l.tested > 4 ? l.id : 0;
}

// Fills ids[base .. base+count-1] from a chain that starts with slot
// `start` of row base and ends into slot `end` of the row after the last.
void backtrack(int* ids, const autopilot_pred_block* pred, int base, int count, int start, int end)
{
    ids[base] = chosen_id(base, start);
    int next = end;
    for (int s = count - 1; s >= 1; s--) {
        // Block s - 1 names the slot used in row base + s. With count 3, pred[1] gives row base +
        // 2 from `end`, and pred[0] then gives row base + 1.
        const int j = pred[s - 1][start][next];
        // On a broken link, rows base + 1 to base + s become 0, while the rows already filled
        // behind them keep their ids.
        if (j == AUTOPILOT_NO_PRED) {
            for (int e = s; e >= 1; e--)
                ids[base + e] = 0;
            return;
        }
        ids[base + s] = chosen_id(base + s, j);
        next = j;
    }
}

}  // namespace

void autopilot_best_lap_lines(int* ids, int variant)
{
    const int S1 = track_gates.first_counted, SL = track_gates.lap_counted;
    if (!track_gates.lines || S1 + SL <= 0)
        return;
    for (int r = 0; r < S1 + SL; r++)
        ids[r] = 0;
    const int steps = S1 > SL ? S1 : SL;
    autopilot_pred_block* pred = (autopilot_pred_block*)util_xmalloc(sizeof(autopilot_pred_block) * (size_t)steps);
    static thread_local autopilot_cost_table cost;

    int u = 0;
    float lap_cost = AUTOPILOT_NO_CHAIN;
    if (SL > 0) {
        autopilot_best_line_dp(pred, cost, S1, SL, variant);
        // Only the diagonal counts: a lap that starts and ends in the same slot can be repeated
        // lap after lap.
        for (int c = 1; c < N; c++)
            if (cost[c][c] < cost[u][u])
                u = c;
        lap_cost = (float)cost[u][u];
        if (cost[u][u] < AUTOPILOT_NO_CHAIN)
            backtrack(ids, pred, S1, SL, u, u);
    }
    float first_cost = AUTOPILOT_NO_CHAIN;
    if (S1 > 0) {
        // This run overwrites both pred and cost, so the lap's ids must have been written by now.
        // The first lap has to end in slot u, where the repeating lap begins.
        autopilot_best_line_dp(pred, cost, 0, S1, variant);
        int i0 = 0;
        for (int c = 1; c < N; c++)
            if (cost[c][u] < cost[i0][u])
                i0 = c;
        first_cost = (float)cost[i0][u];
        if (cost[i0][u] < AUTOPILOT_NO_CHAIN)
            backtrack(ids, pred, 0, S1, i0, u);
    }
    if (autopilot_debug_level >= 1) {
        volp_log("First lap: %f\n", first_cost * (1.0f / 128));
        volp_log("Normal lap: %f\n", lap_cost * (1.0f / 128));
    }
    free(pred);
}

void autopilot_analyze_line_sets(void)
{
    if (autopilot_segment_rows() == 0)
        return;
    for (int v = 0; v < TRACK_BEST_LINE_VARIANTS; v++)
        autopilot_best_lap_lines(track_gates.best_lines[v], v);
}

namespace {

void checkpoint_centre(const bike* b, float out[3])
{
    const track_gates_state& t = track_gates;
    // Without gates the bike's own position is returned, so `out` is filled in either case.
    if (t.checkpoint_count <= 0 || !t.sequence) {
        const v3 p = body_pos(b->bodies[BIKE_FRAME]);
        v3_store(out, p);
        return;
    }
    const checkpoint& c = t.checkpoints[track_gate_checkpoint(b->ap.gates_passed)];
    memcpy(out, c.centre, sizeof c.centre);
}

// The line of the row with the smallest time1 (first of equals), none
// when the row holds no line.
const autopilot_line* quickest_line(int segment)
{
    const autopilot_line* slots = autopilot_row_slots(autopilot_segment_row(segment));
    const autopilot_line* best = nullptr;
    for (int k = 0; slots && k < N; k++)
        if (slots[k].sample_count > 0 && (!best || slots[k].time1 < best->time1))
            best = &slots[k];
    return best;
}

void store_sample(float out[3], const line_sample& s)
{
    out[0] = s.x;
    out[1] = s.y;
    out[2] = s.z;
}

}  // namespace

void autopilot_line_target(const bike* b, float out[3], int depth)
{
    const autopilot_rider_state& ap = b->ap;
    if (ap.personality != 0) {
        const util_array& path = ap.robot_path;
        if (ap.path_index >= 0 && ap.path_index < path.count)
            store_sample(out, ((const line_sample*)path.data)[ap.path_index]);
        else
            checkpoint_centre(b, out);
        return;
    }
    const int segment = autopilot_segment_index(ap.gates_passed);
    const v3 P = body_pos(b->bodies[BIKE_FRAME]);
    // From depth 0 this looks at the current segment and the next one at most; after that the
    // checkpoint's centre serves as the target.
    for (int d = depth;; d++) {
        const autopilot_line* l = quickest_line(segment + d);
        if (!l || l->sample_count < 2 || d > 1) {
            checkpoint_centre(b, out);
            return;
        }
        int k = 0;
        float best = 0;
        for (int i = 0; i < l->sample_count; i++) {
            const line_sample& s = l->samples[i];
            const float d2 = len2(v3{s.x, s.y, s.z} - P);
            if (i == 0 || d2 < best) {
                best = d2;
                k = i;
            }
        }
        if (k == l->sample_count - 1)
            continue;  // at the end of this line: look on the next segment
        // The target lies four samples past the nearest one, about a second at the rate gate
        // progress records.
        if (k + 4 < l->sample_count) {
            store_sample(out, l->samples[k + 4]);
            return;
        }
        const autopilot_line* nl = quickest_line(segment + d + 1);
        if (!nl) {
            store_sample(out, l->samples[k]);
            return;
        }
        // The remaining steps continue on the next line: with 20 samples and k = 17, rest is 1,
        // its second sample. A short next line is held at its last sample.
        int rest = k + 4 - l->sample_count;
        if (rest > nl->sample_count - 1)
            rest = nl->sample_count - 1;
        store_sample(out, nl->samples[rest]);
        return;
    }
}
