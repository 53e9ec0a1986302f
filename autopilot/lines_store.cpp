/*
 * Keeps the table of racing lines that hangs off track_gates: it turns gate counts into segment
 * numbers and those into table rows, then finds, stores, rates and thins out the lines in a row.
 * Rows for the first stretch come first and the rows of one lap follow, reused on later laps.
 * Replacing and pruning share one estimate of a line's time, and pruning adds a test of how many
 * other lines a line crosses. A slot counts as holding a line when its sample_count is above zero.
 */
#include "autopilot/lines_store.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "bike/line_sample.h"
#include "foundation/util_alloc.h"

int lines_learning = 0;
lines_file_names_state lines_file_names = {{"lines_novice", "lines_amateur", "lines_expert"}, -1};

// Without a table the count is 0, so row lookups refuse every row and slot loops do nothing before
// the null pointer is touched.
int autopilot_segment_rows(void)
{
    const track_gates_state& t = track_gates;
    return t.lines ? t.first_counted + t.lap_counted : 0;
}

int autopilot_segment_row(int segment)
{
    const track_gates_state& t = track_gates;
    if (!t.lines || segment < 0)
        return -1;
    if (segment < t.first_counted)
        return segment;
    if (t.lap_counted <= 0)
        return -1;
    // Later laps fold onto the same rows: with 5 first rows and 4 lap rows, segment 11 gives 5 + 6
    // % 4 = row 7.
    return t.first_counted + (segment - t.first_counted) % t.lap_counted;
}

autopilot_line* autopilot_row_slots(int row)
{
    if (row < 0 || row >= autopilot_segment_rows())
        return nullptr;
    return track_gates.lines + (long)row * TRACK_LINES_PER_SEGMENT;
}

int autopilot_segment_index(int n)
{
    const track_gates_state& t = track_gates;
    if (!t.sequence || n <= 0)
        return 0;
    const int F = t.first_count, P = t.lap_count;
    const int* seq = t.sequence;
    int s = 0;
    if (n < F) {
        // Gates marked TRACK_GATE_NO_SEGMENT are passed without starting a new segment, so they
        // add nothing here.
        for (int i = 0; i < n; i++)
            s += seq[i] < TRACK_GATE_NO_SEGMENT;
        return s;
    }
    if (P <= 0)
        return t.first_counted;
    const int r = n - F;
    // Whole laps are added by division and only the begun lap is walked. With F 5, P 4,
    // first_counted 3 and lap_counted 2, 11 gates give r = 6: one lap makes 3 + 2 = 5, then the
    // first two lap gates are looked at.
    s = (r / P) * t.lap_counted + t.first_counted;
    for (int i = 0; i < r % P; i++)
        s += seq[F + i] < TRACK_GATE_NO_SEGMENT;
    return s;
}

autopilot_line* autopilot_find_line(int row, int id)
{
    autopilot_line* slots = autopilot_row_slots(row);
    if (!slots || id == 0)
        return nullptr;
    for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++)
        if (slots[i].sample_count > 0 && slots[i].id == id)
            return &slots[i];
    return nullptr;
}

