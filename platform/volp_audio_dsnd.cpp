/*
 * Turns 8-bit unsigned mono samples into 16-bit stereo output inside SDL's audio callback. Opening
 * builds one state, published as the_state, that owns the device, an accumulator and a linked list
 * of sounds. Play, stop and the setters change only fields of a sound; the callback walks the
 * list, steps each playing position, sums into the accumulator and clips once at the end. A clone
 * shares its source's counted sample block but has its own position and settings. Calls that are
 * given just a sound find the device through the_state, so they need the driver to be open.
 */
#include "platform/volp_audio_internal.h"

#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// The buffer-per-sound driver: every sound keeps its own samples, rate,
// volume and pan, and the device's callback mixes them all at the device's
// rate, applying the volume and pan in millibels. Sound calls take the
// device's lock only around what the callback reads.

namespace {

// A rate of 0 also makes the sound's rate changeable later through set_rate.
constexpr int kDefaultRate = 22050; // what a rate-0 sound plays at
constexpr int kMinRate = 100, kMaxRate = 1000000;

// Samples shared by a sound and its clones. references counts the sounds pointing here, and the
// one that brings it to 0 frees both the samples and the block.
struct dsnd_block {
    int references;
    uint32_t length;
    uint8_t* samples;
};

struct dsnd_sound : volp_sound {
    dsnd_block* block;
    int volume, pan;
    bool loop;      // the setting, taken by the next play
    bool play_loop; // the current play's
    bool playing, frequency_control;
    int rate;
    // The high half is the sample index and the low half the fraction towards the next sample, so
    // 0x0000000280000000 is halfway between samples 2 and 3. mix_chunk keeps it below length <<
    // 32, which is why it can index the samples without a further check.
    uint64_t position; // 32.32 fixed point, in samples
    float gain[2];     // left, right
    dsnd_sound* next;
    dsnd_sound* prev;
};

struct dsnd_state : volp_audio {
    SDL_AudioDeviceID device;
    int rate; // the device's
    dsnd_sound* sounds;
    // Allocated once at open, so the callback itself never allocates. mix_callback cuts requests
    // to acc_frames to fit it.
    float* acc; // left, right per frame of one device buffer
    int acc_frames;
};

dsnd_state* the_state = nullptr;

// While this is held SDL does not run the callback, so the list and the sounds can be changed. The
// destructor releases it on each way out of the scope.
struct device_lock {
    SDL_AudioDeviceID d;
    explicit device_lock(SDL_AudioDeviceID id) : d(id) { SDL_LockAudioDevice(d); }
    ~device_lock() { SDL_UnlockAudioDevice(d); }
};

dsnd_sound* of(volp_sound* s) { return static_cast<dsnd_sound*>(s); }

// A factor of ten in amplitude is 2000 millibels, so -2000 gives 0.1. From -10000 down the result
// is exact silence instead of a tiny remainder.
float amplitude(int mb) { return mb <= -10000 ? 0.0f : (float)std::pow(10.0, mb / 2000.0); }

// Volume mb((|pan| / 2 + 0x4000) x volume / 0x8000), so a centred sound
// plays at half amplitude; the pan attenuates the far side.
void apply_gains(dsnd_sound* s)
{
    // At full volume 32767, a centred sound passes 16384 x 32767 / 32768 = 16383 on, while one
    // panned fully to a side passes 32766. The long long keeps the product from overflowing for
    // wider inputs.
    int a = s->pan < 0 ? -s->pan : s->pan;
    int volume = volp_audio_mb((int)((long long)(a / 2 + 0x4000) * s->volume / 0x8000));
    // The sign picks the side: a negative pan gives a negative value that is added to the right
    // gain, a positive one gives a positive value that is taken off the left gain. The nearer side
    // keeps the plain volume.
    int pan = s->pan < 0 ? volp_audio_mb(s->pan + 0x7FFF) : -volp_audio_mb(0x7FFF - s->pan);
    s->gain[0] = amplitude(volume - (pan > 0 ? pan : 0));
    s->gain[1] = amplitude(volume + (pan < 0 ? pan : 0));
}

void mix_chunk(dsnd_state* st, Sint16* out, int frames)
{
    float* acc = st->acc;
    memset(acc, 0, sizeof(float) * 2 * (size_t)frames);
    for (dsnd_sound* s = st->sounds; s; s = s->next) {
        uint32_t length = s->block->length;
        if (!s->playing || length == 0)
            continue;
        const uint8_t* data = s->block->samples;
        // Source samples per output frame in 32.32. A 22050 Hz sound on a 44100 Hz device steps
        // 0x80000000, half a sample, so every second frame is interpolated.
        uint64_t step = ((uint64_t)(uint32_t)s->rate << 32) / (uint32_t)st->rate;
        uint64_t end = (uint64_t)length << 32;
        for (int i = 0; i < frames; ++i) {
            uint32_t k = (uint32_t)(s->position >> 32);
            // Past the last sample a looping play blends into sample 0, so the seam is smooth; a
            // single play holds the last sample rather than reading beyond the block.
            uint32_t k1 = k + 1 < length ? k + 1 : (s->play_loop ? 0 : k);
            float t = (float)(uint32_t)s->position * (1.0f / 4294967296.0f);
            // Linear interpolation, then 128, the midpoint of unsigned 8-bit audio, is moved to 0
            // and the range scaled to -1..1.
            float v = ((float)data[k] + ((float)data[k1] - (float)data[k]) * t - 128.0f) * (1.0f / 128.0f);
            acc[2 * i] += v * s->gain[0];
            acc[2 * i + 1] += v * s->gain[1];
            s->position += step;
            if (s->position >= end) {
                if (!s->play_loop) {
                    s->playing = false;
                    s->position = 0;
                    break;
                }
                // A remainder, not one subtraction, because a step can exceed a very short sound:
                // with length 2 and a step of 4 samples, position 1 goes to 5 and wraps to 1.
                s->position %= end;
            }
        }
    }
    for (int i = 0; i < 2 * frames; ++i) {
        float v = acc[i] * 32767.0f;
        // Clipping waits until all sounds are summed, so loud sounds of opposite sign can still
        // cancel. A sum of 1.5 becomes 49150.5 and is held at 32767.
        out[i] = (Sint16)(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : (int)std::lround(v));
    }
}

void SDLCALL mix_callback(void* user, Uint8* stream, int len)
{
    dsnd_state* st = (dsnd_state*)user;
    Sint16* out = (Sint16*)stream;
    // A frame is 4 bytes, two 16-bit channels. Positions live in the sounds, so consecutive chunks
    // join without a gap.
    for (int frames = len / 4; frames > 0;) {
        int n = frames < st->acc_frames ? frames : st->acc_frames;
        mix_chunk(st, out, n);
        out += 2 * n;
        frames -= n;
    }
}

volp_audio* open(volp_window*)
{
    if (the_state || !volp_audio_sdl_start())
        return nullptr;
    dsnd_state* st = new (std::nothrow) dsnd_state;
    if (!st) {
        volp_audio_sdl_stop();
        return nullptr;
    }
    st->driver = &volp_dsnd_driver;
    st->sounds = nullptr;
    st->acc_frames = 4096;
    st->acc = (float*)malloc(sizeof(float) * 2 * (size_t)st->acc_frames);
    if (!st->acc) {
        delete st;
        volp_audio_sdl_stop();
        return nullptr;
    }
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = mix_callback;
    want.userdata = st;
    // Only the frequency may differ from the request; SDL converts the rest, so the callback can
    // rely on 16-bit stereo. The mixing uses have.freq, not 44100.
    st->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!st->device || have.freq <= 0) {
        if (st->device)
            SDL_CloseAudioDevice(st->device);
        free(st->acc);
        delete st;
        volp_audio_sdl_stop();
        return nullptr;
    }
    st->rate = have.freq;
    the_state = st;
    // SDL opens the device paused. Unpausing comes last because the callback reads the rate and
    // the list set up above.
    SDL_PauseAudioDevice(st->device, 0);
    return st;
}

