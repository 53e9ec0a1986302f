#pragma once
// Loading and freeing the track: the ground, the timing gates, the roost
// billboard pool, the flag marshals, the billboards, the statues, the
// lighting and the map, the statue grid and the track hash, in that order.

struct volp_window;
struct volp_frame;

// What the loader takes from above: the window to show the loading screen
// in and how to draw it (the race view's; without it the frame is only
// cleared), the "Terrain Rendering Method" setting and the editor.
struct track_load_hooks {
    volp_window* window;  // none: no loading screen
    void (*draw_loading_screen)(const volp_frame* frame, const char* message);
    int render_method;    // RENDER_METHOD_*
    int editor_mode;      // "--editor"
    void (*editor_init)(void);
    void (*editor_free)(void);
};
extern track_load_hooks track_loader;

// Loads the track folder `dir`, which must be a folder of the track list
// (the list is built anew when it does not hold it). 1 when the track
// loaded; 0 when the folder is not a track or its ground failed, with
// track_dir and track_title none.
int track_load(const char* dir);
// Why the last track_load gave 0, as its messages said it (joined by
// "; "); "" after a load that worked.
const char* track_load_failure(void);
// Releases what track_load built; a second call does nothing more.
void track_free(void);

// Seconds each step of the last track_load took (the benchmark prints them).
enum { TRACK_LOAD_STEPS_MAX = 16 };
struct track_load_step {
    const char* what;
    double seconds;
};
struct track_load_profile_state {
    track_load_step steps[TRACK_LOAD_STEPS_MAX];
    int count;
};
extern track_load_profile_state track_load_profile;
