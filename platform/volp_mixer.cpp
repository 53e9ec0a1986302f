/*
 * Mixes 8-bit unsigned voices into one buffer of mono or interleaved stereo output per call. A
 * voice plays a reference-counted block of samples through one link per channel, and each link
 * sits in a mixer list chosen by its loudness level, 0 to 31. The play, stop, volume and pan calls
 * set fields or move links; volp_mix_buffer then walks the lists from loud to quiet, mixes as many
 * links as the budget allows and retires voices that are done. Nothing here locks the lists, so
 * calls on one mixer and its voices must not overlap.
 */
#include "platform/volp_mixer.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Row level - 1 turns a sample, with 128 as the middle, into a scaled signed value; level 0 is
// silence and has no row. At level 16, sample 192 lies 64 above the middle and becomes 63 * 16 /
// 32 = 31.
int8_t volume_table[31][256];
std::once_flag volume_table_once;

void build_volume_table(void)
{
    for (int level = 1; level <= 31; ++level) {
        for (int s = 0; s < 256; ++s) {
            int d = s - 128;
            int mag = d == 0 ? 0 : ((d < 0 ? -d : d) - 1) * level / 32;
            volume_table[level - 1][s] = (int8_t)(d < 0 ? -mag : mag);
        }
    }
}

// Finds the list head through target_level, which must still be the value used at linking; relevel
// therefore unlinks before it computes new levels. next is cleared, so a loop that unlinks has to
// save it first.
void unlink_one(volp_mixer* m, int side, volp_mix_link* l)
{
    if (l->prev)
        l->prev->next = l->next;
    else if (m->heads[side][l->target_level] == l)
        m->heads[side][l->target_level] = l->next;
    if (l->next)
        l->next->prev = l->prev;
    l->next = l->prev = nullptr;
}

// New links go to the head, so among equal levels the latest is mixed first and is first to take
// budget.
void link_one(volp_mixer* m, int side, volp_mix_link* l)
{
    volp_mix_link*& head = m->heads[side][l->target_level];
    l->prev = nullptr;
    l->next = head;
    if (head)
        head->prev = l;
    head = l;
}

void unlink_voice(volp_mix_voice* v)
{
    if (!v->linked)
        return;
    unlink_one(v->mixer, 0, &v->link[0]);
    if (v->stereo)
        unlink_one(v->mixer, 1, &v->link[1]);
    v->linked = false;
}

void link_voice(volp_mix_voice* v)
{
    link_one(v->mixer, 0, &v->link[0]);
    if (v->stereo)
        link_one(v->mixer, 1, &v->link[1]);
    v->linked = true;
}

// Splits the volume by pan into two levels. Full volume at centre gives 32767 * 32767 >> 26 = 15
// on the left and also 15 on the right; pan -0x8000 gives 65535 * 32767 >> 26 = 31 on the left and
// 0 on the right. The clamps on volume and pan keep both products within 32 bits.
void compute_levels(volp_mix_voice* v)
{
    uint32_t vol = (uint32_t)v->volume;
    v->link[0].target_level = (int)(((uint32_t)(0x7FFF - v->pan) * vol) >> 26);
    v->link[1].target_level = (int)((vol * (uint32_t)(v->pan + 0x8000)) >> 26);
}

void relevel(volp_mix_voice* v)
{
    bool was = v->linked;
    unlink_voice(v);
    compute_levels(v);
    if (was)
        link_voice(v);
}

// The per-frame step of a voice: whole samples and a 32-bit fraction.
struct step {
    uint32_t whole;
    uint32_t fraction;
};

step step_of(const volp_mix_voice* v)
{
    uint32_t out = (uint32_t)v->output_rate;
    uint32_t play = (uint32_t)v->play_rate;
    step s;
    s.whole = play / out;
    // Dividing first keeps the result below 2^32 but rounds down: 24000 over 48000 gives 24000 *
    // 44739 * 2, a little under one half.
    s.fraction = (uint32_t)((uint64_t)(play % out) * ((1u << 31) / out) * 2u);
    return s;
}

