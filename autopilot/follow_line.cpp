#include "autopilot/follow_line.h"

#include <cmath>
#include <cstring>

#include "autopilot/autopilot_drive.h"
#include "autopilot/autopilot_hooks.h"
#include "autopilot/course_tiles.h"
#include "autopilot/gate_progress.h"
#include "autopilot/line_analysis.h"
#include "autopilot/lines_store.h"
#include "autopilot/robot_drive.h"
#include "autopilot/robot_hooks.h"
#include "autopilot/robot_personality.h"
#include "bike/bike.h"
#include "bike/bike_step.h"
#include "bike/body_math.h"
#include "bike/line_sample.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/steering.h"
#include "foundation/rng.h"
#include "platform/volp_log.h"
#include "track/timing_gates.h"

namespace {

const int kTicksPerSecond = 128;
const double kTick = sim_tick_length;
const int kLookSegments = 8;   // the pick weighs chains this many segments long
const int kKeepBehind = 30;    // samples kept behind the target index
const int kFirstPickWait = 30 * kTicksPerSecond;

line_sample* path_data(bike* b) { return (line_sample*)b->ap.robot_path.data; }

v3 pos_of(const line_sample& s) { return {s.x, s.y, s.z}; }

bool crashed(const bike* b) { return b->crash_timer > 0; }

float unit(void) { return (float)rng_form_unit(rng_next()); }

void stand_braking(bike* b)
{
    bike_inputs& in = b->inputs;
    in.throttle = 0;
    in.clutch = 0;
    in.front_brake = in.rear_brake = 1;
    in.steer = 0;
    in.sit_dab = 1;
}

// Behind the gate: foot down, clutch out, brakes on, in gear.
void hold(bike* b, int throttle)
{
    bike_inputs& in = b->inputs;
    const bool down = crashed(b);
    in.sit_dab = down ? 0 : 1;
    b->assist_flags &= (uint8_t)~BIKE_ASSIST_AUTO_SHIFT;
    in.clutch = 0;
    in.front_brake = in.rear_brake = 1;
    in.steer = 0;
    in.gear = b->info.gear_ratios[1] > 0 ? 1 : 0;
    in.throttle = throttle && !down ? 1 : 0;
}

int recovery_limit(const bike* b);

// The path advance: the target index moves on one sample a tick while it
// lies within reach, unless the path doubles back against the heading.
void advance(bike* b, int now)
{
    autopilot_rider_state& ap = b->ap;
    if (ap.path_index < 0 || ap.path_index >= ap.robot_path.count)
        return;
    const dBodyID frame = b->bodies[BIKE_FRAME];
    const v3 P = body_pos(frame);
    const line_sample* s = path_data(b);
    // Riding back, the target waits just past a gate not yet taken.
    if (ap.recovery_state > 0 && ap.path_index >= recovery_limit(b))
        return;
    const float R = ap.recovery_state == 3 ? 30.0f : 60.0f;
    const float dx = s[ap.path_index].x - P.x, dz = s[ap.path_index].z - P.z;
    const float d2 = dx * dx + dz * dz;
    if (!(d2 < R * R))
        return;
    if (d2 > 16 && ap.path_index > 0) {
        const line_sample& p = s[ap.path_index - 1];
        const line_sample& t = s[ap.path_index];
        const float sx = t.x - p.x, sz = t.z - p.z;
        const v3 f = -body_axis(frame, 2);
        if (sx * sx + sz * sz > 1 && sx * f.x + sz * f.z < 0)
            return;
    }
    ap.path_index++;
    ap.last_advance_tick = now;
    if (ap.path_index >= ap.robot_path.count) {
        ap.path_index = 0;
        ap.robot_path.count = 0;
    }
    if (ap.recovery_state > 0)
        ap.recovery_state--;
}

float flat_dist(v3 a, v3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// How far this robot leads the second rider, in ticks (0 when it does not
// lead).
int lead_gap(const bike* b)
{
    const autopilot_rider_hooks& h = autopilot_riders;
    if (!h.standings_count || !h.standings_slot || !h.slot_bike || h.standings_count() < 2)
        return 0;
    if (h.standings_slot(0) != b->slot)
        return 0;
    const bike* second = h.slot_bike(h.standings_slot(1));
    if (!second)
        return 0;
    const int k = second->ap.gates_passed - 1;
    const int t2 = autopilot_gate_tick(second, k), t1 = autopilot_gate_tick(b, k);
    return t1 > 0 && t2 > 0 && t2 > t1 ? t2 - t1 : 0;
}

// How well each line's start fits where the path ends (or where the robot
// is, on a path too short for an end circle).
void match_lines(bike* b, const autopilot_line* slots, float match[TRACK_LINES_PER_SEGMENT])
{
    const util_array& path = b->ap.robot_path;
    const line_sample* s = path_data(b);
    const v3 P = body_pos(b->bodies[BIKE_FRAME]);
    if (path.count < 3) {
        for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++) {
            match[i] = 0;
            if (slots[i].sample_count <= 0)
                continue;
            const float d = len(pos_of(slots[i].samples[0]) - P);
            const float t = clampf((100 - d) / 96, 0, 1);
            match[i] = 10 * t * t * t;
        }
        return;
    }
    const int n = path.count;
    float C[3];
    autopilot_circle_center(C, &s[n - 3].x, &s[n - 2].x, &s[n - 1].x);
    const v3 c = v3_of(C);
    const float r_end = flat_dist(c, pos_of(s[n - 1]));
    const float s_end = std::fabs(s[n - 1].speed);
    for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++) {
        match[i] = 0;
        const autopilot_line& l = slots[i];
        if (l.sample_count < 2)
            continue;
        const float r0 = flat_dist(c, pos_of(l.samples[0])), r1 = flat_dist(c, pos_of(l.samples[1]));
        const float v_first = std::fabs(l.samples[0].speed);
        const float a = clampf((15 - (s_end - v_first)) / 5, 0, 1);
        const float bb = clampf((5 - std::fabs(r_end - r0)) * 2 / 7, 0, 1);
        const float cc = clampf((3 - std::fabs(r1 - r0)) / 2, 0, 1);
        const float bc = bb * cc;
        match[i] = a * bc * bc * bc;
    }
}

