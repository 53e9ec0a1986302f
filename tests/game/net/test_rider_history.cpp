// The rider history read back: exact entries, the newest, blends of two
// entries field by field, and the live bike when the ring cannot answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/physics_world.h"
#include "game/net/rider_history.h"

namespace {

using state = uint8_t[BIKESTATE_BYTES];

void fill(uint8_t* s, uint8_t seed)
{
    for (int k = 0; k < BIKESTATE_BYTES; k++)
        s[k] = (uint8_t)(seed + 7 * k);
    s[36] = 0x32; // riding, gear 2, throttle 3
}

void put_quat(uint8_t* s, int at, double w, double x, double y, double z)
{
    const double q[4] = {w, x, y, z};
    for (int k = 0; k < 4; k++)
        bikestate_put(s, at + 2 * k, 2, bikestate_quantise(q[k], -1, 1, 65535));
}

double quat_c(const uint8_t* s, int at, int k)
{
    return bikestate_get(s, at + 2 * k, 2) / 65535.0 * 2 - 1;
}

bike* live = nullptr;
bike* live_bike(int slot) { return slot == 3 ? live : nullptr; }

class History : public ::testing::Test {
protected:
    void SetUp() override
    {
        riderhist_reset();
        riderhist_slot_bike = live_bike;
    }
    void TearDown() override
    {
        riderhist_slot_bike = nullptr;
        if (live)
            bike_free(live);
        live = nullptr;
        riderhist_reset();
    }
};

} // namespace

TEST(Blend, FieldByField)
{
    state a, b, out;
    fill(a, 1);
    fill(b, 100);
    // f = 0: the older state, byte for byte.
    riderhist_interpolate(out, a, b, 0);
    EXPECT_EQ(memcmp(out, a, BIKESTATE_BYTES), 0);

    // Positions and engine speed blend linearly on their units.
    bikestate_put(a, 0, 3, 1000);
    bikestate_put(b, 0, 3, 3000);
    bikestate_put(a, 37, 2, 100);
    bikestate_put(b, 37, 2, 300);
    a[17] = 10;
    b[17] = 20;
    riderhist_interpolate(out, a, b, 0.5f);
    EXPECT_NEAR((double)bikestate_get(out, 0, 3), 2000, 1);
    EXPECT_NEAR((double)bikestate_get(out, 37, 2), 200, 1);
    EXPECT_NEAR(out[17], 15, 1);

    // Wheel angles wrap: 240 and 10 at one half give 252.
    a[34] = 240;
    b[34] = 10;
    a[35] = 10;
    b[35] = 240; // backwards across the top
    riderhist_interpolate(out, a, b, 0.5f);
    EXPECT_EQ(out[34], 252);
    EXPECT_NEAR(out[35], 252, 1);

    // A quaternion and its negation are one orientation.
    const double c = cos(0.3), s = sin(0.3);
    put_quat(a, 9, c, 0, s, 0);
    put_quat(b, 9, -c, 0, -s, 0);
    riderhist_interpolate(out, a, b, 0.5f);
    EXPECT_NEAR(fabs(quat_c(out, 9, 0) * c + quat_c(out, 9, 2) * s), 1, 1e-4);
    // Halfway between two turns about y is the turn halfway.
    put_quat(a, 26, 1, 0, 0, 0);
    put_quat(b, 26, cos(0.5), 0, sin(0.5), 0);
    riderhist_interpolate(out, a, b, 0.5f);
    EXPECT_NEAR(quat_c(out, 26, 0), cos(0.25), 1e-4);
    EXPECT_NEAR(quat_c(out, 26, 2), sin(0.25), 1e-4);
}

