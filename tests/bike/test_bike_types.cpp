// The 33 built-in types and what bike_create builds from each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bike/bike.h"
#include "bike/collision_shape.h"
#include "bike/physics_runner.h"
#include "bike/physics_world.h"
#include "bike/support/bike_test_util.h"

using namespace bike_test;

namespace {

// Checks the static table of bike types and the physics bike assembled from an entry, against one
// row of expected numbers per engine class. A type is matched to its row by its class string, then
// its masses, joints, stops and contact records are read back from ODE and compared. Other tests
// read the table alone, ask for unknown names, disturb a bike and reset it, let one fall freely,
// and feed bad masses to the setter. The tests that need a physics world share the BikeTypes
// fixture, which loads the stage data and readies the world before each of them. Bikes live in
// that shared world, so a test frees what it creates.
struct class_expect {
    const char* name;
    // frame leaves out the rider's share, fork is the mass of one fork body, and swingarm is one
    // of two equal boxes, so the checks add or double accordingly.
    float frame, fork, swingarm, rider;
    // For the 450f: 4.735 + 5.46875 + 2 * 0.703125 + 2 * 0.5025 + 0.5625 + 0.78125 = 13.95875. The
    // rider counts once, although his mass is split over two bodies.
    float total; // of the seven bodies
    float clutch_stiffness;
    float peak_lo, peak_hi; // open-throttle peak band of the class
    int zero_index;         // first point of the rev limit (0 torque)
};

// Totals: frame + 2/3 rider, two fork bodies, two swingarm boxes, rider
// body 1/3, wheels 0.5625 and 0.78125.
const class_expect classes[] = {
    {"450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 13.95875f, 7500, 27.7f, 36, 24},
    {"250", 4.365625f, 0.75375f, 0.589375f, 5.46875f,
     4.365625f + 5.46875f + 2 * 0.75375f + 2 * 0.589375f + 0.5625f + 0.78125f, 7500, 30, 33,
     21},
    {"250f", 4.24f, 0.703125f, 0.504375f, 4.6875f,
     4.24f + 4.6875f + 2 * 0.703125f + 2 * 0.504375f + 0.5625f + 0.78125f, 7500, 18.3f, 20.4f,
     28},
    {"125", 3.65375f, 0.739688f, 0.541875f, 4.6875f,
     3.65375f + 4.6875f + 2 * 0.739688f + 2 * 0.541875f + 0.5625f + 0.78125f, 7500, 15.9f,
     17.4f, 26},
    {"50", 3.34125f, 0.739688f, 0.541875f, 4.6875f,
     3.34125f + 4.6875f + 2 * 0.739688f + 2 * 0.541875f + 0.5625f + 0.78125f, 1200, 4.3f, 4.4f,
     27},
};

// Compares whole strings, so "250" and "250f" stay separate rows. Returns a pointer into the
// static table, or null for a class without a row.
const class_expect* class_of(const bike_info* t)
{
    for (const class_expect& c : classes)
        if (strcmp(c.name, t->bike_class) == 0)
            return &c;
    return nullptr;
}

double body_mass(dBodyID b)
{
    dMass m;
    dBodyGetMass(b, &m);
    return m.mass;
}

class BikeTypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        use_stage_data();
        world_ready();
    }
};

} // namespace