// The caller holds the device's lock or has already closed the device; otherwise the callback
// could be walking through this sound.
void free_sound_locked(dsnd_sound* s)
{
    if (s->prev)
        s->prev->next = s->next;
    else
        the_state->sounds = s->next;
    if (s->next)
        s->next->prev = s->prev;
    if (--s->block->references <= 0) {
        free(s->block->samples);
        free(s->block);
    }
    delete s;
}

void close(volp_audio* a)
{
    dsnd_state* st = static_cast<dsnd_state*>(a);
    // Closing first ends the callback, so the list can be emptied without the lock. the_state must
    // stay set until then, since unlinking the first sound writes to it.
    SDL_CloseAudioDevice(st->device);
    // Sounds still made are released with the device.
    while (st->sounds)
        free_sound_locked(st->sounds);
    the_state = nullptr;
    free(st->acc);
    delete st;
    volp_audio_sdl_stop();
}

void add_locked(dsnd_sound* s)
{
    s->prev = nullptr;
    s->next = the_state->sounds;
    if (s->next)
        s->next->prev = s;
    the_state->sounds = s;
}

volp_sound* sound_new(volp_audio* a, int bytes, const uint8_t* samples, int rate)
{
    dsnd_state* st = static_cast<dsnd_state*>(a);
    if (bytes <= 0 || !samples || rate < 0)
        return nullptr;
    dsnd_block* b = (dsnd_block*)malloc(sizeof(dsnd_block));
    uint8_t* copy = (uint8_t*)malloc((size_t)bytes);
    dsnd_sound* s = new (std::nothrow) dsnd_sound;
    // The three allocations are checked together; free and delete accept null, so whichever
    // succeeded are released.
    if (!b || !copy || !s) {
        free(b);
        free(copy);
        delete s;
        return nullptr;
    }
    memcpy(copy, samples, (size_t)bytes);
    *b = {1, (uint32_t)bytes, copy};
    s->driver = &volp_dsnd_driver;
    s->block = b;
    s->volume = 0x7FFF;
    s->pan = 0;
    s->loop = s->play_loop = s->playing = false;
    s->frequency_control = rate == 0;
    s->rate = rate == 0 ? kDefaultRate : rate;
    s->position = 0;
    apply_gains(s);
    // The sound is filled in before the lock is taken, so the callback waits only for the linking.
    device_lock l(st->device);
    add_locked(s);
    return s;
}

