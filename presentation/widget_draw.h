#pragma once
#include "presentation/widget_types.h"
// Drawing the widgets, and the layout frames menus and overlays are drawn
// in. Every frame function pushes the model-view matrix (widget_end pops
// it). Drawing a widget stores its pixel rectangle, which key and mouse
// handling use until the next drawing.
//
// Units: a menu frame is `units` high over a 4:3 area fitted into the
// window; the cursor is measured from the window's top-left corner in units
// (y negative downward), and the pixels per unit turn it into window pixels.

struct widget_colour {
    float r, g, b, a;
};

struct widget_layout {
    float x, y;         // the cursor, units from the window's top-left corner
    float ppu_x, ppu_y; // pixels per unit; ppu_y < 0 (units up, pixels down)
};

// The toolkit's colours.
extern const widget_colour widget_normal_bg, widget_normal_text;
extern const widget_colour widget_highlight_bg, widget_highlight_text;
extern const widget_colour widget_toggle_set_bg, widget_toggle_clear_bg;
extern const widget_colour widget_caption_bg, widget_caption_text;

enum { WIDGET_ALIGN_LEFT = 0 };
constexpr float WIDGET_BORDER = 0.125f;

// The window size in pixels the frames lay out for (the race view's).
void widget_set_window_size(int width, int height);

widget_layout widget_begin_menu(float units, float x, float y);
void widget_move_cursor(widget_layout* l, float dx, float dy);
// n text lines per window height, origin one line below the top-left corner.
void widget_begin_2d(float lines);
void widget_end(void);

// The GL state every 2D overlay draws with: no depth, culling, lighting or fog.
void widget_overlay_state(void);

// The rectangle a widget `width` units wide at the cursor covers.
widget_rect widget_rect_at(const widget_layout& l, float width);

void widget_fill_rect(const widget_colour& c, float x0, float y0, float x1, float y1);
// A box max(width, text width) wide, 1 unit high with its border, and the
// text at align (0 left, 0.5 centred, 1 right). Returns the box width.
float widget_draw_text_box(const char* text, const widget_colour& text_colour, const widget_colour& bg,
                           float width, float align);

void widget_draw_label(menu_button* b, int highlighted, const widget_layout& l, float width, float align);
void widget_draw_button(menu_button* b, const widget_layout& l, float width, float align,
                        const widget_colour& text_colour, const widget_colour& bg);
void widget_draw_toggle(menu_button* b, int highlighted, const widget_layout& l, float width, float align,
                        int flags);
void widget_draw_choice(menu_choice* c, int highlighted, const widget_layout& l, float width, float align,
                        float split);
void widget_draw_slider(menu_slider* s, int highlighted, const widget_layout& l, float width, float align,
                        float split);
void widget_draw_text_field(menu_text_field* f, int focused, const widget_layout& l, float width, float align,
                            float split);
// The characters [first, last) of a field's text that fit its box (units
// wide): from the start, or, when focused, scrolled just far enough that
// the caret over the cursor's character fits too.
struct widget_text_window {
    int first, last;
};
widget_text_window widget_text_field_window(const char* text, int cursor, int focused, float box);
