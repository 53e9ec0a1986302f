// Shape files through the real data-file layer, the shape contact rules, and
// the seven shapes the data build makes for every bike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "bike/bike.h"
#include "bike/collision_shape.h"
#include "bike/contact_joint.h"
#include "bike/physics_world.h"
#include "bike/support/bike_test_util.h"
#include "bike/tcol.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class Shapes : public ::testing::Test {
protected:
    void SetUp() override
    {
        use_stage_data();
        world_ready();
        contact_recorder_attach(&rec);
    }
    void TearDown() override
    {
        contact_recorder_attach(nullptr);
        world_clear_contacts();
    }
    rv_temp_folder dir;
    contact_recorder rec;
};

} // namespace

TEST_F(Shapes, LoadsCachesAndInstances)
{
    std::string p = dir.write("two.shp", "2\n 0 1 0   0.5 0.7 1000 100\n"
                                         "3 4 0\t1.5 0.2 2000 50\n");
    const collision_shape* s = shape_load(p.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sphere_count, 2);
    EXPECT_FLOAT_EQ(s->bounding_radius, 6.5f); // |(3, 4, 0)| + 1.5
    EXPECT_FLOAT_EQ(s->spheres[1].damper, 50);
    EXPECT_STREQ(shape_get_name(s), p.c_str());
    EXPECT_FLOAT_EQ(shape_get_radius(s), 6.5f);
    EXPECT_EQ(s->source, nullptr);
    EXPECT_EQ(shape_load(p.c_str()), s); // cached
    int cached = shape_cache_count();

    collision_shape* a = shape_instance(p.c_str());
    collision_shape* b = shape_instance(p.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->source, s);
    EXPECT_NE(a->spheres, s->spheres);
    EXPECT_NE(a->spheres, b->spheres);
    EXPECT_NE(a->name, s->name);
    EXPECT_STREQ(a->name, s->name);
    EXPECT_FLOAT_EQ(a->spheres[0].friction, 0.7f);
    EXPECT_EQ(shape_cache_count(), cached);

    // Placing an instance writes world centres into it alone.
    const float turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}; // 90 degrees about z
    const float pos[3] = {10, 20, 30};
    tcol_shape_place(a, pos, turn);
    EXPECT_FLOAT_EQ(a->spheres[1].centre[0], 10 - 4);
    EXPECT_FLOAT_EQ(a->spheres[1].centre[1], 20 + 3);
    EXPECT_FLOAT_EQ(s->spheres[1].centre[0], 3);
    EXPECT_FLOAT_EQ(b->spheres[1].centre[0], 3);
    shape_free(a);
    shape_free(b);

    // Missing files give none, and nothing is cached.
    EXPECT_EQ(shape_load((dir.path() + "/missing.shp").c_str()), nullptr);
    EXPECT_EQ(shape_instance((dir.path() + "/missing.shp").c_str()), nullptr);
    EXPECT_EQ(shape_load(nullptr), nullptr);
    EXPECT_EQ(shape_cache_count(), cached);
}

TEST_F(Shapes, ShortFilesGiveNoneAndAreReadAgainLater)
{
    std::string p = dir.write("short.shp", "2\n0 1 0 0.5 0.7 1000 100\n3 4 0 1.5 0.2 2000\n");
    message_log log;
    EXPECT_EQ(shape_load(p.c_str()), nullptr);
    EXPECT_TRUE(log.take().empty()); // a short file is not reported
    dir.write("short.shp", "2\n0 1 0 0.5 0.7 1000 100\n3 4 0 1.5 0.2 2000 60\n");
    const collision_shape* s = shape_load(p.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->spheres[1].damper, 60);

    // Every cut of a good file and every garbage file: none, never a crash.
    std::string good = "3\n0 0 0 0.5 1 100 10\n1 0 0 0.5 1 100 10\n0 2 0 0.25 1 100 10\n";
    for (size_t n = 0; n < good.size(); n++) {
        // Each cut is a new name: the cache never answers for it.
        std::string name = dir.write("cut" + std::to_string(n) + ".shp", good.substr(0, n));
        const collision_shape* c = shape_load(name.c_str());
        // Whole but for the last line feed, or with the last number cut to
        // its first digit (still a number).
        bool whole = n >= good.size() - 2;
        EXPECT_EQ(c != nullptr, whole) << n;
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 200; i++) {
        std::string junk;
        int len = (int)(rng() % 80);
        for (int k = 0; k < len; k++)
            junk += (char)(rng() % 256);
        if (i % 2)
            junk = std::to_string((int)(rng() % 5)) + junk;
        std::string name = dir.write("junk" + std::to_string(i) + ".shp", junk);
        const collision_shape* c = shape_load(name.c_str());
        if (c) {
            for (int k = 0; k < c->sphere_count; k++)
                EXPECT_GT(c->spheres[k].radius, 0);
        }
    }
}

