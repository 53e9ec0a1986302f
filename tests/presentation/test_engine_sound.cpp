/*
 * Tests engine sound synthesis from its text settings to the bytes a voice plays. The EngineSound
 * tests need no audio device: they create a sound without a stream, set pipe echoes directly, and
 * read engine files and sound tables written into a sandbox. The Running tests open a mixer that
 * renders on demand and alternate one mixed buffer with one enginesound_update, so the play
 * position and the writer advance together. There the physics world, mixer and bike come before
 * enginesound_create, and the sound is freed before the bike and the mixer.
 */
#include "presentation/engine_sound.h"

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/engine.h"
#include "bike/physics_world.h"
#include "foundation/data_fixture.h"
#include "platform/volp_mixer.h"
#include "platform/volp_sound.h"
#include "track/support/track_test_shared.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace {

using data_test::sandbox;

// Packs values as signed 16-bit samples, low byte first. For example -16384 is 0xC000 and becomes
// the bytes 00 C0.
std::string s16(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        out += (char)(v & 0xFF);
        out += (char)((v >> 8) & 0xFF);
    }
    return out;
}

// A file of n samples of one value.
std::string s16_constant(int n, int v)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s16({v});
    return out;
}

struct EngineSound : ::testing::Test {
    engine_sound es{};
    void TearDown() override { enginesound_free(&es); }
    // Reads an engine file written into the sandbox's user folder.
    void read(sandbox& box, const std::string& text, const char* name = "e.braap")
    {
        // The restart comes after the write so that the file layer finds the new file. A leading @
        // in a name stands for the user folder, so "@e.braap" opens box.user + "e.braap".
        data_test::write_file(box.user + name, text);
        box.restart();
        data_file* f = fs_open((std::string("@") + name).c_str(), "rb");
        // A failed assertion here leaves only this helper. The calling test runs on with es
        // unchanged by the file.
        ASSERT_NE(f, nullptr);
        enginesound_read_file(&es, f);
        fs_close(f);
    }
};

TEST_F(EngineSound, PipeTaps)
{
    enginesound_create(&es, nullptr, nullptr); // four-stroke pipe 5.0, 0.9182072, -0.85, 0, 15
    // The pipe's gain is shared equally by its taps: -0.85 / 16 = -0.053125.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(es.tap_gain[i], -0.053125f) << i;
    // A delay is kept as the ring size minus the samples to look back, so adding it to a position
    // and masking with 32767 reads the past. The echo travels the pipe twice: 2 x 5.0 / 1140.63 x
    // 44100 = 386.6, cut to 386.
    EXPECT_EQ(es.tap_delay[0], 32768 - 386);
    EXPECT_EQ(es.tap_delay[15], 32768 - 315);
    for (int i = 1; i < 16; ++i) // shorter towards the last tap, the steps growing
        EXPECT_GT(es.tap_delay[i], es.tap_delay[i - 1]) << i;
    EXPECT_GT(es.tap_delay[15] - es.tap_delay[14], es.tap_delay[1] - es.tap_delay[0]);

    struct Case {
        float l1, l2, g;
        int first, last;
        int tap;
        float gain;
        int back; // samples read back
    };
    // The limits in turn: tap numbers are clamped to 0..15 before the gain is divided, so -7..0 is
    // one tap with the full 0.4. The delay is held to 1..32767 samples, since 0 or 32768 back
    // would wrap onto the sample being written. A NaN length gives the shortest delay and a NaN
    // gain gives silence, while the last row's length of 1 still yields 2 / 1140.63 x 44100 = 77.
    const Case cases[] = {
        {2, 1, -0.5f, 3, 1, 3, -0.5f, (int)(2.0 * 2 / 1140.63 * 44100)}, // last < first: tap 3 only, full
        {2, 1, -0.5f, 3, 1, 4, 0.0f, 0},                                  // others keep their values
        {3, 3, 0.4f, -7, 0, 0, 0.4f, 231},                                 // first below 0 is 0
        {1e9f, 1e9f, 1, 15, 99, 15, 1, 32767},                             // longest echo the ring holds
        {-4, -4, 1, 15, 15, 15, 1, 1},
        {NAN, 1, 1, 15, 15, 15, 1, 1},
        {1, 1, NAN, 15, 15, 15, 0, 77},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a tap outside the given range must still read 0 afterwards, as
        // the second row expects for tap 4.
        memset(es.tap_gain, 0, sizeof es.tap_gain);
        memset(es.tap_delay, 0, sizeof es.tap_delay);
        enginesound_set_pipe(&es, c.l1, c.l2, c.g, c.first, c.last);
        EXPECT_FLOAT_EQ(es.tap_gain[c.tap], c.gain) << c.l1 << " " << c.first << ".." << c.last;
        if (c.back)
            EXPECT_EQ(es.tap_delay[c.tap], 32768 - c.back) << c.l1 << " " << c.first << ".." << c.last;
        else
            EXPECT_EQ(es.tap_delay[c.tap], 0);
    }
}

