#pragma once
#include <cstdint>
// Time-stamped input events, taken from the window's event ring.

struct volp_window;

using volp_event_code = uint32_t;

// Event codes: a typed character is its code 0..255 (press only); a key is
// VOLP_KEY_BASE plus its set-1 scan code (0x100 added for extended keys); a
// device button is the device id (low 16 bits zero, at least 0x10000) plus
// the button index.
constexpr volp_event_code VOLP_CLOSE_REQUEST = 0xDEAD;
constexpr volp_event_code VOLP_MOUSE_LEFT = 0x2000;
constexpr volp_event_code VOLP_MOUSE_MIDDLE = 0x2001;
constexpr volp_event_code VOLP_MOUSE_RIGHT = 0x2002;
constexpr volp_event_code VOLP_KEY_BASE = 0x1000;

// Every read pumps the window first. 1 and the oldest event, or 0.
int volp_next_event(volp_window* w, volp_event_code* code, int* pressed);
int volp_next_event_timed(volp_window* w, volp_event_code* code, int* pressed, int* seconds, int* microseconds);
// Only when the oldest event is stamped no later than (seconds, microseconds).
int volp_next_event_until(volp_window* w, volp_event_code* code, int* pressed, int seconds, int microseconds);

// Queues an event stamped with the current time (devices, tests).
void volp_event_push_now(volp_window* w, volp_event_code code, int pressed);
