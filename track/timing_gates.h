#pragma once
// The timing gates of the loaded track: the start positions behind the
// start gate, the checkpoints (circles on the ground, each passed in one
// direction) and the order in which a lap passes them. Read from the track's
// "timing_gates" file and written back by the editor.
#include <string>
#include <vector>

enum {
    TRACK_MAX_CHECKPOINTS = 256,
    TRACK_MAX_LAP_ENTRIES = 256,   // per lap sequence
    TRACK_MAX_START_GATES = 160,
    // Added to a sequence entry whose gate begins no racing-line segment.
    TRACK_GATE_NO_SEGMENT = 100000,
    TRACK_LINES_PER_SEGMENT = 45,
    TRACK_BEST_LINE_VARIANTS = 3,
};

struct checkpoint {
    float centre[3];
    float direction[3];  // only x and z count
    float radius;
    int due;             // set by the race view while a rider is due here
};

// One racing-line slot. The table lives with the gates because its size
// follows from the gate sequence; the computer riders fill it.
struct line_sample;
struct autopilot_line {
    line_sample* samples;  // none in an empty slot
    int sample_count;      // a slot holds a line exactly when this is above 0
    int time1;             // ticks from this segment's gate to the next one
    int time2;             // ticks over this segment and the next
    int tested;
    int min1;
    int min2;
    int sum1;
    int sum2;
    int stalls;
    int last_picked;       // tick of the last pick
    int id;
};

struct track_gates_state {
    checkpoint* checkpoints;
    int checkpoint_count;       // 0: the track has no timing
    int* sequence;              // first-lap entries, then the normal-lap ones
    int first_count;            // F
    int lap_count;              // L
    int first_counted;          // Fc: first-lap entries below TRACK_GATE_NO_SEGMENT
    int lap_counted;            // Lc

    // Start positions; y is the height above the ground of the gate's statue.
    float start_pos[TRACK_MAX_START_GATES][3];
    float start_angle[TRACK_MAX_START_GATES];  // radians, -pi..pi
    int start_statue[TRACK_MAX_START_GATES];   // its statue, -1 for none
    int start_count;

    autopilot_line* lines;      // (Fc + Lc) rows of TRACK_LINES_PER_SEGMENT
    int* best_lines[TRACK_BEST_LINE_VARIANTS];  // (Fc + Lc) line ids each
    int next_line_id;
};
extern track_gates_state track_gates;

// Fills track_gates from the file (a track without a usable file has no
// timing) and makes one start-gate statue per start position.
void track_read_timing_gates(const char* path);
// Writes track_gates into an open stream; 0 when a write failed.
struct data_file;
int track_write_timing_gates_into(data_file* f);
// Frees the checkpoints, the sequence and the line tables (with their
// samples); no timing, no start positions.
void track_free_timing_gates(void);

// Empties a line slot: frees its samples, sets the empty values; the last
// pick stays.
void track_line_reset(autopilot_line* line);

// A position passes the checkpoint when it lies within the radius of the
// centre horizontally and not before the centre along the direction.
int track_checkpoint_passed(const checkpoint* c, float x, float y, float z);

// Race gate numbers count from 0 over the whole race: the first-lap
// sequence, then the normal lap over and over. Without timing they give 0.
// The sequence entry of gate g (with its TRACK_GATE_NO_SEGMENT flag).
int track_gate_entry(int gate);
// The checkpoint index of gate g.
int track_gate_checkpoint(int gate);
// 1 when gate g is the last of a lap (of the first lap or a later one).
int track_gate_closes_lap(int gate);
// The same over any gate sequence (a race server keeps one per track).
int track_sequence_entry(const int* sequence, int first_count, int lap_count, int gate);
int track_sequence_checkpoint(const int* sequence, int first_count, int lap_count, int gate);

// What in the loaded gates lets a rider standing still take a lap's gates
// one tick after another: a normal lap of fewer than two checkpoints, or two
// gates in a row whose circles meet on their passing sides. One text per
// fault (without the file's name), none for a sound layout.
std::vector<std::string> track_lap_layout_faults(void);
// Start positions and checkpoints whose centre lies outside a ground of the
// extent (0 to extent on x and z): robots cannot reach them and the lines
// tool plans its course toward them. One text per place, as above.
std::vector<std::string> track_gates_off_ground(float extent);
