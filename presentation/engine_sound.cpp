/*
 * Builds each engine's sound one sample at a time and writes it into a looping stream just ahead
 * of the play position. A phase counter marks the firings, and each firing restarts four voices on
 * the table cells around the current rpm and load, blended by weight. The voices are summed with
 * delayed echoes of earlier output, read from a float ring kept in step with the stream. Creating
 * a sound sets class defaults first and then lets the first settings file that opens override
 * them. The update needs that done, and takes the listener from camera_state for pitch, pan and
 * volume.
 */
#include "presentation/engine_sound.h"

#include "bike/bike_control.h"
#include "bike/engine.h"
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"
#include "foundation/util_alloc.h"
#include "platform/volp_sound.h"
#include "presentation/render_world.h"
#include "track/track_file_util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ode/ode.h>

engine_sound engine_sounds[ENGINE_SOUND_SLOTS];

namespace {

// Starting values for one kind of engine. The low and high torque are the ends of the range mapped
// to load 0..1, and firings_per_rev turns rpm into firings: 0.5 means one firing every two
// revolutions.
struct engine_settings {
    const char* table;
    float firings_per_rev;
    float low_torque, high_torque;
    float min_rpm;
    float pipe_length1, pipe_length2, pipe_gain;
    int first_tap, last_tap;
};

constexpr engine_settings kFourStroke = {"default_four_stroke", 0.5f, -2.5f, 2.5f, 1000, 5.0f, 0.9182072f, -0.85f, 0, 15};
constexpr engine_settings kTwoStroke = {"default_two_stroke", 1, -3.5f, 3.5f, 1000, 1.75f, 0.3f, -0.75f, 0, 15};
// Differs from kTwoStroke only in its upper torque, so full load is reached at 1.5 instead of 3.5.
constexpr engine_settings kFifty = {"default_two_stroke", 1, -3.5f, 1.5f, 1000, 1.75f, 0.3f, -0.75f, 0, 15};

// One whole firing in phase units: the phase is a fraction of a firing with 24 bits.
constexpr double kTwo24 = 16777216.0;
// Firings above half the synthesis rate say nothing more and would let
// the phase outrun its one firing per sample.
constexpr float kMaxFiringRate = ENGINE_SOUND_RATE / 2;
// The rate is worked out again only when a firing happens. At a rate of 0 the phase would stand
// still and no later firing could raise it, so it is held above that.
constexpr float kMinFiringRate = 5;

const char* const kClassDefaults[][2] = {
    {"50", "@default50.braap"},     {"125", "@default125.braap"}, {"250f", "@default250f.braap"},
    {"250", "@default250.braap"},   {"450f", "@default450f.braap"},
};

const char* class_default(const char* cls)
{
    if (!cls)
        return nullptr;
    for (const auto& row : kClassDefaults)
        if (strcmp(row[0], cls) == 0)
            return row[1];
    return nullptr;
}

// Picks by the class text: none gives four-stroke, exactly "50" its own set, a trailing 'f' as in
// "250f" four-stroke, anything else two-stroke.
const engine_settings& settings_for(const bike* b)
{
    const char* cls = b ? bike_get_class(b) : nullptr;
    if (!cls)
        return kFourStroke;
    size_t n = strlen(cls);
    if (strcmp(cls, "50") == 0)
        return kFifty;
    return n > 0 && cls[n - 1] == 'f' ? kFourStroke : kTwoStroke;
}

float clampf(float v, float lo, float hi)
{
    // NaN goes to the low end.
    return v > lo ? (v < hi ? v : hi) : lo;
}

uint32_t phase_step(float firing_rate)
{
    return (uint32_t)std::lround(firing_rate / (double)ENGINE_SOUND_RATE * kTwo24);
}

// The rows (or columns) around a key value: F, G and the weight of G.
void pick(const std::vector<float>& keys, float r, int* lo, int* hi, float* w)
{
    int n = (int)keys.size();
    int i = 0;
    while (i < n && !(keys[(size_t)i] > r))
        ++i;
    int f = i - 1, g = i;
    f = f < 0 ? 0 : f >= n ? n - 1 : f;
    g = g < 0 ? 0 : g >= n ? n - 1 : g;
    *lo = f;
    *hi = g;
    *w = f == g ? 1.0f : clampf((r - keys[(size_t)f]) / (keys[(size_t)g] - keys[(size_t)f]), 0, 1);
}

// Sets a voice to the place in the cell that belongs to this firing. The cell spreads period
// firings over count samples, so a is samples per firing: with count 4000 and period 8, a is 500,
// and counter 11 starts at firing 3, sample 1500. Position and step carry 10 fraction bits, hence
// the 1024. The step covers a samples in one firing interval, so pitch follows the firing rate.
void start_voice(engine_voice* v, const sound_cell& cell, float weight, uint32_t counter, float firing_rate)
{
    uint32_t n = counter;
    // A remap list replaces the running counter with its own order of firings, repeating when the
    // list ends.
    if (!cell.remap.empty())
        n = (uint32_t)cell.remap[n % cell.remap.size()];
    double a = (double)cell.count / cell.period;
    v->samples = cell.samples;
    v->count = cell.count;
    v->weight = weight;
    v->position = (uint32_t)(int64_t)(a * (double)(n % (uint32_t)cell.period)) * 1024u;
    v->step = (int32_t)(firing_rate / (double)ENGINE_SOUND_RATE * a * 1024.0);
}

// The engine fires at sample k of count: the next segment of the four
// cells around the rpm and load starts in the voices.
void fire(engine_sound* es, float rpm_now, float load, int k, int count)
{
    uint32_t c = es->firing_counter;
    // The rpm is interpolated across the block, from the last update's value to the present one,
    // so that pitch doesn't jump at block edges.
    float r = es->prev_rpm + ((float)k / (float)count) * (rpm_now - es->prev_rpm);
    // Bias and scale are cycled by firing number, which gives successive firings slightly
    // different speeds. Both counts must be at least 1 for the modulo.
    r = es->scale[c % (uint32_t)es->scale_count] * (es->bias[c % (uint32_t)es->bias_count] + r);
    // Written as a negated test so that a NaN also falls back to the minimum.
    if (!(r >= es->min_rpm))
        r = es->min_rpm;
    const sound_table* t = es->table;
    int F, G, I, J;
    float u, w;
    pick(t->row_keys, r, &F, &G, &u);
    pick(t->column_keys, load, &I, &J, &w);
    // Subtracting instead of clearing keeps the fraction past the firing point, so timing errors
    // don't add up.
    es->phase -= 1u << 24;
    es->firing_counter = c + 1;
    // For example 6000 rpm at 0.5 firings per revolution is 50 firings a second.
    es->firing_rate = clampf(r * es->firings_per_rev / 60.0f, kMinFiringRate, kMaxFiringRate);
    const int cols = t->columns;
    const float fr = es->firing_rate;
    // The four weights add up to 1, so loudness doesn't depend on where rpm and load lie between
    // the cells. All four voices get the same counter and rate and stay aligned on the same
    // firing.
    start_voice(&es->voices[0], t->cells[(size_t)(F * cols + I)], (1 - u) * (1 - w), c + 1, fr);
    start_voice(&es->voices[1], t->cells[(size_t)(G * cols + I)], u * (1 - w), c + 1, fr);
    start_voice(&es->voices[2], t->cells[(size_t)(F * cols + J)], w * (1 - u), c + 1, fr);
    start_voice(&es->voices[3], t->cells[(size_t)(G * cols + J)], u * w, c + 1, fr);
}

void copy_settings(engine_sound* es, const engine_settings& s)
{
    const sound_table* t = sound_table_get(s.table);
    // A table that can't be had leaves the one already set in place.
    if (t)
        es->table = t;
    es->firings_per_rev = s.firings_per_rev;
    es->low_torque = s.low_torque;
    es->high_torque = s.high_torque;
    es->min_rpm = s.min_rpm;
    es->bias[0] = 0;
    es->bias_count = 1;
    es->scale[0] = 1;
    es->scale_count = 1;
    enginesound_set_pipe(es, s.pipe_length1, s.pipe_length2, s.pipe_gain, s.first_tap, s.last_tap);
}

// The word at the start of the text (after blanks), followed by a blank or
// the end: the rest after it, else none.
const char* after_word(const char* text, const char* word)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0)
        return nullptr;
    char next = text[n];
    // The whole word must match, so "biased" is not taken for "bias".
    if (next != '\0' && next != ' ' && next != '\t' && next != '\r' && next != '\n')
        return nullptr;
    return text + n;
}

