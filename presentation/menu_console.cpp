// The console screen: the last 50 lines of the message ring over a dark
// veil, and the input line.
#include "foundation/font.h"
#include "foundation/msg_ring.h"
#include "platform/volp_gl.h"
#include "presentation/menu_screens.h"
#include "presentation/render_world.h"

enum { CONSOLE_VIEW_LINES = 50 };
constexpr float kConsoleWidth = 70.666664f;

// Unlike the other screens' lists this one is filled while drawing. The second element stays null
// and ends the list.
const widget_rect* menu_console_items[2] = {nullptr, nullptr};

void menu_console_draw(void)
{
    const float tx = view_tangents.x, ty = view_tangents.y;
    widget_overlay_state();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    widget_fill_rect({0, 0, 0, 0.75f}, -tx, -ty, tx, ty);
    glPopMatrix();

    const msg_ring* ring = msg_ring_get();
    // Lines scrolled back from the newest; without a hook the view stays at the end of the ring.
    const int scroll = menu_hooks.console_scroll ? menu_hooks.console_scroll() : 0;
    widget_layout l = widget_begin_menu(53, 0.67f, -1);
    for (int i = 0; i < CONSOLE_VIEW_LINES; i++) {
        if (i == CONSOLE_VIEW_LINES - 1 && scroll > 0) {
            // Scrolled back: the newest line is out of sight.
            text_draw_centered_shadow(0.75f, 0.75f, 0.75f, 1, 0, kConsoleWidth, "^    ^    ^    ^    ^");
        } else {
            // With no scroll the last row, i = 49, reads write_index - 1, the line before the
            // write position. A write_index of 10 makes the first row -40, which menu_ring_index
            // wraps to the ring's far end.
            const int line = menu_ring_index(ring->write_index + i - scroll - CONSOLE_VIEW_LINES, MSG_RING_LINES);
            text_draw_shadow(0.75f, 0.75f, 0.75f, 1, ring->lines[line]);
        }
        widget_move_cursor(&l, 0, -1);
    }
    widget_move_cursor(&l, -0.67f, -0.375f);
    if (menu_text_field* f = menu_hooks.console_field) {
        widget_draw_text_field(f, menu_state.item == 0, l, kConsoleWidth, 0, 0.009481132f);
        // Until a field has been drawn once the list is empty, so hovering selects nothing and
        // menu_row_count gives 0.
        menu_console_items[0] = &f->rect;
    }
    widget_end();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void menu_console_key(unsigned int code)
{
    // Only presses reach a menu screen, hence the fixed 1 for pressed.
    if (menu_hooks.console_key)
        menu_hooks.console_key(code, 1);
}
