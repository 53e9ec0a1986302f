// Roost: the chances per wheel, the slot counts, the slip threshold, the
// splash, the pool's limit, landing only while falling, and the ground's
// dirt dug and heaped back with erode, on a flat fixture ground with the
// track's 2000 roost billboards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "bike/roost.h"
#include "bike/sim_clock.h"
#include "bike/support/bike_test_util.h"
#include "foundation/rng.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/scenery.h"

using namespace bike_test;

namespace {

class Roost : public ::testing::Test {
protected:
    void SetUp() override
    {
        world_ready();
        ground_fixture_flat(current_ground, 7, 2.0f, 10.0f);
        track_free_scenery();
        for (int i = 0; i < TRACK_ROOST_POOL; i++)
            track_add_billboard(0, 0, 0, 1, 1, nullptr);
        roost_clear();
        rng_seed(1234);
        race_clock.tick = 0;
        roost_settings = {100, 0};
        wheel = make_lone_wheel(0.75f, 1.0f / 3);
        slot = &current_ground->roost[0][0];
        saved_slot = *slot;
        slot->texture = 77;
    }
    void TearDown() override
    {
        *slot = saved_slot;
        roost_clear();
        dBodyDestroy(wheel.body);
        track_free_scenery();
        ground_free(current_ground);
        roost_settings = {100, 0};
    }
    // The wheel at (x, z) spinning as if rolling along +x at speed v while
    // its tyre slips backward at the contact by `slip` ft/s.
    void spin(float x, float z, float v, float slip, float depth = 0.05f)
    {
        const float R = 0.75f + 1.0f / 3;
        dBodySetPosition(wheel.body, x, 10 + R - depth, z);
        dBodySetLinearVel(wheel.body, v, 0, 0);
        // Rolling on +x turns the top toward +x: about -z.
        const float w = (v + slip) / R;
        dBodySetAngularVel(wheel.body, 0, 0, -w);
        contact_info& c = wheel.contact.contact;
        c.point[0] = x, c.point[1] = 10, c.point[2] = z;
        c.normal[0] = 0, c.normal[1] = 1, c.normal[2] = 0;
        c.velocity[0] = -slip, c.velocity[1] = 0, c.velocity[2] = 0;
        c.depth = depth;
    }
    double volume() const
    {
        const ground* g = current_ground;
        double s = 0;
        for (int i = 0; i < g->N * g->N; i++)
            s += g->heights[i];
        return s;
    }
    lone_wheel wheel;
    roost_params* slot;
    roost_params saved_slot;
};

}  // namespace

TEST_F(Roost, ChancesPerWheelFollowTheFrequency)
{
    // A bike whose two contacts are the one spinning wheel.
    static bike b;
    memset((void*)&b, 0, sizeof b);
    slot->count = 50;  // always more than the chances
    struct row {
        int F;
        int lo, hi;
    } rows[] = {{0, 0, 0}, {100, 1, 1}, {250, 2, 3}, {1000, 10, 10}};
    for (const row& r : rows) {
        roost_settings.frequency = r.F;
        int threes = 0, ticks = 400;
        for (int t = 0; t < ticks; t++) {
            roost_clear();
            spin(40, 40, 30, 20);
            b.front_contact = b.rear_contact = wheel.contact;
            b.front_contact.body = b.rear_contact.body = wheel.body;
            roost_emit_bike(&b, 1);
            const int n = roost_active_count();
            ASSERT_EQ(n % 2, 0);
            ASSERT_GE(n / 2, r.lo) << r.F;
            ASSERT_LE(n / 2, r.hi) << r.F;
            threes += n / 2 == 3;
        }
        if (r.F == 250) {
            EXPECT_GT(threes, ticks * 0.4);
            EXPECT_LT(threes, ticks * 0.6);
        }
    }
}

TEST_F(Roost, NoChanceDrawsOneNumberPerBikeAndEmitsNothing)
{
    static bike b;
    memset((void*)&b, 0, sizeof b);
    roost_settings.frequency = 0;
    spin(40, 40, 30, 20);
    b.front_contact = b.rear_contact = wheel.contact;
    rng_state ref;
    rng_state_seed(&ref, 99);
    rng_seed(99);
    roost_emit_bike(&b, 1);
    roost_emit_bike(&b, 1);
    rng_state_next(&ref);
    rng_state_next(&ref);
    EXPECT_EQ(rng_next(), rng_state_next(&ref));
    EXPECT_EQ(roost_active_count(), 0);
}

TEST_F(Roost, FractionalCountEmitsOneOrTwoNeverAboveTheChances)
{
    slot->count = 1.5f;
    int seen[3] = {0, 0, 0};
    for (int t = 0; t < 200; t++) {
        roost_clear();
        spin(40, 40, 30, 20);
        roost_emit_wheel(&wheel.contact, 1, 5, 6.3f);
        const int n = roost_active_count();
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 2);
        seen[n]++;
    }
    EXPECT_GT(seen[1], 50);
    EXPECT_GT(seen[2], 50);
    roost_clear();
    spin(40, 40, 30, 20);
    for (int t = 0; t < 50; t++)
        roost_emit_wheel(&wheel.contact, 1, 1, 6.3f);
    EXPECT_LE(roost_active_count(), 50);
}

