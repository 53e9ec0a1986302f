/*
 * Routes the sound calls to the one audio driver that is open. current_handle is the shared state:
 * opening sets it, closing clears it, and calls on a handle or a sound are checked against it
 * before they reach the driver. A call that fails the check does nothing, and gives 0 or null
 * where it has a result.
 */
#include "platform/volp_audio_internal.h"

#include "platform/volp_options.h"

#include <SDL.h>
#include <cmath>

namespace {

volp_audio* current_handle = nullptr;

const volp_audio_driver* current(void)
{
    return current_handle ? current_handle->driver : nullptr;
}

// A sound of another (or no) driver is never handed to the current one.
const volp_audio_driver* owner(volp_sound* s)
{
    // The driver field of s is read here, so s must be null or a sound that still exists.
    const volp_audio_driver* d = current();
    return s && d && s->driver == d ? d : nullptr;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

// Options out of range are moved to the nearest limit, not refused: a sound-rate of 4000 becomes
// 8000.
volp_audio_options volp_audio_read_options(void)
{
    volp_audio_options o;
    o.channels = clamp(volp_option_int("sound-channels", 16), 0, 1024);
    o.rate = clamp(volp_option_int("sound-rate", 22050), 8000, 192000);
    o.mixahead = clamp(volp_option_int("sound-mixahead", 125), 0, 100000);
    return o;
}

// Turns milliseconds into fragments of 1/64 second, held to 1..32: 125 gives 8, 10 gives 0 and so
// 1, and 1000 gives 64 and so 32. The product is taken in long long because milliseconds * 64 can
// overflow an int.
int volp_audio_mixahead_fragments(int milliseconds)
{
    long long f = (long long)milliseconds * 64 / 1000;
    return (int)(f < 1 ? 1 : f > 32 ? 32 : f);
}

int volp_audio_sdl_start(void)
{
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void volp_audio_sdl_stop(void)
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Turns a linear volume of 0..0x7FFF into hundredths of a decibel: 16384, half of full scale,
// gives -602. Larger values give 0 and negative ones -10000.
int volp_audio_mb(int x)
{
    // table[i + 1] holds entry i; entry -1 is silence.
    struct mb_table {
        short v[1025];
        mb_table()
        {
            v[0] = -10000;
            // Entry i stands for (i + 1) / 1024 of full volume, so the logarithm is not taken of
            // 0.
            for (int i = 0; i <= 1022; ++i)
                v[i + 1] = (short)(int)(2000.0 * std::log10((i + 1) / 1024.0));
            v[1024] = 0;
        }
    };
    // Static, so the table is computed once, on the first call.
    static const mb_table t;
    const short* table = t.v;
    if (x > 0x7FFF)
        return 0;
    if (x < 0)
        return -10000;
    // The upper bits pick a table step and the low five bits place x between it and the next one.
    // For x = 16, lo is -10000 and hi is -6020, which gives -8010. The largest x has e = 1023, so
    // e + 1 is still the last element.
    int e = x >> 5;
    int lo = table[e], hi = table[e + 1];
    return lo + (hi - lo) * (x & 31) / 32;
}

// These four take the same arguments as the driver calls open, open_readback, update and mix_now,
// and do no work. The update returns 1, unlike the 0 that volp_audio_update gives for a handle
// that is not open.
volp_audio* volp_audio_no_open(volp_window*) { return nullptr; }
volp_audio* volp_audio_no_open_readback(volp_window*, int, int) { return nullptr; }
int volp_audio_update_nothing(volp_audio*) { return 1; }
const uint8_t* volp_audio_no_mix(volp_audio*) { return nullptr; }

volp_audio* volp_audio_open(volp_window* w)
{
    // One output at a time: a second open returns null and leaves the first as it is.
    if (current_handle)
        return nullptr;
    volp_audio* a = nullptr;
    if (volp_option_bool("dsnd", 1))
        a = volp_dsnd_driver.open(w);
    // waveout is tried only when dsnd is switched off or did not open. If neither opens, the
    // handle stays null and a later open may try again.
    if (!a && volp_option_bool("waveout", 1))
        a = volp_waveout_driver.open(w);
    current_handle = a;
    return a;
}

volp_audio* volp_audio_open_readback(volp_window* w, int rate, int frames)
{
    if (current_handle)
        return nullptr;
    current_handle = volp_readback_driver.open_readback(w, rate, frames);
    return current_handle;
}

void volp_audio_close(volp_audio* a)
{
    if (!a || a != current_handle)
        return;
    // Cleared before the driver closes, so that a sound call made meanwhile finds no driver.
    current_handle = nullptr;
    a->driver->close(a);
}

void volp_audio_close_current(void)
{
    volp_audio_close(current_handle);
}

const volp_audio_driver* volp_audio_current(void)
{
    return current();
}

volp_audio* volp_audio_handle(void)
{
    return current_handle;
}

int volp_audio_update(volp_audio* a)
{
    return a && a == current_handle ? a->driver->update(a) : 0;
}

const uint8_t* volp_audio_mix_now(volp_audio* a)
{
    return a && a == current_handle ? a->driver->mix_now(a) : nullptr;
}

volp_sound* volp_sound_new(volp_audio* a, int bytes, const uint8_t* samples, int rate)
{
    return a && a == current_handle ? a->driver->sound_new(a, bytes, samples, rate) : nullptr;
}

volp_sound* volp_sound_clone(volp_sound* s)
{
    const volp_audio_driver* d = owner(s);
    return d ? d->clone(s) : nullptr;
}

void volp_sound_free(volp_sound* s)
{
    if (const volp_audio_driver* d = owner(s))
        d->free(s);
}

int volp_sound_play(volp_sound* s)
{
    const volp_audio_driver* d = owner(s);
    return d ? d->play(s) : 0;
}

void volp_sound_stop(volp_sound* s)
{
    if (const volp_audio_driver* d = owner(s))
        d->stop(s);
}

int volp_sound_set_rate(volp_sound* s, int hz)
{
    const volp_audio_driver* d = owner(s);
    return d ? d->set_rate(s, hz) : 0;
}

void volp_sound_set_volume(volp_sound* s, int volume)
{
    if (const volp_audio_driver* d = owner(s))
        d->set_volume(s, volume);
}

void volp_sound_set_pan(volp_sound* s, int pan)
{
    if (const volp_audio_driver* d = owner(s))
        d->set_pan(s, pan);
}

void volp_sound_set_loop(volp_sound* s, int loop)
{
    if (const volp_audio_driver* d = owner(s))
        d->set_loop(s, loop);
}

// 0 is also the position at the start, so the result alone does not tell whether the sound's
// driver is open.
int volp_sound_position(volp_sound* s)
{
    const volp_audio_driver* d = owner(s);
    return d ? d->position(s) : 0;
}

int volp_sound_write(volp_sound* s, int bytes, const uint8_t* samples, int position)
{
    const volp_audio_driver* d = owner(s);
    return d ? d->write(s, bytes, samples, position) : 0;
}