// Whether `next` steps back against the path's last step: a line folded on
// itself in a tight turn. Held at a sample that points back, the index
// stood until the robot was sent riding back, and the target jumping back
// beside the robot asked for a turn of a few feet that laid the bike down.
bool steps_back(const line_sample* q, int n, const line_sample& next)
{
    if (n < 2)
        return false;
    const float ax = q[n - 1].x - q[n - 2].x, az = q[n - 1].z - q[n - 2].z;
    const float bx = next.x - q[n - 1].x, bz = next.z - q[n - 1].z;
    return ax * ax + az * az > 0.25f && bx * bx + bz * bz > 0.25f && ax * bx + az * bz < 0;
}

// Drops the samples far behind the target and appends the winner's line
// (without samples that step back against it), its start joined smoothly
// to the path.
void append_line(bike* b, const autopilot_line& win)
{
    autopilot_rider_state& ap = b->ap;
    util_array& path = ap.robot_path;
    if (ap.path_index > kKeepBehind) {
        const int drop = ap.path_index - kKeepBehind;
        if (path.count <= drop) {
            path.count = 0;
        } else {
            memmove(path.data, path_data(b) + drop, (size_t)(path.count - drop) * sizeof(line_sample));
            path.count -= drop;
        }
        ap.path_index = kKeepBehind;
    }
    if (path.count == 0)
        for (int k = 0; k < 5; k++)
            util_array_append(&path, &win.samples[0]);
    const int s = path.count;
    const int e = s - 5 > ap.path_index ? s - 5 : ap.path_index;
    for (int i = 0, kept = 0; i < win.sample_count; i++)
        if (kept < 2 || !steps_back(path_data(b), path.count, win.samples[i]))
            kept += util_array_append(&path, &win.samples[i]);
    line_sample* q = path_data(b);
    const int n = path.count;
    if (!(e + 1 < s) || e >= n || s >= n || q[e].speed < 0 || q[s].speed < 0)
        return;
    const dBodyID frame = b->bodies[BIKE_FRAME];
    const float span = (float)(s - e);
    const v3 P0 = e == 0 ? body_pos(frame) : pos_of(q[e]);
    const v3 T0 = e == 0 ? -body_axis(frame, 2) * (7.5f * (float)s) : (pos_of(q[e]) - pos_of(q[e - 1])) * span;
    const v3 P1 = pos_of(q[s]);
    const int s1 = s + 1 < n ? s + 1 : n - 1;
    const v3 T1 = (pos_of(q[s1]) - pos_of(q[s])) * span;
    const v3 A = (P1 - P0) * 3 - T0 * 2 - T1;
    const v3 B = (P0 - P1) * 2 + T0 + T1;
    const float ve = q[e].speed, vs = q[s].speed, le = q[e].lean, ls = q[s].lean;
    for (int i = e + 1; i < s; i++) {
        const float u = (float)(i - e) / span;
        const v3 p = P0 + T0 * u + A * (u * u) + B * (u * u * u);
        q[i].x = p.x;
        q[i].y = p.y;
        q[i].z = p.z;
        const float blend = ve + (vs - ve) * u;
        q[i].speed = q[i].speed < blend ? q[i].speed : blend;
        q[i].lean = le + (ls - le) * u;
    }
}