// Advances one frame; true when the position passed the end of the data
// (the caller then decides between wrapping and finishing).
inline bool advance(volp_mix_link* l, step s, uint32_t length)
{
    uint32_t before = l->fraction;
    l->fraction += s.fraction;
    // A fraction that came out smaller than before has wrapped, which carries one sample into the
    // position.
    uint64_t pos = (uint64_t)l->position + s.whole + (l->fraction < before ? 1 : 0);
    if (pos < length) {
        l->position = (uint32_t)pos;
        return false;
    }
    // A step can be longer than the data, hence the remainder: length 100, position 99 and step 3
    // land on 2.
    l->position = (uint32_t)(pos % length);
    return true;
}

// Mixes one channel link for F frames into acc.
void mix_link(volp_mix_link* l, int32_t* acc, int frames, bool use_level)
{
    volp_mix_voice* v = l->voice;
    const uint32_t length = v->block->length;
    const uint8_t* data = v->block->samples;
    if (length == 0) {
        // Nothing to play: it ends at once and leaves the lists.
        l->current_level = 0;
        v->ended = true;
        return;
    }
    const step s = step_of(v);
    const int a = (v->finished || !use_level) ? 0 : l->target_level;
    const int b = l->current_level;
    int i = 0;
    // Kept apart from v->ended, which the other channel's link may have set in this same call;
    // this link must still play its own last samples.
    bool ended = false;

    // A jump in mid-swing would click, so the old sound plays on at its old level until a sample
    // falls on the other side of 128, the data ends or the buffer is full.
    if (b != 0 && (a != b || v->restart)) {
        const int8_t* row = volume_table[b - 1];
        const uint8_t side = data[l->position] & 0x80;
        while (i < frames) {
            uint8_t sample = data[l->position];
            if ((sample & 0x80) != side)
                break;
            acc[i++] += row[sample];
            if (advance(l, s, length)) {
                if (!v->loop) {
                    l->position = 0;
                    ended = true;
                }
                break;
            }
        }
    }
    l->current_level = a;
    if (v->restart) {
        l->position = 0;
        l->fraction = 0;
    }
    if (ended)
        v->ended = true;
    if (v->finished || ended || i >= frames)
        return;

    if (a != 0) {
        const int8_t* row = volume_table[a - 1];
        if (s.whole == 1 && s.fraction == 0) {
            // Equal rates: every frame takes the next sample.
            uint32_t pos = l->position;
            while (i < frames) {
                // Adds whole runs up to the end of the data: with length 100, pos 90 and 64 frames
                // left, 10 samples, then 54 from the start if the voice loops.
                uint32_t run = length - pos;
                if (run > (uint32_t)(frames - i))
                    run = (uint32_t)(frames - i);
                for (uint32_t k = 0; k < run; ++k)
                    acc[i + (int)k] += row[data[pos + k]];
                i += (int)run;
                pos += run;
                if (pos >= length) {
                    pos = 0;
                    if (!v->loop) {
                        v->ended = true;
                        break;
                    }
                }
            }
            l->position = pos;
            return;
        }
        while (i < frames) {
            acc[i++] += row[data[l->position]];
            if (advance(l, s, length) && !v->loop) {
                l->position = 0;
                v->ended = true;
                return;
            }
        }
        return;
    }

    // A silent link still moves on, so it is in place when it becomes audible and can reach its
    // end. 100 frames at half the output rate skip 50 samples.
    uint64_t skip = (uint64_t)(frames - i) * (uint32_t)v->play_rate / (uint32_t)v->output_rate;
    uint64_t pos = l->position + skip;
    if (pos >= length) {
        if (v->loop) {
            pos %= length;
        } else {
            pos = 0;
            v->ended = true;
        }
    }
    l->position = (uint32_t)pos;
}

} // namespace

const int8_t (*volp_mix_volume_table(void))[256]
{
    // mix_link reads the table directly; volp_mix_sound_new calls this first, so the table is
    // filled before a voice exists.
    std::call_once(volume_table_once, build_volume_table);
    return volume_table;
}

