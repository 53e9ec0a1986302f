/*
 * Runs a race of robots without a display, measures each one tick by tick, and turns the
 * measurements into figures and a printed report. run_robot_race restarts the race, steps it until
 * every rider has finished or time runs out, and fills a robot_race_result; the robot_race_
 * functions then reduce that result. Course distance comes from a tile table taken once from the
 * current ground. Winner and slowest times still read the live race_clock, so they belong before
 * the next restart. Environment variables turn on traces and a picture.
 */
#include "game/support/robot_race.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>

#include "autopilot/course_tiles.h"
#include "autopilot/follow_line.h"
#include "autopilot/lines_store.h"
#include "bike/line_sample.h"
#include "bike/bike.h"
#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "game/support/race_test_util.h"
#include "track/ground.h"
#include "track/timing_gates.h"

namespace race_test {

namespace {

// NaN or infinity in a position or linear velocity of one body fails the whole bike; rotations are
// not looked at.
bool bodies_finite(const bike* b)
{
    for (dBodyID body : b->bodies) {
        const dReal* p = dBodyGetPosition(body);
        const dReal* v = dBodyGetLinearVel(body);
        for (int k = 0; k < 3; k++)
            if (!std::isfinite(p[k]) || !std::isfinite(v[k]))
                return false;
    }
    return true;
}

// ODE reports solver trouble through its message handler; a race counts
// them (and shows the first few).
int ode_message_count;

void count_ode_message(int num, const char* msg, va_list ap)
{
    // Every message is counted, but only the first five of a race are printed, because
    // run_robot_race sets the counter to zero.
    if (ode_message_count++ < 5) {
        char text[256];
        vsnprintf(text, sizeof text, msg, ap);
        printf("ODE Message %d: %s\n", num, text);
    }
}

// With RV_ODE_TRACE: after a step that made ODE report, each bike's place,
// contacts and suspension (a suspension exactly on its stop, at rest, was
// the tie the solver gave up on).
void trace_ode_message(int robots)
{
    // Kept for the whole process, not per race: calls 1 to 30 print, then calls 200, 400 and so
    // on.
    static int shown;
    if (shown++ >= 30 && shown % 200 != 0)
        return;
    for (int s = 0; s < robots; s++)
        if (bike* b = riders.bikes[s]) {
            const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
            printf("ODE message at tick %d (drop %d): #%s frame %.3f %.3f %.3f, contact depth %.3f %.3f, fork %.9g, "
                   "swingarm %.9g, steering %.9g\n",
                   race_clock.tick, race_clock.start_tick, b->number, p[0], p[1], p[2],
                   b->front_contact.contact.depth, b->rear_contact.contact.depth,
                   dJointGetSliderPosition(b->joints[BIKE_JOINT_FORK]),
                   dJointGetHingeAngle(b->joints[BIKE_JOINT_SWINGARM_PIVOT]),
                   dJointGetHingeAngle(b->joints[BIKE_JOINT_STEERING_HEAD]));
        }
}

// The lap a global segment number lies in (0 = the first lap).
int lap_of_segment(int g)
{
    // With 5 first-lap and 4 later-lap gates, segments 0 to 4 give 0, 5 to 8 give 1, and 9 gives
    // 2. The test of l also guards the division.
    const int f = track_gates.first_counted, l = track_gates.lap_counted;
    if (g < f || l <= 0)
        return 0;
    return 1 + (g - f) / l;
}

// With RV_PATH_PICTURE: a top-down picture (PPM) of the course's tiles
// (brown, others green), the gates (white) and every robot's frame each
// 1/8 s (its own colour; red while riding back to its line).
struct trail_point {
    float x, z, slot, recovery;
};

// Layers are painted in order, tiles, gates, racing lines, then trails, so a later one covers what
// lies beneath. An empty tile table writes no picture.
void write_path_picture(const char* path, const course_tiles& c, const std::vector<trail_point>& trail)
{
    if (c.T == 0)
        return;
    // Four pixels a tile side: 128 tiles make a picture 512 pixels wide.
    const int px = 4, W = c.T * px;
    std::vector<unsigned char> img((size_t)W * W * 3);
    for (int j = 0; j < W; j++)
        for (int i = 0; i < W; i++) {
            const bool on = c.on[(size_t)(j / px) * c.T + i / px];
            unsigned char* q = &img[((size_t)j * W + i) * 3];
            q[0] = on ? 128 : 60, q[1] = on ? 92 : 100, q[2] = on ? 60 : 45;
        }
    auto dot = [&](float x, float z, int r, unsigned char cr, unsigned char cg, unsigned char cb) {
        // World feet to pixels: with 8 ft tiles, x = 100 is tile 12.5 and so pixel 50. Pixels
        // beyond the picture are dropped in the loop below.
        const int ci = (int)(x / c.ts * px), cj = (int)(z / c.ts * px);
        for (int j = cj - r; j <= cj + r; j++)
            for (int i = ci - r; i <= ci + r; i++)
                if (i >= 0 && j >= 0 && i < W && j < W) {
                    unsigned char* q = &img[((size_t)j * W + i) * 3];
                    q[0] = cr, q[1] = cg, q[2] = cb;
                }
    };
    const track_gates_state& t = track_gates;
    for (int k = 0; k < t.checkpoint_count; k++) {
        const checkpoint& cp = t.checkpoints[k];
        const float dx = cp.direction[0], dz = cp.direction[2], l = std::hypot(dx, dz);
        // (dz, -dx) / l is the unit vector across the gate's direction, so the dots run one radius
        // to either side of the centre. The gate's horizontal direction must not be zero.
        for (float a = -cp.radius; a <= cp.radius; a += 0.5f)
            dot(cp.centre[0] + a * dz / l, cp.centre[2] - a * dx / l, 0, 255, 255, 255);
    }
    // The samples of every stored line go in as yellow dots; slots without samples draw nothing.
    for (int row = 0; row < autopilot_segment_rows(); row++)
        for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++) {
            const autopilot_line& l = autopilot_row_slots(row)[i];
            for (int k = 0; k < l.sample_count; k++)
                dot(l.samples[k].x, l.samples[k].z, 0, 230, 220, 60);
        }
    for (const trail_point& p : trail) {
        const int s = (int)p.slot;
        // Recovery dots are 3 by 3 pixels so that they stand out from the single-pixel trail. The
        // slot colours stay within a byte and repeat only after 30 slots.
        if (p.recovery > 0)
            dot(p.x, p.z, 1, 255, 0, 0);
        else
            dot(p.x, p.z, 0, (unsigned char)(80 + 40 * (s % 5)), (unsigned char)(120 + 60 * (s % 3)),
                (unsigned char)(140 + 50 * (s % 2)));
    }
    FILE* f = fopen(path, "wb");
    if (!f)
        return;
    // The binary PPM form: width, height and top value as text, then raw RGB rows, which is why
    // the file is opened in binary mode.
    fprintf(f, "P6\n%d %d\n255\n", W, W);
    fwrite(img.data(), 1, img.size(), f);
    fclose(f);
}

}  // namespace