// The pick of the next segment's line. 1 when a line was appended.
int pick_line(bike* b, int now)
{
    autopilot_rider_state& ap = b->ap;
    const int g = ap.next_pick_segment;
    const int r = autopilot_segment_row(g);
    autopilot_line* slots = autopilot_row_slots(r);
    if (!slots)
        return 0;
    bool any = false;
    for (int i = 0; i < TRACK_LINES_PER_SEGMENT && !any; i++)
        any = slots[i].sample_count > 0;
    if (!any)
        return 0;

    const autopilot_personality_row& pr = autopilot_personality[ap.personality];
    const int gap = lead_gap(b);
    const int variant = gap * kTick <= pr.gap ? pr.line_variant : pr.leading_variant;

    static autopilot_pred_block pred[kLookSegments - 1];
    static autopilot_cost_table cost;
    autopilot_best_line_dp(pred, cost, g, kLookSegments, variant);
    float w[TRACK_LINES_PER_SEGMENT];
    int m[TRACK_LINES_PER_SEGMENT];
    int M = AUTOPILOT_NO_CHAIN;
    for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++) {
        m[i] = cost[i][0];
        for (int j = 1; j < TRACK_LINES_PER_SEGMENT; j++)
            m[i] = cost[i][j] < m[i] ? cost[i][j] : m[i];
        M = m[i] < M ? m[i] : M;
    }
    for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++)
        w[i] = m[i] > 0 ? (float)M / (float)m[i] : 1.0f;

    const double race_time = now * kTick;
    if (variant >= 0 && variant < TRACK_BEST_LINE_VARIANTS && track_gates.best_lines[variant]) {
        const int best = track_gates.best_lines[variant][r];
        const float k = clampf((float)((race_time - 40) * 0.05), 0, 1);
        for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++)
            if (best != 0 && slots[i].sample_count > 0 && slots[i].id == best)
                w[i] += (1 - w[i]) * k;
    }
    if (r == 0)
        for (float& x : w)
            x = x * 0.19999999f + 0.8f;

    float match[TRACK_LINES_PER_SEGMENT];
    match_lines(b, slots, match);

    int win = 0;
    float top = 0;
    for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++) {
        const float since = (float)((now - (double)slots[i].last_picked) * kTick);
        const float score = w[i] * clampf(since / 3, 0, 1) + match[i];
        if (score > top) {
            top = score;
            win = i;
        }
        if (autopilot_debug_level >= 1 && slots[i].sample_count > 0)
            volp_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", i, w[i], match[i], since);
    }
    autopilot_line& chosen = slots[win];
    chosen.last_picked = now;
    if (chosen.sample_count <= 0)
        return 0;
    const line_sample& end = chosen.samples[chosen.sample_count - 1];
    for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++) {
        const autopilot_line& l = slots[i];
        if (l.sample_count <= 0)
            continue;
        const line_sample& o = l.samples[l.sample_count - 1];
        const float dx = o.x - end.x, dy = o.y - end.y, dz = o.z - end.z;
        if (dx * dx + dy * dy + dz * dz < 9)
            slots[i].last_picked = now;
    }
    ap.picked_ids[g & 3] = chosen.id;
    ap.next_pick_segment = g + 1;
    append_line(b, chosen);

    if (g == 0) {
        const line_sample* s = path_data(b);
        const int n = ap.robot_path.count;
        int i = 1;
        while (i < n && len(pos_of(s[i]) - pos_of(s[0])) <= 10)
            i++;
        ap.path_index = i;
        // No progress is asked for until well after the drop, however late
        // the first line came.
        ap.last_advance_tick = now > kFirstPickWait ? now : kFirstPickWait;
    }
    return 1;
}

