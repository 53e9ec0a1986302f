// The dab support one call at a time (the turn toward the racing line, the
// weight taken off the wheels, the lean support, the finish asked of the
// race) and on the default track's start with Dab When Stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/dab_support.h"
#include "bike/physics_runner.h"
#include "bike/race_queries.h"
#include "bike/statue_contacts.h"
#include "bike/steering.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/scenery.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

using namespace bike_test;

namespace {

const float pi_f = 3.14159265358979f;

float target[3];
int has_target;
int line_target(bike*, float out[3], int depth)
{
    if (!has_target || depth != 0)
        return 0;
    for (int k = 0; k < 3; k++)
        out[k] = target[k];
    return 1;
}
int finished_answer, finished_asked;
int finished(bike*)
{
    finished_asked++;
    return finished_answer;
}

// The one-tick motor the stage made on the frame, if any.
dJointID frame_motor(const bike* b)
{
    dBodyID frame = b->bodies[BIKE_FRAME];
    for (int i = 0; i < dBodyGetNumJoints(frame); i++) {
        dJointID j = dBodyGetJoint(frame, i);
        if (dJointGetType(j) == dJointTypeAMotor)
            return j;
    }
    return nullptr;
}

v3 force_on(dBodyID body) { return v3_dvec(dBodyGetForce(body)); }

class DabSupport : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
        saved_gates = track_gates.checkpoint_count;
        saved_queries = bike_race_queries;
        bike_race_queries = {line_target, finished};
        has_target = 1;
        finished_answer = finished_asked = 0;
        b = keep(bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr));
    }
    void TearDown() override
    {
        track_gates.checkpoint_count = saved_gates;
        bike_race_queries = saved_queries;
        ride_fixture::TearDown();
    }
    // Stopped at (256, 256) facing -z, leaning by `lean` (negative to the
    // right), both wheels on the ground, dabbing, past the first gate on a
    // track with gates; the target `behind` ft behind and `side` ft to the
    // right.
    void stopped(float lean, float behind, float side)
    {
        bike_reset(b);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, lean);
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            dBodyID body = b->bodies[i];
            const dReal* p = dBodyGetPosition(body);
            dVector3 q;
            for (int k = 0; k < 3; k++)
                q[k] = R[4 * k] * p[0] + R[4 * k + 1] * p[1] + R[4 * k + 2] * p[2];
            dBodySetPosition(body, q[0] + 256, q[1], q[2] + 256);
            dBodySetRotation(body, R);
        }
        world_clear_contacts();
        b->assist_flags = BIKE_ASSIST_DAB_STOPPED;
        b->inputs.sit_dab = 1;
        b->front_contact.contact.depth = 0.05f;
        b->rear_contact.contact.depth = 0.05f;
        b->ap.gates_passed = 1;
        track_gates.checkpoint_count = 3;
        v3 f = body_pos(b->bodies[BIKE_FRAME]);
        v3_store(target, f + v3{side, 0, behind});
    }
    bike* b;
    int saved_gates;
    bike_race_query_hooks saved_queries;
};

} // namespace

