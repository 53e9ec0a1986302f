#include "platform/volp_mixer.h"

#include <gtest/gtest.h>
#include <climits>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

struct Mixer {
    volp_mixer* m;
    Mixer(int rate, int frames, bool stereo, int budget = 16)
        : m(volp_mixer_new(rate, frames, stereo, budget)) {}
    ~Mixer() { volp_mixer_free(m); }
    // One buffer; stereo output split into its channels.
    void mix(bytes* left, bytes* right = nullptr)
    {
        const uint8_t* out = volp_mix_buffer(m);
        left->clear();
        if (right)
            right->clear();
        for (int i = 0; i < m->frames; ++i) {
            if (m->stereo) {
                left->push_back(out[2 * i]);
                if (right)
                    right->push_back(out[2 * i + 1]);
            } else {
                left->push_back(out[i]);
            }
        }
    }
};

struct Voice {
    volp_mix_voice* v;
    Voice(volp_mixer* m, const bytes& data, int rate = 0)
        : v(volp_mix_sound_new(m, (int)data.size(), data.data(), rate)) {}
    ~Voice() { volp_mix_sound_free(v); }
};

bytes fill(size_t n, uint8_t value) { return bytes(n, value); }

TEST(Mixer, VolumeTableValues)
{
    const int8_t(*t)[256] = volp_mix_volume_table();
    for (int level = 1; level <= 31; ++level) {
        const int8_t* row = t[level - 1];
        EXPECT_EQ(row[128], 0);
        EXPECT_EQ(row[129], 0) << "d = 1 uses |d| - 1";
        EXPECT_EQ(row[127], 0);
        EXPECT_EQ(row[255], 126 * level / 32) << level;
        EXPECT_EQ(row[0], -(127 * level / 32)) << level;
        EXPECT_EQ(row[130], -row[126]);
    }
    EXPECT_EQ(t[30][255], 122);
    EXPECT_EQ(t[30][0], -123);
    EXPECT_EQ(t[14][255], 59);
    EXPECT_EQ(t[14][200], 71 * 15 / 32);
}

TEST(Mixer, ConstantSoundsAtLevels)
{
    struct Case {
        bool stereo;
        uint8_t sample;
        int volume, pan;
        uint8_t left, right;
    };
    const Case cases[] = {
        {true, 255, 0x7FFF, 0, 187, 187},        // centred: level 15 each side
        {true, 0, 0x7FFF, 0, 69, 69},
        {true, 129, 0x7FFF, 0, 128, 128},
        {true, 127, 0x7FFF, 0, 128, 128},
        {true, 255, 0x7FFF, 0x7FFF, 128, 250},   // full right: 0 and 31
        {true, 255, 0x7FFF, -0x8000, 250, 128},  // full left
        {true, 0, 0x7FFF, -0x8000, 5, 128},      // -123
        {true, 255, 0x4000, 0, 155, 159},        // levels 7 and 8
        {true, 255, 0, 0, 128, 128},
        {false, 255, 0x7FFF, 0x7FFF, 250, 0},    // mono ignores pan: level 31
        {false, 0, 0x2000, 0, 128 - 127 * 7 / 32, 0},
    };
    for (const Case& c : cases) {
        Mixer mx(22050, 16, c.stereo);
        Voice s(mx.m, fill(64, c.sample));
        volp_mix_set_volume(s.v, c.volume);
        volp_mix_set_pan(s.v, c.pan);
        volp_mix_set_loop(s.v, 1);
        volp_mix_play(s.v);
        bytes l, r;
        mx.mix(&l, &r);
        EXPECT_EQ(l, fill(16, c.left)) << (int)c.sample << " vol " << c.volume << " pan " << c.pan;
        if (c.stereo) {
            EXPECT_EQ(r, fill(16, c.right)) << (int)c.sample << " vol " << c.volume << " pan " << c.pan;
        }
    }
}