TEST_F(Shapes, UnusableValuesAreRefusedWithAWarning)
{
    struct {
        const char* text;
        const char* warning; // empty: refused silently (short)
    } rows[] = {
        {"-1\n", "sphere count"},
        {"1000000000\n0 0 0 1 1 1 1\n", "sphere count"},
        {"1\n0 0 0 0 1 100 10\n", "sphere 1"},
        {"1\n0 0 0 -0.5 1 100 10\n", "sphere 1"},
        {"2\n0 0 0 1 1 100 10\n0 0 0 1e999 1 100 10\n", "sphere 2"},
        {"1\n0 0 0 1 1 0 10\n", "sphere 1"},
        {"1\n0 0 0 1 1 100 -10\n", "sphere 1"},
        {"1\n0 0 0 1 -1 100 10\n", "sphere 1"},
        {"1\n1e999 0 0 1 1 100 10\n", "sphere 1"},
        {"x\n", ""},
        {"", ""},
    };
    int i = 0;
    for (auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::string p = dir.write("bad" + std::to_string(i++) + ".shp", row.text);
        message_log log;
        EXPECT_EQ(shape_load(p.c_str()), nullptr);
        auto lines = log.take();
        if (row.warning[0]) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "Warning: bad collision shape " + p + ": " + row.warning);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    // An empty shape is a shape.
    std::string p = dir.write("empty.shp", "0\n");
    const collision_shape* s = shape_load(p.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sphere_count, 0);
    EXPECT_EQ(s->bounding_radius, 0);
}

TEST_F(Shapes, GzipFilesAreReadThroughThePlainName)
{
    std::string p = dir.write("zipped.shp", "1\n0 0 0 0.75 0.5 900 90\n");
    std::string cmd = "gzip -9 -f '" + p + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const collision_shape* s = shape_load(p.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->spheres[0].radius, 0.75f);
}

TEST_F(Shapes, AgainstTheGroundEachTouchingSphereIsAJoint)
{
    auto g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    std::string p = dir.write("rock.shp", "3\n0 0 0 0.5 0.3 99 9\n2 0 0 0.5 0.6 99 9\n"
                                          "0 3 0 0.5 0.9 99 9\n");
    collision_shape* rock = shape_instance(p.c_str());
    ASSERT_NE(rock, nullptr);
    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    dBodyID body = make_body(m, 20, 0.4, 20);
    const float pos[3] = {20, 0.4f, 20};
    rec.count = 0;
    ASSERT_EQ(tcol_shape_vs_terrain(rock, body, pos, identity, g.get()), 1);
    ASSERT_EQ(rec.count, 2); // the third sphere is up in the air
    for (int i = 0; i < 2; i++) {
        const soft_contact& c = rec.records[i].c;
        EXPECT_EQ(c.body1, body);
        EXPECT_EQ(c.body2, nullptr);
        EXPECT_FLOAT_EQ(c.kp, 2500); // the shape's own spring is for pairs
        EXPECT_FLOAT_EQ(c.kd, 250);
        EXPECT_NEAR(c.depth, 0.1f, 1e-5);
        EXPECT_FLOAT_EQ(c.normal[1], 1);
    }
    EXPECT_FLOAT_EQ(rec.records[0].c.mu, 0.3f);
    EXPECT_FLOAT_EQ(rec.records[1].c.mu, 0.6f);
    EXPECT_FLOAT_EQ(rock->spheres[1].centre[0], 22);

    // Without a body: detected, nothing joined.
    rec.count = 0;
    EXPECT_EQ(tcol_shape_vs_terrain(rock, nullptr, pos, identity, g.get()), 1);
    EXPECT_EQ(rec.count, 0);
    const float high[3] = {20, 5, 20};
    EXPECT_EQ(tcol_shape_vs_terrain(rock, body, high, identity, g.get()), 0);
    shape_free(rock);
    dBodyDestroy(body);
}

