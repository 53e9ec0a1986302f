/*
 * Follows a rider through the track's gates tick by tick and turns ridden segments into knowledge
 * about racing lines. A tick samples a human when due, books a fresh stall and tests the front
 * wheel against the gates around the next one. A passage is recorded, learned from if it starts a
 * segment, checked for the finish and passed on to the standings. Learning runs one segment late:
 * the gate that ends segment Z judges the line of Z - 1, whose time over both segments is then
 * known. Humans offer their samples as new lines, while robots add results to lines they had
 * picked.
 */
#include "autopilot/gate_progress.h"
#include <climits>
#include <cmath>
#include "autopilot/autopilot_drive.h"
#include "autopilot/autopilot_hooks.h"
#include "autopilot/lines_store.h"
#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/line_sample.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/steering.h"
#include "platform/volp_log.h"

namespace {

const int kSampleEvery = 32;       // ticks: four samples a second
const int kTicksPerSecond = 128;

int* passages(const bike* b)
{
    return (int*)b->ap.gate_passages.data;
}

bool starts_segment(int gate)
{
    return track_gate_entry(gate) < TRACK_GATE_NO_SEGMENT;
}

// A passage at tick 0 counts; the -1 padding and gates past the end of the array do not.
bool recorded(const bike* b, int gate)
{
    return autopilot_gate_tick(b, gate) >= 0;
}

bool all_recorded(const bike* b, int from, int to)
{
    for (int n = from; n <= to; n++)
        if (!recorded(b, n))
            return false;
    return true;
}

// The sum is formed in 64 bits and stops at the int limits, so a line's growing statistics cannot
// wrap to negative.
int add_saturating(int a, int b)
{
    const long long s = (long long)a + b;
    return s > INT_MAX ? INT_MAX : s < INT_MIN ? INT_MIN : (int)s;
}

// One more stall for the line picked for segment number g; its ring entry
// is cleared.
void count_stall(bike* b, int segment)
{
    // The ring holds the picks of four segments, so segment 6 uses entry 2. The entry is cleared
    // below whether or not its line is still found.
    int& id = b->ap.picked_ids[segment & 3];
    if (autopilot_line* l = autopilot_find_line(autopilot_segment_row(segment), id))
        l->stalls = add_saturating(l->stalls, 1);
    id = 0;
}

void clear_ring(bike* b)
{
    for (int& id : b->ap.picked_ids)
        id = 0;
}

void take_sample(bike* b)
{
    autopilot_rider_state& ap = b->ap;
    const dBodyID frame = b->bodies[BIKE_FRAME];
    const v3 p = body_pos(frame);
    float speed = len(body_lin_vel(frame));
    // The sign marks a sample taken with neither wheel on the ground; robot_on_line() therefore
    // compares absolute speeds.
    if (b->front_contact.contact.depth == 0 && b->rear_contact.contact.depth == 0)
        speed = -std::fabs(speed);  // sign bit set, also at rest
    const line_sample s = {p.x, p.y, p.z, speed, bike_lean_angle(frame)};
    // Two buffers alternate by the parity of the segment number, so the samples of a finished
    // segment survive while the next one is ridden.
    util_array_append(&ap.samples[autopilot_segment_index(ap.gates_passed) & 1], &s);
}

void stall_accounting(bike* b, int now)
{
    if (b->stall_flag != 1)
        return;
    // The flag goes from 1 to 2 here and back to 0 at the next gate, so a stall is booked once
    // however long it lasts. The 2 still marks the samples as invalid when that gate comes.
    b->stall_flag = 2;
    autopilot_rider_state& ap = b->ap;
    if (ap.personality == 0)
        return;
    count_stall(b, autopilot_segment_index(ap.gates_passed));
    // A stall right after a gate most likely began on the line before it.
    if (ap.gates_passed >= 1) {
        // With the last gate at tick 1000, a stall booked at 1100 also charges the segment before
        // that gate; one booked at 1128 does not.
        const int last = autopilot_gate_tick(b, ap.gates_passed - 1);
        if (last >= 0 && now - last < kTicksPerSecond)
            count_stall(b, autopilot_segment_index(ap.gates_passed - 1));
    }
    clear_ring(b);
}

// The first gate of the lap that gate n belongs to.
int lap_start(int n)
{
    // With first_count 5 and lap_count 4, gate 11 gives 5 + 6 / 4 * 4 = 9, since the integer
    // division drops the gates into that lap. Gates 0 to 4 give 0.
    const int F = track_gates.first_count, L = track_gates.lap_count;
    return n < F || L <= 0 ? 0 : F + (n - F) / L * L;
}

// Skipping ahead to a lap's closing gate leaves the gates between unrecorded;
// on a short lap that can be every other gate of it, and a rider standing in
// the closing gate would finish lap after lap. Such a lap needs a gate of its
// own, away from the closing one, ridden first.
bool lap_ridden_before(const bike* b, int closing)
{
    // Compared by checkpoint and not by gate number, because different gates can share a
    // checkpoint.
    const int finish = track_gate_checkpoint(closing);
    for (int n = lap_start(closing); n < b->ap.gates_passed; n++)
        if (recorded(b, n) && track_gate_checkpoint(n) != finish)
            return true;
    return false;
}

// The offset of the gate passed this tick, or INT_MIN for none.
int gate_test(const bike* b)
{
    // Offset -1, the gate recorded last, is not tested. The scan runs upwards from the oldest
    // gate, so `unrecorded` tells whether there is a gap at or before the gate in hand.
    static const int offsets[] = {-3, -2, 0, 1, 2};
    const v3 wheel = body_pos(b->bodies[BIKE_FRONT_WHEEL]);
    bool unrecorded = false;
    for (int i : offsets) {
        const int n = b->ap.gates_passed + i;
        if (n < 0)
            continue;
        const bool missing = !recorded(b, n);
        unrecorded = unrecorded || missing;
        const checkpoint& c = track_gates.checkpoints[track_gate_checkpoint(n)];
        if (track_checkpoint_passed(&c, wheel.x, wheel.y, wheel.z)) {
            // A gate behind the rider is taken again only to fill a gap.
            if (i > 0 && track_gate_closes_lap(n) && !lap_ridden_before(b, n))
                return INT_MIN;  // nor passed over
            // With gates_passed at 8, touching gate 6 counts only if gate 5 or 6 has no passage,
            // and gates_passed then drops to 7. Otherwise the scan goes on and a gate from 8 up
            // can still be taken.
            if (i >= 0 || unrecorded)
                return i;
            continue;
        }
        if (track_gate_closes_lap(n) && missing)
            return INT_MIN;  // a lap's closing gate cannot be skipped
    }
    return INT_MIN;
}

void record_passage(bike* b, int g, int now)
{
    util_array& a = b->ap.gate_passages;
    // Skipped gates are padded with -1 so that the index stays the gate number: with 5 entries and
    // g = 7, entries 5, 6 and 7 are added before 7 gets its tick.
    while (a.count <= g) {
        const int none = -1;
        if (!util_array_append(&a, &none))
            return;
    }
    passages(b)[g] = now;
}

// Is the robot still on the path it was following?
bool robot_on_line(const bike* b)
{
    const util_array& path = b->ap.robot_path;
    if (path.count < 2)
        return false;
    const line_sample* s = (const line_sample*)path.data;
    const int E = (int)autopilot_path_index_ahead(b);
    auto clampi = [&](int i) { return i < 0 ? 0 : i >= path.count ? path.count - 1 : i; };
    const line_sample& p = s[clampi(E - 1)];
    const line_sample& q = s[clampi(E)];
    const dBodyID frame = b->bodies[BIKE_FRAME];
    const v3 P = body_pos(frame);
    const v3 a = {p.x, p.y, p.z}, d = v3{q.x, q.y, q.z} - a;
    v3 off = P - a;
    const float dd = len2(d);
    // Removing the part along d leaves the distance to the endless straight line through both
    // samples. Equal samples give dd = 0, and the distance to that point is used instead. The
    // limit is 4 units, compared as a square.
    if (dd > 0)
        off = off - d * (dot(off, d) / dd);
    if (len2(off) > 16.0f)
        return false;
    const float v = len(body_lin_vel(frame));
    // One of the two samples must reach 15/16 of the robot's speed: at 16 the path needs 15 or
    // more. A robot slower than its path passes.
    return std::fabs(p.speed) >= 0.9375f * v || std::fabs(q.speed) >= 0.9375f * v;
}

// A robot off its path charges segment Z, the one just ridden. With every gate recorded, the times
// go to the line picked for Z - 1. After a stall the whole ring is cleared, so the picks made so
// far are forgotten.
void measure_robot(bike* b, int Z, int a0, int a1, int a2, int time1, int time2)
{
    autopilot_rider_state& ap = b->ap;
    if (!robot_on_line(b)) {
        count_stall(b, Z);
        clear_ring(b);
    } else if (all_recorded(b, a0 < 0 ? 0 : a0, a2)) {
        const int seg = Z - 1;
        if (autopilot_line* l = autopilot_find_line(autopilot_segment_row(seg), ap.picked_ids[seg & 3])) {
            l->tested = add_saturating(l->tested, 1);
            l->min1 = time1 < l->min1 ? time1 : l->min1;
            l->min2 = time2 < l->min2 ? time2 : l->min2;
            l->sum1 = add_saturating(l->sum1, time1);
            l->sum2 = add_saturating(l->sum2, time2);
        }
    } else {
        // Only the first gap up to a1 is charged, to the segment it lies in; a gap after a1
        // charges nothing here.
        for (int n = a0 + 1; n <= a1; n++) {
            if (!recorded(b, n)) {
                count_stall(b, autopilot_segment_index(n));
                clear_ring(b);
                break;
            }
        }
    }
    ap.samples[0].count = 0;
    ap.samples[1].count = 0;
}

bool same_line(const autopilot_line& l, const line_sample* s, int count)
{
    if (l.sample_count != count)
        return false;
    // Samples are compared pairwise, within 1/16 in speed and 1/16 unit in position; lean does not
    // count.
    for (int i = 0; i < count; i++) {
        const line_sample& a = l.samples[i];
        const float dx = a.x - s[i].x, dy = a.y - s[i].y, dz = a.z - s[i].z;
        if (std::fabs(a.speed - s[i].speed) > 0.0625f || dx * dx + dy * dy + dz * dz > 1.0f / 256)
            return false;
    }
    return true;
}

float seconds(int ticks)
{
    return (float)(ticks * sim_tick_length);
}

void offer_segment(bike* b, int Z, int time1, int time2)
{
    autopilot_rider_state& ap = b->ap;
    const int parity = (Z - 1) & 1;
    const int r = autopilot_segment_row(Z - 1);
    autopilot_line* slots = autopilot_row_slots(r);
    const util_array& buf = ap.samples[parity];
    const line_sample* s = (const line_sample*)buf.data;
    if (!slots)
        return;
    if (buf.count == 0 || (ap.invalid_bits & (1 << parity))) {
        if (autopilot_debug_level >= 1)
            volp_log("auto pilot: %d canceled\n", r);
        return;
    }
    for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++) {
        if (slots[k].sample_count > 0 && same_line(slots[k], s, buf.count)) {
            if (autopilot_debug_level >= 1)
                volp_log("auto pilot: %d rejected (duplicate)\n", r);
            return;
        }
    }
    int target = -1;
    for (int k = 0; k < TRACK_LINES_PER_SEGMENT && target < 0; k++)
        if (slots[k].sample_count <= 0)
            target = k;
    if (target < 0)
        target = autopilot_pick_line_to_replace(slots);
    if (target < 0)
        return;
    autopilot_line& old = slots[target];
    // The new ride must take at most four fifths of the time expected from the line it would
    // replace. With time2 = 1024 the limit is 1280, so an old line expected at 1200 stays. The 5LL
    // keeps the product from overflowing.
    const long long expected = old.sample_count > 0 ? autopilot_line_expected_time(&old) : LINES_EMPTY_EXPECTED;
    if (expected < (5LL * time2) / 4) {
        if (autopilot_debug_level >= 1)
            volp_log("auto pilot: %d rejected (too slow)\n", r);
        return;
    }
    if (autopilot_debug_level >= 1) {
        const float mean1 = old.tested > 0 ? seconds(old.sum1 / old.tested) : 0.0f;
        const float mean2 = old.tested > 0 ? seconds(old.sum2 / old.tested) : 0.0f;
        volp_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", r,
                 seconds(old.time1), seconds(old.time2), old.tested, old.stalls, mean1, mean2, seconds(time1),
                 seconds(time2));
    }
    lines_store_line(&old, s, buf.count, time1, time2);
}