volp_mixer* volp_mixer_new(int rate, int frames, bool stereo, int budget)
{
    if (rate <= 0 || frames <= 0 || frames > volp_mix_max_frames)
        return nullptr;
    volp_mixer* m = (volp_mixer*)calloc(1, sizeof(volp_mixer));
    if (!m)
        return nullptr;
    // Accumulators first (aligned), then the output bytes.
    size_t per_frame = stereo ? 10 : 5;
    // A stereo frame takes two 4-byte sums and two output bytes. For 100 stereo frames, right
    // starts at byte 400 and output at byte 800.
    m->storage = calloc((size_t)frames, per_frame);
    if (!m->storage) {
        free(m);
        return nullptr;
    }
    m->left = (int32_t*)m->storage;
    m->right = stereo ? m->left + frames : nullptr;
    m->output = (uint8_t*)(m->left + (stereo ? 2 * (size_t)frames : (size_t)frames));
    m->budget = budget;
    m->stereo = stereo;
    m->rate = rate;
    m->frames = frames;
    return m;
}

// Voices are not freed here. A linked voice reaches into m->heads when it is freed, so it must go
// before its mixer.
void volp_mixer_free(volp_mixer* m)
{
    if (!m)
        return;
    free(m->storage);
    free(m);
}

// Converts the data to the mixer's rate once, here. 1000 bytes at half that rate become 2000
// samples; a rate of 0 or less takes the data as it is.
volp_mix_voice* volp_mix_sound_new(volp_mixer* m, int bytes, const uint8_t* samples, int rate)
{
    if (!m || bytes < 0 || (bytes > 0 && !samples))
        return nullptr;
    volp_mix_volume_table();
    uint64_t n = (uint64_t)bytes;
    uint64_t len = rate > 0 ? n * (uint64_t)m->rate / (uint64_t)rate : n;
    if (len > volp_mix_max_length)
        return nullptr;
    volp_mix_block* block = (volp_mix_block*)malloc(sizeof(volp_mix_block));
    if (!block)
        return nullptr;
    block->samples = (uint8_t*)malloc(len ? (size_t)len : 1);
    if (!block->samples) {
        free(block);
        return nullptr;
    }
    block->length = (uint32_t)len;
    block->references = 1;
    if (len == n) {
        if (n)
            memcpy(block->samples, samples, (size_t)n);
    } else if (len > 0) {
        // Nearest sample: output byte k takes input byte floor(k n / len),
        // stepped with a whole step and a remainder.
        uint64_t whole = n / len, rem = n % len, acc = 0, src = 0;
        for (uint64_t k = 0; k < len; ++k) {
            block->samples[k] = samples[src];
            src += whole;
            acc += rem;
            if (acc >= len) {
                acc -= len;
                ++src;
            }
        }
    }
    volp_mix_voice* v = (volp_mix_voice*)calloc(1, sizeof(volp_mix_voice));
    if (!v) {
        free(block->samples);
        free(block);
        return nullptr;
    }
    v->driver = nullptr;
    v->mixer = m;
    v->block = block;
    v->output_rate = m->rate;
    v->play_rate = m->rate;
    v->volume = 0x7FFF;
    // Mono uses only link 0, and this pan gives it the full volume.
    v->pan = m->stereo ? 0 : -0x8000;
    v->stereo = m->stereo;
    v->link[0].voice = v->link[1].voice = v;
    compute_levels(v);
    return v;
}

volp_mix_voice* volp_mix_sound_clone(volp_mix_voice* src)
{
    if (!src)
        return nullptr;
    volp_mix_voice* v = (volp_mix_voice*)malloc(sizeof(volp_mix_voice));
    if (!v)
        return nullptr;
    *v = *src;
    // The struct copy also took src's list pointers; unlinking through them would damage the list
    // src is in. The block stays shared, so volp_mix_write through one voice changes what its
    // clones play.
    v->linked = v->restart = v->finished = v->ended = false;
    for (volp_mix_link& l : v->link) {
        l.voice = v;
        l.next = l.prev = nullptr;
        l.current_level = 0;
    }
    v->block->references++;
    return v;
}

void volp_mix_sound_free(volp_mix_voice* v)
{
    if (!v)
        return;
    unlink_voice(v);
    if (--v->block->references <= 0) {
        free(v->block->samples);
        free(v->block);
    }
    free(v);
}

void volp_mix_play(volp_mix_voice* v)
{
    v->finished = v->ended = false;
    v->restart = true;
    if (!v->linked)
        link_voice(v);
}

// The voice stays linked until the next volp_mix_buffer, which takes it to silence and then
// unlinks it.
void volp_mix_stop(volp_mix_voice* v)
{
    v->finished = true;
}

