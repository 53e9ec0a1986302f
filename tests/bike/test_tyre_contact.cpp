// The tyre model and the sphere-pair rules, through the recorder of the
// contact joints made, on a real ODE world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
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

// --- Allocation counting ---------------------------------------------------
// Every allocation of the process passes here while counting is on.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator takes hooks (declared here: the compiler ships
// the runtime, not always its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
#endif

namespace {
int counting = 0;
long allocations = 0;
} // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace {
void on_malloc(const volatile void*, size_t)
{
    if (counting)
        allocations++;
}
void on_free(const volatile void*) {}
struct install_hooks {
    install_hooks() { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); }
} hooks_installed;
} // namespace
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n)
{
    if (counting)
        allocations++;
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b)
{
    if (counting)
        allocations++;
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n)
{
    if (counting)
        allocations++;
    return __libc_realloc(p, n);
}
void free(void* p)
{
    __libc_free(p);
}
}
#endif

namespace {

const float R = 0.8333333f, r = 0.3333333f;

class TyreContact : public ::testing::Test {
protected:
    void SetUp() override
    {
        world_ready();
        g = make_ground();
        ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
        wheel = dBodyCreate(physics.world);
        bike_wheel_mass(wheel, R, r, 0.40625f, 0.5f, 0.15625f);
        dBodySetFiniteRotationMode(wheel, 1);
        memset(&wc, 0, sizeof wc);
        wc.body = wheel;
        wc.axle[0] = 1;
        wc.ring_radius = R;
        wc.tube_radius = r;
        contact_recorder_attach(&rec);
    }
    void TearDown() override
    {
        contact_recorder_attach(nullptr);
        dBodyDestroy(wheel);
        world_clear_contacts();
    }
    // Wheel upright at (x, z) with its lowest ring point h above the ground.
    void place(float h, float x = 101, float z = 77)
    {
        dBodySetPosition(wheel, x, R + h, z);
        dBodySetLinearVel(wheel, 0, 0, 0);
        dBodySetAngularVel(wheel, 0, 0, 0);
        dBodySetForce(wheel, 0, 0, 0);
        dBodySetTorque(wheel, 0, 0, 0);
        rec.count = 0;
    }
    const contact_record& only_record()
    {
        EXPECT_EQ(rec.count, 1);
        return rec.records[0];
    }

    ground_ptr g;
    dBodyID wheel;
    wheel_contact wc;
    contact_recorder rec;
};

} // namespace

TEST_F(TyreContact, StiffnessFollowsThePenetrationRatio)
{
    struct {
        float h;
        float kp, kd;
    } rows[] = {
        {r - 1e-4f, 1000, 200},   // barely touching: k = 0.0003
        {0.5f * r, 24000 * 0.125f + 1000, 2300 * 0.125f + 200},
        {0, 25000, 2500},        // sunk by the tube radius
        {-0.2f, 25000, 2500},    // deeper: the ratio stays at 1
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.h);
        place(row.h);
        ASSERT_EQ(tcol_wheel_contact(g.get(), &wc, 1), 1);
        const contact_record& c = only_record();
        EXPECT_NEAR(c.c.kp, row.kp, row.kp * 1e-4);
        EXPECT_NEAR(c.c.kd, row.kd, row.kd * 1e-4);
        double h = 1.0 / 128;
        EXPECT_NEAR(c.erp, h * c.c.kp / (h * c.c.kp + c.c.kd), 1e-12);
        EXPECT_NEAR(c.cfm, 1 / (h * c.c.kp + c.c.kd), 1e-12);
        EXPECT_EQ(c.c.body1, wheel);
        EXPECT_EQ(c.c.body2, nullptr);
        EXPECT_NE(c.joint, nullptr);
        EXPECT_EQ(c.c.feedback, &wc.contact.feedback);
        EXPECT_EQ(dJointGetFeedback(c.joint), &wc.contact.feedback);
        EXPECT_EQ(c.mode & dContactApprox1, dContactApprox1);
        EXPECT_EQ(c.mode & (dContactSoftERP | dContactSoftCFM), dContactSoftERP | dContactSoftCFM);
        EXPECT_NEAR(c.c.depth, r - row.h, 1e-5);
        EXPECT_FLOAT_EQ(c.c.normal[1], 1);
        // The wheel's own record of the contact.
        EXPECT_FLOAT_EQ(wc.contact.depth, c.c.depth);
        EXPECT_FLOAT_EQ(wc.contact.point[1], c.c.pos[1]);
        EXPECT_FLOAT_EQ(wc.contact.normal[1], 1);
        world_clear_contacts();
    }
    // Clear of the ground: no joint and a depth of 0.
    place(r + 0.01f);
    wc.contact.depth = 5;
    EXPECT_EQ(tcol_wheel_contact(g.get(), &wc, 1), 0);
    EXPECT_EQ(wc.contact.depth, 0);
    EXPECT_EQ(rec.count, 0);
}

