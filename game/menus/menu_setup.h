#pragma once
// The setup screens the Main Menu opens: New Race, Time Trial, Playback
// Race, the Points Series list and event screens, Bike Setup with its two
// sub-screens, Customize Controls, Graphics/Sound Setup, Advanced Graphics
// Setup and Multiplayer. They live in the game because every start runs the
// race restart; menu_setup_install puts them into the menu's screen table.
#include "presentation/widget_types.h"

struct points_series;
struct volp_window;

// What the screens need of the network client; an unset entry answers
// "offline" and does nothing.
struct menu_setup_hook_table {
    int (*net_state)(void);              // connection state, 11 in the race, 0 none
    void (*net_set_state)(int state);    // 15: the client's own orderly disconnect
    void (*net_close)(void);             // socket closed, network state and server rules reset
    int (*net_send_restart)(void);       // the restart-request datagram; 1 when sent
    void (*net_set_connect_target)(const char* server); // the frame loop connects to it
    // The rider table: a slot's network role (5 remote, 1 the player), its
    // ping in ticks, number, bike and name; 0 when the slot has none.
    int (*net_rider_row)(int slot, int* role, int* ping_ticks, const char** number, const char** bike,
                         const char** name);
    void (*description_changed)(void);  // the rider's description is sent again
    int* roost_frequency;                // the live roost frequency
    int (*gl_has_fbo)(void);             // capabilities at start-up
    int (*gl_has_shaders)(void);
    int (*set_display_mode)(int width, int height, int flags); // 512 fullscreen
    // The window whose keys and axes a capture reads (none: the game's).
    volp_window* (*window)(void);
};
extern menu_setup_hook_table menu_setup_hooks;

void menu_setup_install(void);
// Links the screens to the network client (after its own wiring).
void menu_setup_wire(void);

// Leaves an online race before a start: the disconnect, the socket closed,
// the network state reset (nothing offline).
void menu_leave_online(void);

// New Race: slot roles 0..39 from the gate choices, 40..159 empty.
void menu_new_race_roles(int roles[160]);
// The line-up after a start: gate i's choice moves to gate (i + n) mod 40.
void menu_rotate_lineup(int n);

// The roles of a series event (index = the series' completed count); 0
// when every event is done. Entrants past the grid table take the free
// slots after it.
int menu_series_event_roles(const points_series* s, int roles[160]);
int menu_series_start_event(void);
int series_cmp_standings(int total_a, int place_a, int total_b, int place_b);

// Playback: the role of the first "Human" gate's slot (slot 0 when none).
int menu_playback_human_slot(void);
// 1 when name is the recording file (data names match without regard to case).
int menu_is_recording_file(const char* name);

// Multiplayer: the history update a connect makes.
void menu_server_history_push(const char* text);
void menu_server_key(unsigned int code);
extern int menu_server_browse;

// Controls capture.
void menu_watch_pots(control_binding* binding);
void menu_capture_event(unsigned int code, int pressed);
void menu_capture_axes(void);
// The value text a binding row shows.
void menu_binding_text(const control_binding* b, int capturing, char* out, int size);

// Bike setup.
void menu_on_bike_model_changed(int index);
