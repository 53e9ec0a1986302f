// Race restart: the roster shuffle and the gate-drop tick, the role rules,
// the grid on hollowcrest, the time-trial reset and a track that is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bike/bike.h"
#include "bike/contact_pass.h"
#include "bike/physics_world.h"
#include "bike/race_queries.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/race/race_roles.h"
#include "game/race/race_roster.h"
#include "game/race/race_rules.h"
#include "game/support/race_test_util.h"
#include "presentation/settings_options.h"
#include "track/ground.h"
#include "track/support/track_test_shared.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"
#include "track/track_load.h"
#include "track/shading.h"
#include "platform/volp_test_window.h"

using namespace race_test;

namespace {

// The order must be a permutation: 80 distinct values, none equal to its own index. The drop tick
// is bounded as well: at 128 ticks a second, 1664 is 13 s and 1919 is one tick short of 15 s.
TEST(RaceShuffle, NoFixedPointsAndRepeatable)
{
    // Zero, neighbouring small ticks, odd and round ones, and one close to the top of int's range,
    // so that a seed calculation that overflows or degenerates at an extreme shows up.
    for (int tick : {0, 1, 38400, 123457, 2000000000}) {
        int order[80], again[80], start = 0, start_again = 0;
        race_shuffle_roster(tick, order, &start);
        race_shuffle_roster(tick, again, &start_again);
        std::set<int> seen(order, order + 80);
        EXPECT_EQ(seen.size(), 80u);
        for (int i = 0; i < 80; i++)
            EXPECT_NE(order[i], i) << "row " << i << " kept its place at tick " << tick;
        EXPECT_EQ(memcmp(order, again, sizeof order), 0);
        EXPECT_EQ(start, start_again);
        EXPECT_GE(start, 1664);
        EXPECT_LE(start, 1919);
    }
    // Neighbouring ticks must already give different orders, since two restarts can come close
    // together. The drop ticks are not compared: with 256 possible values they may coincide.
    int a[80], b[80], s;
    race_shuffle_roster(5, a, &s);
    race_shuffle_roster(6, b, &s);
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
}

// race_fix_roles edits the array in place and returns the slot to watch. Its second argument is
// the slot watched so far, its third says whether replay riders are waiting.
TEST(RaceRoles, RoleFixUps)
{
    int roles[RACE_SLOTS] = {};
    // An empty grid without replay riders: one robot in slot 0, the
    // watched slot left as it was.
    EXPECT_EQ(race_fix_roles(roles, 7, 0), 7);
    EXPECT_EQ(roles[0], ROLE_ROBOT);
    // With replay riders waiting: slot 0 is watched and stays a replay slot.
    memset(roles, 0, sizeof roles);
    EXPECT_EQ(race_fix_roles(roles, 7, 1), 0);
    EXPECT_EQ(roles[0], ROLE_REPLAY);
    // The first role is watched, then the first player; a second player is
    // dropped.
    memset(roles, 0, sizeof roles);
    // The robot in slot 3 comes first in the array, but the player in slot 5 outranks it for
    // watching. Slot 9 then loses its role, because one local player is the limit.
    roles[3] = ROLE_ROBOT;
    roles[5] = ROLE_PLAYER;
    roles[9] = ROLE_PLAYER;
    EXPECT_EQ(race_fix_roles(roles, 0, 0), 5);
    EXPECT_EQ(roles[9], ROLE_REPLAY);
    // This carries on with the array the last call edited: slot 9 is already cleared, so with slot
    // 5 cleared too the robot in slot 3 is the one role left to watch.
    roles[5] = ROLE_REPLAY;
    EXPECT_EQ(race_fix_roles(roles, 0, 0), 3);
}

// race_pick_robot chooses a roster row for place p of the order, stores that row at order[p],
// returns it and writes the rider's number to the buffer. The picked row and the number can
// disagree, so they are checked separately.
TEST(RaceRoles, RobotPicks)
{
    int order[80];
    // With the identity order, place p holds row p, so the search from p onwards runs through the
    // roster in table order.
    for (int i = 0; i < 80; i++)
        order[i] = i;
    char number[RACE_NUMBER_MAX];
    // A null model_part or number means that the case makes no demand on it.
    struct row {
        int role, p;
        const char* model_part;  // in the picked row's model
        const char* number;
    } rows[] = {
        {ROLE_ROBOT, 5, "yz125", "25"},
        {ROLE_ROBOT_125, 2, "125", nullptr},    // a 125 from further down
        {ROLE_ROBOT_250, 2, "250", nullptr},
        {ROLE_ROBOT_125, 20, "crf250", "40"},  // none left: the next row anyway
        {ROLE_NUMBERED + 77, 0, nullptr, "77"},
        {ROLE_NUMBERED + 42, 30, nullptr, "42"},  // row "42" used up: the next row, numbered 42
    };
    for (const row& r : rows) {
        // A pick rearranges the order, so each case needs a fresh one. Otherwise an earlier pick
        // could use up the row a later case looks for.
        for (int i = 0; i < 80; i++)
            order[i] = i;
        const int picked = race_pick_robot(r.role, order, r.p, number);
        EXPECT_EQ(order[r.p], picked);
        const roster_row* rr = race_roster_row(picked);
        if (r.model_part) {
            EXPECT_NE(strstr(rr->model, r.model_part), nullptr) << r.role << " got " << rr->model;
        }
        if (r.number) {
            EXPECT_STREQ(number, r.number) << r.role;
        }
    }
    for (int i = 0; i < 80; i++)
        order[i] = i;
    // Number 77 is found from place 0 on, so the picked row really bears it. For 42 the search
    // from place 30 finds no such row: row 30 itself is taken, and the 42 exists just in the
    // number buffer.
    EXPECT_STREQ(race_roster_row(race_pick_robot(ROLE_NUMBERED + 77, order, 0, number))->number, "77");
    EXPECT_EQ(race_pick_robot(ROLE_NUMBERED + 42, order, 30, number), 30);

    // Two names are mapped to their 2008 models; a name without an alias, such as kx125, comes
    // back unchanged.
    EXPECT_STREQ(race_model_alias("kx250f"), "kx250f(2008)");
    EXPECT_STREQ(race_model_alias("yz250f"), "yz250f(2008)");
    EXPECT_STREQ(race_model_alias("kx125"), "kx125");
}

// The game is set up once for the suite, while each test clears the race and chooses hollowcrest
// again. Riders, track, clock and hooks are globals that outlive a test, so a test that changes
// one must put it back.
class RaceRestart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { use_stage_game(); }
    void SetUp() override
    {
        clear_race();
        ASSERT_TRUE(choose_track("hollowcrest"));
    }
    // The playback hooks are cleared here rather than in the test, so they are gone even if a
    // failed ASSERT leaves the test early.
    void TearDown() override
    {
        race_hooks.open_playback = nullptr;
        race_hooks.close_playback = nullptr;
    }
    static void TearDownTestSuite()
    {
        free_riders();
        track_free();
    }
    // Not initialised: a test must fill it with robot_roles or memset before passing it on.
    int roles[RACE_SLOTS];
};

