/*
 * Adapts the software mixer's voice calls to the signatures of a driver's table. Each operation
 * takes a guard, casts the sound to its voice and forwards the call; because Lock is a template
 * argument, the static functions need no driver pointer to find their mutex.
 */
#pragma once
#include "platform/volp_audio_internal.h"
#include "platform/volp_mixer.h"
#include "platform/volp_mutex.h"
// The sound operations of the drivers built on the software mixer, each
// under the driver's mutex when Lock gives one (none: the caller's thread
// is the only one).

template <volp_mutex* (*Lock)(void)>
struct volp_mixer_ops {
    // Lock is called once and its result kept, so the mutex unlocked is the one that was locked. A
    // returned value is computed before the destructor unlocks.
    struct guard {
        volp_mutex* m;
        guard() : m(Lock()) { if (m) volp_mutex_lock(m); }
        ~guard() { if (m) volp_mutex_unlock(m); }
    };
    // An unchecked cast: the sound must have come from make or clone here.
    static volp_mix_voice* voice(volp_sound* s) { return static_cast<volp_mix_voice*>(s); }

    static volp_sound* make(volp_mixer* m, const volp_audio_driver* d, int bytes, const uint8_t* samples, int rate)
    {
        guard g;
        volp_mix_voice* v = volp_mix_sound_new(m, bytes, samples, rate);
        // A null voice is passed on to the caller as the failure.
        if (v)
            v->driver = d;
        return v;
    }
    static volp_sound* clone(volp_sound* s) { guard g; return volp_mix_sound_clone(voice(s)); }
    static void free(volp_sound* s) { guard g; volp_mix_sound_free(voice(s)); }
    static int play(volp_sound* s) { guard g; volp_mix_play(voice(s)); return 1; }
    static void stop(volp_sound* s) { guard g; volp_mix_stop(voice(s)); }
    static int set_rate(volp_sound* s, int hz) { guard g; return volp_mix_set_rate(voice(s), hz); }
    static void set_volume(volp_sound* s, int v) { guard g; volp_mix_set_volume(voice(s), v); }
    static void set_pan(volp_sound* s, int p) { guard g; volp_mix_set_pan(voice(s), p); }
    static void set_loop(volp_sound* s, int l) { guard g; volp_mix_set_loop(voice(s), l); }
    static int position(volp_sound* s) { guard g; return volp_mix_position(voice(s)); }
    static int write(volp_sound* s, int bytes, const uint8_t* data, int position)
    {
        guard g;
        volp_mix_write(voice(s), bytes, data, position);
        return 1;
    }
};