TEST_F(Shapes, ShapePairsAndTheBoundingRejection)
{
    std::string p = dir.write("ball.shp", "2\n0 0 0 0.5 0.5 5000 500\n0 1 0 0.5 0.5 5000 500\n");
    collision_shape* a = shape_instance(p.c_str());
    collision_shape* b = shape_instance(p.c_str());
    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    dBodyID ba = make_body(m, 0, 0, 0), bb = make_body(m, 0.9f, 0, 0);
    const float pa[3] = {0, 0, 0}, pb[3] = {0.9f, 0, 0};
    rec.count = 0;
    ASSERT_EQ(tcol_shape_vs_shape(a, ba, pa, identity, b, bb, pb, identity, TCOL_MODE_JOINT), 1);
    EXPECT_EQ(rec.count, 2); // (0, 0) and (1, 1) overlap; the diagonals do not
    for (int i = 0; i < rec.count; i++) {
        EXPECT_EQ(rec.records[i].c.body1, bb);
        EXPECT_EQ(rec.records[i].c.body2, ba);
    }
    // Too far for the bounding spheres: nothing is even placed.
    const float far[3] = {4.1f, 0, 0};
    b->spheres[0].centre[0] = 123;
    rec.count = 0;
    EXPECT_EQ(tcol_shape_vs_shape(a, ba, pa, identity, b, bb, far, identity, TCOL_MODE_JOINT), 0);
    EXPECT_EQ(b->spheres[0].centre[0], 123);
    EXPECT_EQ(rec.count, 0);
    shape_free(a);
    shape_free(b);
    dBodyDestroy(ba);
    dBodyDestroy(bb);
}

TEST_F(Shapes, AgainstAWheelTheTyreStandsInAsSpheres)
{
    auto g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    const float R = 0.8333333f, r = 0.3333333f;
    dBodyID wheel = dBodyCreate(physics.world);
    bike_wheel_mass(wheel, R, r, 0.40625f, 0.5f, 0.15625f);
    wheel_contact wc = {};
    wc.body = wheel;
    wc.axle[0] = 1;
    wc.ring_radius = R;
    wc.tube_radius = r;

    // A post in front of the wheel, touching the tyre at the front.
    std::string p = dir.write("post.shp", "1\n0 0 0 0.3 0.4 30000 1000\n");
    collision_shape* post = shape_instance(p.c_str());
    ASSERT_NE(post, nullptr);
    const float post_pos[3] = {50, 5, 50 - R - r - 0.2f};
    dBodySetPosition(wheel, 50, 5, 50); // in the air
    wc.contact.depth = 0;
    rec.count = 0;
    ASSERT_EQ(tcol_shape_vs_wheel(post, nullptr, post_pos, identity, &wc, TCOL_MODE_JOINT), 1);
    ASSERT_EQ(rec.count, 1);
    const soft_contact& c = rec.records[0].c;
    EXPECT_EQ(c.body1, nullptr); // the shape's body (a static post)
    EXPECT_EQ(c.body2, wheel);
    EXPECT_FLOAT_EQ(c.mu, 0.4f);   // min(1, 0.4)
    EXPECT_FLOAT_EQ(c.kp, 25000);  // min(25000, 30000)
    EXPECT_FLOAT_EQ(c.kd, 1000);   // min(2500, 1000)
    EXPECT_NEAR(c.depth, 0.1f, 1e-5);
    EXPECT_NEAR(c.normal[2], -1, 1e-5); // from the tyre toward the post
    // The airborne wheel reports the post as its contact.
    EXPECT_NEAR(wc.contact.depth, 0.1f, 1e-5);
    EXPECT_NEAR(wc.contact.normal[2], -1, 1e-5);

    // A wheel on the ground keeps its ground contact.
    dBodySetPosition(wheel, 50, R + 0.1f, 50);
    ASSERT_EQ(tcol_wheel_contact(g.get(), &wc, 1), 1);
    float ground_depth = wc.contact.depth;
    const float low_post[3] = {50, R + 0.1f, 50 - R - r - 0.2f};
    ASSERT_EQ(tcol_shape_vs_wheel(post, nullptr, low_post, identity, &wc, TCOL_MODE_JOINT), 1);
    EXPECT_EQ(wc.contact.depth, ground_depth);
    EXPECT_FLOAT_EQ(wc.contact.normal[1], 1);

    // Out of reach of the torus and the post's bounding sphere.
    const float away[3] = {50, R + 0.1f, 50 - R - r - 0.31f};
    rec.count = 0;
    EXPECT_EQ(tcol_shape_vs_wheel(post, nullptr, away, identity, &wc, TCOL_MODE_JOINT), 0);
    EXPECT_EQ(rec.count, 0);
    shape_free(post);
    dBodyDestroy(wheel);
}

