#pragma once
#include <cstdint>
#include <string>
#include <vector>
// Engine sound synthesis. Each firing of the engine starts, in four voices
// at once, one segment of a sound-table cell chosen by engine speed and
// load (weighted bilinearly), stretched to last until the next firing; the
// sum goes through a comb of up to 16 delayed taps (the exhaust pipe) into
// a ring at 44100 samples per second, streamed into a looping 8-bit sound
// whose rate follows the Doppler shift and whose volume and pan follow the
// bike's distance and side as seen from the camera.

struct bike;
struct volp_sound;
struct data_file;
struct sound_table;

constexpr int ENGINE_SOUND_SLOTS = 160;
constexpr int ENGINE_SOUND_RING = 32768;   // samples (and bytes of the stream)
constexpr int ENGINE_SOUND_TAPS = 16;
constexpr int ENGINE_SOUND_LIST_MAX = 100; // bias and scale list entries
constexpr int ENGINE_SOUND_RATE = 44100;
constexpr int ENGINE_SOUND_LEAD = 4410;    // samples the writer keeps ahead of the player
constexpr int ENGINE_SOUND_MAX_DUE = 8820; // samples written per update at most
constexpr float engine_sound_speed_of_sound = 1140.63f; // ft/s

struct engine_voice {
    const float* samples;
    int count;
    float weight;
    uint32_t position; // samples x 1024
    int32_t step;      // samples x 1024 per output sample
};

struct engine_sound {
    volp_sound* stream; // none while audio is closed
    const sound_table* table;
    float firings_per_rev; // 0.5 four-stroke, 1 two-stroke
    float low_torque, high_torque;
    float min_rpm;
    int tap_delay[ENGINE_SOUND_TAPS]; // ring offset 32768 - N: the tap reads N samples back
    float tap_gain[ENGINE_SOUND_TAPS];
    float bias[ENGINE_SOUND_LIST_MAX];
    int bias_count;
    float scale[ENGINE_SOUND_LIST_MAX];
    int scale_count;
    float* ring;       // ENGINE_SOUND_RING samples while there is a stream
    float firing_rate; // firings per second
    float output_gain; // 1; replays set 0 for a rider whose records ran out
    float prev_rpm;
    int write_index;
    uint32_t phase;    // 24-bit fraction of the interval between firings
    uint32_t firing_counter;
    engine_voice voices[4];
};

// One per rider slot; the slot number indexes them.
extern engine_sound engine_sounds[ENGINE_SOUND_SLOTS];

// The sound is heard from the camera of the last drawn view (camera_state:
// its eye, right axis and eye velocity). Tools and tests without a view set
// it here: axes row by row, the columns right, up and back.
void enginesound_set_listener(const float eye[3], const float axes[9], const float eye_velocity[3]);

// Fills a slot's engine sound at a race restart: built-in settings for the
// bike's class (four-stroke without a bike), then the engine file found
// from the name (or the bike's graphics texture name) and its sound table;
// with audio open also the looping stream. Frees a stream it already had.
void enginesound_create(engine_sound* es, const bike* b, const char* file_name);
// Frees the stream (and the ring); the engine sound can be created again.
void enginesound_free(engine_sound* es);
// Once per drawn frame for a slot with a bike and a stream; volume 0..1.
void enginesound_update(const bike* b, engine_sound* es, float volume);
// The pipe's comb taps; also the console command "pipe".
void enginesound_set_pipe(engine_sound* es, float length1, float length2, float gain, int first_tap,
                          int last_tap);
// Opens the class's default engine file, "@default<class>.braap"; none for
// a class without one.
data_file* enginesound_default_file(const bike* b);
// The names tried in order for a starting name (may be none) and a class:
// the name with ".braap" for its extension, then cut at each "-" from the
// last, then the class default. Names that are not safe data names are
// skipped.
std::vector<std::string> enginesound_search_names(const char* name, const char* bike_class);
// Reads an engine file into the engine sound ("#" comments; pipe, minrpm,
// lowtorque, hightorque, bias, scale, soundtable lines).
void enginesound_read_file(engine_sound* es, data_file* f);
// Frees the loaded sound tables and sample files (shutdown).
void enginesound_free_tables(void);

// Sound tables, loaded once by name and kept.
struct sound_cell {
    const float* samples;
    int count;
    int period;              // firing segments in the sample
    std::vector<int> remap;  // each entry already modulo the period
};
struct sound_table {
    std::string name;
    int rows, columns;
    std::vector<float> row_keys;    // rpm, ascending
    std::vector<float> column_keys; // load, ascending
    std::vector<sound_cell> cells;  // row by row
};
// The table of that name: a built-in one, one loaded before, or read from
// the data file of that name; none (after its messages) when it cannot be.
const sound_table* sound_table_get(const char* name);
// Limits on what a table file may ask for.
constexpr int SOUND_TABLE_MAX_SIDE = 256;
constexpr int SOUND_TABLE_MAX_CELLS = 4096;
constexpr int SOUND_TABLE_MAX_REMAP = 65536;
constexpr int SOUND_SAMPLE_MAX = (1 << 22) - 1; // so samples x 1024 fits 32 bits
