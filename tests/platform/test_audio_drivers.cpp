/*
 * Runs the sound code against three outputs and checks the bytes that come out: a readback driver
 * that mixes on request, and the dsnd and waveout drivers, whose device output SDL's disk driver
 * writes to a file. Options, log file and SDL driver are chosen through environment variables, so
 * a test sets them before it opens the audio. The device runs at its own pace, so those tests poll
 * the file or the log under a hang guard. Constant sounds make the expected frame a single value
 * to search for.
 */
#include "platform/volp_audio_internal.h"
#include "platform/volp_log.h"
#include "platform/volp_mixer.h"
#include "platform/volp_options.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>
#include "platform/support/test_wait.h"

namespace {

void use_options(const char* text)
{
    setenv("VOLP_OPTIONS", text, 1);
    volp_options_reset_for_test();
}

// Logs into a file of its own for the life of the object.
struct LogCapture {
    std::string path;
    LogCapture() : path(rv_temp_dir() + "/log.txt")
    {
        volp_log_reset_for_test();
        setenv("VOLP_LOGFILE", path.c_str(), 1);
    }
    ~LogCapture()
    {
        volp_log_reset_for_test();
        unsetenv("VOLP_LOGFILE");
    }
    std::string text() const { return rv_read_file(path); }
};

// SDL's disk driver writing the device's output to a file.
struct DiskDevice {
    std::string file;
    // Must be made before the audio is opened, because SDL reads these variables when it starts
    // its driver. Without a delay the variable is removed, so one left from another test cannot
    // slow the output.
    explicit DiskDevice(const char* delay_ms = nullptr) : file(rv_temp_dir() + "/out.raw")
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        if (delay_ms)
            setenv("SDL_DISKAUDIODELAY", delay_ms, 1);
        else
            unsetenv("SDL_DISKAUDIODELAY");
    }
    ~DiskDevice()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }
};

// A looping constant sound of 200 at the device rate, playing.
volp_sound* constant_sound(volp_audio* a)
{
    std::vector<uint8_t> data(4096, 200);
    volp_sound* s = volp_sound_new(a, (int)data.size(), data.data(), 0);
    volp_sound_set_loop(s, 1);
    volp_sound_play(s);
    return s;
}

// The device thread runs at its own pace on a busy machine: wait for what
// it must produce, up to a hang guard (scaled), rather than for a fixed time.
template <class F> bool wait_until(F done, int max_ms = 10000) { return rv_wait_until(done, max_ms / 1000.0); }

// Counts the longest stretch of back-to-back copies of value, comparing whole frames of width
// bytes from the start of the data. With width 2, the frames A A B A give 2 for A.
size_t longest_run(const std::string& bytes, size_t width, const void* value)
{
    size_t best = 0, run = 0;
    // A frame cut short at the end is left out; the file may be read while the device is still
    // writing it.
    for (size_t i = 0; i + width <= bytes.size(); i += width) {
        run = memcmp(bytes.data() + i, value, width) == 0 ? run + 1 : 0;
        best = run > best ? run : best;
    }
    return best;
}

TEST(AudioDrivers, MillibelLaw)
{
    EXPECT_EQ(volp_audio_mb(0x7FFF), 0);
    // 0x4000 is half of full scale: 2000 * log10(0.5) is about -602, and halving again takes off
    // as much once more. Zero and below give the floor of -10000, values past 0x7FFF the ceiling
    // of 0.
    EXPECT_EQ(volp_audio_mb(0x4000), -602);
    EXPECT_EQ(volp_audio_mb(0), -10000);
    EXPECT_EQ(volp_audio_mb(-1), -10000);
    EXPECT_EQ(volp_audio_mb(0x8000), 0);
    EXPECT_EQ(volp_audio_mb(0x2000), -1204);
    int last = -10000;
    // Louder must not come out quieter. Steps of 7 land exactly on 0x7FFF, as 7 * 4681 = 32767.
    for (int x = 0; x <= 0x7FFF; x += 7) {
        int mb = volp_audio_mb(x);
        ASSERT_GE(mb, last) << x;
        last = mb;
    }
}

