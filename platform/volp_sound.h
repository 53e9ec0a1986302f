#pragma once
#include <cstdint>
// The game's sound interface: one audio driver is current at a time and
// every call goes through its table of operations.
//
// Drivers: "dsnd" (every sound its own buffer, mixed in the audio device's
// callback), "waveout" (our software mixer on an audio thread of our own,
// keeping 1/64 s fragments queued ahead of the device) and the render-only
// driver, which mixes a buffer only when asked and has no device (audio
// capture). Sounds are 8-bit unsigned mono; volume 0..0x7FFF, pan -0x8000
// (full left) .. 0x7FFF (full right). With no driver current every call
// does nothing and returns 0 or none.

struct volp_window;
struct volp_audio_driver;
struct volp_audio; // an open driver's state, the handle

// What every driver's sound record starts with.
struct volp_sound {
    const volp_audio_driver* driver;
};

// The driver table, slot order fixed.
struct volp_audio_driver {
    const char* name;
    volp_audio* (*open)(volp_window* w);
    volp_audio* (*open_readback)(volp_window* w, int rate, int frames);
    void (*close)(volp_audio* a);
    int (*update)(volp_audio* a);
    const uint8_t* (*mix_now)(volp_audio* a);
    volp_sound* (*sound_new)(volp_audio* a, int bytes, const uint8_t* samples, int rate);
    volp_sound* (*clone)(volp_sound* s);
    void (*free)(volp_sound* s);
    int (*play)(volp_sound* s);
    void (*stop)(volp_sound* s);
    int (*set_rate)(volp_sound* s, int hz);
    void (*set_volume)(volp_sound* s, int volume);
    void (*set_pan)(volp_sound* s, int pan);
    void (*set_loop)(volp_sound* s, int loop);
    int (*position)(volp_sound* s);
    int (*write)(volp_sound* s, int bytes, const uint8_t* samples, int position);
};

extern const volp_audio_driver volp_dsnd_driver;
extern const volp_audio_driver volp_waveout_driver;
extern const volp_audio_driver volp_readback_driver;

// Opens "dsnd" when that option is on, else (or when it fails) "waveout"
// when that option is on. 0 when none opens or a driver is already current.
volp_audio* volp_audio_open(volp_window* w);
// The render-only driver at the rate with frames per buffer; 0 when a
// driver is current or it cannot open.
volp_audio* volp_audio_open_readback(volp_window* w, int rate, int frames);
// Closes the current driver (the handle must be the current one).
void volp_audio_close(volp_audio* a);
// Closes whatever driver is current (the out-of-memory stop calls this).
void volp_audio_close_current(void);
// The current driver's table and its open handle, null when none.
const volp_audio_driver* volp_audio_current(void);
volp_audio* volp_audio_handle(void);
int volp_audio_update(volp_audio* a);
// The render-only driver's next buffer of 8-bit unsigned stereo frames
// (frames x 2 bytes); null from the other drivers.
const uint8_t* volp_audio_mix_now(volp_audio* a);

volp_sound* volp_sound_new(volp_audio* a, int bytes, const uint8_t* samples, int rate);
volp_sound* volp_sound_clone(volp_sound* s);
void volp_sound_free(volp_sound* s);
int volp_sound_play(volp_sound* s);
void volp_sound_stop(volp_sound* s);
int volp_sound_set_rate(volp_sound* s, int hz);
void volp_sound_set_volume(volp_sound* s, int volume);
void volp_sound_set_pan(volp_sound* s, int pan);
void volp_sound_set_loop(volp_sound* s, int loop);
int volp_sound_position(volp_sound* s);
int volp_sound_write(volp_sound* s, int bytes, const uint8_t* samples, int position);
