// rv_linesgen: racing lines for a track, made from its design's course.
//
//   rv_linesgen [DESIGN] OUTPUT_FOLDER [--name NAME] [--learned FOLDER]
//
// The track folder "@NAME" (NAME defaults to the output folder's name) must
// be reachable as data with its ground and "timing_gates". Without a design
// (or with one that has no "point" lines) the course is found along the
// strip of the tile types the checkpoints stand on, from each checkpoint of
// the lap to the next (tools/linesgen_course.h). For each robot
// skill the tool rides the course several ways (inside, middle, outside and
// two lanes, and from spread-out start positions) on a speed profile a
// rider could ride, hands every ride tick by tick to the game's own gate
// progress as a human rider, so the game's learner cuts and times the
// lines, and writes "lines_novice", "lines_amateur" and "lines_expert" into
// OUTPUT_FOLDER. Each file is read back with the game's reader; a file that
// would leave a segment without lines is refused, and then none of the
// three is written. The same inputs always give the same files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "autopilot/gate_progress.h"
#include "autopilot/lines_file.h"
#include "autopilot/lines_store.h"
#include "bike/bike.h"
#include "bike/bike_info.h"
#include "bike/line_sample.h"
#include "bike/sim_clock.h"
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/file_set.h"
#include "foundation/util_array.h"
#include "track/ground.h"
#include "track/timing_gates.h"
#include "tools/linesgen_course.h"
#include "tools/track_design.h"

