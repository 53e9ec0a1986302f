#pragma once
#include "presentation/widget_types.h"
// Keys and the mouse on widgets. Each function takes one pressed event code
// (a key or mouse button, a typed character 0..255, or WIDGET_CODE_DRAG) and
// compares it with the menu key codes; mouse tests use the cursor position
// that the frame loop last set and the rectangles of the last drawing.

// The cursor in window pixels (y down); the frame loop sets it every frame.
void widget_set_mouse(int x, int y);
int widget_mouse_x(void);
int widget_mouse_y(void);

// Cursor strictly inside the rectangle.
int widget_mouse_inside(const widget_rect* rect);

// Index of the first rectangle of a null-terminated list that holds the
// cursor strictly, or -1.
int widget_find_under_mouse(const widget_rect* const* list);

// Enter, keypad enter, space, or the left mouse button inside the button.
int widget_button_activated(const menu_button* button, unsigned int code);

// Steps the choice (wrapping both ways); 1 when the index changed.
int widget_choice_key(menu_choice* choice, unsigned int code);

// Steps or sets the slider from the bar under the cursor; the new value is
// clamped and kept at single precision. 1 when the value changed.
int widget_slider_key(menu_slider* slider, unsigned int code);

// Edits the text field; 1 when its text or cursor changed.
int widget_text_key(menu_text_field* field, unsigned int code);
