/*
 * Turns key events and axis positions into the control values of a tick and passes them to a bike.
 * Resolving looks up keys and opens axes for the entries of menu_option.binding, then builds a row
 * table that points at those same entries. Events write row values as they arrive, summing adds
 * them to the caller's slots, and the bike setters read the slots afterwards. Resolving has to
 * come before the first event or sum, because until then the rows have null bindings and are
 * skipped.
 */
#include "game/app/controls.h"

#include "bike/bike_control.h"
#include "bike/engine.h"
#include "game/app/frame_loop.h"
#include "game/app/game_clock.h"
#include "platform/volp_input.h"
#include "platform/volp_log.h"
#include "presentation/settings_options.h"
#include "presentation/widget_keys.h"

#include <cmath>

namespace {

struct control_row_def {
    int binding;
    int slot;
    float sign;
};

// Left and Right share the steer slot with opposite signs, as do the two
// shifts and the two leans.
const control_row_def row_defs[RIDER_CONTROL_ROWS] = {
    {CONTROL_LEFT, CONTROL_SLOT_STEER, +1},
    {CONTROL_RIGHT, CONTROL_SLOT_STEER, -1},
    {CONTROL_THROTTLE, CONTROL_SLOT_THROTTLE, +1},
    {CONTROL_FRONT_BRAKE, CONTROL_SLOT_FRONT_BRAKE, +1},
    {CONTROL_REAR_BRAKE, CONTROL_SLOT_REAR_BRAKE, +1},
    {CONTROL_UPSHIFT, CONTROL_SLOT_SHIFT, +1},
    {CONTROL_DOWNSHIFT, CONTROL_SLOT_SHIFT, -1},
    {CONTROL_CLUTCH, CONTROL_SLOT_CLUTCH, +1},
    {CONTROL_DAB, CONTROL_SLOT_SIT_DAB, +1},
    {CONTROL_BACK_UP, CONTROL_SLOT_BACK_UP, +1},
    {CONTROL_LEAN_FORWARD, CONTROL_SLOT_LEAN, -1},
    {CONTROL_LEAN_BACKWARD, CONTROL_SLOT_LEAN, +1},
};

// One latch for the program, not one per bike. The two values are reset together, since a
// remembered press would hide the next rising edge.
int sticky_latch = 0;
float previous_sit_dab = 0;

static_assert((int)CONTROL_SLOTS == (int)CONTROL_SLOT_COUNT, "the loop keeps one value per control slot");

// Adapter for the menu key resolver: context carries the window, and *code keeps its old value
// when the name is not found.
int lookup_for_menu(void* context, unsigned int* code, const char* name)
{
    volp_event_code c = 0;
    if (!volp_lookup_key((volp_window*)context, &c, name))
        return 0;
    *code = c;
    return 1;
}

void build_rows(void)
{
    // Rows hold pointers into the option table, so a binding's new key code or axis takes effect
    // without a rebuild. Rebuilding drops held keys back to 0.
    for (int i = 0; i < RIDER_CONTROL_ROWS; i++)
        rider_control_map[i] = {&menu_option.binding[(size_t)row_defs[i].binding], row_defs[i].slot,
                                row_defs[i].sign, 0.0f};
}

void resolve_binding(volp_window* w, control_binding* b)
{
    // The old key and axis go first, so a name that cannot be resolved leaves the control dead
    // instead of on its former input.
    b->key_code = 0;
    if (b->axis) {
        volp_axis_close(b->axis);
        b->axis = nullptr;
    }
    if (b->key_name) {
        volp_event_code code = 0;
        // An emptied binding: no key (the empty text would match a key that
        // has no system name).
        if (!b->key_name[0])
            return;
        if (volp_lookup_key(w, &code, b->key_name))
            b->key_code = code;
        else
            volp_log("No key named \"%s\" for %s\n", b->key_name, b->label);
    } else if (b->axis_name) {
        b->axis = volp_axis_open(w, b->axis_name);
        if (!b->axis)
            volp_log("No axis named \"%s\" for %s\n", b->axis_name, b->label);
    }
}

// lo = hi (or numbers that are not) give no range: the control reads 0.
float axis_control_value(const control_binding* b)
{
    float raw = (float)volp_axis_value(b->axis);
    // With lo 0.25 and hi 0.75, raw 16384 is 0.5 and gives (0.5 - 0.25) / 0.5 = 0.5. A hi below lo
    // reverses the axis.
    float v = (raw / 32768.0f - b->lo) / (b->hi - b->lo);
    if (!std::isfinite(v))
        return 0;
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

} // namespace

rider_control_row rider_control_map[RIDER_CONTROL_ROWS];
volp_axis* controls_cursor_x = nullptr;
volp_axis* controls_cursor_y = nullptr;
bike* (*controls_local_bike)(void) = nullptr;

void controls_resolve(volp_window* w)
{
    // Releasing first lets this be called again without leaking the axes opened by the previous
    // call.
    controls_release();
    controls_cursor_x = volp_axis_open(w, "cursor-x");
    controls_cursor_y = volp_axis_open(w, "cursor-y");
    for (control_binding& b : menu_option.binding)
        resolve_binding(w, &b);
    menu_key_codes_resolve(lookup_for_menu, w);
    build_rows();
    controls_reset_latch();
}

void controls_release(void)
{
    volp_axis_close(controls_cursor_x);
    volp_axis_close(controls_cursor_y);
    controls_cursor_x = controls_cursor_y = nullptr;
    for (control_binding& b : menu_option.binding) {
        volp_axis_close(b.axis);
        b.axis = nullptr;
    }
}

void controls_key_event(volp_event_code code, int pressed)
{
    for (rider_control_row& r : rider_control_map)
        if (r.binding && r.binding->key_code != 0 && r.binding->key_code == code)
            r.value = pressed ? 1.0f : 0.0f;
}

void controls_sum(float* control_slots)
{
    for (rider_control_row& r : rider_control_map) {
        if (!r.binding)
            continue;
        if (r.binding->axis)
            r.value = axis_control_value(r.binding);
        // Added, not assigned, so the caller must zero the slots beforehand. Left and Right held
        // together give 1 - 1 = 0.
        control_slots[r.slot] += r.value * r.sign;
    }
}

void controls_reset_latch(void)
{
    sticky_latch = 0;
    previous_sit_dab = 0;
}

void controls_to_bike(bike* b, const float* s)
{
    const menu_option_table& o = menu_option;
    float steer = s[CONTROL_SLOT_STEER];
    bike_set_steer(b, o.reverse_steering.index == 1 ? -steer : steer);
    bike_set_front_brake(b, s[CONTROL_SLOT_FRONT_BRAKE]);
    bike_set_rear_brake(b, s[CONTROL_SLOT_REAR_BRAKE]);
    bike_set_throttle(b, s[CONTROL_SLOT_THROTTLE]);

    float dab = s[CONTROL_SLOT_SIT_DAB];
    if (o.sticky_dab.index == 1) {
        // Only the crossing to 0.5 or more toggles, so holding the control flips the latch once.
        // Inputs 0, 1, 1, 0, 1 leave the latch at 0, 1, 1, 1, 0.
        if (previous_sit_dab < 0.5f && dab >= 0.5f)
            sticky_latch = !sticky_latch;
        previous_sit_dab = dab;
        bike_set_sit_dab(b, sticky_latch ? 1.0f : 0.0f);
    } else {
        bike_set_sit_dab(b, dab);
    }

    bike_set_back_up(b, s[CONTROL_SLOT_BACK_UP]);
    bike_set_lean(b, s[CONTROL_SLOT_LEAN]);

    // A lever pulled past 7/8 disengages fully.
    float target = 1 - s[CONTROL_SLOT_CLUTCH] * 8.0f / 7.0f;
    // A lever at 0.5 gives about 0.43. Past 7/8 the result would be negative, hence the clamp.
    target = target < 0 ? 0 : (target > 1 ? 1 : target);
    float current = bike_get_clutch(b);
    // Re-engaging rises by at most 4 per second and stops at the target.
    float rise = current + 4.0f * (float)tick_length;
    // Only a rise is limited: with ticks of 1/128 s each adds 0.03125, so going from 0 to 1 takes
    // 32 ticks.
    bike_set_clutch(b, target > current ? (rise < target ? rise : target) : target);

    float shift = s[CONTROL_SLOT_SHIFT];
    bike_shift(b, shift > 0.5f ? 1 : (shift < -0.5f ? -1 : 0));
}

void controls_event_hook(volp_event_code code, int pressed)
{
    controls_key_event(code, pressed);
}

void controls_tick_hook(float* control_slots)
{
    controls_sum(control_slots);
    if (bike* b = controls_local_bike ? controls_local_bike() : nullptr)
        controls_to_bike(b, control_slots);
}
