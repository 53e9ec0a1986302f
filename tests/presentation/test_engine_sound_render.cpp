// The engine sounds of the default data through the render-only driver, as
// "--record-audio" runs them: one 690-frame buffer (1380 bytes) per tick at
// 88320 Hz, the sounds updated once per frame.
#include "presentation/engine_sound.h"

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/engine.h"
#include "bike/physics_runner.h"
#include "bike/sim_clock.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "platform/volp_sound.h"
#include "track/ground_fixture.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 88320, kFrames = 690, kTickBytes = 1380;

// The camera: at eye, right axis +x, still.
void listen_from(float x, float y, float z)
{
    const float eye[3] = {x, y, z}, axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, still[3] = {0, 0, 0};
    enginesound_set_listener(eye, axes, still);
}

struct Recorder {
    volp_audio* audio;
    std::string capture;
    Recorder() : audio(volp_audio_open_readback(nullptr, kRate, kFrames)) {}
    ~Recorder() { volp_audio_close(audio); }
    // After each tick's race step: the tick's mixed sound appended.
    void tick()
    {
        const uint8_t* out = volp_audio_mix_now(audio);
        capture.append((const char*)out, kTickBytes);
    }
};

// A 10 s race of three bikes on flat ground at full throttle with the
// automatic gearbox, the camera beside the start; frames of two ticks.
std::string record_race(void)
{
    bike_test::ride_begin();
    ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
    Recorder rec;
    EXPECT_NE(rec.audio, nullptr);
    const char* types[3] = {"crf250(2007)", "125sx", "crf450(2011)"};
    std::vector<bike*> bikes;
    for (int i = 0; i < 3; ++i) {
        bike* b = bike_test::ride_bike(types[i], 500.0f + 8.0f * i, 900, 0, 0, BIKE_ASSIST_AUTO_SHIFT);
        b->slot = i;
        bikes.push_back(b);
        enginesound_create(&engine_sounds[i], b, nullptr);
    }
    listen_from(490, 4, 880);
    for (int frame = 0; frame < 640; ++frame) {
        for (int i = 0; i < 3; ++i)
            enginesound_update(bikes[(size_t)i], &engine_sounds[i], 1.0f);
        volp_audio_update(rec.audio);
        for (int t = 0; t < 2; ++t) {
            for (bike* b : bikes) {
                bike_set_clutch(b, 1);
                bike_set_throttle(b, race_clock.tick < 128 ? 0.3f : 1.0f);
            }
            physics_runner_tick(bikes.data(), (int)bikes.size());
            race_clock.tick++;
            rec.tick();
        }
    }
    for (int i = 0; i < 3; ++i)
        enginesound_free(&engine_sounds[i]);
    bike_test::ride_free(bikes);
    ground_free(current_ground);
    return rec.capture;
}

TEST(EngineSoundRecording, TenSecondRaceWritesOneBufferPerTickTheSameEachRun)
{
    std::string first = record_race();
    ASSERT_EQ(first.size(), (size_t)1280 * kTickBytes);
    // Sound after the first second (the writer starts ahead of the player).
    double sum = 0;
    for (size_t i = (size_t)128 * kTickBytes; i < first.size(); ++i)
        sum += ((unsigned char)first[i] - 128.0) * ((unsigned char)first[i] - 128.0);
    EXPECT_GT(std::sqrt(sum / (first.size() - 128.0 * kTickBytes)), 2.0);
    // RV_KEEP_RACE_AUDIO=path keeps the capture for listening:
    // sox -t u8 -r 88320 -c 2 path race.wav
    if (const char* keep = getenv("RV_KEEP_RACE_AUDIO"))
        rv_write_file(keep, first);
    std::string second = record_race();
    EXPECT_TRUE(first == second) << "the same race gives the same bytes";
}