TEST_F(Shapes, TheBikesShapesFromTheDataBuild)
{
    const char* names[] = {"@generic_frame.shp", "@generic_fork_upper.shp",
                           "@generic_fork_lower.shp", "@generic_swingarm.shp",
                           "@front_wheel.shp", "@rear_wheel.shp", "@generic_rider.shp"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        const collision_shape* s = shape_load(n);
        ASSERT_NE(s, nullptr);
        EXPECT_GT(s->sphere_count, 4);
        for (int i = 0; i < s->sphere_count; i++) {
            EXPECT_GT(s->spheres[i].radius, 0);
            EXPECT_GT(s->spheres[i].spring, 0);
            EXPECT_GT(s->spheres[i].damper, 0);
            EXPECT_GT(s->spheres[i].friction, 0);
        }
        EXPECT_LT(s->bounding_radius, 3.5f);
    }
}

namespace {

// Lowest point of a shape (world y) for a body pose given by a rotation
// about the z axis through the origin of the rest pose.
float lowest_sphere(const collision_shape* s, const float pos[3], const float rot[9])
{
    float low = 1e9f;
    for (int i = 0; i < s->sphere_count; i++) {
        const float* c = s->spheres[i].centre;
        float y = rot[3] * c[0] + rot[4] * c[1] + rot[5] * c[2] + pos[1];
        low = std::fmin(low, y - s->spheres[i].radius);
    }
    return low;
}

} // namespace

TEST_F(Shapes, TheBikeStandsClearAndItsRiderTouchesDownOnlyWhenItLies)
{
    bike* b = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    const bike_parts& p = b->parts;
    struct part {
        const collision_shape* shape;
        int body;
    } parts[] = {
        {p.frame_shape, BIKE_FRAME},         {p.fork_upper_shape, BIKE_STEERING},
        {p.fork_lower_shape, BIKE_FORK_LOWER}, {p.swingarm_shape, BIKE_SWINGARM},
        {p.rider_shape, BIKE_RIDER},
    };
    const int rider = 4;

    // Upright at rest: every body shape is well clear of the ground (the
    // tyres alone touch it).
    for (const part& q : parts) {
        const float* pos = nullptr;
        float rest[3];
        const dReal* bp = dBodyGetPosition(b->bodies[q.body]);
        for (int k = 0; k < 3; k++)
            rest[k] = (float)bp[k];
        pos = rest;
        EXPECT_GT(lowest_sphere(q.shape, pos, identity), 0.8f) << q.body;
    }

    // Down on either side: turned 90 degrees about the long axis and lowered
    // until the lowest of the bike's parts (tyres included) meets the ground.
    for (int side = -1; side <= 1; side += 2) {
        SCOPED_TRACE(side);
        float c = 0, s = (float)side;
        const float rot[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
        float low_bike = 1e9f, low_rider = 0;
        for (int i = 0; i < 5; i++) {
            const dReal* bp = dBodyGetPosition(b->bodies[parts[i].body]);
            float pos[3] = {rot[0] * (float)bp[0] + rot[1] * (float)bp[1],
                            rot[3] * (float)bp[0] + rot[4] * (float)bp[1], (float)bp[2]};
            float low = lowest_sphere(parts[i].shape, pos, rot);
            if (i == rider)
                low_rider = low;
            else
                low_bike = std::fmin(low_bike, low);
        }
        // A lying tyre's lowest point: its centre less the tube radius.
        for (int w : {BIKE_FRONT_WHEEL, BIKE_REAR_WHEEL}) {
            const dReal* bp = dBodyGetPosition(b->bodies[w]);
            float y = rot[3] * (float)bp[0] + rot[4] * (float)bp[1];
            low_bike = std::fmin(low_bike, y - 0.3333333f);
        }
        // The rider reaches down to the ground the bike lies on.
        EXPECT_LE(low_rider, low_bike + 0.01f);
    }
    bike_free(b);
}