// Reads up to ENGINE_SOUND_LIST_MAX numbers and stops at the first thing that isn't a finite
// number. It can return 0, which the caller has to replace with a usable one-entry list.
int read_list(const char* text, float* list)
{
    int n = 0;
    int used = 0;
    while (n < ENGINE_SOUND_LIST_MAX) {
        float v;
        if (track_scan_text(text, " %f%n", &v, &used) != 1 || !std::isfinite(v))
            break;
        list[n++] = v;
        text += used;
    }
    return n;
}

std::string trimmed(const char* text)
{
    const char* b = text;
    while (*b == ' ' || *b == '\t')
        ++b;
    const char* e = b + strlen(b);
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
        --e;
    return std::string(b, e);
}

} // namespace

void enginesound_set_listener(const float eye[3], const float axes[9], const float eye_velocity[3])
{
    for (int i = 0; i < 3; ++i) {
        camera_state.eye[i] = eye[i];
        camera_state.velocity[i] = eye_velocity[i];
    }
    for (int i = 0; i < 9; ++i)
        camera_state.axes[i] = axes[i];
}

// Spreads one echo over the taps first..last, each with an equal share of the gain. Delays run
// from length1 at the first tap to length1 minus the shorter length at the last: 5 and 0.9182 give
// 5 down to about 4.08. Taps outside the range are left alone, so several calls with separate
// ranges build up one pipe.
void enginesound_set_pipe(engine_sound* es, float length1, float length2, float gain, int first_tap, int last_tap)
{
    int f = first_tap < 0 ? 0 : first_tap > ENGINE_SOUND_TAPS - 1 ? ENGINE_SOUND_TAPS - 1 : first_tap;
    int e = last_tap > ENGINE_SOUND_TAPS - 1 ? ENGINE_SOUND_TAPS - 1 : last_tap;
    if (last_tap < f)
        e = f;
    int n = e - f + 1;
    double m = std::fmin(length1, length2);
    if (!std::isfinite(gain))
        gain = 0;
    // Echoes stay inside the ring: 1..32767 samples back (NaN: 1).
    const double c = engine_sound_speed_of_sound;
    for (int i = f; i <= e; ++i) {
        double x = i - f;
        // A single tap would divide by zero here, so it takes length1 as it is.
        double d = n == 1 ? length1 : length1 - ((x + x * x / ((double)(e - f) * (e - f))) / n) * m;
        // The sound travels the length there and back, hence twice the distance.
        double back = 2.0 * d / c * ENGINE_SOUND_RATE;
        int N = back >= 1 ? (back < ENGINE_SOUND_RING - 1 ? (int)back : ENGINE_SOUND_RING - 1) : 1;
        es->tap_gain[i] = gain / (float)n;
        // Stored as an offset forward round the ring: adding it to the write index and masking
        // lands N samples back.
        es->tap_delay[i] = ENGINE_SOUND_RING - N;
    }
}