// One channel of a still bike's engine at a steady rpm, seconds [from, to).
std::vector<double> steady(const char* type, float rpm, float bike_x, int channel, double from, double to)
{
    bike_test::ride_begin();
    Recorder rec;
    bike* b = bike_create(type, 0, "1", nullptr, nullptr, nullptr, nullptr);
    dBodySetPosition(bike_get_frame_body(b), bike_x, 0, 0);
    listen_from(0, 0, 10);
    engine_sound es{};
    enginesound_create(&es, b, nullptr);
    for (int tick = 0; tick < (int)(to * 128); ++tick) {
        if (tick % 2 == 0) {
            b->engine_speed = rpm / bike_rad_to_rpm;
            b->inputs.throttle = 1;
            enginesound_update(b, &es, 1.0f);
        }
        rec.tick();
    }
    enginesound_free(&es);
    bike_free(b);
    std::vector<double> out;
    for (size_t i = (size_t)(from * kRate); i < (size_t)(to * kRate); ++i)
        out.push_back((unsigned char)rec.capture[2 * i + (size_t)channel] - 128.0);
    return out;
}

// Magnitude at a frequency (Goertzel over the whole block) of a block at
// the given rate.
double magnitude(const std::vector<double>& x, double hz, double rate)
{
    double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2);
}

TEST(EngineSoundRecording, SpectrumPeaksAtTheFiringRate)
{
    bike_test::use_stage_data();
    struct Case {
        const char* type;
        float rpm;
        double firing_hz;
    };
    const Case cases[] = {
        {"crf250(2007)", 6000, 50},  // four-stroke: every second revolution
        {"125sx", 6000, 100},         // two-stroke: every revolution
        {"crf450(2011)", 4800, 40},
        {"rs50cr", 8400, 140},
    };
    for (const Case& c : cases) {
        std::vector<double> full = steady(c.type, c.rpm, 0, 0, 1.0, 2.0);
        // Every 4 frames averaged (22080 Hz is plenty below 1 kHz), under a
        // Hann window.
        std::vector<double> x;
        const double n = (double)(full.size() / 4);
        for (size_t i = 0; i + 4 <= full.size(); i += 4) {
            double hann = 0.5 - 0.5 * std::cos(2 * M_PI * (double)(i / 4) / n);
            x.push_back((full[i] + full[i + 1] + full[i + 2] + full[i + 3]) / 4 * hann);
        }
        double best = 0, best_hz = 0;
        for (double hz = 10; hz <= 1000; hz += 1) {
            double m = magnitude(x, hz, kRate / 4.0);
            if (m > best) {
                best = m;
                best_hz = hz;
            }
        }
        EXPECT_NEAR(best_hz, c.firing_hz, 1.0) << c.type << " at " << c.rpm;
    }
}

TEST(EngineSoundRecording, PanFollowsTheBikesSide)
{
    bike_test::use_stage_data();
    auto rms = [](const std::vector<double>& x) {
        double s = 0;
        for (double v : x)
            s += v * v;
        return std::sqrt(s / (double)x.size());
    };
    double right_l = rms(steady("crf250(2007)", 6000, 20, 0, 0.5, 1.0));
    double right_r = rms(steady("crf250(2007)", 6000, 20, 1, 0.5, 1.0));
    double left_l = rms(steady("crf250(2007)", 6000, -20, 0, 0.5, 1.0));
    double left_r = rms(steady("crf250(2007)", 6000, -20, 1, 0.5, 1.0));
    EXPECT_GT(right_r, 2 * right_l) << "a bike on the camera's right is heard on the right";
    EXPECT_GT(left_l, 2 * left_r);
    EXPECT_GT(right_r, 1.0);
}

TEST(EngineSoundRecording, SoxReadsTheRenderedWav)
{
    std::string wav = rv_temp_dir() + "/250f.wav";
    std::string cmd = "RV_HOME=" RV_BINARY_DIR " " RV_BINARY_DIR "/rv_soundrender 'crf250(2007)' 6000 1 1 " + wav +
                      " > /dev/null && sox " + wav + " -n stat 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    auto value = [&](const char* label) {
        size_t at = out.find(label);
        double v = -1;
        if (at != std::string::npos)
            sscanf(out.c_str() + at + strlen(label), " %lf", &v);
        return v;
    };
    EXPECT_EQ(value("Samples read:"), 88200) << out; // one second, two channels
    EXPECT_GT(value("Maximum amplitude:"), 0.1) << out;
}

} // namespace