TEST(AudioDrivers, OptionsClampedAndMixahead)
{
    struct Case {
        const char* options;
        int channels, rate, mixahead_ms, fragments;
    };
    // Out-of-range options are clamped, not refused: channels to 0..1024, rate to 8000..192000,
    // mixahead to 0..100000 ms. The fragment count stays within 1..32 whatever the mixahead.
    const Case cases[] = {
        {"", 16, 22050, 125, 8},
        {"[sound-mixahead:10]", 16, 22050, 10, 1},
        {"[sound-mixahead:1000]", 16, 22050, 1000, 32},
        {"[sound-mixahead:2147483647][sound-rate:1][sound-channels:-4]", 0, 8000, 100000, 32},
        {"[sound-rate:99999999][sound-channels:100000]", 1024, 192000, 125, 8},
        {"[sound-mixahead:-50][sound-rate:44100]", 16, 44100, 0, 1},
    };
    for (const Case& c : cases) {
        use_options(c.options);
        volp_audio_options o = volp_audio_read_options();
        EXPECT_EQ(o.channels, c.channels) << c.options;
        EXPECT_EQ(o.rate, c.rate) << c.options;
        EXPECT_EQ(o.mixahead, c.mixahead_ms) << c.options;
        EXPECT_EQ(volp_audio_mixahead_fragments(o.mixahead), c.fragments) << c.options;
    }
    use_options("");
}

TEST(AudioDrivers, NoDriverMeansNoneAndZero)
{
    use_options("[dsnd:no][waveout:no]");
    EXPECT_EQ(volp_audio_open(nullptr), nullptr);
    EXPECT_EQ(volp_audio_current(), nullptr);
    uint8_t b = 200;
    EXPECT_EQ(volp_sound_new(nullptr, 1, &b, 0), nullptr);
    EXPECT_EQ(volp_audio_mix_now(nullptr), nullptr);
    EXPECT_EQ(volp_audio_update(nullptr), 0);
    volp_audio_close(nullptr);

    // A sound of a driver that is no longer current is not handed on.
    use_options("");
    volp_audio* a = volp_audio_open_readback(nullptr, 8000, 16);
    ASSERT_NE(a, nullptr);
    volp_sound* s = constant_sound(a);
    // The first sound is freed while its audio is open. The second outlives it: position and play
    // then give 0 and clone gives null.
    volp_sound_free(s);
    s = constant_sound(a);
    volp_audio_close(a);
    EXPECT_EQ(volp_sound_position(s), 0);
    EXPECT_EQ(volp_sound_play(s), 0);
    EXPECT_EQ(volp_sound_clone(s), nullptr);
    volp_sound_free(s); // ignored: its mixer is gone
}