TEST_F(EngineSound, EngineFileLines)
{
    sandbox box;
    enginesound_create(&es, nullptr, nullptr);
    // Creation has just set the default pipe, so this also shows that reading a file clears the
    // taps first. The minimum rpm and the torques are not cleared: they carry over from one read
    // to the next, which the later checks rely on.
    read(box, "# no pipe line: no resonance\nminrpm 1500 # idle\n");
    EXPECT_EQ(es.min_rpm, 1500);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(es.tap_gain[i], 0) << i;

    read(box, "pipe 3\n");
    EXPECT_FLOAT_EQ(es.tap_gain[7], -0.053125f) << "missing values are the defaults";
    // 2 x 3 / 1140.63 x 44100 = 231.97, cut to 231.
    EXPECT_EQ(es.tap_delay[0], 32768 - 231);

    // Four taps, 4 to 7, share -0.5, which makes -0.125 each, and tap 0 from the previous pipe is
    // silent again. Blanks before a keyword are allowed.
    read(box, "pipe 2 1 -0.5 4 7\n  lowtorque -10\nhightorque 30\n");
    EXPECT_FLOAT_EQ(es.tap_gain[4], -0.125f);
    EXPECT_FLOAT_EQ(es.tap_gain[0], 0);
    EXPECT_EQ(es.low_torque, -10);
    EXPECT_EQ(es.high_torque, 30);

    track_test::message_log log;
    // Each line is fine alone, but together they leave a range of zero width. The pair is refused
    // as a whole, so both earlier values stay.
    read(box, "lowtorque 5\nhightorque 5\n");
    EXPECT_EQ(es.low_torque, -10) << "equal torques are refused";
    EXPECT_EQ(es.high_torque, 30);
    EXPECT_TRUE(log.contains("Bad torque range"));

    // Keywords must match as whole words. If "biased" or "scalex" were taken for bias or scale,
    // they would replace the lists just read and the counts would be 1.
    read(box, "bias 0 100 -100\n\tscale 1 1.02 0.98 0.5\nbiased 7\nscalex 3\n");
    EXPECT_EQ(es.bias_count, 3);
    EXPECT_EQ(es.bias[1], 100);
    EXPECT_EQ(es.scale_count, 4);
    EXPECT_FLOAT_EQ(es.scale[1], 1.02f);

    // An empty list turns into one neutral entry, an offset of 0 or a factor of 1, so the counts
    // never reach zero here.
    read(box, "bias\nscale # none\n");
    EXPECT_EQ(es.bias_count, 1);
    EXPECT_EQ(es.bias[0], 0);
    EXPECT_EQ(es.scale_count, 1);
    EXPECT_EQ(es.scale[0], 1);

    std::string many = "bias";
    for (int i = 0; i < 150; ++i)
        many += " " + std::to_string(i);
    // Values beyond the hundredth are dropped; entry 99 holding 99 shows that the first hundred
    // are the ones kept.
    read(box, many + "\n");
    EXPECT_EQ(es.bias_count, 100);
    EXPECT_EQ(es.bias[99], 99);

    // Garbage and truncated lines change nothing they cannot read.
    read(box, std::string("minrpm\nlowtorque x\n\x01\x02\xff pipe\nsoundtable\n", 40));
    EXPECT_EQ(es.min_rpm, 1500);
    EXPECT_EQ(es.low_torque, -10);
}