TEST(Blend, GearAndDabComeFromTheNearerState)
{
    state a, b, out;
    fill(a, 1);
    fill(b, 2);
    struct row {
        uint8_t older, newer;
        float f;
        uint8_t want;
    } rows[] = {
        {0x12, 0xF3, 0.25f, 0x12}, // gear 2 -> 3: the older below one half
        {0x12, 0xF3, 0.75f, 0x13}, // the newer's gear, the older's throttle
        {0x23, 0x24, 0.5f, 0x24},  // 3 and 4 never blend into 7 (a crash)
        {0x25, 0x26, 0.99f, 0x26},
        {0x0D, 0x04, 0.4f, 0x0D},  // dab with gear 5 kept whole
        {0xF7, 0x12, 0.4f, 0xF7},  // crashed on one side: the nearer whole byte
        {0xF7, 0x12, 0.6f, 0x12},
    };
    for (const row& r : rows) {
        a[36] = r.older;
        b[36] = r.newer;
        riderhist_interpolate(out, a, b, r.f);
        EXPECT_EQ(out[36], r.want) << std::hex << (int)r.older << " " << (int)r.newer << " at " << r.f;
    }
    for (int g = 0; g < 6; g++)
        for (int h = 0; h < 6; h++)
            for (float f = 0.05f; f < 1; f += 0.1f) {
                a[36] = (uint8_t)g;
                b[36] = (uint8_t)h;
                riderhist_interpolate(out, a, b, f);
                EXPECT_NE(out[36] & 7, 7);
            }
}

TEST_F(History, ExactNewestBlendedAndLive)
{
    state s100, s110, s120, out;
    fill(s100, 10);
    fill(s110, 20);
    fill(s120, 30);
    bikestate_put(s100, 0, 3, 1000);
    bikestate_put(s110, 0, 3, 2000);
    bikestate_put(s120, 0, 3, 4000);
    // Empty ring: 39 zero bytes without a bike.
    memset(out, 0xAA, sizeof out);
    riderhist_get_state(5, out, 50);
    for (uint8_t byte : out)
        EXPECT_EQ(byte, 0);

    riderhist_store(5, 100, s100);
    riderhist_store(5, 110, s110);
    riderhist_store(5, 120, s120);
    riderhist_store(5, 120, s100); // the same tick again changes nothing
    EXPECT_EQ(memcmp(rider_histories[5].entries[rider_histories[5].newest].state, s120, 39), 0);

    riderhist_get_state(5, out, 110); // exactly an entry's tick
    EXPECT_EQ(memcmp(out, s110, BIKESTATE_BYTES), 0);
    riderhist_get_state(5, out, 500); // past the newest
    EXPECT_EQ(memcmp(out, s120, BIKESTATE_BYTES), 0);
    riderhist_get_state(5, out, 115); // blended a quarter of the way
    EXPECT_NEAR((double)bikestate_get(out, 0, 3), 3000, 1);
    riderhist_get_state(5, out, 102);
    EXPECT_NEAR((double)bikestate_get(out, 0, 3), 1200, 1);
    riderhist_get_state(5, out, 90); // before the oldest: the oldest known
    EXPECT_EQ(memcmp(out, s100, BIKESTATE_BYTES), 0);

    // A full ring wraps: 200 entries stored, the 128 newest kept.
    for (int t = 0; t < 200; t++) {
        state s;
        fill(s, (uint8_t)t);
        bikestate_put(s, 0, 3, (uint32_t)t * 100);
        riderhist_store(7, t, s);
    }
    riderhist_get_state(7, out, 150);
    EXPECT_EQ(bikestate_get(out, 0, 3), 15000u);
    riderhist_get_state(7, out, 73); // just after the oldest kept (72)
    EXPECT_EQ(bikestate_get(out, 0, 3), 7300u);
    riderhist_get_state(7, out, 72); // exactly the oldest kept
    EXPECT_EQ(bikestate_get(out, 0, 3), 7200u);
    // Before the oldest kept the ring cannot answer: the live bike, and
    // without one zeros.
    riderhist_get_state(7, out, 10);
    EXPECT_EQ(bikestate_get(out, 0, 3), 0u);
    // Out-of-range slots are refused quietly.
    riderhist_store(-1, 5, s100);
    riderhist_store(160, 5, s100);
    riderhist_get_state(160, out, 5);
    EXPECT_EQ(out[36], 0);
}

TEST_F(History, LiveBikeWhenTheRingIsEmpty)
{
    ASSERT_EQ(physics_world_create(), 1);
    live = bike_create("crf450(2011)", 3, "7", nullptr, nullptr, nullptr, nullptr);
    state out, want;
    bikestate_pack(live, want);
    memset(out, 0, sizeof out);
    riderhist_get_state(3, out, 1000);
    EXPECT_EQ(memcmp(out, want, BIKESTATE_BYTES), 0);
}
