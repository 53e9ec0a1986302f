#pragma once
#include "presentation/widget_draw.h"
// The menu screens over the race view: the current screen and row, the
// drawing and key dispatch the frame pass calls, the common row rules, the
// backdrop, the mouse hover, the list picker, the Main Menu, the console
// screen and the quit screen. Each screen is an entry of menu_screens (its
// drawing, its keys and its rows); a screen without an entry is not built
// and the Main Menu does not open it.

enum menu_screen_number {
    MENU_SCREEN_NONE = -1,
    MENU_SCREEN_MAIN = 0,
    MENU_SCREEN_NEW_RACE = 1,
    MENU_SCREEN_PICKER = 2,
    MENU_SCREEN_PLAYBACK = 3,
    MENU_SCREEN_SERIES_LIST = 4,
    MENU_SCREEN_SERIES_EVENT = 5,
    MENU_SCREEN_TIME_TRIAL = 6,
    MENU_SCREEN_BIKE_SETUP = 7,
    MENU_SCREEN_SUSPENSION = 8,
    MENU_SCREEN_STABILITY = 9,
    MENU_SCREEN_CONTROLS = 10,
    MENU_SCREEN_GRAPHICS = 11,
    MENU_SCREEN_ADVANCED_GRAPHICS = 12,
    MENU_SCREEN_MULTIPLAYER = 13,
    MENU_SCREEN_CONSOLE = 16,
    MENU_SCREEN_QUIT = 18,
    MENU_SCREEN_COUNT = 19,
};

enum { MENU_PICKER_ENTRIES = 20, MENU_PICKER_ROWS = MENU_PICKER_ENTRIES + 3 };

struct menu_screen_entry {
    void (*draw)(void);
    void (*key)(unsigned int code);
    // The rows' rectangles in row order, null-terminated; the row index is
    // the position in this list. The screen's drawing fills them.
    const widget_rect* const* items;
};
extern menu_screen_entry menu_screens[MENU_SCREEN_COUNT];

struct menu_state_record {
    int screen;          // MENU_SCREEN_*
    int item;            // selected row, 0 whenever a screen is entered
    int screen_changed;  // the guard: keys are ignored while set
    int quit_requested;  // the quit screen took a key: the program ends
    control_binding* capture;  // a binding waiting for its key, none
    int description_changed;   // the rider's description changed (multiplayer resends it)
    // The picker.
    int picker_return;
    menu_choice* picker_target;
    void (*picker_callback)(int index);
    const char* picker_title;
    int picker_page;
    menu_button picker_entries[MENU_PICKER_ENTRIES];
};
extern menu_state_record menu_state;

// What the menus reach in the game: the console's line and keys, the game
// clock. A null entry stands for none.
struct menu_hook_table {
    menu_text_field* console_field;
    void (*console_key)(unsigned int code, int pressed);
    int (*console_scroll)(void);
    double (*game_clock)(void);
};
extern menu_hook_table menu_hooks;

// Screen 0, row 0 and every flag clear (start-up and tests).
void menu_reset(void);
void menu_set_screen(int screen, int item);

// Draws the current screen (nothing for none).
void menu_draw(void);
// One pressed key event for the current screen; ignored while the guard is set.
void menu_handle_key(unsigned int code);
// The row under the cursor (window pixels) becomes the selected row.
void menu_hover(int x, int y);
int menu_row_count(int screen);

void menu_draw_backdrop(void);

// The common row rules: "down" and "up" move the row within 0..last.
// 1 when the key was one of them.
int menu_move_row(unsigned int code, int last);
// A "Back to" button: row 0 and the parent screen.
void menu_back_to(int parent);

// The picker over a choice, its title and what a chosen entry does (none:
// menu_picker_set_option).
void menu_picker_open(menu_choice* choice, const char* title, void (*callback)(int index));
void menu_picker_set_option(int index);
int menu_picker_pages(void);
// 1 when an activating key (enter, keypad enter, space, a left click
// inside) should open the picker over this choice.
int menu_picker_key(const menu_choice* choice, unsigned int code);

// The build date on the backdrop, and the quit screen's notice.
extern const char* const menu_build_date;
extern const char* const menu_quit_lines[4];

// Non-negative remainder (ring indexes).
inline int menu_ring_index(int i, int n)
{
    int r = i % n;
    return r < 0 ? r + n : r;
}
