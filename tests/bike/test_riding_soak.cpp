// Many bikes with random inputs on bumps for a minute, and the same script
// run twice giving the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "bike/engine.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "foundation/rng.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

// Drives rings of bikes over bumpy ground with inputs drawn from a seeded generator, checking that
// they stay finite and bounded and that a run can be repeated exactly. add_ring seeds the
// generator and must come before random_inputs, which ride_run calls through the script. All bikes
// draw from that one generator, so the order of the calls is part of the result. Slots are set
// after the ring is built, because they decide the ticks on which each bike draws.
const float pi_f = 3.14159265358979f;

class Soak : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        ground_fixture_bumps(current_ground, 8, 2.0f, 1.5f, 30.0f, 7);
    }
    void add_ring(int n, uint32_t seed)
    {
        // Seeding with every ring restarts the sequence, so a second ring with the same seed
        // receives the same draws.
        rng_state_seed(&rng, seed);
        for (int i = 0; i < n; i++) {
            // At angle a the bike stands 40 ft from the centre along (sin a, cos a), and yaw a
            // faces the opposite way. With n = 8, i = 2 gives a = pi/2: x = 552, z = 512, facing
            // -x.
            float a = 2 * pi_f * i / n;
            // Facing the centre, so that some of them meet.
            keep(ride_bike("crf450(2011)", 512 + 40 * sinf(a), 512 + 40 * cosf(a), a, 0,
                           BIKE_ASSIST_STEER_UNLOADED));
        }
    }
    float unit() { return (float)rng_form_unit(rng_state_next(&rng)); }
    // New random inputs every 32 ticks, and random assists now and then.
    void random_inputs(bike* b, int tick)
    {
        // The slot staggers the bikes: slot 3 draws at ticks 3, 35, 67 and so on.
        if (tick % 32 != b->slot % 32)
            return;
        bike_inputs* in = &b->inputs;
        in->throttle = unit();
        // The second draw happens only when the first misses, so the number of draws varies with
        // their values. Adding or reordering one changes all the later inputs.
        in->clutch = unit() < 0.8f ? 1.0f : unit();
        in->front_brake = unit() < 0.7f ? 0 : unit();
        in->rear_brake = unit() < 0.7f ? 0 : unit();
        in->steer = 2 * unit() - 1;
        in->sit_dab = unit() < 0.5f ? 0 : 1;
        in->back_up = unit() < 0.9f ? 0 : 1;
        in->lean = 2 * unit() - 1;
        // Cutting to an int gives a shift down, none or up: 0.5 becomes 1.5, then 1, then 0. A
        // repeated request does not shift again until a 0 re-arms it.
        bike_shift(b, (int)(unit() * 3) - 1);
        if (unit() < 0.1f)
            b->assist_flags = (uint8_t)(rng_state_next(&rng) & 0xff);
    }
    rng_state rng;
};

// Every body's state and the drivetrain's, as bytes.
void snapshot(const std::vector<bike*>& bikes, std::vector<double>& out)
{
    // Floats and 32-bit integers fit a double exactly, so widening hides no difference. Each body
    // adds 13 values, its quaternion being the part with four, and each bike 12 more.
    for (const bike* b : bikes) {
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            dBodyID body = b->bodies[i];
            const dReal* parts[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body),
                                     dBodyGetLinearVel(body), dBodyGetAngularVel(body)};
            for (int p = 0; p < 4; p++)
                for (int k = 0; k < (p == 1 ? 4 : 3); k++)
                    out.push_back(parts[p][k]);
        }
        out.push_back(b->engine_speed);
        out.push_back(b->clutch_windup);
        out.push_back(b->inputs.gear);
        out.push_back(b->recovery_counter);
        out.push_back(b->crash_timer);
        out.push_back(b->inputs.dab_amount);
        for (int k = 0; k < 3; k++) {
            out.push_back(b->left_foot[k]);
            out.push_back(b->right_foot[k]);
        }
    }
}

} // namespace

TEST_F(Soak, EightBikesWithRandomInputsForAMinuteOfBumps)
{
    add_ring(8, 12345);
    for (int i = 0; i < 8; i++)
        bikes[i]->slot = i;
    float top = 0;
    int top_tick = 0;
    // Crashes: started, and ended with the rider back on the seat.
    int crashes = 0, recoveries = 0;
    std::vector<int> last_timer(8, 0);
    auto watch = [&](int tick) {
        for (int i = 0; i < 8; i++) {
            // Only the change from 0 and the change back to 0 count, so a long crash counts once
            // and one still running at the end has no recovery.
            int t = bikes[i]->crash_timer;
            if (t > 0 && last_timer[i] == 0)
                crashes++;
            if (t == 0 && last_timer[i] > 0)
                recoveries++;
            last_timer[i] = t;
        }
        for (const bike* b : bikes)
            for (int i = 0; i < BIKE_BODY_COUNT; i++) {
                float v = (float)sqrt(dCalcVectorLengthSquare3(dBodyGetLinearVel(b->bodies[i])));
                if (v > top) {
                    top = v;
                    top_tick = tick;
                }
            }
    };
    auto script = [&](bike* b, int tick) { random_inputs(b, tick); };
    ride_result r = ride_run(bikes, 60 * 128, script, watch);
    // Measured before the assertion, so the figures are reported even when the run fails.
    measure("soak: ticks run", r.ticks, "");
    measure("soak: fastest body", top, "ft/s");
    measure("soak: crashes", crashes, "");
    measure("soak: riders back on the seat", recoveries, "");
    ASSERT_TRUE(r.finite) << r.failure;
    EXPECT_EQ(r.ticks, 60 * 128);
    EXPECT_LE(top, 300) << "at tick " << top_tick;
    EXPECT_GT(crashes, 0);
    EXPECT_GT(recoveries, 0);
}

TEST_F(Soak, SameScriptTwiceGivesTheSameBitsAtEveryTick)
{
    std::vector<std::vector<double>> runs[2];
    for (int run = 0; run < 2; run++) {
        // The tick picks when inputs are drawn, so both runs must begin at the same one.
        race_clock.tick = 0;
        race_clock.start_tick = 0;
        add_ring(4, 99);
        for (int i = 0; i < 4; i++)
            bikes[i]->slot = i;
        auto script = [&](bike* b, int tick) { random_inputs(b, tick); };
        auto watch = [&](int) {
            runs[run].emplace_back();
            snapshot(bikes, runs[run].back());
        };
        ride_result r = ride_run(bikes, 10 * 128, script, watch);
        ASSERT_TRUE(r.finite) << r.failure;
        // Emptying the list makes bikes[0] to bikes[3] the new ring in the second run.
        ride_free(bikes);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t t = 0; t < runs[0].size(); t++) {
        ASSERT_EQ(runs[0][t].size(), runs[1][t].size());
        // Comparing bytes is stricter than ==: 0.0 and -0.0 differ here. The assertion ends the
        // test at the first mismatch, and t is the race tick because the clock began at 0.
        ASSERT_EQ(memcmp(runs[0][t].data(), runs[1][t].data(), runs[0][t].size() * sizeof(double)),
                  0)
            << "first difference at tick " << t;
    }
}
