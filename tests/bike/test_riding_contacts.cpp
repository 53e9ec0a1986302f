// The contact pass: a bike against the ground, against a statue's shape and
// against another bike, through the recorder of the joints made.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/bike_step.h"
#include "bike/collision_shape.h"
#include "bike/contact_joint.h"
#include "bike/contact_pass.h"
#include "bike/physics_runner.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/support/bike_test_util.h"
#include "bike/support/ride_harness.h"
#include "foundation/rng.h"
#include "foundation/util_sort.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

const float pi_f = 3.14159265358979f;
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Counts the calls of the crash_start stage. It is a plain global because the stage is set to an
// ordinary function, which has nowhere else to keep the count.
int crash_starts;
void count_crash(bike* b)
{
    // Only the count changes: the bike is not put into a crash, so the same bike can serve the
    // next row of a test in the same state.
    crash_starts++;
}

// Flat ground under the ride fixture, with the crash_start stage replaced by the counter. The
// statue hook, the contact recorder and the crash stages are global, so TearDown puts them back
// for the tests that follow.
class Contacts : public ride_fixture {
protected:
    void SetUp() override
    {
        ride_fixture::SetUp();
        ground_fixture_flat(current_ground, 8, 2.0f, 0.0f);
        crash_starts = 0;
        // The whole table is saved before one entry is replaced, so that TearDown can restore it
        // in one assignment.
        saved = bike_crash;
        bike_crash.crash_start = count_crash;
    }
    void TearDown() override
    {
        bike_crash = saved;
        physics_runner.collide_statues = nullptr;
        // A test's recorder is a local variable, already gone when TearDown runs, so it must be
        // detached before anything makes another contact.
        contact_recorder_attach(nullptr);
        ride_fixture::TearDown();
    }
    bike* add(float x, float z, float yaw) { return keep(ride_bike("crf450(2011)", x, z, yaw, 0, 0)); }
    // A fresh bike turned about z (after a reset it stands at the origin)
    // and moved so its frame is at (x, y, z).
    bike* add_rolled(float roll, float x, float y, float z)
    {
        bike* b = bike_create("crf450(2011)", 0, "2", nullptr, nullptr, nullptr, nullptr);
        b->assist_flags = 0;
        bike_rotate(b, 0, 0, 1, roll);
        v3 f = frame_pos(b);
        // Turning about the origin also carries the frame to a new place, so its position is read
        // after the turn and the bike is moved by the difference. Reading it before the turn would
        // leave the frame off (x, y, z).
        bike_translate(b, x - f.x, y - f.y, z - f.z);
        return keep(b);
    }
    bike_crash_stages saved;
};

// The numbers in `which` are indexes into the bike's bodies array, the BIKE_* body constants.
std::set<dBodyID> bodies_of(const bike* b, std::initializer_list<int> which)
{
    std::set<dBodyID> out;
    for (int i : which)
        out.insert(b->bodies[i]);
    return out;
}

// Joints recorded between a body of one set and a body of the other.
int joints_between(const contact_recorder& rec, const std::set<dBodyID>& a,
                   const std::set<dBodyID>& b)
{
    int n = 0;
    for (int i = 0; i < rec.count; i++) {
        const soft_contact& c = rec.records[i].c;
        // A joint may name the two bodies in either order, so both orders are tried. Joints inside
        // one set, or with a body in neither, are not counted.
        if ((a.count(c.body1) && b.count(c.body2)) || (a.count(c.body2) && b.count(c.body1)))
            n++;
    }
    return n;
}

std::set<dBodyID> all_bodies(const bike* b)
{
    return bodies_of(b, {0, 1, 2, 3, 4, 5, 6});
}

} // namespace

