/*
 * Forwards to callbacks held in one global table, testing the pointer at each call, so a hook may
 * be set or cleared between calls.
 */
#include "autopilot/autopilot_hooks.h"

autopilot_race_hooks autopilot_race = {nullptr, nullptr, nullptr};
int autopilot_debug_level = 0;

int autopilot_race_lap_target(void)
{
    return autopilot_race.lap_target ? autopilot_race.lap_target() : 1000000;
}

int autopilot_race_leader_gates(void)
{
    return autopilot_race.leader_gates_passed ? autopilot_race.leader_gates_passed() : 0;
}

void autopilot_race_update_standings(void)
{
    if (autopilot_race.update_standings)
        autopilot_race.update_standings();
}