TEST_F(Roost, AWheelAtRestOrOffTheGroundThrowsNothing)
{
    spin(40, 40, 0, 0);  // resting: contact velocity 0 under a threshold of 4
    roost_emit_wheel(&wheel.contact, 1, 10, 6.3f);
    EXPECT_EQ(roost_active_count(), 0);
    spin(40, 40, 30, 20, 0);  // no contact depth
    roost_emit_wheel(&wheel.contact, 1, 10, 6.3f);
    EXPECT_EQ(roost_active_count(), 0);
    // Unsimulated: the contact is found now; a wheel in the air has none.
    spin(40, 40, 30, 20);
    dBodySetPosition(wheel.body, 40, 20, 40);
    roost_emit_wheel(&wheel.contact, 0, 10, 6.3f);
    EXPECT_EQ(roost_active_count(), 0);
}

TEST_F(Roost, ParticlesFlyFromTheTyreAndBecomeBillboards)
{
    slot->count = 10;
    spin(40, 40, 30, 20);
    roost_emit_wheel(&wheel.contact, 1, 10, 6.3f);
    ASSERT_EQ(roost_active_count(), 10);
    // Thrown back and up from behind the contact.
    float vx = 0, vy = 0;
    for (const roost_particle* p = roost.active; p; p = p->next) {
        vx += p->vel[0];
        vy += p->vel[1];
        EXPECT_LT(p->pos[0], 40.05f);
    }
    EXPECT_LT(vx / 10, -5.0f);
    EXPECT_GT(vy / 10, 2.0f);
    for (const roost_particle* p = roost.active; p; p = p->next) {
        const billboard* b = track_billboard(p->billboard);
        EXPECT_EQ(b->texture, 77u);
        EXPECT_FLOAT_EQ(b->second_size, slot->size);
        EXPECT_EQ(b->x, p->pos[0]);
        for (int k = 0; k < 3; k++)
            EXPECT_TRUE(std::isfinite(p->vel[k]));
        // Thrown backward, against the travel.
        EXPECT_LT(p->vel[0], 10.0f);
    }
    // Everything lands in time; the billboards are cleared.
    for (int t = 0; t < 128 * 10 && roost_active_count() > 0; t++)
        roost_update();
    EXPECT_EQ(roost_active_count(), 0);
    for (int i = 0; i < TRACK_ROOST_POOL; i++)
        ASSERT_EQ(track_billboard(i)->texture, 0u);
}

TEST_F(Roost, SplashWithoutTangentialSpeedIsSkipped)
{
    slot->mode = 2;
    slot->count = 5;
    spin(40, 40, 0, 0);
    roost_emit_wheel(&wheel.contact, 1, 5, 6.3f);
    EXPECT_EQ(roost_active_count(), 0);
    spin(40, 40, 20, 0);
    roost_emit_wheel(&wheel.contact, 1, 5, 6.3f);
    EXPECT_EQ(roost_active_count(), 5);
    for (const roost_particle* p = roost.active; p; p = p->next)
        EXPECT_GE(p->vel[1], -1e-3f);  // up and to the sides, never down into the ground
}

TEST_F(Roost, ThePoolDropsWhatItCannotHold)
{
    const float pos[3] = {40, 12, 40}, vel[3] = {0, 1, 0};
    for (int i = 0; i < ROOST_POOL; i++)
        ASSERT_EQ(roost_spawn(pos, vel, 0.1f, slot), 1);
    EXPECT_EQ(roost_spawn(pos, vel, 0.1f, slot), 0);
    EXPECT_EQ(roost_active_count(), ROOST_POOL);
}

TEST_F(Roost, LandsOnlyWhileFalling)
{
    // Below the surface but rising: it flies on until it turns down.
    const float pos[3] = {40, 9.5f, 40}, vel[3] = {0, 8, 0};
    ASSERT_EQ(roost_spawn(pos, vel, 0, slot), 1);
    int ticks = 0;
    while (roost_active_count() > 0 && ticks < 1000) {
        const float vy = roost.active->vel[1];
        roost_update();
        ticks++;
        if (roost_active_count() == 0) {
            EXPECT_LT(vy - 32.0f / 128, 0.0f);
        }
    }
    EXPECT_GT(ticks, 32);  // about half a second up and down
    EXPECT_LT(ticks, 1000);
}

TEST_F(Roost, ErodeDigsAndHeapsBackTheSameDirt)
{
    const float vel[3] = {20, 12, 0};
    // Erode 0: the ground never changes.
    const double v0 = volume();
    const float pos[3] = {40, 10.01f, 40};
    roost_spawn(pos, vel, 0.25f, slot);
    while (roost_active_count() > 0)
        roost_update();
    EXPECT_EQ(volume(), v0);
    EXPECT_EQ(current_ground->modified, 0);

    // Erode 1: 255 units take 0.25 ft of raise at the start...
    roost_settings.erode = 1;
    roost_spawn(pos, vel, 0.25f, slot);
    EXPECT_EQ(roost.active->dirt, 255);
    const double dug = volume();
    EXPECT_LT(dug, v0);
    EXPECT_LT(terrain_height_at(current_ground, 40, 40), 10.0f);
    // ...and give them back where the particle lands.
    while (roost_active_count() > 0)
        roost_update();
    EXPECT_NEAR(volume(), v0, 1e-3);
}
