// New Race, Time Trial and Playback Race.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "bike/physics_world.h"
#include "foundation/msg_ring.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/command_line.h"
#include "game/menus/menu_setup.h"
#include "game/menus/menu_setup_common.h"
#include "game/race/race.h"
#include "game/replay/replay.h"
#include "game/menus/menu_lists.h"
#include "presentation/settings_options.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_input.h"
#include "presentation/widget_value.h"

// Starts with each hook null, so callers test a hook before they call it.
menu_setup_hook_table menu_setup_hooks = {};

namespace {

// Each screen has its own button objects, even where the labels are the same, because a button
// carries its own rectangle.
menu_button back_main = {"Back to Main Menu", {}};
menu_button start_button = {"Start", {}};
menu_button tt_start_button = {"Start", {}};
menu_button tt_back = {"Back to Main Menu", {}};

// Converts minutes to simulation ticks and drops any fraction. With a tick of 1/128 second, 2
// minutes would give 2 * 60 * 128 = 15360.
int race_ticks_of(double minutes)
{
    return (int)(minutes * 60 / sim_tick_length);
}

}  // namespace

// Does nothing when no socket is open, so the start functions call it unconditionally. The
// disconnect hook runs before the offline reset.
void menu_leave_online(void)
{
    if (!app_hooks.net_socket_open || !app_hooks.net_socket_open())
        return;
    if (app_hooks.net_disconnect)
        app_hooks.net_disconnect();
    if (app_hooks.net_reset_offline)
        app_hooks.net_reset_offline();
}

// ---- New Race ----

void menu_new_race_roles(int roles[RACE_SLOTS])
{
    // The menu has choices for the gates only, so the slots beyond them must be set to 0 here.
    for (int i = 0; i < RACE_SLOTS; i++)
        roles[i] = 0;
    // The choice index is the role: Empty, Human, Robot, Robot (2 stroke), Robot (4 stroke).
    for (int i = 0; i < SETTINGS_GATE_COUNT; i++) {
        const int c = widget_choice_index(&menu_option.slot[(size_t)i]);
        // An index outside 0 to 4 leaves the gate empty.
        roles[i] = c >= 0 && c <= 4 ? c : 0;
    }
}

void menu_rotate_lineup(int n)
{
    // Within the 40 gates: rotating all 160 slots would bring an empty slot
    // to gate 1 and lose gate 40's rider.
    int before[SETTINGS_GATE_COUNT];
    // The choices are copied first, because moving them in place would overwrite gates that have
    // not been moved yet. With n = 1 the choice of gate index 0 goes to 1, and that of index 39
    // wraps round to 0.
    for (int i = 0; i < SETTINGS_GATE_COUNT; i++)
        before[i] = menu_option.slot[(size_t)i].index;
    for (int i = 0; i < SETTINGS_GATE_COUNT; i++)
        menu_option.slot[(size_t)menu_ring_index(i + n, SETTINGS_GATE_COUNT)].index = before[i];
}

// The position in this table is the row number: seven fixed rows, then gate g at row 7 + g. The
// drawing and key code count the same way, so a new row has to be added in all three places. The
// gates are written out by hand and must agree with SETTINGS_GATE_COUNT.
static const widget_rect* const new_race_items[] = {
    &back_main.rect,
    &start_button.rect,
    &menu_option.track.rect,
    &menu_option.record.rect,
    &menu_option.skill.rect,
    &menu_option.minutes.rect,
    &menu_option.laps.rect,
#define G(i) &menu_option.slot[i].rect
    G(0), G(1), G(2), G(3), G(4), G(5), G(6), G(7), G(8), G(9), G(10), G(11), G(12), G(13),
    G(14), G(15), G(16), G(17), G(18), G(19), G(20), G(21), G(22), G(23), G(24), G(25), G(26),
    G(27), G(28), G(29), G(30), G(31), G(32), G(33), G(34), G(35), G(36), G(37), G(38), G(39),
#undef G
    nullptr,
};

