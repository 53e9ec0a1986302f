/*
 * Holds the rules that turn gate passages into laps, standings, finishes and penalties. Each bike
 * carries a list of ticks indexed by gate, counted on through all laps, with -1 for a missing one;
 * laps follow from the gate counts of the first lap (F) and of each later lap (L). Finish and out
 * decisions compare a rider with the leader in race.standings, so that list must be built first.
 * Cut-track correction works on a standings entry and leaves the bike as it is.
 */
#include "game/race_rules.h"

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "foundation/util_sort.h"
#include "game/race.h"
#include "game/race_hooks.h"
#include "track/timing_gates.h"

namespace {

// Ticks of the span's slack in the cut-track rule: one second.
const int cut_track_slack = 128;
// The average span when no rider gives one: 60 s.
const int span_default = 7680;

int passages_count(const bike* b) { return b->ap.gate_passages.count; }

// Tick of gate n, or -1 when missing; 0 for n < 0 (the race start).
int tick_or_start(const bike* b, int n) { return n < 0 ? 0 : race_gate_tick(b, n); }

// The gates strictly between a and b all carry a tick.
int gates_between_known(const bike* b, int a, int c)
{
    for (int m = a + 1; m < c; m++)
        if (race_gate_tick(b, m) < 0)
            return 0;
    return 1;
}

// Ticks of lap n (1..completed), 0 when a tick is missing.
int lap_ticks(const bike* b, int n)
{
    const int c = race_laps_completed(b);
    if (race_first_lap_gates() <= 0 || n <= 0 || n > c)
        return 0;
    // Lap 1 runs from the gate drop, later laps from the gate that closed the lap before.
    const int start = n == 1 ? race_clock.start_tick : race_gate_tick(b, race_lap_closing_gate(n - 1));
    const int end = race_gate_tick(b, race_lap_closing_gate(n));
    if (start < 0 || end < 0)
        return 0;
    return end - start;
}

// This client's own rider while it only warms up (online).
int local_in_warm_up(int slot)
{
    return race_hooks.online && race_hooks.online() && race_hooks.race_entry &&
           race_hooks.race_entry() == RACE_SLOTS && riders.mode[slot] == RIDER_LOCAL;
}

const bike* leader_bike(void)
{
    return race.standings_count > 0 ? race_bike(race.standings[0].slot) : nullptr;
}

}  // namespace

// Gives 0 without checkpoints, which the rules below take as a track where no lap can be
// completed.
int race_first_lap_gates(void)
{
    return track_gates.checkpoint_count > 0 ? track_gates.first_count : 0;
}

int race_lap_gates(void)
{
    return track_gates.checkpoint_count > 0 ? track_gates.lap_count : 0;
}

// The answer -1 covers both a gate outside the list and one stored as missing, so callers need a
// single test.
int race_gate_tick(const bike* b, int n)
{
    if (n < 0 || n >= passages_count(b))
        return -1;
    return ((const int*)b->ap.gate_passages.data)[n];
}

int race_gates_passed(const bike* b) { return b->ap.gates_passed; }

// Writing gate 3 into an empty list first stores -1 for gates 0 to 2. A failed append leaves the
// gate unset, and gates_passed is not touched.
void race_set_gate_tick(bike* b, int n, int tick)
{
    if (n < 0)
        return;
    util_array* a = &b->ap.gate_passages;
    if (a->element_size == 0)
        util_array_init(a, (int)sizeof(int));
    const int missing = -1;
    while (a->count <= n)
        if (!util_array_append(a, &missing))
            return;
    ((int*)a->data)[n] = tick;
}

void race_truncate(bike* b, int n)
{
    if (n < 0)
        n = 0;
    // The finished flag falls only when gates are taken away; truncating to the current count
    // keeps it.
    if (n < b->ap.gates_passed)
        b->finished = 0;
    if (b->ap.gate_passages.count > n)
        b->ap.gate_passages.count = n;
    b->ap.gates_passed = n;
    b->stall_flag = 0;
}

int race_laps_for_gates(int passed)
{
    const int F = race_first_lap_gates(), L = race_lap_gates();
    if (F <= 0 || passed < F)
        return 0;
    // A track whose later laps have no gates has only its first lap.
    if (L <= 0)
        return 1;
    // With F = 5 and L = 4, 5 to 8 passed gates give 1 lap and 9 give 2.
    return (passed - F) / L + 1;
}