namespace {

const float G = 32.0f;             // ft/s^2
const float TICK = 1.0f / 128;
const int WAIT_TICKS = 14 * 128;   // the gate drops 13 to 15 s after a restart
const float FRONT_WHEEL = 2.4f;    // ahead of the frame, ft

struct skill {
    const char* file;
    float top;    // ft/s
    float accel;  // ft/s^2
    float brake;
    float grip;   // share of the ground's friction used in turns
};
const skill SKILLS[LINES_SKILLS] = {
    {"lines_novice", 46, 9, 12, 0.70f},
    {"lines_amateur", 56, 11, 15, 0.82f},
    {"lines_expert", 66, 13, 18, 0.92f},
};

// How a ride sits across the course: a share of the usable half width,
// toward the inside of turns (turning) or to the left (lane).
struct variant {
    float turning, lane;
};
const variant MIDDLE = {0, 0}, INSIDE = {0.65f, 0}, OUTSIDE = {-0.65f, 0};
const variant RIDES[] = {MIDDLE, INSIDE, OUTSIDE, {0, 0.4f}, {0, -0.4f}};
const variant START_RIDES[] = {INSIDE, MIDDLE, OUTSIDE};
const char* const START_NAMES[] = {"inside", "middle", "outside"};
// Start lines from this many places across the grid: with the five course
// rides 41 lines, within the 43 a first-lap row keeps.
const int START_SLOTS = 12;
// The tightest radius a ride's inside line is given in a turn, ft.
const float INSIDE_RADIUS = 24.0f;
// Over this far from the gate a start line keeps its share of the width,
// then takes its ride's place.
const float START_LANE = 300.0f;
// Feet across the course per foot along it, at most, when a line changes
// its place.
const float LANE_SLOPE = 0.3f;
// The tightest radius a change of place across the course may bend a line
// to, ft.
const float EASE_RADIUS = 40.0f;
// Only where the course is this wide either side of its middle (less 4 ft),
// ft: on a narrow one the line has no room to swing and stays in its lane.
const float EASE_HALF_WIDTH = 26.0f;

// The curvature (left positive) of the circle through three points in x/z
// taken in riding order; 0 where two of them meet. Left of the riding
// direction t is (t_z, -t_x): a left turn has a negative cross product.
float three_point_curvature(float ax, float az, float bx, float bz, float ex, float ez)
{
    const float abx = bx - ax, abz = bz - az, bex = ex - bx, bez = ez - bz;
    const float cross = abx * bez - abz * bex;
    const float la = std::hypot(abx, abz), lb = std::hypot(bex, bez), lc = std::hypot(ex - ax, ez - az);
    return la > 0 && lb > 0 && lc > 0 ? -2 * cross / (la * lb * lc) : 0.0f;
}

float smooth01(float t)
{
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

struct point {
    float x, z;
    float y;     // frame height (ground + frame height)
    float u;     // arc length along this path
    float kappa; // signed curvature, > 0 turning left
    float mu;    // first friction value of the ground here
    float cap;   // speed limit of the skill
    float v;     // planned speed
};

struct generator {
    track_design d;
    std::string name, out;
    ground* g = current_ground;
    float frame_height = 2.0f;
    std::vector<float> width;  // course width per centreline sample
    std::vector<float> side;   // -1..1: toward the inside of the turn ahead is left (+)
    std::vector<float> curv;   // curvature (left +) averaged over 10 ft each way
    int start_index = 0;       // centreline sample of the start gate line
    std::vector<float> jump_lips;  // centreline arc lengths of double take-offs
    std::vector<float> jump_peaks; // and of their landing peaks
    int problems = 0;
    std::vector<int> first_ride;   // the first ride's gate ticks, for the refusals

    int K() const { return (int)d.centreline.size(); }
    const design_sample& c(int i) const { return d.centreline[((i % K()) + K()) % K()]; }

    void prepare()
    {
        width = design_course_widths(d);
        const int k = K();
        // Curvature (left positive) of the centreline, averaged over 25 ft
        // each way: which side of the course is the inside.
        std::vector<float> kap(k);
        for (int i = 0; i < k; i++) {
            const design_sample &a = c(i - 10), &b = c(i + 10);
            const float lx = c(i).tz, lz = -c(i).tx;
            kap[i] = ((b.tx - a.tx) * lx + (b.tz - a.tz) * lz) / 10.0f;
        }
        curv.assign(k, 0);
        for (int i = 0; i < k; i++) {
            double m = 0;
            for (int q = -20; q <= 20; q++)
                m += kap[(((i + q) % k) + k) % k];
            curv[i] = (float)(m / 41);
        }
        side.assign(k, 0);
        const int half = 50;
        double sum = 0;
        for (int q = -half; q <= half; q++)
            sum += kap[((q % k) + k) % k];
        for (int i = 0; i < k; i++) {
            const float avg = (float)(sum / (2 * half + 1));
            side[i] = std::fmax(-1.0f, std::fmin(1.0f, avg * 40.0f));
            sum += kap[(i + half + 1) % k] - kap[((i - half) % k + k) % k];
        }
        // The start: the centreline sample nearest the middle of the grid.
        const track_gates_state& t = track_gates;
        float sx = 0, sz = 0;
        for (int i = 0; i < t.start_count; i++) {
            sx += t.start_pos[i][0] / t.start_count;
            sz += t.start_pos[i][2] / t.start_count;
        }
        float best = 1e30f;
        for (int i = 0; i < k; i++) {
            const float dd = std::hypot(c(i).x - sx, c(i).z - sz);
            if (dd < best) {
                best = dd;
                start_index = i;
            }
        }
        for (const design_record& r : d.records) {
            if (r.keyword != "jump")
                continue;
            float at;
            auto it = r.named.find("at");
            if (it == r.named.end() || !design_position(d, it->second, &at))
                continue;
            const float up = design_number(r, "up", 14), back = design_number(r, "back", 5);
            const float gap = design_number(r, "gap", 20), face = design_number(r, "face", 5);
            jump_lips.push_back(at + up);
            jump_peaks.push_back(at + up + back + gap + face);
        }
    }

    // The lateral offset (left positive) of a ride at centreline sample i.
    float offset(const variant& v, int i) const
    {
        const int w = ((i % K()) + K()) % K();
        const float o = half_width(i) * (v.turning * side[w] + v.lane);
        // Toward the inside of a tight turn no closer to its middle than
        // INSIDE_RADIUS: an offset past the turn's own radius folds the
        // line back on itself, and its speed falls to a crawl there.
        if (o * curv[w] > 0) {
            const float room = inside_room(w);
            return std::fmax(-room, std::fmin(room, o));
        }
        return o;
    }

    // How far from the middle toward the inside a line may lie at wrapped
    // centreline sample w.
    float inside_room(int w) const
    {
        return std::fmax(0.0f, 1 / std::fmax(std::fabs(curv[w]), 1e-6f) - INSIDE_RADIUS);
    }

    // A ride's place across the course (off[j] at centreline sample
    // start_index + j, 0.5 ft apart) changes by at most LANE_SLOPE ft per
    // ft: where the inside of the next turn changes sides on a wide stretch
    // (the last turn onto the start straight) it would swing by most of
    // the width within a few bike lengths, and the line would kink into a
    // crawl. The mean of the limit taken forward and backward keeps the
    // swing centred. Then the inside limit again, spread at the same slope
    // (so it adds no kink of its own): smoothing and the swing pull the
    // neighbours' places into a tight turn.
    void limit_lane_changes(std::vector<float>& off) const
    {
        const int n = (int)off.size();
        const float step = LANE_SLOPE * 0.5f;
        std::vector<float> fw(off), bw(off);
        for (int j = 1; j < n; j++)
            fw[j] = std::fmax(fw[j - 1] - step, std::fmin(fw[j - 1] + step, fw[j]));
        for (int j = n - 2; j >= 0; j--)
            bw[j] = std::fmax(bw[j + 1] - step, std::fmin(bw[j + 1] + step, bw[j]));
        std::vector<float> hi(n, 1e9f), lo(n, -1e9f);
        for (int j = 0; j < n; j++) {
            const int w = (((start_index + j) % K()) + K()) % K();
            const float k = curv[w], room = inside_room(w);
            if (k > 0)
                hi[j] = room;
            else if (k < 0)
                lo[j] = -room;
        }
        for (int pass = 0; pass < 2; pass++)
            for (int q = 1; q < n; q++) {
                const int j = pass ? n - 1 - q : q, i = pass ? j + 1 : j - 1;
                hi[j] = std::fmin(hi[j], hi[i] + step);
                lo[j] = std::fmax(lo[j], lo[i] - step);
            }
        for (int j = 0; j < n; j++)
            off[j] = std::fmax(lo[j], std::fmin(hi[j], (fw[j] + bw[j]) / 2));
    }

    // Where the line turns tighter than EASE_RADIUS because its place
    // across the course changes (the inside of a hairpin's exit, where the
    // course widens onto the start straight), its place is eased toward
    // its neighbours' over 10 ft each way until it does not: the line had
    // a corner there that the riders took at a crawl, one behind another.
    // A constant place on a tight turn of the course is left as it is.
    void ease_tight_corners(std::vector<float>& off) const
    {
        const int n = (int)off.size();
        auto pos = [&](int j, float& x, float& z) {
            const design_sample& q = c(start_index + j);
            x = q.x + off[j] * q.tz;
            z = q.z - off[j] * q.tx;
        };
        std::vector<float> next(off);
        for (int pass = 0; pass < 200; pass++) {
            int eased = 0;
            for (int j = 20; j + 20 < n; j++) {
                float ax, az, bx, bz, ex, ez;
                pos(j - 20, ax, az);
                pos(j, bx, bz);
                pos(j + 20, ex, ez);
                const float k = std::fabs(three_point_curvature(ax, az, bx, bz, ex, ez));
                const int w = (((start_index + j) % K()) + K()) % K();
                if (k * EASE_RADIUS <= 1 || k <= 1.5f * std::fabs(curv[w]) || half_width(w) < EASE_HALF_WIDTH)
                    continue;
                double m = 0;
                for (int q = j - 20; q <= j + 20; q++)
                    m += off[q];
                next[j] = 0.5f * off[j] + 0.5f * (float)(m / 41);
                eased++;
            }
            off = next;
            if (!eased)
                break;
        }
    }

    float half_width(int i) const { return std::fmax(1.0f, width[((i % K()) + K()) % K()] / 2 - 4.0f); }

    float height(float x, float z) const { return terrain_smoothed_height(g, x, z, 1.5f); }

    // The ride's path from the start over `laps` laps, every 0.5 ft of
    // centreline; from `start_offset` at the grid into the variant's place
    // over the first START_LANE ft.
    std::vector<point> path(const variant& v, float start_offset, float laps, const skill& sk) const
    {
        const int n = (int)(laps * K());
        std::vector<float> off(n);
        // The grid's lanes narrow with the course: a full gate spread across
        // the start straight does not squeeze into one line at once.
        const float half0 = half_width(start_index);
        for (int j = 0; j < n; j++) {
            const float b = smooth01((float)j * 0.5f / START_LANE);
            const float lane = start_offset * std::fmin(1.0f, half_width(start_index + j) / half0);
            off[j] = lane * (1 - b) + offset(v, start_index + j) * b;
        }
        // Smoothed over 15 ft each way: no kinks where the width changes.
        std::vector<float> sm(n);
        for (int j = 0; j < n; j++) {
            double s = 0;
            int cnt = 0;
            for (int q = j - 30; q <= j + 30; q++) {
                if (q < 0 || q >= n)
                    continue;
                s += off[q];
                cnt++;
            }
            sm[j] = (float)(s / cnt);
        }
        limit_lane_changes(sm);
        ease_tight_corners(sm);
        std::vector<point> p(n);
        for (int j = 0; j < n; j++) {
            const design_sample& q = c(start_index + j);
            p[j].x = q.x + sm[j] * q.tz;
            p[j].z = q.z - sm[j] * q.tx;
            p[j].y = height(p[j].x, p[j].z) + frame_height;
            p[j].u = j == 0 ? 0 : p[j - 1].u + std::hypot(p[j].x - p[j - 1].x, p[j].z - p[j - 1].z);
            p[j].mu = tile_friction_at(g, ground_tile_at(g, p[j].x, p[j].z), 0.0f);
        }
        // Curvature of the path itself from points 10 ft either side: the
        // place across the course follows the turn's radius where the inside
        // is limited, and over a shorter span its small wiggles read as
        // corners a rider would ride straight through.
        for (int j = 0; j < n; j++) {
            const point &a = p[j < 20 ? 0 : j - 20], &b = p[j], &e = p[j + 20 < n ? j + 20 : n - 1];
            p[j].kappa = three_point_curvature(a.x, a.z, b.x, b.z, e.x, e.z);
        }
        plan_with_flights(p, sk);
        return p;
    }

    void plan_speed(std::vector<point>& p, const skill& sk, const std::vector<char>& air) const
    {
        const int n = (int)p.size();
        for (point& q : p) {
            const float k = std::fmax(std::fabs(q.kappa), 1e-4f);
            q.cap = std::fmin(sk.top, std::sqrt(sk.grip * q.mu * G / k));
        }
        // Doubles: at least the speed that clears the gap at the lip.
        for (size_t f = 0; f < jump_lips.size(); f++) {
            const float need = clearing_speed(p, f);
            for (int j = 0; j < n; j++) {
                const float s = std::fmod(p[j].u, d.length);
                const float before = std::fmod(jump_lips[f] - s + 2 * d.length, d.length);
                if (before < 30.0f)
                    p[j].cap = std::fmax(p[j].cap, need);
            }
        }
        p[0].v = 0;
        for (int j = 1; j < n; j++) {
            const float ds = p[j].u - p[j - 1].u;
            p[j].v = std::fmin(p[j].cap, std::sqrt(p[j - 1].v * p[j - 1].v + 2 * sk.accel * ds));
        }
        for (int j = n - 2; j >= 0; j--) {
            const float ds = p[j + 1].u - p[j].u;
            const float brake = air[j] ? 0.0f : sk.brake;
            p[j].v = std::fmin(p[j].v, std::sqrt(p[j + 1].v * p[j + 1].v + 2 * brake * ds));
        }
    }

    // Index of the path point at arc length u (the last one before it).
    static int at_u(const std::vector<point>& p, float u, int hint)
    {
        int j = hint;
        while (j + 1 < (int)p.size() && p[j + 1].u <= u)
            j++;
        return j;
    }

    // The smallest take-off speed whose flight from the lip of double f
    // lands past its landing peak (on the middle line's ground).
    float clearing_speed(const std::vector<point>& p, size_t f) const
    {
        int lip = -1;
        for (int j = 0; j < (int)p.size() && lip < 0; j++) {
            const float s = std::fmod(p[j].u, d.length);
            if (std::fabs(s - jump_lips[f]) < 1.0f)
                lip = j;
        }
        if (lip < 2 || lip + 200 >= (int)p.size())
            return 0;
        const float slope = (p[lip].y - p[lip - 2].y) / std::fmax(p[lip].u - p[lip - 2].u, 0.1f);
        const float dist = jump_peaks[f] - jump_lips[f];
        for (float v = 20; v < 90; v += 0.5f) {
            const float c = 1 / std::sqrt(1 + slope * slope);
            const float vh = v * c, vy0 = v * slope * c;
            // Flight until the rider comes down onto the ground again.
            for (float t = 0.02f; t < 4; t += 0.01f) {
                const float u = p[lip].u + vh * t;
                const int j = at_u(p, u, lip);
                const float y = p[lip].y + vy0 * t - G * t * t / 2;
                if (y <= p[j].y) {
                    if (u - p[lip].u >= dist + 3)
                        return v;
                    break;
                }
            }
        }
        return 0;
    }

    // The rider's motion along a path, one tick at a time.
    struct motion {
        float u = 0, v = 0, y = 0, vy = 0;
        bool air = false;
        int j = 0;
    };

    // One tick; false at the end of the path.
    static bool advance(motion& m, const std::vector<point>& p, const skill& sk)
    {
        const int n = (int)p.size();
        m.j = at_u(p, m.u, m.j);
        if (m.j + 1 >= n)
            return false;
        // Toward the planned speed just ahead, as fast as the engine and
        // the brakes allow; no change in the air.
        const float plan = p[m.j + 1].v;
        if (!m.air)
            m.v = m.v < plan ? std::fmin(plan, m.v + sk.accel * TICK) : std::fmax(plan, m.v - sk.brake * TICK);
        m.v = std::fmax(m.v, sk.accel * TICK);  // the first tick off the line
        const float un = m.u + m.v * TICK;
        const int k = at_u(p, un, m.j);
        const float yg = ground_y(p, k, un);
        if (m.air) {
            m.vy -= G * TICK;
            m.y += m.vy * TICK;
            if (m.y <= yg) {
                m.air = false;
                m.y = yg;
                m.vy = 0;
            }
        } else {
            const float vyg = (yg - m.y) / TICK;
            // The ground falls away faster than gravity pulls: off it.
            if (vyg < m.vy - G * TICK - 0.5f) {
                m.air = true;
                m.vy -= G * TICK;
                m.y += m.vy * TICK;
            } else {
                m.vy = vyg;
                m.y = yg;
            }
        }
        m.u = un;
        m.j = k;
        return true;
    }

    // Off the ground by more than a hop.
    static bool flying(const motion& m, const std::vector<point>& p)
    {
        return m.air && m.y - ground_y(p, m.j, m.u) > 0.3f;
    }

    // Plans the speed, then again braking only where the wheels are on the
    // ground (nobody brakes in the air), twice, as the flights move.
    void plan_with_flights(std::vector<point>& p, const skill& sk) const
    {
        std::vector<char> air(p.size(), 0);
        for (int round = 0; round < 3; round++) {
            plan_speed(p, sk, air);
            std::fill(air.begin(), air.end(), 0);
            motion m;
            m.y = p[0].y;
            while (advance(m, p, sk))
                if (m.air)
                    air[m.j] = 1;
        }
    }

    // Rides the path tick by tick through gate progress, from a standing
    // start behind the gate, until `want` gates are passed. Fails (1) when
    // the ride misses a gate, with why in *said.
    int ride(bike* b, const std::vector<point>& p, const skill& sk, int want, const std::string& what,
             std::string* said)
    {
        reset_progress(b);
        motion m;
        m.y = p[0].y;
        // How near the ride came to the gate it was due at, and whether it
        // went through its circle.
        // Per gate over the whole ride: gate progress can step back to a
        // skipped gate, and a gate's nearest pass may lie before that.
        std::vector<float> nearest(want + 1, 1e30f);
        std::vector<char> through(want + 1, 0);
        for (int tick = 0;; tick++) {
            race_clock.tick = tick;
            if (tick >= WAIT_TICKS && !advance(m, p, sk))
                break;
            place(b, p, m.j, m.u, m.y, tick >= WAIT_TICKS ? m.v : 0.0f, m.vy, flying(m, p));
            autopilot_gate_progress(b);
            if (b->ap.gates_passed >= want) {
                keep_first_ride(b);
                return 0;
            }
            const int due = b->ap.gates_passed;
            const checkpoint& c = track_gates.checkpoints[track_gate_checkpoint(due)];
            const dReal* w = dBodyGetPosition(b->bodies[BIKE_FRONT_WHEEL]);
            nearest[due] = std::fmin(nearest[due], std::hypot((float)w[0] - c.centre[0], (float)w[2] - c.centre[2]));
            through[due] = through[due] || track_checkpoint_passed(&c, (float)w[0], (float)w[1], (float)w[2]);
        }
        keep_first_ride(b);
        const int g = b->ap.gates_passed, cp = track_gate_checkpoint(g);
        const checkpoint& c = track_gates.checkpoints[cp];
        char why[256];
        if (through[g])
            snprintf(why, sizeof why,
                     "the ride goes through its circle, but the gate is not taken there (the lap's gates before "
                     "it not ridden, or more than two gates ahead)");
        else if (nearest[g] <= c.radius)
            snprintf(why, sizeof why,
                     "the ride reaches its circle only before the centre, against the gate's direction (x %.2f, "
                     "z %.2f)",
                     c.direction[0], c.direction[2]);
        else
            snprintf(why, sizeof why,
                     "the ride comes no nearer than %.1f ft to its centre at x %.1f, z %.1f (the circle's radius "
                     "%.1f ft)",
                     nearest[g], c.centre[0], c.centre[2], c.radius);
        char text[640];
        snprintf(text, sizeof text,
                 "the %s takes %d of the %d gates it rides for (counted from the grid over the race, from 0): gate "
                 "%d (checkpoint %d, line segment %d) missed: %s",
                 what.c_str(), g, want, g, cp, autopilot_segment_index(g), why);
        *said = text;
        return 1;
    }

    void keep_first_ride(const bike* b)
    {
        if (!first_ride.empty())
            return;
        for (int n = 0; n < b->ap.gates_passed; n++)
            first_ride.push_back(autopilot_gate_tick(b, n));
        if (first_ride.empty())
            first_ride.push_back(-1);
    }

    // Why no ride left a line for row `row`, from the first ride's gates.
    std::string no_line_reason(int row) const
    {
        std::vector<int> seg_gates;
        for (int g = 0; g < (int)first_ride.size(); g++)
            if (track_gate_entry(g) < TRACK_GATE_NO_SEGMENT)
                seg_gates.push_back(g);
        char text[512];
        // Where the segment's rides start: the grid or a gate.
        auto from_text = [](int gate) {
            char from[64];
            if (gate < 0)
                snprintf(from, sizeof from, "the grid");
            else
                snprintf(from, sizeof from, "gate %d (checkpoint %d)", gate, track_gate_checkpoint(gate));
            return std::string(from);
        };
        for (int sgm = 0; sgm + 1 < (int)seg_gates.size(); sgm++) {
            if (autopilot_segment_row(sgm) != row)
                continue;
            const int a0 = sgm == 0 ? -1 : seg_gates[sgm - 1], a1 = seg_gates[sgm], a2 = seg_gates[sgm + 1];
            for (int n = a0 < 0 ? 0 : a0; n <= a2; n++)
                if (first_ride[n] < 0) {
                    snprintf(text, sizeof text, "gate %d (checkpoint %d) is skipped by the rides", n,
                             track_gate_checkpoint(n));
                    return text;
                }
            const int t0 = a0 < 0 ? 0 : first_ride[a0], t1 = first_ride[a1];
            int samples = 0;
            for (int t = t0; t < t1; t++)
                samples += t % 32 == 0;
            if (samples == 0) {
                snprintf(text, sizeof text,
                         "the rides take it from %s to gate %d (checkpoint %d) in %d ticks, under the 0.25 s between "
                         "two samples of a line: those checkpoints stand too close",
                         from_text(a0).c_str(), a1, track_gate_checkpoint(a1), t1 - t0);
                return text;
            }
            snprintf(text, sizeof text,
                     "the game's learner kept none of the rides from %s to gate %d (checkpoint %d); "
                     "check that the lap's order (the \"firstlap:\" and \"normallap:\" lists) is the "
                     "order in which the course passes the checkpoints",
                     from_text(a0).c_str(), a1, track_gate_checkpoint(a1));
            return text;
        }
        return "the rides end before the gate where it is learned";
    }

    static float ground_y(const std::vector<point>& p, int j, float u)
    {
        const int k = j + 1 < (int)p.size() ? j + 1 : j;
        const float f = (u - p[j].u) / std::fmax(p[k].u - p[j].u, 1e-3f);
        return p[j].y + (p[k].y - p[j].y) * f;
    }

    void place(bike* b, const std::vector<point>& p, int j, float u, float y, float v, float vy, bool air) const
    {
        const int k = j + 1 < (int)p.size() ? j + 1 : j;
        const float f = (u - p[j].u) / std::fmax(p[k].u - p[j].u, 1e-3f);
        const float x = p[j].x + (p[k].x - p[j].x) * f, z = p[j].z + (p[k].z - p[j].z) * f;
        const int a = j > 0 ? j - 1 : 0, e = j + 2 < (int)p.size() ? j + 2 : (int)p.size() - 1;
        float tx = p[e].x - p[a].x, tz = p[e].z - p[a].z;
        const float tl = std::hypot(tx, tz);
        tx = tl > 0 ? tx / tl : 1;
        tz = tl > 0 ? tz / tl : 0;
        // The frame leans into the turn as v^2 / (g R) asks, as far as the
        // grip lets it.
        const float grip = std::atan(p[j].mu);
        const float lean = std::fmax(-grip, std::fmin(grip, std::atan(v * v * p[j].kappa / G)));
        dMatrix3 yaw, roll, R;
        dRFromAxisAndAngle(yaw, 0, 1, 0, std::atan2(-tx, -tz));
        dRFromAxisAndAngle(roll, 0, 0, 1, -lean);
        dMultiply0(R, yaw, roll, 3, 3, 3);
        dBodySetPosition(b->bodies[BIKE_FRAME], x, y, z);
        dBodySetRotation(b->bodies[BIKE_FRAME], R);
        dBodySetLinearVel(b->bodies[BIKE_FRAME], tx * v, vy, tz * v);
        dBodySetPosition(b->bodies[BIKE_FRONT_WHEEL], x + tx * FRONT_WHEEL, y, z + tz * FRONT_WHEEL);
        b->front_contact.contact.depth = air ? 0.0f : 0.1f;
        b->rear_contact.contact.depth = air ? 0.0f : 0.1f;
    }

    static void reset_progress(bike* b)
    {
        autopilot_rider_state& ap = b->ap;
        ap.gates_passed = 0;
        ap.gate_passages.count = ap.samples[0].count = ap.samples[1].count = 0;
        ap.invalid_bits = 0;
        b->finished = 0;
        b->stall_flag = 0;
    }

    // Every ride of one skill into the (empty) line table.
    int learn(bike* b, const skill& sk)
    {
        // Two laps and the lap's first segment gate after them, where the
        // second lap's last segment is taken.
        int want = track_gates.first_count + track_gates.lap_count;
        while (track_gate_entry(want) >= TRACK_GATE_NO_SEGMENT)
            want++;
        want++;
        int failed = 0, rides = 0;
        std::string first_miss, said;
        auto count = [&](int missed) {
            rides++;
            if (missed && !failed++)
                first_miss = said;
        };
        first_ride.clear();
        const float laps = 2.7f;
        const char* names[] = {"middle", "inside", "outside", "left lane", "right lane"};
        for (size_t k = 0; k < sizeof RIDES / sizeof RIDES[0]; k++) {
            const std::vector<point> p = path(RIDES[k], offset(RIDES[k], start_index), laps, sk);
            count(ride(b, p, sk, want, std::string(names[k]) + " ride over the laps", &said));
        }
        // The first segment from start positions across the grid: the ride
        // ends at the gate after the first segment's end, where the learner
        // takes it.
        const track_gates_state& t = track_gates;
        int second = -1;
        for (int gate = 0, seen = 0; gate < t.first_count + t.lap_count && second < 0; gate++)
            if (track_gate_entry(gate) < TRACK_GATE_NO_SEGMENT && ++seen == 2)
                second = gate;
        const design_sample& s0 = c(start_index);
        for (int k = 0; k < START_SLOTS && second >= 0 && t.start_count > 1; k++) {
            const int slot = (int)((float)k * (t.start_count - 1) / (START_SLOTS - 1) + 0.5f);
            const float o = (t.start_pos[slot][0] - s0.x) * s0.tz - (t.start_pos[slot][2] - s0.z) * s0.tx;
            for (size_t v = 0; v < sizeof START_RIDES / sizeof START_RIDES[0]; v++) {
                const std::string what =
                    "start ride from grid place " + std::to_string(slot) + " (" + START_NAMES[v] + ")";
                int missed = ride(b, path(START_RIDES[v], o, 1.0f, sk), sk, second + 1, what, &said);
                // With two gates a lap the gate it rides for can lie past
                // the grid again: on into the next lap.
                if (missed)
                    missed = ride(b, path(START_RIDES[v], o, 2.0f, sk), sk, second + 1, what, &said);
                count(missed);
            }
        }
        if (failed) {
            fprintf(stderr, "rv_linesgen: %s: %s: %s\n", name.c_str(), sk.file, first_miss.c_str());
            if (failed > 1)
                fprintf(stderr, "rv_linesgen: %s: %s: %d more of its %d rides miss a gate as well\n", name.c_str(),
                        sk.file, failed - 1, rides);
        }
        return failed > 0;
    }

    // Writes the table as a new file of the set and reads it back with the
    // game's reader; 1 when the file holds a line for every segment (the
    // caller commits the three files only when all are sound).
    int write_checked(file_set* set, const std::string& file)
    {
        const int rows = autopilot_segment_rows();
        std::vector<int> counts(rows);
        for (int r = 0; r < rows; r++) {
            const autopilot_line* s = autopilot_row_slots(r);
            for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++)
                counts[r] += s[k].sample_count > 0;
        }
        const std::string path = out + file;
        data_file* f = file_set_open(set, file.c_str());
        if (!f)
            return 0; // said
        int ok = file_set_close(set, file.c_str(), f, lines_write_table(f));
        const std::string temp = set->folder + set->files.back().temp;
        for (int i = 0; i < rows * TRACK_LINES_PER_SEGMENT; i++)
            track_line_reset(&track_gates.lines[i]);
        f = ok ? fs_open(temp.c_str(), "rb") : nullptr;
        const lines_read_result r = f ? lines_read_table(f) : LINES_READ_NO_HEADER;
        if (f)
            fs_close(f);
        ok = ok && r == LINES_READ_OK;
        for (int row = 0; row < rows && ok; row++) {
            int n = 0;
            const autopilot_line* s = autopilot_row_slots(row);
            for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++)
                n += s[k].sample_count > 0;
            if (counts[row] == 0) {
                fprintf(stderr, "rv_linesgen: %s: line segment %d has no line: %s\n", path.c_str(), row,
                        no_line_reason(row).c_str());
                ok = 0;
            } else if (n != counts[row]) {
                fprintf(stderr, "rv_linesgen: %s: line segment %d reads back %d of its %d lines\n", path.c_str(), row, n,
                        counts[row]);
                ok = 0;
            }
        }
        if (!ok) {
            fprintf(stderr, "rv_linesgen: %s refused\n", path.c_str());
        }
        return ok;
    }
};