static void new_race_draw(void)
{
    const int row = menu_state.item;
    widget_layout l = setup_begin("New Race");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&back_main, row == 0, l, 15, 0);
    widget_move_cursor(&l, 0, -1.375f);
    setup_draw_green(&start_button, row == 1, l, 15);
    // Moves right of the two buttons and back up one row, so that the track row is level with the
    // back button.
    widget_move_cursor(&l, 15.5f, 1.375f);
    widget_draw_choice(&menu_option.track, row == 2, l, 27.166668f, 0, 0.375f);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_choice(&menu_option.record, row == 3, l, 27.166668f, 0, 0.375f);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_choice(&menu_option.skill, row == 4, l, 27.166668f, 0, 0.375f);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_slider(&menu_option.minutes, row == 5, l, 27.166668f, 0, 0.375f);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_slider(&menu_option.laps, row == 6, l, 27.166668f, 0, 0.375f);
    widget_end();

    // The gates in a second frame, two columns of 20.
    l = widget_begin_menu(42, 4.6666665f, -13.5f);
    for (int col = 0; col < 2; col++) {
        for (int k = 0; k < 20; k++) {
            // Gates run down the first column and then the second: col 1, k 3 is gate index 23,
            // which is row 30.
            const int g = col * 20 + k;
            widget_draw_choice(&menu_option.slot[(size_t)g], row == 7 + g, l, 18.666666f, 0, 0.33f);
            widget_move_cursor(&l, 0, -1.375f);
        }
        // Goes back up the 20 rows just drawn, 27.5 units, and across to the second column.
        widget_move_cursor(&l, 28, 20 * 1.375f);
    }
    widget_end();
}

// The "Track" row of New Race and Time Trial: the picker, or a step.
static void track_row_key(unsigned int code)
{
    // The picker gets the first look at the key; only a key it does not claim steps the choice.
    if (menu_picker_key(&menu_option.track, code))
        menu_picker_open(&menu_option.track, "Choose Track", nullptr);
    else
        widget_choice_key(&menu_option.track, code);
}

// Closes the menu, reads the gate roles, leaves any online session and then restarts the race with
// the values from the menu.
static void new_race_start(void)
{
    menu_set_screen(MENU_SCREEN_NONE, 0);
    int roles[RACE_SLOTS];
    menu_new_race_roles(roles);
    menu_leave_online();
    if (app_hooks.race_restart)
        app_hooks.race_restart(roles, 0, widget_choice_index(&menu_option.record),
                               race_ticks_of(widget_slider_value(&menu_option.minutes)),
                               (int)widget_slider_value(&menu_option.laps), widget_choice_index(&menu_option.skill));
    // The roles were copied out before this, so the race just started keeps its lineup and the
    // shifted one shows up in the menu for the next start.
    if (app_flags.rotate_lineup)
        menu_rotate_lineup(app_flags.rotate_lineup);
}

static void new_race_key(unsigned int code)
{
    // The last row is 7 + 40 - 1 = 46, the last gate.
    if (menu_move_row(code, 7 + SETTINGS_GATE_COUNT - 1))
        return;
    const int row = menu_state.item;
    switch (row) {
    case 0:
        if (widget_button_activated(&back_main, code))
            menu_back_to(MENU_SCREEN_MAIN);
        break;
    case 1:
        if (widget_button_activated(&start_button, code))
            new_race_start();
        break;
    case 2:
        track_row_key(code);
        break;
    case 3:
        widget_choice_key(&menu_option.record, code);
        break;
    case 4:
        widget_choice_key(&menu_option.skill, code);
        break;
    case 5:
        widget_slider_key(&menu_option.minutes, code);
        break;
    case 6:
        widget_slider_key(&menu_option.laps, code);
        break;
    default:
        // Rows 7 and up are the gates, so row 7 is slot 0. This relies on menu_move_row keeping
        // the row within the limit given above.
        widget_choice_key(&menu_option.slot[(size_t)(row - 7)], code);
        break;
    }
}

// ---- Time Trial ----

static const widget_rect* const time_trial_items[] = {
    &tt_back.rect,
    &tt_start_button.rect,
    &menu_option.track.rect,
    &menu_option.ghost_fade_distance.rect,
    &menu_option.time_trial_abort.rect,
    nullptr,
};

// The track row is the same setting object as on New Race, so a choice made on one screen also
// holds on the other.
static void time_trial_draw(void)
{
    const int row = menu_state.item;
    widget_layout l = setup_begin("Time Trial");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&tt_back, row == 0, l, 15, 0);
    widget_move_cursor(&l, 0, -1.375f);
    setup_draw_green(&tt_start_button, row == 1, l, 15);
    widget_move_cursor(&l, 0.33f, -1.375f);
    widget_draw_choice(&menu_option.track, row == 2, l, 41.99667f, 0, 0.4f);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_slider(&menu_option.ghost_fade_distance, row == 3, l, 41.99667f, 0, 0.4f);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_choice(&menu_option.time_trial_abort, row == 4, l, 41.99667f, 0, 0.4f);
    widget_end();
}

