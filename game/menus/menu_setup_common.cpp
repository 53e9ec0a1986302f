/*
 * Gives the setup screens a common opening, with backdrop, frame and title, and a green button
 * that turns more opaque when highlighted.
 */
#include "game/menus/menu_setup_common.h"

#include "presentation/widget_draw.h"

const widget_colour setup_green_bg = {0, 1, 0, 0.3f}, setup_green_text = {0.9f, 0.9f, 0.9f, 0.8f};
const widget_colour setup_green_bg_on = {0, 1, 0, 0.8f}, setup_green_text_on = {0.9f, 0.9f, 0.9f, 1};

widget_layout setup_begin(const char* title)
{
    menu_draw_backdrop();
    widget_layout l = widget_begin_menu(32, 0, -1.125f);
    widget_draw_text_box(title, widget_caption_text, widget_caption_bg, 15, 0);
    // The caller positions its rows from this layout and must finish with widget_end.
    return l;
}

void setup_draw_green(menu_button* b, int highlighted, const widget_layout& l, float width)
{
    widget_draw_button(b, l, width, 0, highlighted ? setup_green_text_on : setup_green_text,
                       highlighted ? setup_green_bg_on : setup_green_bg);
}