// Height of the tyre's lowest point over the terrain straight below the wheel's centre, negative
// when sunk in. The radius is ring plus tyre. It samples one point, so on a slope the true gap is
// smaller than this.
float wheel_clearance(const bike* b, int body, float radius)
{
    const dReal* p = dBodyGetPosition(b->bodies[body]);
    return (float)p[1] - radius - terrain_height_at(current_ground, (float)p[0], (float)p[2]);
}

TEST_F(RaceRestart, FortyRidersOnHollowcrestsGrid)
{
    robot_roles(roles, 40);
    // A value other than 0, so that the check for tick 0 below proves the restart reset the clock.
    race_clock.tick = 4242;
    race_restart(roles, 0, 0, 0, 3, 0);
    ASSERT_STREQ(track_dir, "hollowcrest");
    EXPECT_EQ(race_clock.tick, 0);
    EXPECT_GE(race_clock.start_tick, 1664);
    EXPECT_LE(race_clock.start_tick, 1919);
    // The fifth argument is the number of laps. Half of 3 laps is 1.5, and the half-way lap is
    // rounded up to 2.
    EXPECT_EQ(race.lap_target, 3);
    EXPECT_EQ(race.half_way_lap, 2);
    EXPECT_EQ(race.ticks_5s, 640);
    EXPECT_EQ(race.standings_count, 40);
    EXPECT_EQ(race.watched_slot, 0);
    ASSERT_EQ(track_gates.start_count, 40);

    std::set<std::string> numbers;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        bike* b = riders.bikes[slot];
        if (slot >= 40) {
            EXPECT_EQ(b, nullptr);
            continue;
        }
        ASSERT_NE(b, nullptr) << slot;
        EXPECT_EQ(riders.mode[slot], RIDER_ROBOT);
        numbers.insert(b->number);
        // Behind its own start gate, 10/16 ft back, facing the gate.
        float x, z, yaw;
        race_grid_position(slot, &x, &z, &yaw);
        EXPECT_NEAR(x, track_gates.start_pos[slot][0] + 0.625f * sinf(yaw), 1e-3);
        const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
        // The frame's offset in the bike is turned by the grid yaw before it is added: at yaw 0
        // the frame is frame_pos[0] from x, at a quarter turn frame_pos[2].
        EXPECT_NEAR(p[0], x + b->info.frame_pos[0] * cosf(yaw) + b->info.frame_pos[2] * sinf(yaw), 1e-3);
        // On the ground: within one 0.25 ft step of touching it.
        const float front = wheel_clearance(b, BIKE_FRONT_WHEEL,
                                            b->info.front_ring_radius + b->info.front_tyre_radius);
        const float rear = wheel_clearance(b, BIKE_REAR_WHEEL,
                                           b->info.rear_ring_radius + b->info.rear_tyre_radius);
        // The lower of the two wheels counts, because on sloping ground the other one may hang
        // higher. The limit of 0.3 is the 0.25 ft step plus a little slack.
        EXPECT_LT(std::fmin(front, rear), 0.3f) << slot;
        EXPECT_GT(std::fmin(front, rear), -0.3f) << slot;
        EXPECT_EQ(bike_ground_contact(b), 0) << slot;
    }
    EXPECT_EQ(numbers.size(), 40u) << "every robot a roster row of its own";
    // All 780 pairs are tried. Bikes that overlapped at the start would be pushed apart by the
    // first step.
    for (int i = 0; i < 40; i++)
        for (int j = i + 1; j < 40; j++)
            EXPECT_EQ(bike_collide_pair(riders.bikes[i], riders.bikes[j], 0), 0) << i << " touches " << j;
    // Contact joints stay in an ODE group until it is emptied. The checks above ran outside
    // race_step, so whatever they added is dropped before the stepping begins.
    dJointGroupEmpty(physics.contact_group);

    // A second of the race: everyone settles on both wheels behind the gate.
    for (int t = 0; t < 128; t++)
        race_step();
    EXPECT_EQ(race_clock.tick, 128);
    for (int slot = 0; slot < 40; slot++) {
        const bike* b = riders.bikes[slot];
        EXPECT_GT(b->front_contact.contact.depth, 0) << slot;
        EXPECT_GT(b->rear_contact.contact.depth, 0) << slot;
        // ODE stores the rotation as rows of four, so R[5] is the vertical part of the frame's up
        // axis. 1 is upright, and 0.9 allows a lean of about 25 degrees.
        const dReal* R = dBodyGetRotation(b->bodies[BIKE_FRAME]);
        EXPECT_GT(R[5], 0.9) << slot << " fell over";
    }
    for (int g = 0; g < 40; g++)
        EXPECT_FLOAT_EQ(race.start_gate_angle[g], 1.0f) << "bars stay up before the drop";
}