TEST_F(BikeTypes, EveryTypeBuildsSevenBodiesAndSixJoints)
{
    int count = 0;
    // The list has no stored length here; an entry with a null name ends it.
    for (const bike_info* t = bike_info_list; t->name; t++) {
        count++;
        SCOPED_TRACE(t->name);
        const class_expect* c = class_of(t);
        // Must stop the test here, since c is dereferenced below.
        ASSERT_NE(c, nullptr);
        bike* b = bike_create(t->name, 3, "12", nullptr, nullptr, nullptr, nullptr);
        // An unknown name makes bike_create substitute another type, so this proves that the
        // lookup really hit and the masses below belong to t.
        ASSERT_STREQ(b->info.name, t->name);
        EXPECT_EQ(b->slot, 3);

        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            ASSERT_NE(b->bodies[i], nullptr);
            dMass m;
            dBodyGetMass(b->bodies[i], &m);
            // ODE takes a body's position as its centre of mass, so an offset left over from
            // combining boxes must be gone exactly, not just nearly.
            EXPECT_EQ(m.c[0], 0);
            EXPECT_EQ(m.c[1], 0);
            EXPECT_EQ(m.c[2], 0);
        }
        const float rider = t->rider_mass;
        // Two thirds of the rider sit on the frame and one third on his own body. For the 450f
        // that is 4.735 + 3.645833 = 8.380833 here and 1.822917 on the rider body.
        EXPECT_NEAR(body_mass(b->bodies[BIKE_FRAME]), c->frame + rider * 2 / 3, 1e-5);
        EXPECT_NEAR(body_mass(b->bodies[BIKE_STEERING]), c->fork, 1e-6);
        EXPECT_NEAR(body_mass(b->bodies[BIKE_FORK_LOWER]), c->fork, 1e-6);
        EXPECT_NEAR(body_mass(b->bodies[BIKE_SWINGARM]), 2 * c->swingarm, 1e-6);
        EXPECT_NEAR(body_mass(b->bodies[BIKE_RIDER]), rider / 3, 1e-6);
        EXPECT_NEAR(body_mass(b->bodies[BIKE_FRONT_WHEEL]), 0.5625, 1e-6);
        EXPECT_NEAR(body_mass(b->bodies[BIKE_REAR_WHEEL]), 0.78125, 1e-6);
        // The stored total is a separate value from the body masses, so it could drift from them
        // if a part's mass changed without it. The looser tolerance leaves room for float sums.
        EXPECT_NEAR(b->total_mass, c->total, 1e-4);
        EXPECT_EQ(t->clutch_stiffness, c->clutch_stiffness);

        // Mode 1 makes ODE integrate the rotation as a finite turn, which stays accurate for
        // bodies that spin fast. The frame keeps the default mode 0.
        EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[BIKE_FRONT_WHEEL]), 1);
        EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[BIKE_REAR_WHEEL]), 1);
        EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[BIKE_FRAME]), 0);

        // Rows are in the order of b->joints. The order of the two bodies matters as well:
        // swapping them turns round the sign of the joint's angle or position, and with it the
        // meaning of the stops.
        struct joint_expect {
            int type;
            int body1, body2;
        } je[BIKE_JOINT_COUNT] = {
            {dJointTypeHinge, BIKE_FORK_LOWER, BIKE_FRONT_WHEEL},
            {dJointTypeHinge, BIKE_SWINGARM, BIKE_REAR_WHEEL},
            {dJointTypeHinge, BIKE_STEERING, BIKE_FRAME},
            {dJointTypeSlider, BIKE_STEERING, BIKE_FORK_LOWER},
            {dJointTypeHinge, BIKE_SWINGARM, BIKE_FRAME},
            {dJointTypeHinge2, BIKE_RIDER, BIKE_FRAME},
        };
        for (int i = 0; i < BIKE_JOINT_COUNT; i++) {
            dJointID j = b->joints[i];
            EXPECT_EQ(dJointGetType(j), je[i].type) << "joint " << i;
            EXPECT_EQ(dJointGetBody(j, 0), b->bodies[je[i].body1]) << "joint " << i;
            EXPECT_EQ(dJointGetBody(j, 1), b->bodies[je[i].body2]) << "joint " << i;
            // ODE writes the joint's forces through this pointer, so it must lead to the bike's
            // own slot for that joint, the one bike_reset clears.
            EXPECT_EQ(dJointGetFeedback(j), &b->feedback[i]) << "joint " << i;
        }
        dJointID steer = b->joints[BIKE_JOINT_STEERING_HEAD];
        // The steering turns 45 degrees to either side of straight ahead.
        EXPECT_NEAR(dJointGetHingeParam(steer, dParamLoStop), -M_PI / 4, 1e-12);
        EXPECT_NEAR(dJointGetHingeParam(steer, dParamHiStop), M_PI / 4, 1e-12);
        dJointID fork = b->joints[BIKE_JOINT_FORK];
        // The position is zero as built and the upper stop is zero too, so the fork starts at one
        // end of its travel and can only move the other way, by fork_travel.
        EXPECT_NEAR(dJointGetSliderParam(fork, dParamLoStop), -t->fork_travel, 1e-7);
        EXPECT_EQ(dJointGetSliderParam(fork, dParamHiStop), 0);
        EXPECT_EQ(dJointGetSliderPosition(fork), 0);
        dJointID arm = b->joints[BIKE_JOINT_SWINGARM_PIVOT];
        // The swingarm is also built against its upper stop and swings one way only, by 0.55 rad
        // or about 31.5 degrees. The tolerance covers a value that passed through float.
        EXPECT_NEAR(dJointGetHingeParam(arm, dParamLoStop), -0.55, 1e-7);
        EXPECT_EQ(dJointGetHingeParam(arm, dParamHiStop), 0);
        dJointID rider_j = b->joints[BIKE_JOINT_RIDER];
        // Equal stops lock the first axis of the joint, which leaves the second axis, along x, to
        // turn.
        EXPECT_EQ(dJointGetHinge2Param(rider_j, dParamLoStop), 0);
        EXPECT_EQ(dJointGetHinge2Param(rider_j, dParamHiStop), 0);
        dVector3 anchor, axis1, axis2;
        dJointGetHinge2Anchor(rider_j, anchor);
        // The anchor is level with the rider but 54.12 away along z (4.12 + 50). A small turn
        // about x therefore moves him almost straight up or down: 0.01 rad gives about 0.54.
        EXPECT_NEAR(anchor[1], 4.5, 1e-6);
        EXPECT_NEAR(anchor[2], -50, 1e-6);
        dJointGetHinge2Axis1(rider_j, axis1);
        dJointGetHinge2Axis2(rider_j, axis2);
        // The first axis lies halfway between y and z, at right angles to the second, since a
        // hinge-2 joint needs two axes that are not parallel.
        EXPECT_NEAR(axis1[1], M_SQRT1_2, 1e-9);
        EXPECT_NEAR(axis1[2], M_SQRT1_2, 1e-9);
        EXPECT_NEAR(axis2[0], 1, 1e-9);
        // The fork slides along the steering axis, from the fork lower up to
        // the steering head.
        dVector3 sa;
        dJointGetSliderAxis(fork, sa);
        // The offsets are 1.13 and 0.57, the length is about 1.2656, and so the unit axis is about
        // (0, 0.893, 0.450).
        double dy = 2.9 - 1.77, dz = 2.16 - 1.59, l = std::sqrt(dy * dy + dz * dz);
        EXPECT_NEAR(sa[1], dy / l, 1e-6);
        EXPECT_NEAR(sa[2], dz / l, 1e-6);

        // Gears: five unless the sixth ratio exists.
        int gears = bikeinfo_gear_count(t);
        // The 50 class has six gears throughout, but the 125 class is mixed and has to go by name:
        // kx125 has six, cr125 five.
        bool six = strcmp(t->bike_class, "50") == 0 || strcmp(t->name, "kx125") == 0 ||
                   strcmp(t->name, "rm125") == 0 || strcmp(t->name, "yz125") == 0 ||
                   strcmp(t->name, "125sx") == 0;
        EXPECT_EQ(gears, six ? 6 : 5);

        // Wheel contact records as construction leaves them.
        EXPECT_EQ(b->front_contact.body, b->bodies[BIKE_FRONT_WHEEL]);
        EXPECT_EQ(b->rear_contact.body, b->bodies[BIKE_REAR_WHEEL]);
        // The ring radius runs to the middle of the tyre tube, so the tyre's outer radius is ring
        // plus tube: 0.75 + 0.3333333 = 1.0833333 at the rear.
        EXPECT_FLOAT_EQ(b->front_contact.ring_radius, 0.8333333f);
        EXPECT_FLOAT_EQ(b->rear_contact.ring_radius, 0.75f);
        EXPECT_FLOAT_EQ(b->rear_contact.tube_radius, 0.3333333f);
        EXPECT_EQ(b->front_contact.axle[0], 1);

        // The seven shapes of the data build, every other asset absent.
        EXPECT_NE(b->parts.frame_shape, nullptr);
        EXPECT_NE(b->parts.fork_upper_shape, nullptr);
        EXPECT_NE(b->parts.fork_lower_shape, nullptr);
        EXPECT_NE(b->parts.swingarm_shape, nullptr);
        EXPECT_NE(b->parts.front_wheel_shape, nullptr);
        EXPECT_NE(b->parts.rear_wheel_shape, nullptr);
        EXPECT_NE(b->parts.rider_shape, nullptr);
        EXPECT_EQ(b->parts.frame_model, nullptr);
        EXPECT_EQ(b->parts.bike_texture, 0u);
        // Freed on each pass, or the bodies of earlier types would stay in the world beside the
        // next one.
        bike_free(b);
    }
    // Catches a null name in the middle of the table, which would end the loop early without any
    // other failure.
    EXPECT_EQ(count, BIKE_INFO_COUNT);
}