// The measurements of a practice run ("--practice --learn" writes them
// into the user's copy of the lines files): per row, each line's samples'
// ends and its statistics, to give the same lines made again.
struct learned_line {
    int row, count;
    line_sample first, last;
    int tested, min1, min2, sum1, sum2, stalls;
};

std::vector<learned_line> read_learned(const std::string& path)
{
    std::vector<learned_line> out;
    data_file* f = fs_open(path.c_str(), "rb");
    if (!f)
        return out;
    const lines_read_result r = lines_read_table(f);
    fs_close(f);
    const int rows = autopilot_segment_rows();
    for (int row = 0; row < rows && r == LINES_READ_OK; row++) {
        const autopilot_line* s = autopilot_row_slots(row);
        for (int k = 0; k < TRACK_LINES_PER_SEGMENT; k++)
            if (s[k].sample_count > 0)
                out.push_back({row, s[k].sample_count, s[k].samples[0], s[k].samples[s[k].sample_count - 1],
                               s[k].tested, s[k].min1, s[k].min2, s[k].sum1, s[k].sum2, s[k].stalls});
    }
    if (r != LINES_READ_OK)
        fprintf(stderr, "rv_linesgen: %s does not fit this track; not used\n", path.c_str());
    for (int i = 0; i < rows * TRACK_LINES_PER_SEGMENT; i++)
        track_line_reset(&track_gates.lines[i]);
    return out;
}

