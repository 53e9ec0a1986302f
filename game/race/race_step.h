#pragma once
// Pieces of the race step that tests and the benchmark look at one by one.
struct bike;

// The start-gate bars of this tick: after the gate drop each falls flat in
// 1/8 s unless a bike leans on it; the statues turn with them.
void race_move_start_gates(void);

// The false-start rule of a local rider (online): held still while the hold
// runs, and held until 15 s after the drop when it moved 3 ft before it.
void race_false_start_check(bike* b);

// Seconds spent in each phase of the race step, when a record is attached.
struct race_phase_times {
    double contacts, pairs, world_step, riders, rest;
    long long ticks;
};
void race_step_time_phases(race_phase_times* record);