TEST(Mixer, SumsAndClamps)
{
    Mixer mx(22050, 8, true);
    Voice a(mx.m, fill(8, 255)), b(mx.m, fill(8, 255)), c(mx.m, fill(8, 255));
    for (Voice* v : {&a, &b, &c}) {
        volp_mix_set_loop(v->v, 1);
        volp_mix_play(v->v);
    }
    bytes l, r;
    mx.mix(&l, &r);
    EXPECT_EQ(l, fill(8, 255)) << "3 x 59 clamps to 127";
    volp_mix_set_volume(c.v, 0);
    mx.mix(&l, &r); // c fades over this buffer: it never crosses 128
    EXPECT_EQ(l, fill(8, 255));
    mx.mix(&l, &r);
    EXPECT_EQ(l, fill(8, 128 + 118));
}

TEST(Mixer, NearestSampleConversionAtCreation)
{
    Mixer mx(22050, 8, false);
    const bytes ramp = {130, 140, 150, 160};
    Voice half(mx.m, ramp, 11025);
    ASSERT_NE(half.v, nullptr);
    EXPECT_EQ(half.v->block->length, 8u);
    EXPECT_EQ(bytes(half.v->block->samples, half.v->block->samples + 8),
              (bytes{130, 130, 140, 140, 150, 150, 160, 160}));
    Voice twice(mx.m, bytes{1, 2, 3, 4, 5, 6, 7, 8}, 44100);
    EXPECT_EQ(bytes(twice.v->block->samples, twice.v->block->samples + 4), (bytes{1, 3, 5, 7}));
    // 3 into 5: floor(k * 3 / 5) = 0 0 1 1 2.
    Mixer m5(5, 4, false);
    Voice odd(m5.m, bytes{10, 20, 30}, 3);
    EXPECT_EQ(bytes(odd.v->block->samples, odd.v->block->samples + 5), (bytes{10, 10, 20, 20, 30}));
}

TEST(Mixer, StepsBetweenRatesWithTheFixedPointFraction)
{
    // Mono, level 31: sample 130 + 2i gives floor((1 + 2i) x 31 / 32).
    Mixer mx(22050, 10, false);
    bytes ramp;
    for (int i = 0; i < 40; ++i)
        ramp.push_back((uint8_t)(130 + 2 * i));
    Voice s(mx.m, ramp);
    volp_mix_set_rate(s.v, 33075); // 1.5 x: fraction (11025 x 97391 x 2) just below a half
    volp_mix_play(s.v);
    bytes out;
    mx.mix(&out);
    const int positions[10] = {0, 1, 2, 4, 5, 7, 8, 10, 11, 13};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(out[k], 128 + (1 + 2 * positions[k]) * 31 / 32) << k;
    EXPECT_EQ(volp_mix_position(s.v), 14);
}

TEST(Mixer, LevelChangeWaitsForTheMidpointCrossing)
{
    Mixer mx(22050, 6, true);
    Voice s(mx.m, bytes{255, 255, 255, 255, 0, 0, 0, 0});
    volp_mix_set_loop(s.v, 1);
    volp_mix_play(s.v);
    bytes l, r;
    mx.mix(&l, &r);
    EXPECT_EQ(l, (bytes{187, 187, 187, 187, 69, 69}));
    volp_mix_set_volume(s.v, 0x4000); // levels 7 left, 8 right
    mx.mix(&l, &r);
    EXPECT_EQ(l, (bytes{69, 69, 155, 155, 155, 155}));
    EXPECT_EQ(r, (bytes{69, 69, 159, 159, 159, 159}));

    // A constant sound never crosses: the new level waits for the next buffer.
    Mixer mc(22050, 4, true);
    Voice c(mc.m, fill(16, 255));
    volp_mix_set_loop(c.v, 1);
    volp_mix_play(c.v);
    mc.mix(&l, &r);
    volp_mix_set_volume(c.v, 0x4000);
    mc.mix(&l, &r);
    EXPECT_EQ(l, fill(4, 187));
    mc.mix(&l, &r);
    EXPECT_EQ(l, fill(4, 155));
}

