// Bike Setup, Suspension and Gearing, Advanced Stability Setup. While the
// player rides, every change also goes into his bike at once.
#include <cmath>
#include <cstdio>

#include "bike/bike_control.h"
#include "bike/bike_info.h"
#include "game/settings/config_file.h"
#include "game/menus/menu_setup.h"
#include "game/menus/menu_setup_common.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/settings/settings_lists.h"
#include "foundation/font.h"
#include "platform/volp_gl.h"
#include "presentation/settings_options.h"
#include "presentation/settings_values.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_input.h"
#include "presentation/widget_value.h"

namespace {

menu_button bs_back = {"Back to Main Menu", {}};
menu_button bs_susp = {"Suspension and Gearing", {}};
menu_button bs_adv = {"Advanced Stability Setup", {}};
menu_button su_back = {"Back to Bike Setup Menu", {}};
menu_button st_back = {"Back to Bike Setup Menu", {}};

menu_option_table& o = menu_option;

void note_description_changed(void)
{
    menu_state.description_changed = 1;
    if (menu_setup_hooks.description_changed)
        menu_setup_hooks.description_changed();
}

// Null when there is no local bike; the callers check for that and then change only the stored
// options.
bike* riding_bike(void)
{
    return race_local_bike();
}

// Collects the whole setup from the stored options and gives it to the ridden bike in one go. Used
// for changes that have no single setter here or may touch several values; without a bike it does
// nothing.
void apply_all(void)
{
    if (bike* b = riding_bike()) {
        bike_setup_values v{};
        settings_get_bike_setup(&v, race_hooks.no_arcade);
        bike_apply_setup(b, &v);
    }
}

// The shared last step of both ways to change the bike, the picker and the row's own keys. The
// rebuild takes no index, so o.bike must hold the new one before this runs.
void bike_type_changed(void)
{
    settings_rebuild_bike_graphics();
    note_description_changed();
}

// Entry i is screen row i + 1, because row 0 is the back button: the front sprocket is entry 9 and
// row 10. The order must agree with suspension_gap, suspension_items and the case numbers in
// menu_suspension_value_text, or a row gets the wrong unit or rectangle.
menu_slider* const suspension_sliders[16] = {
    &o.fork_compression_adjustment, &o.fork_rebound_adjustment, &o.fork_spring_rate_adjustment,
    &o.fork_preload_adjustment, &o.fork_oil_level_adjustment, &o.shock_compression_adjustment,
    &o.shock_rebound_adjustment, &o.shock_spring_rate_adjustment, &o.shock_preload_adjustment,
    &o.front_sprocket_adjustment, &o.rear_sprocket_adjustment, &o.rider_yspring, &o.rider_ydamping,
    &o.rider_zspring, &o.rider_zdamping, &o.rider_mass_distribution,
};
// The extra gap before a row.
const bool suspension_gap[16] = {true, false, false, false, false, true, false, false, false,
                                 true, false, true, false, true, false, true};

// Runs in step with stability_setters and, one place later, with stability_items, so a new slider
// needs an entry in all three and a higher row count in the draw and key functions.
menu_slider* const stability_sliders[12] = {
    &o.leveling, &o.roll_damping, &o.roll_limit_angle, &o.roll_limit_factor, &o.steering_damping,
    &o.steering_strength, &o.max_steering_force, &o.direct_steering, &o.slow_damping_speed,
    &o.slow_damping_factor, &o.land_damping_falloff, &o.land_damping_factor,
};
void (*const stability_setters[12])(bike*, float) = {
    bike_set_leveling, bike_set_roll_damping, bike_set_roll_limit_angle, bike_set_roll_limit_factor,
    bike_set_steering_damping, bike_set_steering_strength, bike_set_max_steering_force,
    bike_set_direct_steering, bike_set_slow_damping_speed, bike_set_slow_damping_factor,
    bike_set_landing_damping_falloff, bike_set_landing_damping_factor,
};

}  // namespace

// Called by the picker with the chosen entry. Picking the current bike again returns early, so the
// graphics are not rebuilt and no description change is reported.
void menu_on_bike_model_changed(int index)
{
    if (index == o.bike.index)
        return;
    o.bike.index = index;
    bike_type_changed();
}

// ---- Bike Setup ----

static const widget_rect* const bike_setup_items[] = {
    &bs_back.rect, &bs_susp.rect, &bs_adv.rect, &o.bike.rect, &o.name.rect, &o.number.rect,
    &o.rider_texture.rect, &o.head_texture.rect, &o.bike_texture.rect, &o.wheel_texture.rect,
    &o.stability.rect, &o.auto_clutch_rpms.rect, &o.brake_torque.rect, &o.rear_brake_torque.rect,
    &o.max_dab_speed.rect, &o.arcade.rect, &o.front_brake.rect, &o.rear_brake.rect, &o.stop_wheelies.rect,
    &o.auto_shift.rect, &o.auto_dab.rect, &o.sticky_dab.rect, &o.reverse_steering.rect,
    &o.lean_indicator.rect, nullptr,
};