// Goes from the most particular name to the most general. "a/x-y-z.png" gives "a/x-y-z.braap",
// "a/x-y.braap", "a/x.braap" and then the class default. Dots and dashes in the directory part are
// not cut. A name that fails the check adds nothing, leaving just the default, if the class has
// one.
std::vector<std::string> enginesound_search_names(const char* name, const char* bike_class)
{
    std::vector<std::string> out;
    if (name && fs_data_name_is_safe(name)) {
        std::string base = name;
        size_t slash = base.find_last_of('/');
        size_t from = slash == std::string::npos ? 0 : slash + 1;
        size_t dot = base.find_last_of('.');
        if (dot != std::string::npos && dot >= from)
            base.resize(dot);
        out.push_back(base + ".braap");
        for (size_t dash; (dash = base.find_last_of('-')) != std::string::npos && dash >= from;) {
            base.resize(dash);
            out.push_back(base + ".braap");
        }
    }
    if (const char* d = class_default(bike_class))
        out.push_back(d);
    return out;
}

// Null when the class has no default. An open file is left to the caller to close.
data_file* enginesound_default_file(const bike* b)
{
    const char* d = class_default(b ? bike_get_class(b) : nullptr);
    return d ? fs_open(d, "rb") : nullptr;
}

// Overrides settings already in es, so those must be filled in first: what a line doesn't mention
// keeps its value, except the pipe.
void enginesound_read_file(engine_sound* es, data_file* f)
{
    // Gain 0 on every tap removes the default pipe. Pipe lines then add their own taps, and a file
    // without one has no echo.
    enginesound_set_pipe(es, 1, 1, 0, 0, ENGINE_SOUND_TAPS - 1);
    float low = es->low_torque, high = es->high_torque;
    char line[1100];
    while (fs_gets(f, line, (int)sizeof line)) {
        if (char* hash = strchr(line, '#'))
            *hash = '\0';
        float l1 = 5.0f, l2 = 0.9182072f, g = -0.85f, v = 0;
        int first = 0, last = 15;
        const char* rest;
        // One number is enough; those left out keep the values set just above.
        if (track_scan_text(line, " pipe %f %f %f %d %d", &l1, &l2, &g, &first, &last) >= 1) {
            enginesound_set_pipe(es, l1, l2, g, first, last);
        } else if (track_scan_text(line, " minrpm %f", &v) == 1) {
            if (std::isfinite(v))
                es->min_rpm = v;
        } else if (track_scan_text(line, " lowtorque %f", &v) == 1) {
            low = v;
        } else if (track_scan_text(line, " hightorque %f", &v) == 1) {
            high = v;
        } else if ((rest = after_word(line, "bias"))) {
            es->bias_count = read_list(rest, es->bias);
        } else if ((rest = after_word(line, "scale"))) {
            es->scale_count = read_list(rest, es->scale);
        } else if ((rest = after_word(line, "soundtable"))) {
            std::string name = trimmed(rest);
            if (const sound_table* t = sound_table_get(name.c_str()))
                es->table = t;
        }
    }
    if (es->bias_count == 0) {
        es->bias[0] = 0;
        es->bias_count = 1;
    }
    if (es->scale_count == 0) {
        es->scale[0] = 1;
        es->scale_count = 1;
    }
    // Equal torques would make every load a division by zero.
    if (std::isfinite(low) && std::isfinite(high) && low != high) {
        es->low_torque = low;
        es->high_torque = high;
    } else {
        msg_printf("Bad torque range %g..%g kept at %g..%g", low, high, es->low_torque, es->high_torque);
    }
}