// Why a robot stands, said once a race for the whole field: its last
// advance tick, unused while it has no path, marks the robot as done.
void note_no_lines(bike* b, int segment)
{
    if (b->ap.last_advance_tick == -1)
        return;
    b->ap.last_advance_tick = -1;
    static int told_at_load = -1;
    if (told_at_load == lines_load_count)
        return;
    told_at_load = lines_load_count;
    const char* how = "make them with rv_linesgen (README, \"Racing lines\")";
    if (!track_gates.lines) {
        volp_log("auto pilot: this track has no timing gates, so no racing lines: the robots stand braking on the "
                 "grid; give it a \"timing_gates\" file, then %s\n", how);
        return;
    }
    int held = 0;
    for (int r = 0; r < autopilot_segment_rows(); r++)
        for (int i = 0; i < TRACK_LINES_PER_SEGMENT; i++)
            held += autopilot_row_slots(r)[i].sample_count > 0;
    const int set = lines_file_names.in_memory;
    const char* file = set >= 0 && set < LINES_SKILLS ? lines_file_names.names[set] : "lines_novice";
    if (held == 0)
        volp_log("auto pilot: this track has no racing lines (no '%s' in its folder that fits its timing gates): "
                 "the robots stand braking on the grid; %s\n", file, how);
    else
        volp_log("auto pilot: this track has no racing lines for line segment %d ('%s' holds none): the robots "
                 "stand braking there; %s\n", segment, file, how);
}

// The start: revving blips while the field assembles, settled full
// throttle against the clutch, the launch after the reaction. 1 while it
// has the controls.
int start_procedure(bike* b, double t, double start)
{
    if (!(t < start + 5))
        return 0;
    autopilot_rider_state& ap = b->ap;
    const float F = autopilot_settle_time;
    float& L = ap.launch_value;
    const bool down = crashed(b);
    if (L == 0)
        L = (float)rng_form_unit2(rng_next());
    if (t < F) {
        hold(b, 0);
        if (L < 0) {
            b->inputs.throttle = down ? 0 : 1;
            if (t > -L)
                L = std::fmin((float)t + 2 + 0.5f * unit(), F);
        } else if (t > L) {
            L = -((float)t + 0.25f + 0.5f * unit());
        }
        return 1;
    }
    if (L <= F)
        L = F + 0.125f + 0.375f * unit();
    if (L < start) {
        if (t < L) {
            hold(b, 0);
            return 1;
        }
        const autopilot_personality_row& p = autopilot_personality[ap.personality];
        L = (float)start + p.reaction_min + (p.reaction_max - p.reaction_min) * unit();
    }
    if (t < L) {
        hold(b, 1);
        return 1;
    }
    if (t < L + 2) {
        autopilot_launch(b, (float)(t - L));
        return 1;
    }
    return 0;
}

// The samples of the path up to the one nearest the next timing gate's
// centre, searched over the whole path kept: a robot whose target ran on
// past a gate it has not taken (riding back round it, or stuck and
// restarted) would ride on past gates it can no longer take, and its laps
// would stop counting. The whole path when the gate is not found there.
// On a short lap the samples kept behind the target can pass the same gate
// a lap earlier: of the stretches of samples inside the gate's circle the
// one nearest the target index counts (on a 500 ft ring a robot stuck past
// the finish was sent back across the infield to where it had passed the
// next gate on its last lap).
int window_samples(const bike* b)
{
    const int count = b->ap.robot_path.count;
    const track_gates_state& t = track_gates;
    if (t.checkpoint_count <= 0 || !t.sequence)
        return count;
    const checkpoint& c = t.checkpoints[track_gate_checkpoint(b->ap.gates_passed)];
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    const int at = b->ap.path_index;
    const float r2 = c.radius * c.radius;
    int best = -1, best_gap = 0;
    for (int i = 0; i < count;) {
        const float dx = s[i].x - c.centre[0], dz = s[i].z - c.centre[2];
        if (!(dx * dx + dz * dz <= r2)) {
            i++;
            continue;
        }
        // One stretch inside the circle: its sample nearest the centre.
        int near = i, end = i;
        float near2 = dx * dx + dz * dz;
        for (; end < count; end++) {
            const float ex = s[end].x - c.centre[0], ez = s[end].z - c.centre[2];
            if (!(ex * ex + ez * ez <= r2))
                break;
            if (ex * ex + ez * ez <= near2) {
                near2 = ex * ex + ez * ez;
                near = end;
            }
        }
        const int gap = at < i ? i - at : (at >= end ? at - (end - 1) : 0);
        if (best < 0 || gap <= best_gap) {
            best = near;
            best_gap = gap;
        }
        i = end;
    }
    return best >= 0 ? best + 1 : count;
}

