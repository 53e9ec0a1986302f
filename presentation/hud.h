#pragma once
// The HUD over the race view: the rider-view elements (tachometer, shifter,
// pit board, warning bar, online name, lean arc, track map, start text) and
// the results table with the text lines drawn over every view. The game
// fills hud_input from the race before each frame; the HUD only reads it
// (its finished query only looks), so hiding the HUD changes no race.

struct bike;

enum { HUD_SLOTS = 160, HUD_WARNING_CHARS = 1024, HUD_RENDER_COUNTERS = 6 };

struct hud_standing {
    int slot;
    int gates;  // gates passed
    int tick;   // tick of the last gate passed (with any time penalty)
};

struct hud_race_input {
    bike* const* bikes;  // HUD_SLOTS entries, none for an empty slot
    const hud_standing* live;
    int live_count;
    const hud_standing* final_standings;
    int final_count;
    int results_final;
    int tick, start_tick;
    int race_ticks;  // time limit, 0 for none
    int laps;
    float tick_length;
    int first_lap_gates, lap_gates;
    int time_trial, time_trial_last_ticks, time_trial_best_ticks;
    int online, local_slot, watched_slot;
    int server_tick_estimate;
    const char* series_event;  // the points-series event's name, none outside one
    const char* track_title;
    unsigned map_texture;  // 0 without a map
    float extent;          // ground extent E
    int lean_indicator;    // "Lean Indicator" is "Yes"
    int draw_fps, draw_time, draw_ping, draw_render_stats;
    double* frame_max;  // the frame loop's frame-time statistics, reset by each results call
    double* frame_min;
    // The race's queries on one rider's progress (all read only).
    int (*gate_tick)(const bike* b, int n);
    int (*gates_passed)(const bike* b);
    int (*laps_completed)(const bike* b);
    float (*lap_time)(const bike* b, int n);  // seconds; n < 0 the last completed lap
    int (*best_lap)(const bike* b, int* ticks);
    int (*is_finished)(const bike* b);
    const char* (*rider_name)(int slot);  // none when unknown
    int (*ping_ticks)(int slot);
};
extern hud_race_input hud_input;

// Pictures drawn in place of "@tach.png", "@shifter.png" and "@pitboard.png"
// (tests); 0 draws the named picture.
extern unsigned hud_textures[3];

// Render counters' running maxima (ground and model polygons, billboards,
// decals, texture and shader changes), kept for the whole run, and whether
// the lines show.
extern int hud_render_max[HUD_RENDER_COUNTERS];
extern int hud_render_stats_on;
// The lines on ("renderstats"), the frame's counters at 0.
void hud_render_stats_show(void);

void hud_draw(int slot);
void hud_draw_results(int watched_slot);
void hud_draw_lean_indicator(const bike* b);
void hud_draw_arc(float a0, float a1, float r_in, float r_out, const float in_rgba[4], const float out_rgba[4]);
void hud_race_length_text(char* buffer, int size);

// --- Pure parts ------------------------------------------------------------

// Position of the slot in the standings (0-based), the count when absent.
int hud_position(const hud_standing* s, int count, int slot);
// Gap of entry p in ticks: positive lead for the leader over the second,
// negative deficit to the entry ahead for the others; 0 with fewer than two.
int hud_gap_ticks(const hud_standing* s, int count, int p);
// Laps shown in the results for a gate count.
int hud_result_laps(int gates, int first_lap_gates, int lap_gates);
// The warning text for the rider at position p: riders ahead about to lap him.
void hud_warning_text(const hud_standing* s, int count, int p, char* out, int size);
void hud_length_text(char* out, int size, int race_ticks, int laps, float tick_length);
// "m:ss.t" and "m:ss.ttt" of a time in seconds.
void hud_time_tenths(char* out, int size, const char* prefix, double seconds);
void hud_time_millis(char* out, int size, double seconds);
// The texts of results row i (a rider who finished): number, laps, gap to
// the rider ahead (0 for the leader), best lap time and best lap number.
struct hud_result_row_text {
    char number[16], laps[16], gap[32], best_time[32], best_lap[16];
};
void hud_result_row(const hud_standing* s, int count, int i, hud_result_row_text* out);
// The results' penalty line of an entry; 0 when it carries no penalty.
int hud_penalty_text(const hud_standing& e, char* out, int size);
// Frames per second from the longest frame, 0 when no frame was measured.
int hud_fps(double max_frame);
