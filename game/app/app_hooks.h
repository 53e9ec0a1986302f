#pragma once
// The steps of start-up, the frame pass and shutdown that other modules
// serve. Each module sets its own entries (its *_wire() function, called by
// app_hooks_install); an entry left null is a step the program does not do
// yet, and the README's list of what the game does not do yet names it.
// One entry per step, named after the call the step makes.

struct bike;
struct volp_window;
struct volp_frame;

// One rider of the standings as the loop reads it.
struct app_standing {
    int slot;
    int gates_passed;
};

struct app_hooks_table {
    // --- Settings file, bike setup, points series (settings module) -------
    void (*setup_apply_stability)(double stability); // start-up 6
    void (*config_read)(void);                       // start-up 9
    void (*series_load_all)(void);                   // start-up 16
    void (*series_record_event)(void);               // shutdown 3
    void (*config_write)(void);                      // shutdown 15

    // --- Audio and engine sound (sound module) ------------------------------
    int (*audio_open)(volp_window* w);                              // start-up 19; 1 when open
    int (*audio_open_readback)(int rate, int frames_per_buffer);    // "--record-audio"
    void (*audio_close)(void);                                      // shutdown 12, the fatal stop
    void (*audio_update)(void);                                     // frame step 4
    const unsigned char* (*audio_mix_now)(int* bytes);              // tick step 12
    void (*enginesound_update)(int slot, bike* b, float volume);    // frame step 4, per slot with a voice
    void (*enginesound_free_slot)(int slot);                        // start-up 10, shutdown 6
    void (*enginesound_free_tables)(void);                          // shutdown 14

    // --- Race (race module) -------------------------------------------------
    void (*race_restart)(const int* roles, int playback, int record, int race_ticks, int laps, int robot_skill);
    void (*race_step)(void);
    void (*race_reset_time_trial)(void);
    int (*race_time_trial_running)(void);
    bike* (*slot_bike)(int slot);          // none when the slot has no bike
    int (*slot_rider_mode)(int slot);      // 0 local, 1 external, 2 robot
    int (*watched_slot)(void);
    void (*set_watched_slot)(int slot);
    int (*standings_count)(void);
    app_standing (*standings_entry)(int i);
    int (*lap_target)(void);
    void (*race_free_riders)(void);        // shutdown 6: every slot's bike freed, standings 0
    void (*race_empty_slots)(int* roles);  // start-up 25: slots emptied (no bike, rider_mode 1)
    int (*race_given_roles)(int* roles);   // the running race's roles; 0 when it had none

    // --- Replays (replay module) --------------------------------------------
    // Opens the replay for playback and gives its track folder (none when it
    // cannot be read), closing the file again (start-up 24).
    const char* (*demo_track_of)(const char* path);
    void (*demo_clear_descriptions)(void); // start-up 10
    void (*demo_seek)(double seconds);     // Rewind, Skip
    void (*demo_close_all)(void);          // shutdown 7: playback closed, demo_end_record

    // --- Racing lines (computer riders) --------------------------------------
    void (*lines_save_and_clear)(void);    // shutdown 4

    // --- Network client ------------------------------------------------------
    // Start-up 13: the server, password and simulated lag and loss of the
    // command line.
    void (*net_configure)(const char* target, const char* password, double lag, int loss);
    int (*net_socket_open)(void);
    int (*net_race_entry)(void);           // 160 in warm-up or spectating
    int (*net_connect_target_set)(void);
    void (*net_update)(void);              // tick step 10
    int (*net_server_tick_estimate)(void); // 0 until the server's tick is known
    double (*net_tick_lag)(int* before_start); // frame time scaling online
    void (*net_disconnect)(void);          // shutdown 1
    void (*net_reset_offline)(void);       // shutdown 2
    void (*udp_cleanup)(void);             // shutdown 16
    void (*server_history_clear)(void);    // start-up 3

    // --- Race view (presentation) --------------------------------------------
    void (*render_set_projection)(int width, int height);
    void (*render_view)(bike* b, int slot); // rider view from the watched rider
    void (*render_world)(const float eye[3], const float axes[9], const float eye_velocity[3], int hidden_slot);
    void (*render_loading_screen)(const char* message);

    // --- HUD -----------------------------------------------------------------
    void (*hud_draw)(int slot);
    void (*hud_draw_results)(int slot);

    // --- Menus ---------------------------------------------------------------
    void (*menu_draw)(void);
    void (*menu_handle_key)(unsigned int code);
    int (*menu_quit_requested)(void);
    int (*menu_screen)(void);              // -1 none, 0 main menu, 16 console ...
    void (*menu_set_screen)(int screen, int item);
    void (*menu_set_screen_changed)(int on); // the screen-changed guard
    int (*menu_capture_active)(void);      // a binding capture under way
    void (*menu_capture_event)(unsigned int code, int pressed); // a press during the capture
    void (*menu_capture_axes)(void);       // the watch list's moved axis
    void (*menu_hover)(int x, int y);      // the widget under the cursor becomes current
    void (*menu_fill_track_choices)(void); // start-up 17 helper (none: the records are set here)

    // --- Track editor ----------------------------------------------------------
    void (*ed_draw)(void);
    int (*ed_key)(unsigned int code, int pressed); // 1 = used
    void (*ed_update)(void);
};

extern app_hooks_table app_hooks;

// Sets every entry a module of this build serves (app_main calls it before
// start-up step 1; only the first call in a process does anything, so a
// test may install, replace entries and then run app_main).
void app_hooks_install(void);
void app_hooks_reset_for_test(void);
