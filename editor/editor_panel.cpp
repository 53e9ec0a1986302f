// The editor's panel: 35 widgets, their initial values and what each does
// when it takes a key or the mouse.
#include "editor/editor.h"

#include "presentation/widget_input.h"
#include "track/ground.h"
#include "track/scenery.h"

namespace {

// Holds the panel's one table of widgets and turns a key or mouse code into its effect on the
// widget under the cursor. The widget numbers tie the parts together: the pointer list gives the
// rectangles in number order, and ed_widget_action switches on the same numbers, read from
// ed.hovered. Numbers 0 to 15 are also the tool numbers. Sliders and choices keep their setting in
// the table, where other editor code such as ed_view_scale reads it, while buttons call straight
// into the editor.
const char* const submode_names[] = {"Assign", "Raise Only", "Lower Only"};
const char* const segment_names[] = {"Line", "Curve"};
const char* const orientation_names[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
const char* const no_yes[] = {"No", "Yes"};

constexpr widget_rect no_rect = {0, 0, 0, 0};

// The entries are positional, so they must keep the order of the table's fields. A choice gives
// its label count and then its starting index: Orientation has 5 labels and starts at 2, "Flow".
// The counts must match the label arrays above.
editor_widget_table initial_widgets(void)
{
    editor_widget_table w = {
        {
            {"Raise", no_rect}, {"Lower", no_rect}, {"Smooth", no_rect}, {"Smudge", no_rect},
            {"Snap", no_rect}, {"Gradient Linear Paint", no_rect}, {"Gradient Linear Add", no_rect},
            {"Gradient Radial Paint", no_rect}, {"Gradient Radial Add", no_rect},
            {"Gradient Placement", no_rect}, {"Gradient Edit", no_rect}, {"Timing Gate", no_rect},
            {"Billboards", no_rect}, {"Statues", no_rect}, {"Tilemap Edit", no_rect}, {"Decals", no_rect},
        },
        {"SubMode", submode_names, 3, 0, no_rect},
        {"Save", no_rect},
        {"Zoom", 1, 0.125, -3, 8, no_rect, 0, 0},
        {"Strength", 3, 0.25, -5, 5, no_rect, 0, 0},
        {"Focus", 0.5, 0.03125, 0, 1, no_rect, 0, 0},
        {"Radius", 64, 1, 1, 128, no_rect, 0, 0},
        {"Spacing", 1, 0.25, 0.25, 1000, no_rect, 0, 0},
        {"Height", 0, 0.25, -50, 50, no_rect, 0, 0},
        {"New Gradient", no_rect},
        {"Copy Gradient", no_rect},
        {"Segment Type", segment_names, 2, 0, no_rect},
        {"Granularity", 0, 0.0625, 0, 1, no_rect, 0, 0},
        {"Set From Terrain", no_rect},
        {"Flatten", no_rect},
        {"Tile", 0, 1, 0, 255, no_rect, 0, 0},
        {"Spacing", 0.75, 0.0625, 0.25, 4, no_rect, 0, 0},
        {"Orientation", orientation_names, 5, 2, no_rect},
        {"Hide different", no_yes, 2, 0, no_rect},
        {"dummy", no_rect},
    };
    return w;
}

} // namespace

editor_widget_table editor_widgets = initial_widgets();

#define T(i) &editor_widgets.tools[i].rect
// Indexed by widget number, so the order here must match the cases in ed_widget_action: submode is
// 16, dummy 34. The null entry ends the list.
const widget_rect* const editor_widget_rects[ED_WIDGET_COUNT + 1] = {
    T(0), T(1), T(2), T(3), T(4), T(5), T(6), T(7), T(8), T(9), T(10), T(11), T(12), T(13), T(14), T(15),
    &editor_widgets.submode.rect,
    &editor_widgets.save.rect,
    &editor_widgets.zoom.rect,
    &editor_widgets.strength.rect,
    &editor_widgets.focus.rect,
    &editor_widgets.radius.rect,
    &editor_widgets.spacing.rect,
    &editor_widgets.height.rect,
    &editor_widgets.new_gradient.rect,
    &editor_widgets.copy_gradient.rect,
    &editor_widgets.segment_type.rect,
    &editor_widgets.granularity.rect,
    &editor_widgets.set_from_terrain.rect,
    &editor_widgets.flatten.rect,
    &editor_widgets.tile.rect,
    &editor_widgets.decal_spacing.rect,
    &editor_widgets.orientation.rect,
    &editor_widgets.hide_different.rect,
    &editor_widgets.dummy.rect,
    nullptr,
};
#undef T

// Assigns into the same object, so the pointers in editor_widget_rects stay good. The rectangles
// go back to zero and Tile's upper limit to 255, so ed_init has to narrow that limit again
// afterwards.
void ed_widgets_reset(void)
{
    editor_widgets = initial_widgets();
}

// Routes the code by ed.hovered, so the hover must be up to date before the call. With nothing
// hovered (-1) the code has no effect.
void ed_widget_action(unsigned int code)
{
    editor_widget_table& w = editor_widgets;
    const int id = ed.hovered;
    if (id >= 0 && id < 16) {
        // Only an activation switches tools: any other key over a tool
        // button (a letter, an arrow) leaves the tool as it is.
        if (widget_button_activated(&w.tools[id], code))
            ed_set_tool(id);
        return;
    }
    switch (id) {
    case 16: widget_choice_key(&w.submode, code); break;
    case 32: widget_choice_key(&w.orientation, code); break;
    case 33: widget_choice_key(&w.hide_different, code); break;
    case 18: widget_slider_key(&w.zoom, code); break;
    case 19: widget_slider_key(&w.strength, code); break;
    case 20: widget_slider_key(&w.focus, code); break;
    case 21: widget_slider_key(&w.radius, code); break;
    case 22: widget_slider_key(&w.spacing, code); break;
    case 27: widget_slider_key(&w.granularity, code); break;
    case 30: widget_slider_key(&w.tile, code); break;
    case 31: widget_slider_key(&w.decal_spacing, code); break;
    case 17:
        if (widget_button_activated(&w.save, code))
            ed_save();
        break;
    case 23: {
        widget_slider_key(&w.height, code);
        const track_scenery_state& s = track_scenery;
        const int b = ed.selected_billboard;
        // Billboards before first_file_billboard belong to the roost pool and the marshals, which
        // this slider must not move.
        if (b >= s.first_file_billboard && b < s.billboards.count && ed.g) {
            billboard* bb = track_billboard(b);
            bb->height_offset = (float)w.height.value;
            // The slider is a height above the ground, not a world height: ground at 12 and a
            // slider at 3 give y = 15.
            bb->y = ed_height_at(ed.g, bb->x, bb->z) + bb->height_offset;
        }
        break;
    }
    case 24:
        if (widget_button_activated(&w.new_gradient, code))
            ed_grad_new();
        break;
    case 25:
        if (widget_button_activated(&w.copy_gradient, code))
            ed_grad_copy();
        break;
    case 28:
        if (widget_button_activated(&w.set_from_terrain, code))
            ed_grad_set_from_terrain();
        break;
    case 29:
        if (widget_button_activated(&w.flatten, code))
            ed_grad_reset_points();
        break;
    case 26: {
        widget_choice_key(&w.segment_type, code);
        gradient* gr = ed_selected_gradient();
        // The choice has already taken the key, so the point gets the new index: 0 for a line, 1
        // for a curve. Without a valid selected point just the widget changes.
        if (gr && ed.selected_point >= 0 && ed.selected_point < ed_grad_point_count(gr))
            *ed_grad_flag(gr, ed.selected_point) = (unsigned char)w.segment_type.index;
        break;
    }
    default: // 34 "dummy" and none: nothing
        break;
    }
}
