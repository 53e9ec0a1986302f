#pragma once
// The race clock that the per-tick bike code reads: the tick counter (0
// after a restart, +1 at the end of every race step) and the tick at which
// the start gate drops. The race step owns and advances it; the tick length
// is sim_tick_length (physics_world.h).

struct sim_clock {
    int tick;
    int start_tick;
};

extern sim_clock race_clock;
