#pragma once
// The frame loop: one pass per displayed frame, each running the whole
// ticks of 1/128 s that bring the simulated time up to the frame's time.
#include "platform/volp_events.h"
#include "platform/volp_window.h"

// The steps that other subsystems fill in; a null hook does nothing.
struct loop_hooks {
    // Frame.
    int (*quit_requested)(void);              // the menus' quit request
    void (*fix_view)(void);                   // view mode fix-up before drawing
    void (*draw)(const volp_frame* frame);    // view, HUD, overlays, menus
    void (*sound)(void);                      // engine sounds, audio update
    int (*online)(void);                      // 1 while the network socket is open
    double (*online_tick_lag)(int* before_start); // (server tick - race tick - 1) in seconds
    void (*menu_pointer)(void);               // menu hover and drag, guard clear
    void (*end_frame)(void);                  // warp restart, terrain work, messages
    // Tick.
    void (*begin_tick)(void);                 // menu snapshot
    void (*event)(volp_event_code code, int pressed); // bindings, menus, console, editor, keys
    void (*controls)(float* control_slots);   // axis bindings, sums, bike setters or cameras
    void (*net_update)(void);
    void (*race_step)(void);
};
extern loop_hooks frame_hooks;

enum { CONTROL_SLOT_COUNT = 9 };

// Frames counted by measured time: bucket k (0..6) below 2^k ticks, 7 the rest.
struct frame_stats {
    int histogram[8];
    double min_frame;
    double max_frame;
};

struct frame_loop_state {
    double target_time; // sum of all frame times
    double run_time;    // whole ticks run so far
    double prev_time;   // platform time of the previous measurement
    double now;         // platform time of this frame's measurement
    int frame_width;
    int frame_height;
    int quit;           // a close request was pressed
    int tick_stop;      // set by the controls hook: the tick ends after the sums
    double lock_fps;    // "--lock-fps", 0 = off
    int warp;           // "--warp"
    long long frames;
    long long ticks;
    float control_slots[CONTROL_SLOT_COUNT];
    frame_stats stats;
};
extern frame_loop_state frame_loop;

// Resets the loop for a start with the configured frame size; reads the
// platform clock for the first measurement. Keeps lock_fps and warp.
void frame_loop_start(int frame_width, int frame_height);
// One frame; 0 when the loop ends (quit request, failed swap).
int frame_loop_step(volp_window* w);
// Frames until the loop ends.
void frame_loop_run(volp_window* w);

// The frame's time in seconds (sleeping while below one tick, at most
// 0.125 s, replaced offline by "--lock-fps" and "--warp").
double frame_measure_time(volp_window* w);
// One tick ending at end_time on the platform clock; the last tick of a
// frame takes every queued event.
void frame_run_tick(volp_window* w, double end_time, int last);
// The online frame-time factor for a lag d in seconds.
double frame_online_factor(double lag, int before_start);
