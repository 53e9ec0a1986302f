#pragma once
// The race rules over the riders' progress records: gate ticks, laps, lap
// times, standings order, the finish and the out-of-race rule, the average
// span of a stretch and the cut-track correction. They read the gate counts
// of the loaded track (track_gates), race_clock, the race values and the
// live standings, and change nothing but what their names say, so they run
// without physics: a zeroed bike record with gate ticks is enough. The
// rules themselves are rules/race_rules.h, which the race server shares.
//
// Gate numbering: F gates in the first lap, L in each later one; gate F - 1
// closes lap 1 and gate F - 1 + k * L closes lap k + 1.
#include "rules/race_rules.h"

struct bike;

// A bike's progress as the rules read it (slot: its rider table slot).
race_record race_record_of(const bike* b, int slot);
// The running race's values as the rules read them.
race_rules race_rules_now(void);

// F and L of the loaded track (0 and 0 without timing gates).
int race_first_lap_gates(void);
int race_lap_gates(void);

// Tick of gate n, -1 when n lies outside the passages array.
int race_gate_tick(const bike* b, int n);
int race_gates_passed(const bike* b);
// Grows the array to hold index n (new entries -1) and stores the tick.
void race_set_gate_tick(bike* b, int n, int tick);
// Cuts the progress back to n gates.
void race_truncate(bike* b, int n);

// Completed laps: 0 without gates or before gate F - 1.
int race_laps_completed(const bike* b);
// Laps completed after `passed` gates.
int race_laps_for_gates(int passed);
// Seconds of lap n (n < 0: the last completed lap); 0 when there is no
// such lap or a tick is missing.
float race_lap_time(const bike* b, int n);
// The gate that closes lap k (k >= 1).
int race_lap_closing_gate(int k);


// The finish: race_is_finished only looks (drawing and the crash stages
// call it), race_check_finished also sets the finished flag.
int race_is_finished(const bike* b);
int race_check_finished(bike* b);

// Out of the race: too long since its last gate against the leader's time
// over the same stretch.
int race_rider_is_out(const bike* b);

// Mean ticks the field took from gate a to gate b (a < b); 7680 (60 s) when
// no rider gives a span.
int race_avg_span_ticks(int a, int b);

// The rider's cut-track penalty in ticks (0: no gate skipped to gain time).
long long race_cut_track_penalty(const bike* b);
// The cut-track correction of one final entry: the penalty for skipped
// gates taken off whole laps first, the rest added to its last-gate tick.
void race_cut_track_correct(standings_entry* e);

// Best lap of a rider (the shortest lap from the second on; 0 when it has
// fewer than 2 completed laps) and its time in ticks (0 for none).
int race_best_lap(const bike* b, int* ticks);

// The live standings from the riders in slot order, sorted; the count.
int race_build_standings(standings_entry* out);
// Half-way lap and lap target from the live standings.
void race_update_lap_target(void);
// The final standings from the live ones: each entry with its cut-track
// correction, sorted; the count.
int race_build_final_standings(standings_entry* out);