TEST_F(DabSupport, StoppedAndLeaningItTurnsOnTheSpotTowardTheLine)
{
    const float lean30 = -pi_f / 6;
    struct row {
        const char* what;
        float lean, behind, side;
        float counter;
        int gates_passed, track_gates, target;
        float velocity; // of the motor about world y; 0: no motor
        bool on_the_spot;
    } rows[] = {
        {"line behind, to the right", lean30, 20, 5, 0, 1, 3, 1, pi_f / 2, true},
        {"line behind, to the left", lean30, 20, -5, 0, 1, 3, 1, -pi_f / 2, true},
        {"negative counter: faster", lean30, 20, 5, -10, 1, 3, 1, pi_f, true},
        {"line well ahead", lean30, -20, 2, 0, 1, 3, 1, pi_f / 2, false},
        {"before the first gate", lean30, 20, 5, 0, 0, 3, 1, 0, false},
        {"a track without gates", lean30, 20, 5, 0, 1, 0, 1, 0, false},
        {"positive counter", lean30, 20, 5, 10, 1, 3, 1, 0, false},
        {"no line target", lean30, 20, 5, 0, 1, 3, 0, 0, false},
        {"leaning too little", -0.3f, 20, 5, 0, 1, 3, 1, 0, false},
        {"leaning too far", -1.2f, 20, 5, 0, 1, 3, 1, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        stopped(r.lean, r.behind, r.side);
        b->recovery_counter = r.counter;
        b->ap.gates_passed = r.gates_passed;
        track_gates.checkpoint_count = r.track_gates;
        has_target = r.target;
        ASSERT_NEAR(bike_lean_angle(b->bodies[BIKE_FRAME]), r.lean, 1e-4f);
        v3 fw0 = force_on(b->bodies[BIKE_FRONT_WHEEL]), rw0 = force_on(b->bodies[BIKE_REAR_WHEEL]);
        bike_dab_support(b);
        dJointID m = frame_motor(b);
        if (r.velocity == 0) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_NE(m, nullptr);
        float v = (float)dJointGetAMotorParam(m, dParamVel);
        EXPECT_NEAR(fabsf(v), fabsf(r.velocity), 1e-5f);
        dVector3 axis;
        dJointGetAMotorAxis(m, 0, axis);
        EXPECT_NEAR(axis[1], 1, 1e-6);
        float N = b->total_mass * 320;
        float fmax = (float)dJointGetAMotorParam(m, dParamFMax);
        // The weight comes off the wheels on the ground, shared between them.
        float lift = force_on(b->bodies[BIKE_FRONT_WHEEL]).y - fw0.y +
                     force_on(b->bodies[BIKE_REAR_WHEEL]).y - rw0.y;
        if (r.on_the_spot) {
            EXPECT_FLOAT_EQ(fmax, N);
            EXPECT_NEAR(lift, b->total_mass * 32, 1e-3f);
            EXPECT_NEAR(force_on(b->bodies[BIKE_FRONT_WHEEL]).y - fw0.y, b->total_mass * 16, 1e-3f);
        } else {
            float O = r.behind, S = r.side; // the back axis is +z
            EXPECT_NEAR(fmax, fabsf(S / (0.25f * O)) * N, 1e-2f);
            EXPECT_EQ(lift, 0);
        }
    }
    // Opposite sides turn opposite ways.
    stopped(lean30, 20, 5);
    bike_dab_support(b);
    float right = (float)dJointGetAMotorParam(frame_motor(b), dParamVel);
    stopped(lean30, 20, -5);
    bike_dab_support(b);
    float left = (float)dJointGetAMotorParam(frame_motor(b), dParamVel);
    EXPECT_LT(right * left, 0);

    // With only one wheel down it carries the whole weight.
    stopped(lean30, 20, 5);
    b->front_contact.contact.depth = 0;
    v3 rw0 = force_on(b->bodies[BIKE_REAR_WHEEL]);
    bike_dab_support(b);
    EXPECT_NEAR(force_on(b->bodies[BIKE_REAR_WHEEL]).y - rw0.y, b->total_mass * 32, 1e-3f);
    EXPECT_EQ(force_on(b->bodies[BIKE_FRONT_WHEEL]).y, 0);
}

TEST_F(DabSupport, TheRaceSaysWhenTheRiderHasFinished)
{
    stopped(-pi_f / 6, 20, 5);
    finished_answer = 1;
    bike_dab_support(b);
    EXPECT_EQ(finished_asked, 1);
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(frame_motor(b), nullptr) << "a finished rider is not turned";
    // The lean support follows: a push toward upright at the frame's top.
    v3 f = force_on(b->bodies[BIKE_FRAME]);
    EXPECT_LT(dot(f, body_axis(b->bodies[BIKE_FRAME], 0)), -100) << "pushed to the left";

    // Without the race's answer nobody is finished.
    bike_race_queries.finished = nullptr;
    stopped(-pi_f / 6, 20, 5);
    b->finished = 0;
    bike_dab_support(b);
    EXPECT_EQ(b->finished, 0);
    EXPECT_NE(frame_motor(b), nullptr);
}

TEST_F(DabSupport, LeanSupportAndArcade)
{
    // Leaning right at a standstill: the top of the frame is pushed left
    // with 400 lb and lifted by 50 lb (the frame is more than 45 degrees
    // from lying down).
    stopped(-0.5f, 20, 5);
    b->ap.gates_passed = 0; // no turn
    bike_dab_support(b);
    v3 f = force_on(b->bodies[BIKE_FRAME]);
    v3 want = v3{0, 50, 0} + body_axis(b->bodies[BIKE_FRAME], 0) * -400;
    EXPECT_NEAR(len(f - want), 0, 1e-2f);
    EXPECT_NEAR(b->inputs.dab_amount, 8.0f / 128, 1e-6f);

    // Arcade: only the dab amount.
    stopped(-0.5f, 20, 5);
    b->ap.gates_passed = 0;
    b->assist_flags |= BIKE_ASSIST_ARCADE;
    b->inputs.dab_amount = 0;
    bike_dab_support(b);
    EXPECT_EQ(len(force_on(b->bodies[BIKE_FRAME])), 0);
    EXPECT_NEAR(b->inputs.dab_amount, 8.0f / 128, 1e-6f);

    // High in the air with the front wheel off the ground: no foot reaches.
    stopped(-0.5f, 20, 5);
    b->front_contact.contact.depth = 0;
    b->inputs.dab_amount = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        dBodySetPosition(b->bodies[i], p[0], p[1] + 20, p[2]);
    }
    bike_dab_support(b);
    EXPECT_EQ(b->inputs.dab_amount, 0);
    EXPECT_EQ(len(force_on(b->bodies[BIKE_FRAME])), 0);
}