TEST_F(Contacts, GroundContactOnWheelsLeavesTheStallFlagAndBodyPartsSetIt)
{
    bike* b = add(256, 256, 0);
    // Half a second (64 of 128 ticks) for the bike to settle on its tyres before anything is
    // recorded.
    ASSERT_TRUE(ride_run(bikes, 64).finite);
    contact_recorder rec;
    // Attached after the settling run, so the record holds just the joints of the direct call
    // below.
    contact_recorder_attach(&rec);
    EXPECT_NE(bike_ground_contact(b), 0);
    EXPECT_EQ(b->stall_flag, 0);
    // Two tyre joints, on the wheel bodies, and nothing else touches.
    ASSERT_EQ(rec.count, 2);
    EXPECT_EQ(rec.records[0].c.body1, b->bodies[BIKE_FRONT_WHEEL]);
    EXPECT_EQ(rec.records[1].c.body1, b->bodies[BIKE_REAR_WHEEL]);
    EXPECT_GT(rec.records[0].c.mu, 0);
    // The direct call made joints that no world step has used up. They are removed here so that
    // they do not act in the steps below.
    world_clear_contacts();

    // Lying on its side, the fork and the swingarm reach the ground.
    bike* lying = add_rolled(pi_f / 2 - 0.1f, 600, 1.0f, 256);
    contact_recorder_attach(&rec);
    int touched = 0;
    // One tick at a time for at most a second, ending at the first tick that sets the flag.
    for (int i = 0; i < 128 && !touched; i++) {
        ride_result r = ride_run({lying}, 1);
        ASSERT_TRUE(r.finite) << r.failure;
        touched = lying->stall_flag;
    }
    EXPECT_EQ(lying->stall_flag, 1);
    // Rider on his side, not face down: no crash at any speed.
    EXPECT_EQ(crash_starts, 0);
}

TEST_F(Contacts, RiderFaceDownSlidingOnTheGroundStartsACrash)
{
    // Upside down: the rider's shape is on the ground, his up axis points down.
    bike* b = add_rolled(pi_f, 256, 3.7f, 256);
    dBodyID rider = b->bodies[BIKE_RIDER];
    // Each row changes the case around the 5 ft/s limit. A crash needs a speed above it, a counter
    // that is not negative and a crash timer at 0.
    struct row {
        float speed;
        float counter;
        int crash_timer;
        int crashes;
    } rows[] = {
        {6, 0, 0, 1},   // faster than 5 ft/s
        {4, 0, 0, 0},
        {6, -1, 0, 0},  // a negative recovery counter spares him
        {6, 10, 0, 1},  // a positive one does not
        {6, 0, 5, 0},   // already crashed
    };
    for (const row& r : rows) {
        crash_starts = 0;
        // No world step runs between the rows, so the bike keeps its upside-down pose and only
        // these values differ.
        dBodySetLinearVel(rider, r.speed, 0, 0);
        b->recovery_counter = r.counter;
        b->crash_timer = r.crash_timer;
        // Cleared for each row, so the check below shows that this very call set the flag, also in
        // the rows without a crash.
        b->stall_flag = 0;
        EXPECT_NE(bike_ground_contact(b), 0);
        EXPECT_EQ(b->stall_flag, 1);
        EXPECT_EQ(crash_starts, r.crashes) << r.speed << " " << r.counter;
        world_clear_contacts();
    }
}

TEST_F(Contacts, RiderHittingAStatueCrashesAbove20FeetPerSecond)
{
    rv_temp_folder dir;
    collision_shape* ball =
        shape_instance(dir.write("ball.shp", "1\n0 0 0  0.5 0.8 10000 1000\n").c_str());
    ASSERT_NE(ball, nullptr);
    bike* b = add(256, 256, 0);
    dBodyID rider = b->bodies[BIKE_RIDER];
    v3 at = frame_pos(b);
    const dReal* rp = dBodyGetPosition(rider);
    // The ball is placed 0.9 ft above the rider's body and 0.9 ft ahead of it, forward being -z at
    // yaw 0. The velocities below, along -z, drive him into it.
    float pos[3] = {(float)rp[0], (float)rp[1] + 0.9f, (float)rp[2] - 0.9f};

    // Speeds 21 and 19 lie on either side of the 20 ft/s limit; the last two rows repeat 21 with a
    // counter of each sign.
    struct row {
        float speed, counter;
        int crashes;
    } rows[] = {
        {21, 0, 1},
        {19, 0, 0},
        {21, 5, 1},  // a positive counter does not spare him here...
        {21, -5, 0}, // ...a negative one does
    };
    for (const row& r : rows) {
        crash_starts = 0;
        dBodySetLinearVel(rider, 0, 0, -r.speed);
        b->recovery_counter = r.counter;
        // With a null body the statue counts as standing still, so the rider's own speed decides.
        int bits = bike_collide_object(b, ball, nullptr, pos, identity);
        EXPECT_TRUE(bits & BIKE_PART_RIDER) << bits;
        // The result has one bit for each part that touched. The ball is up by the rider, so his
        // bit is set and the rear wheel's is not.
        EXPECT_FALSE(bits & BIKE_PART_REAR_WHEEL);
        EXPECT_EQ(crash_starts, r.crashes) << r.speed << " " << r.counter;
        world_clear_contacts();
    }
    // A statue with a body moving with the rider: the speed between them counts.
    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    dBodyID moving = make_body(m, pos[0], pos[1], pos[2]);
    dBodySetLinearVel(moving, 0, 0, -21);
    // Rider and statue both move at 21 ft/s along -z, so the speed between them is 0. The first
    // row crashed at the same rider speed against a statue at rest.
    dBodySetLinearVel(rider, 0, 0, -21);
    b->recovery_counter = 0;
    crash_starts = 0;
    EXPECT_TRUE(bike_collide_object(b, ball, moving, pos, identity) & BIKE_PART_RIDER);
    EXPECT_EQ(crash_starts, 0);
    // Cleared before the body is destroyed, so no contact joint is left that was made with it.
    world_clear_contacts();
    dBodyDestroy(moving);
    shape_free(ball);
    (void)at;
}