TEST_F(RaceRestart, SameTickSameOrderAndDrop)
{
    robot_roles(roles, 6);
    // The tick at the moment of the restart decides the shuffle and the drop. The restart sets the
    // clock back to 0, so 999 has to be written again before the second one.
    race_clock.tick = 999;
    race_restart(roles, 0, 0, 0, 1, 0);
    // The space after each number keeps the joined text unambiguous: without it "1", "23" and
    // "12", "3" would compare equal.
    std::string first;
    for (int slot = 0; slot < 6; slot++)
        first += std::string(riders.bikes[slot]->number) + " ";
    const int drop = race_clock.start_tick;
    race_clock.tick = 999;
    race_restart(roles, 0, 0, 0, 1, 0);
    EXPECT_EQ(race.lap_target, 1);
    std::string second;
    for (int slot = 0; slot < 6; slot++)
        second += std::string(riders.bikes[slot]->number) + " ";
    EXPECT_EQ(first, second);
    EXPECT_EQ(race_clock.start_tick, drop);
    // A timed race learns its half-way lap and lap target as it goes.
    race_restart(roles, 0, 0, 60 * 128, 2, 0);
    // The fourth argument is the race time in ticks, 60 s of 128. Given a time, the lap count of 2
    // is not taken as the target.
    EXPECT_EQ(race.race_ticks, 7680);
    EXPECT_EQ(race.half_way_lap, RACE_LAP_UNKNOWN);
    EXPECT_EQ(race.lap_target, RACE_LAP_UNKNOWN);
}