TEST(Mixer, StopAndRestartFadeAtTheCrossing)
{
    Mixer mx(22050, 6, false);
    Voice s(mx.m, bytes{255, 255, 0, 0, 0, 0, 255, 255, 255, 255});
    volp_mix_set_loop(s.v, 1);
    volp_mix_play(s.v);
    bytes out;
    mx.mix(&out); // positions 0..5
    volp_mix_stop(s.v);
    mx.mix(&out); // 6..9 are 255: fades at level 31 until the data ends
    EXPECT_EQ(out, (bytes{250, 250, 250, 250, 128, 128}));
    EXPECT_EQ(volp_mix_position(s.v), 0) << "unlinked after its fade";
    EXPECT_FALSE(s.v->linked);

    // Restart while playing: old data until the crossing, then the start.
    Voice t(mx.m, bytes{255, 255, 255, 0, 0, 0, 0, 0, 0, 0});
    volp_mix_set_loop(t.v, 1);
    volp_mix_play(t.v);
    mx.mix(&out); // 0..5
    mx.mix(&out); // 6..9, 0, 1
    volp_mix_play(t.v);
    EXPECT_EQ(volp_mix_position(t.v), 0) << "0 while a restart is pending";
    mx.mix(&out); // position 2 (255) fades, crossing at 3: restart from 0
    EXPECT_EQ(out, (bytes{250, 250, 250, 250, 5, 5}));
}

TEST(Mixer, BudgetHearsOnlyTheLouderVoicesLeftLink)
{
    Mixer mx(22050, 8, true, 1);
    Voice loud(mx.m, fill(8, 255)), quiet(mx.m, fill(16, 255));
    volp_mix_set_volume(quiet.v, 0x2000);
    for (Voice* v : {&loud, &quiet}) {
        volp_mix_set_loop(v->v, 1);
        volp_mix_play(v->v);
    }
    bytes l, r;
    mx.mix(&l, &r);
    EXPECT_EQ(l, fill(8, 187));
    EXPECT_EQ(r, fill(8, 128));
    // The silent ones keep time: positions stay in step.
    EXPECT_EQ(volp_mix_position(quiet.v), 8);
}

TEST(Mixer, SilentVoicesAdvanceByTheRateRatio)
{
    Mixer mx(22050, 100, false, 0); // budget 0: nobody is heard
    Voice s(mx.m, fill(1000, 200));
    volp_mix_set_rate(s.v, 11025);
    volp_mix_set_loop(s.v, 1);
    volp_mix_play(s.v);
    bytes out;
    mx.mix(&out);
    EXPECT_EQ(out, fill(100, 128));
    EXPECT_EQ(volp_mix_position(s.v), 50);
    for (int i = 0; i < 20; ++i)
        mx.mix(&out);
    EXPECT_EQ(volp_mix_position(s.v), 1050 % 1000);
}

TEST(Mixer, NonLoopingEndInTheMiddleOfABuffer)
{
    Mixer mx(22050, 8, true);
    Voice s(mx.m, fill(5, 255));
    volp_mix_play(s.v);
    bytes l, r;
    mx.mix(&l, &r);
    EXPECT_EQ(l, (bytes{187, 187, 187, 187, 187, 128, 128, 128}));
    EXPECT_EQ(r, l);
    EXPECT_FALSE(s.v->linked);
    mx.mix(&l, &r);
    EXPECT_EQ(l, fill(8, 128));
    // Played again, it starts over.
    volp_mix_play(s.v);
    mx.mix(&l, &r);
    EXPECT_EQ(l[4], 187);
}