TEST_F(TyreContact, FrictionFromTheTileCurveInSquaredSpeed)
{
    // Tile type 0 of the fixture: 1.2 up to 5 ft/s, 0.8 from 40 ft/s.
    struct {
        float speed, scale, mu;
    } rows[] = {
        {0, 1, 1.2f},
        {3, 1, 1.2f},
        {5, 1, 1.2f},
        {22.5f, 1, 1.2f - 0.4f * (22.5f * 22.5f - 25) / (1600 - 25)},
        {40, 1, 0.8f},
        {90, 1, 0.8f},
        {22.5f, 0.625f, 0.625f * (1.2f - 0.4f * (22.5f * 22.5f - 25) / (1600 - 25))},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.speed);
        place(0.1f);
        dBodySetLinearVel(wheel, row.speed, 0, 0); // sliding, not rolling
        ASSERT_EQ(tcol_wheel_contact(g.get(), &wc, row.scale), 1);
        EXPECT_NEAR(only_record().c.mu, row.mu, 1e-5);
        EXPECT_NEAR(wc.contact.velocity[0], row.speed, 1e-4);
        world_clear_contacts();
    }
    // A curve whose lower point stands at (almost) 0: halfway in speed is a
    // quarter of the way in the value. Tile type 1 under the wheel.
    g->friction_speed[1][0] = 9.5367431640625e-07f;
    g->friction_value[1][0] = 2.0f;
    g->friction_speed[1][1] = 20;
    g->friction_value[1][1] = 1.0f;
    for (int p = 2; p < TILE_CURVE_POINTS; p++)
        g->friction_speed[1][p] = 0;
    ground_fixture_paint_tiles(g.get(), 0, 0, 128, 128, 1);
    place(0.1f);
    dBodySetLinearVel(wheel, 0, 0, 10);
    ASSERT_EQ(tcol_wheel_contact(g.get(), &wc, 1), 1);
    EXPECT_NEAR(only_record().c.mu, 1.75f, 1e-5);
}

