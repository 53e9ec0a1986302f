#pragma once
#include "platform/volp_sound.h"
// What the audio drivers share.

// Every driver's open state starts with its table.
struct volp_audio {
    const volp_audio_driver* driver;
};

// The audio option values, clamped to ranges every driver can live with.
struct volp_audio_options {
    int channels; // voice budget, 0..1024 (16)
    int rate;     // Hz, 8000..192000 (22050)
    int mixahead; // milliseconds, 0..100000 (125)
};
volp_audio_options volp_audio_read_options(void);
// Fragments of 1/64 s for a mix-ahead in milliseconds, 1..32.
int volp_audio_mixahead_fragments(int milliseconds);

// SDL's audio subsystem, counted: 1 when it started.
int volp_audio_sdl_start(void);
void volp_audio_sdl_stop(void);

// Hundredths of a decibel for a linear amplitude 0..0x7FFF.
int volp_audio_mb(int x);

// Driver operations that answer the same for several drivers.
volp_audio* volp_audio_no_open(volp_window* w);
volp_audio* volp_audio_no_open_readback(volp_window* w, int rate, int frames);
int volp_audio_update_nothing(volp_audio* a);
const uint8_t* volp_audio_no_mix(volp_audio* a);
