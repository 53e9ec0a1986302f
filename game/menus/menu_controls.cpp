// Customize Controls: binding a control by pressing a key or moving an axis.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/font.h"
#include "foundation/util_alloc.h"
#include "game/app/app_main.h"
#include "game/app/command_line.h"
#include "game/menus/menu_setup.h"
#include "game/menus/menu_setup_common.h"
#include "platform/volp_gl.h"
#include "platform/volp_input.h"
#include "platform/volp_log.h"
#include "presentation/settings_options.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"

namespace {

menu_button co_back = {"Back to Main Menu", {}};

// One axis opened for the capture. The list owns the handle until end_capture closes it or leaves
// it to the binding.
struct watched_axis {
    const char* name;
    volp_axis* axis;
};
std::vector<watched_axis> watched;

volp_window* capture_window(void)
{
    return menu_setup_hooks.window ? menu_setup_hooks.window() : app_current_window();
}

// Closes the watched axes except keep, which now belongs to the binding; null closes them all.
// Clearing capture makes both capture functions do nothing until the next menu_watch_pots.
void end_capture(volp_axis* keep)
{
    for (watched_axis& a : watched)
        if (a.axis && a.axis != keep)
            volp_axis_close(a.axis);
    watched.clear();
    menu_state.capture = nullptr;
    if (app_flags.debug_level > 0)
        volp_log("Done watching pots\n");
}

}  // namespace

// A key name wins over an axis name, and the sign of hi gives the direction: -0.9375 reads
// "(Negative)". The cap of 1000 characters leaves room for the direction in the 1100 bytes
// menu_draw_binding_row passes.
void menu_binding_text(const control_binding* b, int capturing, char* out, int size)
{
    if (capturing)
        snprintf(out, (size_t)size, "<<PRESS A KEY>>");
    else if (b->key_name)
        snprintf(out, (size_t)size, "%.1023s", b->key_name);
    else if (b->axis_name)
        snprintf(out, (size_t)size, "%.1000s %s", b->axis_name, b->hi >= 0 ? "(Positive)" : "(Negative)");
    else
        snprintf(out, (size_t)size, "None");
}

// Stores the row's rectangle in the binding, where controls_key finds it for its mouse test.
void menu_draw_binding_row(control_binding* b, int highlighted, float ppu_unused, const widget_layout& l,
                           float width, float split)
{
    (void)ppu_unused;
    b->rect = widget_rect_at(l, width);
    const float w0 = width * split;
    widget_draw_text_box(b->label, widget_caption_text, widget_caption_bg, w0, 0);
    char text[1100];
    menu_binding_text(b, menu_state.capture == b, text, sizeof text);
    glTranslatef(w0, 0, 0);
    widget_draw_text_box(text, highlighted ? widget_highlight_text : widget_normal_text,
                         highlighted ? widget_highlight_bg : widget_normal_bg, width - w0, 0);
    glTranslatef(-w0, 0, 0);
}

// Starts a capture: opens each named axis and keeps those that rest near the centre. With no
// window the list stays empty.
void menu_watch_pots(control_binding* binding)
{
    menu_state.capture = binding;
    watched.clear();
    volp_window* w = capture_window();
    const int debug = app_flags.debug_level > 0;
    if (debug)
        volp_log("Watching pots\n");
    const char* const* names = w ? volp_axis_names(w) : nullptr;
    for (; names && *names && **names; names++) {
        volp_axis* a = volp_axis_open(w, *names);
        // 16384 is half of 32768, the limit menu_capture_axes uses: a pot resting at 20000 would
        // count as 0.61 and win at the first check.
        if (a && std::abs(volp_axis_value(a)) > 16384) {
            // Resting off centre: it would bind itself at once.
            volp_axis_close(a);
            if (debug)
                volp_log("\t%s Ignored (not centered)\n", *names);
            continue;
        }
        if (debug)
            volp_log("\t%s %s\n", *names, a ? "Ok" : "Failed");
        if (a)
            watched.push_back({volp_intern(*names), a});
    }
}

// Binds the axis pushed furthest, once it is past half way. A reading of 16384 is exactly 0.5 and
// still waits; 16385 binds.
void menu_capture_axes(void)
{
    control_binding* b = menu_state.capture;
    if (!b)
        return;
    watched_axis* best = nullptr;
    double best_size = 0;
    int best_value = 0;
    for (watched_axis& a : watched) {
        const int v = volp_axis_value(a.axis);
        const double size = std::fabs(v / 32768.0);
        if (size > best_size) {
            best_size = size;
            best = &a;
            best_value = v;
        }
    }
    if (!best || best_size <= 0.5)
        return;
    // The binding's old handle would be lost by the assignment below, so it is closed first.
    if (b->axis && b->axis != best->axis)
        volp_axis_close(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = best->name;
    b->axis = best->axis;
    // The range takes the sign of the push, so each half of an axis can be bound on its own:
    // -30000 stores -0.0625 to -0.9375.
    b->lo = best_value > 0 ? 0.0625f : -0.0625f;
    b->hi = best_value > 0 ? 0.9375f : -0.9375f;
    end_capture(b->axis);
}

// Binds the pressed key. Esc ends the capture with the old binding intact, and a key without a
// name is ignored while the capture goes on.
void menu_capture_event(unsigned int code, int pressed)
{
    control_binding* b = menu_state.capture;
    if (!b || !pressed)
        return;
    if (code == menu_keys.esc) {
        end_capture(nullptr);
        return;
    }
    volp_window* w = capture_window();
    const char* name = w ? volp_key_name(w, code) : nullptr;
    if (!name)
        return;
    // This is the binding's earlier axis; the ones opened for the capture are closed by
    // end_capture.
    if (b->axis)
        volp_axis_close(b->axis);
    b->axis = nullptr;
    b->axis_name = nullptr;
    b->key_name = volp_intern(name);
    b->key_code = code;
    end_capture(nullptr);
}

// One entry for the back button, one per binding and a closing null.
static const widget_rect* controls_items[CONTROL_BINDING_COUNT + 2];

static void controls_draw(void)
{
    const int row = menu_state.item;
    widget_layout l = setup_begin("Customize Controls");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&co_back, row == 0, l, 15, 0);
    widget_move_cursor(&l, 0, -0.5f);
    for (int i = 0; i < CONTROL_BINDING_COUNT; i++) {
        widget_move_cursor(&l, 0, -1.375f);
        menu_draw_binding_row(&menu_option.binding[(size_t)i], row == 1 + i, l.ppu_x, l, 41.99667f, 0.25f);
    }
    widget_end();
}

static void controls_key(unsigned int code)
{
    if (menu_move_row(code, CONTROL_BINDING_COUNT))
        return;
    const int row = menu_state.item;
    if (row == 0) {
        if (widget_button_activated(&co_back, code))
            menu_back_to(MENU_SCREEN_MAIN);
        return;
    }
    control_binding* b = &menu_option.binding[(size_t)(row - 1)];
    // cursor_left starts a capture only with the mouse over the row; the enter keys work without
    // it.
    if (code == menu_keys.enter || code == menu_keys.keypad_enter ||
        (code == menu_keys.cursor_left && widget_mouse_inside(&b->rect)))
        menu_watch_pots(b);
}

void menu_controls_install(void)
{
    controls_items[0] = &co_back.rect;
    for (int i = 0; i < CONTROL_BINDING_COUNT; i++)
        controls_items[1 + i] = &menu_option.binding[(size_t)i].rect;
    controls_items[CONTROL_BINDING_COUNT + 1] = nullptr;
    menu_screens[MENU_SCREEN_CONTROLS] = {controls_draw, controls_key, controls_items};
}