int volp_mix_set_rate(volp_mix_voice* v, int hz)
{
    // A rate below 0 would run backwards through unsigned stepping.
    v->play_rate = hz < 0 ? 0 : hz;
    return 1;
}

void volp_mix_set_volume(volp_mix_voice* v, int volume)
{
    v->volume = volume < 0 ? 0 : volume > 0x7FFF ? 0x7FFF : volume;
    relevel(v);
}

void volp_mix_set_pan(volp_mix_voice* v, int pan)
{
    v->pan = !v->stereo ? -0x8000 : pan < -0x8000 ? -0x8000 : pan > 0x7FFF ? 0x7FFF : pan;
    relevel(v);
}

void volp_mix_set_loop(volp_mix_voice* v, int loop)
{
    v->loop = loop != 0;
}

// Counts samples at the mixer's rate, not at the rate the sound was created with.
int volp_mix_position(const volp_mix_voice* v)
{
    if (!v->linked || v->restart)
        return 0;
    return (int)v->link[0].position;
}

void volp_mix_write(volp_mix_voice* v, int bytes, const uint8_t* data, int position)
{
    uint32_t length = v->block->length;
    if (length == 0 || bytes <= 0 || !data)
        return;
    uint32_t n = (uint32_t)bytes;
    int64_t start = position;
    // More than one lap would overwrite itself, so only the last length bytes are kept: with
    // length 100, 130 bytes at position 90 become the last 100 at 120, which wraps to 20.
    if (n > length) {
        data += n - length;
        start += (int64_t)(n - length);
        n = length;
    }
    start %= (int64_t)length;
    if (start < 0)
        start += length;
    uint32_t first = length - (uint32_t)start;
    if (first > n)
        first = n;
    memcpy(v->block->samples + start, data, first);
    if (n > first)
        memcpy(v->block->samples, data + first, n - first);
}

const uint8_t* volp_mix_buffer(volp_mixer* m)
{
    const int frames = m->frames;
    memset(m->left, 0, (size_t)frames * sizeof(int32_t));
    if (m->stereo)
        memset(m->right, 0, (size_t)frames * sizeof(int32_t));

    int budget = m->budget;
    for (int n = 31; n >= 0; --n) {
        volp_mix_link* l = m->heads[0][n];
        volp_mix_link* r = m->stereo ? m->heads[1][n] : nullptr;
        while (l || r) {
            if (l) {
                // The budget counts links, so a centred stereo voice at full volume costs two.
                // Links at level 0 cost nothing, and those past the budget still go through
                // mix_link to keep their position moving.
                bool use = budget > 0 && n > 0;
                mix_link(l, m->left, frames, use);
                if (use)
                    --budget;
                l = l->next;
            }
            if (r) {
                bool use = budget > 0 && n > 0;
                mix_link(r, m->right, frames, use);
                if (use)
                    --budget;
                r = r->next;
            }
        }
    }

    // The flags are cleared in a second pass because both links of a voice must see them, and the
    // links can sit in different lists. Side 0 holds every linked voice, so this walk reaches each
    // of them.
    for (int n = 0; n < 32; ++n) {
        volp_mix_link* l = m->heads[0][n];
        while (l) {
            volp_mix_link* next = l->next;
            volp_mix_voice* v = l->voice;
            v->restart = false;
            // Both sides continue from the left's position, so they cannot drift apart.
            v->link[1].position = v->link[0].position;
            v->link[1].fraction = v->link[0].fraction;
            if (v->finished || v->ended) {
                v->finished = v->ended = false;
                unlink_voice(v);
            }
            l = next;
        }
    }

    uint8_t* out = m->output;
    for (int i = 0; i < frames; ++i) {
        int32_t a = m->left[i];
        // Sums can leave the 8-bit range: 100 + 90 is held at 127 and put out as 255, while
        // silence comes out as 128.
        a = a < -128 ? -128 : a > 127 ? 127 : a;
        if (m->stereo) {
            int32_t b = m->right[i];
            b = b < -128 ? -128 : b > 127 ? 127 : b;
            out[2 * i] = (uint8_t)(a + 128);
            out[2 * i + 1] = (uint8_t)(b + 128);
        } else {
            out[i] = (uint8_t)(a + 128);
        }
    }
    return m->output;
}
