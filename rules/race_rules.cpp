#include "rules/race_rules.h"

#include "foundation/str_util.h"
#include "foundation/util_sort.h"

namespace {

// Ticks of the span's slack in the cut-track rule: one second.
const int cut_track_slack = 128;
// The average span when no rider gives one: 60 s.
const int span_default = 7680;

// Tick of gate n, or -1 when missing; 0 for n < 0 (the race start).
int tick_or_start(const race_record* r, int n) { return n < 0 ? 0 : race_rule_gate_tick(r, n); }

// The gates strictly between a and c all carry a tick.
int gates_between_known(const race_record* r, int a, int c)
{
    for (int m = a + 1; m < c; m++)
        if (race_rule_gate_tick(r, m) < 0)
            return 0;
    return 1;
}

const race_record* leader_of(const race_field* f) { return f && f->count > 0 ? f->order[0] : nullptr; }

int lap_of_gate(const race_rules* k, int x)
{
    if (x < k->first_gates)
        return 0;
    return k->lap_gates > 0 ? (x - k->first_gates) / k->lap_gates + 1 : 1;
}

void append_time(std::string* s, long long ms)
{
    if (ms < 0)
        ms = 0;
    str_appendf(s, "%3d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 - 60 * (ms / 60000)), (int)(ms % 1000));
}

// A sort record: the entry first, so the standings comparator reads it.
struct sort_item {
    standings_entry e;
    const race_record* r;
};

}  // namespace

int race_rule_gate_tick(const race_record* r, int n)
{
    if (!r || n < 0 || n >= r->count || !r->ticks)
        return -1;
    return r->ticks[n];
}

int race_rule_laps_for_gates(const race_rules* k, int passed)
{
    const int F = k->first_gates, L = k->lap_gates;
    if (F <= 0 || passed < F)
        return 0;
    // A track whose later laps have no gates has only its first lap.
    if (L <= 0)
        return 1;
    return (passed - F) / L + 1;
}

int race_rule_closing_gate(const race_rules* k, int lap) { return k->first_gates - 1 + (lap - 1) * k->lap_gates; }

int race_rule_closes_lap(const race_rules* k, int n)
{
    const int d = n + 1 - k->first_gates;
    if (k->first_gates <= 0 || d < 0)
        return 0;
    return k->lap_gates > 0 ? d % k->lap_gates == 0 : d == 0;
}

int race_rule_lap_ticks(const race_rules* k, const race_record* r, int n)
{
    const int c = race_rule_laps_for_gates(k, r->passed);
    if (k->first_gates <= 0 || n <= 0 || n > c)
        return 0;
    const int start = n == 1 ? k->start_tick : race_rule_gate_tick(r, race_rule_closing_gate(k, n - 1));
    const int end = race_rule_gate_tick(r, race_rule_closing_gate(k, n));
    if (start < 0 || end < 0)
        return 0;
    return end - start;
}

int race_rule_best_lap(const race_rules* k, const race_record* r, int* ticks)
{
    const int c = race_rule_laps_for_gates(k, r->passed);
    if (c < 2) {
        if (ticks)
            *ticks = 0;
        return 0;
    }
    int best = 2;
    for (int m = 3; m <= c; m++) {
        const int tb = race_rule_lap_ticks(k, r, best), tm = race_rule_lap_ticks(k, r, m);
        if (tb == 0)
            best = m;
        else if (tm != 0 && tm < tb)
            best = m;
    }
    if (ticks)
        *ticks = race_rule_lap_ticks(k, r, best);
    return best;
}

standings_entry race_rule_entry(const race_record* r)
{
    const int t = r->passed > 0 ? race_rule_gate_tick(r, r->passed - 1) : 0;
    return {r->slot, r->passed, t > 0 ? t : 0};
}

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

void race_rule_sort(const race_record** riders, int n)
{
    // A race has at most 160 riders; a longer list goes to the heap.
    sort_item items[256];
    sort_item* v = n <= 256 ? items : new sort_item[(size_t)n];
    for (int i = 0; i < n; i++)
        v[i] = {race_rule_entry(riders[i]), riders[i]};
    util_heapsort(v, n, (int)sizeof(sort_item), race_cmp_standings);
    for (int i = 0; i < n; i++)
        riders[i] = v[i].r;
    if (v != items)
        delete[] v;
}

void race_rule_update_lap_target(race_rules* k, const race_field* f)
{
    const race_record* leader = leader_of(f);
    if (k->half_way_lap == RACE_RULE_LAP_UNKNOWN && k->tick >= k->race_ticks / 2 && leader)
        k->half_way_lap = race_rule_laps_for_gates(k, leader->passed) + 1;
    if (k->tick < k->race_ticks)
        return;
    if (k->lap_target == RACE_RULE_LAP_UNKNOWN) {
        if (leader)
            k->lap_target = race_rule_laps_for_gates(k, leader->passed) + k->laps + 1;
        return;
    }
    // A passage that arrives late (a server's gate list) but happened
    // before the time ran out moves the finish on by a lap.
    const int gate = k->lap_target == k->laps ? 0 : race_rule_closing_gate(k, k->lap_target - k->laps);
    for (int i = 0; i < f->count; i++) {
        const int t = race_rule_gate_tick(f->order[i], gate);
        if (t > 0 && t < k->race_ticks) {
            k->lap_target++;
            return;
        }
    }
}

int race_rule_finish_tick(const race_rules* k, const race_field* f)
{
    const race_record* leader = leader_of(f);
    // No gates, no leader, or an open-ended race (no lap target): nobody
    // finishes.
    if (k->first_gates <= 0 || !leader || k->lap_target <= 0 || k->lap_target >= RACE_RULE_LAP_UNKNOWN)
        return -1;
    const int G = race_rule_closing_gate(k, k->lap_target);
    if (leader->passed <= G)
        return -1;
    const int t = race_rule_gate_tick(leader, G);
    return t < 0 ? 0 : t;
}

int race_rule_is_finished(const race_rules* k, const race_field* f, const race_record* r)
{
    if (r->finished)
        return 1;
    const int finish = race_rule_finish_tick(k, f);
    if (finish < 0)
        return 0;
    // Only a lap-closing gate the rider passed counts: one still on his
    // first lap finishes when he closes it, never at gate 0.
    const int F = k->first_gates, L = k->lap_gates;
    if (F <= 0 || r->passed < F)
        return 0;
    const int last = L > 0 ? F - 1 + ((r->passed - F) / L) * L : F - 1;
    return race_rule_gate_tick(r, last) >= finish;
}

int race_rule_is_out(const race_rules* k, const race_field* f, const race_record* r)
{
    const float tl = (float)k->tick_length;
    const int g = r->passed;
    const int t = g == 0 ? k->start_tick : race_rule_gate_tick(r, g - 1);
    if ((float)t * tl + k->off_course_bias > (float)k->tick * tl)
        return 0;
    if (r->finished)
        return 1;
    const race_record* leader = leader_of(f);
    if (f->count < 2 || !leader || leader->passed <= g)
        return 0;
    // The first stretch runs from the drop: a rider who never leaves the
    // grid is judged against the leader's ride to gate 0.
    const int l0 = g == 0 ? k->start_tick : race_rule_gate_tick(leader, g - 1);
    const int l1 = race_rule_gate_tick(leader, g);
    if (l0 < 0 || l1 < 0)
        return 0;
    float span = (float)(l1 - l0) * tl;
    // A leader's tick list out of order must not lower the threshold.
    if (span < 0)
        span = 0;
    return (float)(k->tick - t) * tl >= k->off_course_scale * span + k->off_course_bias;
}

int race_rule_avg_span(const race_rules* k, const race_field* f, int a, int b)
{
    const int F = k->first_gates, L = k->lap_gates;
    long long sum = 0;
    int riders_counted = 0;
    for (int i = 0; i < f->count; i++) {
        const race_record* r = f->order[i];
        if (!r->in_spans)
            continue;
        if (a < F || L <= 0) {
            const int ta = tick_or_start(r, a), tb = race_rule_gate_tick(r, b);
            if (ta < 0 || tb < 0 || !gates_between_known(r, a, b) || tb - ta < 0)
                continue;
            sum += tb - ta;
            riders_counted++;
            continue;
        }
        long long span = 0;
        int laps = 0;
        int c = F + (a - F) % L;
        int last = c + (b - a);
        while (last < r->passed) {
            const int tc = tick_or_start(r, c), te = race_rule_gate_tick(r, last);
            if (tc >= 0 && te >= 0 && gates_between_known(r, c, last) && te - tc >= 0) {
                span += te - tc;
                laps++;
            }
            c += L;
            last += L;
        }
        if (laps > 0) {
            sum += span / laps;
            riders_counted++;
        }
    }
    return riders_counted > 0 ? (int)(sum / riders_counted) : span_default;
}

long long race_rule_cut_track_penalty(const race_rules* k, const race_field* f, const race_record* r)
{
    long long penalty = 0;
    int h = 0, run = 0;
    const int n = r->passed < r->count ? r->passed : r->count;
    for (int m = 0; m < n; m++) {
        const int t = race_rule_gate_tick(r, m);
        if (t < 0) {
            run++;
            continue;
        }
        if (run >= 1) {
            const int allowed = race_rule_avg_span(k, f, m - run - 1, m) + cut_track_slack;
            if (t - h < allowed)
                penalty += allowed - (t - h);
        }
        h = t;
        run = 0;
    }
    return penalty;
}

void race_rule_cut_track(const race_rules* k, const race_field* f, const race_record* r, standings_entry* e)
{
    const int F = k->first_gates, L = k->lap_gates;
    long long penalty = race_rule_cut_track_penalty(k, f, r);
    int best_ticks = 0;
    race_rule_best_lap(k, r, &best_ticks);
    // Without a best lap there is no lap to take away for the penalty.
    if (best_ticks > 0 && L > 0)
        while (penalty > best_ticks && e->gates > F) {
            e->gates -= L;
            penalty -= best_ticks;
        }
    e->tick += (int)penalty;
}

int race_rule_final(const race_rules* k, const race_field* f, standings_entry* out, const race_record** rider)
{
    const int n = f->count;
    sort_item small[256];
    sort_item* v = n <= 256 ? small : new sort_item[(size_t)n];
    for (int i = 0; i < n; i++) {
        v[i] = {race_rule_entry(f->order[i]), f->order[i]};
        race_rule_cut_track(k, f, f->order[i], &v[i].e);
    }
    util_heapsort(v, n, (int)sizeof(sort_item), race_cmp_standings);
    for (int i = 0; i < n; i++) {
        out[i] = v[i].e;
        if (rider)
            rider[i] = v[i].r;
    }
    if (v != small)
        delete[] v;
    return n;
}

int race_rule_gate_reachable(const race_rules* k, const race_record* r, int index)
{
    const int p = r->passed;
    if (index < 0 || k->first_gates <= 0)
        return 0;
    // Ahead: the gate test tries the next gate, then one and two beyond,
    // and stops at an unrecorded gate that closes a lap.
    if (index >= p) {
        if (index > p + 2)
            return 0;
        for (int n = p; n < index; n++)
            if (race_rule_closes_lap(k, n))
                return 0;
        return 1;
    }
    // Behind: only two or three back, and only to fill a skipped gate.
    if (index < p - 3 || index > p - 2)
        return 0;
    const int unrecorded_3 = p - 3 >= 0 && race_rule_gate_tick(r, p - 3) < 0;
    if (index == p - 3)
        return unrecorded_3;
    return unrecorded_3 || race_rule_gate_tick(r, p - 2) < 0;
}

long long race_rule_ms(const race_rules* k, int ticks) { return (long long)((double)ticks * k->tick_length * 1000.0); }

std::string race_rule_results_text(const race_rules* k, const char* track, long date, const standings_entry* final,
                                   const race_record* const* rider, const race_result_rider* who, int n,
                                   int dnf_rows)
{
    std::string s;
    str_appendf(&s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", k->race_ticks * k->tick_length, k->laps,
                track ? track : "", date);
    str_appendf(&s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
                "Best Time");
    for (int i = 0; i < n; i++) {
        const race_record* r = rider[i];
        if (!r->finished)
            continue;
        str_appendf(&s, "%4s | %12s | %4d | ", who[i].number, who[i].model,
                    race_rule_laps_for_gates(k, final[i].gates));
        append_time(&s, race_rule_ms(k, final[i].tick - k->start_tick));
        int best_ticks = 0;
        const int best = race_rule_best_lap(k, r, &best_ticks);
        str_appendf(&s, " | %4d | ", best);
        append_time(&s, race_rule_ms(k, best_ticks));
        s += "\r\n";
    }
    // Those who did not finish, after the finishers, in final order.
    for (int i = 0; dnf_rows && i < n; i++) {
        if (rider[i]->finished)
            continue;
        str_appendf(&s, "%4s | %12s | %4d | %10s | %4s | %10s\r\n", who[i].number, who[i].model,
                    race_rule_laps_for_gates(k, final[i].gates), "DNF", "", who[i].present ? "" : "left");
    }
    for (int i = 0; i < n; i++) {
        const race_record* r = rider[i];
        if (!r->finished)
            continue;
        str_appendf(&s, "\r\n%d\r\n", r->passed);
        for (int x = 0; x < r->passed; x++) {
            const int t = race_rule_gate_tick(r, x);
            if (t < 0)
                str_appendf(&s, "%8d", -1);
            else
                str_appendf(&s, "%8.3f", (double)race_rule_ms(k, t - k->start_tick) / 1000.0);
            s += x + 1 < r->passed && lap_of_gate(k, x + 1) == lap_of_gate(k, x) ? " " : "\r\n";
        }
    }
    return s;
}