// A plain TEST without the fixture: only the static table is read, so no world or stage data is
// needed.
TEST(BikeInfo, TableValuesAndTorqueCurves)
{
    const bike_info* crf = bikeinfo_find("crf450(2011)");
    ASSERT_NE(crf, nullptr);
    // The lookup hands back the table entry itself, not a copy.
    EXPECT_EQ(crf, &bike_info_list[0]);
    EXPECT_EQ(bikeinfo_find("CRF450(2011)"), nullptr); // case matters
    EXPECT_STREQ(bike_info_list[32].name, "rs50yz");
    // This is the terminator that the loops over the list rely on.
    EXPECT_EQ(bike_info_list[33].name, nullptr);

    EXPECT_STREQ(crf->part_files[BIKE_FILE_FRAME_MODEL], "@crf450_frame.qd");
    EXPECT_STREQ(crf->part_files[BIKE_FILE_SIDE_PLATES_MODEL], "@crf450_side_plates.qd");
    EXPECT_STREQ(crf->part_files[BIKE_FILE_FRONT_PLATE_MODEL], "@crf450_front_plate.qd");
    EXPECT_STREQ(crf->part_files[BIKE_FILE_RIDER_SHAPE], "@generic_rider.shp");
    EXPECT_STREQ(bikeinfo_find("yz250f_se(2006)")->part_files[BIKE_FILE_BIKE_TEXTURE],
                 "@yz250f_se.png");
    // A type may borrow another type's part files, so a file name need not contain the name of the
    // type.
    EXPECT_STREQ(bikeinfo_find("rs50kx")->part_files[BIKE_FILE_FORK_LOWER_MODEL],
                 "@kx125_fork_lower.qd");
    // The two hand points mirror each other in x.
    EXPECT_FLOAT_EQ(crf->hand_points[0][0], -0.556f);
    EXPECT_FLOAT_EQ(crf->hand_points[1][0], 0.556f);
    EXPECT_FLOAT_EQ(bikeinfo_find("rm125")->shift_rpm[2], 13750);
    EXPECT_FLOAT_EQ(bikeinfo_find("kx125")->gear_ratios[5], 1);
    EXPECT_FLOAT_EQ(bikeinfo_find("rs50cr")->clutch_slip_damping, 1);

    // The published curves, point by point where they are given.
    EXPECT_FLOAT_EQ(crf->open_torque[13], 34.6f);
    // Index 24 is the 450f rev limit of the class table. Past it the open-throttle torque turns
    // negative and brakes the engine, down to -34 at index 49.
    EXPECT_FLOAT_EQ(crf->open_torque[24], 0);
    EXPECT_FLOAT_EQ(crf->open_torque[49], -34);
    EXPECT_FLOAT_EQ(bikeinfo_find("cr250(2007)")->open_torque[15], 32.84f);
    EXPECT_FLOAT_EQ(bikeinfo_find("cr250(2007)")->open_torque[49], -23.5f);
    EXPECT_FLOAT_EQ(bikeinfo_find("crf250(2009)")->open_torque[17], 20.39f);
    EXPECT_FLOAT_EQ(bikeinfo_find("cr125")->open_torque[25], 2.101f);
    EXPECT_FLOAT_EQ(bikeinfo_find("cr125")->open_torque[49], -11);
    EXPECT_FLOAT_EQ(bikeinfo_find("rs50yz")->open_torque[19], 4.312f);
    EXPECT_FLOAT_EQ(crf->closed_torque[49], -23);
    EXPECT_FLOAT_EQ(bikeinfo_find("kx250(2006)")->closed_torque[14], -3.33f);
    EXPECT_FLOAT_EQ(bikeinfo_find("rs50rm")->closed_torque[15], -1.835f);
    EXPECT_FLOAT_EQ(bikeinfo_find("rs50rm")->closed_torque[49], -11.5f);

    // Every curve keeps its class's shape: the peak where the class peaks
    // and inside its band, zero at the class's rev limit, the class's tail.
    const char* reference[] = {"crf450(2011)", "cr250(2007)", "crf250(2009)", "cr125", "rs50cr"};
    for (const bike_info* t = bike_info_list; t->name; t++) {
        SCOPED_TRACE(t->name);
        const class_expect* c = class_of(t);
        const bike_info* ref = nullptr;
        // One reference type stands for each class row. A class without one leaves ref null and
        // stops the test below.
        for (const char* r : reference)
            if (strcmp(bikeinfo_find(r)->bike_class, t->bike_class) == 0)
                ref = bikeinfo_find(r);
        ASSERT_NE(ref, nullptr);
        int peak = 0, ref_peak = 0;
        for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
            // The strict comparison keeps the first of equal maxima, so a flat top gives the same
            // index in both curves.
            if (t->open_torque[i] > t->open_torque[peak])
                peak = i;
            if (ref->open_torque[i] > ref->open_torque[ref_peak])
                ref_peak = i;
        }
        EXPECT_EQ(peak, ref_peak);
        // The slack matters at the edges: 350sxf(2011) peaks at 27.7, exactly the lower bound of
        // the 450f band.
        EXPECT_GE(t->open_torque[peak], c->peak_lo - 0.01f);
        EXPECT_LE(t->open_torque[peak], c->peak_hi + 0.01f);
        EXPECT_EQ(t->open_torque[c->zero_index], 0);
        // Beyond the rev limit the values must equal the reference exactly. Below it types may
        // differ, as long as the peak keeps its index and band.
        for (int i = c->zero_index + 1; i < BIKE_TORQUE_POINTS; i++)
            EXPECT_EQ(t->open_torque[i], ref->open_torque[i]) << i;
        // The closed-throttle curve is shared by the whole class, so it is compared at all points.
        for (int i = 0; i < BIKE_TORQUE_POINTS; i++)
            EXPECT_EQ(t->closed_torque[i], ref->closed_torque[i]) << i;
    }
    EXPECT_FLOAT_EQ(bikeinfo_find("350sxf(2011)")->open_torque[13], 27.7f);
}