TEST_F(EngineSound, SoundTablesRefusedKeepTheOldTable)
{
    sandbox box;
    // Five bytes: two whole samples and half of a third.
    data_test::write_file(box.user + "a.raw", s16({16384, -16384}) + "\x01");
    data_test::write_file(box.user + "empty.raw", "");
    // The row keys come first, then the column keys. A cell is a list of remap entries ended by
    // -1, then the period and the sample file. The cells run along a row before the next row
    // begins.
    const std::string keys = "1000 8000\n0 1\n";
    const std::string cells = "-1 1 @a.raw\n0 3 -1 2 @a.raw\n-1 1 @a.raw\n-1 1 @a.raw\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message; // null: loads
    };
    // Row and column counts must be positive and of a sensible size, and keys must strictly
    // increase. A period must be at least 1, and the only negative number allowed among remap
    // entries is the closing -1. Messages about a cell start with its row and column, counted from
    // 0. The text of the garbage case ends at its first zero byte, because it is built from a
    // plain C string.
    const Case cases[] = {
        {"good", "SOUNDTABLE 2 2\n" + keys + cells, nullptr},
        {"rows0", "SOUNDTABLE 0 2\n" + keys + cells, "Error reading '@rows0.tab'"},
        {"negative", "SOUNDTABLE -3 2\n" + keys + cells, "Error reading '@negative.tab'"},
        {"huge", "SOUNDTABLE 100000 100000\n" + keys + cells, "Error reading '@huge.tab'"},
        {"equal", "SOUNDTABLE 2 2\n1000 1000\n0 1\n" + cells, "Error reading '@equal.tab'"},
        {"descending", "SOUNDTABLE 2 2\n8000 1000\n0 1\n" + cells, "Error reading '@descending.tab'"},
        {"colsdown", "SOUNDTABLE 2 2\n1000 8000\n1 0\n" + cells, "Error reading '@colsdown.tab'"},
        {"period0", "SOUNDTABLE 1 1\n0\n0\n-1 0 @a.raw\n", "(0, 0) Error reading '@a.raw'"},
        {"remap", "SOUNDTABLE 1 1\n0\n0\n3 -2 -1 1 @a.raw\n", "(0, 0) Bad remap entry"},
        {"remapx", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @a.raw\nx -1 1 @a.raw\n", "(0, 1) Bad remap entry"},
        {"nosample", "SOUNDTABLE 1 1\n0\n0\n-1 1 @missing.raw\n", "(0, 0) Error reading '@missing.raw'"},
        {"emptysample", "SOUNDTABLE 1 1\n0\n0\n-1 1 @empty.raw\n", "(0, 0) Error reading '@empty.raw'"},
        {"unsafe", "SOUNDTABLE 1 1\n0\n0\n-1 1 @../a.raw\n", "(0, 0) Error reading '@../a.raw'"},
        {"truncated", "SOUNDTABLE 2 2\n1000 8000\n0 1\n-1 1 @a.raw\n0 3", "(0, 1) Bad remap entry"},
        {"garbage", "\x89PNG\r\n\x1a\n\x00\x00", "Error reading '@garbage.tab'"},
    };
    for (const Case& c : cases)
        data_test::write_file(box.user + c.name + ".tab", c.text);
    box.restart();
    enginesound_create(&es, nullptr, nullptr);
    // Without a bike the built-in four-stroke table is chosen.
    const sound_table* builtin = es.table;
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->name, "default_four_stroke");
    for (const Case& c : cases) {
        track_test::message_log log;
        std::string name = std::string("@") + c.name + ".tab";
        // Taken anew for each case. The good table loads first, so the refused ones after it must
        // leave that one in place, not the built-in one.
        const sound_table* before = es.table;
        // The extra blanks around the name must not become part of it.
        read(box, "soundtable   " + name + "  \n");
        if (!c.message) {
            ASSERT_NE(es.table, builtin) << c.name;
            EXPECT_EQ(es.table->name, name);
            continue;
        }
        std::string all;
        for (const std::string& line : log.take())
            all += line + "\n";
        EXPECT_NE(all.find(c.message), std::string::npos) << c.name << "\n" << all;
        // A faulty cell produces two messages, its own and then one for the whole table; a faulty
        // header produces only the latter.
        EXPECT_NE(all.find("Error reading '" + name + "'"), std::string::npos) << c.name << "\n" << all;
        EXPECT_EQ(es.table, before) << c.name << ": the old table stays";
    }

    const sound_table* t = sound_table_get("@good.tab");
    ASSERT_NE(t, nullptr);
    // Tables are shared by name, so asking again returns the same pointer and not a second copy.
    EXPECT_EQ(t, sound_table_get("@good.tab")) << "loaded once";
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->columns, 2);
    EXPECT_EQ(t->row_keys, (std::vector<float>{1000, 8000}));
    // Index 1 is row 0, column 1: the cell with the remap entries 0 and 3 and a period of 2.
    const sound_cell& cell = t->cells[1];
    EXPECT_EQ(cell.count, 2) << "the odd last byte is ignored";
    // Samples are scaled by 1/32768, so 16384 becomes 0.5.
    EXPECT_EQ(cell.samples[0], 0.5f);
    EXPECT_EQ(cell.samples[1], -0.5f);
    EXPECT_EQ(cell.period, 2);
    // 3 modulo 2 is 1, so an entry cannot point past the period.
    EXPECT_EQ(cell.remap, (std::vector<int>{0, 1})) << "taken modulo the period";
}