TEST_F(TyreContact, FrictionDirectionAcrossTheSlideOrFromTheAxle)
{
    struct {
        const char* what;
        float yaw;    // wheel turned about y
        float v[3];   // linear velocity of the wheel (not spinning)
        float dir[3]; // expected first friction direction
    } rows[] = {
        {"sliding along z", 0, {0, 0, 3}, {1, 0, 0}},
        {"sliding along x", 0, {3, 0, 0}, {0, 0, -1}},
        {"still, axle along x", 0, {0, 0, 0}, {0, 0, -1}},
        {"still, turned 30 degrees", 0.5235988f, {0, 0, 0}, {-0.5f, 0, -0.8660254f}},
        {"nearly still: 1/64 ft/s across", 0.5235988f, {0.015625f, 0, 0},
         {-0.5f, 0, -0.8660254f}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        place(0.1f);
        dMatrix3 Rm;
        dRFromAxisAndAngle(Rm, 0, 1, 0, row.yaw);
        dBodySetRotation(wheel, Rm);
        dBodySetLinearVel(wheel, row.v[0], row.v[1], row.v[2]);
        ASSERT_EQ(tcol_wheel_contact(g.get(), &wc, 1), 1);
        const contact_record& c = only_record();
        ASSERT_EQ(c.c.has_fdir1, 1);
        EXPECT_EQ(c.mode & dContactFDir1, dContactFDir1);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(c.c.fdir1[k], row.dir[k], 1e-5) << k;
        world_clear_contacts();
    }
}

TEST_F(TyreContact, RollingResistance)
{
    // One flat point (a, b) = (5, 15) on tile type 1 everywhere.
    for (int p = 0; p < TILE_CURVE_POINTS; p++) {
        g->roll_speed[1][p] = p == 0 ? 1.0f : 0.0f;
        g->roll_resist[1][p][0] = 5;
        g->roll_resist[1][p][1] = 15;
    }
    ground_fixture_paint_tiles(g.get(), 0, 0, 128, 128, 1);
    const float h = 0.5f * r; // k = 0.5: a + (b - a) k = 10
    struct {
        float speed;
        float force; // magnitude along -x
    } rows[] = {
        {0.25f, 2.5f}, {0.5f, 5}, {1, 10}, {2, 10}, {7, 10}, {30, 10},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.speed);
        place(h);
        // The vertical part of the motion does not count.
        dBodySetLinearVel(wheel, row.speed, -3, 0);
        ASSERT_EQ(tcol_wheel_contact(g.get(), &wc, 1), 1);
        const dReal* f = dBodyGetForce(wheel);
        EXPECT_NEAR(f[0], -row.force, 1e-4);
        EXPECT_NEAR(f[1], 0, 1e-6);
        EXPECT_NEAR(f[2], 0, 1e-6);
        world_clear_contacts();
    }
    // The fixture's own curve interpolates (a, b) linearly in speed.
    ground_fixture_paint_tiles(g.get(), 0, 0, 128, 128, 0);
    place(h);
    dBodySetLinearVel(wheel, 0, 0, 10);
    ASSERT_EQ(tcol_wheel_contact(g.get(), &wc, 1), 1);
    float t = 9.0f / 29.0f;
    float a = 2 + 2 * t, b = 10 + 10 * t;
    EXPECT_NEAR(dBodyGetForce(wheel)[2], -(a + (b - a) * 0.5f), 1e-4);
}

TEST_F(TyreContact, SpherePairsTakeTheSmallerValues)
{
    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    dBodyID A = make_body(m, 0, 5, 0), B = make_body(m, 0.8, 5, 0);
    collision_sphere sa = {{0, 5, 0}, 0.5f, 0.9f, 30000, 900};
    collision_sphere sb = {{0.8f, 5, 0}, 0.4f, 0.4f, 8000, 2000};
    contact_info info;
    rec.count = 0;
    ASSERT_EQ(tcol_body_body_contact(&sa, A, &sb, B, TCOL_MODE_JOINT, &info), 1);
    const contact_record& c = only_record();
    EXPECT_EQ(c.c.body1, B);
    EXPECT_EQ(c.c.body2, A);
    EXPECT_FLOAT_EQ(c.c.mu, 0.4f);
    EXPECT_FLOAT_EQ(c.c.kp, 8000);
    EXPECT_FLOAT_EQ(c.c.kd, 900);
    EXPECT_NEAR(c.c.depth, 0.1f, 1e-6);
    EXPECT_NEAR(c.c.normal[0], 1, 1e-6);
    // The middle of the overlap on the line of centres.
    EXPECT_NEAR(c.c.pos[0], 0.45f, 1e-6);
    EXPECT_NEAR(info.point[0], 0.45f, 1e-6);
    EXPECT_NEAR(info.depth, 0.1f, 1e-6);
    EXPECT_EQ(c.c.has_fdir1, 0);
    EXPECT_EQ(dJointGetBody(c.joint, 0), B);

    // Test only: the info, no joint.
    rec.count = 0;
    dBodySetLinearVel(A, 0, 0, 2);
    ASSERT_EQ(tcol_body_body_contact(&sa, A, &sb, B, TCOL_MODE_TEST, &info), 1);
    EXPECT_EQ(rec.count, 0);
    EXPECT_NEAR(info.velocity[2], 2, 1e-6);
    // Apart: nothing.
    collision_sphere far = sb;
    far.centre[0] = 0.9f;
    EXPECT_EQ(tcol_body_body_contact(&sa, A, &far, B, TCOL_MODE_JOINT, nullptr), 0);
    // Both static: a hit, nothing to join.
    EXPECT_EQ(tcol_body_body_contact(&sa, nullptr, &sb, nullptr, TCOL_MODE_JOINT, nullptr), 1);
    EXPECT_EQ(rec.count, 0);
    // No stiffness and no damping on one side: the joint would divide 0 by
    // 0, so none is made.
    collision_sphere limp = sb;
    limp.spring = 0;
    limp.damper = 0;
    ASSERT_EQ(tcol_body_body_contact(&sa, A, &limp, B, TCOL_MODE_JOINT, nullptr), 1);
    ASSERT_EQ(rec.count, 1);
    EXPECT_EQ(rec.records[0].joint, nullptr);
    world_clear_contacts();
    dBodyDestroy(A);
    dBodyDestroy(B);
}