TEST_F(RaceRestart, EmptyGridGetsOneRobotAndPlayersAreOne)
{
    memset(roles, 0, sizeof roles);
    // A leftover from an earlier race. On an empty grid race_fix_roles leaves the watched slot as
    // it was, so the restart itself has to notice that slot 3 has no rider.
    race.watched_slot = 3;
    race_restart(roles, 0, 0, 0, 1, 0);
    EXPECT_NE(riders.bikes[0], nullptr);
    EXPECT_EQ(riders.mode[0], RIDER_ROBOT);
    for (int slot = 1; slot < RACE_SLOTS; slot++)
        EXPECT_EQ(riders.bikes[slot], nullptr);
    // Slot 3 has no bike: the leader's slot is watched instead.
    EXPECT_EQ(race.watched_slot, 0);
    // What the bike step asks of the race: not finished, a point to turn to.
    ASSERT_NE(bike_race_queries.finished, nullptr);
    // The bike code reaches the race through these function pointers, so a restart must leave them
    // set. line_target returns 1 when it has filled in the target; its height is not checked.
    ASSERT_NE(bike_race_queries.line_target, nullptr);
    EXPECT_EQ(bike_race_queries.finished(riders.bikes[0]), 0);
    float target[3];
    EXPECT_EQ(bike_race_queries.line_target(riders.bikes[0], target, 0), 1);
    EXPECT_TRUE(std::isfinite(target[0]) && std::isfinite(target[2]));

    memset(roles, 0, sizeof roles);
    roles[2] = ROLE_PLAYER;
    roles[4] = ROLE_PLAYER;
    roles[6] = 7;  // not a valid role
    race_restart(roles, 0, 0, 0, 1, 0);
    EXPECT_EQ(race.watched_slot, 2);
    EXPECT_EQ(riders.mode[2], RIDER_LOCAL);
    EXPECT_NE(riders.bikes[2], nullptr);
    EXPECT_EQ(riders.bikes[4], nullptr);
    EXPECT_EQ(riders.bikes[6], nullptr);
    // The player stands where its start position was taken.
    const dReal* p = dBodyGetPosition(riders.bikes[2]->bodies[BIKE_FRAME]);
    EXPECT_FLOAT_EQ(race.start_position[0], (float)p[0]);
    EXPECT_EQ(race.false_start_hold, 0);
}

TEST_F(RaceRestart, TimeTrialStartsTwoGatesBeforeTheFirstLapsEnd)
{
    // Null roles ask for a time trial: one local rider in slot 0. The clock then starts at 38400,
    // which is 300 s of 128 ticks, and not at 0.
    race_restart(nullptr, 0, 0, 0, 1, 0);
    EXPECT_EQ(race.time_trial, 1);
    EXPECT_EQ(race_clock.tick, 38400);
    bike* b = riders.bikes[0];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(riders.mode[0], RIDER_LOCAL);
    for (int slot = 1; slot < RACE_SLOTS; slot++)
        EXPECT_EQ(riders.bikes[slot], nullptr);
    const int F = track_gates.first_count;
    ASSERT_GE(F, 2);
    // Gates count from 0, so with F - 2 passed the next one is gate F - 2, where the rider is put.
    // If F were 7, gates 0 to 4 would count as passed and gates 5 and 6 would still be ahead on
    // that lap.
    EXPECT_EQ(race_gates_passed(b), F - 2);
    const checkpoint& c = track_gates.checkpoints[track_gate_checkpoint(F - 2)];
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
    // A bike faces -z at yaw 0, hence both signs: for a direction of +x the yaw is minus a quarter
    // turn, which swings -z round to +x.
    const float yaw = atan2f(-c.direction[0], -c.direction[2]);
    const float* fp = b->info.frame_pos;
    EXPECT_NEAR(p[0], c.centre[0] + fp[0] * cosf(yaw) + fp[2] * sinf(yaw), 1e-3);
    EXPECT_NEAR(p[2], c.centre[2] - fp[0] * sinf(yaw) + fp[2] * cosf(yaw), 1e-3);
    // Facing along the gate: the frame's forward axis (-z) is the gate's
    // direction.
    const dReal* R = dBodyGetRotation(b->bodies[BIKE_FRAME]);
    const float fx = (float)-R[2], fz = (float)-R[10];
    const float dl = std::hypot(c.direction[0], c.direction[2]);
    // The frame's forward axis is flattened but not rescaled, so pitch lowers the result as well
    // as a wrong heading. 0.95 allows about 18 degrees in all.
    EXPECT_GT((fx * c.direction[0] + fz * c.direction[2]) / dl, 0.95f);
    EXPECT_EQ(race.standings_count, 1);

    // The next attempt puts the rider back.
    race_set_gate_tick(b, F - 2, 40000);
    // Pretends the rider has ridden on past the end of the lap, so that the reset has progress to
    // take back.
    b->ap.gates_passed = F + 3;
    race_reset_time_trial();
    EXPECT_EQ(race_gates_passed(b), F - 2);
}