TEST(Mixer, RingWritesWrap)
{
    Mixer mx(22050, 8, false);
    Voice s(mx.m, fill(4096, 128));
    bytes data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8_t)(i * 7);
    volp_mix_write(s.v, 5000, data.data(), 100);
    const uint8_t* block = s.v->block->samples;
    // The last 4096 bytes (from 904 on) land from (100 + 904) = 1004 on.
    for (int k = 0; k < 4096; ++k)
        ASSERT_EQ(block[(1004 + k) % 4096], data[904 + k]) << k;
    // A short write across the end, and positions taken modulo the length.
    volp_mix_write(s.v, 4, bytes{1, 2, 3, 4}.data(), 4094 + 4096);
    EXPECT_EQ(block[4094], 1);
    EXPECT_EQ(block[4095], 2);
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(block[1], 4);
    volp_mix_write(s.v, 1, bytes{9}.data(), -1);
    EXPECT_EQ(block[4095], 9);
}

TEST(Mixer, ClonesShareTheBlock)
{
    Mixer mx(22050, 4, false);
    Voice a(mx.m, fill(4, 128));
    volp_mix_voice* b = volp_mix_sound_clone(a.v);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a.v->block->references, 2);
    volp_mix_write(a.v, 4, fill(4, 255).data(), 0);
    volp_mix_set_loop(b, 1);
    volp_mix_play(b);
    bytes out;
    mx.mix(&out);
    EXPECT_EQ(out, fill(4, 250));
    volp_mix_sound_free(b);
    EXPECT_EQ(a.v->block->references, 1);
    mx.mix(&out);
    EXPECT_EQ(out, fill(4, 128));
}

TEST(Mixer, DegenerateLengthsAndRates)
{
    EXPECT_EQ(volp_mixer_new(0, 64, true, 16), nullptr);
    EXPECT_EQ(volp_mixer_new(-5, 64, true, 16), nullptr);
    EXPECT_EQ(volp_mixer_new(22050, 0, true, 16), nullptr);
    EXPECT_EQ(volp_mixer_new(22050, INT_MAX, true, 16), nullptr);

    Mixer mx(88320, 64, true);
    uint8_t one = 200;
    // INT_MAX bytes at 1 Hz for an 88320 Hz mixer: the length needs 64 bits
    // and is refused, not wrapped into a small allocation.
    EXPECT_EQ(volp_mix_sound_new(mx.m, INT_MAX, &one, 1), nullptr);
    EXPECT_EQ(volp_mix_sound_new(mx.m, -1, &one, 0), nullptr);

    // Zero-length sounds (no bytes, or one byte at a rate far above the
    // output's) play nothing and leave the lists; a looping one never stalls.
    Voice empty(mx.m, bytes{});
    Voice squeezed(mx.m, bytes{255}, 1000000);
    ASSERT_NE(empty.v, nullptr);
    ASSERT_NE(squeezed.v, nullptr);
    EXPECT_EQ(squeezed.v->block->length, 0u);
    volp_mix_set_loop(empty.v, 1);
    volp_mix_play(empty.v);
    volp_mix_play(squeezed.v);
    volp_mix_write(empty.v, 1, &one, 0);
    bytes l, r;
    mx.mix(&l, &r);
    EXPECT_EQ(l, fill(64, 128));
    EXPECT_FALSE(empty.v->linked);

    // A negative rate as the source rate counts as the output rate; a play
    // rate of 0 holds the position, below 0 is taken as 0.
    Voice neg(mx.m, fill(10, 255), -22050);
    EXPECT_EQ(neg.v->block->length, 10u);
    volp_mix_set_loop(neg.v, 1);
    volp_mix_set_rate(neg.v, -100);
    volp_mix_play(neg.v);
    mx.mix(&l, &r);
    EXPECT_EQ(l, fill(64, 187));
    EXPECT_EQ(volp_mix_position(neg.v), 0);
    // A huge play rate wraps by the modulo, however far a frame steps.
    volp_mix_set_rate(neg.v, INT_MAX);
    mx.mix(&l, &r);
    EXPECT_LT(volp_mix_position(neg.v), 10);
}

} // namespace