TEST_F(TyreContact, PenaltyForcesAreClampedAndSpareDisabledBodies)
{
    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    dBodyID A = make_body(m, 0, 5, 0), B = make_body(m, 0.8, 5, 0);
    collision_sphere sa = {{0, 5, 0}, 0.5f, 0.9f, 3000, 100};
    collision_sphere sb = {{0.8f, 5, 0}, 0.4f, 0.4f, 8000, 200};
    rec.count = 0;
    // Gentle: F = (vA - vB).n kd + e kp = 1 * 100 + 0.1 * 3000 = 400.
    dBodySetLinearVel(A, 1, 0, 0);
    ASSERT_EQ(tcol_body_body_contact(&sa, A, &sb, B, TCOL_MODE_PENALTY, nullptr), 1);
    EXPECT_EQ(rec.count, 0);
    EXPECT_NEAR(dBodyGetForce(B)[0], 400, 1e-3);
    EXPECT_NEAR(dBodyGetForce(A)[0], -400, 1e-3);
    // Applied at the contact point: the torques about each centre.
    EXPECT_NEAR(dBodyGetTorque(A)[2], 0, 1e-6);

    // Hard: clamped to 1000 either way.
    for (float v : {500.0f, -500.0f}) {
        dBodySetForce(A, 0, 0, 0);
        dBodySetForce(B, 0, 0, 0);
        dBodySetLinearVel(A, v, 0, 0);
        tcol_body_body_contact(&sa, A, &sb, B, TCOL_MODE_PENALTY, nullptr);
        EXPECT_FLOAT_EQ((float)dBodyGetForce(B)[0], v > 0 ? 1000.0f : -1000.0f);
        EXPECT_FLOAT_EQ((float)dBodyGetForce(A)[0], v > 0 ? -1000.0f : 1000.0f);
    }
    // A disabled body receives nothing; the other still does.
    dBodySetForce(A, 0, 0, 0);
    dBodySetForce(B, 0, 0, 0);
    dBodyDisable(B);
    dBodySetLinearVel(A, 1, 0, 0);
    tcol_body_body_contact(&sa, A, &sb, B, TCOL_MODE_PENALTY, nullptr);
    EXPECT_EQ(dBodyGetForce(B)[0], 0);
    EXPECT_NEAR(dBodyGetForce(A)[0], -400, 1e-3);
    dBodyDestroy(A);
    dBodyDestroy(B);
}

TEST_F(TyreContact, RecorderKeepsItsCapacityAndCountsTheRest)
{
    place(0.1f);
    for (int i = 0; i < CONTACT_RECORDER_CAPACITY + 5; i++)
        tcol_wheel_contact(g.get(), &wc, 1);
    EXPECT_EQ(rec.count, CONTACT_RECORDER_CAPACITY);
    EXPECT_EQ(rec.dropped, 5);
    contact_recorder_attach(nullptr);
    EXPECT_EQ(contact_recorder_current(), nullptr);
    tcol_wheel_contact(g.get(), &wc, 1);
    EXPECT_EQ(rec.count, CONTACT_RECORDER_CAPACITY); // detached: untouched
    contact_recorder_attach(&rec);
    EXPECT_EQ(rec.count, 0);
}

