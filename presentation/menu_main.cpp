// The Main Menu and the quit screen.
#include "foundation/font.h"
#include "platform/volp_gl.h"
#include "presentation/menu_screens.h"
#include "presentation/render_world.h"
#include "presentation/widget_input.h"

namespace {

// The order is shared with main_targets and menu_main_items: a row number indexes all three, so a
// new row must go into each at the same place.
menu_button main_buttons[] = {
    {"New Race", {}},          {"Playback Race", {}},        {"Points Series", {}},
    {"Time Trial", {}},        {"Multiplayer", {}},          {"Bike Setup", {}},
    {"Graphics/Sound Setup", {}}, {"Customize Controls", {}}, {"Quit", {}},
};
constexpr int kMainRows = 9;

// The screen each row opens.
const int main_targets[kMainRows] = {
    MENU_SCREEN_NEW_RACE, MENU_SCREEN_PLAYBACK,   MENU_SCREEN_SERIES_LIST, MENU_SCREEN_TIME_TRIAL,
    MENU_SCREEN_MULTIPLAYER, MENU_SCREEN_BIKE_SETUP, MENU_SCREEN_GRAPHICS, MENU_SCREEN_CONTROLS,
    MENU_SCREEN_QUIT,
};

}  // namespace

// The closing null is what menu_row_count stops at; without it the count would run past the array.
const widget_rect* const menu_main_items[] = {
    &main_buttons[0].rect, &main_buttons[1].rect, &main_buttons[2].rect, &main_buttons[3].rect, &main_buttons[4].rect,
    &main_buttons[5].rect, &main_buttons[6].rect, &main_buttons[7].rect, &main_buttons[8].rect, nullptr,
};

const char* const menu_quit_lines[4] = {
    "Rutvane",
    "A motocross game made from scratch by its own small team.",
    "Thanks for riding.",
    "Press any key to exit or ESC to keep playing",
};

// No rows at all: the mouse selects nothing here and any key counts.
const widget_rect* const menu_quit_items[] = {nullptr};

void menu_main_draw(void)
{
    menu_draw_backdrop();
    widget_layout l = widget_begin_menu(32, 0, -4.5f);
    for (int i = 0; i < kMainRows; i++) {
        // The button is passed by address because drawing fills its rectangle, which the hover and
        // the click test then use.
        widget_draw_label(&main_buttons[i], menu_state.item == i, l, 15, 0);
        widget_move_cursor(&l, 0, -1.375f);
    }
    widget_end();
    // The disclaimer: shown for the first 9 s of the run, fading in the tenth.
    const double t = menu_hooks.game_clock ? menu_hooks.game_clock() : 0;
    // Full until 9 s, 0.5 at 9.5 s and gone at 10 s. Without a clock t stays 0 and the text never
    // fades.
    float alpha = (float)(10 - t);
    alpha = alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
    if (alpha > 0) {
        const float lines = 40;
        widget_begin_2d(lines);
        // The view is 40 units high, so its width follows from the aspect: tangents of 1 and 0.75
        // give about 53.3, and the text is centred over that.
        const float width = lines * view_tangents.x / view_tangents.y;
        glTranslatef(0, -37, 0);
        text_draw_centered_shadow(1, 1, 1, alpha, 0, width,
                                  "Although this software depicts real objects and places, it is not");
        glTranslatef(0, -1, 0);
        text_draw_centered_shadow(1, 1, 1, alpha, 0, width,
                                  "endorsed by or affiliated with any of the subjects depicted.");
        widget_end();
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void menu_main_key(unsigned int code)
{
    // The result is not needed: after a move the code is still tested against the newly selected
    // button, and an arrow key is not expected to activate it.
    menu_move_row(code, kMainRows - 1);
    const int row = menu_state.item;
    if (!widget_button_activated(&main_buttons[row], code))
        return;
    // The row is within 0..8 here because menu_move_row clamps it only on its own keys and
    // hovering picks from the nine listed rectangles.
    const int target = main_targets[row];
    if (target == MENU_SCREEN_QUIT) {
        menu_set_screen(MENU_SCREEN_QUIT, 0);
        // The key that chose "Quit" must not also leave the quit screen.
        menu_state.screen_changed = 1;
    } else if (menu_screens[target].draw) {
        // A screen without a drawing function is skipped, so its row does nothing. The guard is
        // not set on this path.
        menu_set_screen(target, 0);
    }
}

void menu_quit_draw(void)
{
    menu_draw_backdrop();
    widget_begin_menu(25, 16.666666f, -10);
    text_draw_centered_shadow(1, 1, 1, 1, -12.5f, 12.5f, menu_quit_lines[0]);
    const float steps[3] = {1.5f, 1, 1.5f};
    for (int i = 1; i < 4; i++) {
        // The moves add up: the three lines sit 1.5, 2.5 and 4 units below the title.
        glTranslatef(0, -steps[i - 1], 0);
        text_draw_centered_shadow(1, 1, 1, 1, -12.5f, 12.5f, menu_quit_lines[i]);
    }
    widget_end();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void menu_quit_key(unsigned int)
{
    // "esc" never gets here: the frame pass closes the menu first.
    menu_state.quit_requested = 1;
}
