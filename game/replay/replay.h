#pragma once
#include <cstdint>
// Replays ("demos"): while a race runs every recorded rider's packed state
// is written at every tick after a short text header; a replay file plays
// back by driving the race's external riders tick by tick, and a played
// replay can be moved by whole seconds.
//
// File: "RV05 R ticks laps start\n", the track folder, then per rider
// "model|gear|bike graphics|wheel graphics|helmet\n" and "number\n"; then
// one record set per tick, R packed states of 39 bytes (26 in version 4
// files, read only). A recording begun by a restart holds tick k in set k.
struct data_file;

enum {
    REPLAY_RIDERS_MAX = 160,
    REPLAY_LINE_MAX = 1024,
    REPLAY_NUMBER_MAX = 3,
};

struct replay_rider_desc {
    const char* model; // pooled texts; none when absent
    char number[REPLAY_NUMBER_MAX + 1];
    const char* gear;
    const char* helmet;
    const char* bike_graphics;
    const char* wheel_graphics;
};

struct replay_state {
    data_file* record;       // the recording, none when not recording
    int record_riders;       // R of the recording

    data_file* play;         // the replay being played, none when none
    int riders;              // R of the replay (0 without one)
    int version;             // 4 or 5
    long long data_start;    // byte offset of the first record set
    long long play_offset;   // byte offset of the next byte to read
    const char* track;       // the replay's track folder (pooled), none without one
    replay_rider_desc desc[REPLAY_RIDERS_MAX];
    int next_desc;           // replay riders handed to the restart so far

    char to_play[1024];      // the replay to play, empty for none
    char demo_name[1024];    // "namedemo": the name the recording gets at its end

    float engine_gain[REPLAY_RIDERS_MAX]; // per slot: 1 while its records arrive
};

extern replay_state replay;

// "--accurate-skip": forward seeks run every race step.
extern int replay_accurate_skip;

// What replays need from the game around them; an unset entry does
// nothing (answers "none", "offline").
struct replay_hook_table {
    // The network client: the socket is open; this client's race entry
    // (160: warm-up or spectating) and connection slot.
    int (*online)(void);
    int (*race_entry)(void);
    int (*own_slot)(void);
    // A slot's network rider description (its four skin names); 0 when none.
    int (*net_skins)(int slot, const char** gear, const char** helmet, const char** bike_graphics,
                     const char** wheel_graphics);
    // The roost frequency, held at 0 while an accurate skip runs.
    int* roost_frequency;
    // A slot's engine sound follows its replay records (gain 0 or 1).
    void (*set_engine_gain)(int slot, float gain);
    // The menus' replay list: a recording made or renamed joins it (both
    // set, or neither).
    void (*list_add)(const char* path);
    void (*list_remove)(const char* path);
};
extern replay_hook_table replay_hooks;

// Data names of the files.
extern const char* const replay_default_name; // "@demos/default.rvdemo"
// "@" + the loaded track folder + "/lastlap.rvdemo" or "/fastlap.rvdemo"
// into buf; 0 without a loaded track.
int replay_lap_file_name(char* buf, int size, int fastest);

// Starts recording the riders of the race (a time trial's lap into the
// lastlap file, else the default recording). The file is written under a
// temporary name and takes the place of the old one only when the
// recording closes whole: a full disk or a killed program never leaves a
// cut-off recording, and the old one stays. A file that cannot be made or
// written stops the recording with one message naming it.
void demo_begin_record(void);
// Closes the recording (1 when it is in place whole, 0 when there was none
// or it failed) and gives it the "namedemo" name, if one is set
// (never over an existing file).
int demo_end_record(void);
// The replay to play (set), else in a time trial the fastlap file, else the
// default recording, opened and its header read: 1 on success. A bad header
// is refused with a message and leaves no replay riders.
int demo_open_playback(void);
void demo_close_playback(void);
// Online recording: the states of tick - 127 from the rider histories.
void demo_write_tick(void);
// Moves a played replay by seconds (negative: back). Only a replay that
// drives every bike, and not while recording; a failed seek changes nothing.
void demo_seek(float seconds);

// The replay tick of the race step and of a restart: the recording's
// record set, then, while a replay plays, the external riders' records.
void demo_record_tick(void);
void demo_play_tick(void);

// The replay to play (none or "" clears it); the "namedemo" name.
void demo_set_replay_to_play(const char* name);
void demo_set_name(const char* name);
// A recording is open (the console's "namedemo" asks).
int demo_is_recording(void);

// The next replay rider for a restart's slot of role 0; 0 when none remain.
int demo_next_rider(replay_rider_desc* out);
// No replay riders remain (a new race is being built).
void demo_clear_riders(void);

// Puts replays and the time trial into the race's hooks.
void replay_install_race_hooks(void);
// The same and the start-up, Rewind/Skip and shutdown steps (app_hooks).
void replay_wire(void);
