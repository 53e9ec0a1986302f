// The menu frame: screen and row, dispatch, row rules, backdrop, hover.
#include "presentation/menu.h"

#include "foundation/font.h"
#include "platform/volp_gl.h"
#include "presentation/menu_screens.h"
#include "presentation/render_world.h"
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"

// A static record starts zeroed, so the screen is 0 (the Main Menu) even before menu_reset runs.
menu_state_record menu_state = {};
menu_hook_table menu_hooks = {};

const char* const menu_build_date = "2012-02-09 snapshot";

// Screens 1 and 3 to 13 belong to the setup screens; until they are set
// here the Main Menu leaves their rows without effect.
menu_screen_entry menu_screens[MENU_SCREEN_COUNT] = {
    /* 0 */ {menu_main_draw, menu_main_key, menu_main_items},
    /* 1 */ {},
    /* 2 */ {menu_picker_draw, menu_picker_handle_key, menu_picker_items},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    /* 16 */ {menu_console_draw, menu_console_key, menu_console_items},
    /* 17 */ {},
    /* 18 */ {menu_quit_draw, menu_quit_key, menu_quit_items},
};

// Assigning an empty record also drops the picker's target, callback and labels and a waiting
// binding.
void menu_reset(void)
{
    menu_state = {};
    menu_state.screen = MENU_SCREEN_MAIN;
}

// Takes any number unchecked, because current_entry tests the range on use. The guard is left
// alone: a caller that wants the current key swallowed sets screen_changed itself.
void menu_set_screen(int screen, int item)
{
    menu_state.screen = screen;
    menu_state.item = item;
}

// Null for MENU_SCREEN_NONE and for numbers outside the table. An entry inside the table can still
// have null members, so callers test those as well.
static const menu_screen_entry* current_entry(void)
{
    const int s = menu_state.screen;
    return s >= 0 && s < MENU_SCREEN_COUNT ? &menu_screens[s] : nullptr;
}

void menu_draw(void)
{
    const menu_screen_entry* e = current_entry();
    if (!e)
        return;
    if (e->draw)
        e->draw();
    else
        menu_draw_backdrop();
}

void menu_handle_key(unsigned int code)
{
    // The guard is only read here, so keys stay ignored until other code clears it.
    if (menu_state.screen_changed)
        return;
    const menu_screen_entry* e = current_entry();
    if (e && e->key)
        e->key(code);
}

void menu_hover(int x, int y)
{
    // The position is passed on before the early return, so it stays current even when no row can
    // be selected.
    widget_set_mouse(x, y);
    const menu_screen_entry* e = current_entry();
    // While a binding waits for its key the mouse must not move the row away from it.
    if (!e || !e->items || menu_state.capture)
        return;
    // A negative result means no row was hit, and the old selection stays.
    const int i = widget_find_under_mouse(e->items);
    if (i >= 0)
        menu_state.item = i;
}

int menu_row_count(int screen)
{
    if (screen < 0 || screen >= MENU_SCREEN_COUNT || !menu_screens[screen].items)
        return 0;
    int n = 0;
    while (menu_screens[screen].items[n])
        n++;
    return n;
}

// Returns 1 even when the row is already at an end and stays put: with last 8, "down" on row 8
// gives 9 and is cut back to 8.
int menu_move_row(unsigned int code, int last)
{
    int& row = menu_state.item;
    if (code == menu_keys.down)
        row++;
    else if (code == menu_keys.up)
        row--;
    else
        return 0;
    if (row > last)
        row = last;
    // This test comes second, so a negative last still ends on row 0.
    if (row < 0)
        row = 0;
    return 1;
}

void menu_back_to(int parent)
{
    menu_set_screen(parent, 0);
}

void menu_draw_backdrop(void)
{
    // At a distance of 1 the view reaches exactly tx sideways and ty up and down, so the rectangle
    // fills the window at any size.
    const float tx = view_tangents.x, ty = view_tangents.y;
    widget_overlay_state();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    widget_fill_rect({0.2f, 0.2f, 0.2f, 0.5f}, -tx, -ty, tx, ty);
    // The build date in the bottom-right corner, a line ty/16 high.
    const float line = ty / 16;
    // The corner becomes the origin before scaling, so the text's right edge sits at 0. With ty
    // 0.75 a line is 0.046875 high.
    glTranslatef(tx, -ty, 0);
    glScalef(line, line, 1);
    text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1, 0, menu_build_date);
    glPopMatrix();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}