TEST_F(TyreContact, SoftParametersRefuseWhatWouldBreakTheStep)
{
    double erp, cfm;
    EXPECT_EQ(contact_soft_params(0, 0, &erp, &cfm), 0);
    EXPECT_EQ(contact_soft_params(NAN, 100, &erp, &cfm), 0);
    EXPECT_EQ(contact_soft_params(100, INFINITY, &erp, &cfm), 0);
    EXPECT_EQ(contact_soft_params(-5, 100, &erp, &cfm), 0);
    ASSERT_EQ(contact_soft_params(0, 250, &erp, &cfm), 1); // damping alone
    EXPECT_EQ(erp, 0);
    EXPECT_DOUBLE_EQ(cfm, 1.0 / 250);
    ASSERT_EQ(contact_soft_params(2500, 250, &erp, &cfm), 1);
    EXPECT_DOUBLE_EQ(erp, (2500.0 / 128) / (2500.0 / 128 + 250));

    soft_contact c = {};
    c.body1 = wheel;
    c.normal[1] = 1;
    c.depth = 0.1f;
    c.mu = 1;
    c.kp = 1000;
    c.kd = 100;
    c.pos[0] = NAN;
    EXPECT_EQ(contact_add(&c), nullptr);
    c.pos[0] = 0;
    c.mu = -1;
    EXPECT_EQ(contact_add(&c), nullptr);
    c.mu = 1;
    c.has_fdir1 = 1;
    c.fdir1[0] = INFINITY;
    EXPECT_EQ(contact_add(&c), nullptr);
    c.has_fdir1 = 0;
    EXPECT_NE(contact_add(&c), nullptr);
    world_clear_contacts();
}

TEST_F(TyreContact, NoMemoryIsAllocatedDuringTheTests)
{
    rv_temp_folder dir;
    std::string path = dir.write("rock.shp", "3\n0 0 0 0.5 0.8 5000 500\n1 0 0 0.4 0.8 5000 500\n"
                                             "0 1 0 0.3 0.8 5000 500\n");
    collision_shape* rock = shape_instance(path.c_str());
    ASSERT_NE(rock, nullptr);
    dMass m;
    dMassSetSphereTotal(&m, 2, 0.5);
    dBodyID body = make_body(m, 0, 0, 0);
    auto g2 = make_ground();
    ground_fixture_bumps(g2.get(), 7, 2.0f, 1.0f, 10.0f, 3);
    const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    auto one_round = [&](int i) {
        float x = 50 + 0.37f * i, z = 60 + 0.23f * i;
        dBodySetPosition(wheel, x, terrain_height_at(g2.get(), x, z) + R, z);
        dBodySetLinearVel(wheel, 3, 0, 1);
        tcol_wheel_contact(g2.get(), &wc, 1);
        float P[3], n[3], d;
        tcol_wheel_terrain_b(g2.get(), &wc, P, n, &d);
        float pos[3] = {x + 0.5f, terrain_height_at(g2.get(), x, z) + 0.2f, z};
        tcol_shape_vs_terrain(rock, body, pos, I, g2.get());
        tcol_shape_vs_wheel(rock, body, pos, I, &wc, TCOL_MODE_JOINT);
        tcol_shape_vs_wheel(rock, body, pos, I, &wc, TCOL_MODE_PENALTY);
        tcol_shape_vs_shape(rock, body, pos, I, rock, nullptr, pos, I, TCOL_MODE_TEST);
        world_clear_contacts();
    };
    // The contact group's storage grows once, on first use; afterwards the
    // tests take nothing from the heap.
    for (int i = 0; i < 4; i++)
        one_round(i);
    // The counter sees allocations at all.
    allocations = 0;
    counting = 1;
    std::string* probe = new std::string(100, 'x');
    counting = 0;
    delete probe;
    ASSERT_GT(allocations, 0);
    allocations = 0;
    counting = 1;
    for (int i = 4; i < 200; i++)
        one_round(i);
    counting = 0;
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(rec.count, 100);
    dBodyDestroy(body);
    shape_free(rock);
}
