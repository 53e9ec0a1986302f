/*
 * Defines the one shared race clock, both ticks starting at zero.
 */
#include "bike/sim_clock.h"

sim_clock race_clock = {0, 0};