int race_laps_completed(const bike* b) { return race_laps_for_gates(b->ap.gates_passed); }

// Gates count from 0: with F = 5 and L = 4, lap 1 closes at gate 4 and lap 3 at gate 12.
int race_lap_closing_gate(int k)
{
    return race_first_lap_gates() - 1 + (k - 1) * race_lap_gates();
}

// A negative n asks for the latest completed lap; 0 comes back when the time is unknown.
float race_lap_time(const bike* b, int n)
{
    if (race_first_lap_gates() <= 0)
        return 0;
    if (n < 0)
        n = race_laps_completed(b);
    return (float)(lap_ticks(b, n) * sim_tick_length);
}

// More gates rank first, then the earlier tick. The slot settles ties, so equal riders keep a
// fixed order from one sort to the next.
int race_cmp_standings(const void* pa, const void* pb)
{
    const standings_entry* a = (const standings_entry*)pa;
    const standings_entry* b = (const standings_entry*)pb;
    if (a->gates != b->gates)
        return b->gates - a->gates;
    if (a->tick != b->tick)
        return a->tick - b->tick;
    return a->slot - b->slot;
}

int race_is_finished(const bike* b)
{
    if (b->finished)
        return 1;
    const int F = race_first_lap_gates(), L = race_lap_gates();
    const bike* leader = leader_bike();
    // No gates, no leader, or an open-ended race (no lap target): nobody
    // finishes.
    if (F <= 0 || !leader || race.lap_target <= 0)
        return 0;
    const int G = F - 1 + (race.lap_target - 1) * L;
    if (leader->ap.gates_passed <= G)
        return 0;
    // The leader's tick at the gate closing the target lap ends the race. A missing one becomes 0,
    // not -1, or a rider whose own tick is missing would match it.
    int finish_tick = race_gate_tick(leader, G);
    if (finish_tick < 0)
        finish_tick = 0;
    const int passed = b->ap.gates_passed;
    int last = 0;
    // Takes the rider's latest lap-closing gate, so a lapped rider finishes on closing any lap at
    // or after the leader's finish. With F = 5, L = 4 and 10 gates passed it is gate 8.
    if (passed >= F)
        last = L > 0 ? F - 1 + ((passed - F) / L) * L : F - 1;
    return race_gate_tick(b, last) >= finish_tick;
}

// Makes the finish stick: once the flag is set, race_is_finished no longer looks at the leader.
int race_check_finished(bike* b)
{
    if (!race_is_finished(b))
        return 0;
    b->finished = 1;
    return 1;
}

int race_rider_is_out(const bike* b)
{
    const float tl = (float)sim_tick_length;
    const int g = b->ap.gates_passed;
    const int t = g == 0 ? race_clock.start_tick : race_gate_tick(b, g - 1);
    if ((float)t * tl + off_course_bias > (float)race_clock.tick * tl)
        return 0;
    // A finished rider counts as out once off_course_bias seconds have gone by since the last
    // gate.
    if (b->finished)
        return 1;
    const bike* leader = leader_bike();
    if (race.standings_count < 2 || !leader || leader->ap.gates_passed <= g)
        return 0;
    const int l0 = race_gate_tick(leader, g - 1), l1 = race_gate_tick(leader, g);
    if (l0 < 0 || l1 < 0)
        return 0;
    float span = (float)(l1 - l0) * tl;
    // A leader's tick list out of order must not lower the threshold.
    if (span < 0)
        span = 0;
    // With the defaults 1.5 and 10, a stretch the leader rode in 20 s puts a rider out after 1.5 *
    // 20 + 10 = 40 s without a gate.
    return (float)(race_clock.tick - t) * tl >= off_course_scale * span + off_course_bias;
}