TEST(EngineSoundSearch, NamesInOrder)
{
    using v = std::vector<std::string>;
    // The extension goes first, then one "-" suffix at a time from the right, and each stage adds
    // a candidate. The default for the engine class comes last.
    EXPECT_EQ(enginesound_search_names("@yz250f-blue.png", "250f"),
              (v{"@yz250f-blue.braap", "@yz250f.braap", "@default250f.braap"}));
    EXPECT_EQ(enginesound_search_names("@kx125-alt1-b", "125"),
              (v{"@kx125-alt1-b.braap", "@kx125-alt1.braap", "@kx125.braap", "@default125.braap"}));
    // Only the part after the last slash is shortened: the dash and the dot in the folder name
    // stay.
    EXPECT_EQ(enginesound_search_names("@a-b.c/yz.png", "450f"), (v{"@a-b.c/yz.braap", "@default450f.braap"}));
    EXPECT_EQ(enginesound_search_names(nullptr, "50"), (v{"@default50.braap"}));
    EXPECT_EQ(enginesound_search_names("@cr250.png", "250"), (v{"@cr250.braap", "@default250.braap"}));
    // Names from replays and peers: only safe data names are tried.
    EXPECT_EQ(enginesound_search_names("@../../etc/x-y.png", "250f"), (v{"@default250f.braap"}));
    EXPECT_EQ(enginesound_search_names("/etc/passwd", "250f"), (v{"@default250f.braap"}));
    // An unknown class has no default file, so the list ends with the bike's own name.
    EXPECT_EQ(enginesound_search_names("@x.png", "999"), (v{"@x.braap"}));
}

TEST_F(EngineSound, CreateFindsTheFileAndTheClassSettings)
{
    ASSERT_EQ(physics_world_create(), 1);
    sandbox box;
    box.restart();
    struct Kind {
        const char* type;
        float fpr, low, high;
        const char* table;
    };
    // Two-strokes fire once per revolution and four-strokes every second one, hence 1 and 0.5. The
    // torque range depends on the class as well: the 50 and the 125 share a table but not their
    // upper limit.
    const Kind kinds[] = {
        {"rs50cr", 1, -3.5f, 1.5f, "default_two_stroke"},
        {"125sx", 1, -3.5f, 3.5f, "default_two_stroke"},
        {"crf250(2007)", 0.5f, -2.5f, 2.5f, "default_four_stroke"},
    };
    for (const Kind& k : kinds) {
        bike* b = bike_create(k.type, 0, "1", nullptr, nullptr, nullptr, nullptr);
        enginesound_create(&es, b, nullptr);
        EXPECT_EQ(es.firings_per_rev, k.fpr) << k.type;
        EXPECT_EQ(es.low_torque, k.low) << k.type;
        EXPECT_EQ(es.high_torque, k.high) << k.type;
        EXPECT_EQ(es.table->name, k.table) << k.type;
        EXPECT_EQ(es.stream, nullptr) << "no audio";
        EXPECT_EQ(es.ring, nullptr) << "no ring without a stream";
        // 11025 samples are a quarter of a second at 44100 Hz.
        EXPECT_EQ(es.write_index, 11025);
        EXPECT_EQ(es.firing_rate, 10);
        bike_free(b);
    }

    // The files appear from the least to the most specific name. Each one must win over those
    // already there, and every write needs its own restart before the next create.
    bike* b = bike_create("crf250(2007)", 0, "1", nullptr, nullptr, "@yz250f-blue.png", nullptr);
    data_test::write_file(box.user + "default250f.braap", "minrpm 777\n");
    box.restart();
    enginesound_create(&es, b, nullptr);
    EXPECT_EQ(es.min_rpm, 777);
    data_test::write_file(box.user + "yz250f.braap", "minrpm 1234\n");
    box.restart();
    enginesound_create(&es, b, nullptr);
    EXPECT_EQ(es.min_rpm, 1234);
    data_test::write_file(box.user + "yz250f-blue.braap", "minrpm 999\n");
    box.restart();
    enginesound_create(&es, b, nullptr);
    EXPECT_EQ(es.min_rpm, 999);
    // The texture alone would lead to yz250f-blue and 999, so 1234 can only come from the name
    // passed in.
    enginesound_create(&es, b, "@yz250f.png");
    EXPECT_EQ(es.min_rpm, 1234) << "a given name comes before the texture's";
    bike_free(b);
}