void learn(bike* b, int g, int i)
{
    autopilot_rider_state& ap = b->ap;
    const int Z = autopilot_segment_index(g);
    if (Z <= 0 || !track_gates.lines)
        return;
    // The three last segment-starting gates up to g.
    int a1 = -1, a0 = -1;
    for (int n = g - 1; n >= 0 && a0 < 0; n--) {
        if (!starts_segment(n))
            continue;
        if (a1 < 0)
            a1 = n;
        else
            a0 = n;
    }
    const int a2 = g;
    auto tick_of = [&](int n) { return n < 0 ? 0 : autopilot_gate_tick(b, n); };
    // Ticks 1280, 1920 and 2816 give time1 = 640 for the segment itself and time2 = 1536 including
    // the one after it. Without an a0 the time runs from tick 0.
    const int T0 = tick_of(a0), T1 = tick_of(a1), T2 = tick_of(a2);
    const int time1 = T1 - T0, time2 = T2 - T0;
    if (ap.personality != 0) {
        measure_robot(b, Z, a0, a1, a2, time1, time2);
        return;
    }
    // After a skip or a step back the samples no longer match whole segments, so a human's buffers
    // are both emptied and nothing is offered.
    if (i != 0) {
        ap.samples[0].count = 0;
        ap.samples[1].count = 0;
        return;
    }
    if (all_recorded(b, a0 < 0 ? 0 : a0, a2))
        offer_segment(b, Z, time1, time2);
    // This is the buffer of Z - 1, which is done with; it is emptied for segment Z + 1 while the
    // samples of Z wait in the other one.
    const int next = (Z + 1) & 1;
    ap.samples[next].count = 0;
    ap.invalid_bits &= ~(1 << next);
}