int refused_closes;
// Returns 1, a replay successfully opened, so the refusal has to come from the check of the track
// name it hands over.
int open_evil(const char** dir)
{
    *dir = "../evil";
    refused_closes = 0;  // only the closes after the opening count
    return 1;
}
void count_close(void) { refused_closes++; }

TEST_F(RaceRestart, ReplayTrackMustBeListedAndAMissingTrackEndsTheRestart)
{
    race_hooks.open_playback = open_evil;
    race_hooks.close_playback = count_close;
    refused_closes = 0;
    track_test::message_log log;
    robot_roles(roles, 2);
    // The second argument asks for a replay. When its track is refused, the restart goes on with
    // the chosen track and the robots, which is why slot 1 must have a bike.
    race_restart(roles, 1, 0, 0, 1, 0);
    EXPECT_STREQ(track_dir, "hollowcrest");
    EXPECT_EQ(refused_closes, 1) << "the refused replay is closed";
    bool said = false;
    for (const std::string& m : log.take())
        said |= m.find("'../evil' is not in the track list") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_NE(riders.bikes[1], nullptr);

    // A "Track" setting outside the list: the old race is freed, no track.
    menu_option.track.index = 9999;
    race_hooks.open_playback = nullptr;
    // With the track freed first, an earlier hollowcrest cannot hide the failure: track_dir has to
    // be null after the restart, and the riders of the race before must be gone too.
    track_free();
    race_restart(roles, 0, 0, 0, 1, 0);
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        EXPECT_EQ(riders.bikes[slot], nullptr);
    EXPECT_EQ(track_dir, nullptr);
}

}  // namespace

namespace {

std::vector<std::string> screens;
// Keeps a copy of each message, in the order drawn.
void note_screen(const volp_frame*, const char* message) { screens.push_back(message); }

TEST_F(RaceRestart, LoadingScreensInOrder)
{
    volp_test_gl gl(64, 48);
    ASSERT_NE(gl.window, nullptr);
    robot_roles(roles, 1);
    race_restart(roles, 0, 0, 0, 1, 0);  // the track is loaded before the one looked at
    // Set after the first restart, so the screens recorded belong to a restart whose track is
    // already in memory.
    track_loader.window = gl.window;
    track_loader.draw_loading_screen = note_screen;
    screens.clear();
    race_restart(roles, 0, 0, 0, 1, 0);
    // track_loader is global and the test window goes away with this test, so the pointer must not
    // stay behind.
    track_loader.window = nullptr;
    track_loader.draw_loading_screen = nullptr;
    const std::vector<std::string> want = {"Resetting...", "Remembering lines...", "Cleaning up...",
                                           "Analyzing lines...", "Loading bikes..."};
    EXPECT_EQ(screens, want);
    // The race tick drives the ground shading's dither.
    ASSERT_NE(shading_tick_source, nullptr);
    race_clock.tick = 1234;
    EXPECT_EQ(shading_tick_source(), 1234u);
}

TEST_F(RaceRestart, GridWithoutStartGatesStaysOnTheGround)
{
    robot_roles(roles, 1);
    race_restart(roles, 0, 0, 0, 1, 0);
    // The loaded track is edited in place to look like one without start gates. The checks up to
    // the restore are all EXPECTs, which do not leave the test, so the count is put back even when
    // one fails.
    const int saved = track_gates.start_count;
    track_gates.start_count = 0;
    const float e = current_ground->extent;
    std::set<std::pair<float, float>> seen;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        float x, z, yaw;
        race_grid_position(slot, &x, &z, &yaw);
        EXPECT_GE(x, 0);
        EXPECT_LE(x, e);
        EXPECT_GE(z, 0);
        EXPECT_LE(z, e);
        EXPECT_EQ(yaw, 0);
        seen.insert({x, z});
        // One place worked out: slot 3 stands 15 ft in x from the middle of the ground.
        if (slot == 3) {
            EXPECT_FLOAT_EQ(x, e / 2 + 15);
            EXPECT_FLOAT_EQ(z, e / 2);
        }
    }
    EXPECT_EQ(seen.size(), (size_t)RACE_SLOTS) << "every slot a place of its own";
    track_gates.start_count = saved;
}