volp_sound* clone(volp_sound* src)
{
    dsnd_sound* s = new (std::nothrow) dsnd_sound;
    if (!s)
        return nullptr;
    // Copying needs the lock because the callback may be moving the source's position. The copied
    // list links are replaced by add_locked, and the reference is counted before the clone becomes
    // visible.
    device_lock l(the_state->device);
    *s = *of(src);
    s->playing = false;
    s->position = 0;
    s->block->references++;
    add_locked(s);
    return s;
}

void free_sound(volp_sound* s)
{
    device_lock l(the_state->device);
    free_sound_locked(of(s));
}

int play(volp_sound* s)
{
    device_lock l(the_state->device);
    of(s)->position = 0;
    of(s)->play_loop = of(s)->loop;
    of(s)->playing = true;
    return 1;
}

void stop(volp_sound* s)
{
    device_lock l(the_state->device);
    // The position is left where it was, so position() still reports it; the next play starts from
    // 0 again.
    of(s)->playing = false;
}

int set_rate(volp_sound* s, int hz)
{
    if (!of(s)->frequency_control || hz < kMinRate || hz > kMaxRate)
        return 0;
    device_lock l(the_state->device);
    of(s)->rate = hz;
    return 1;
}

void set_volume(volp_sound* s, int volume)
{
    device_lock l(the_state->device);
    of(s)->volume = volume < 0 ? 0 : volume > 0x7FFF ? 0x7FFF : volume;
    apply_gains(of(s));
}

void set_pan(volp_sound* s, int pan)
{
    device_lock l(the_state->device);
    of(s)->pan = pan < -0x7FFF ? -0x7FFF : pan > 0x7FFF ? 0x7FFF : pan;
    apply_gains(of(s));
}

// Stored for the next play; a sound playing now keeps its play's flag.
void set_loop(volp_sound* s, int loop)
{
    device_lock l(the_state->device);
    of(s)->loop = loop != 0;
}

int position(volp_sound* s)
{
    device_lock l(the_state->device);
    return (int)(of(s)->position >> 32);
}

// Writes into the block as a ring, so the sound's clones hear the change too.
int write(volp_sound* s, int bytes, const uint8_t* data, int position)
{
    dsnd_block* b = of(s)->block;
    uint32_t length = b->length;
    if (bytes <= 0 || !data || length == 0)
        return 0;
    uint32_t n = (uint32_t)bytes;
    int64_t p = position;
    // Only the last length bytes would survive a longer write. With length 8, 10 bytes at position
    // 3 become the last 8 bytes at position 5.
    if (n > length) {
        p += n - length;
        data += n - length;
        n = length;
    }
    p %= (int64_t)length;
    // The remainder keeps the sign of a negative position: -1 in a block of 8 becomes 7.
    if (p < 0)
        p += length;
    // Bytes that fit before the end; the rest continue at the start. With length 8, 4 bytes at
    // position 6 go to 6, 7, 0 and 1.
    uint32_t first = length - (uint32_t)p < n ? length - (uint32_t)p : n;
    device_lock l(the_state->device);
    memcpy(b->samples + p, data, first);
    memcpy(b->samples, data + first, n - first);
    return 1;
}

} // namespace

const volp_audio_driver volp_dsnd_driver = {
    "dsnd", open, volp_audio_no_open_readback, close, volp_audio_update_nothing, volp_audio_no_mix,
    sound_new, clone, free_sound, play, stop, set_rate, set_volume, set_pan, set_loop, position, write,
};