TEST(AudioDrivers, NoDeviceRunsSilentWithTheLogLine)
{
    LogCapture log;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    use_options("");
    EXPECT_EQ(volp_audio_open(nullptr), nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string text = log.text();
    EXPECT_NE(text.find("Opening waveOut audio...\n"), std::string::npos) << text;
    EXPECT_NE(text.find("No audio device\n"), std::string::npos) << text;
}

TEST(AudioDrivers, ReadbackMixesOneTickOnRequest)
{
    LogCapture log;
    use_options("");
    // 690 frames at 88320 Hz last 1/128 s. A frame is one left and one right byte, so a mix
    // returns 1380 bytes, and silence is 128 in each.
    volp_audio* a = volp_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(volp_audio_current(), &volp_readback_driver);
    EXPECT_EQ(volp_audio_open(nullptr), nullptr) << "one driver at a time";
    EXPECT_EQ(volp_audio_open_readback(nullptr, 88320, 690), nullptr) << "refused while one is current";
    EXPECT_EQ(volp_audio_update(a), 1);

    const uint8_t* silent = volp_audio_mix_now(a);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(std::string((const char*)silent, 1380), std::string(1380, (char)128));

    volp_sound* s = constant_sound(a);
    volp_sound_set_pan(s, 0x7FFF);
    const uint8_t* out = volp_audio_mix_now(a);
    for (int i = 0; i < 690; ++i) {
        ASSERT_EQ(out[2 * i], 128) << i;
        // Panned fully right, the left byte stays at 128 and the right one is 128 + 71 * 31 / 32 =
        // 196, as the integer division cuts 68.78 to 68.
        ASSERT_EQ(out[2 * i + 1], 128 + 71 * 31 / 32) << i;
    }
    EXPECT_EQ(volp_sound_position(s), 690);
    volp_sound_free(s);
    volp_audio_close(a);
    EXPECT_EQ(volp_audio_current(), nullptr);

    std::string text = log.text();
    EXPECT_NE(text.find("Opening readback audio...\n"), std::string::npos);
    EXPECT_NE(text.find("Audio opened!\n"), std::string::npos);

    // Tried after the close, so the refusal comes from the bad rate or size and not from a driver
    // still being current.
    EXPECT_EQ(volp_audio_open_readback(nullptr, 0, 690), nullptr);
    EXPECT_EQ(volp_audio_open_readback(nullptr, 88320, -1), nullptr);
    EXPECT_EQ(volp_audio_current(), nullptr);
}

TEST(AudioDrivers, DsndSoundLandsInTheDeviceFile)
{
    DiskDevice disk;
    use_options("[dsnd:yes]");
    volp_audio* a = volp_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(volp_audio_current(), &volp_dsnd_driver);
    volp_sound* s = constant_sound(a);
    // A sound made at a rate of its own has no frequency control.
    uint8_t one[4] = {128, 128, 128, 128};
    volp_sound* fixed = volp_sound_new(a, 4, one, 11025);
    EXPECT_EQ(volp_sound_set_rate(fixed, 22050), 0);
    EXPECT_EQ(volp_sound_set_rate(s, 44100), 1);
    // Centred: half amplitude, mb(0x3FFF) on both sides.
    float gain = std::pow(10.0f, volp_audio_mb(0x3FFF) / 2000.0f);
    // 72 / 128 is the sample's share of full scale. mb(0x3FFF) is -602, a gain of about 0.50003,
    // so v comes to 9216.
    int16_t v = (int16_t)std::lround(72.0 / 128.0 * gain * 32767.0);
    int16_t frame[2] = {v, v};
    // The result is not checked here: the same conditions are tested below, the run once more
    // after the close has ended the output.
    wait_until([&] {
        return volp_sound_position(s) > 0 && longest_run(rv_read_file(disk.file), 4, frame) > 4000u;
    });
    EXPECT_GT(volp_sound_position(s), 0);
    volp_sound_free(fixed);
    volp_sound_free(s);
    volp_audio_close(a);
    EXPECT_EQ(volp_audio_current(), nullptr);
    std::string bytes = rv_read_file(disk.file);
    EXPECT_GT(longest_run(bytes, 4, frame), 4000u) << "bytes " << bytes.size() << " value " << v;
    use_options("");
}

// The frames of a run of value frames that is followed by at least gap
// frames of silence; 0 when there is none.
size_t run_then_silence(const std::string& bytes, const void* value, size_t gap)
{
    const int16_t zero[2] = {0, 0};
    size_t run = 0, quiet = 0, last_run = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        if (memcmp(bytes.data() + i, value, 4) == 0) {
            // Sound after a gap too short to count starts a new run. With gap 2, the frames V V V
            // 0 V V 0 0 give 2, the length of the run next to the long silence.
            run = quiet ? 1 : run + 1;
            quiet = 0;
            last_run = run;
        } else if (memcmp(bytes.data() + i, zero, 4) == 0 && last_run) {
            if (++quiet >= gap)
                return last_run;
        } else {
            // A frame of another value ends the run but last_run is kept, so silence after it
            // still reports that run.
            run = quiet = 0;
        }
    }
    return 0;
}

