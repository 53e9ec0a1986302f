#pragma once
// What the race calls in the parts of the game built around it: replays and
// the time trial, the network client, engine sounds, roost, the computer
// riders' line store and controller, the points series and the free camera.
// A null entry does nothing (a null query answers "no", "offline", "none").
struct bike;

// What a rider is made from: number, bike model and the four skins (any may
// be none).
struct race_rider_desc {
    const char* number;
    const char* model;
    const char* gear;
    const char* helmet;
    const char* bike_graphics;
    const char* wheel_graphics;
};

struct race_hook_table {
    // Points series: record a finished event (restart, race end).
    void (*series_record_event)(void);

    // Engine sound of a slot.
    void (*enginesound_create)(int slot, bike* b);
    void (*enginesound_free)(int slot);

    // Roost spray.
    void (*roost_emit)(bike* b, int simulated);
    void (*roost_update)(void);
    void (*roost_clear)(void);

    // Racing lines: save and clear the store of the loaded track; load the
    // lines for a skill; prune and analyse them; reset every last-pick tick.
    void (*lines_save_and_clear)(void);
    void (*lines_load)(int skill);
    void (*lines_analyse)(void);
    void (*lines_reset_picks)(void);

    // Computer riders and gate progress (gate progress calls
    // race_update_standings after each passage).
    void (*follow_line)(bike* b);
    void (*set_personality)(bike* b, const char* name);
    void (*gate_progress)(bike* b);

    // Replays. open_playback opens the replay chosen for playback and gives
    // its track folder (1 when it opened); next_rider gives the next replay
    // rider's description (1 while one remains).
    int (*open_playback)(const char** track_dir);
    void (*close_playback)(void);
    void (*begin_record)(void);
    void (*end_record)(void);
    int (*next_replay_rider)(race_rider_desc* out);
    void (*clear_replay_riders)(void);
    int (*replay_riders_waiting)(void);
    // The tick's records (race step 12) and the first tick of a restart.
    void (*replay_tick)(void);
    void (*replay_first_tick)(void);

    // Time trial: note the completed laps before the tick, the lap
    // bookkeeping after it.
    void (*time_trial_before_tick)(void);
    void (*time_trial_after_tick)(void);

    // Network client. online: the socket is open. net_roles: the client's
    // role array, recognised by identity. race_entry: 160 when this client
    // is not in the race (spectator, warm-up).
    int (*online)(void);
    const int* net_roles;
    int (*race_entry)(void);
    int (*own_slot)(void);
    int (*update_age)(int slot);  // ticks since the slot's last update
    int (*net_start_tick)(void);
    const char* (*net_track_dir)(void);
    int (*net_rider_desc)(int slot, race_rider_desc* out);
    // Places an external rider from its history (race step 1).
    void (*place_external)(int slot, bike* b, int in_race);
    void (*save_velocities)(bike* b);
    void (*restore_velocities)(bike* b);

    // The free camera goes to the watched bike at a restart.
    void (*place_free_camera)(float x, float y, float z);
    // The console's "forcereload" and the editor's ground edits.
    int reload_requested;
    int (*practice)(void);  // "--practice": every robot is a "tester"
    int no_arcade;  // the server's rule: arcade physics off
};
extern race_hook_table race_hooks;

// The player's own rider from the settings (the model's own skin prefix,
// "kx125-", into bike_prefix).
#include <cstddef>
void race_player_desc(race_rider_desc* d, char* bike_prefix, size_t prefix_size);