bool same_place(const line_sample& a, const line_sample& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz < 1.0f / 16;
}

// Gives every made line that a practice run measured its measurements.
int apply_learned(const std::vector<learned_line>& learned)
{
    int n = 0;
    for (const learned_line& l : learned) {
        autopilot_line* s = autopilot_row_slots(l.row);
        for (int k = 0; s && k < TRACK_LINES_PER_SEGMENT; k++) {
            autopilot_line& m = s[k];
            if (m.sample_count != l.count || !same_place(m.samples[0], l.first) ||
                !same_place(m.samples[m.sample_count - 1], l.last))
                continue;
            m.tested = l.tested;
            m.min1 = l.min1;
            m.min2 = l.min2;
            m.sum1 = l.sum1;
            m.sum2 = l.sum2;
            m.stalls = l.stalls;
            n++;
            break;
        }
    }
    return n;
}

// A learned table kept out of track_gates while the next skill rides; it
// owns its slots' samples.
struct kept_table {
    std::vector<autopilot_line> slots;
    kept_table() = default;
    kept_table(const kept_table&) = delete;
    kept_table& operator=(const kept_table&) = delete;
    ~kept_table()
    {
        for (autopilot_line& l : slots)
            track_line_reset(&l);
    }
};

// Moves the table out of track_gates, leaving it empty.
void keep_table(kept_table* k)
{
    const int n = autopilot_segment_rows() * TRACK_LINES_PER_SEGMENT;
    k->slots.assign(track_gates.lines, track_gates.lines + n);
    for (int i = 0; i < n; i++) {
        track_gates.lines[i].samples = nullptr;
        track_line_reset(&track_gates.lines[i]);
    }
}

