#include "game/support/strip_courses.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "game/support/strip_track.h"

namespace race_test {

const char* const strip_course_names[4] = {"esbend", "hairpin", "ringlet", "dogleg"};

namespace {

const float kPi = 3.14159265f;
const float kGrid = 10, kFinish = 50;  // ft along from the first point
const float kMargin = 40;              // ft, every course moved this far in x and z
// The grid's patch of dirt: this wide, from this far behind the grid to
// this far past it, narrowing to the strip over kTaper.
const float kBoxHalf = 16, kBoxBefore = 20, kBoxAfter = 50, kTaper = 15;

// A closed course through control points (a Catmull-Rom loop), one sample
// a foot.
struct loop_course {
    std::vector<float> x, z, tx, tz;
    float lap = 0;
    float half = 8;
};

loop_course make_loop(const std::vector<float>& pts, float half)
{
    const int m = (int)pts.size() / 2;
    std::vector<float> px, pz, acc(1, 0);
    const int steps = 200;
    for (int k = 0; k < m; k++)
        for (int q = 0; q < steps; q++) {
            const float t = (float)q / steps, t2 = t * t, t3 = t2 * t;
            auto at = [&](int i, int c) { return pts[2 * ((i % m + m) % m) + c]; };
            float v[2];
            for (int c = 0; c < 2; c++) {
                const float p0 = at(k - 1, c), p1 = at(k, c), p2 = at(k + 1, c), p3 = at(k + 2, c);
                v[c] = 0.5f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                               (3 * p1 - p0 - 3 * p2 + p3) * t3);
            }
            px.push_back(v[0]);
            pz.push_back(v[1]);
        }
    const int dense = (int)px.size();
    for (int k = 0; k < dense; k++)
        acc.push_back(acc.back() + std::hypot(px[(k + 1) % dense] - px[k], pz[(k + 1) % dense] - pz[k]));
    loop_course c;
    c.half = half;
    c.lap = acc[dense];
    int at = 0;
    for (float s = 0; s < c.lap; s += 1) {
        while (acc[at + 1] < s)
            at++;
        c.x.push_back(px[at]);
        c.z.push_back(pz[at]);
    }
    const int n = (int)c.x.size();
    for (int k = 0; k < n; k++) {
        const float dx = c.x[(k + 1) % n] - c.x[(k + n - 1) % n], dz = c.z[(k + 1) % n] - c.z[(k + n - 1) % n];
        const float l = std::hypot(dx, dz);
        c.tx.push_back(dx / l);
        c.tz.push_back(dz / l);
    }
    return c;
}

// How much wider than the strip the dirt is s ft along: the grid's patch.
float widening(float s)
{
    const float a = kGrid - kBoxBefore, b = kGrid + kBoxAfter;
    float k = 0;
    if (s >= a && s <= b)
        k = 1;
    else if (s > b && s < b + kTaper)
        k = 1 - (s - b) / kTaper;
    else if (s < a && s > a - kTaper)
        k = 1 - (a - s) / kTaper;
    return k;
}

// Arc length of the sample nearest (x, z).
float nearest_s(const loop_course& c, float x, float z)
{
    int best = 0;
    for (size_t k = 1; k < c.x.size(); k++)
        if (std::hypot(c.x[k] - x, c.z[k] - z) < std::hypot(c.x[best] - x, c.z[best] - z))
            best = (int)k;
    return (float)best;
}

std::vector<float> course_points(const std::string& name, float* half)
{
    std::vector<float> p;
    *half = 12;  // a strip 24 ft wide
    if (name == "esbend") {
        // The start straight riding east, up round the east end, then an S
        // riding west (a whole sine wave between the inflections at x 200,
        // 120 and 40), round the west end and down to the start.
        p = {50, 220, 100, 220, 150, 220, 200, 218, 228, 200, 238, 160, 228, 120};
        for (float x = 200; x >= 40; x -= 10)
            p.insert(p.end(), {x, 100 + 30 * std::sin(kPi * (x - 200) / 80)});
        p.insert(p.end(), {22, 70, 12, 120, 18, 180, 30, 210});
    } else if (name == "hairpin") {
        // Two legs 64 ft apart, each 150 ft long, joined by half circles of
        // 32 ft; the start on the south leg riding east. On 8 ft tiles
        // (cell 4) the legs lie on tile edges, so each is two tiles wide.
        *half = 6;
        for (float x = 100; x < 200; x += 10)
            p.insert(p.end(), {x, 168});
        for (int k = 0; k <= 8; k++) {
            const float a = kPi / 2 - kPi * (float)k / 8;
            p.insert(p.end(), {200 + 32 * std::cos(a), 136 + 32 * std::sin(a)});
        }
        for (float x = 190; x > 50; x -= 10)
            p.insert(p.end(), {x, 104});
        for (int k = 0; k <= 8; k++) {
            const float a = -kPi / 2 - kPi * (float)k / 8;
            p.insert(p.end(), {50 + 32 * std::cos(a), 136 + 32 * std::sin(a)});
        }
        for (float x = 60; x < 100; x += 10)
            p.insert(p.end(), {x, 168});
    } else if (name == "ringlet") {
        // A ring of 80 ft round a middle, drawn out into straights of 60 ft
        // for the grid; the start on the south one riding east.
        for (float x = 98; x < 158; x += 10)
            p.insert(p.end(), {x, 208});
        for (int k = 0; k < 12; k++) {
            const float a = kPi / 2 - kPi * (float)k / 12;
            p.insert(p.end(), {158 + 80 * std::cos(a), 128 + 80 * std::sin(a)});
        }
        for (float x = 158; x > 98; x -= 10)
            p.insert(p.end(), {x, 48});
        for (int k = 0; k < 12; k++) {
            const float a = -kPi / 2 - kPi * (float)k / 12;
            p.insert(p.end(), {98 + 80 * std::cos(a), 128 + 80 * std::sin(a)});
        }
    } else if (name == "dogleg") {
        // Corners A, B, C: the start a third along A to B; the turn at C
        // is sharp (about 50 degrees between its edges).
        const float A[2] = {30, 150}, B[2] = {200, 225}, C[2] = {225, 30};
        const float* corner[3] = {A, B, C};
        for (int e = 0; e < 3; e++) {
            const float *a = corner[e], *b = corner[(e + 1) % 3];
            for (float t : {0.3f, 0.5f, 0.7f, 0.9f})
                p.insert(p.end(), {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
            p.insert(p.end(), {b[0], b[1]});
            const float *c = corner[(e + 2) % 3];
            p.insert(p.end(), {b[0] + (c[0] - b[0]) * 0.1f, b[1] + (c[1] - b[1]) * 0.1f});
        }
    }
    return p;
}

float gentle_height(float x, float z) { return 2 + 1.5f * std::sin(x / 40) * std::cos(z / 50); }

}  // namespace

bool write_strip_course(const std::string& folder, const std::string& name, const std::string& data_name)
{
    float half = 8;
    std::vector<float> pts = course_points(name, &half);
    // Clear of the ground's edges.
    for (float& v : pts)
        v += kMargin;
    if (pts.size() < 6)
        return false;
    // One course per call; the shape's functions below read it.
    static loop_course c;
    c = make_loop(pts, half);
    const loop_course* cp = &c;
    strip_shape s;
    s.n = 7;
    s.cell = name == "hairpin" ? 4 : 2;
    s.half = c.half;
    s.lap = c.lap;
    s.height = gentle_height;
    s.off_strip = [cp](float x, float z) {
        float best = 1e30f;
        for (size_t k = 0; k < cp->x.size(); k++) {
            const float d = std::hypot(x - cp->x[k], z - cp->z[k]) - widening((float)k) * (kBoxHalf - cp->half);
            best = std::fmin(best, d);
        }
        return best;
    };
    s.along = [cp](float at, float* x, float* z, float* tx, float* tz) {
        const int n = (int)cp->x.size();
        const int k = (((int)std::lround(at)) % n + n) % n;
        *x = cp->x[k];
        *z = cp->z[k];
        *tx = cp->tx[k];
        *tz = cp->tz[k];
    };
    s.desc = name + "\nA small hand-made course of dirt on grass.\n";
    s.grid = kGrid;
    if (name == "esbend") {
        s.gates = {nearest_s(c, 240, 140), nearest_s(c, 160, 140), nearest_s(c, 80, 140), kFinish};
    } else if (name == "hairpin") {
        s.gate_radius = 14;
        s.gates = {nearest_s(c, 240, 144), nearest_s(c, 150, 144), nearest_s(c, 58, 176), kFinish};
    } else {
        s.gates = {kFinish + c.lap / 3, kFinish + 2 * c.lap / 3, kFinish};
    }
    return write_strip_files(folder, data_name, s);
}

}  // namespace race_test
