#pragma once
#include <cstdint>
#include <ode/ode.h>
// The 3D race scene of one frame: projection, cameras, sky box, fog, ground,
// riders, track objects, sprites, racing lines and the sun flare; and the
// loading screen. Runs on the game thread inside a begun frame.
//
// The game fills render_settings (from the settings and the command line)
// and render_input (the race as it stands) before it draws a view; nothing
// here reads the game's own records.

struct bike;
struct volp_frame;

enum {
    VIEW_SLOTS = 160,
    RIDER_MODE_LOCAL = 0,     // ridden on this machine
    RIDER_MODE_EXTERNAL = 1,  // replay and time-trial ghosts; remote riders online
    VIEWER_MODE_OUTSIDE = 0,  // bike drawing: seen from outside
    VIEWER_MODE_HIDDEN = 1,   // seen from inside, rider hidden
    VIEWER_MODE_INSIDE = 2,   // seen from inside, rider drawn
};

// The camera of the last drawn view; the engine sound and the model drawing
// read it. Axes row by row; the columns are right, up and back in world
// coordinates (the view direction is the negated third column).
struct camera_record {
    float eye[3];
    float axes[9];
    float velocity[3];  // ft/s
};
extern camera_record camera_state;

// Half extents of the view at distance 1; 2D overlays are laid out in these
// units on the plane z = -1.
struct view_tangents_record {
    float x, y;
};
extern view_tangents_record view_tangents;

// Counters of the frame, shown by the statistics overlay.
struct render_stats_record {
    int vertices;
    int triangles;
    int billboards;
    int texture_binds;
    int program_changes;
};
extern render_stats_record render_stats;

// Opacity the bike drawing draws the next rider with (1 normally).
extern float rider_draw_alpha;
// Window client size in pixels, set by the frame loop from each frame.
extern int render_window_size[2];

// What the view takes from the settings and the command line.
struct view_settings {
    float fov;                  // "Field Of View", degrees, horizontal for 4:3
    float first_person_height;  // "1st Person Height", 0..1
    float first_person_angle;   // "1st Person Angle", degrees down
    int rigid_camera;           // "Rigid 3rd person camera" Yes
    int hide_rider;             // "Hide 1st Person Rider" Yes
    float ghost_fade_distance;  // "Ghost Fade Distance", ft
    int billboard_lookahead;    // bbopt: sprites looked ahead for texture batching
    float chase_center[3];      // "--chase-center": target on the frame body
    int fugly;                  // "--fugly": no sky box
    int print_orientation;      // "--print-orientation"
    int orientation_to_log;     // set while the video stream owns standard output
    int debug_level;            // 2 ("--super-debug"): racing lines drawn
};
extern view_settings render_settings;
// The settings' current values (the command-line fields stay).
void render_settings_from_options(view_settings* s);

// The race as the view needs it, filled by the game before each view.
struct world_view_input {
    bike* const* bikes;          // VIEW_SLOTS entries (none for an empty slot), or none
    const int* rider_modes;      // VIEW_SLOTS entries, RIDER_MODE_*
    int online;                  // a network socket is open
    int own_slot;                // online: the client's race slot (VIEW_SLOTS for none)
    const float* state_age;      // online: seconds since each slot's last state, or none
    const uint8_t* out_of_race;  // per slot: out of the race by the race rules, or none
    int tick;                    // race tick
    float tick_length;           // seconds
    int start_ticks;             // the race's 5-second start wait, in ticks
    const int* standings_slots;  // slots of the live standings, leader first
    int standings_count;
    int leader_gates_passed;     // -1 without a leader
    int lap_target;              // laps of the race, 0 for none
    int half_way_lap;
};
extern world_view_input render_input;

// What later drawing fills in: riders (bike drawing), statues and the sun
// flare (track objects). Unset entries draw nothing.
struct world_draw_hooks {
    void (*draw_rider)(bike* b, int slot, const float eye[3], int viewer_mode);
    void (*draw_track_objects)(const float eye[3]);
    void (*draw_flare)(const float eye[3], const float axes[9]);
};
extern world_draw_hooks render_hooks;
// 1 (the default): what is sent before the opaque riders (sky, ground) and
// then the riders are handed to the driver's rasteriser without waiting, so
// that it works while the rest is sent (the same picture; the benchmark
// compares with 0).
extern int render_rasterise_early;

