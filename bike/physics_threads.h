#pragma once
// Optional worker threads for the world step: ODE steps the islands (each
// bike on its own, unless bikes touch) in parallel. Measured here, ODE's
// parallel islands do not reproduce the single-threaded bits (nor their own
// from run to run), so the game steps on one thread; the physics bench
// checks this again before it times them.

// Starts count worker threads for the world step (count <= 1 stops them).
// Returns the number of threads in use.
int physics_threads_start(int count);
void physics_threads_stop(void);
