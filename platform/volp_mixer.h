#pragma once
#include <cstdint>

#include "platform/volp_sound.h"
// The software mixer behind the queued-fragment and render-only audio
// drivers: voices of 8-bit unsigned mono samples, each with its own rate,
// volume, pan and loop flag, summed into 8-bit unsigned output frames.
//
// Loudness is quantised to 32 levels per channel and applied through one
// table; voices sit in lists per level and are mixed loudest first, so the
// voice budget drops the quietest channels first. A level change, a stop or
// a restart waits for the waveform's next crossing of the midpoint (128), so
// no step in level clicks. The mixer takes no lock: the driver serialises.

struct volp_mixer;
struct volp_mix_voice;

// One channel of a voice in its mixer's level list.
struct volp_mix_link {
    volp_mix_voice* voice;
    volp_mix_link* next;
    volp_mix_link* prev;
    uint32_t position; // next sample of the data
    uint32_t fraction; // 32-bit fraction of a sample
    int target_level;  // 0..31
    int current_level; // the level last mixed, 0..31
};

// Samples shared by a voice and its clones.
struct volp_mix_block {
    int references;
    uint32_t length;
    uint8_t* samples;
};

struct volp_mix_voice : volp_sound {
    volp_mix_link link[2]; // left, right
    volp_mixer* mixer;
    int output_rate;
    int play_rate;
    int volume; // 0..0x7FFF
    int pan;    // -0x8000 full left .. 0x7FFF full right
    bool loop, linked, stereo, restart, finished;
    // The data ran out during this buffer's mix. Kept apart from finished,
    // which the links test at the start, so the channel mixed second still
    // plays up to the end instead of going silent with the first.
    bool ended;
    volp_mix_block* block;
};

struct volp_mixer {
    uint8_t* output;  // frames x (1 or 2) bytes, left then right
    int32_t* left;    // accumulators, one per frame
    int32_t* right;   // null when mono
    int budget;       // channel mixes allowed per buffer
    bool stereo;
    int rate;         // Hz
    int frames;       // per buffer
    volp_mix_link* heads[2][32]; // level lists, left and right
    void* storage;    // the one block holding the arrays above
};

// Largest buffer and sound the mixer accepts, so every length fits the
// 32-bit positions.
constexpr int volp_mix_max_frames = 1 << 20;
constexpr uint32_t volp_mix_max_length = 0x7FFFFFFFu;

// A mixer with one block for its accumulators and output (frames x 10 bytes
// stereo, x 5 mono); null when rate or frames are out of range or memory
// runs out.
volp_mixer* volp_mixer_new(int rate, int frames, bool stereo, int budget);
// Frees the mixer; its voices must be freed first.
void volp_mixer_free(volp_mixer* m);

// The 31 x 256 volume table: row L - 1 for level L, indexed by the sample.
const int8_t (*volp_mix_volume_table(void))[256];

volp_mix_voice* volp_mix_sound_new(volp_mixer* m, int bytes, const uint8_t* samples, int rate);
volp_mix_voice* volp_mix_sound_clone(volp_mix_voice* v);
void volp_mix_sound_free(volp_mix_voice* v);
void volp_mix_play(volp_mix_voice* v);
void volp_mix_stop(volp_mix_voice* v);
int volp_mix_set_rate(volp_mix_voice* v, int hz);
void volp_mix_set_volume(volp_mix_voice* v, int volume);
void volp_mix_set_pan(volp_mix_voice* v, int pan);
void volp_mix_set_loop(volp_mix_voice* v, int loop);
int volp_mix_position(const volp_mix_voice* v);
void volp_mix_write(volp_mix_voice* v, int bytes, const uint8_t* data, int position);
// Mixes one buffer of frames into the output and returns it.
const uint8_t* volp_mix_buffer(volp_mixer* m);
