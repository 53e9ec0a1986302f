// The editor's keys, mouse and tick: what the frame loop hands it while the
// view is the editor.
#include "editor/editor.h"

#include <cmath>
#include <cstdio>

#include "platform/volp_events.h"
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"
#include "track/ground.h"

namespace {

// The Delete key's scan code (extended 0x53); it may also arrive typed, as 127.
constexpr unsigned int delete_key_code = VOLP_KEY_BASE + 0x153;

// Reruns the hit test just when the mouse has moved since the last call, so ed_key and ed_update
// can both call it without doing the work twice.
void update_hover(void)
{
    const int x = widget_mouse_x(), y = widget_mouse_y();
    if (x == ed.hit_x && y == ed.hit_y)
        return;
    ed.hit_x = x;
    ed.hit_y = y;
    ed.hovered = widget_find_under_mouse(editor_widget_rects);
}

// Relies on the enum keeping the terrain tools in one run from raise to snap. ed_key uses this to
// decide which strokes are committed at the release.
bool is_terrain_tool(int tool)
{
    return tool >= ED_TOOL_RAISE && tool <= ED_TOOL_SNAP;
}

void cursor_world(float p[2])
{
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
}

// Runs once when the button goes down on the view, before the first tool_tick of the stroke. The
// brushes commit whatever edits are pending, so the new stroke starts apart from them.
void tool_press(void)
{
    switch (ed.tool) {
    case ED_TOOL_RAISE:
    case ED_TOOL_LOWER:
    case ED_TOOL_SMOOTH:
    case ED_TOOL_SNAP:
        ed_commit_edits();
        break;
    case ED_TOOL_SMUDGE:
        // Taken at the press, in world units, because the cursor will have moved by the time the
        // brush ticks.
        cursor_world(ed.smudge_source);
        ed_commit_edits();
        break;
    case ED_TOOL_GRAD_PLACEMENT:
        ed_grad_placement_press();
        break;
    case ED_TOOL_GRAD_EDIT:
        ed_grad_edit_click();
        break;
    case ED_TOOL_TIMING_GATE:
    case ED_TOOL_BILLBOARDS:
    case ED_TOOL_STATUES:
    case ED_TOOL_DECALS:
        if (ed_object_hooks.press)
            ed_object_hooks.press(ed.tool);
        break;
    default: // the gradient painters and the tile map: nothing at the press
        break;
    }
}

void tool_tick(void)
{
    switch (ed.tool) {
    case ED_TOOL_SNAP:
        ed_snap_tick();
        break;
    case ED_TOOL_GRAD_PLACEMENT:
        ed_grad_placement_tick();
        break;
    case ED_TOOL_GRAD_EDIT:
        ed_grad_edit_tick();
        break;
    case ED_TOOL_TIMING_GATE:
    case ED_TOOL_BILLBOARDS:
    case ED_TOOL_STATUES:
    case ED_TOOL_TILEMAP:
    case ED_TOOL_DECALS:
        if (ed_object_hooks.tick)
            ed_object_hooks.tick(ed.tool);
        break;
    default:
        ed_brush_tick();
        break;
    }
}

// Builds the text in a buffer held by ed, since ed.status keeps pointing at it after the return.
// Code 0x41 gives "Pressed 0x41 ('A')"; code 8 gives just "Pressed 0x08".
void press_text(unsigned int code)
{
    if (code >= 32 && code < 127)
        snprintf(ed.status_buffer, sizeof ed.status_buffer, "Pressed 0x%02x ('%c')", code, (int)code);
    else
        snprintf(ed.status_buffer, sizeof ed.status_buffer, "Pressed 0x%02x", code);
    ed.status = ed.status_buffer;
}

// Returns 1 for a key it takes, even if the key had no effect. A 0 lets ed_key offer the code to
// the object tools, so a letter added here is lost to them.
int typed_key(unsigned int code)
{
    menu_slider& zoom = editor_widgets.zoom;
    menu_slider& strength = editor_widgets.strength;
    switch (code) {
    case 8: ed_undo(); return 1;
    case '-': zoom.value = std::fmax(zoom.value - 0.5, -3.0); return 1;
    case '=': zoom.value = zoom.value + 0.5; return 1;
    case '[': strength.value = std::fmax(strength.value - 0.25, -5.0); return 1;
    case ']': strength.value = std::fmin(strength.value + 0.25, 5.0); return 1;
    case '1': ed_set_tool(ED_TOOL_SMOOTH); return 1;
    case '2': ed_set_tool(ED_TOOL_SNAP); return 1;
    case '3': case '4': case '5': case '6': case '7': case '8':
        // '3' gives the linear painter and '8' the tool five places after it, so these six must
        // stay consecutive in the enum.
        ed_set_tool(ED_TOOL_GRAD_LINEAR_PAINT + (int)(code - '3'));
        return 1;
    case '9': ed_set_tool(ED_TOOL_TIMING_GATE); return 1;
    case 'f': ed_grad_reset_points(); return 1;
    case 'i':
        if (ed.tool == ED_TOOL_STATUES && ed_object_hooks.interpolate_statues)
            ed_object_hooks.interpolate_statues();
        return 1;
    case 'p':
        if (!ed_object_hooks.export_pov)
            ed.status = "No POV-Ray export in this build";
        else if (ed_object_hooks.export_pov())
            ed.status = "Pov!";
        return 1;
    case 's': ed_save(); return 1;
    case 'u': ed_commit_edits(); return 1;
    default: return 0;
    }
}

} // namespace