// Draws with a cursor that moves relative to its last place, so changing one step shifts
// everything after it. The row numbers compared here must match the order of bike_setup_items and
// the cases in bike_setup_key, or the highlight and the keys would disagree.
static void bike_setup_draw(void)
{
    const int row = menu_state.item;
    widget_layout l = setup_begin("Bike Setup");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&bs_back, row == 0, l, 15, 0);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_label(&bs_susp, row == 1, l, 15, 0);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_label(&bs_adv, row == 2, l, 15, 0);
    // The right column starts 0.875 above row 2.
    widget_move_cursor(&l, 21.993334f, 0.875f);
    widget_draw_choice(&o.bike, row == 3, l, 20.333334f, 0, 0.33f);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_text_field(&o.name, row == 4, l, 20.333334f, 0, 0.33f);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_text_field(&o.number, row == 5, l, 20.333334f, 0, 0.33f);
    widget_move_cursor(&l, -21.993334f + 0.33f, -1.375f - 0.5f);
    menu_choice* looks[4] = {&o.rider_texture, &o.head_texture, &o.bike_texture, &o.wheel_texture};
    for (int i = 0; i < 4; i++) {
        widget_draw_choice(looks[i], row == 6 + i, l, 41.99667f, 0, 0.33f);
        widget_move_cursor(&l, 0, -1.375f);
    }
    widget_move_cursor(&l, 0, -0.5f);
    menu_slider* sliders[5] = {&o.stability, &o.auto_clutch_rpms, &o.brake_torque, &o.rear_brake_torque,
                               &o.max_dab_speed};
    for (int i = 0; i < 5; i++) {
        widget_draw_slider(sliders[i], row == 10 + i, l, 41.99667f, 0, 0.5f);
        widget_move_cursor(&l, 0, -1.375f);
    }
    widget_move_cursor(&l, 0, -0.5f);
    menu_choice* left[5] = {&o.arcade, &o.front_brake, &o.rear_brake, &o.stop_wheelies, &o.auto_shift};
    menu_choice* right[4] = {&o.auto_dab, &o.sticky_dab, &o.reverse_steering, &o.lean_indicator};
    // Rows 15 to 19 fill the left column and 20 to 23 the right, which is one shorter, so
    // auto_shift has its line to itself.
    for (int i = 0; i < 5; i++) {
        widget_draw_choice(left[i], row == 15 + i, l, 20.333334f, 0, 0.67f);
        if (i < 4) {
            // 21.66333 plus the width 20.333334 ends at about 41.99667, flush with the wide rows;
            // the move is undone below so the next line starts at the left.
            widget_move_cursor(&l, 21.66333f, 0);
            widget_draw_choice(right[i], row == 20 + i, l, 20.333334f, 0, 0.67f);
            widget_move_cursor(&l, -21.66333f, 0);
        }
        widget_move_cursor(&l, 0, -1.375f);
    }
    widget_end();
}

