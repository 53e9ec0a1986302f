#pragma once
// Worker threads for the parts of a physics tick that are one bike's own
// business (its contacts with the ground) and for the world step's islands
// (physics_islands.h). Work is split by bike or by island and its results
// are handed on in a fixed order, so a tick gives the same bits on any
// number of threads. With none started (what tests get unless they ask)
// everything runs on the calling thread.

// Starts count - 1 workers beside the calling thread (count <= 1 stops
// them). Returns the number of threads in use (1 when none).
int physics_threads_start(int count);
void physics_threads_stop(void);
// Threads in use: 1 when no workers run or while held to one.
int physics_threads_count(void);
// Holds the work to the calling thread while the workers keep running (1),
// or lets it out to them again (0); a start lets it out.
void physics_threads_hold_to_one(int on);
// The count the machine suggests: its processors, at least 1 and at most 8;
// RV_THREADS overrides (1: one thread).
int physics_threads_machine_count(void);

// Calls fn(i, context) once for every i in 0..count-1, on the workers and
// the calling thread, and returns when all are done. fn must touch only
// what belongs to item i.
void physics_threads_for(int count, void (*fn)(int i, void* context), void* context);