TEST_F(Contacts, BikeRidingIntoAStatueStops)
{
    // A wall of spheres across the path, a statue without a body, reached
    // through the runner's statue hook.
    rv_temp_folder dir;
    std::string text = "18\n";
    // Nine columns at x = -4 to 4, each with a sphere at height 1 and one at height 3, which gives
    // the 18 announced in the first line.
    for (int i = 0; i < 9; i++) {
        char line[96];
        snprintf(line, sizeof line, "%g 1.0 0  1.0 0.9 20000 2000\n%g 3.0 0  1.0 0.9 20000 2000\n",
                 -4.0 + i, -4.0 + i);
        text += line;
    }
    // The lambda set as the statue hook captures nothing, so the wall, its position and the hit
    // count need static storage to be visible in it.
    static collision_shape* wall;
    static float wall_pos[3];
    wall = shape_instance(dir.write("wall.shp", text).c_str());
    ASSERT_NE(wall, nullptr);
    bike* b = add(256, 300, 0);
    wall_pos[0] = 256;
    wall_pos[1] = 0;
    // The bike starts at z = 300 and rides toward -z, so the wall is 20 ft ahead: about 1.3 s at
    // 15 ft/s, well inside the 3 s run.
    wall_pos[2] = 280;
    static int hits;
    // Set apart from the declaration, because a static's initial value is given only once and the
    // test may be repeated in one process.
    hits = 0;
    physics_runner.collide_statues = [](bike* bk) {
        if (bike_collide_object(bk, wall, nullptr, wall_pos, identity))
            hits++;
    };
    ride_launch(b, 15);
    float nearest = 1e9f;
    // The distance is signed: it is positive on the side the bike comes from and would turn
    // negative if the frame passed through the wall.
    auto watch = [&](int) { nearest = fminf(nearest, frame_pos(b).z - wall_pos[2]); };
    ride_result r = ride_run(bikes, 3 * 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    measure("bike into a wall at 15 ft/s: frame's nearest approach", nearest, "ft");
    measure("bike into a wall: speed toward it after 3 s", -frame_vel(b).z, "ft/s");
    EXPECT_GT(hits, 0);
    EXPECT_GT(nearest, 1.0f) << "the frame never reaches the wall";
    EXPECT_LT(-frame_vel(b).z, 0.5f) << "no longer moving toward it";
    // The hook still refers to the shape until TearDown clears it, so no tick may run after this
    // line.
    shape_free(wall);
}

TEST_F(Contacts, BikesDrivenIntoEachOtherMakePairContactsAndPushApart)
{
    bike* a = add(256, 300, 0);       // facing -z
    bike* b = add(256.2f, 286, pi_f); // facing +z, 14 ft ahead
    ride_launch(a, 15);
    ride_launch(b, 15);
    contact_recorder rec;
    int pair_joints = 0, first_touch = -1;
    float peak_a = 0, peak_b = 0, closing_after = 1e9f;
    // Attaching the recorder again starts its record over, so watch does not count joints of
    // earlier ticks a second time.
    auto before = [&](bike*, int) { contact_recorder_attach(&rec); };
    auto watch = [&](int tick) {
        int n = joints_between(rec, all_bodies(a), all_bodies(b));
        pair_joints += n;
        if (n && first_touch < 0)
            first_touch = tick;
        peak_a = fmaxf(peak_a, a->recovery_counter);
        peak_b = fmaxf(peak_b, b->recovery_counter);
        if (first_touch >= 0 && tick > first_touch + 64)
            closing_after = fminf(closing_after, frame_pos(a).z - frame_pos(b).z);
    };
    ride_result r = ride_run(bikes, 2 * 128, before, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    contact_recorder_attach(nullptr);
    // Bike a started on the +z side, so a positive gap also shows that the two did not pass
    // through each other.
    float gap = frame_pos(a).z - frame_pos(b).z;
    // At the launch this is 15 - (-15) = 30 ft/s; zero or less means that they hold their distance
    // or move apart.
    float closing = frame_vel(b).z - frame_vel(a).z;
    measure("head-on at 15 + 15 ft/s: pair joints over 2 s", pair_joints, "");
    measure("head-on: frame gap after 2 s", gap, "ft");
    measure("head-on: closing speed after 2 s", closing, "ft/s");
    EXPECT_GE(first_touch, 0);
    EXPECT_GT(pair_joints, 5);
    EXPECT_GT(gap, 3.0f) << "the frames stay apart";
    EXPECT_LE(closing, 0.5f) << "no longer closing";
    // Both were faster than 10 ft/s with their front ends together.
    EXPECT_GE(peak_a, BIKE_RECOVERY_HEAD_ON - 1);
    EXPECT_GE(peak_b, BIKE_RECOVERY_HEAD_ON - 1);
    EXPECT_EQ(a->last_pair_tick, b->last_pair_tick);
    (void)closing_after;
}

TEST_F(Contacts, RunningIntoTheBackOfAnotherBike)
{
    bike* a = add(256, 300, 0);
    // The frames are 7 ft apart and close at 6 ft/s. The bikes' own length takes up part of that
    // distance, so they touch within the one second run.
    bike* b = add(256, 293, 0); // ahead of a, same heading
    ride_launch(a, 12);
    ride_launch(b, 6);
    // Fills entries 0 to 3 with a value other than 0, so the zeros checked at the end show that
    // being struck cleared them.
    for (int i = 0; i < 6; i++)
        b->ap.picked_ids[i % 4] = 7;
    // The extremes are kept over the run, since a counter's value at the end need not be the one
    // it got at the touch.
    float striker = 0, struck = 0;
    auto watch = [&](int) {
        striker = fmaxf(striker, a->recovery_counter);
        struck = fminf(struck, b->recovery_counter);
    };
    ride_result r = ride_run(bikes, 128, nullptr, watch);
    ASSERT_TRUE(r.finite) << r.failure;
    measure("rear-end at 12 into 6 ft/s: striker's counter", striker, "");
    measure("rear-end: struck rider's counter", struck, "");
    EXPECT_GE(striker, BIKE_RECOVERY_STRIKER - 1);
    EXPECT_LE(struck, BIKE_RECOVERY_STRUCK + 1);
    EXPECT_EQ(b->ap.picked_ids[0], 0);
    EXPECT_EQ(b->ap.picked_ids[3], 0);
}

TEST_F(Contacts, SecondTouchInATickPushesAndRemoteFrontEndsOnlyDetect)
{
    // Side by side, overlapping, b's front wheel beside a's frame.
    bike* a = add(256, 256, 0);
    bike* b = add(256.8f, 258.5f, 0);
    contact_recorder rec;
    contact_recorder_attach(&rec);
    // No run advances the clock here, so the test sets it. A pair whose last touch has the current
    // tick is on its second touch.
    race_clock.tick = 50;
    int mask = bike_collide_pair(a, b, 0);
    ASSERT_NE(mask, 0);
    int joints = joints_between(rec, all_bodies(a), all_bodies(b));
    EXPECT_GT(joints, 0);
    EXPECT_EQ(a->last_pair_tick, 50);

    // Again in the same tick: forces instead of joints.
    int before = rec.count;
    // ODE adds up forces until a step, so they are zeroed to leave only what the second call
    // applies.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodySetForce(a->bodies[i], 0, 0, 0);
        dBodySetForce(b->bodies[i], 0, 0, 0);
    }
    EXPECT_EQ(bike_collide_pair(a, b, 0), mask);
    EXPECT_EQ(rec.count, before);
    double force = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        force += fabs(dBodyGetForce(b->bodies[i])[0]);
    EXPECT_GT(force, 0);
    world_clear_contacts();

    // Another program's rider: a's rear wheel, frame, swingarm and rider
    // make no joint with b's front wheel, fork upper and fork lower.
    std::set<dBodyID> a_back = bodies_of(a, {BIKE_REAR_WHEEL, BIKE_FRAME, BIKE_SWINGARM, BIKE_RIDER});
    std::set<dBodyID> b_front = bodies_of(b, {BIKE_FRONT_WHEEL, BIKE_STEERING, BIKE_FORK_LOWER});
    for (int remote = 0; remote < 2; remote++) {
        // A new tick for each pass makes both calls first touches, which make joints; in a
        // repeated tick there would be none to compare.
        race_clock.tick = 100 + remote;
        contact_recorder_attach(&rec);
        int m = bike_collide_pair(a, b, remote);
        int n = joints_between(rec, a_back, b_front);
        if (remote) {
            // The joints between these parts are left out, but the returned mask must still report
            // b's front end.
            EXPECT_EQ(n, 0);
            EXPECT_NE(m & (BIKE_PART_FRONT_WHEEL | BIKE_PART_FORK_UPPER | BIKE_PART_FORK_LOWER), 0)
                << "still detected";
        } else {
            EXPECT_GT(n, 0);
        }
        world_clear_contacts();
    }
}

// A bike its controller frees from a tangle meets the others in the test
// only: the touch is seen (its tick kept), nothing pushes, no counter moves.
TEST_F(Contacts, AReleasedBikePassesThroughWithoutForces)
{
    bike* a = add(256, 256, 0);
    bike* b = add(256.8f, 258.5f, 0);
    a->recovery_counter = b->recovery_counter = 0;
    // The same overlap is tried twice, first as a normal pair and then with a released, so the
    // second pass differs only in the flag.
    for (int released = 0; released < 2; released++) {
        a->pair_release = released;
        contact_recorder rec;
        contact_recorder_attach(&rec);
        race_clock.tick = 200 + 2 * released;
        for (int i = 0; i < BIKE_BODY_COUNT; i++) {
            dBodySetForce(a->bodies[i], 0, 0, 0);
            dBodySetForce(b->bodies[i], 0, 0, 0);
        }
        // Twice in the tick: the second touch would push with forces.
        const int mask = bike_collide_pair(a, b, 0);
        EXPECT_EQ(bike_collide_pair(a, b, 0), mask);
        EXPECT_NE(mask, 0) << released;
        EXPECT_EQ(b->last_pair_tick, race_clock.tick) << released;
        const int joints = joints_between(rec, all_bodies(a), all_bodies(b));
        double force = 0;
        for (int i = 0; i < BIKE_BODY_COUNT; i++)
            force += fabs(dBodyGetForce(b->bodies[i])[0]) + fabs(dBodyGetForce(b->bodies[i])[2]);
        if (released) {
            EXPECT_EQ(joints, 0);
            EXPECT_EQ(force, 0);
        } else {
            EXPECT_GT(joints, 0);
            EXPECT_GT(force, 0);
        }
        // The recorder is local to this pass of the loop and must be detached before it goes out
        // of scope.
        contact_recorder_attach(nullptr);
        world_clear_contacts();
    }
    a->pair_release = 0;
}

TEST_F(Contacts, BikesOutOfReachOfEachOtherNeverTouch)
{
    // The runner skips pairs whose reach spheres do not meet: in every pose
    // where they do not, the pair test must find nothing.
    bike* a = add(256, 256, 0);
    bike* b = add(256, 256, 0);
    rng_state rng;
    // A fixed seed gives the same 400 poses in every run, so a failing index can be looked at
    // again.
    rng_state_seed(&rng, 5);
    auto unit = [&] { return (float)rng_form_unit(rng_state_next(&rng)); };
    contact_recorder rec;
    int apart = 0, near_touching = 0;
    for (int i = 0; i < 400; i++) {
        // Back to the standing pose at the origin each time; otherwise the turns would add up from
        // one pose to the next.
        bike_reset(b);
        bike_rotate(b, unit() - 0.5f, 1, unit() - 0.5f, 6.2831853f * unit());
        v3 f = frame_pos(b);
        // Puts b's frame within 8 ft of (256, 256) along x and z, at a height from 1.98 to 3.98
        // ft, so that some poses touch and others are well apart.
        bike_translate(b, 256 + 16 * (unit() - 0.5f) - f.x, 2 * unit() - f.y + 1.98f,
                       256 + 16 * (unit() - 0.5f) - f.z);
        float ca[3], cb[3];
        float ra = bike_contact_reach(a, ca), rb = bike_contact_reach(b, cb);
        contact_recorder_attach(&rec);
        race_clock.tick = 1000 + i;
        int mask = bike_collide_pair(a, b, 0);
        // Both orders are tried, as the result must not depend on which bike comes first.
        int mask2 = bike_collide_pair(b, a, 0);
        contact_recorder_attach(nullptr);
        if (!bike_reaches_overlap(ca, ra, cb, rb)) {
            apart++;
            EXPECT_EQ(mask, 0) << i;
            EXPECT_EQ(mask2, 0) << i;
            EXPECT_EQ(rec.count, 0) << i;
        } else if (mask) {
            near_touching++;
        }
        world_clear_contacts();
    }
    // Without enough poses of both kinds the checks in the loop could pass while testing next to
    // nothing.
    EXPECT_GT(apart, 50);
    EXPECT_GT(near_touching, 50);
}

TEST_F(Contacts, PairsGoFastestFirst)
{
    // Unsorted, with a bike at rest and two equal speeds, so that the comparison's tie is covered
    // too.
    const float speeds[] = {3, 12, 0, 7.5f, 12};
    std::vector<bike*> list;
    for (int i = 0; i < 5; i++) {
        bike* b = add(100 + 20 * i, 256, 0);
        dBodySetLinearVel(b->bodies[BIKE_FRAME], 0, 0, -speeds[i]);
        list.push_back(b);
    }
    util_heapsort(list.data(), 5, (int)sizeof(bike*), race_cmp_speed);
    for (int i = 0; i + 1 < 5; i++)
        EXPECT_GE(frame_speed(list[i]), frame_speed(list[i + 1]));
    // Sorted, the speeds are 12, 12, 7.5, 3, 0. Entries 0 and 1 tie and give 0; the slower entry 4
    // against entry 0 gives 1, meaning it goes later, and the swapped call gives -1.
    EXPECT_EQ(race_cmp_speed(&list[0], &list[1]), 0);
    EXPECT_EQ(race_cmp_speed(&list[4], &list[0]), 1);
    EXPECT_EQ(race_cmp_speed(&list[0], &list[4]), -1);
}

TEST_F(Contacts, HeadOnNeedsEachFrontEndToHaveTouchedTheOther)
{
    // The bikes stand 44 ft apart and never touch; the masks are handed in directly, so only the
    // choice of counters is tested.
    bike* a = add(256, 300, 0);
    bike* b = add(300, 300, 0);
    // When both masks hold front end parts, both riders get 192. When only one does, that rider is
    // the striker with 256 and the other is struck with -640, whichever argument he is.
    struct row {
        const char* what;
        int mask_a, mask_b; // each one's parts that touched the other
        float counter_a, counter_b;
    } rows[] = {
        {"front wheel on fork lower", BIKE_PART_FRONT_WHEEL, BIKE_PART_FORK_LOWER, 192, 192},
        {"fork lower on front wheel", BIKE_PART_FORK_LOWER, BIKE_PART_FRONT_WHEEL, 192, 192},
        {"front wheels", BIKE_PART_FRONT_WHEEL, BIKE_PART_FRONT_WHEEL, 192, 192},
        {"front wheel into the rear wheel", BIKE_PART_FRONT_WHEEL, BIKE_PART_REAR_WHEEL, 256, -640},
        {"frame struck by the front end", BIKE_PART_FRAME, BIKE_PART_FRONT_END, -640, 256},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        for (bike* k : {a, b}) {
            // Zeroed for each row, so that a counter left by the row before cannot influence or
            // hide the result.
            k->recovery_counter = 0;
            dBodySetLinearVel(k->bodies[BIKE_FRAME], 0, 0, -12);
        }
        bike_pair_recovery(a, b, r.mask_a, r.mask_b);
        EXPECT_EQ(a->recovery_counter, r.counter_a);
        EXPECT_EQ(b->recovery_counter, r.counter_b);
    }
}