course_tiles course_tiles_of_track()
{
    course_tiles c;
    const ground* g = current_ground;
    course_tile_types types;
    autopilot_course_types(&types);
    // Without any_gate there is nothing to tell course tiles by, so the table goes back as
    // constructed.
    if (!types.any_gate)
        return c;
    // The side is a power of two: n = 7 gives 128 tiles a side and 16,384 entries.
    c.T = 1 << g->n;
    c.ts = g->tile_size;
    c.on.resize((size_t)c.T * c.T);
    // The ground stores a type per tile; this turns it into a yes or no per tile, in the same
    // order.
    for (size_t i = 0; i < c.on.size(); i++)
        c.on[i] = types.on[g->tile_map[i]];
    return c;
}

// Distance from a point to the nearest edge of a course tile, 0 on the course. An empty table also
// gives 0, so a track without course types reports no one as off course.
float off_course_distance(const course_tiles& c, float x, float z)
{
    if (c.T == 0)
        return 0;
    const int i0 = (int)std::floor(x / c.ts), j0 = (int)std::floor(z / c.ts);
    // Places outside the map count as off the course, which lets the search start from a point
    // beyond its edge.
    auto on = [&](int i, int j) { return i >= 0 && j >= 0 && i < c.T && j < c.T && c.on[(size_t)j * c.T + i]; };
    if (on(i0, j0))
        return 0;
    // Rings of tiles round the point's own, until a ring lies farther than
    // the nearest course tile found.
    float best = 1e30f;
    for (int r = 1; r < c.T; r++) {
        // A tile in ring r is at least r - 1 whole tiles away. With 8 ft tiles and a best of 10
        // ft, ring 2 (8 ft) is still searched and ring 3 (16 ft) is not.
        if ((float)(r - 1) * c.ts > best)
            break;
        for (int j = j0 - r; j <= j0 + r; j++)
            for (int i = i0 - r; i <= i0 + r; i++) {
                // Only the border of the square is new; its inside was covered by smaller rings.
                if (std::abs(i - i0) != r && std::abs(j - j0) != r)
                    continue;
                if (!on(i, j))
                    continue;
                const float lx = (float)i * c.ts, lz = (float)j * c.ts;
                // Distance to the tile's square on each axis, 0 within its span: for a tile from
                // 16 to 24, x = 12 gives 4 and x = 30 gives 6.
                const float dx = x < lx ? lx - x : (x > lx + c.ts ? x - lx - c.ts : 0);
                const float dz = z < lz ? lz - z : (z > lz + c.ts ? z - lz - c.ts : 0);
                best = std::fmin(best, std::hypot(dx, dz));
            }
    }
    // A map with no course tile in reach gives 0, not the huge starting value.
    return best < 1e30f ? best : 0;
}