TEST_F(BikeTypes, UnknownNamesFallBackWithTheLogLine)
{
    // A name containing 125 falls back to cr125, the others here to kx250f(2009). The long name
    // shows that the log prints only its first 20 characters while the search uses all of it, as
    // its 125 starts at character 23.
    struct {
        const char* asked;
        const char* taken;
        const char* line;
    } cases[] = {
        {"125", "cr125", "bike info for '125' not found using 'cr125' instead"},
        {"foo", "kx250f(2009)", "bike info for 'foo' not found using 'kx250f(2009)' instead"},
        {"a-very-long-name-with-125-in-it", "cr125",
         "bike info for 'a-very-long-name-wit' not found using 'cr125' instead"},
        {"", "kx250f(2009)", "bike info for '' not found using 'kx250f(2009)' instead"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // The log has to exist before bike_create runs, and a new one per case keeps the lines of
        // earlier cases out of the count.
        message_log log;
        bike* b = bike_create(c.asked, 0, "1", nullptr, nullptr, nullptr, nullptr);
        EXPECT_STREQ(b->info.name, c.taken);
        auto lines = log.take();
        // Must stop on a wrong count, because lines[0] does not exist in an empty list.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
        bike_free(b);
    }
    // An exact match wins over the fallback: kx125 also contains 125, yet it is neither replaced
    // nor logged.
    message_log log;
    bike* b = bike_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(b->info.name, "kx125");
    EXPECT_TRUE(log.take().empty());
    bike_free(b);
}

TEST_F(BikeTypes, DefaultsNumberAndReset)
{
    bike* b = bike_create("cr125", 7, "1234567890", nullptr, nullptr, nullptr, nullptr);
    // Ten digits were passed; the bike keeps the first seven.
    EXPECT_STREQ(b->number, "1234567");
    EXPECT_FLOAT_EQ(b->final_drive, 52.0f / 13.0f);
    // These suspension settings start midway between two limits: the spring rate at 591.3325, the
    // preload at 0.01375 and the oil level at about 0.3333.
    EXPECT_FLOAT_EQ(b->fork_spring_rate, (322.545f + 860.12f) / 2);
    EXPECT_FLOAT_EQ(b->shock_preload, 0.0275f / 2);
    EXPECT_FLOAT_EQ(b->fork_oil_level, (0.4166667f + 0.25f) / 2);
    EXPECT_FLOAT_EQ(b->max_dab_speed, 30);
    EXPECT_FLOAT_EQ(b->roll_limit_angle, (float)M_PI / 4);
    // Bits 0, 2 and 3 are set and bit 1 is clear.
    EXPECT_EQ(b->assist_flags, 0x0D);
    EXPECT_EQ(b->ap.gate_passages.capacity, 16);
    EXPECT_EQ(b->ap.samples[0].element_size, 20);
    EXPECT_EQ(b->ap.last_lean_limit_tick, -1000000);
    EXPECT_EQ(b->last_pair_tick, -1);
    EXPECT_FLOAT_EQ(b->engine_inertia, 0.00488281f);

    // Crash-like mess: moved, spun, detached rider, timers set.
    dBodySetPosition(b->bodies[BIKE_FRAME], 100, 3, -40);
    dBodySetLinearVel(b->bodies[BIKE_REAR_WHEEL], 5, 1, 2);
    // ODE keeps added forces until the next step. No step runs in this test, so only bike_reset
    // can clear this one.
    dBodyAddForce(b->bodies[BIKE_RIDER], 10, 0, 0);
    // Attaching to no bodies leaves the joint in existence but without effect, so the reset must
    // attach it again rather than expect a new one.
    dJointAttach(b->joints[BIKE_JOINT_RIDER], nullptr, nullptr);
    b->crash_timer = 300;
    b->landing_damping_mult = 3;
    b->stall_flag = 2;
    b->inputs.throttle = 1;
    b->inputs.gear = 3;
    b->ap.gates_passed = 9;
    b->ap.picked_ids[2] = 5;
    int tick = 77;
    util_array_append(&b->ap.gate_passages, &tick);
    b->feedback[2].f1[0] = 9;

    bike_reset(b);
    // The body order must be the one used at construction, or the joint's axes and angles would
    // change sides.
    EXPECT_EQ(dJointGetBody(b->joints[BIKE_JOINT_RIDER], 0), b->bodies[BIKE_RIDER]);
    EXPECT_EQ(dJointGetBody(b->joints[BIKE_JOINT_RIDER], 1), b->bodies[BIKE_FRAME]);
    EXPECT_EQ(b->crash_timer, 0);
    // The neutral value of a multiplier is 1; clearing it to zero with the timers would remove the
    // damping altogether.
    EXPECT_EQ(b->landing_damping_mult, 1);
    EXPECT_EQ(b->stall_flag, 0);
    EXPECT_EQ(b->inputs.throttle, 0);
    EXPECT_EQ(b->inputs.gear, 0);
    EXPECT_EQ(b->ap.gates_passed, 0);
    EXPECT_EQ(b->ap.gate_passages.count, 0);
    EXPECT_EQ(b->ap.picked_ids[2], 0);
    EXPECT_EQ(b->feedback[2].f1[0], 0);
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    EXPECT_FLOAT_EQ((float)p[0], 0);
    EXPECT_FLOAT_EQ((float)p[1], 1.98f);
    const dReal* rp = dBodyGetPosition(b->bodies[BIKE_RIDER]);
    EXPECT_NEAR(rp[1], 4.5, 1e-6);
    EXPECT_NEAR(rp[2], 4.12, 1e-6);
    EXPECT_EQ(dBodyGetLinearVel(b->bodies[BIKE_REAR_WHEEL])[0], 0);
    EXPECT_EQ(dBodyGetForce(b->bodies[BIKE_RIDER])[0], 0);
    // The stored previous position has to go home with the body, or the next difference taken from
    // it would include the jump. 6 is the z where the rear wheel is built.
    EXPECT_FLOAT_EQ(b->prev_pos[BIKE_REAR_WHEEL][2], 6);
    bike_free(b);
}

TEST_F(BikeTypes, StandingBikeHoldsTogetherInTheWorld)
{
    // No ground: the bike falls freely; its joints must keep it whole and
    // finite (a mass off its centre or a bad joint would show at once).
    bike* b = bike_create("yz450f(2011)", 0, "5", nullptr, nullptr, nullptr, nullptr);
    // 64 steps of 1/128 s make half a second.
    for (int i = 0; i < 64; i++)
        physics_world_step();
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        EXPECT_TRUE(body_finite(b->bodies[i])) << i;
    // ODE updates the velocity before the position, so the drop is 32 / 16384 * 2080 = 4.0625 and
    // not the 4 of the continuous formula. The frame ends at 1.98 - 4.0625 = -2.0825.
    const dReal* f = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    const dReal* w = dBodyGetPosition(b->bodies[BIKE_REAR_WHEEL]);
    // Half a second of free fall, stepped: g h^2 n (n + 1) / 2 down, together.
    EXPECT_NEAR(f[1], 1.98 - 32.0 / (128 * 128) * 64 * 65 / 2, 1e-6);
    // The rear wheel must keep its built distance of 2.4 along z from the frame.
    EXPECT_NEAR(w[2] - f[2], 6 - 3.6, 0.01);
    bike_free(b);
}

TEST_F(BikeTypes, MassesThatOdeWouldRejectAreRefused)
{
    dBodyID body = dBodyCreate(physics.world);
    dMass good;
    dMassSetSphereTotal(&good, 2, 0.5);
    ASSERT_EQ(bike_set_body_mass(body, &good), 1);

    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    // The field is spoiled after the ODE helper has run, so each case starts from a valid mass and
    // has one fault only.
    m.mass = 0;
    EXPECT_EQ(bike_set_body_mass(body, &m), 0);
    dMassSetSphereTotal(&m, 1, 0.5);
    m.mass = -1;
    EXPECT_EQ(bike_set_body_mass(body, &m), 0);
    dMassSetSphereTotal(&m, 1, 0.5);
    // Comparisons with NaN are false, so a plain test for mass <= 0 would let it through.
    m.mass = NAN;
    EXPECT_EQ(bike_set_body_mass(body, &m), 0);
    dMassSetSphereTotal(&m, 1, 0.5);
    // Here the mass itself is valid, which shows that the inertia is checked as well.
    m.I[0] = INFINITY;
    EXPECT_EQ(bike_set_body_mass(body, &m), 0);
    dMass kept;
    dBodyGetMass(body, &kept);
    // A refusal leaves the body as it was: it still has the mass of 2 from the first call.
    EXPECT_EQ(kept.mass, 2);

    // A centre a hair off the origin is moved back, not refused.
    dMassSetSphereTotal(&m, 1, 0.5);
    m.c[1] = 1e-15;
    EXPECT_EQ(bike_set_body_mass(body, &m), 1);
    dBodyGetMass(body, &kept);
    // The stored centre is exactly zero, the same condition the bike's bodies are held to above.
    EXPECT_EQ(kept.c[1], 0);
    dBodyDestroy(body);
}