// Puts a kept table back in place of what track_gates holds.
void restore_table(kept_table* k)
{
    for (size_t i = 0; i < k->slots.size(); i++) {
        track_line_reset(&track_gates.lines[i]);
        track_gates.lines[i] = k->slots[i];
    }
    k->slots.clear();
}

// The bodies and progress arrays gate progress reads, nothing more.
struct rider {
    dWorldID world;
    bike* b;
    rider()
    {
        dInitODE2(0);
        world = dWorldCreate();
        b = (bike*)calloc(1, sizeof(bike));
        for (int i : {BIKE_FRAME, BIKE_FRONT_WHEEL, BIKE_REAR_WHEEL})
            b->bodies[i] = dBodyCreate(world);
        util_array_init(&b->ap.gate_passages, (int)sizeof(int));
        util_array_init(&b->ap.samples[0], (int)sizeof(line_sample));
        util_array_init(&b->ap.samples[1], (int)sizeof(line_sample));
        util_array_init(&b->ap.robot_path, (int)sizeof(line_sample));
    }
    ~rider()
    {
        util_array_free(&b->ap.gate_passages);
        util_array_free(&b->ap.samples[0]);
        util_array_free(&b->ap.samples[1]);
        util_array_free(&b->ap.robot_path);
        free(b);
        dWorldDestroy(world);
        dCloseODE();
    }
};

}  // namespace