// laps must be at least 1, as the per-lap counters are indexed up to laps - 1. after_step may be
// null; otherwise it runs after each race step, before that tick is measured.
robot_race_result run_robot_race(int robots, int laps, int skill, float max_seconds, unsigned seed_tick,
                                 void (*after_step)(void* user), void* user)
{
    robot_race_result r;
    int roles[RACE_SLOTS];
    robot_roles(roles, robots);
    // Set before race_restart, so the restart already sees the caller's tick.
    race_clock.tick = (int)seed_tick;
    race_restart(roles, 0, 0, 0, laps, skill);
    r.first_lap_gates = race_first_lap_gates();
    r.lap_gates = race_lap_gates();
    // Last tick's values per slot, so that a crash, stall or pick lasting many ticks is counted
    // once, when it begins.
    std::vector<int> crash_prev(RACE_SLOTS, 0), stall_prev(RACE_SLOTS, 0), pick_prev(RACE_SLOTS, 0);
    r.robots.resize(robots);
    for (int s = 0; s < robots; s++) {
        robot_record& rec = r.robots[s];
        rec.slot = s;
        if (bike* b = riders.bikes[s]) {
            rec.number = b->number;
            rec.model = b->info.name ? b->info.name : "";
        }
        rec.laps.assign(laps, 0);
        rec.expected.assign(laps, 0);
        rec.crashes.assign(laps, 0);
        rec.stalls.assign(laps, 0);
    }
    r.rows = autopilot_segment_rows();
    for (int row = 0; row < r.rows; row++) {
        int held = 0;
        for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++)
            held += autopilot_row_slots(row)[i].sample_count > 0;
        // A row counts here only when all of its line slots are empty.
        r.rows_without_lines += held == 0;
    }
    const course_tiles course = course_tiles_of_track();
    // If a row has no lines, or there are no rows, the race runs just one second past the start
    // instead of the full time.
    const float seconds = r.rows_without_lines || r.rows == 0 ? 1.0f : max_seconds;
    // The clock runs at 128 ticks a second, counted from the start tick that holds after the
    // restart: 300 s allows 38,400 ticks after it.
    const int limit = race_clock.start_tick + (int)(seconds * 128);
    std::vector<trail_point> trail;
    ode_message_count = 0;
    // ODE's message handler is global, so the old one is kept and put back after the loop.
    dMessageFunction* before = dGetMessageHandler();
    dSetMessageHandler(count_ode_message);
    const auto t0 = std::chrono::steady_clock::now();
    while (race_clock.tick < limit) {
        // The count before the step, to tell whether this very step made ODE report.
        const int before_msgs = ode_message_count;
        race_step();
        r.ticks++;
        if (after_step)
            after_step(user);
        if (getenv("RV_ODE_TRACE") && ode_message_count > before_msgs)
            trace_ode_message(robots);
        bool all_done = true, finite = true;
        for (int s = 0; s < robots; s++) {
            bike* b = riders.bikes[s];
            if (!b)
                continue;
            robot_record& rec = r.robots[s];
            finite = finite && bodies_finite(b);
            int lap = race_laps_completed(b);
            // After the last lap a rider's events go on counting toward that lap: with 3 laps, 3
            // completed gives index 2.
            lap = lap < laps ? lap : laps - 1;
            // Counts only the change from zero to a running timer; a timer that goes on running
            // adds nothing.
            if (b->crash_timer > 0 && crash_prev[s] == 0) {
                rec.crashes[lap]++;
                if (getenv("RV_ROBOT_TRACE")) {
                    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
                    const dReal* v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
                    printf("crash #%s %s t=%.1f at %.0f %.0f speed %.1f gates %d\n", b->number, b->info.name,
                           (race_clock.tick - race_clock.start_tick) / 128.0, p[0], p[2],
                           std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), b->ap.gates_passed);
                }
            }
            crash_prev[s] = b->crash_timer;
            if (race_clock.tick % 16 == 0 && getenv("RV_PATH_PICTURE")) {
                const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
                trail.push_back({(float)p[0], (float)p[2], (float)s, (float)b->ap.recovery_state});
            }
            {
                const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
                // Measured from the frame's place alone. Each tick off the course adds to the
                // time, while the place and moment are kept only for a new farthest distance.
                const float off = off_course_distance(course, (float)p[0], (float)p[2]);
                rec.off_course_ticks += off > 0;
                if (off > rec.off_course) {
                    rec.off_course = off;
                    rec.off_x = (float)p[0];
                    rec.off_z = (float)p[2];
                    rec.off_time = (float)((race_clock.tick - race_clock.start_tick) / 128.0);
                    rec.off_recovery = b->ap.recovery_state;
                }
            }
            // Only entering state 2 counts; staying in it does not.
            if (b->stall_flag == 2 && stall_prev[s] != 2) {
                rec.stalls[lap]++;
                if (getenv("RV_ROBOT_TRACE")) {
                    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
                    const dReal* v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
                    printf("stall #%s t=%.1f at %.0f %.0f speed %.1f gates %d crash %d rec %d\n", b->number,
                           (race_clock.tick - race_clock.start_tick) / 128.0, p[0], p[2],
                           std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), b->ap.gates_passed, b->crash_timer,
                           b->ap.recovery_state);
                }
            }
            stall_prev[s] = b->stall_flag;
            // The line just picked: its time1 counts toward its lap.
            const int g = b->ap.next_pick_segment;
            if (g != pick_prev[s] && g > 0) {
                // next_pick_segment is one past the segment just picked, and picked_ids is a ring
                // of four: a change to 10 means segment 9, kept in entry 1.
                const int seg = g - 1;
                if (autopilot_line* l = autopilot_find_line(autopilot_segment_row(seg), b->ap.picked_ids[seg & 3])) {
                    const int k = lap_of_segment(seg);
                    // Picks beyond the last lap have no entry in expected and are left out; time1
                    // is in ticks, hence the 128.
                    if (k < laps)
                        rec.expected[k] += (float)(l->time1 / 128.0);
                }
            }
            pick_prev[s] = g;
            if (const char* watch = getenv("RV_ROBOT_WATCH"))
                if (rec.number == watch && race_clock.tick % (getenv("RV_WATCH_EVERY") ? atoi(getenv("RV_WATCH_EVERY")) : 640) == 0) {
                    const dReal* p = dBodyGetPosition(b->bodies[BIKE_FRAME]);
                    const dReal* v = dBodyGetLinearVel(b->bodies[BIKE_FRAME]);
                    printf("watch #%s t=%.0f at %.0f %.0f %.0f speed %.1f rec %d index %d/%d adv %d crash %d gates %d "
                           "thr %.2f brk %.2f clutch %.2f gear %d\n",
                           watch, (race_clock.tick - race_clock.start_tick) / 128.0, p[0], p[1], p[2],
                           std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), b->ap.recovery_state,
                           b->ap.path_index, b->ap.robot_path.count, b->ap.last_advance_tick / 128,
                           b->crash_timer, b->ap.gates_passed, b->inputs.throttle, b->inputs.rear_brake,
                           b->inputs.clutch, b->inputs.gear);
                    if (getenv("RV_WATCH_NEAR"))
                        for (int o = 0; o < robots; o++) {
                            const bike* ob = riders.bikes[o];
                            if (!ob || ob == b)
                                continue;
                            const dReal* q = dBodyGetPosition(ob->bodies[BIKE_FRAME]);
                            const dReal* qv = dBodyGetLinearVel(ob->bodies[BIKE_FRAME]);
                            const double d = std::hypot(q[0] - p[0], q[2] - p[2]);
                            // Horizontal distance between frames, so height differences don't hide
                            // a neighbour.
                            if (d < 15)
                                printf("   near #%s %.1f ft at %.0f %.0f speed %.1f crash %d rec %d\n", ob->number, d,
                                       q[0], q[2], std::sqrt(qv[0] * qv[0] + qv[1] * qv[1] + qv[2] * qv[2]),
                                       ob->crash_timer, ob->ap.recovery_state);
                        }
                    // The target is an index into the path, so an empty path must not be read
                    // here.
                    if (getenv("RV_WATCH_PATH") && b->ap.robot_path.count > 0) {
                        const line_sample* q = (const line_sample*)b->ap.robot_path.data;
                        const int t = autopilot_recovery_target(b);
                        printf("   target s%d %.0f %.0f\n", t, q[t].x, q[t].z);
                    }
                    if (getenv("RV_WATCH_PATH")) {
                        const line_sample* q = (const line_sample*)b->ap.robot_path.data;
                        // Three samples behind the current index to five ahead, cut to the path's
                        // ends; T marks the recovery target.
                        for (int j = b->ap.path_index - 3; j < b->ap.path_index + 6; j++)
                            if (j >= 0 && j < b->ap.robot_path.count)
                                printf("   s%d %.0f %.0f v%.0f%s\n", j, q[j].x, q[j].z, q[j].speed,
                                       j == autopilot_recovery_target(b) ? " T" : "");
                    }
                }
            if (getenv("RV_ROBOT_TRACE")) {
                // The front wheel's nearest approach to each gate's centre, by slot and gate
                // number; 0 stands for no distance yet.
                static float mind[RACE_SLOTS][64];
                const int n = b->ap.gates_passed;
                // Tracing stops once a rider has passed 64 gates, the width of the table.
                if (n < 64) {
                    const int c = track_gate_checkpoint(n);
                    const checkpoint& cp = track_gates.checkpoints[c];
                    const dReal* fw = dBodyGetPosition(b->bodies[BIKE_FRONT_WHEEL]);
                    const float d = std::hypot((float)fw[0] - cp.centre[0], (float)fw[2] - cp.centre[2]);
                    if (mind[s][n] == 0 || d < mind[s][n])
                        mind[s][n] = d;
                    // Looks back over the last three gates passed, where a negative tick marks a
                    // skipped one. Setting the distance to 0 after printing keeps the same skip
                    // from being reported each tick.
                    for (int k = n - 3; k < n; k++)
                        if (k >= 0 && race_gate_tick(b, k) < 0 && mind[s][k] > 0) {
                            const checkpoint& ck = track_gates.checkpoints[track_gate_checkpoint(k)];
                            printf("#%s skipped %d: nearest %.1f ft (radius %.0f) at t=%.1f at %.0f %.0f\n",
                                   b->number, k, mind[s][k], ck.radius,
                                   (race_clock.tick - race_clock.start_tick) / 128.0, fw[0], fw[2]);
                            mind[s][k] = 0;
                        }
                }
            }
            // Empty slots were passed over above, so they don't hold the race open.
            if (!b->finished)
                all_done = false;
        }
        // Counts ticks in which some bike had a bad value, not the bodies themselves.
        if (!finite)
            r.nan_bodies++;
        if (all_done)
            break;
    }
    // Wall time of the loop, including after_step and the tracing, but not the picture.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (const char* pic = getenv("RV_PATH_PICTURE"))
        write_path_picture(pic, course, trail);
    dSetMessageHandler(before);
    r.ode_messages = ode_message_count;
    // The final figures are read from the bikes while they still exist; a restart frees them.
    for (int s = 0; s < robots; s++) {
        const bike* b = riders.bikes[s];
        if (!b)
            continue;
        robot_record& rec = r.robots[s];
        rec.finished = b->finished;
        rec.gates = b->ap.gates_passed;
        // The tick of the last gate passed, which for an unfinished rider is just how far it got;
        // 0 if it passed none.
        rec.finish_tick = rec.gates > 0 ? race_gate_tick(b, rec.gates - 1) : 0;
        // race_lap_time numbers laps from 1, the vector from 0.
        for (int k = 0; k < laps; k++)
            rec.laps[k] = race_lap_time(b, k + 1);
        // Skipped gates are part of the passed count, with a negative tick, so one skip both adds
        // to the rider's total and clears the race's in-order flag.
        for (int n = 0; n < rec.gates; n++)
            if (race_gate_tick(b, n) < 0) {
                r.all_gates_in_order = 0;
                rec.skipped++;
            }
    }
    return r;
}

