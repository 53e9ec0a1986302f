#pragma once
// The rider's controls in the tick: the 20 bindings resolved by name at
// start-up, key rows set by their events, axis rows read every tick, the
// nine control values summed from the rows and handed to the local bike
// through its clamped setters.
#include "platform/volp_events.h"

struct volp_window;
struct volp_axis;
struct bike;
struct control_binding;

// The nine control values of a tick.
enum control_slot {
    CONTROL_SLOT_STEER,
    CONTROL_SLOT_THROTTLE,
    CONTROL_SLOT_FRONT_BRAKE,
    CONTROL_SLOT_REAR_BRAKE,
    CONTROL_SLOT_SHIFT,
    CONTROL_SLOT_CLUTCH,
    CONTROL_SLOT_SIT_DAB,
    CONTROL_SLOT_BACK_UP,
    CONTROL_SLOT_LEAN,
    CONTROL_SLOTS,
};

// One row of the control map: a rider binding feeding a slot with a sign;
// a key row keeps its 0 or 1 until the key's next event.
struct rider_control_row {
    control_binding* binding;
    int slot;
    float sign;
    float value;
};
enum { RIDER_CONTROL_ROWS = 12 };
extern rider_control_row rider_control_map[RIDER_CONTROL_ROWS];

// The cursor axes opened at start-up (none when they cannot be).
extern volp_axis* controls_cursor_x;
extern volp_axis* controls_cursor_y;

// Start-up: the cursor axes, every binding (its key name through the key
// lookup, else its axis name through an axis open; a name that finds
// nothing is logged) and the menu key codes. The row values start at 0.
void controls_resolve(volp_window* w);
// Shutdown: the cursor axes and every binding's axis are closed.
void controls_release(void);

// Every key row bound to the code takes 1 when pressed and 0 when released.
void controls_key_event(volp_event_code code, int pressed);
// Axis rows from their raw values, clamp((raw / 32768 - lo) / (hi - lo), 0,
// 1); then every row's value times its sign added to its slot.
void controls_sum(float* control_slots);
// The control values to a riding bike, through the setters in the order
// steer, front brake, rear brake, throttle, sit/dab, back up, lean, clutch,
// shift. Steering is negated with "Reversed Steering"; "Sticky Sit/Dab"
// latches sit/dab on each press; the clutch lever re-engages by at most 4
// per second and lets go at once.
void controls_to_bike(bike* b, const float* control_slots);
// The sticky sit/dab latch and the remembered sit/dab value back to 0.
void controls_reset_latch(void);

// The frame loop's hooks: the event hook sets the key rows; the tick hook
// sums and, while controls_local_bike gives a bike (the watched rider is
// local and riding), hands the values to it.
extern bike* (*controls_local_bike)(void);
void controls_event_hook(volp_event_code code, int pressed);
void controls_tick_hook(float* control_slots);
