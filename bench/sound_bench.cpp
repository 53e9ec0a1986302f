// The cost of the engine sounds: synthesis and mixing per rider per tick
// with 40 engines on the render-only driver ("--record-audio": 88320 Hz,
// 690 frames a tick, each engine updated every tick), with the default
// engine files of the build's stage; then volp_mix_buffer per output frame
// with 16 audible and 144 silent voices (voice budget 32: both channels of
// the 16). Run from the build folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/engine.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "platform/volp_mixer.h"
#include "platform/volp_sound.h"
#include "presentation/engine_sound.h"

namespace {

// Reads a steady clock, so a change of the system time during a run cannot bend a measurement;
// only the difference of two readings means anything.
double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// No physics step runs here: the bikes stand still and their engine speeds are set by hand. Each
// tick updates every engine's sound and then mixes once, and the two parts are timed apart.
void engines(void)
{
    const int kBikes = 40, kTicks = 1280;
    volp_audio* a = volp_audio_open_readback(nullptr, 88320, 690);
    if (!a || !physics_world_create()) {
        printf("no render-only driver or physics world\n");
        return;
    }
    const char* types[4] = {"crf250(2007)", "125sx", "crf450(2011)", "250sx(2012)"};
    std::vector<bike*> bikes;
    for (int i = 0; i < kBikes; ++i) {
        bike* b = bike_create(types[i % 4], i, "1", nullptr, nullptr, nullptr, nullptr);
        // Ten bikes to a row: bike 23 stands at x = 30 - 45 = -15 and z = -20 - 5 = -25.
        dBodySetPosition(bike_get_frame_body(b), 10.0 * (i % 10) - 45, 0, -10.0 * (i / 10) - 5);
        b->inputs.throttle = 1;
        bikes.push_back(b);
        enginesound_create(&engine_sounds[i], b, nullptr);
    }
    const float eye[3] = {0, 5, 0}, axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, still[3] = {0, 0, 0};
    enginesound_set_listener(eye, axes, still);
    double synth = 0, mix = 0;
    for (int t = 0; t < kTicks + 128; ++t) {
        // 7 and 40 share no factor, so the forty engines hold forty different speeds from 3000 to
        // 12750 rpm, each moving on by 250 every 16 ticks. Bike 3 at tick 32 gets (21 + 2) % 40 =
        // 23, so 8750 rpm, stored in rad/s.
        for (int i = 0; i < kBikes; ++i)
            bikes[(size_t)i]->engine_speed = (3000.0f + 250.0f * (float)((i * 7 + t / 16) % 40)) / bike_rad_to_rpm;
        double t0 = now_s();
        for (int i = 0; i < kBikes; ++i)
            enginesound_update(bikes[(size_t)i], &engine_sounds[i], 1.0f);
        double t1 = now_s();
        volp_audio_mix_now(a);
        double t2 = now_s();
        if (t >= 128) { // past the writer's first catching up
            synth += t1 - t0;
            mix += t2 - t1;
        }
    }
    printf("engine sound, %d engines, one update per tick: synthesis %.2f us and mixing %.2f us per rider per tick "
           "(%.1f us a tick in all, of 7812 us)\n",
           kBikes, synth / kTicks / kBikes * 1e6, mix / kTicks / kBikes * 1e6, (synth + mix) / kTicks * 1e6);
    for (int i = 0; i < kBikes; ++i) {
        enginesound_free(&engine_sounds[i]);
        bike_free(bikes[(size_t)i]);
    }
    volp_audio_close(a);
}

void mixer(void)
{
    volp_mixer* m = volp_mixer_new(88320, 690, true, 32);
    std::vector<uint8_t> data(32768);
    uint32_t x = 1;
    // Noise from a fixed start value, so every run mixes the same samples; the top byte is taken
    // because the low bits of such a generator repeat soon.
    for (uint8_t& b : data) {
        x = x * 1664525u + 1013904223u;
        b = (uint8_t)(x >> 24);
    }
    std::vector<volp_mix_voice*> voices;
    for (int i = 0; i < 160; ++i) {
        volp_mix_voice* v = volp_mix_sound_new(m, (int)data.size(), data.data(), 0);
        volp_mix_set_loop(v, 1);
        volp_mix_set_rate(v, 44100 + 37 * i);
        // Falls from 24576 to 20736 over the first 16 voices; the others play and loop at volume
        // 0.
        volp_mix_set_volume(v, i < 16 ? 0x6000 - 256 * i : 0);
        volp_mix_set_pan(v, (i * 4099) % 65536 - 32768);
        volp_mix_play(v);
        voices.push_back(v);
    }
    const int kBuffers = 20000;
    for (int i = 0; i < 100; ++i)
        volp_mix_buffer(m);
    double t0 = now_s();
    unsigned sum = 0;
    // One sample of each buffer goes into a printed sum, so the mixed output is used; 1380 is 690
    // frames of two channels.
    for (int i = 0; i < kBuffers; ++i)
        sum += volp_mix_buffer(m)[i % 1380];
    double t1 = now_s();
    printf("volp_mix_buffer, 16 audible and 144 silent voices, stereo: %.1f ns per frame (%.1f us per 690-frame "
           "tick) [%u]\n",
           (t1 - t0) / kBuffers / 690 * 1e9, (t1 - t0) / kBuffers * 1e6, sum % 7);
    for (volp_mix_voice* v : voices)
        volp_mix_sound_free(v);
    volp_mixer_free(m);
}

} // namespace

int main()
{
    mixer();
    engines();
    return 0;
}