static void time_trial_key(unsigned int code)
{
    if (menu_move_row(code, 4))
        return;
    switch (menu_state.item) {
    case 0:
        if (widget_button_activated(&tt_back, code))
            menu_back_to(MENU_SCREEN_MAIN);
        break;
    case 1:
        if (widget_button_activated(&tt_start_button, code)) {
            // Same order as in New Race: the menu closes and the online session ends before the
            // race restarts.
            menu_set_screen(MENU_SCREEN_NONE, 0);
            menu_leave_online();
            // No role array is passed here. The skill still comes from the New Race setting, as
            // this screen has no row for it.
            if (app_hooks.race_restart)
                app_hooks.race_restart(nullptr, 0, 0, 0, 1000, widget_choice_index(&menu_option.skill));
        }
        break;
    case 2:
        track_row_key(code);
        break;
    case 3:
        widget_slider_key(&menu_option.ghost_fade_distance, code);
        break;
    case 4:
        widget_choice_key(&menu_option.time_trial_abort, code);
        break;
    }
}

// ---- Playback Race ----

namespace {

menu_button pb_back = {"Back to Main Menu", {}};
menu_button pb_prev = {"Prev Page", {}};
menu_button pb_next = {"Next Page", {}};
// The labels point into the names held by demo_list and are not copies, so they go stale when the
// list changes. Both the draw and key functions call pb_fill first to renew them.
menu_button pb_entries[MENU_PICKER_ENTRIES];
int pb_page;
// Rows 0 to 2 are back, mode and previous page. With 20 entries per page these take rows 3 to 22,
// and the next page button is row 23.
constexpr int kPbFirst = 3, kPbNext = kPbFirst + MENU_PICKER_ENTRIES;

int pb_pages(void)
{
    const int n = (int)demo_list.size();
    // Rounds up: 41 replays at 20 per page give (41 + 19) / 20 = 3 pages. An empty list still
    // counts as one page.
    const int p = (n + MENU_PICKER_ENTRIES - 1) / MENU_PICKER_ENTRIES;
    return p < 1 ? 1 : p;
}

// Brings the page into range and points the entry buttons at its replays. The clamping covers a
// list that has shrunk as well as the page buttons, which step without checking.
void pb_fill(void)
{
    if (pb_page >= pb_pages())
        pb_page = pb_pages() - 1;
    if (pb_page < 0)
        pb_page = 0;
    for (int k = 0; k < MENU_PICKER_ENTRIES; k++) {
        const size_t i = (size_t)(pb_page * MENU_PICKER_ENTRIES + k);
        pb_entries[k].label = i < demo_list.size() ? demo_list[i].name.c_str() : nullptr;
        // Entries past the end of the list have a null label, which the rest of this screen takes
        // to mean a blank row, and their rectangle is unset.
        if (!pb_entries[k].label)
            setup_unset(&pb_entries[k].rect);
    }
}

// pb_fill uses the entries from the top without gaps, so the first null label ends the count. It
// must have run for the current page.
int pb_page_entries(void)
{
    int c = 0;
    while (c < MENU_PICKER_ENTRIES && pb_entries[c].label)
        c++;
    return c;
}

}  // namespace

// Returns the first gate set to Human, which is choice 1, or gate 0 when there is none.
int menu_playback_human_slot(void)
{
    for (int i = 0; i < SETTINGS_GATE_COUNT; i++)
        if (widget_choice_index(&menu_option.slot[(size_t)i]) == 1)
            return i;
    return 0;
}

// Ignores case, as the replay list does when it matches names. A null name is not the recording
// file.
int menu_is_recording_file(const char* name)
{
    return name && strcasecmp(name, replay_default_name) == 0;
}

int menu_playback_page(void)
{
    return pb_page;
}

// The entries are written out by hand, so a change to MENU_PICKER_ENTRIES needs a matching change
// here or the row numbers no longer fit.
static const widget_rect* const playback_items[] = {
    &pb_back.rect, &menu_option.playback_mode.rect, &pb_prev.rect,
    &pb_entries[0].rect, &pb_entries[1].rect, &pb_entries[2].rect, &pb_entries[3].rect, &pb_entries[4].rect,
    &pb_entries[5].rect, &pb_entries[6].rect, &pb_entries[7].rect, &pb_entries[8].rect, &pb_entries[9].rect,
    &pb_entries[10].rect, &pb_entries[11].rect, &pb_entries[12].rect, &pb_entries[13].rect, &pb_entries[14].rect,
    &pb_entries[15].rect, &pb_entries[16].rect, &pb_entries[17].rect, &pb_entries[18].rect, &pb_entries[19].rect,
    &pb_next.rect, nullptr,
};