namespace {

int make_lines(int argc, char** argv)
{
    std::string learned_dir, name;
    std::vector<std::string> places;  // [DESIGN] OUTPUT_FOLDER
    for (int i = 1; i < argc; i++) {
        const bool option = strncmp(argv[i], "--", 2) == 0;
        if (option && i + 1 < argc && strcmp(argv[i], "--learned") == 0) {
            learned_dir = argv[++i];
        } else if (option && i + 1 < argc && strcmp(argv[i], "--name") == 0) {
            name = argv[++i];
        } else if (option) {
            fprintf(stderr, "rv_linesgen: unknown option %s\n", argv[i]);
            return 2;
        } else {
            places.push_back(argv[i]);
        }
    }
    if (places.empty() || places.size() > 2) {
        fprintf(stderr, "usage: rv_linesgen [DESIGN] OUTPUT_FOLDER [--name NAME] [--learned FOLDER]\n");
        return 2;
    }
    generator gen;
    std::string error;
    const std::string design = places.size() == 2 ? places[0] : "";
    if (!design.empty() && std::filesystem::is_directory(design)) {
        fprintf(stderr, "rv_linesgen: %s is a folder, not a design: leave the design out to make the course from "
                        "the track's timing gates\n", design.c_str());
        return 2;
    }
    if (!design.empty() && !design_load(design.c_str(), &gen.d, &error)) {
        fprintf(stderr, "rv_linesgen: %s (a design needs a \"title\" line; leave the design out to make the "
                        "course from the track's timing gates)\n", error.c_str());
        return 1;
    }
    gen.out = places.back();
    while (!gen.out.empty() && gen.out.back() == '/')
        gen.out.pop_back();
    gen.name = name.empty() ? std::filesystem::path(gen.out).filename().string() : name;
    gen.out += "/";
    ground_reset(current_ground);
    if (!ground_load(current_ground, ("@" + gen.name).c_str(), RENDER_METHOD_SOFTWARE)) {
        fprintf(stderr, "rv_linesgen: can't load the ground of @%s\n", gen.name.c_str());
        return 1;
    }
    track_read_timing_gates(("@" + gen.name + "/timing_gates").c_str());
    if (!autopilot_segment_rows() || track_gates.start_count == 0) {
        fprintf(stderr, "rv_linesgen: @%s/timing_gates gives no timing gates with start positions (it needs "
                        "\"startinggate:\", \"checkpoints:\" and lap lists with a gate that starts a segment)\n",
                gen.name.c_str());
        ground_free(current_ground);
        return 1;
    }
    // A gate off the ground would draw the course out to it.
    for (const std::string& fault : track_gates_off_ground(current_ground->extent))
        fprintf(stderr, "rv_linesgen: @%s/timing_gates: warning: %s\n", gen.name.c_str(), fault.c_str());
    for (const std::string& fault : track_lap_layout_faults())
        fprintf(stderr, "rv_linesgen: @%s/timing_gates: warning: %s\n", gen.name.c_str(), fault.c_str());
    if (gen.d.centreline.empty()) {
        std::vector<std::string> warnings;
        const bool found = course_from_gates(&gen.d, current_ground, &error, &warnings);
        for (const std::string& w : warnings)
            fprintf(stderr, "rv_linesgen: @%s: warning: %s\n", gen.name.c_str(), w.c_str());
        if (!found) {
            fprintf(stderr, "rv_linesgen: @%s: %s\n", gen.name.c_str(), error.c_str());
            track_free_timing_gates();
            ground_free(current_ground);
            return 1;
        }
        printf("rv_linesgen: %s: a course of %.0f ft round along the ground under the lap's gates\n",
               gen.name.c_str(), gen.d.length);
    }
    const std::string order = course_lap_order_fault(gen.d);
    if (!order.empty()) {
        fprintf(stderr, "rv_linesgen: @%s: %s\n", gen.name.c_str(), order.c_str());
        track_free_timing_gates();
        ground_free(current_ground);
        return 1;
    }
    int fell_back = 0;
    if (const bike_info* info = bikeinfo_lookup("250f", &fell_back))
        gen.frame_height = info->frame_pos[1];
    gen.prepare();
    // Every ride first, the tables kept: the folder's lock (which the
    // editor's save waits for) is held only while the files are written.
    kept_table tables[LINES_SKILLS];
    int ok = 1;
    {
        rider r;
        for (int s = 0; s < LINES_SKILLS && ok; s++) {
            const skill& sk = SKILLS[s];
            for (int i = 0; i < autopilot_segment_rows() * TRACK_LINES_PER_SEGMENT; i++)
                track_line_reset(&track_gates.lines[i]);
            std::vector<learned_line> learned;
            if (!learned_dir.empty())
                learned = read_learned(learned_dir + "/" + sk.file);
            if (gen.learn(r.b, sk)) {
                ok = 0;
                break;
            }
            if (!learned.empty())
                printf("rv_linesgen: %s: measurements of %d lines taken from %s\n", sk.file, apply_learned(learned),
                       learned_dir.c_str());
            keep_table(&tables[s]);
        }
    }
    // The three files are one commit: all of them new, or none.
    file_replace_report = [](const char* text) { fprintf(stderr, "rv_linesgen: %s\n", text); };
    file_set lines_set;
    file_set_repair repair = FILE_SET_CLEAN;
    if (ok) {
        ok = file_set_begin(&lines_set, gen.out, &repair);
        if (repair == FILE_SET_FINISHED || repair == FILE_SET_PARTIAL)
            printf("rv_linesgen: %s: the lines files of a run cut short are put in place first\n", gen.out.c_str());
        else if (repair == FILE_SET_UNDONE)
            printf("rv_linesgen: %s: a run cut short left unfinished lines files; they are removed\n",
                   gen.out.c_str());
    }
    for (int s = 0; s < LINES_SKILLS && ok; s++) {
        restore_table(&tables[s]);
        ok = gen.write_checked(&lines_set, SKILLS[s].file);
    }
    const int rows = autopilot_segment_rows();
    track_free_timing_gates();
    ground_free(current_ground);
    if (!ok)
        lines_set.failed = 1; // the new files go, the old ones stay
    if (!file_set_commit(&lines_set) || !ok) {
        // Committed but not all placed: the next run (or a load of the
        // track) finishes it.
        if (lines_set.committed) {
            fprintf(stderr, "rv_linesgen: the lines files are written but not all in place; the next run puts them "
                            "in place\n");
            return 3;
        }
        return 1;
    }
    printf("rv_linesgen: %s: wrote lines_novice, lines_amateur and lines_expert, each with lines for %d line "
           "segments, into %s\n", gen.name.c_str(), rows, gen.out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int status = make_lines(argc, argv);
    if (status != 0 && status != 3)
        fprintf(stderr, "rv_linesgen: no lines files written\n");
    return status;
}
