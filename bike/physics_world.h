#pragma once
#include <ode/ode.h>
// The one ODE world of the game and its contact joint group. Every contact
// and soft joint made in a tick goes into the group, which is emptied after
// each world step.

// One tick of the simulation, seconds.
constexpr double sim_tick_length = 1.0 / 128.0;

struct physics_world {
    dWorldID world;
    dJointGroupID contact_group;
};

extern physics_world physics;

// Initialises ODE (once per process), creates the world with gravity
// (0, -32, 0) ft/s^2 and the contact group. Returns 1, or 0 when ODE
// cannot be initialised. Calling it while a world exists does nothing.
int physics_world_create(void);
// Destroys the group and the world; ODE itself stays initialised until
// physics_world_close.
void physics_world_destroy(void);
// Destroys everything and closes the ODE library (program shutdown).
void physics_world_close(void);
