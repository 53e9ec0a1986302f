#pragma once
// The racing-line store: rows of TRACK_LINES_PER_SEGMENT line slots per line
// segment (the table itself lives with the timing gates, track_gates.lines),
// the lines files that keep them between runs, and what a race restart does
// with them.
#include "track/timing_gates.h"

struct line_sample;

enum {
    LINES_SKILLS = 3,          // novice, amateur, expert
    LINES_TICKS_5S = 640,      // five seconds of ticks
    LINES_EMPTY_EXPECTED = 1250000,
    LINES_STATS_MAX_SUM = 100000000,
    LINES_STATS_MAX_COUNT = 65535,
    // A file line with more samples than this is refused (no honest line
    // is that long: 0.25 s per sample).
    LINES_MAX_SAMPLES = 65536,
};

// 1 after "--learn": only then are lines files written. 0 by default.
extern int lines_learning;

// The three file names by robot skill and the set now in memory (-1 none).
struct lines_file_names_state {
    const char* names[LINES_SKILLS];
    int in_memory;
};
extern lines_file_names_state lines_file_names;

// S_first + S_lap: the rows of the table; 0 without timing.
int autopilot_segment_rows(void);
// The row of global segment number g (counted over all laps), -1 when the
// table has none.
int autopilot_segment_row(int segment);
// The slots of row r, none when r is not a row.
autopilot_line* autopilot_row_slots(int row);
// The global segment number of a rider who has passed that many gates.
int autopilot_segment_index(int gates_passed);
// The slot of row r that holds the line with this id, none for id 0 or no
// such line.
autopilot_line* autopilot_find_line(int row, int id);

// Expected ticks over two segments, from the line's tests and stalls.
int autopilot_line_expected_time(const autopilot_line* line);
// The slot (of one row's TRACK_LINES_PER_SEGMENT) to give up for a new
// line; -1 when none holds a line.
int autopilot_pick_line_to_replace(const autopilot_line* slots);

// 1 when p and q lie on different sides of the line through a and b in the
// ground plane (a point on the line counts with the non-negative side).
int lines_straddle_xz(const float a[3], const float b[3], const float p[3], const float q[3]);
// 1 when the two lines' polylines (x and z) cross at least once.
int lines_polylines_cross(const autopilot_line* a, const autopilot_line* b);

// Gives the slot a copy of the samples as a new, untested line with the
// next line id; the last pick stays.
void lines_store_line(autopilot_line* slot, const line_sample* samples, int count, int time1, int time2);

// Race restart, in this order: save the set in memory (with learning on)
// and empty the table, before the track may change...
void lines_save_and_clear(void);
// ...load the set of robot skill 0..2 once the track and its gates are
// ready...
void lines_load(int skill);
// How many loads have run: what the robots say about missing lines they
// say once per load (per race).
extern int lines_load_count;
// ...prune the first-lap rows down to 43 lines each, then the best-line
// analysis (line_analysis.h)...
void lines_prune(void);
void lines_prune_row(autopilot_line* slots);
// ...and once the bikes exist no line counts as recently picked.
void lines_reset_last_picked(void);
// Program exit: save the set in memory once more (learning on).
void lines_save_at_exit(void);
