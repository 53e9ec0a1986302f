// The game's side of the race rules: its riders' bikes and race values
// handed to the one copy of the rules (rules/) that the race server judges
// by as well.
#include "game/race/race_rules.h"

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "foundation/util_sort.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "track/timing_gates.h"

namespace {

// This client's own rider while it only warms up (online).
int local_in_warm_up(int slot)
{
    // The hooks are optional and each is tested before its call, so offline this gives 0. A race
    // entry equal to RACE_SLOTS, one past the last slot, stands for having no place in the race.
    return race_hooks.online && race_hooks.online() && race_hooks.race_entry &&
           race_hooks.race_entry() == RACE_SLOTS && riders.mode[slot] == RIDER_LOCAL;
}

// The live standings' riders as records (a slot whose bike went is an
// empty record that counts for nothing).
struct field_view {
    // order points into records of the same object, so a field_view is filled in place and must
    // not be copied; the copy's pointers would still lead to the original.
    race_record records[RACE_SLOTS];
    const race_record* order[RACE_SLOTS];
    race_field field;
};

void build_field(field_view* v)
{
    const int n = race.standings_count;
    for (int i = 0; i < n; i++) {
        const int slot = race.standings[i].slot;
        const bike* b = race_bike(slot);
        // Missing bikes keep their position, so record i still matches race.standings[i].
        v->records[i] = b ? race_record_of(b, slot) : race_record{slot, nullptr, 0, 0, 0, 0};
        v->order[i] = &v->records[i];
    }
    v->field = {v->order, n};
}

}  // namespace

race_record race_record_of(const bike* b, int slot)
{
    race_record r;
    r.slot = slot;
    // The ticks are borrowed from the bike, not copied: a record is good only until the passages
    // array grows or the bike goes away.
    r.ticks = (const int*)b->ap.gate_passages.data;
    r.count = b->ap.gate_passages.count;
    r.passed = b->ap.gates_passed;
    r.finished = b->finished;
    // Callers that judge a bike without its slot pass -1, which skips the warm-up test and counts
    // the rider in.
    r.in_spans = slot >= 0 && slot < RACE_SLOTS ? !local_in_warm_up(slot) : 1;
    return r;
}

race_rules race_rules_now(void)
{
    // The result is a snapshot; changing it does not alter the race unless the caller copies
    // values back, as race_update_lap_target does.
    race_rules k;
    k.first_gates = race_first_lap_gates();
    k.lap_gates = race_lap_gates();
    k.start_tick = race_clock.start_tick;
    k.tick = race_clock.tick;
    k.race_ticks = race.race_ticks;
    k.laps = race.laps;
    k.half_way_lap = race.half_way_lap;
    k.lap_target = race.lap_target;
    k.off_course_scale = off_course_scale;
    k.off_course_bias = off_course_bias;
    k.tick_length = sim_tick_length;
    return k;
}

int race_first_lap_gates(void)
{
    return track_gates.checkpoint_count > 0 ? track_gates.first_count : 0;
}

int race_lap_gates(void)
{
    return track_gates.checkpoint_count > 0 ? track_gates.lap_count : 0;
}

int race_gate_tick(const bike* b, int n)
{
    const race_record r = race_record_of(b, -1);
    return race_rule_gate_tick(&r, n);
}

int race_gates_passed(const bike* b) { return b->ap.gates_passed; }

void race_set_gate_tick(bike* b, int n, int tick)
{
    if (n < 0)
        return;
    util_array* a = &b->ap.gate_passages;
    // A zeroed bike has an array without an element size, so it is set up on first use.
    if (a->element_size == 0)
        util_array_init(a, (int)sizeof(int));
    const int missing = -1;
    // With 2 entries and n = 4, entries 2 to 4 are appended as -1 and entry 4 then takes the tick,
    // leaving 2 and 3 marked missing. If an append fails, the tick is not stored. gates_passed is
    // left to the caller.
    while (a->count <= n)
        if (!util_array_append(a, &missing))
            return;
    ((int*)a->data)[n] = tick;
}

