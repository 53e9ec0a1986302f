#pragma once
// Gate progress: every rider's passages through the timing gates (the race
// progress in bike::ap: gates_passed and gate_passages), and the racing-line
// learning that each segment-starting gate triggers.
struct bike;

// One tick of one rider, after its bike step: sampling, stall accounting,
// the gate test, learning, the finish and the standings update (through
// autopilot_race, autopilot_hooks.h). A rider with personality 0 is human.
void autopilot_gate_progress(bike* b);

// The tick of gate n, -1 when skipped or not yet passed.
int autopilot_gate_tick(const bike* b, int n);