// How far along the path a robot riding back may aim: no farther than just
// past the next gate. A target beyond would cut across the inside of the
// turn and miss the gate, and the laps after it would stop counting. Two
// samples past it, so that the robot rides through the gate instead of
// circling a point on it; and at least one past the first sample beyond
// the gate's line: the finish's circle is 78 ft wide, the sample nearest its
// centre lay 20 ft short of its line, and robots stood on the point
// waiting for a gate they could not reach.
int recovery_limit(const bike* b)
{
    const int count = b->ap.robot_path.count;
    const int nearest = window_samples(b) - 1;
    int gate = nearest + 2;
    if (nearest >= 0 && nearest < count) {
        const checkpoint& c = track_gates.checkpoints[track_gate_checkpoint(b->ap.gates_passed)];
        const line_sample* s = (const line_sample*)b->ap.robot_path.data;
        int past = nearest;
        while (past < count && !track_checkpoint_passed(&c, s[past].x, s[past].y, s[past].z))
            past++;
        if (past < count && past + 1 > gate)
            gate = past + 1;
    }
    return gate < count ? gate : count - 1;
}

// The first sample from the one nearest the next gate's centre that takes
// the gate (inside its circle, beyond its line); -1 when none does.
int taking_sample(const bike* b)
{
    const int count = b->ap.robot_path.count;
    const int nearest = window_samples(b) - 1;
    const track_gates_state& t = track_gates;
    if (t.checkpoint_count <= 0 || !t.sequence || nearest < 0)
        return -1;
    const checkpoint& c = t.checkpoints[track_gate_checkpoint(b->ap.gates_passed)];
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    for (int i = nearest; i < count; i++)
        if (track_checkpoint_passed(&c, s[i].x, s[i].y, s[i].z))
            return i;
    return -1;
}

// A rider this bike touches that stands between it and its target: two
// robots riding back to the line side by side steer for the same point and
// push into each other at walking pace, locked together for half a minute.
// The one behind gives way.
bool blocked_by_rider(const bike* b, v3 target, int now)
{
    const int touch_ticks = 16;
    if (!autopilot_riders.slot_bike || now - b->last_pair_tick > touch_ticks)
        return false;
    const v3 P = body_pos(b->bodies[BIKE_FRAME]);
    const v3 way = {target.x - P.x, 0, target.z - P.z};
    for (int slot = 0; slot < autopilot_riders.slots; slot++) {
        const bike* o = autopilot_riders.slot_bike(slot);
        if (!o || o == b || now - o->last_pair_tick > touch_ticks)
            continue;
        const v3 d = body_pos(o->bodies[BIKE_FRAME]) - P;
        if (d.x * d.x + d.z * d.z < 5.0f * 5.0f && d.x * way.x + d.z * way.z > 0)
            return true;
    }
    return false;
}

// Riding back for more than 19 s: the robot is pulled toward its target.
bool pulled_free(const bike* b, int now)
{
    return b->ap.recovery_state > 0 && now - b->ap.last_advance_tick > 19 * kTicksPerSecond;
}