void roll_on_the_ground(bike* b, float angle)
{
    v3 f = -body_axis(b->bodies[BIKE_FRAME], 2);
    v3 c = body_pos(b->bodies[BIKE_FRAME]);
    c.y = terrain_height_at(current_ground, c.x, c.z);
    dMatrix3 R;
    dRFromAxisAndAngle(R, f.x, f.y, f.z, angle);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID body = b->bodies[i];
        v3 p = body_pos(body) - c;
        dVector3 q;
        for (int k = 0; k < 3; k++)
            q[k] = R[4 * k] * p.x + R[4 * k + 1] * p.y + R[4 * k + 2] * p.z;
        dBodySetPosition(body, q[0] + c.x, q[1] + c.y, q[2] + c.z);
        const dReal* B = dBodyGetRotation(body);
        dMatrix3 out;
        for (int r = 0; r < 3; r++) {
            for (int k = 0; k < 3; k++)
                out[4 * r + k] = R[4 * r] * B[k] + R[4 * r + 1] * B[4 + k] + R[4 * r + 2] * B[8 + k];
            out[4 * r + 3] = 0;
        }
        dBodySetRotation(body, out);
    }
}

TEST(DabOnTheDefaultTrack, DabWhenStoppedKeepsAStoppedBikeUprightAtTheStart)
{
    use_stage_data();
    scenery_loader_hooks saved_loaders = scenery_loaders;
    physics_runner_hooks saved_runner = physics_runner;
    statue_contacts_connect();
    track_loader.render_method = RENDER_METHOD_SOFTWARE;
    ride_begin();
    ASSERT_EQ(track_load("hollowcrest"), 1);
    ASSERT_GT(track_gates.start_count, 12);
    std::vector<bike*> bikes;
    for (int i = 0; i < 4; i++) {
        const float* p = track_gates.start_pos[4 * i]; // apart, so none leans on another
        bikes.push_back(ride_bike("crf450(2011)", p[0], p[2], track_gates.start_angle[4 * i], 0,
                                  BIKE_ASSIST_DAB_STOPPED | BIKE_ASSIST_STEER_UNLOADED));
    }
    // Each leans to start with, turned about the line where its wheels
    // meet the ground.
    for (size_t i = 0; i < bikes.size(); i++)
        roll_on_the_ground(bikes[i], i % 2 ? 0.2f : -0.2f);
    ride_result r = ride_run(bikes, 6 * 128);
    EXPECT_TRUE(r.finite) << r.failure;
    for (bike* b : bikes) {
        measure("hollowcrest start, Dab When Stopped, 6 s: lean", frame_lean(b), "rad");
        EXPECT_LT(fabsf(frame_lean(b)), 0.15f);
        EXPECT_LT(frame_speed(b), 1.0f);
        EXPECT_EQ(b->crash_timer, 0);
    }
    ride_free(bikes);
    track_free();
    scenery_loaders = saved_loaders;
    physics_runner = saved_runner;
    track_loader.render_method = RENDER_METHOD_FRAMEBUFFER;
}
