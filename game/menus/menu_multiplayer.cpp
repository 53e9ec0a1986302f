// Multiplayer: connect with the recent-server history, disconnect, the
// restart request and the server race's rider table.
#include <cstdio>
#include <cstring>

#include "bike/physics_world.h"
#include "foundation/font.h"
#include "foundation/msg_ring.h"
#include "game/app/app_hooks.h"
#include "game/settings/config_file.h"
#include "game/menus/menu_setup.h"
#include "game/menus/menu_setup_common.h"
#include "game/race/race.h"
#include "platform/volp_gl.h"
#include "presentation/settings_options.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"

// Index into config_server_history of the entry last fetched into the field, or -1 when not
// browsing. Index 0 is the newest entry.
int menu_server_browse = -1;

namespace {

menu_button mp_back = {"Back to Main Menu", {}};
menu_button mp_connect = {"Connect", {}};
menu_button mp_restart = {"Request Restart", {}};
constexpr int kInRace = 11, kDisconnecting = 15;

// A hook that is not set counts as being offline.
int online(void)
{
    return app_hooks.net_socket_open && app_hooks.net_socket_open();
}

int net_state(void)
{
    return menu_setup_hooks.net_state ? menu_setup_hooks.net_state() : 0;
}

char* field_text(void)
{
    return menu_option.server_name.buffer;
}

void set_field(const char* text)
{
    menu_text_field& f = menu_option.server_name;
    // The size passed is max_length + 1 to leave room for the terminator, so longer text is cut to
    // max_length characters.
    snprintf(f.buffer, (size_t)f.max_length + 1, "%s", text);
}

}  // namespace

// Puts text at the front of the history and drops the oldest entry. Empty text is ignored, and so
// is a repeat of the newest entry; a match further back is not looked for, so the same server can
// appear twice.
void menu_server_history_push(const char* text)
{
    if (!text || !*text || strcmp(text, config_server_history[0]) == 0)
        return;
    // Runs from the oldest entry down, so each one is copied onward before it is overwritten.
    for (int i = CONFIG_SERVER_HISTORY - 1; i > 0; i--)
        memcpy(config_server_history[i], config_server_history[i - 1], sizeof config_server_history[i]);
    snprintf(config_server_history[0], sizeof config_server_history[0], "%s", text);
    menu_server_browse = -1;
}

// Page up fetches older servers, page down newer ones, and other keys edit the field as ordinary
// text.
void menu_server_key(unsigned int code)
{
    menu_text_field& f = menu_option.server_name;
    if (code == menu_keys.page_up) {
        int i = menu_server_browse + 1;
        // When the field already shows the newest server, fetching entry 0 would change nothing,
        // so the first page up goes straight to entry 1.
        if (i == 0 && strcmp(config_server_history[0], field_text()) == 0)
            i = 1;
        // The range is tested before the entry is read. An empty entry marks the end of the used
        // history, and browsing stays where it was.
        if (i > CONFIG_SERVER_HISTORY - 1 || !config_server_history[i][0])
            return;
        menu_server_browse = i;
        set_field(config_server_history[i]);
    } else if (code == menu_keys.page_down) {
        if (menu_server_browse < 0)
            return;
        // Stepping down from entry 0 gives -1, which ends browsing but leaves the text of entry 0
        // in the field.
        menu_server_browse--;
        if (menu_server_browse >= 0)
            set_field(config_server_history[menu_server_browse]);
    } else {
        widget_text_key(&f, code);
        return;
    }
    // The fetched text may be shorter than the old one, so the cursor is pulled back to its end.
    const int len = (int)strlen(f.buffer);
    if (f.cursor > len)
        f.cursor = len;
}

// The order must match the row numbers 0 to 3 used by the draw and key functions.
static const widget_rect* const multiplayer_items[] = {
    &mp_back.rect, &mp_connect.rect, &mp_restart.rect, &menu_option.server_name.rect, nullptr,
};

