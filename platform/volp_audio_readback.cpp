/*
 * Wraps a mixer in a driver that produces audio only when asked through mix_now. Opening checks
 * the format and creates the mixer, sound_new adds voices to it, and closing frees it. The sound
 * operations come from volp_mixer_ops with a null mutex, so sound calls and mixing must stay on
 * one thread.
 */
#include "platform/volp_audio_mixer_ops.h"
#include "platform/volp_log.h"

#include <new>

// The render-only driver: the mixer on the game thread, one buffer per
// request, no device (audio capture).

namespace {

struct readback_state : volp_audio {
    volp_mixer* mixer;
};

volp_mutex* no_lock(void) { return nullptr; }
using ops = volp_mixer_ops<no_lock>;

volp_audio* open_readback(volp_window*, int rate, int frames)
{
    volp_log("Opening readback audio...\n");
    if (rate <= 0 || frames <= 0 || frames > volp_mix_max_frames) {
        volp_log("Bad readback format: %d Hz, %d frames\n", rate, frames);
        return nullptr;
    }
    readback_state* a = new (std::nothrow) readback_state;
    // The mixer is tried only if the state was allocated, so one null test covers both failures;
    // deleting a null state does nothing.
    volp_mixer* m = a ? volp_mixer_new(rate, frames, true, volp_audio_read_options().channels) : nullptr;
    if (!m) {
        delete a;
        volp_log("Malloc failed\n");
        return nullptr;
    }
    a->driver = &volp_readback_driver;
    a->mixer = m;
    volp_log("Audio opened!\n");
    return a;
}

void close(volp_audio* a)
{
    readback_state* r = static_cast<readback_state*>(a);
    volp_mixer_free(r->mixer);
    delete r;
}

// No time passes here by itself: the caller sets the pace by how often it asks.
const uint8_t* mix_now(volp_audio* a)
{
    return volp_mix_buffer(static_cast<readback_state*>(a)->mixer);
}

volp_sound* sound_new(volp_audio* a, int bytes, const uint8_t* samples, int rate)
{
    return ops::make(static_cast<readback_state*>(a)->mixer, &volp_readback_driver, bytes, samples, rate);
}

} // namespace

const volp_audio_driver volp_readback_driver = {
    "readback", volp_audio_no_open, open_readback, close, volp_audio_update_nothing, mix_now, sound_new,
    ops::clone, ops::free, ops::play, ops::stop, ops::set_rate, ops::set_volume, ops::set_pan,
    ops::set_loop, ops::position, ops::write,
};
