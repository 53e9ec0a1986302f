#pragma once
#include <ode/ode.h>
// ODE's world step over the physics threads, one island per thread.
//
// ODE hands its islands to as many step jobs as there are threads, and each
// job splits its island's stages into further calls. Here every call an
// island's job makes runs on the thread that took the island, in the order
// it became ready, so an island is stepped by the same arithmetic in the same
// order on any thread and at any thread count: the world ends on the same
// bits as on one thread. Islands share nothing, so which thread steps which
// does not matter.

// Makes the world step through the physics threads (set once, before the
// world is first stepped; the thread count may change between steps).
void physics_islands_attach(dWorldID world);

// Call records held, spare or in use, over all threads: bounded however
// long the world runs.
long physics_islands_call_records(void);
