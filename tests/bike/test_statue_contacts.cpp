// The default track's statues in the contact pass: the track loads whole
// with every statue's collision shape, and a bike ridden into a hay bale
// stops against it (one released by its controller passes through).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/collision_shape.h"
#include "bike/physics_runner.h"
#include "bike/statue_contacts.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/statue_grid.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

using namespace bike_test;

namespace {

class StatueContacts : public ::testing::Test {
protected:
    void SetUp() override
    {
        use_stage_data();
        saved_loaders = scenery_loaders;
        saved_runner = physics_runner;
        statue_contacts_connect();
        track_loader.render_method = RENDER_METHOD_SOFTWARE;
        ride_begin();
    }
    void TearDown() override
    {
        ride_free(bikes);
        track_free();
        scenery_loaders = saved_loaders;
        physics_runner = saved_runner;
        track_loader.render_method = RENDER_METHOD_FRAMEBUFFER;
    }
    scenery_loader_hooks saved_loaders;
    physics_runner_hooks saved_runner;
    std::vector<bike*> bikes;
};

TEST_F(StatueContacts, DefaultTrackLoadsWithEveryShape)
{
    message_log log;
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(track_load("hollowcrest"), 1);
        for (const std::string& m : log.take())
            EXPECT_EQ(m, "Terrain texture rendering with TexSubImage");
        int shaped = 0, in_grid = 0;
        for (int i = 0; i < track_scenery.statues.count; i++) {
            const statue* s = track_statue(i);
            EXPECT_EQ(s->shape != nullptr, s->shape_name != nullptr) << i;
            if (!s->shape)
                continue;
            shaped++;
            EXPECT_FLOAT_EQ(s->shape_radius, shape_get_radius(s->shape));
            // Found from its own place.
            int n = 0;
            const int* near = statuegrid_gather(s->x, s->z, s->x, s->z, &n);
            for (int k = 0; k < n; k++)
                in_grid += near[k] == i;
        }
        EXPECT_GT(shaped, 60);
        EXPECT_EQ(in_grid, shaped);
        track_free();
    }
}

TEST_F(StatueContacts, BikeRiddenIntoAHayBaleStopsUnlessReleased)
{
    ASSERT_EQ(track_load("hollowcrest"), 1);
    // The first hay bale along the start straight.
    int bale = -1;
    for (int i = 0; i < track_scenery.statues.count && bale < 0; i++)
        if (track_statue(i)->model_name && strcmp(track_statue(i)->model_name, "@haybale.qd") == 0)
            bale = i;
    ASSERT_GE(bale, 0);
    statue* s = track_statue(bale);
    ASSERT_NE(s->shape, nullptr);

    // Approach across the bale (along its forward axis) from the course
    // side, 12 ft out, at 15 ft/s.
    float fx = s->orientation[0][2], fz = s->orientation[2][2];
    const float* gate = track_gates.start_pos[20];
    if ((gate[0] - s->x) * fx + (gate[2] - s->z) * fz < 0) {
        fx = -fx;
        fz = -fz;
    }
    const float len = std::hypot(fx, fz);
    fx /= len;
    fz /= len;
    const float x0 = s->x + fx * 12, z0 = s->z + fz * 12;
    // Forward is (-sin yaw, -cos yaw): toward the bale.
    bike* b = ride_bike("crf450(2011)", x0, z0, std::atan2(fx, fz), 0, 0);
    bikes.push_back(b);
    ride_launch(b, 15);
    float nearest = 1e9f;
    auto watch = [&](int) {
        const v3 p = frame_pos(b);
        nearest = std::fmin(nearest, (p.x - s->x) * fx + (p.z - s->z) * fz);
    };
    ride_result r = ride_run(bikes, 3 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    const v3 v = frame_vel(b);
    const float toward = -(v.x * fx + v.z * fz);
    measure("bike into a hay bale at 15 ft/s: frame's nearest approach to its centre", nearest, "ft");
    measure("bike into a hay bale: speed toward it after 3 s", toward, "ft/s");
    EXPECT_GT(s->last_hit, 0);
    EXPECT_GT(nearest, 1.0f) << "the frame went into the bale";
    EXPECT_LT(toward, 0.5f) << "still moving toward it";

    // Without the statue contacts it rides straight through.
    ride_free(bikes);
    physics_runner.collide_statues = nullptr;
    b = ride_bike("crf450(2011)", x0, z0, std::atan2(fx, fz), 0, 0);
    bikes.push_back(b);
    ride_launch(b, 15);
    nearest = 1e9f;
    r = ride_run(bikes, 3 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    EXPECT_LT(nearest, -1.0f);

    // Released by its controller (a robot pulled free), it passes through
    // as well, and only notes that it met one.
    ride_free(bikes);
    statue_contacts_connect();
    b = ride_bike("crf450(2011)", x0, z0, std::atan2(fx, fz), 0, 0);
    bikes.push_back(b);
    b->statue_release = 1;
    ride_launch(b, 15);
    s->last_hit = 0;
    nearest = 1e9f;
    r = ride_run(bikes, 3 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    EXPECT_LT(nearest, -1.0f);
    EXPECT_GT(b->last_statue_tick, 0);
    EXPECT_EQ(s->last_hit, 0);
}

}  // namespace