// The target sample of a robot riding back; `over_tiles`: whether it
// reaches a sample of its path over the course's tiles.
int recovery_target(const bike* b, bool* over_tiles)
{
    if (over_tiles)
        *over_tiles = false;
    const int count = b->ap.robot_path.count;
    if (count <= 0)
        return 0;
    const int ti = b->ap.path_index < 0 ? 0 : (b->ap.path_index >= count ? count - 1 : b->ap.path_index);
    const int limit = recovery_limit(b);
    int hi = ti > limit ? limit : ti;
    const v3 P = body_pos(b->bodies[BIKE_FRAME]);
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    // The sample past the gate can lie outside its circle: a robot that
    // came to it from the side stood there, the gate not taken, until the
    // put-back 40 s on. It goes back to a sample that takes the gate.
    if (hi == limit && flat_dist(pos_of(s[limit]), P) < 6) {
        const int take = taking_sample(b);
        if (take >= 0 && take < limit)
            hi = take;
    }
    course_tile_types course;
    autopilot_course_types(&course);
    if (!course.any_gate)
        return hi;
    // Back along the course, never across what is not: the target index
    // can lie 60 ft on round a turn, or on a hairpin's other leg, and the
    // straight way there crossed the grass. The target is the farthest
    // sample up to the index that the robot reaches in a straight line
    // over the course's tiles, from the nearest such sample on (not one
    // behind it, or the robot would turn round). A robot that reaches
    // none (well off the course, or in a stretch of other ground such as a
    // mud patch, where the way on crosses more of it) aims at its target
    // as before: sent to the nearest sample instead, robots stood in the
    // mud waiting to be pulled free.
    const float reach = 80, rejoin = 8;  // ft
    int lo = -1;
    float lo_d = reach;
    for (int i = 0; i <= hi; i++) {
        const float d = flat_dist(pos_of(s[i]), P);
        if (d < lo_d && autopilot_course_way_clear(course, P.x, P.z, s[i].x, s[i].z, rejoin)) {
            lo_d = d;
            lo = i;
        }
    }
    if (lo < 0)
        return hi;
    if (over_tiles)
        *over_tiles = true;
    for (int i = hi; i > lo; i--)
        if (flat_dist(pos_of(s[i]), P) < reach && autopilot_course_way_clear(course, P.x, P.z, s[i].x, s[i].z, rejoin))
            return i;
    // Standing on that sample, with the line on from it running off the
    // tiles (inside a turn), the robot stood until it was put back 40 s
    // on. It aims on at a sample it reaches over the tiles but for the
    // last few feet, and near: a step on along its line.
    if (flat_dist(pos_of(s[lo]), P) < 4)
        for (int i = hi; i > lo; i--)
            if (flat_dist(pos_of(s[i]), P) < 16 &&
                autopilot_course_way_clear(course, s[i].x, s[i].z, P.x, P.z, rejoin))
                return i;
    return lo;
}

// Not yet riding along its line: more than 6 ft from the path where the
// frame stands on it, slower than 8 ft/s, or heading more than 45 degrees
// off the path's way (stood at a corner, the path's first leg passes close
// by, facing back along it).
bool off_line(const bike* b)
{
    const int count = b->ap.robot_path.count;
    if (count < 2)
        return false;
    int a = (int)autopilot_path_index_ahead(b);
    a = a < count - 1 ? a : count - 2;
    const line_sample* s = (const line_sample*)b->ap.robot_path.data;
    const dBodyID frame = b->bodies[BIKE_FRAME];
    const v3 P = body_pos(frame), V = body_lin_vel(frame);
    const float dx = s[a + 1].x - s[a].x, dz = s[a + 1].z - s[a].z;
    const float v = std::hypot(V.x, V.z), d = std::hypot(dx, dz);
    if (std::hypot(s[a].x - P.x, s[a].z - P.z) > 6 || v < 8)
        return true;
    return d > 1 && V.x * dx + V.z * dz < 0.7f * v * d;
}

// A target not ahead: turned toward on the spot, foot down, at walking
// pace; at 15 ft/s the turn was a loop 40 ft across, out over the grass.
// Faster than that the bike leans into the turn as it slows; at walking
// pace the bar goes to full lock, since the lean steering barely turns the
// bike there and it rode on straight. 1 when it turns.
int turn_round(bike* b, v3 q, float v)
{
    const float cone = v < 8 ? 0.4f : 1.0f;
    if (!(std::fabs(q.x) > cone * -q.z))
        return 0;
    const dBodyID frame = b->bodies[BIKE_FRAME];
    bike_inputs& in = b->inputs;
    const v3 w = body_vector_from_world(frame, body_ang_vel(frame));
    const float lean = bike_lean_angle(frame);
    const float limit = 1.0f / 6;
    const float desired = q.x >= 0 ? -limit : limit;
    in.sit_dab = 1;
    const float e = clampf(4 * (desired - lean), -4, 4);
    in.steer = v < 8 ? (q.x >= 0 ? -1.0f : 1.0f) : clampf(2 * (w.z - e), -1, 1);
    if (!std::isfinite(in.steer))
        in.steer = 0;
    autopilot_speed_control(b, v, std::fabs(lean) > limit ? 3.0f : 5.0f);
    return 1;
}