static void playback_draw(void)
{
    pb_fill();
    const int row = menu_state.item;
    widget_layout l = setup_begin("Playback Race");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&pb_back, row == 0, l, 15, 0);
    widget_move_cursor(&l, 21.993334f, 0);
    widget_draw_choice(&menu_option.playback_mode, row == 1, l, 20.333334f, 0, 0.5f);
    // Takes back the shift made for the mode choice, leaving the cursor 0.33 right of the margin.
    widget_move_cursor(&l, -21.993334f + 0.33f, -2);
    widget_draw_label(&pb_prev, row == 2, l, 41.99667f, 0);
    for (int k = 0; k < MENU_PICKER_ENTRIES; k++) {
        // The cursor moves down for blank entries too, which keeps the next page button at the
        // same height on a short last page.
        widget_move_cursor(&l, 0, -1.25f);
        if (pb_entries[k].label)
            widget_draw_toggle(&pb_entries[k], row == kPbFirst + k, l, 41.99667f, 0, k);
        else
            setup_unset(&pb_entries[k].rect);
    }
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_label(&pb_next, row == kPbNext, l, 41.99667f, 0);
    widget_end();
}

// Starts the race with a replay. Unless the mode is "Race Against", the roles stay all 0 and
// nothing is recorded.
static void playback_start(const char* path)
{
    int roles[RACE_SLOTS] = {};
    int record = 0;
    if (widget_choice_index(&menu_option.playback_mode) == 1) {
        // "Race Against": the player rides in the first Human gate's slot.
        roles[menu_playback_human_slot()] = 1;
        record = widget_choice_index(&menu_option.record);
        // Recording writes to the default replay name, so it is switched off when that same file
        // is the one being played.
        if (record && menu_is_recording_file(path)) {
            msg_print("Can't record and play from same file - recording disabled");
            record = 0;
        }
    }
    menu_set_screen(MENU_SCREEN_NONE, 0);
    menu_leave_online();
    // The replay is set only for the duration of the restart call and cleared right after, so it
    // does not carry over to a later race start.
    demo_set_replay_to_play(path);
    if (app_hooks.race_restart)
        app_hooks.race_restart(roles, 1, record, 0, 10, widget_choice_index(&menu_option.skill));
    demo_set_replay_to_play(nullptr);
}

static void playback_key(unsigned int code)
{
    pb_fill();
    // Taken before the move, to tell below whether the row went down or up.
    const int before = menu_state.item;
    if (menu_move_row(code, kPbNext)) {
        const int c = pb_page_entries();
        int& it = menu_state.item;
        // Skips the blank rows of a short page. With 5 replays on it, rows 3 to 7 are used: moving
        // down from 7 lands on 8 and goes on to 23, and moving up from 23 lands on 22 and goes
        // back to 7. With no replays, moving up ends on the previous page button, row 2.
        if (it >= kPbFirst + c && it < kPbNext)
            it = it > before ? kPbNext : (c > 0 ? kPbFirst + c - 1 : 2);
        return;
    }
    const int row = menu_state.item;
    if (row == 0) {
        if (widget_button_activated(&pb_back, code))
            menu_back_to(MENU_SCREEN_MAIN);
    } else if (row == 1) {
        widget_choice_key(&menu_option.playback_mode, code);
    } else if (row == 2 || row == kPbNext) {
        if (widget_button_activated(row == 2 ? &pb_prev : &pb_next, code)) {
            // May step to -1 or past the last page; the pb_fill call that follows brings it back
            // into range, so the buttons stop at both ends.
            pb_page += row == 2 ? -1 : 1;
            pb_fill();
        }
    } else {
        const int k = row - kPbFirst;
        // Turns the row into an index in the whole list: on page 2, counted from 0, row 5 is k = 2
        // and so index 42.
        const size_t i = (size_t)(pb_page * MENU_PICKER_ENTRIES + k);
        if (pb_entries[k].label && i < demo_list.size() && widget_button_activated(&pb_entries[k], code)) {
            // A copy of the path, so the string stays valid through playback_start even if
            // demo_list changes meanwhile.
            const std::string path = demo_list[i].path;
            playback_start(path.c_str());
        }
    }
}

// Each screen gets its draw function, key function and row table, in that order.
void menu_race_setup_install(void)
{
    menu_screens[MENU_SCREEN_NEW_RACE] = {new_race_draw, new_race_key, new_race_items};
    menu_screens[MENU_SCREEN_TIME_TRIAL] = {time_trial_draw, time_trial_key, time_trial_items};
    menu_screens[MENU_SCREEN_PLAYBACK] = {playback_draw, playback_key, playback_items};
}
