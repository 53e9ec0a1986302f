/*
 * Starts the shared hook table with zero slots and null callbacks.
 */
#include "autopilot/robot_hooks.h"

autopilot_rider_hooks autopilot_riders = {nullptr, 0, nullptr, nullptr};
