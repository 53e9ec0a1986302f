#include "autopilot/robot_drive.h"

#include <cmath>

#include "autopilot/autopilot_drive.h"
#include "autopilot/lines_store.h"
#include "autopilot/robot_hooks.h"
#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/line_sample.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/steering.h"
#include "track/ground.h"

namespace {

const float kG = 32.0f;
const float kPi = 3.14159265f;
const int kTicksPerSecond = 128;
const float kSampleSeconds = 0.25f;  // racing-line samples are this far apart
const float kUpright = 1e6f;         // the turn radius of a bike that does not lean

bool crashed(const bike* b) { return b->crash_timer > 0; }

const line_sample* samples(const bike* b) { return (const line_sample*)b->ap.robot_path.data; }

int clamp_index(const bike* b, int i)
{
    const int n = b->ap.robot_path.count;
    return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

v3 sample_pos(const line_sample& s) { return {s.x, s.y, s.z}; }

v3 path_point(const bike* b, int i) { return sample_pos(samples(b)[clamp_index(b, i)]); }

float path_speed(const bike* b, int i) { return std::fabs(samples(b)[clamp_index(b, i)].speed); }

// The path at a fractional index, between neighbouring samples.
v3 path_at(const bike* b, float a)
{
    const int i = (int)std::floor(a);
    const float u = a - (float)i;
    const v3 p = path_point(b, i), q = path_point(b, i + 1);
    return p + (q - p) * u;
}

v3 flat(v3 a) { return {a.x, 0, a.z}; }

// Whether another rider is within r ft.
bool rider_near(const bike* b, v3 P, float r)
{
    if (!autopilot_riders.slot_bike)
        return false;
    for (int slot = 0; slot < autopilot_riders.slots; slot++) {
        const bike* o = autopilot_riders.slot_bike(slot);
        if (o && o != b && len2(flat(body_pos(o->bodies[BIKE_FRAME]) - P)) < r * r)
            return true;
    }
    return false;
}

// A robot heading across its path, far from it (stood crossways in a turn
// and riding off, or knocked wide), has the path's crossing of its forward
// plane run away along the path as it rides on: the target ran 100 ft on
// round the turn and the robot rode a wide arc out over the grass at full
// speed. Well off the path it aims a few samples past the sample nearest it.
v3 rejoin_target(const bike* b, float a, v3 target)
{
    const float far_off = 12;  // ft
    const v3 P = body_pos(b->bodies[BIKE_FRAME]);
    const float off = len(flat(path_at(b, a) - P));
    if (!(off > far_off))
        return target;
    const int ia = (int)a;
    int near = ia;
    float near_d = off;
    for (int i = ia > 40 ? ia - 40 : 0; i <= ia; i++) {
        const float d = len(flat(path_point(b, i) - P));
        if (d < near_d) {
            near_d = d;
            near = i;
        }
    }
    if (!(near_d + 4 < off))
        return target;
    // Heading along the path, as in a crowd spread over a wide start, the
    // target stays: aiming back at the line there pushed riders together.
    // Heading away from it though (more than 14 degrees), over 8 ft off it
    // and with no rider within 15 ft, the target ran on ahead as fast as the
    // robot rode, and it rode on beside the course over the grass.
    const v3 h = flat(body_lin_vel(b->bodies[BIKE_FRAME])), d = flat(path_point(b, near + 1) - path_point(b, near));
    const v3 out = flat(P - path_point(b, near));
    const bool away = near_d > 8 && dot(h, out) > 0.25f * len(h) * len(out) && !rider_near(b, P, 15);
    if (dot(h, d) >= 0.7f * len(h) * len(d) && !away)
        return target;
    return path_point(b, near + 3);
}

// Off its line a robot still took the line's speed, and at 40 ft/s aiming
// back at a target well to its side it ran wide off the course. Off the
// line its speed is held to what turns onto the circle through the target
// at a moderate lean; riding along the line the circle is the line's own
// and the line's speed stands.
float off_line_speed_cap(const bike* b, float a, v3 target, float load, float s)
{
    const float off_line = 10, lean = 0.7f;  // ft, rad
    const v3 P = body_pos(b->bodies[BIKE_FRAME]);
    if (!(len(flat(path_at(b, a) - P)) > off_line))
        return s;
    const v3 h = flat(body_lin_vel(b->bodies[BIKE_FRAME])), d = flat(target - P);
    const float hl = len(h), dl = len(d);
    if (!(hl > 1 && dl > 1))
        return s;
    const float cross = std::fabs(h.x * d.z - h.z * d.x) / (hl * dl);
    const float ahead = dot(h, d) / (hl * dl);
    // Behind the rider: the tightest turn's circle.
    const float r = ahead > 0 ? dl / (2 * std::fmax(cross, 1e-3f)) : dl / 2;
    const float cap = std::sqrt(kG * load * std::tan(lean) * r);
    return cap < s ? cap : s;
}

// The first sample from ia up to 20 on whose neighbour is airborne too: the
// next jump, -1 for none.
int next_jump(const bike* b, int ia)
{
    const int n = b->ap.robot_path.count;
    const int end = ia + 20 < n ? ia + 20 : n;
    const line_sample* s = samples(b);
    for (int i = ia < 0 ? 0 : ia; i < end - 1; i++)
        if (s[i].speed < 0 && s[i + 1].speed < 0)
            return i;
    return -1;
}

// Vertical force on a wheel from its ground contact in the last step.
float wheel_load(const wheel_contact& w)
{
    if (!(w.contact.depth > 0))
        return 0;
    const float f = (float)w.contact.feedback.f1[1];
    return std::isfinite(f) ? f : 0;
}

float first_friction(const ground* g, float x, float z)
{
    int t = ground_tile_at(g, x, z);
    if (t < 0 || t >= TILE_TYPE_MAX)
        t = 0;
    return g->friction_value[t][0];
}

}  // namespace

autopilot_vframe autopilot_velocity_frame(v3 v)
{
    autopilot_vframe f;
    const float l = len(v);
    f.z = l > 0 && std::isfinite(l) ? v * (-1.0f / l) : v3{0, 0, 1};
    f.y = {0, 1, 0};
    f.x = {f.z.z, 0, -f.z.x};
    return f;
}

float autopilot_current_radius(float v, float load, float lean)
{
    const float den = kG * load * std::tan(lean);
    if (!(std::fabs(den) > 1e-9f))
        return v > 0 ? kUpright : 0.0f;  // upright: no turning circle; at rest nothing to turn
    const float r = -v * v / den;
    if (!std::isfinite(r))
        return kUpright;
    return clampf(r, -kUpright, kUpright);
}

float autopilot_time_to_jump(int jump, int ia, float distance, float v)
{
    if (jump < 0)
        return 1e6f;
    // At rest the jump is as far off as can be.
    if (!(v > 1e-3f))
        return 1e6f;
    return (float)(jump - ia) * kSampleSeconds + distance / v;
}

float autopilot_turn_radius_lf(float x, float l, float F)
{
    if (!(F > 0))
        return l >= 0 ? 10.0f : -10.0f;
    // The nearest point of the current turning circle (radius |x| about
    // lateral offset x, through the rider) to the target; the target is
    // pushed away from it, so the radius corrects more than the error.
    const float r = std::fabs(x);
    float ql = 0, qF = 0;
    const float dl = l - x, dF = F;
    const float dd = std::sqrt(dl * dl + dF * dF);
    if (dd > 0 && std::isfinite(dd)) {
        ql = x + r * dl / dd;
        qF = r * dF / dd;
    } else {
        ql = l;
        qF = F;
    }
    float lp = l + 2 * (l - ql), Fp = F + 2 * (F - qF);
    if (std::fabs(lp) < 1e-6f)
        lp = std::signbit(lp) ? -1e-6f : 1e-6f;
    const float R = (lp * lp + Fp * Fp) / (2 * lp);
    // A target deep inside the current circle was pushed past its centre,
    // and one abeam asked for the current turn, too wide to reach it: the
    // correction never falls short of the circle through the target.
    if (!(r > 0))
        return R;
    const float k_need = 2 * l / (l * l + F * F), k_now = 1 / x, k = 1 / R;
    if ((k - k_need) * (k_need - k_now) < 0 && std::fabs(k_need) > 1e-9f)
        return 1 / k_need;
    return R;
}

float autopilot_turn_radius(const bike* b, float x, v3 target, const autopilot_vframe& f)
{
    const v3 d = target - body_pos(b->bodies[BIKE_FRAME]);
    return autopilot_turn_radius_lf(x, dot(d, f.x), dot(d, -f.z));
}

void autopilot_box_corners(v3 out[4], v3 centre, const autopilot_vframe& f, float x0, float z0, float x1, float z1)
{
    const float a[4] = {x0, x0, x1, x1}, c[4] = {z0, z1, z1, z0};
    for (int k = 0; k < 4; k++)
        out[k] = centre + f.x * a[k] + f.z * c[k];
}

int autopilot_boxes_cross(const v3 a[4], const v3 b[4])
{
    for (int k = 0; k < 4; k++) {
        const float* p0 = &a[k].x;
        const float* p1 = &a[(k + 1) & 3].x;
        const float* q0 = &b[k].x;
        const float* q1 = &b[(k + 1) & 3].x;
        if (lines_straddle_xz(p0, p1, q0, q1) && lines_straddle_xz(q0, q1, p0, p1))
            return 1;
    }
    return 0;
}

int autopilot_in_lane_ahead(v3 P, const autopilot_vframe& f, float v, v3 other)
{
    const v3 d = flat(other - P);
    const float ahead = -dot(d, f.z), across = dot(d, f.x);
    return ahead > 0 && ahead <= 4 + v && std::fabs(across) <= 2;
}

const bike* autopilot_rider_to_follow(const bike* b)
{
    if (!autopilot_riders.slot_bike)
        return nullptr;
    const v3 P = body_pos(b->bodies[BIKE_FRAME]);
    const v3 vel = body_lin_vel(b->bodies[BIKE_FRAME]);
    const float v = len(vel);
    const autopilot_vframe f = autopilot_velocity_frame(vel);
    v3 mine[4];
    autopilot_box_corners(mine, {P.x, 0, P.z}, f, -2, -(4 + v), 2, 4);
    const v3 vh = v > 0 ? vel * (1 / v) : v3{0, 0, 0};
    const bike* follow = nullptr;
    float best = 1e30f;
    for (int slot = 0; slot < autopilot_riders.slots; slot++) {
        const bike* o = autopilot_riders.slot_bike(slot);
        if (!o || o == b)
            continue;
        const v3 op = body_pos(o->bodies[BIKE_FRAME]);
        const v3 ov = body_lin_vel(o->bodies[BIKE_FRAME]);
        const float os = len(ov);
        v3 theirs[4];
        autopilot_box_corners(theirs, {op.x, 0, op.z}, autopilot_velocity_frame(ov), -2, -(4 + os), 2, 4);
        // A rider straight ahead in our lane is followed too: on the same
        // heading the boxes' edges run side by side and never cross, and the
        // one behind would ride into the other's back.
        if (!autopilot_boxes_cross(mine, theirs) && !autopilot_in_lane_ahead(P, f, v, op))
            continue;
        const float d2 = len2(flat(op - P));
        const v3 oh = os > 0 ? ov * (1 / os) : v3{0, 0, 0};
        if (d2 < best && dot(op - P, vh + oh) > 0) {
            best = d2;
            follow = o;
        }
    }
    return follow;
}

float autopilot_follow_distance(float t)
{
    t = t < 100 ? t : 100;
    const float f = clampf((t - 3) / 2, 0, 1) * clampf((120 - t) / 100, 0, 1);
    return 12 + 8 * f;
}

float autopilot_follow_rule(float t, float d, float s_o, float v, float s, int* slowed)
{
    t = t < 100 ? t : 100;
    const float f = clampf((t - 3) / 2, 0, 1) * clampf((120 - t) / 100, 0, 1);
    const float keep = 12 + 8 * f;
    if (d >= keep) {
        if (s_o < s) {
            const float a = (v - s_o) / 5;  // seconds to match speeds at 5 ft/s^2
            const float g = d - (v * a - 2.5f * a * a) + s_o * a;
            if (g < keep) {
                const float k = clampf((keep - g) / 3, 0, 1);
                s = s + (s_o - s) * k;
                if (slowed)
                    *slowed = 1;
            }
        }
        return s;
    }
    const float cap = (1 - 0.25f * f) * s_o;
    return s < cap ? s : cap;
}

float autopilot_follow_speed_cap(bike* b, float turn_radius, const autopilot_vframe& f, float v, float s,
                                 const bike* other)
{
    const v3 P = body_pos(b->bodies[BIKE_FRAME]);
    const v3 O = body_pos(other->bodies[BIKE_FRAME]);
    const v3 vr = body_lin_vel(b->bodies[BIKE_FRAME]);
    const v3 vo = body_lin_vel(other->bodies[BIKE_FRAME]);
    const float d = len(O - P);
    const v3 C = P + f.x * turn_radius;
    const v3 D = O - C;
    const float dl = len(D);
    v3 w = vo;
    if (dl > 0 && std::isfinite(dl))
        w = vo - D * (dot(vo, D) / (dl * dl));
    const float s_o = dot(w, vr) > 0 ? len(w) : 0.0f;
    const float t = (float)((race_clock.tick - race_clock.start_tick) * sim_tick_length);
    int slowed = 0;
    const float out = autopilot_follow_rule(t, d, s_o, v, s, &slowed);
    if (slowed)
        for (int& id : b->ap.picked_ids)
            id = 0;  // this segment's time is not the line's own
    return out;
}

float autopilot_throttle_slew(float c, float previous, int limited_recently)
{
    const float step = 1.0f / 32;
    if (!limited_recently)
        return clampf(c, previous - step, 1);
    return clampf(c, 0, previous + step);
}

float autopilot_launch(bike* b, float x)
{
    float a = 4 * x;
    if (a > 1)
        a = 1;
    if (a >= 0.75f) {
        b->assist_flags |= BIKE_ASSIST_AUTO_SHIFT;
    } else {
        if (a < 0)
            a = 0;
        b->assist_flags &= (uint8_t)~BIKE_ASSIST_AUTO_SHIFT;
        b->inputs.gear = b->info.gear_ratios[1] > 0 ? 1 : 0;
    }
    const bool down = crashed(b);
    b->inputs.throttle = down ? 0 : 1;
    b->inputs.sit_dab = down ? 0 : 1 - a;
    b->inputs.clutch = clampf(a, 0, 1);
    b->inputs.front_brake = 0;
    b->inputs.rear_brake = 0;
    b->inputs.steer = 0;
    return b->inputs.clutch;
}

void autopilot_speed_control(bike* b, float v, float target)
{
    bike_inputs& in = b->inputs;
    const bool down = crashed(b);
    if (!(b->rear_contact.contact.depth > 0)) {
        // In the air: level the bike with the rear wheel's spin.
        in.front_brake = in.rear_brake = 0;
        const float yf = body_pos(b->bodies[BIKE_FRONT_WHEEL]).y;
        const float yr = body_pos(b->bodies[BIKE_REAR_WHEEL]).y;
        const dBodyID frame = b->bodies[BIKE_FRAME];
        const float wx = body_vector_from_world(frame, body_ang_vel(frame)).x;
        if ((yr <= yf || wx >= 0) && wx >= -kPi / 4) {
            in.throttle = 0;
            if (yr + 1 < yf && wx >= -kPi / 8) {
                in.rear_brake = 1;
                in.clutch = 0;
            } else {
                in.clutch = 0.125f;
            }
        } else {
            in.throttle = down ? 0 : 1;
            in.clutch = 0.125f;
        }
        return;
    }
    if (v < target - 1) {
        in.throttle = down ? 0 : 1;
        in.front_brake = in.rear_brake = 0;
    } else if (v < target) {
        in.throttle = down ? 0 : target - v;
        in.front_brake = in.rear_brake = 0;
    } else {
        in.throttle = 0;
        in.front_brake = in.rear_brake = clampf(v - target, 0, 1);
    }
    if (in.gear > 0) {
        in.clutch = 1;
    } else {
        const float rpm = b->engine_speed * 9.549296f;
        const float D = b->info.shift_rpm[0];
        in.clutch = clampf((rpm - (D - 1000)) / 1000, 0, 1);
    }
}

int autopilot_crossing_line(const bike* b, int ia)
{
    if (b->ap.robot_path.count <= 0)
        return 0;
    const v3 d = flat(path_point(b, ia + 1) - path_point(b, ia));
    const v3 h = flat(body_lin_vel(b->bodies[BIKE_FRAME]));
    const float dl = len(d), hl = len(h);
    const float off = len(flat(path_point(b, ia) - body_pos(b->bodies[BIKE_FRAME])));
    return dl > 0 && hl > 0 && dot(d, h) < 0.7f * dl * hl && off > 10;
}

void autopilot_drive(bike* b)
{
    autopilot_rider_state& ap = b->ap;
    if (race_clock.tick - ap.last_advance_tick > 3 * kTicksPerSecond) {
        ap.recovery_state = 3;
        return;
    }
    autopilot_drive_at(b, nullptr, 1e6f, true);
}

void autopilot_drive_at(bike* b, const v3* aim, float cap, bool keep_distance)
{
    autopilot_rider_state& ap = b->ap;
    const int now = race_clock.tick;
    const int count = ap.robot_path.count;
    if (count <= 0)
        return;
    bike_inputs& in = b->inputs;
    in.sit_dab = 0;

    const dBodyID frame = b->bodies[BIKE_FRAME];
    const v3 P = body_pos(frame);
    const v3 vel = body_lin_vel(frame);
    const float a = autopilot_path_index_ahead(b);
    const int ia = (int)a;
    const float v = len(vel);
    float s = path_speed(b, ia) + (path_speed(b, ia + 1) - path_speed(b, ia)) * (a - (float)ia);

    // The next jump and the time to it.
    const int jump = next_jump(b, ia);
    // Crossing its line instead of riding along it, a robot readied for the
    // jump ahead was held upright and rode straight on off the track.
    const float t_air = autopilot_crossing_line(b, ia) ? 1e6f
                                                       : autopilot_time_to_jump(jump, ia, len(path_point(b, ia) - P), v);

    const v3 w = body_vector_from_world(frame, body_ang_vel(frame));
    const float lean = bike_lean_angle(frame);
    const float c = (wheel_load(b->front_contact) + wheel_load(b->rear_contact)) / (kG * b->total_mass);
    const float L = std::fmax(c - 1, 1.0f);
    const float Rc = autopilot_current_radius(v, L, lean);
    float lambda = kPi / L;
    float G = 4;
    const autopilot_vframe f = autopilot_velocity_frame(vel);

    // Keep clear of the nearest rider ahead of us.
    if (const bike* follow = keep_distance ? autopilot_rider_to_follow(b) : nullptr)
        s = autopilot_follow_speed_cap(b, Rc, f, v, s, follow);

    // The target point.
    v3 target;
    if (ap.gates_passed == 0) {
        target = path_at(b, a + 4);
    } else {
        int n = 0;
        const int end = ia + 7 < count ? ia + 7 : count;
        for (int i = ia + 1; i < end; i++) {
            const v3 d = path_point(b, i) - P;
            const float ahead = dot(d, -f.z), lat = std::fabs(dot(d, f.x));
            if (!(lat <= 0.125f * ahead))
                break;
            n++;
        }
        const float k = clampf((20 - (float)n) / 17, 0, 1);
        G = 4 * k;
        lambda = k * lambda;
        if (t_air >= 2) {
            target = (n > 4 && std::fabs(lean) < kPi / 8) ? path_at(b, a + 3) : path_at(b, a + 2);
        } else {
            // Aim along the take-off from where the robot is.
            const float m = clampf(2 * (2 - t_air), 0, 1);
            const v3 s3 = path_point(b, ia + 3);
            const v3 along = P + path_point(b, jump + 3) - path_point(b, jump);
            target = s3 + (along - s3) * m;
        }
    }

    if (aim)
        target = *aim;
    else
        target = rejoin_target(b, a, target);
    s = off_line_speed_cap(b, a, target, L, s < cap ? s : cap);
    float Rt = autopilot_turn_radius(b, Rc, target, f);
    if (!(std::fabs(Rt) > 1e-6f))
        Rt = std::signbit(Rt) ? -1e-6f : 1e-6f;
    float phi = std::atan2(-v * v / Rt, kG * L);
    if (!std::isfinite(phi))
        phi = 0;

    // What the bank and the grip allow, along the next second and just
    // ahead of the front wheel.
    const ground* g = current_ground;
    const float phi0 = phi;
    if (g && g->heights) {
        const dBodyID fw = b->bodies[BIKE_FRONT_WHEEL];
        const v3 ahead = body_pos(fw) + body_lin_vel(fw) * 0.25f;
        for (int q = 0; q < 6; q++) {
            const v3 at = q < 5 ? path_point(b, ia + 4 - q) : ahead;
            if (!v3_finite(at))
                continue;
            float nw[3];
            terrain_normal_at(g, at.x, at.z, nw);
            const v3 n = body_vector_from_world(frame, v3_of(nw));
            const float bank = lean - std::atan2(n.x, n.y);
            const float ml = std::fmin(std::atan(first_friction(g, at.x, at.z)), 3 * kPi / 8);
            phi = clampf(phi, bank - ml, bank + ml);
        }
    }
    if (phi != phi0) {
        const float cap = std::sqrt(std::tan(std::fabs(phi)) * L * std::fabs(Rt) * kG);
        if (cap < s)
            s = cap;
        ap.last_lean_limit_tick = now;
    }

    float sliding = len(v3_of(b->front_contact.contact.velocity));
    if (!std::isfinite(sliding))
        sliding = 0;
    float sigma = clampf(1 - sliding / 16, 0, 1);
    if (v < 7.5f) {
        phi = 0;
        sigma = 1;
    } else if (v < 10) {
        const float k = clampf((v - 7.5f) * 0.4f, 0, 1);
        phi = k * phi;
        sigma = 1 - (1 - sigma) * k;
    }

    if (t_air < 3) {
        // Ready for the jump: full throttle, speed kept, the bike upright.
        const float k = clampf((3 - t_air) / 2, 0, 1);
        sigma = sigma + (1 - sigma) * k;
        s = s + (std::fmax(v, path_speed(b, ia) + 2) - s) * k;
        const float lim = kPi / 2 - (7 * kPi / 16) * k;
        phi = clampf(phi, -lim, lim);
        lambda = lambda + (kPi / 8 - lambda) * clampf((3 - t_air) / 3, 0, 1);
    }

    // Roll rate toward the desired lean, faster back toward upright.
    const float e = G * (phi - lean);
    if ((lean >= 0 && e < 0) || (lean < 0 && e >= 0))
        lambda *= 2;
    const float rho = clampf(e, -lambda, lambda);
    const float delta = clampf(rho - w.z, -0.125f, 0.125f);
    const float U = 4 * (w.z - (rho - delta));

    const float B = bike_steer_servo(b, bike_steer_angle(b));
    float steer = B;
    if (b->front_contact.contact.depth > 0) {
        const float k = clampf((4 - sliding) / 4, 0, 1);
        steer = B + (U - B) * k;
    }
    in.steer = std::isfinite(steer) ? clampf(steer, -1, 1) : 0.0f;

    autopilot_speed_control(b, v, std::isfinite(s) ? s : 0.0f);

    const float cmd = sigma * in.throttle;
    const int recent = now - ap.last_lean_limit_tick < kTicksPerSecond / 8;
    float th = autopilot_throttle_slew(cmd, ap.previous_throttle, recent);
    ap.previous_throttle = th;
    if (crashed(b))
        th = 0;
    in.throttle = clampf(th, 0, 1);
}