// Riding back from where no sample of the path is reached over the
// course's tiles (well off the course, or in other ground such as a mud
// patch): straight for the target at 15 ft/s, at walking pace when the
// bike is slow and leaning, turned round on the spot toward a target not
// ahead (leaning into the turn at 15 ft/s it rode a loop 35 ft across over
// the grass inside a turn). Driven along by the normal driver at 12 ft/s
// from there, robots in a pile off a wide course pushed against each other
// and never came out.
void ride_back_across(bike* b, v3 target, bool jump_near, int now)
{
    autopilot_rider_state& ap = b->ap;
    const dBodyID frame = b->bodies[BIKE_FRAME];
    bike_inputs& in = b->inputs;
    const v3 w = body_vector_from_world(frame, body_ang_vel(frame));
    const float v = len(body_lin_vel(frame));
    const float lean = bike_lean_angle(frame);
    const v3 q = body_vector_from_world(frame, target - body_pos(frame));
    in.sit_dab = 0;
    float speed = 15, limit;
    if (v < 10) {
        limit = 1.0f / 6;
        in.sit_dab = 1;
        if (std::fabs(lean) > 1.0f / 6)
            speed = 5;
    } else if (v < 20) {
        limit = 0.5f * (1.0f / 3 + (2.0f / 3) * (v - 10) / 10);
    } else {
        limit = 0.5f;
    }
    // Leaning toward a target ahead; one not ahead is turned round toward
    // on the spot below.
    float desired = q.z < 0 ? clampf(0.5f * q.x / q.z, -limit, limit) : 0.0f;  // target at the frame: upright
    if (-q.z < 4 * std::fabs(q.x) || jump_near)
        ap.recovery_state = 3;
    if (blocked_by_rider(b, target, now)) {
        desired = 0;
        speed = 0;
    } else if (turn_round(b, q, v)) {
        return;
    }
    const float e = clampf(4 * (desired - lean), -4, 4);
    in.steer = clampf(2 * (w.z - e), -1, 1);
    if (!std::isfinite(in.steer))
        in.steer = 0;
    autopilot_speed_control(b, v, speed);
}