// A roster whose skins are missing or unsafe.
roster_row odd_rows[RACE_ROSTER_ROWS];

TEST_F(RaceRestart, RosterSkinsMissingOrUnsafeFallBackToTheDefault)
{
    // The rows are copied while the usual roster is still in force, then spoiled;
    // race_roster_table is switched over afterwards.
    for (int i = 0; i < RACE_ROSTER_ROWS; i++) {
        odd_rows[i] = *race_roster_row(i);
        odd_rows[i].gear = "@rider_body-nowhere.png";
        odd_rows[i].helmet = "@../../etc/passwd";
        odd_rows[i].model = "kx250f";
    }
    race_roster_table = odd_rows;
    track_test::message_log log;
    robot_roles(roles, 2);
    race_restart(roles, 0, 0, 0, 1, 0);
    race_roster_table = nullptr;
    int missing = 0, refused = 0;
    for (const std::string& m : log.take()) {
        missing += m == "Warning: skin '@rider_body-nowhere.png' not found";
        refused += m == "Warning: skin '@../../etc/passwd' refused";
    }
    // Two riders, each with one missing gear skin and one refused helmet, so two warnings of
    // either kind. A bad skin costs a warning, not the rider.
    EXPECT_EQ(missing, 2);
    EXPECT_EQ(refused, 2);
    ASSERT_NE(riders.bikes[1], nullptr);
    EXPECT_STREQ(riders.bikes[1]->info.name, "kx250f(2008)") << "the old name rides its 2008 model";
}

// A pretend network client: this client races in slot 3 from grid entry 7,
// slot 5 is a remote rider.
int net_roles_array[RACE_SLOTS];
int entry_seven(void) { return 7; }
int net_desc(int slot, race_rider_desc* d)
{
    // Static because the description carries a pointer to it that must outlive this call. The next
    // call overwrites it: slot 3 gives "73", slot 5 "75".
    static char number[16];
    snprintf(number, sizeof number, "%d", 70 + slot);
    *d = {number, "yz125", "@skins/../../x.png", nullptr, nullptr, nullptr};
    return 1;
}
int start_at_1700(void) { return 1700; }