void finish_check(bike* b)
{
    autopilot_rider_state& ap = b->ap;
    const int F = track_gates.first_count, P = track_gates.lap_count;
    const int r = ap.gates_passed - F;
    if (P <= 0 || r < 0 || r % P != 0)
        return;
    const long long H = autopilot_race_lap_target();
    // `last` is the number of the race's final gate: F = 5, P = 4 and H = 3 give 12. Until the
    // leader's count exceeds it, a rider needs H laps; afterwards the next closed lap finishes the
    // race for anyone. With H = 0 the first closed lap does.
    const long long last = H != 0 ? F + P * (H - 1) - 1 : 0;
    const long long laps = r / P + 1;
    if (last >= autopilot_race_leader_gates() && laps < H)
        return;
    b->finished = 1;
    if (ap.personality == 0)
        return;
    // A robot that is done eases off over the rest of its path.
    util_array& path = ap.robot_path;
    line_sample* s = (line_sample*)path.data;
    const int N = path.count;
    int K = (int)autopilot_path_index_ahead(b);
    if (K < 0)
        K = 0;
    // The factor falls from 1 at K towards a quarter: four remaining samples get 1, 0.8125, 0.625
    // and 0.4375. It is positive, so the sign that marks airborne samples survives.
    for (int j = K; j < N; j++)
        s[j].speed *= 0.75f * (float)(N - j) / (float)(N - K) + 0.25f;
}

}  // namespace