// Can be called again on the same es: the old stream is freed and the ring reused. So stream and
// ring must be null or valid on entry.
void enginesound_create(engine_sound* es, const bike* b, const char* file_name)
{
    if (es->stream)
        volp_sound_free(es->stream);
    es->stream = nullptr;
    if (volp_audio* a = volp_audio_handle()) {
        static const std::vector<uint8_t> silence(ENGINE_SOUND_RING, 128);
        es->stream = volp_sound_new(a, ENGINE_SOUND_RING, silence.data(), 0);
        if (es->stream) {
            volp_sound_set_loop(es->stream, 1);
            // Silent until the first update works out the volume for the distance.
            volp_sound_set_volume(es->stream, 0);
            volp_sound_play(es->stream);
        }
    }
    // The ring only where there is a stream to feed (none with --nosound).
    if (es->stream && !es->ring)
        es->ring = (float*)util_xcalloc(ENGINE_SOUND_RING, sizeof(float));
    if (!es->stream) {
        free(es->ring);
        es->ring = nullptr;
    }
    if (es->ring)
        memset(es->ring, 0, ENGINE_SOUND_RING * sizeof(float));
    es->write_index = 11025;
    es->firing_rate = 10;
    es->output_gain = 1;
    es->prev_rpm = 1000;
    es->phase = 0;
    es->firing_counter = 0;

    // Must come before the file is read, which changes only some of the settings.
    copy_settings(es, settings_for(b));

    const char* start = file_name ? file_name : b ? bike_graphics_texture_name(b) : nullptr;
    for (const std::string& name : enginesound_search_names(start, b ? bike_get_class(b) : nullptr)) {
        if (data_file* f = fs_open(name.c_str(), "rb")) {
            enginesound_read_file(es, f);
            fs_close(f);
            break;
        }
    }

    // Until the first firing the voices have weight 0 but are still read by the update, so they
    // need real samples to point at. This comes after the file, which may have changed the table.
    for (engine_voice& v : es->voices) {
        v.weight = 0;
        v.position = 0;
        v.step = 0;
        v.samples = es->table->cells[0].samples;
        v.count = es->table->cells[0].count;
    }
}

// Leaves both pointers null, so a second call does nothing and an update returns at once.
void enginesound_free(engine_sound* es)
{
    if (es->stream)
        volp_sound_free(es->stream);
    es->stream = nullptr;
    free(es->ring);
    es->ring = nullptr;
}

