#pragma once
// Chooses, while the game runs, between all the physics threads and one:
// on a machine busy with other work the threads can wait on each other
// longer than they save. The results are the same bits either way, so the
// choice only follows the time. Every window of ticks is timed; now and
// then a window tries the other choice, which is kept when it was clearly
// faster. Each try that loses doubles the wait before the next (8 windows
// at first, 64 at most), so a machine that stays as it is pays little.

struct physics_governor_state {
    int one_thread;      // the current choice: 1 = one thread
    int window_ticks;    // ticks timed so far in this window
    double window_time;  // their time, seconds
    int windows;         // windows since the last try of the other choice
    int interval;        // windows between tries (0 before the first window)
    int trying;          // this window tries the other choice
    double kept_time;    // mean tick time of the last window of the kept choice
};

constexpr int physics_governor_window = 256;
constexpr int physics_governor_try_first = 8;
constexpr int physics_governor_try_last = 64;
// The other choice must beat the kept one by this much to be taken.
constexpr double physics_governor_margin = 0.85;

// One window's mean tick time under the current choice; returns the choice
// for the next window (1: one thread).
int physics_governor_window_done(physics_governor_state* g, double mean_tick_seconds);

// The game's governor: on when set, off by default (tests, benchmarks, or
// a thread count the user chose). Its tick takes the physics time of one
// tick and switches the threads in use at the end of each window.
void physics_governor_enable(int on);
void physics_governor_tick(double seconds);
