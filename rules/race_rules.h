#pragma once
// The race rules over the riders' gate passages, one copy for every program
// that judges a race: the game (offline, and online for its own view) and
// the race server. They read plain records, so the same passages give the
// same standings, finishes, out-of-race riders, penalties and results text
// wherever they are judged.
//
// Gate numbering: F gates in the first lap, L in each later one; gate F - 1
// closes lap 1 and gate F - 1 + k * L closes lap k + 1.
#include <string>

enum { RACE_RULE_LAP_UNKNOWN = 1000000 };

struct standings_entry {
    int slot;
    int gates;  // gates passed
    int tick;   // tick of the last gate passed, 0 when none
};

// One rider's progress as the rules read it.
struct race_record {
    int slot;          // the standings' last tie-break
    const int* ticks;  // tick per gate index, -1 for a missing one
    int count;         // entries in ticks
    int passed;        // gates passed
    int finished;
    int in_spans;      // 0: left out of the field's average spans
};

// The race being judged.
struct race_rules {
    int first_gates, lap_gates;  // F and L; 0 and 0 without timing gates
    int start_tick, tick;        // the gate drop, and now
    int race_ticks, laps;        // time limit (0: laps only), laps
    int half_way_lap, lap_target;
    float off_course_scale, off_course_bias;
    double tick_length;
};

// The field: every rider's record in live standings order, leader first.
struct race_field {
    const race_record* const* order;
    int count;
};

int race_rule_gate_tick(const race_record* r, int n);
int race_rule_laps_for_gates(const race_rules* k, int passed);
// The gate that closes lap `lap` (>= 1).
int race_rule_closing_gate(const race_rules* k, int lap);
// Gate n closes a lap (the gate test never skips it).
int race_rule_closes_lap(const race_rules* k, int n);
// Ticks of lap n (1..completed), 0 when there is no such lap or a tick is missing.
int race_rule_lap_ticks(const race_rules* k, const race_record* r, int n);
// The shortest lap from the second on (0 with fewer than two) and its ticks.
int race_rule_best_lap(const race_rules* k, const race_record* r, int* ticks);

// The rider's live standings entry.
standings_entry race_rule_entry(const race_record* r);
// More gates first, then the earlier last gate, then the lower slot.
int race_cmp_standings(const void* a, const void* b);
// Sorts records into live standings order (the heapsort every sort uses).
void race_rule_sort(const race_record** riders, int n);

// Half-way lap and lap target from the live standings.
void race_rule_update_lap_target(race_rules* k, const race_field* f);
// The leader's finishing tick, -1 while the leader has not finished.
int race_rule_finish_tick(const race_rules* k, const race_field* f);
// Whether the rider has finished (its own flag, or its last lap-closing
// gate at or after the leader's finish).
int race_rule_is_finished(const race_rules* k, const race_field* f, const race_record* r);
// Out of the race: too long since its last gate (or the drop) against the
// leader's time over the same stretch.
int race_rule_is_out(const race_rules* k, const race_field* f, const race_record* r);
// Mean ticks the field took from gate a to gate b (a < b); 60 s when no
// rider gives a span.
int race_rule_avg_span(const race_rules* k, const race_field* f, int a, int b);
// Ticks of the cut-track penalty: for every known gate tick after a run of
// skipped gates, what the rider beat the field's mean over that stretch
// (plus a second's slack) by.
long long race_rule_cut_track_penalty(const race_rules* k, const race_field* f, const race_record* r);
// The cut-track correction of a final entry: the penalty for skipped gates
// taken off whole laps first, the rest added to its last-gate tick.
void race_rule_cut_track(const race_rules* k, const race_field* f, const race_record* r, standings_entry* e);
// The final standings: every rider's corrected entry, sorted; rider[i] is
// the record of out[i]. The count.
int race_rule_final(const race_rules* k, const race_field* f, standings_entry* out, const race_record** rider);

// Whether the gate test could record gate `index` next, after the rider's
// passages: the next gate or one or two beyond it (never past a lap's
// closing gate), or a skipped gate two or three behind.
int race_rule_gate_reachable(const race_rules* k, const race_record* r, int index);

// Milliseconds of a tick span, truncated: the one rounding of every time
// a results text shows.
long long race_rule_ms(const race_rules* k, int ticks);

// Who a final entry's rider is, for the results text.
struct race_result_rider {
    const char* number;
    const char* model;
    int present;  // 0: left the race (written in its row when rows of
                  // those who did not finish are asked for)
};

// The results text ("@results.txt", CR LF lines) of the first n final
// entries: the race line, the finishers' table, with dnf_rows the others
// after them, then each finisher's gate times, a lap a line.
std::string race_rule_results_text(const race_rules* k, const char* track, long date, const standings_entry* final,
                                   const race_record* const* rider, const race_result_rider* who, int n,
                                   int dnf_rows);