// The engine sound of a still bike on the render-only driver at the
// synthesis rate, so play positions count synthesis samples.
struct Running : ::testing::Test {
    sandbox data; // no engine files: the built-in settings
    volp_audio* audio = nullptr;
    bike* b = nullptr;
    engine_sound es{};
    void SetUp() override
    {
        ASSERT_EQ(physics_world_create(), 1);
        // 441 frames at 44100 Hz make 10 ms a buffer. The device is opened before any sound is
        // created, as a sound made without audio gets neither stream nor ring.
        audio = volp_audio_open_readback(nullptr, 44100, 441);
        ASSERT_NE(audio, nullptr);
        b = bike_create("crf250(2007)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        dBodySetPosition(bike_get_frame_body(b), 0, 0, 0);
        // The listener is set globally, not per sound. It stands 10 feet from the bike along z,
        // with its right axis along +x.
        const float eye[3] = {0, 0, 10}, axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, still[3] = {0, 0, 0};
        enginesound_set_listener(eye, axes, still);
    }
    void TearDown() override
    {
        // The sound goes first, since its stream belongs to the mixer closed last.
        enginesound_free(&es);
        bike_free(b);
        volp_audio_close(audio);
    }
    // Engine speed is held in radians per second. Nothing steps the physics here, so the value
    // stays until it is set again.
    void set_rpm(float rpm) { b->engine_speed = rpm / bike_rad_to_rpm; }
    // Looks behind the stream handle at the mixer's voice, to read the rate, volume and pan that
    // an update has set.
    volp_mix_voice* voice() { return static_cast<volp_mix_voice*>(es.stream); }
    // n buffers of 10 ms, each followed by an update.
    void run(int n, float volume = 1)
    {
        // Mixing moves the play position on by 441 samples and the update then writes up to its
        // lead over the new position. After the last round the writer is therefore in step with
        // the player.
        for (int i = 0; i < n; ++i) {
            volp_audio_mix_now(audio);
            enginesound_update(b, &es, volume);
        }
    }
};

TEST_F(Running, FiringRateFollowsTheRpm)
{
    struct Case {
        float rpm;
        float per_second;
    };
    // A four-stroke fires rpm / 60 x 0.5 times a second, so 12000 rpm gives 100. 400 rpm lies
    // below the default minimum of 1000 and sounds like 1000, or 8.33 a second.
    const Case cases[] = {{12000, 100}, {400, 1000 * 0.5f / 60}, {6000, 50}};
    for (const Case& c : cases) {
        enginesound_create(&es, b, nullptr);
        ASSERT_NE(es.stream, nullptr);
        set_rpm(c.rpm);
        run(100); // settle
        uint32_t before = es.firing_counter;
        run(100); // one second of samples
        EXPECT_NEAR((float)(es.firing_counter - before), c.per_second, 1.0f) << c.rpm;
        EXPECT_NEAR(es.firing_rate, c.per_second, 0.01f) << c.rpm;
        // The writer leads the player by 0.1 s.
        EXPECT_EQ(es.write_index, (volp_sound_position(es.stream) + 4410) & 32767);
    }
    // The firing rate never drops below 5 (a minimum rpm of 0 lets it try).
    enginesound_create(&es, b, nullptr);
    es.min_rpm = 0;
    // 100 rpm alone would give 100 / 60 x 0.5 = 0.83 firings a second.
    set_rpm(100);
    run(100);
    EXPECT_EQ(es.firing_rate, 5);
}

TEST_F(Running, DopplerDistanceAndPan)
{
    enginesound_create(&es, b, nullptr);
    struct Case {
        float eye[3], eye_vel[3], bike_vel[3];
        int rate, volume, pan;
    };
    const float c = 1140.63f;
    // A moving listener scales the rate by (c + v) / c, so closing at a tenth of c gives 48510. A
    // moving bike scales it by c / (c - v): leaving at 2c gives a third, 14700. Closing at 2c
    // would turn that negative, and the rate is 44100 / 8 instead. The volume is 48 / (48 + d - 1)
    // of full: about half at 49 feet, and full at 1 foot or nearer.
    const Case cases[] = {
        {{0, 0, 100}, {0, 0, -114.063f}, {0, 0, 0}, 48510, 32767 * 48 / (48 + 99), 0},
        {{0, 0, 49}, {0, 0, 0}, {0, 0, 0}, 44100, 16383, 0},
        {{0, 0.5f, 0}, {0, 0, 0}, {0, 0, 0}, 44100, 32767, 0},
        {{0, 0, 0.01f}, {0, 0, 0}, {0, 0, 0}, 44100, 32767, 0},   // too close to tell a direction
        {{-10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 44100, 32767 * 48 / 57, 32767},  // bike on the right
        {{10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 44100, 32767 * 48 / 57, -32767},  // on the left
        {{0, 0, 100}, {0, 0, 0}, {0, 0, 2 * c}, 5512, 32767 * 48 / 147, 0},  // closing faster than sound
        {{0, 0, 100}, {0, 0, 0}, {0, 0, -2 * c}, 14700, 32767 * 48 / 147, 0}, // leaving at twice its speed
    };
    for (const Case& k : cases) {
        const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        enginesound_set_listener(k.eye, axes, k.eye_vel);
        // The velocity is set without a physics step, so the bike stays at the origin and only the
        // Doppler shift changes.
        dBodySetLinearVel(bike_get_frame_body(b), k.bike_vel[0], k.bike_vel[1], k.bike_vel[2]);
        // One update is enough, without mixing in between: rate, volume and pan are set at once
        // and not eased in.
        enginesound_update(b, &es, 1);
        EXPECT_NEAR(voice()->play_rate, k.rate, 1) << k.eye[0] << "," << k.eye[2];
        EXPECT_NEAR(voice()->volume, k.volume, 1) << k.eye[0] << "," << k.eye[2];
        EXPECT_NEAR(voice()->pan, k.pan, 1) << k.eye[0] << "," << k.eye[2];
    }
    es.output_gain = 0; // a replay rider whose records ran out
    enginesound_update(b, &es, 1);
    EXPECT_EQ(voice()->volume, 0);
}

TEST_F(Running, OneCellTableStreamsItsBytes)
{
    sandbox& box = data;
    // One cell of a constant 0.5: every voice weight lands on (G, J).
    data_test::write_file(box.user + "c.raw", s16_constant(64, 16384));
    data_test::write_file(box.user + "one.tab", "SOUNDTABLE 1 1\n3000\n0.5\n-1 1 @c.raw\n");
    data_test::write_file(box.user + "one.braap", "soundtable @one.tab\n");
    box.restart();
    // The name leads to "@one.braap" through the search order. That file has no pipe line, so
    // there is no echo and the ring holds a flat 0.5.
    enginesound_create(&es, b, "@one.png");
    ASSERT_EQ(es.table->name, "@one.tab");
    set_rpm(9000);
    run(20);
    EXPECT_EQ(es.voices[3].weight, 1.0f);
    EXPECT_EQ(es.voices[0].weight + es.voices[1].weight + es.voices[2].weight, 0.0f);
    // Ring 0.5 → round(0.5 x 127 + 127) = 191 in the stream, ahead of the player.
    const uint8_t* block = voice()->block->samples;
    // Looks at samples written a moment ago; the mask keeps the index inside the ring when
    // write_index is below 100.
    int at = (es.write_index - 100) & 32767;
    EXPECT_EQ(block[at], 191);

    // An echo that adds up clips in the ring at 16 and in the bytes at 255.
    enginesound_set_pipe(&es, 0.1f, 0.1f, 16, 0, 0);
    run(20);
    at = (es.write_index - 100) & 32767;
    EXPECT_EQ(es.ring[at], 16.0f);
    EXPECT_EQ(block[at], 255);
}

TEST_F(Running, RunawayRpmStaysBounded)
{
    enginesound_create(&es, b, nullptr);
    // All four values go through the same sound in turn, so anything a NaN left behind in its
    // state would also show in the rounds that follow.
    const float rpms[] = {1e12f, NAN, INFINITY, -1e9f};
    for (float rpm : rpms) {
        set_rpm(rpm);
        run(30);
        EXPECT_LE(es.firing_rate, 22050.0f) << rpm;
        EXPECT_GE(es.firing_rate, 5.0f) << rpm;
        EXPECT_LT(es.phase, 1u << 24) << rpm;
        // The whole ring is checked because the pipe feeds it back into itself: one NaN would
        // return with every echo.
        for (int i = 0; i < 32768; ++i)
            ASSERT_TRUE(std::isfinite(es.ring[i])) << rpm;
    }
}

} // namespace
