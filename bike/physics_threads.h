#pragma once
// Worker threads for the parts of a physics tick that are one bike's own
// business (its contacts with the ground). Work is split by bike and its
// results are handed on in slot order, so a tick gives the same bits on any
// number of threads. With none started (the default, and what tests get
// unless they ask) everything runs on the calling thread.
//
// ODE's own island threads are not used: they split the work inside an
// island too, and measured here they do not reproduce the single-threaded
// bits, nor their own from run to run.

// Starts count - 1 workers beside the calling thread (count <= 1 stops
// them). Returns the number of threads in use (1 when none).
int physics_threads_start(int count);
void physics_threads_stop(void);
// Threads in use: 1 when no workers run.
int physics_threads_count(void);
// The count the machine suggests: its processors, at least 1; RV_THREADS
// overrides (1: one thread).
int physics_threads_machine_count(void);

// Calls fn(i, context) once for every i in 0..count-1, on the workers and
// the calling thread, and returns when all are done. fn must touch only
// what belongs to item i.
void physics_threads_for(int count, void (*fn)(int i, void* context), void* context);