void recovery(bike* b, int now)
{
    autopilot_rider_state& ap = b->ap;
    const int count = ap.robot_path.count;
    if (count <= 0)
        return;
    if (now - ap.last_advance_tick > 40 * kTicksPerSecond) {
        ap.recovery_state = 3;
        // Restarted somewhere between the sample nearest where it stands
        // and its next gate. Not from the first sample ahead of where it
        // faces: a robot fallen facing back was sent hundreds of feet back
        // along its path.
        const int hi = window_samples(b);
        const v3 P = body_pos(b->bodies[BIKE_FRAME]);
        const line_sample* s = path_data(b);
        int lo = 0;
        for (int i = 1; i < hi; i++)
            if (flat_dist(pos_of(s[i]), P) < flat_dist(pos_of(s[lo]), P))
                lo = i;
        if (lo >= hi)
            lo = hi - 1;
        ap.path_index = lo + now % (hi - lo);
        ap.last_advance_tick = now;
    }
    const line_sample* s = path_data(b);
    bool over_tiles = false;
    const v3 target = pos_of(s[recovery_target(b, &over_tiles)]);
    const int a = (int)autopilot_path_index_ahead(b);
    int air = -1;
    const int end = a + 20 < count ? a + 20 : count;
    for (int i = a; i < end - 1 && air < 0; i++)
        if (i >= 0 && s[i].speed < 0 && s[i + 1].speed < 0)
            air = i;

    const dBodyID frame = b->bodies[BIKE_FRAME];
    bike_inputs& in = b->inputs;
    if (!pulled_free(b, now) && !over_tiles) {
        ride_back_across(b, target, air >= a && air <= a + 8, now);
        return;
    }
    if (!pulled_free(b, now)) {
        const float v = len(body_lin_vel(frame));
        const v3 q = body_vector_from_world(frame, target - body_pos(frame));
        // Off its line with the target not straight ahead it rides back
        // from the start again; on the line the line's own bends do not
        // hold it there.
        const bool off = off_line(b);
        if ((off && -q.z < 4 * std::fabs(q.x)) || (air >= a && air <= a + 8))
            ap.recovery_state = 3;
        const bool blocked = blocked_by_rider(b, target, now);
        if (!blocked && turn_round(b, q, v))
            return;
        // Ahead: the normal driver takes it there slowly, then along the
        // line at the line's speed once on it and moving.
        const v3 aim = target;
        autopilot_drive_at(b, off ? &aim : nullptr, blocked ? 0.0f : (off ? 12.0f : 1e6f), false);
        if (blocked)
            in.throttle = 0;
        if (v < 10)
            in.sit_dab = 1;  // a foot down until it is moving
        return;
    }
    // Pulled free: pushed toward the target with the wheels half unloaded.
    const dBodyID fw = b->bodies[BIKE_FRONT_WHEEL];
    const v3 fp = body_pos(fw);
    v3 to = {target.x - fp.x, 0, target.z - fp.z};
    const float l = len(to);
    to = l > 0 ? to * (5 / l) : v3{0, 0, 0};
    bike_pull_toward(fw, 2000, to);
    dBodyAddForce(frame, 0, 16 * b->total_mass, 0);
    const dJointID head = b->joints[BIKE_JOINT_STEERING_HEAD];
    const float as = (float)dJointGetHingeAngle(head), ws = (float)dJointGetHingeAngleRate(head);
    const float st = clampf(-(as + ws) * 0.25f, -1, 1);
    in.steer = std::isfinite(st) ? st : 0.0f;
    in.sit_dab = crashed(b) ? 0 : 1;
    in.clutch = in.throttle = in.front_brake = in.rear_brake = 0;
}

}  // namespace

int autopilot_recovery_target(const bike* b) { return recovery_target(b, nullptr); }

// Two bikes can hook into each other (a wheel between the other's fork
// legs, a fork through a wheel) and stay locked for minutes, and a robot
// pulled free drags the other along. A robot that is being pulled free, or
// that has been riding back to its line while touching another bike for 2 s
// without a break, passes through the others until it is clear of them.
int autopilot_released_from_tangle(bike* b, int now)
{
    const int locked_ticks = 2 * kTicksPerSecond;
    autopilot_rider_state& ap = b->ap;
    const bool touching = now - b->last_pair_tick <= 1;
    ap.touch_since = touching ? (ap.touch_since ? ap.touch_since : now) : 0;
    const bool locked = ap.recovery_state > 0 && touching && now - ap.touch_since >= locked_ticks;
    b->pair_release = pulled_free(b, now) || locked || (b->pair_release && touching) ? 1 : 0;
    return b->pair_release;
}

// A robot that has fallen behind a row of hay bales or into a tyre stack is
// pulled against it toward its line and stays there for minutes: while it
// is pulled free it passes through statues, until it is clear of them.
int autopilot_released_from_statues(bike* b, int now)
{
    const bool touching = b->last_statue_tick >= 0 && now - b->last_statue_tick <= 1;
    b->statue_release = pulled_free(b, now) || (b->statue_release && touching) ? 1 : 0;
    return b->statue_release;
}

void autopilot_follow_line(bike* b)
{
    autopilot_rider_state& ap = b->ap;
    if (ap.personality <= 0 || ap.personality >= AUTOPILOT_PERSONALITIES)
        return;
    b->assist_flags |= 0x3E;
    const int now = race_clock.tick;
    advance(b, now);
    autopilot_released_from_tangle(b, now);
    autopilot_released_from_statues(b, now);

    if (ap.path_index >= ap.robot_path.count - 10 && track_gates.lines && !b->finished)
        pick_line(b, now);
    if (ap.path_index >= ap.robot_path.count) {
        if (ap.robot_path.count == 0 && !b->finished)
            note_no_lines(b, ap.next_pick_segment);
        stand_braking(b);
        return;
    }
    const double t = now * kTick, start = race_clock.start_tick * kTick;
    if (start_procedure(b, t, start))
        return;
    if (ap.recovery_state == 0) {
        autopilot_drive(b);
        return;
    }
    recovery(b, now);
}