// Seconds from the start to the earliest finish. With no finisher it stays at 1e30, which callers
// have to test for.
float robot_race_winner_time(const robot_race_result& r)
{
    float best = 1e30f;
    for (const robot_record& rec : r.robots)
        if (rec.finished)
            best = std::fmin(best, (float)((rec.finish_tick - race_clock.start_tick) / 128.0));
    return best;
}

// Unlike the winner's time, this is 0 when no one finished.
float robot_race_slowest_time(const robot_race_result& r)
{
    float worst = 0;
    for (const robot_record& rec : r.robots)
        if (rec.finished)
            worst = std::fmax(worst, (float)((rec.finish_tick - race_clock.start_tick) / 128.0));
    return worst;
}

float robot_race_stalls_per_lap(const robot_race_result& r)
{
    // The divisor is the laps asked for, ridden or not: 10 robots over 2 laps with 5 stalls give
    // 0.25. An empty result gives 0.
    int stalls = 0, laps = 0;
    for (const robot_record& rec : r.robots) {
        for (int s : rec.stalls)
            stalls += s;
        laps += (int)rec.stalls.size();
    }
    return laps ? (float)stalls / (float)laps : 0;
}

int robot_race_full_distance(const robot_race_result& r, int laps)
{
    // With 5 first-lap and 4 later-lap gates, 3 laps need 5 + 2 * 4 = 13. Skipped gates count as
    // passed here.
    const int gates = r.first_lap_gates + (laps - 1) * r.lap_gates;
    int n = 0;
    for (const robot_record& rec : r.robots)
        n += rec.gates >= gates;
    return n;
}

