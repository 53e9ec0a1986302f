/*
 * Streams the software mixer's output to SDL's audio queue from a dedicated thread. Opening fills
 * the single static state, wo, and starts the thread last; the thread mixes a fragment under the
 * mutex, queues it, and sleeps while too much is waiting. Sound calls from other threads take the
 * same mutex through volp_mixer_ops. Closing raises FLAG_STOP, waits for the thread to clear it,
 * and only then frees what the thread uses.
 */
#include "platform/volp_audio_mixer_ops.h"
#include "platform/volp_log.h"

#include <SDL.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <time.h>

// The queued-fragment driver: our mixer on an audio thread of our own,
// keeping at most mix-ahead fragments of 1/64 s queued on the device.

namespace {

constexpr int kFragments = 64;
// Just under the 15.625 ms that a fragment of 1/64 s lasts.
constexpr int kWaitMs = 15;
constexpr int kTimeoutMs = 1000;
constexpr size_t kThreadStack = 256 * 1024;
enum { FLAG_ERROR = 1, FLAG_STOP = 2 };

struct waveout_state : volp_audio {
    SDL_AudioDeviceID device;
    int rate;
    bool stereo;
    int mixahead;       // fragments
    int fragment_bytes;
    long fragments;     // written so far
    uint8_t* block;     // the 64 fragment buffers
    volp_mixer* mixer;
    volp_mutex* mutex;
    pthread_t thread;
    bool thread_started;
    std::atomic<int> flags;
};

// Static, so it starts zeroed; a device of 0 means the driver is closed.
waveout_state wo;

volp_mutex* the_lock(void) { return wo.mutex; }
using ops = volp_mixer_ops<the_lock>;

void sleep_ms(int ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the remaining time in t, and the loop
    // sleeps just that.
    while (nanosleep(&t, &t) != 0) {
    }
}

void* audio_thread(void*)
{
    volp_log("Audio thread begin\n");
    int i = 0;
    // With a mix-ahead of 8 and 688-byte fragments the limit is 4816 bytes, seven fragments. A
    // mix-ahead of 1 gives 0, so the queue must run empty before the next mix.
    const Uint32 limit = (Uint32)((wo.mixahead - 1) * wo.fragment_bytes);
    while (!(wo.flags.load() & FLAG_STOP)) {
        ++wo.fragments;
        uint8_t* fragment = wo.block + (size_t)i * (size_t)wo.fragment_bytes;
        // The lock covers the mix and the copy out of the mixer's buffer, not the queueing or
        // sleeping, so sound calls are held up only briefly.
        volp_mutex_lock(wo.mutex);
        memcpy(fragment, volp_mix_buffer(wo.mixer), (size_t)wo.fragment_bytes);
        volp_mutex_unlock(wo.mutex);
        // A failed write is logged and flagged, but the thread goes on with the next fragment.
        if (SDL_QueueAudio(wo.device, fragment, (Uint32)wo.fragment_bytes) != 0) {
            volp_log("Audio thread: Write error\n");
            wo.flags |= FLAG_ERROR;
        }
        i = (i + 1) % kFragments;
        // Fills the queue at the start: with a mix-ahead of 8, seven fragments go out without
        // waiting and the eighth is the first to wait.
        if (wo.fragments < wo.mixahead)
            continue;
        // The fragment written mix-ahead fragments ago must be done: at
        // most mix-ahead - 1 still queued.
        int waited = 0;
        // The stop flag is tested here too, so closing need not wait for a stalled device to reach
        // its timeout.
        while (SDL_GetQueuedAudioSize(wo.device) > limit && !(wo.flags.load() & FLAG_STOP)) {
            sleep_ms(kWaitMs);
            waited += kWaitMs;
            // Reached after 67 sleeps of 15 ms. Emptying the queue brings its size under the
            // limit, so a device that has stopped playing cannot hold the thread here for good.
            if (waited >= kTimeoutMs) {
                SDL_ClearQueuedAudio(wo.device);
                volp_log("Audio thread: Timeout on fragment %d\n", (int)wo.fragments);
                waited = 0;
            }
        }
    }
    volp_log("Audio thread end\n");
    wo.flags &= ~FLAG_STOP; // tells the closer the thread is done
    return nullptr;
}

// Also undoes an open that failed partway, so it must work from whatever has been set so far. The
// thread goes first because it uses the mutex, block, mixer and device freed below.
void close_device(void)
{
    if (wo.thread_started) {
        wo.flags |= FLAG_STOP;
        while (wo.flags.load() & FLAG_STOP)
            sched_yield();
        // The flag is cleared just before the thread returns, so the join waits for its real end
        // and releases it.
        pthread_join(wo.thread, nullptr);
        wo.thread_started = false;
    }
    volp_mutex_free(wo.mutex);
    wo.mutex = nullptr;
    SDL_ClearQueuedAudio(wo.device);
    SDL_CloseAudioDevice(wo.device);
    // Open and close both test this to tell whether the driver is in use.
    wo.device = 0;
    free(wo.block);
    wo.block = nullptr;
    volp_mixer_free(wo.mixer);
    wo.mixer = nullptr;
    volp_audio_sdl_stop();
}

volp_audio* open(volp_window*)
{
    volp_log("Opening waveOut audio...\n");
    if (wo.device) {
        volp_log("Audio already open\n");
        return nullptr;
    }
    if (!volp_audio_sdl_start()) {
        volp_log("No audio device\n");
        return nullptr;
    }
    if (SDL_GetNumAudioDevices(0) == 0) {
        volp_log("No audio device\n");
        volp_audio_sdl_stop();
        return nullptr;
    }
    const char* name = SDL_GetAudioDeviceName(0, 0);
    volp_log("Found a %s\n", name ? name : SDL_GetCurrentAudioDriver());
    volp_audio_options o = volp_audio_read_options();
    wo.rate = o.rate;
    wo.mixahead = volp_audio_mixahead_fragments(o.mixahead);
    SDL_AudioSpec info;
    // Mono only when SDL reports a one-channel default device; a failed query counts as stereo.
    wo.stereo = !(SDL_GetDefaultAudioInfo(nullptr, &info, 0) == 0 && info.channels == 1);
    volp_log("Waveout rate: %d\n", wo.rate);
    volp_log("Waveout channels: %d\n", o.channels);
    volp_log("Waveout mixahead: %d\n", wo.mixahead * 1000 / 64);

    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = wo.rate;
    want.format = AUDIO_U8;
    want.channels = wo.stereo ? 2 : 1;
    want.samples = 256;
    // With no callback in the request, SDL takes audio through SDL_QueueAudio. Allowing no changes
    // makes SDL convert where needed, so the mixer can keep this rate and 8-bit format.
    wo.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!wo.device) {
        volp_log("Can't open waveOut\n");
        volp_audio_sdl_stop();
        return nullptr;
    }
    // Rounded down: 22050 / 64 gives 344 frames, 688 bytes in stereo at one byte per sample.
    int frames = wo.rate / 64;
    wo.fragment_bytes = frames * (wo.stereo ? 2 : 1);
    wo.fragments = 0;
    wo.flags = 0;
    wo.driver = &volp_waveout_driver;
    wo.block = (uint8_t*)calloc(kFragments, (size_t)wo.fragment_bytes);
    if (!wo.block) {
        volp_log("GlobalAlloc() failed\n");
        close_device();
        return nullptr;
    }
    wo.mixer = volp_mixer_new(wo.rate, frames, wo.stereo, o.channels);
    if (!wo.mixer) {
        volp_log("malloc() failed\n");
        close_device();
        return nullptr;
    }
    wo.mutex = volp_mutex_new();
    if (!wo.mutex) {
        volp_log("Can't create mutex\n");
        close_device();
        return nullptr;
    }
    // A real stack: the thread logs, and formatting wants more than 1 KiB.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStack);
    // Started once the block, mixer and mutex exist, since the thread uses them at once. The
    // device is still paused, so the first fragments can queue up before playback begins.
    wo.thread_started = pthread_create(&wo.thread, &attr, audio_thread, nullptr) == 0;
    pthread_attr_destroy(&attr);
    if (!wo.thread_started) {
        volp_log("Can't create thread\n");
        close_device();
        return nullptr;
    }
    SDL_PauseAudioDevice(wo.device, 0);
    volp_log("Audio opened!\n");
    return &wo;
}

void close(volp_audio*)
{
    if (!wo.device) {
        volp_log("Can't close audio, not open\n");
        return;
    }
    volp_log("Closing audio\n");
    close_device();
}

volp_sound* sound_new(volp_audio*, int bytes, const uint8_t* samples, int rate)
{
    return ops::make(wo.mixer, &volp_waveout_driver, bytes, samples, rate);
}

} // namespace

const volp_audio_driver volp_waveout_driver = {
    "waveout", open, volp_audio_no_open_readback, close, volp_audio_update_nothing, volp_audio_no_mix,
    sound_new, ops::clone, ops::free, ops::play, ops::stop, ops::set_rate, ops::set_volume,
    ops::set_pan, ops::set_loop, ops::position, ops::write,
};