int autopilot_gate_tick(const bike* b, int n)
{
    if (n < 0 || n >= b->ap.gate_passages.count)
        return -1;
    return passages(b)[n];
}

void autopilot_gate_progress(bike* b)
{
    if (track_gates.checkpoint_count <= 0 || !track_gates.sequence || b->finished)
        return;
    autopilot_rider_state& ap = b->ap;
    const int now = race_clock.tick;
    if (ap.personality == 0 && now % kSampleEvery == 0)
        take_sample(b);
    stall_accounting(b, now);

    const int i = gate_test(b);
    if (i == INT_MIN)
        return;
    const int g = ap.gates_passed + i;
    // Uses gates_passed before it moves, so the mark lands on the buffer that take_sample() was
    // filling.
    if (b->stall_flag != 0)
        ap.invalid_bits |= 1 << (autopilot_segment_index(ap.gates_passed) & 1);
    // Must precede learn(), which reads this gate's tick as the end of time2.
    record_passage(b, g, now);
    ap.gates_passed = g;
    if (starts_segment(g))
        learn(b, g, i);
    // learn() runs with gates_passed at the gate itself, while finish_check() needs the count to
    // include it.
    ap.gates_passed = g + 1;
    finish_check(b);
    autopilot_race_update_standings();
    b->stall_flag = 0;
}