int race_avg_span_ticks(int a, int b)
{
    const int F = race_first_lap_gates(), L = race_lap_gates();
    long long sum = 0;
    int riders_counted = 0;
    for (int i = 0; i < race.standings_count; i++) {
        const int slot = race.standings[i].slot;
        const bike* r = race_bike(slot);
        if (!r || local_in_warm_up(slot))
            continue;
        // A stretch that begins in the first lap is ridden once, so each rider gives at most one
        // sample.
        if (a < F || L <= 0) {
            const int ta = tick_or_start(r, a), tb = race_gate_tick(r, b);
            if (ta < 0 || tb < 0 || !gates_between_known(r, a, b) || tb - ta < 0)
                continue;
            sum += tb - ta;
            riders_counted++;
            continue;
        }
        long long span = 0;
        int laps = 0;
        // Moves the stretch back to the first lap that has L gates, then steps lap by lap. With F
        // = 5 and L = 4, gates 10 to 12 become 6 to 8, then 10 to 12, and so on.
        int c = F + (a - F) % L;
        int last = c + (b - a);
        while (last < r->ap.gates_passed) {
            const int tc = tick_or_start(r, c), tl = race_gate_tick(r, last);
            if (tc >= 0 && tl >= 0 && gates_between_known(r, c, last) && tl - tc >= 0) {
                span += tl - tc;
                laps++;
            }
            c += L;
            last += L;
        }
        if (laps > 0) {
            // Each rider's own average is added, so one with many laps weighs no more than one
            // with few.
            sum += span / laps;
            riders_counted++;
        }
    }
    return riders_counted > 0 ? (int)(sum / riders_counted) : span_default;
}

int race_best_lap(const bike* b, int* ticks)
{
    const int c = race_laps_completed(b);
    if (c < 2) {
        if (ticks)
            *ticks = 0;
        return 0;
    }
    // Lap 1 is left out because it starts at the drop and has its own gate count.
    int best = 2;
    for (int m = 3; m <= c; m++) {
        const int tb = lap_ticks(b, best), tm = lap_ticks(b, m);
        // A time of 0 means unknown: it gives way to any later lap and never beats a known one.
        // Equal times keep the earlier lap.
        if (tb == 0)
            best = m;
        else if (tm != 0 && tm < tb)
            best = m;
    }
    if (ticks)
        *ticks = lap_ticks(b, best);
    return best;
}

void race_cut_track_correct(standings_entry* e)
{
    const bike* r = race_bike(e->slot);
    if (!r)
        return;
    const int F = race_first_lap_gates(), L = race_lap_gates();
    long long penalty = 0;
    int h = 0, run = 0;
    const int n = r->ap.gates_passed < passages_count(r) ? r->ap.gates_passed : passages_count(r);
    for (int m = 0; m < n; m++) {
        const int t = race_gate_tick(r, m);
        if (t < 0) {
            run++;
            continue;
        }
        if (run >= 1) {
            // The stretch runs from the last known gate, or the start, to this one. If the average
            // is 1280 ticks, 1408 are allowed, and a rider who took 1000 gets 408 added. Missing
            // gates at the end of the list are not judged, as no known gate closes them.
            const int allowed = race_avg_span_ticks(m - run - 1, m) + cut_track_slack;
            if (t - h < allowed)
                penalty += allowed - (t - h);
        }
        h = t;
        run = 0;
    }
    int best_ticks = 0;
    race_best_lap(r, &best_ticks);
    // Without a best lap there is no lap to take away for the penalty.
    if (best_ticks > 0 && L > 0)
        while (penalty > best_ticks && e->gates > F) {
            // With a penalty of 5000 and a best lap of 3000, one lap is taken away and 2000 ticks
            // remain for the entry's time.
            e->gates -= L;
            penalty -= best_ticks;
        }
    // Gates and tick may both have changed, so the list has to be sorted again after correcting.
    e->tick += (int)penalty;
}

// The output needs room for RACE_SLOTS entries. Empty slots are skipped, and the count of riders
// is returned.
int race_build_standings(standings_entry* out)
{
    int count = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const bike* r = riders.bikes[slot];
        if (!r)
            continue;
        const int passed = r->ap.gates_passed;
        // A rider without gates, or whose last tick is missing, enters with tick 0.
        int t = passed > 0 ? race_gate_tick(r, passed - 1) : 0;
        out[count++] = {slot, passed, t > 0 ? t : 0};
    }
    util_heapsort(out, count, (int)sizeof(standings_entry), race_cmp_standings);
    return count;
}