// Counts riders, not gates: one that skipped three gates adds 1.
int robot_race_skippers(const robot_race_result& r)
{
    int n = 0;
    for (const robot_record& rec : r.robots)
        n += rec.skipped > 0;
    return n;
}

float robot_race_off_course(const robot_race_result& r)
{
    float worst = 0;
    for (const robot_record& rec : r.robots)
        worst = std::fmax(worst, rec.off_course);
    return worst;
}

// Summed over all robots, so two riders off the course for 64 ticks each make 1 s, even at the
// same moment.
float robot_race_off_course_seconds(const robot_race_result& r)
{
    int ticks = 0;
    for (const robot_record& rec : r.robots)
        ticks += rec.off_course_ticks;
    return (float)(ticks / 128.0);
}

std::string robot_race_report(const robot_race_result& r, const char* title)
{
    std::string out;
    // Each piece is formatted here and appended before the next one overwrites it; snprintf cuts a
    // piece that would not fit.
    char line[512];
    snprintf(line, sizeof line, "%s: %d robots, %d ticks (%.1f s wall), %d ODE messages\n", title,
             (int)r.robots.size(), r.ticks, r.seconds, r.ode_messages);
    out += line;
    for (const robot_record& rec : r.robots) {
        snprintf(line, sizeof line, "  #%-3s %-16s %s", rec.number.c_str(), rec.model.c_str(),
                 rec.finished ? "finished" : "NOT FINISHED");
        out += line;
        for (size_t k = 0; k < rec.laps.size(); k++) {
            snprintf(line, sizeof line, " | lap %zu %6.1f s (lines %6.1f) crashes %d stalls %d", k + 1, rec.laps[k],
                     rec.expected[k], rec.crashes[k], rec.stalls[k]);
            out += line;
        }
        snprintf(line, sizeof line, " | gates %d, skipped %d", rec.gates, rec.skipped);
        out += line;
        if (rec.off_course > 0)
            snprintf(line, sizeof line, " | off course %.1f s, farthest %.1f ft at %.0f %.0f (t=%.1f%s)\n",
                     rec.off_course_ticks / 128.0, rec.off_course, rec.off_x, rec.off_z, rec.off_time,
                     rec.off_recovery ? ", riding back" : "");
        else
            snprintf(line, sizeof line, "\n");
        out += line;
    }
    const float w = robot_race_winner_time(r), s = robot_race_slowest_time(r);
    // Every robot's lap vector has the same length, so the first one gives the race's laps.
    const int laps = r.robots.empty() ? 0 : (int)r.robots[0].laps.size();
    // The ratio is slowest over winner, 1.25 for 125 s against 100 s. It prints as 0 when no one
    // finished, since the winner's time is then 1e30.
    snprintf(line, sizeof line,
             "  winner %.1f s, slowest finisher %.1f s (%.2f x), stalls per robot per lap %.2f, %d rode every lap, %d "
             "skipped a gate, off course %.1f s (farthest %.1f ft)\n",
             w, s, w > 0 && w < 1e29f ? s / w : 0.0f, robot_race_stalls_per_lap(r), robot_race_full_distance(r, laps),
             robot_race_skippers(r), robot_race_off_course_seconds(r), robot_race_off_course(r));
    out += line;
    return out;
}

}  // namespace race_test
