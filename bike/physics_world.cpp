/*
 * Keeps the process-wide ODE start-up apart from the world's life: destroy nulls both handles, so
 * a later create builds a new pair without initialising the library again, which stays open until
 * close.
 */
#include "bike/physics_world.h"

#include "bike/physics_islands.h"

physics_world physics = {nullptr, nullptr};

static int ode_ready;

int physics_world_create(void)
{
    if (!ode_ready) {
        // ODE requires this before any other call.
        if (!dInitODE2(0))
            return 0;
        ode_ready = 1;
    }
    if (physics.world)
        return 1;
    physics.world = dWorldCreate();
    dWorldSetGravity(physics.world, 0, -32, 0);
    physics_islands_attach(physics.world);
    physics.contact_group = dJointGroupCreate(0);
    return 1;
}

void physics_world_destroy(void)
{
    // The group goes first, while the world its joints belong to still exists.
    if (physics.contact_group)
        dJointGroupDestroy(physics.contact_group);
    if (physics.world)
        dWorldDestroy(physics.world);
    physics.contact_group = nullptr;
    physics.world = nullptr;
}

void physics_world_close(void)
{
    physics_world_destroy();
    if (ode_ready)
        dCloseODE();
    ode_ready = 0;
}