void enginesound_update(const bike* b, engine_sound* es, float volume)
{
    if (!es->stream || !es->ring)
        return;
    float rpm = bike_engine_rpm(b);
    if (!std::isfinite(rpm))
        rpm = es->min_rpm;
    // With the four-stroke range -2.5..2.5, zero torque is load 0.5.
    float load = clampf((bike_engine_torque(b) - es->low_torque) / (es->high_torque - es->low_torque), 0, 1);

    const int mask = ENGINE_SOUND_RING - 1;
    // Samples still to be made to stay ENGINE_SOUND_LEAD ahead of playback. The mask takes care of
    // wrapping and needs the ring length to be a power of two.
    int count = (volp_sound_position(es->stream) + ENGINE_SOUND_LEAD - es->write_index) & mask;
    // The limit is the size of the byte buffer below. The write index moves only by what was made,
    // so the remainder is left for later calls.
    if (count > ENGINE_SOUND_MAX_DUE)
        count = ENGINE_SOUND_MAX_DUE;
    if (count > 0) {
        uint32_t A = phase_step(es->firing_rate);
        float* ring = es->ring;
        int w = es->write_index;
        for (int k = 0; k < count; ++k) {
            float s = 0;
            for (int i = 0; i < ENGINE_SOUND_TAPS; ++i)
                s += es->tap_gain[i] * ring[(w + es->tap_delay[i]) & mask];
            for (engine_voice& v : es->voices) {
                uint32_t at = v.position >> 10;
                // The last segment may step one past its cell: hold the end.
                if (at >= (uint32_t)v.count)
                    at = (uint32_t)v.count - 1;
                s += v.weight * v.samples[at];
                v.position += (uint32_t)v.step;
            }
            ring[w] = s > -16.0f ? (s < 16.0f ? s : 16.0f) : -16.0f; // NaN: -16
            es->phase += A;
            if (es->phase >= (1u << 24)) {
                fire(es, rpm, load, k, count);
                // The firing changed the rate, so the step for the following samples must be taken
                // anew.
                A = phase_step(es->firing_rate);
            }
            w = (w + 1) & mask;
        }
        es->write_index = w;
        es->prev_rpm = rpm;

        uint8_t bytes[ENGINE_SOUND_MAX_DUE];
        int start = (w - count) & mask;
        for (int k = 0; k < count; ++k) {
            // Maps -1..1 to 0..254 and clips what lies beyond. The ring keeps the unclipped value
            // for the echoes.
            long v = std::lround(ring[(start + k) & mask] * 127.0f + 127.0f);
            bytes[k] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        volp_sound_write(es->stream, count, bytes, start);
    }

    const dReal* p = dBodyGetPosition(bike_get_frame_body(b));
    const dReal* vel = dBodyGetLinearVel(bike_get_frame_body(b));
    const float* eye = camera_state.eye;
    const float* w = camera_state.velocity;
    const float right[3] = {camera_state.axes[0], camera_state.axes[3], camera_state.axes[6]};
    float d[3] = {eye[0] - (float)p[0], eye[1] - (float)p[1], eye[2] - (float)p[2]};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float D = std::sqrt(d2);
    float factor = 1, pan = 0;
    // Closer than 1/32 the direction from bike to eye is meaningless, so pitch stays unchanged and
    // the sound centred.
    if (d2 >= 1.0f / 1024.0f) {
        float u[3] = {d[0] / D, d[1] / D, d[2] / D};
        // Doppler shift from the speeds along the line from bike to eye. A bike coming at a tenth
        // of the speed of sound has a = 0.9, and with the eye at rest the pitch rises by about
        // 1.11.
        float a = 1 - (float)(vel[0] * u[0] + vel[1] * u[1] + vel[2] * u[2]) / engine_sound_speed_of_sound;
        float bb = 1 - (w[0] * u[0] + w[1] * u[1] + w[2] * u[2]) / engine_sound_speed_of_sound;
        factor = 8 * a >= bb && a > 0 ? bb / a : 0.125f;
        // The direction u points away from the bike, so the sign is turned: a bike straight along
        // the right axis gives +32767.
        pan = -(u[0] * right[0] + u[1] * right[1] + u[2] * right[2]) * 32767.0f;
    }
    float rate = clampf((float)ENGINE_SOUND_RATE * factor, 100, 1000000);
    volp_sound_set_rate(es->stream, (int)rate);
    // Full volume up to distance 1, half at 49, a quarter at 145.
    float q = 1 + (D - 1) / 48;
    if (!(q >= 1))
        q = 1;
    float vol = clampf(volume / q * es->output_gain * 32767.0f, 0, 32767);
    volp_sound_set_volume(es->stream, (int)vol);
    volp_sound_set_pan(es->stream, (int)clampf(pan, -32767, 32767));
}