TEST(AudioDrivers, DsndLoopFlagTakesEffectAtTheNextPlay)
{
    DiskDevice disk;
    use_options("[dsnd:yes]");
    volp_audio* a = volp_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(volp_audio_current(), &volp_dsnd_driver);
    // 0.1 s at 22050 Hz: 4410 frames of the 44100 Hz device.
    std::vector<uint8_t> data(2205, 200);
    volp_sound* s = volp_sound_new(a, (int)data.size(), data.data(), 0);
    float gain = std::pow(10.0f, volp_audio_mb(0x3FFF) / 2000.0f);
    int16_t v = (int16_t)std::lround(72.0 / 128.0 * gain * 32767.0);
    int16_t frame[2] = {v, v};
    // Played once, then set to loop: this play still ends.
    volp_sound_play(s);
    volp_sound_set_loop(s, 1);
    size_t once = 0;
    // 8820 silent frames are 0.2 s at 44100 Hz, twice the length of the sound; a loop would not
    // stay quiet that long.
    wait_until([&] { return (once = run_then_silence(rv_read_file(disk.file), frame, 8820)) > 0; });
    EXPECT_GT(once, 4000u);
    EXPECT_LT(once, 5000u);  // once through, at the device's rate
    // Played again looping, then set not to: this play goes on.
    const size_t before = rv_read_file(disk.file).size();
    volp_sound_play(s);
    volp_sound_set_loop(s, 0);
    wait_until([&] { return longest_run(rv_read_file(disk.file).substr(before), 4, frame) > 3 * 4410u; });
    EXPECT_GT(longest_run(rv_read_file(disk.file).substr(before), 4, frame), 3 * 4410u);
    volp_sound_free(s);
    volp_audio_close(a);
    use_options("");
}

TEST(AudioDrivers, WaveoutFragmentsLandInTheDeviceFile)
{
    DiskDevice disk;
    LogCapture log;
    use_options("[dsnd:no][sound-rate:22050][sound-mixahead:60]");
    volp_audio* a = volp_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(volp_audio_current(), &volp_waveout_driver);
    volp_sound* s = constant_sound(a);
    // Centred, each side gets 15 of 32 parts: 71 * 15 / 32 = 33, so both bytes are 161.
    uint8_t frame[2] = {128 + 71 * 15 / 32, 128 + 71 * 15 / 32};
    wait_until([&] { return longest_run(rv_read_file(disk.file), 2, frame) > 2000u; });
    volp_sound_free(s);
    volp_audio_close(a);

    std::string bytes = rv_read_file(disk.file);
    EXPECT_GT(longest_run(bytes, 2, frame), 2000u) << "bytes " << bytes.size();
    std::string text = log.text();
    for (const char* line : {"Opening waveOut audio...\n", "Waveout rate: 22050\n", "Waveout channels: 16\n",
                             "Waveout mixahead: 46\n", "Audio opened!\n", "Audio thread begin\n",
                             "Closing audio\n", "Audio thread end\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    use_options("");
}

TEST(AudioDrivers, WaveoutStallTimesOutAndCloseReturns)
{
    // The device takes one buffer every 1.5 s: the queue stalls.
    DiskDevice disk("1500");
    LogCapture log;
    use_options("[dsnd:no][sound-mixahead:30]");
    volp_audio* a = volp_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    volp_sound* s = constant_sound(a);
    EXPECT_TRUE(wait_until([&] { return log.text().find("Audio thread: Timeout on fragment ") != std::string::npos; }))
        << log.text();
    volp_sound_free(s);
    volp_audio_close(a);
    EXPECT_EQ(volp_audio_current(), nullptr);
    // The close must wait for the thread: its last line has to be in the log once the close has
    // returned.
    EXPECT_NE(log.text().find("Audio thread end\n"), std::string::npos);
    use_options("");
}

} // namespace
