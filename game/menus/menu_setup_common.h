#pragma once
#include "presentation/menu.h"
// Layout pieces every setup screen shares.

// Backdrop, the menu frame 32 units high moved down by 1.125 and the title
// box 15 units wide; the cursor stays at the title.
widget_layout setup_begin(const char* title);
extern const widget_colour setup_green_bg, setup_green_text, setup_green_bg_on, setup_green_text_on;
// The green "Start" style button.
void setup_draw_green(menu_button* b, int highlighted, const widget_layout& l, float width);
// A rectangle no mouse can hit.
inline void setup_unset(widget_rect* r) { *r = {-1, -1, -1, -1}; }
