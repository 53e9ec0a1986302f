#pragma once
// The simulation's fixed tick and the game's own clock.

constexpr double tick_length = 1.0 / 128;

// Seconds, advanced by each frame's time; the message display, network
// resends, chat limits and menu fades run on it.
extern double game_clock;

// The platform clock in seconds (whole seconds plus microseconds).
double platform_seconds(void);
// A time in seconds as the platform's (seconds, microseconds) pair.
void seconds_split(double t, int* seconds, int* microseconds);