int ed_key(unsigned int code, int pressed)
{
    if (!ed.g)
        return 0;
    if (code == 9)
        return 0;
    // Comes before the key is handled, so a message set by the handler replaces this one.
    if (pressed && code < 256)
        press_text(code);
    update_hover();

    if (code == menu_keys.cursor_left) {
        if (pressed) {
            // ed_tile_tick works when this counter is a multiple of 32; zero makes it paint on the
            // first tick of a press.
            ed.tick_counter = 0;
            if (ed.hovered >= 0) {
                // press holds 0 for no button, 1 for the view, and otherwise the widget's index
                // plus ED_PRESS_WIDGET, which must therefore stay above 1.
                ed.press = ED_PRESS_WIDGET + ed.hovered;
                ed_widget_action(code);
                return 0;
            }
            ed.press = 1;
            tool_press();
            return 1;
        }
        // A press that began on a widget ends here without committing a stroke.
        if (ed.press == 1) {
            if (is_terrain_tool(ed.tool))
                ed_commit_edits();
            else if (ed.tool == ED_TOOL_GRAD_PLACEMENT)
                ed_grad_placement_release();
        }
        ed.press = 0;
        return 1;
    }
    if (code == menu_keys.cursor_right) {
        ed.pan_active = pressed;
        if (pressed) {
            ed.pan_anchor[0] = (float)widget_mouse_x();
            ed.pan_anchor[1] = (float)widget_mouse_y();
        }
        return 1;
    }
    // Over a widget, keys go to it and not to the view, the arrows and tool keys included.
    if (ed.hovered >= 0) {
        if (pressed)
            ed_widget_action(code);
        return 1;
    }
    // The view shows extent / scale world units, and an arrow moves a quarter of that: extent 1000
    // at scale 2 shows 500 and steps 125.
    const float quarter = ed.g->extent / (4 * ed_view_scale());
    if (pressed) {
        if (code == menu_keys.left) {
            ed.centre[0] -= quarter;
            return 1;
        }
        if (code == menu_keys.right) {
            ed.centre[0] += quarter;
            return 1;
        }
        if (code == menu_keys.up) {
            ed.centre[1] -= quarter;
            return 1;
        }
        if (code == menu_keys.down) {
            ed.centre[1] += quarter;
            return 1;
        }
        if (code < 256 && typed_key(code))
            return 1;
    }
    // Both forms of Delete reach the object tools as 127.
    if (pressed && (ed.tool == ED_TOOL_BILLBOARDS || ed.tool == ED_TOOL_STATUES || ed.tool == ED_TOOL_DECALS) &&
        ed_object_hooks.key)
        return ed_object_hooks.key(ed.tool, code == delete_key_code ? 127u : code);
    return 0;
}

void ed_update(void)
{
    if (!ed.g)
        return;
    update_hover();
    if (ed.pan_active) {
        const float m[2] = {(float)widget_mouse_x(), (float)widget_mouse_y()};
        const float H = (float)(ed_view.height > 0 ? ed_view.height : 1);
        // World units per pixel: extent 1000, scale 2 and height 500 give 1, so dragging 10 pixels
        // right moves the centre 10 units left and the ground follows the mouse.
        const float k = ed.g->extent / (ed_view_scale() * H);
        ed.centre[0] += (ed.pan_anchor[0] - m[0]) * k;
        ed.centre[1] += (ed.pan_anchor[1] - m[1]) * k;
        // The anchor moves along each tick, so the next tick adds just the new movement.
        ed.pan_anchor[0] = m[0];
        ed.pan_anchor[1] = m[1];
    }
    if (ed.press == 1)
        tool_tick();
    else if (ed.press >= ED_PRESS_WIDGET && ed.hovered == ed.press - ED_PRESS_WIDGET)
        ed_widget_action(WIDGET_CODE_DRAG);
}