// --- Entry points -----------------------------------------------------------

void render_set_projection(float width, float height);
// Draws the scene from the eye (axes as in camera_state); viewer_slot is the
// rider seen from inside, -1 for none.
void render_world(const float eye[3], const float axes[9], int viewer_slot);
// The rider camera on an upper body: eye, axes and velocity, then the scene.
void render_view(dBodyID body, int viewer_slot);
// The chase camera on the watched bike. spectating: orbit round it at the
// orbit angle, distance and height instead of following its heading.
void render_chase_view(const bike* b, int spectating, float orbit_angle, float distance,
                       float height);
// The free camera at a position with yaw and pitch (radians).
void render_free_view(const float pos[3], float yaw, float pitch);
// The loading screen into the current frame; an empty message draws none.
void render_loading_screen(const char* message);
// For the track loader's hook: projection from the frame, then the screen.
void render_loading_screen_frame(const volp_frame* frame, const char* message);
// The title image of the loading screen ("!@title.ppm" when left 0).
extern unsigned render_title_texture;

// --- Pure parts (tests call them) -------------------------------------------

// Tangents of the view for a window size: the setting is the horizontal
// field of view of a 4:3 window.
void render_projection_tangents(float fov_degrees, float width, float height, float* tx, float* ty);
// Rider camera from a body pose (ODE position and 3x4 rotation), before the
// orientation line: eye and unpitched axes; then the pitch.
void render_rider_eye(const dReal* pos, const dReal* rot, float height_setting, float eye[3],
                      float axes[9]);
void render_pitch_axes(float axes[9], float degrees);
// The "--print-orientation" line for a race time, eye and axes.
int render_orientation_line(char* out, int size, float t, const float eye[3], const float axes[9]);
// Chase camera offset direction d (before negation) from the forward axis F
// and the velocity v (y ignored): behind the heading at walking pace,
// behind the travel at 30 ft/s and above.
void render_chase_direction(const float F[3], const float v[3], int rigid, float d[3]);
// Look-at axes from the eye to a target with world up; a target straight
// below or above keeps a valid frame.
void render_look_at(const float eye[3], const float target[3], float axes[9]);
void render_free_axes(float yaw, float pitch, float axes[9]);
// The chase camera's eye and axes from the look point, the offset direction
// (its horizontal part; a zero one keeps last_dir, which takes every usable
// one), distance, height and the floor under the eye (none: no floor).
void render_chase_eye(const float look[3], const float offset_dir[3], float distance, float height,
                      float (*floor_at)(float x, float z), float last_dir[3], float eye[3], float axes[9]);
// The chase camera on a bike: the look point is centre in its frame body;
// riding, behind its heading or travel (rigid: the heading); spectating, at
// the orbit angle. The floor is the ground's smoothed height.
void render_chase_camera(const bike* b, const float centre[3], int spectating, int rigid, float orbit_angle,
                         float distance, float height, float last_dir[3], float eye[3], float axes[9]);
// A ghost's opacity at distance D for the fade distance G.
float render_ghost_fade(float D, float G);
// The fade of every slot (1 opaque) from render_input.
void render_rider_fades(float fades[VIEW_SLOTS]);
int render_viewer_mode(int slot, int viewer_slot, int hide_rider);

// Start marshal: texture index 0..4 and walk fraction at race time t.
int render_start_marshal_stage(float t, float start_seconds, float walk_time, float* walk);
// Finish marshal: the leader's lap and the texture index 0..3.
int render_leader_lap(int gates_passed, int first_gates, int lap_gates);
int render_finish_marshal_stage(int leader_lap, int lap_target, int half_way_lap);
// All marshals from render_input: positions, textures, due checkpoints.
void render_update_marshals(void);

// Sprite keys, order and batching (the billboard list of the track).
// Key of a distance along the back vector, in 1/1024 ft, clamped to the
// integer range.
int render_sprite_key(double distance);
// Fills the scratch list with the sprites in front of the eye, farthest
// first, ended by -1; returns the count.
int render_sort_sprites(const float eye[3], const float back[3]);
// Moves like textures together where no sprite between overlaps.
void render_batch_sprites(int* list, int count, const float eye[3], const float back[3],
                          int lookahead);
