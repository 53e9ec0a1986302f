/*
 * Keeps the game's clock and converts between seconds and the platform's pair.
 */
#include "game/app/game_clock.h"

#include "platform/volp_time.h"

#include <cmath>

double game_clock = 0;

double platform_seconds(void)
{
    int s, us;
    volp_time(&s, &us);
    return s + us * 1e-6;
}

void seconds_split(double t, int* seconds, int* microseconds)
{
    // Floor keeps the microseconds non-negative: -0.25 becomes -1 and 750000.
    double whole = std::floor(t);
    int us = (int)((t - whole) * 1e6);
    if (us > 999999)
        us = 999999;
    *seconds = (int)whole;
    *microseconds = us;
}
