#pragma once
#include <cstdint>
// The millisecond clock and sleep. With the platform option
// "[virtual-clock:yes]" time stands still except for what volp_sleep asks
// for, so headless runs are exact and fast.

// Up-time in whole seconds and microseconds on a millisecond grain; always 1.
int volp_time(int* seconds, int* microseconds);
// Blocks for at least the given time (never less); returns by how many
// microseconds it overslept.
int volp_sleep(int seconds, int microseconds);

// Milliseconds on the same clock, 64-bit so nothing wraps.
int64_t volp_time_ms(void);

// Switch to the virtual clock at the given millisecond count (tests, headless
// runs); volp_time_virtual_advance moves it on without sleeping.
void volp_time_use_virtual(int64_t start_ms);
void volp_time_virtual_advance(int64_t ms);
int volp_time_is_virtual(void);
// Tests only: back to the monotonic clock; or decide again from the options.
void volp_time_use_real(void);
void volp_time_reset_for_test(void);

// Called inside volp_sleep between clock tests, so input is pumped while the
// loop waits (set by the window layer; none by default).
void volp_time_set_sleep_hook(void (*hook)(void));
