#pragma once
#include "foundation/util_array.h"
#include "presentation/widget_types.h"
// The track editor: the loaded track seen from above and changed in place.
// One state record, a panel of 35 widgets, key and tick dispatch, the
// terrain brushes, gradients, an undo ring of 8 snapshots over the heights
// and shading, and saving the track folder.

struct ground;

enum {
    ED_UNDO_SLOTS = 8,
    ED_WIDGET_COUNT = 35,
    ED_PRESS_WIDGET = 0x10000, // press state: the button went down on widget (id added)
    ED_STATUS_MAX = 64,
};

enum ed_tool {
    ED_TOOL_RAISE = 0,
    ED_TOOL_LOWER,
    ED_TOOL_SMOOTH,
    ED_TOOL_SMUDGE,
    ED_TOOL_SNAP,
    ED_TOOL_GRAD_LINEAR_PAINT,
    ED_TOOL_GRAD_LINEAR_ADD,
    ED_TOOL_GRAD_RADIAL_PAINT,
    ED_TOOL_GRAD_RADIAL_ADD,
    ED_TOOL_GRAD_PLACEMENT,
    ED_TOOL_GRAD_EDIT,
    ED_TOOL_TIMING_GATE,
    ED_TOOL_BILLBOARDS,
    ED_TOOL_STATUES,
    ED_TOOL_TILEMAP,
    ED_TOOL_DECALS,
};

// One point of a gradient's height profile.
struct gradient_point {
    float distance, height;
};

// An editor-only height profile along the segment from start to end.
struct gradient {
    float start[2], end[2]; // (x, z) feet
    util_array points;      // gradient_point, increasing distance
    util_array flags;       // unsigned char per point: 1 the segment to the next is a curve
};

struct editor_undo_slot {
    unsigned char* shading; // N*N*3
    float* heights;         // N*N
};

struct editor_state {
    ground* g;
    float* working;         // N*N: the heights at the last commit
    int edits_pending;
    float centre[2];        // view centre (x, z)
    int press;              // 0, 1 (stroke) or ED_PRESS_WIDGET + id
    int pan_active;
    int tick_counter;
    float pan_anchor[2];
    int tool;
    int selected_gate;
    int drag_mode;          // 0 none, 1 move, 2 turn
    float smudge_source[2];
    util_array gradients;   // gradient
    int selected_point;
    int selected_gradient;
    int selected_billboard;
    int last_placed_billboard;
    int selected_statue;
    int selected_decal;
    editor_undo_slot undo[ED_UNDO_SLOTS];
    int undo_head;
    int undo_depth;
    const char* status;
    int hovered;
    char status_buffer[ED_STATUS_MAX];
    int hit_x, hit_y;
};
extern editor_state ed;

// The panel, in id order.
struct editor_widget_table {
    menu_button tools[16];
    menu_choice submode;       // 16
    menu_button save;          // 17
    menu_slider zoom;          // 18
    menu_slider strength;      // 19
    menu_slider focus;         // 20
    menu_slider radius;        // 21
    menu_slider spacing;       // 22 billboard spacing
    menu_slider height;        // 23
    menu_button new_gradient;  // 24
    menu_button copy_gradient; // 25
    menu_choice segment_type;  // 26
    menu_slider granularity;   // 27
    menu_button set_from_terrain; // 28
    menu_button flatten;       // 29
    menu_slider tile;          // 30
    menu_slider decal_spacing; // 31
    menu_choice orientation;   // 32
    menu_choice hide_different; // 33
    menu_button dummy;         // 34
};
extern editor_widget_table editor_widgets;
// The widgets' rectangles by id, ended by a null pointer (for hit tests).
extern const widget_rect* const editor_widget_rects[ED_WIDGET_COUNT + 1];
// The widgets back to their initial values and rectangles.
void ed_widgets_reset(void);

// What the editor reads of the frame loop: the window's client size and the
// mouse (the widget toolkit's cursor, widget_set_mouse).
struct editor_view_input {
    int width, height;
};
extern editor_view_input ed_view;

// The tools of the next stage (objects, drawing, the scene export) are
// reached through these; null entries do nothing.
struct editor_object_hooks {
    void (*press)(int tool);               // tools 11, 12, 13, 15 at a press
    void (*tick)(int tool);                // tools 11..15 each tick of a stroke
    int (*key)(int tool, unsigned int code); // tools 12, 13, 15: 1 when used (Delete as 127)
    void (*interpolate_statues)(void);     // 'i' with tool 13
    int (*export_pov)(void);               // 'p': 1 when written
};
extern editor_object_hooks ed_object_hooks;

// --- Set-up, dispatch ----------------------------------------------------------
void ed_init(ground* g);
void ed_free(void);
int ed_key(unsigned int code, int pressed);
void ed_update(void);
void ed_widget_action(unsigned int code);

// --- View ---------------------------------------------------------------------
void ed_screen_to_world(float px, float py, float out[2]);
float ed_view_scale(void);   // 2^Zoom
float ed_pick_radius(void);
float ed_height_at(const ground* g, float x, float z);

// --- Commit, undo, save ------------------------------------------------------------
void ed_commit_edits(void);
void ed_undo_push(void);
void ed_undo(void);
void ed_set_tool(int tool);  // commits when the tool changes
// 1 when every file was written (the status then reads "Saved!").
int ed_save(void);

// --- Brushes --------------------------------------------------------------------------
float ed_height_at_level(const ground* g, int level, int i, int j);
float ed_height_at_level_xz(const ground* g, int level, float x, float z);
void ed_brush_tick(void);
void ed_snap_tick(void);

// --- Gradients ----------------------------------------------------------------------
gradient* ed_selected_gradient(void);
int ed_grad_point_count(const gradient* gr);
gradient_point* ed_grad_point(const gradient* gr, int i);
unsigned char* ed_grad_flag(const gradient* gr, int i);
void ed_grad_append_point(gradient* gr, float distance, float height, int flag);
float ed_grad_profile_value(float distance);
float ed_grad_slope_at(int i);
// The slope the panel shows for the selected point: of its own segment when
// that is a curve, else of the segment after it (the last point: its own
// incoming segment). 0 without a selected point.
float ed_grad_selected_slope(void);
float ed_grad_segment_value(int i, float t);
float ed_grad_linear_value(float x, float z);
float ed_grad_radial_value(float x, float z);
void ed_grad_new(void);
void ed_grad_copy(void);
void ed_grad_reset_points(void);
void ed_grad_set_from_terrain(void);
void ed_grad_placement_press(void);
void ed_grad_placement_tick(void);
void ed_grad_placement_release(void);
void ed_grad_edit_click(void);
void ed_grad_edit_tick(void);
void ed_grads_free(void);
// How far the editor goes with a gradient: its ends within one extent of
// the ground, its profile distances and walks at most ed_grad_reach from
// the start (0 without a ground).
float ed_grad_reach(void);
int ed_grad_end_in_reach(float x, float z);
// Writes the gradients into an open stream; 0 when a write failed.
struct data_file;
int ed_edinfo_write_into(data_file* f);
void ed_edinfo_read(void);
void ed_edinfo_read_from(const char* path);