static int clamp_ticks(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

int autopilot_line_expected_time(const autopilot_line* l)
{
    // Wide arithmetic: the numbers come from files anyone may edit.
    const long long T5 = LINES_TICKS_5S;
    const long long tested = l->tested, stalls = l->stalls;
    // The average time plus a stall charge spread over tests and stalls: 3 tests summing to 3000
    // with 1 stall give 1000 + 640 / 4 = 1160. Negative stalls are kept out of the divisor, so it
    // stays at least 1.
    if (tested >= 1)
        return clamp_ticks((long long)l->sum2 / tested + (stalls * T5) / (tested + (stalls > 0 ? stalls : 0)));
    // An untested line is rated a quarter slower than its recorded time, so 800 counts as 1000, or
    // 1640 once it has stalled.
    const long long base = (5LL * l->time2) / 4;
    return clamp_ticks(stalls > 0 ? base + T5 : base);
}

int autopilot_pick_line_to_replace(const autopilot_line* slots)
{
    const int N = TRACK_LINES_PER_SEGMENT;
    long long E[TRACK_LINES_PER_SEGMENT];
    int proven = 0;
    for (int i = 0; i < N; i++) {
        const autopilot_line& l = slots[i];
        E[i] = autopilot_line_expected_time(&l);
        if (l.sample_count > 0 && l.stalls < l.tested)
            proven++;
    }
    for (int i = 0; i < N; i++) {
        const autopilot_line& l = slots[i];
        if (l.sample_count <= 0)
            continue;
        int shared = 0;
        for (int j = 0; j < N && !shared; j++) {
            if (j == i || slots[j].sample_count <= 0)
                continue;
            const float dx = slots[j].samples[0].x - l.samples[0].x;
            const float dy = slots[j].samples[0].y - l.samples[0].y;
            const float dz = slots[j].samples[0].z - l.samples[0].z;
            // Starts less than 2 units apart count as shared.
            shared = dx * dx + dy * dy + dz * dz < 4.0f;
        }
        // A line with a start of its own is rated a quarter faster, which makes it less likely to
        // be given up and keeps the row's starting points varied.
        if (!shared)
            E[i] = (3 * E[i]) / 4;
    }
    int best = -1;
    for (int i = 0; i < N; i++) {
        const autopilot_line& l = slots[i];
        if (l.sample_count <= 0)
            continue;
        // While fewer than 23 lines have more tests than stalls, those lines are protected. If the
        // row holds no others, the result is -1.
        if (proven < 23 && l.stalls < l.tested)
            continue;
        if (best < 0 || E[i] > E[best])
            best = i;
    }
    return best;
}

int lines_straddle_xz(const float a[3], const float b[3], const float p[3], const float q[3])
{
    // The sign of the cross product tells the side; height is ignored. With a at the origin and b
    // at x 10, points at z 2 and z -3 give 20 and -30, so they straddle.
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    const float sp = dx * (p[2] - a[2]) - dz * (p[0] - a[0]);
    const float sq = dx * (q[2] - a[2]) - dz * (q[0] - a[0]);
    return (sp < 0) != (sq < 0);
}

namespace {

// The x/z box of samples from..to (inclusive), widened a little so that
// rounding in the side tests can never make a crossing out of two boxes
// that miss each other.
struct box {
    float x0, z0, x1, z1;
};

box box_of(const line_sample* s, int from, int to)
{
    box b = {s[from].x, s[from].z, s[from].x, s[from].z};
    for (int i = from + 1; i <= to; i++) {
        b.x0 = std::fmin(b.x0, s[i].x);
        b.x1 = std::fmax(b.x1, s[i].x);
        b.z0 = std::fmin(b.z0, s[i].z);
        b.z1 = std::fmax(b.z1, s[i].z);
    }
    const float e = 1e-3f;
    return {b.x0 - e, b.z0 - e, b.x1 + e, b.z1 + e};
}

bool boxes_meet(const box& a, const box& b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

const int kChunk = 16;  // polyline segments per box

}  // namespace

int lines_polylines_cross(const autopilot_line* a, const autopilot_line* b)
{
    // Segment pairs are tested only where boxes of 16 segments meet: the
    // same answer as testing every pair, much sooner for long lines.
    const int na = a->sample_count - 1, nb = b->sample_count - 1;
    if (na < 1 || nb < 1)
        return 0;
    std::vector<box> bb;
    // Neighbouring boxes share their end sample, since 16 segments need 17 samples: 40 samples
    // give boxes over 0..16, 16..32 and 32..39. Leaving it out would put the last segment partly
    // outside its box.
    for (int j = 0; j < nb; j += kChunk)
        bb.push_back(box_of(b->samples, j, std::min(j + kChunk, nb)));
    for (int i0 = 0; i0 < na; i0 += kChunk) {
        const int i1 = std::min(i0 + kChunk, na);
        const box ba = box_of(a->samples, i0, i1);
        for (int c = 0; c < (int)bb.size(); c++) {
            if (!boxes_meet(ba, bb[c]))
                continue;
            const int j0 = c * kChunk, j1 = std::min(j0 + kChunk, nb);
            for (int i = i0; i < i1; i++) {
                // The side test reads elements 0 and 2 from this pointer, so x, y and z must stay
                // consecutive floats in line_sample.
                const float* p0 = &a->samples[i].x;
                const float* p1 = &a->samples[i + 1].x;
                for (int j = j0; j < j1; j++) {
                    const float* q0 = &b->samples[j].x;
                    const float* q1 = &b->samples[j + 1].x;
                    // Each segment must straddle the other's line; one test alone would also
                    // accept segments that lie far apart.
                    if (lines_straddle_xz(p0, p1, q0, q1) && lines_straddle_xz(q0, q1, p0, p1))
                        return 1;
                }
            }
        }
    }
    return 0;
}

void lines_store_line(autopilot_line* slot, const line_sample* samples, int count, int time1, int time2)
{
    line_sample* copy = (line_sample*)util_xmalloc(sizeof(line_sample) * (size_t)count);
    memcpy(copy, samples, sizeof(line_sample) * (size_t)count);
    // Freed only after the copy is made, so the caller may pass the slot's own samples. The slot
    // owns the new array, and the caller keeps its own.
    free(slot->samples);
    slot->samples = copy;
    slot->sample_count = count;
    slot->time1 = time1;
    slot->time2 = time2;
    slot->tested = 0;
    slot->min1 = slot->min2 = 1000000;
    slot->sum1 = slot->sum2 = 0;
    slot->stalls = 0;
    slot->id = ++track_gates.next_line_id;
}

// A later slot with the same crossing count takes the candidate's place
// when it has done better.
static bool prune_prefers(const autopilot_line& l, const autopilot_line& c)
{
    if (l.tested > 0 && c.tested <= 0)
        return true;
    // Only the average time counts here; unlike the expected time, stalls are left out.
    if (l.tested > 0 && c.tested > 0)
        return l.sum2 / l.tested < c.sum2 / c.tested;
    if (l.tested <= 0 && c.tested <= 0)
        return l.time2 < c.time2;
    return false;
}

void lines_prune_row(autopilot_line* slots)
{
    const int N = TRACK_LINES_PER_SEGMENT;
    int c = 0;
    for (int i = 0; i < N; i++)
        c += slots[i].sample_count > 0;
    // Each round counts the crossings afresh, because removing a line lowers the counts of those
    // it crossed.
    while (c > 43) {
        int m[TRACK_LINES_PER_SEGMENT] = {};
        for (int l = 0; l < N; l++) {
            if (slots[l].sample_count < 2)
                continue;
            for (int o = 0; o < N; o++)
                if (o != l && slots[o].sample_count >= 2 && lines_polylines_cross(&slots[l], &slots[o]))
                    m[l]++;
        }
        int cand = -1;
        for (int l = 0; l < N; l++) {
            if (m[l] <= 0)
                continue;
            // The line crossing the most others goes first; ties go to the better performer, so
            // the row loses tangles even at the cost of a fast line.
            if (cand < 0 || m[l] > m[cand] || (m[l] == m[cand] && prune_prefers(slots[l], slots[cand])))
                cand = l;
        }
        if (cand >= 0)
            track_line_reset(&slots[cand]);
        // The second removal is by expected time, judged after the first so the shared starts are
        // up to date.
        const int r = autopilot_pick_line_to_replace(slots);
        if (r >= 0)
            track_line_reset(&slots[r]);
        c -= 2;
    }
}

void lines_prune(void)
{
    // Only the rows before the repeating lap are pruned. The check on the table keeps a null row
    // from reaching lines_prune_row, which reads its slots unchecked.
    for (int k = 0; k < track_gates.first_counted && track_gates.lines; k++)
        lines_prune_row(autopilot_row_slots(k));
}

void lines_reset_last_picked(void)
{
    const int slots = autopilot_segment_rows() * TRACK_LINES_PER_SEGMENT;
    for (int i = 0; i < slots; i++)
        track_gates.lines[i].last_picked = -1000000;
}