// A key that menu_move_row handles stops here; 23 is the last row. Anything else goes to the
// current row, which changes its stored option and, where a setter is called for it, the ridden
// bike too.
static void bike_setup_key(unsigned int code)
{
    if (menu_move_row(code, 23))
        return;
    const int row = menu_state.item;
    bike* b = riding_bike();
    switch (row) {
    case 0:
    case 1:
    case 2: {
        menu_button* buttons[3] = {&bs_back, &bs_susp, &bs_adv};
        const int targets[3] = {MENU_SCREEN_MAIN, MENU_SCREEN_SUSPENSION, MENU_SCREEN_STABILITY};
        if (widget_button_activated(buttons[row], code))
            menu_set_screen(targets[row], 0);
        break;
    }
    case 3:
        // When the picker opens, the follow-up work waits for its callback; a key that changes the
        // choice directly does it here.
        if (menu_picker_key(&o.bike, code))
            menu_picker_open(&o.bike, "Choose Bike", menu_on_bike_model_changed);
        else if (widget_choice_key(&o.bike, code))
            bike_type_changed();
        break;
    case 4:
    case 5:
        widget_text_key(row == 4 ? (menu_text_field*)&o.name : (menu_text_field*)&o.number, code);
        note_description_changed();
        break;
    case 6:
    case 7:
    case 8:
    case 9: {
        menu_choice* looks[4] = {&o.rider_texture, &o.head_texture, &o.bike_texture, &o.wheel_texture};
        const char* titles[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics",
                                 "Choose Wheel Graphics"};
        // row - 6 picks both the choice and the title, so row 7 gives head_texture and "Choose
        // Helmet".
        if (menu_picker_key(looks[row - 6], code))
            menu_picker_open(looks[row - 6], titles[row - 6], nullptr);
        else
            widget_choice_key(looks[row - 6], code);
        note_description_changed();
        break;
    }
    case 10:
        // Code 42 opens the advanced screen and leaves the slider alone.
        if (code == 42) {
            menu_set_screen(MENU_SCREEN_STABILITY, 0);
            break;
        }
        {
            // Only a change of the rounded value counts: 50.2 and 50.4 both round to 50 and
            // nothing more happens, while 50.4 to 50.6 goes from 50 to 51 and calls
            // setup_apply_stability(51). apply_all comes after it so that the bike is given the
            // options as that call left them.
            const long before = std::lround(widget_slider_value(&o.stability));
            widget_slider_key(&o.stability, code);
            const long after = std::lround(widget_slider_value(&o.stability));
            if (after != before) {
                setup_apply_stability((int)after);
                apply_all();
            }
        }
        break;
    case 11:
    case 12:
    case 13:
    case 14: {
        menu_slider* s[4] = {&o.auto_clutch_rpms, &o.brake_torque, &o.rear_brake_torque, &o.max_dab_speed};
        if (widget_slider_key(s[row - 11], code))
            apply_all();
        break;
    }
    case 15:
        // The key is handled before b is tested, so the option changes even when nobody rides;
        // swapping the two tests would freeze the row outside a ride. The same goes for the later
        // cases that test b. With no_arcade set the bike gets 0 while the option keeps the
        // player's choice.
        if (widget_choice_key(&o.arcade, code) && b)
            bike_set_arcade(b, race_hooks.no_arcade ? 0 : o.arcade.index);
        break;
    case 16:
        if (widget_choice_key(&o.front_brake, code) && b)
            bike_set_front_antilock(b, o.front_brake.index);
        break;
    case 17:
        if (widget_choice_key(&o.rear_brake, code) && b)
            bike_set_rear_antilock(b, o.rear_brake.index);
        break;
    case 18:
        if (widget_choice_key(&o.stop_wheelies, code) && b)
            bike_set_wheelie_stop(b, bike_wheelie_stop_bits(o.stop_wheelies.index));
        break;
    case 19:
        if (widget_choice_key(&o.auto_shift, code) && b)
            bike_set_auto_shift(b, o.auto_shift.index);
        break;
    case 20:
        if (widget_choice_key(&o.auto_dab, code) && b)
            bike_set_dab_when_stopped(b, o.auto_dab.index);
        break;
    case 21:
        widget_choice_key(&o.sticky_dab, code);
        break;
    case 22:
        widget_choice_key(&o.reverse_steering, code);
        break;
    case 23:
        widget_choice_key(&o.lean_indicator, code);
        break;
    }
}

// ---- Suspension and Gearing ----

static const widget_rect* const suspension_items[] = {
    &su_back.rect,
    &o.fork_compression_adjustment.rect, &o.fork_rebound_adjustment.rect, &o.fork_spring_rate_adjustment.rect,
    &o.fork_preload_adjustment.rect, &o.fork_oil_level_adjustment.rect, &o.shock_compression_adjustment.rect,
    &o.shock_rebound_adjustment.rect, &o.shock_spring_rate_adjustment.rect, &o.shock_preload_adjustment.rect,
    &o.front_sprocket_adjustment.rect, &o.rear_sprocket_adjustment.rect, &o.rider_yspring.rect,
    &o.rider_ydamping.rect, &o.rider_zspring.rect, &o.rider_zdamping.rect, &o.rider_mass_distribution.rect,
    nullptr,
};

// slider_row is the index into suspension_sliders, one less than the screen row. Returns 1 with
// the text in out; returns 0 and leaves out untouched when the bike is not found or the slider has
// no such text, so the caller must test the result before using the buffer.
int menu_suspension_value_text(int slider_row, char* out, int size)
{
    const bike_info* t = bikeinfo_find(widget_choice_text(&o.bike));
    if (!t)
        return 0;
    // A slider at 25 gives 0.25 for the bikeinfo functions; v below keeps the plain number for the
    // sprockets.
    const float x = (float)(widget_slider_value(suspension_sliders[slider_row]) * 0.01);
    const float v = (float)widget_slider_value(suspension_sliders[slider_row]);
    switch (slider_row) {
    case 2: snprintf(out, (size_t)size, "%.3f kg/mm", bikeinfo_fork_rate_kgmm(t, x)); return 1;
    case 3: snprintf(out, (size_t)size, "%.2f mm", bikeinfo_fork_preload_mm(t, x)); return 1;
    case 4: snprintf(out, (size_t)size, "%.2f mm", bikeinfo_fork_oil_level_mm(t, x)); return 1;
    case 7: snprintf(out, (size_t)size, "%.2f kg/mm", bikeinfo_shock_rate_kgmm(t, x)); return 1;
    case 8: snprintf(out, (size_t)size, "%.2f mm", bikeinfo_shock_preload_mm(t, x)); return 1;
    // Sprocket sliders count teeth to add: 13 teeth and a slider at -1 read "12.00 teeth".
    case 9: snprintf(out, (size_t)size, "%.2f teeth", bikeinfo_front_teeth(t) + v); return 1;
    case 10: snprintf(out, (size_t)size, "%.2f teeth", bikeinfo_rear_teeth(t) + v); return 1;
    }
    return 0;
}