// Draws at the current matrix position and moves it down by one unit per rider, without restoring
// the height afterwards.
static void rider_table(void)
{
    if (!menu_setup_hooks.net_rider_row)
        return;
    widget_fill_rect({0, 0, 0, 0.25f}, 0.5f, 0, 39.5f, 1);
    const char* heads[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
    // Column edges: heading i is centred between x[i] and x[i + 1], hence six values for five
    // headings. The rows below repeat these numbers and must be changed along with them.
    const float x[6] = {0.5f, 4, 8, 12, 20, 39.5f};
    for (int i = 0; i < 5; i++)
        text_draw_centered_shadow(1, 1, 1, 1, x[i], x[i + 1], heads[i]);
    int line = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        int role = 0, ping = 0;
        const char *number = "", *bike_name = "", *name = "";
        // Slots without a row, or with a role other than 5 or 1, are skipped before the move down,
        // so they leave no gap in the table.
        if (!menu_setup_hooks.net_rider_row(slot, &role, &ping, &number, &bike_name, &name) ||
            (role != 5 && role != 1))
            continue;
        glTranslatef(0, -1, 0);
        // Shades every second drawn line, counted by line and not by slot, so the stripes stay
        // even when slots are skipped.
        if (line++ & 1)
            widget_fill_rect({1, 1, 1, 0.25f}, 0.5f, 0, 39.5f, 1);
        char text[64];
        snprintf(text, sizeof text, "%d", slot);
        text_draw_centered_shadow(1, 1, 1, 1, 0.5f, 4, text);
        // Ping is held in ticks and shown in milliseconds: with a tick of 0.01 seconds, 5 ticks
        // would show as 50.
        snprintf(text, sizeof text, "%d", (int)(ping * sim_tick_length * 1000));
        text_draw_centered_shadow(1, 1, 1, 1, 4, 8, text);
        text_draw_centered_shadow(1, 1, 1, 1, 8, 12, number ? number : "");
        text_draw_centered_shadow(1, 1, 1, 1, 12, 20, bike_name ? bike_name : "");
        glTranslatef(20, 0, 0);
        text_draw_white_shadow(name ? name : "");
        // Undoes the shift to the name column, so the next row starts from the left edge again.
        glTranslatef(-20, 0, 0);
    }
}

static void multiplayer_draw(void)
{
    const int row = menu_state.item;
    widget_layout l = setup_begin("Multiplayer");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&mp_back, row == 0, l, 15, 0);
    widget_move_cursor(&l, 0, -1.375f);
    // The label is chosen anew at each draw, and the key handler asks online() again instead of
    // relying on it.
    mp_connect.label = online() ? "Disconnect" : "Connect";
    widget_draw_label(&mp_connect, row == 1, l, 15, 0);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_label(&mp_restart, row == 2, l, 15, 0);
    widget_move_cursor(&l, 5.3333335f, -2.875f);
    widget_draw_text_field(&menu_option.server_name, row == 3, l, 32, 0, 0.1875f);
    if (online() && net_state() == kInRace) {
        widget_move_cursor(&l, 16 - 20, -1.875f - 0.5f);
        rider_table();
    }
    widget_end();
}

void menu_multiplayer_key(unsigned int code)
{
    // A key that moved the row is used up here; 3 is the last row.
    if (menu_move_row(code, 3))
        return;
    switch (menu_state.item) {
    case 0:
        if (widget_button_activated(&mp_back, code))
            menu_back_to(MENU_SCREEN_MAIN);
        break;
    case 1:
        if (!widget_button_activated(&mp_connect, code))
            break;
        if (!online()) {
            menu_server_history_push(field_text());
            if (menu_setup_hooks.net_set_connect_target)
                menu_setup_hooks.net_set_connect_target(field_text());
            // The menu closes only when connecting. Both ways of disconnecting below leave this
            // screen open.
            menu_set_screen(MENU_SCREEN_NONE, 0);
        } else if (net_state() != 0) {
            // With a non-zero network state the disconnect is only requested, by changing the
            // state; with state 0 the socket is closed directly.
            if (menu_setup_hooks.net_set_state)
                menu_setup_hooks.net_set_state(kDisconnecting);
        } else {
            msg_print("Disconnected");
            if (menu_setup_hooks.net_close)
                menu_setup_hooks.net_close();
        }
        break;
    case 2:
        if (!widget_button_activated(&mp_restart, code))
            break;
        if (online() && net_state() == kInRace && menu_setup_hooks.net_send_restart)
            menu_setup_hooks.net_send_restart();
        // The menu closes even when no request was sent, for instance when offline or outside a
        // race.
        menu_set_screen(MENU_SCREEN_NONE, 0);
        break;
    case 3:
        menu_server_key(code);
        break;
    }
}

void menu_multiplayer_install(void)
{
    menu_screens[MENU_SCREEN_MULTIPLAYER] = {multiplayer_draw, menu_multiplayer_key, multiplayer_items};
}

void menu_race_setup_install(void);
void menu_series_install(void);
void menu_bike_setup_install(void);
void menu_controls_install(void);
void menu_graphics_install(void);

// Fills in the menu_screens entries of the setup menus, so it has to run before one of those
// screens is opened.
void menu_setup_install(void)
{
    menu_race_setup_install();
    menu_series_install();
    menu_bike_setup_install();
    menu_controls_install();
    menu_graphics_install();
    menu_multiplayer_install();
}