void race_truncate(bike* b, int n)
{
    if (n < 0)
        n = 0;
    // The finish is withdrawn only when progress really shrinks: cutting 12 gates to 10 clears it,
    // cutting 12 to 12 does not. The comparison must come before gates_passed is overwritten.
    if (n < b->ap.gates_passed)
        b->finished = 0;
    if (b->ap.gate_passages.count > n)
        b->ap.gate_passages.count = n;
    b->ap.gates_passed = n;
    b->stall_flag = 0;
}

int race_laps_for_gates(int passed)
{
    const race_rules k = race_rules_now();
    return race_rule_laps_for_gates(&k, passed);
}

int race_laps_completed(const bike* b) { return race_laps_for_gates(b->ap.gates_passed); }

int race_lap_closing_gate(int k)
{
    const race_rules r = race_rules_now();
    return race_rule_closing_gate(&r, k);
}

float race_lap_time(const bike* b, int n)
{
    if (race_first_lap_gates() <= 0)
        return 0;
    // A negative n becomes the last completed lap here, before the rule sees it; the ticks it
    // returns are then scaled to seconds.
    if (n < 0)
        n = race_laps_completed(b);
    const race_rules k = race_rules_now();
    const race_record r = race_record_of(b, -1);
    return (float)(race_rule_lap_ticks(&k, &r, n) * sim_tick_length);
}

int race_is_finished(const bike* b)
{
    // The field is rebuilt from race.standings on every call, so the answer is only as current as
    // the last standings stored there.
    field_view v;
    build_field(&v);
    const race_rules k = race_rules_now();
    const race_record r = race_record_of(b, -1);
    return race_rule_is_finished(&k, &v.field, &r);
}

int race_check_finished(bike* b)
{
    // This only ever sets the flag; a negative answer leaves an earlier finish standing, and
    // race_truncate is what takes it back.
    if (!race_is_finished(b))
        return 0;
    b->finished = 1;
    return 1;
}

int race_rider_is_out(const bike* b)
{
    field_view v;
    build_field(&v);
    const race_rules k = race_rules_now();
    const race_record r = race_record_of(b, -1);
    return race_rule_is_out(&k, &v.field, &r);
}

int race_avg_span_ticks(int a, int b)
{
    field_view v;
    build_field(&v);
    const race_rules k = race_rules_now();
    return race_rule_avg_span(&k, &v.field, a, b);
}

int race_best_lap(const bike* b, int* ticks)
{
    const race_rules k = race_rules_now();
    const race_record r = race_record_of(b, -1);
    return race_rule_best_lap(&k, &r, ticks);
}

long long race_cut_track_penalty(const bike* b)
{
    field_view v;
    build_field(&v);
    const race_rules k = race_rules_now();
    const race_record r = race_record_of(b, -1);
    return race_rule_cut_track_penalty(&k, &v.field, &r);
}

void race_cut_track_correct(standings_entry* e)
{
    const bike* b = race_bike(e->slot);
    // An entry whose bike is gone keeps its values uncorrected.
    if (!b)
        return;
    field_view v;
    build_field(&v);
    const race_rules k = race_rules_now();
    const race_record r = race_record_of(b, e->slot);
    race_rule_cut_track(&k, &v.field, &r, e);
}

void race_update_lap_target(void)
{
    field_view v;
    build_field(&v);
    // The rule writes its results into this local copy, so the two lap values must be stored back
    // into race or they would be lost.
    race_rules k = race_rules_now();
    race_rule_update_lap_target(&k, &v.field);
    race.half_way_lap = k.half_way_lap;
    race.lap_target = k.lap_target;
}

int race_build_final_standings(standings_entry* out)
{
    field_view v;
    build_field(&v);
    const race_rules k = race_rules_now();
    return race_rule_final(&k, &v.field, out, nullptr);
}

int race_build_standings(standings_entry* out)
{
    int count = 0;
    // Riders come from the slot table, not from race.standings, so this can build the first
    // standings that the field-based rules then depend on. out needs room for RACE_SLOTS entries.
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const bike* b = riders.bikes[slot];
        if (!b)
            continue;
        const race_record r = race_record_of(b, slot);
        out[count++] = race_rule_entry(&r);
    }
    util_heapsort(out, count, (int)sizeof(standings_entry), race_cmp_standings);
    return count;
}