static void suspension_draw(void)
{
    const int row = menu_state.item;
    widget_layout l = setup_begin("Suspension and Gearing");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&su_back, row == 0, l, 15, 0);
    for (int i = 0; i < 16; i++) {
        // The gap comes before its row: entry 5 moves down 1.875 instead of 1.375, setting the
        // shock group apart from the fork group.
        widget_move_cursor(&l, 0, -1.375f - (suspension_gap[i] ? 0.5f : 0));
        widget_draw_slider(suspension_sliders[i], row == 1 + i, l, 41.99667f, 0, 0.5f);
        char text[64];
        if (menu_suspension_value_text(i, text, sizeof text)) {
            // Written over the slider's right half: 41.99667 times the split of 0.5 is 20.998335.
            text_draw_centered(0.5f, 0.5f, 0.5f, 0.8f, 20.998335f, 41.99667f, text);
        }
    }
    widget_end();
}

// Unlike the stability screen, it sends the whole setup after every key that reaches a slider,
// without asking if the slider changed.
static void suspension_key(unsigned int code)
{
    if (menu_move_row(code, 16))
        return;
    const int row = menu_state.item;
    if (row == 0) {
        if (widget_button_activated(&su_back, code))
            menu_set_screen(MENU_SCREEN_BIKE_SETUP, 0);
        return;
    }
    widget_slider_key(suspension_sliders[row - 1], code);
    apply_all();
}

// ---- Advanced Stability Setup ----

static const widget_rect* const stability_items[] = {
    &st_back.rect, &o.leveling.rect, &o.roll_damping.rect, &o.roll_limit_angle.rect, &o.roll_limit_factor.rect,
    &o.steering_damping.rect, &o.steering_strength.rect, &o.max_steering_force.rect, &o.direct_steering.rect,
    &o.slow_damping_speed.rect, &o.slow_damping_factor.rect, &o.land_damping_falloff.rect,
    &o.land_damping_factor.rect, nullptr,
};

static void stability_draw(void)
{
    const int row = menu_state.item;
    widget_layout l = setup_begin("Advanced Stability Setup");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&st_back, row == 0, l, 15, 0);
    widget_move_cursor(&l, 0, -0.5f);
    for (int i = 0; i < 12; i++) {
        widget_move_cursor(&l, 0, -1.375f);
        widget_draw_slider(stability_sliders[i], row == 1 + i, l, 41.99667f, 0, 0.5f);
    }
    widget_end();
}

// Sends just the changed value through its own setter, not the whole setup. Without a ridden bike
// the slider still changes and the value stays in the options.
static void stability_key(unsigned int code)
{
    if (menu_move_row(code, 12))
        return;
    const int row = menu_state.item;
    if (row == 0) {
        if (widget_button_activated(&st_back, code))
            menu_set_screen(MENU_SCREEN_BIKE_SETUP, 0);
        return;
    }
    menu_slider* s = stability_sliders[row - 1];
    if (widget_slider_key(s, code)) {
        if (bike* b = riding_bike()) {
            float v = (float)widget_slider_value(s);
            // The slider is in degrees and the bike takes radians: 45 becomes about 0.785. The
            // pointer comparison finds the slider whatever its place in the table.
            if (s == &o.roll_limit_angle)
                v = (float)(v * M_PI / 180);
            stability_setters[row - 1](b, v);
        }
    }
}

// Registers the draw function, key function and item list of each screen; the lists are in row
// order and end with a null. Must run before one of these screens is opened.
void menu_bike_setup_install(void)
{
    menu_screens[MENU_SCREEN_BIKE_SETUP] = {bike_setup_draw, bike_setup_key, bike_setup_items};
    menu_screens[MENU_SCREEN_SUSPENSION] = {suspension_draw, suspension_key, suspension_items};
    menu_screens[MENU_SCREEN_STABILITY] = {stability_draw, stability_key, stability_items};
}
