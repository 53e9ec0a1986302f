#pragma once
// What one frame and one tick of the game do, in order, on top of the loop
// (frame_loop.h): the view-mode fix-up, the view with its overlays, the
// engine sounds, the menu pointer, the tick's events (menus, console,
// editor, function keys), the controls to the local bike or the spectator
// cameras, the network step and the race step, the warp restart, the
// background ground work and the message expiry. Other modules serve their
// steps through app_hooks (app_hooks.h).
#include <cstdio>

#include "platform/volp_events.h"

struct volp_frame;
struct volp_window;

enum view_mode_value {
    VIEW_RIDER = 0,
    VIEW_EDITOR = 2,
    VIEW_CHASE = 3,
    VIEW_FREE = 4,
    VIEW_LOADING = 5, // no track loaded: the title picture
};

enum { SLOT_COUNT = 160, MENU_NONE = -1, MENU_MAIN = 0, MENU_CONSOLE = 16 };

struct orbit_camera_state {
    float angle = 0;     // radians
    float distance = 10; // feet
    float height = 5;
};

struct free_camera_state {
    float pos[3] = {0, 0, 0};
    float yaw = 0, pitch = 0;
    float yaw_rate = 0, pitch_rate = 0;
    float speed = 0;
};

struct frame_pass_state {
    int view_mode = VIEW_RIDER;
    int paused = 0;
    int riding = 0;              // the watched slot's rider is local
    // From the command line.
    int show_hud = 1;
    int show_pause = 1;
    int glfinish = 0;
    int record_video = 0;
    int editor_allowed = 0;
    int warp = 0;
    FILE* audio_capture = nullptr; // "--record-audio" file, none
    float chase_center[3] = {0.0f, 2.52f, 0.52f};
    int video_mode_windowed = 0; // the Video Mode in use is "Windowed"
    // Cameras.
    orbit_camera_state orbit;
    free_camera_state free_cam;
    float chase_dir[3] = {0, 0, 1}; // last chase direction that could be normalised
    // Menus: the screen the tick noted, the mouse button, the hover.
    int menu_snapshot = MENU_NONE;
    int mouse_button = 0;
    int hover_x = -1, hover_y = -1;
    int cursor_x = 0, cursor_y = 0;
    int prev_cursor_x = 0, prev_cursor_y = 0;
    // The video stream ended (standard output closed).
    int video_closed = 0;
    long long video_frames = 0;
    // Counted for the tests: frames that drew the title picture.
    long long title_frames = 0;
};
extern frame_pass_state frame_pass;

// The menu screen when no menu module serves it (-1 none, 0 main menu).
extern int frame_menu_screen_fallback;
int frame_menu_screen(void);
void frame_menu_set_screen(int screen, int item);

// Points the loop's hooks at the steps below.
void frame_pass_install(void);

// Frame steps.
void frame_fix_view(void);
void frame_draw(const volp_frame* f);
void frame_sound(void);
void frame_menu_pointer(void);
void frame_end(void);
// Tick steps.
void frame_begin_tick(void);
void frame_event(volp_event_code code, int pressed);
void frame_controls(float* control_slots);
void frame_race_step(void);

// The watched slot's bike, none without a race.
struct bike;
bike* frame_watched_bike(void);
int frame_track_loaded(void);

// TAB: 0 -> 3 (or 2 with "--editor"), 3 -> 4, 4 -> 0, 2 -> 3, 5 stays.
int view_next_mode(int mode, int editor_allowed);
// Leaving the editor: the ground brought up to date, every bike lifted clear.
void view_leave_editor(void);
// Previous Bike (-1) / Next Bike (+1) within the live standings.
int view_step_watched(int watched, int direction, const int* standings_slots, int count);

// Warp: 1 when the leader's completed laps reach the lap target. A target
// of 0 or less, or no standings, never restarts (the race would restart
// every frame).
int warp_leader_done(int standings_count, int leader_gates, int first_lap_gates, int lap_gates,
                     int lap_target);
// The slot roles rotate by one: the role of slot i moves to slot (i + 1) mod n.
void warp_rotate_roles(int* roles, int n);
// The roles the race was built with (race restarts note them here).
extern int frame_slot_roles[SLOT_COUNT];

// Spectator cameras, one tick each.
void orbit_camera_tick(orbit_camera_state* c, const float* control_slots);
void free_camera_tick(free_camera_state* c, const float* control_slots, int follow, const float* body_pos,
                      const float* body_vel, int paused);

// Screenshots: "@screenshot%03d.png" numbered one past the highest
// existing; "Saved ..." announced. The number of the next one.
void screenshot_save(void);
int screenshot_next_number(const char* const* names);
void screenshot_reset_counter(void);
// The current frame to standard output as one P6 image (rows top down).
void video_capture_stream(int width, int height);
// Where the video goes (standard output; tests replace it).
extern FILE* video_stream_out;