TEST_F(RaceRestart, NetworkRolesPlaceTheOwnRiderAtItsEntryAndParkTheOthers)
{
    memset(net_roles_array, 0, sizeof net_roles_array);
    net_roles_array[3] = ROLE_PLAYER;
    net_roles_array[5] = ROLE_REMOTE;
    race_hooks.net_roles = net_roles_array;
    race_hooks.race_entry = entry_seven;
    race_hooks.net_rider_desc = net_desc;
    race_hooks.net_start_tick = start_at_1700;
    race_restart(net_roles_array, 0, 0, 0, 1, 0);
    // Cleared before the first ASSERT, which could leave the test early; TearDown resets just the
    // playback hooks.
    race_hooks.net_roles = nullptr;
    race_hooks.race_entry = nullptr;
    race_hooks.net_rider_desc = nullptr;
    race_hooks.net_start_tick = nullptr;

    EXPECT_EQ(race_clock.start_tick, 1700);
    // A network restart leaves the ground locked. It is unlocked by hand, because the ground stays
    // loaded after this test.
    EXPECT_EQ(current_ground->locked, 1);
    current_ground->locked = 0;
    bike* own = riders.bikes[3];
    bike* remote = riders.bikes[5];
    ASSERT_NE(own, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(riders.mode[3], RIDER_LOCAL);
    EXPECT_EQ(riders.mode[5], RIDER_EXTERNAL);
    EXPECT_STREQ(own->number, "73");
    float x, z, yaw;
    // Entry 7, not slot 3, decides where the own rider stands. Turning an offset keeps its length,
    // so comparing distances needs no yaw: an offset of 0.3 and 0.4 is 0.5 from the grid point
    // whichever way the bike faces.
    race_grid_position(7, &x, &z, &yaw);
    const dReal* p = dBodyGetPosition(own->bodies[BIKE_FRAME]);
    EXPECT_NEAR(std::hypot(p[0] - x, p[2] - z), std::hypot(own->info.frame_pos[0], own->info.frame_pos[2]), 1e-3);
    // The remote rider waits off the course, parked, until its states come.
    const dReal* q = dBodyGetPosition(remote->bodies[BIKE_REAR_WHEEL]);
    EXPECT_NEAR(q[0], 25.0 * 6 + remote->info.rear_wheel_pos[0], 1e-3);
    // ODE does not move a disabled body, which is what keeps the remote bike parked while the own
    // one is simulated.
    EXPECT_EQ(dBodyIsEnabled(remote->bodies[BIKE_FRAME]), 0);
    EXPECT_EQ(dBodyIsEnabled(own->bodies[BIKE_FRAME]), 1);
    EXPECT_EQ(race.watched_slot, 3);
}

}  // namespace

namespace {

int replay_left;
int replay_waiting(void) { return replay_left > 0; }
// Hands out one rider per call and returns 0 once replay_left is used up, so replay_waiting and
// this function agree on when to stop.
int replay_rider(race_rider_desc* d)
{
    if (replay_left <= 0)
        return 0;
    replay_left--;
    *d = {"5", "rmz250", "@../secret.png", nullptr, "/etc/passwd", nullptr};
    return 1;
}

TEST_F(RaceRestart, ReplayRidersFillTheEmptySlotsUnsimulated)
{
    replay_left = 2;
    race_hooks.replay_riders_waiting = replay_waiting;
    race_hooks.next_replay_rider = replay_rider;
    memset(roles, 0, sizeof roles);
    // The player sits beyond the first empty slots, so the two replay riders must go to 0 and 1,
    // slot 2 must stay empty, and the player must be watched rather than the lower slots.
    roles[4] = ROLE_PLAYER;
    track_test::message_log log;
    race_restart(roles, 0, 0, 0, 1, 0);
    race_hooks.replay_riders_waiting = nullptr;
    race_hooks.next_replay_rider = nullptr;
    for (int slot : {0, 1}) {
        ASSERT_NE(riders.bikes[slot], nullptr) << slot;
        EXPECT_EQ(riders.mode[slot], RIDER_EXTERNAL);
        EXPECT_EQ(dBodyIsEnabled(riders.bikes[slot]->bodies[BIKE_FRAME]), 0);
        // Model names from a replay go through the same alias as roster names.
        EXPECT_STREQ(riders.bikes[slot]->info.name, "rmz250(2008)");
    }
    EXPECT_EQ(riders.bikes[2], nullptr);
    EXPECT_EQ(riders.mode[4], RIDER_LOCAL);
    EXPECT_EQ(race.watched_slot, 4);
    int refused = 0;
    for (const std::string& m : log.take())
        refused += m.find("refused") != std::string::npos;
    EXPECT_EQ(refused, 4) << "two unsafe skin names per replay rider";
    // Unsimulated riders do not move in the race step.
    const dReal y0 = dBodyGetPosition(riders.bikes[0]->bodies[BIKE_FRAME])[1];
    for (int t = 0; t < 64; t++)
        race_step();
    // An exact comparison is right here: a disabled body is not integrated, so its height must not
    // change by even a rounding error. y0 holds a copied number, as the pointer from
    // dBodyGetPosition would follow the body.
    EXPECT_EQ(dBodyGetPosition(riders.bikes[0]->bodies[BIKE_FRAME])[1], y0);
}

}  // namespace
