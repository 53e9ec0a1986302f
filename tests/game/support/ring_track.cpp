#include "game/support/ring_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace race_test {

namespace {

const float kCentre = 256;         // of the hill and the ring, x and z
const float kHill = 30, kHillRadius = 100;
// The ring: a stadium round the hill, two straights 140 ft long north to
// south at 110 ft either side of the hill's centre joined by half circles.
const float kRing = 110, kHalfStraight = 70, kRingHalf = 17;
const float kLap = 4 * kHalfStraight + 2 * 3.14159265f * kRing;
const float kTop = 32;             // heights 0..kTop

// A ring's shape: the ground's size, its heights, how far a place lies from
// the ring's middle line, and the place s ft along it with its direction.
struct ring_shape {
    int n;        // 2^n tiles a side
    float cell;   // ft
    float half;   // half the dirt's width, ft
    float lap;    // ft round
    std::function<float(float, float)> height, off_ring;
    std::function<void(float, float*, float*, float*, float*)> on_ring;
    std::string desc;
    float grid;                   // ft along the ring
    std::vector<float> gates;     // ft along the ring, checkpoints 0, 1, ...
    float gap = -1;               // ft along the ring of a break in the dirt, or none
};

bool put(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

float height(float x, float z)
{
    const float r = std::hypot(x - kCentre, z - kCentre);
    if (r >= kHillRadius)
        return 1;
    return 1 + kHill * 0.5f * (1 + std::cos(3.14159265f * r / kHillRadius));
}

// How far a place lies from the ring's middle line.
float off_ring(float x, float z)
{
    const float dz = std::max(0.0f, std::fabs(z - kCentre) - kHalfStraight);
    return std::fabs(std::hypot(x - kCentre, dz) - kRing);
}

// The place at s ft along the ring (from the south end of the west
// straight, riding north up it) and the riding direction there.
void on_ring(float s, float* x, float* z, float* tx, float* tz)
{
    s = std::fmod(s, kLap);
    const float straight = 2 * kHalfStraight, bend = 3.14159265f * kRing;
    float a;
    if (s < straight) {
        *x = kCentre - kRing;
        *z = kCentre + kHalfStraight - s;
        *tx = 0;
        *tz = -1;
        return;
    }
    s -= straight;
    if (s < bend) {  // the north bend, from west to east
        a = 3.14159265f + s / kRing;
        *x = kCentre + kRing * std::cos(a);
        *z = kCentre - kHalfStraight + kRing * std::sin(a);
        *tx = -std::sin(a);
        *tz = std::cos(a);
        return;
    }
    s -= bend;
    if (s < straight) {
        *x = kCentre + kRing;
        *z = kCentre - kHalfStraight + s;
        *tx = 0;
        *tz = 1;
        return;
    }
    s -= straight;
    a = s / kRing;  // the south bend, from east to west
    *x = kCentre + kRing * std::cos(a);
    *z = kCentre + kHalfStraight + kRing * std::sin(a);
    *tx = -std::sin(a);
    *tz = std::cos(a);
}

// A flat tile picture with a little grain, binary PPM.
std::string texture(int r, int g, int b, unsigned seed)
{
    const int s = 64;
    std::string t = "P6\n64 64\n255\n";
    for (int i = 0; i < s * s; i++) {
        seed = seed * 1103515245u + 12345u;
        const int d = (int)((seed >> 16) % 21) - 10;
        for (int c : {r, g, b})
            t += (char)(unsigned char)std::max(0, std::min(255, c + d));
    }
    return t;
}

// The ring's track files, a test fixture's own.
bool write_ring(const std::string& folder, const std::string& name, const ring_shape& r)
{
    const int kN = r.n, kVerts = (1 << (kN + 1)) + 1;
    const float kCell = r.cell;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    bool ok = put(folder + "/desc", r.desc);

    // terrain.hf with the heights inline: 16-bit little-endian, 0..65535 over 0..kTop.
    char head[64];
    snprintf(head, sizeof head, "%d %g 0 %g:", kN, (double)kCell, (double)kTop);
    std::string hf = head;
    std::vector<float> h((size_t)kVerts * kVerts);
    for (int j = 0; j < kVerts; j++)
        for (int i = 0; i < kVerts; i++) {
            const float v = r.height(i * kCell, j * kCell);
            h[(size_t)j * kVerts + i] = v;
            const int q = (int)std::lround(v / kTop * 65535);
            hf += (char)(q & 255);
            hf += (char)(q >> 8);
        }
    ok = ok && put(folder + "/terrain.hf", hf);

    // Vertex light at half scale, 128 = full light: the sun from the south-east, high.
    const float sun[3] = {0.4f, 0.8f, 0.45f};
    std::string ppm = "P6\n" + std::to_string(kVerts) + " " + std::to_string(kVerts) + "\n255\n";
    for (int j = 0; j < kVerts; j++)
        for (int i = 0; i < kVerts; i++) {
            auto at = [&](int a, int b) {
                a = std::max(0, std::min(kVerts - 1, a));
                b = std::max(0, std::min(kVerts - 1, b));
                return h[(size_t)b * kVerts + a];
            };
            const float dx = (at(i + 1, j) - at(i - 1, j)) / (2 * kCell);
            const float dz = (at(i, j + 1) - at(i, j - 1)) / (2 * kCell);
            const float len = std::sqrt(dx * dx + 1 + dz * dz);
            const float lit = std::max(0.0f, (-dx * sun[0] + sun[1] - dz * sun[2]) / len);
            const int v = (int)(128 * (0.5f + 0.5f * lit));
            ppm += std::string(3, (char)(unsigned char)std::min(128, v));
        }
    ok = ok && put(folder + "/shadingx2.ppm", ppm);

    // Tile types: 0 grass, 1 dirt.
    const std::string at = "@" + name + "/";
    ok = ok && put(folder + "/grass.ppm", texture(74, 112, 48, 7)) && put(folder + "/dirt.ppm", texture(128, 92, 60, 11));
    ok = ok && put(folder + "/tileinfo",
                   "texture " + at + "grass.ppm\nfriction 0.95 1\nfriction 0.80 40\nroll_resist 6 20 1\n"
                   "roost count=5 dig=0.3 slip_threshold=6 size=0.3 r=82 g=112 b=52 fade_a=-256\naddtile\n"
                   "texture " + at + "dirt.ppm\nfriction 1.20 1\nfriction 1.00 60\nroll_resist 4 14 1\n"
                   "roost count=12 dig=1 slip_threshold=4 r=118 g=86 b=58 fade_a=-256\naddtile\n");
    const int tiles = 1 << kN;
    const float tile = 2 * kCell;
    std::string map((size_t)tiles * tiles, '\0');
    for (int j = 0; j < tiles; j++)
        for (int i = 0; i < tiles; i++) {
            const float x = (i + 0.5f) * tile, z = (j + 0.5f) * tile;
            map[(size_t)j * tiles + i] = r.off_ring(x, z) <= r.half ? 1 : 0;
        }
    // Grass 12 ft along the ring across it.
    if (r.gap >= 0) {
        float gx, gz, tx, tz;
        r.on_ring(r.gap, &gx, &gz, &tx, &tz);
        for (int j = 0; j < tiles; j++)
            for (int i = 0; i < tiles; i++) {
                const float dx = (i + 0.5f) * tile - gx, dz = (j + 0.5f) * tile - gz;
                if (std::fabs(dx * tx + dz * tz) < 6 && std::fabs(dx * tz - dz * tx) < r.half + 10)
                    map[(size_t)j * tiles + i] = 0;
            }
        }
    ok = ok && put(folder + "/tilemap", map);

    // The grid across the ring, the riders facing along it; the finish
    // 40 ft on.
    std::string gates = "startinggate:\n";
    float x, z, tx, tz;
    r.on_ring(r.grid, &x, &z, &tx, &tz);
    const float angle = std::atan2(-tx, -tz) + 0.0f;
    for (int k = 0; k < 10; k++) {
        const float o = -13.5f + 3 * (float)k;
        char line[96];
        snprintf(line, sizeof line, "[%.2f 0 %.2f] %g\n", x - o * tz, z + o * tx, (double)angle);
        gates += line;
    }
    gates += "checkpoints:\n";
    std::string order;
    for (size_t k = 0; k < r.gates.size(); k++) {
        r.on_ring(r.gates[k], &x, &z, &tx, &tz);
        char line[96];
        snprintf(line, sizeof line, "20 [%.2f 0 %.2f] [%.4f 0 %.4f]\n", x, z, tx, tz);
        gates += line;
        order += (k ? " " : "") + std::to_string(k);
    }
    gates += "firstlap:\n" + order + "\nnormallap:\n" + order + "\n";
    ok = ok && put(folder + "/timing_gates", gates);
    return ok;
}

}  // namespace

bool write_ring_track(const std::string& folder, const std::string& name)
{
    // The grid 10 ft up the west straight, the finish 40 ft on, the other
    // two gates a third of the lap apart.
    const float finish = 10 + 40;
    const ring_shape hill = {7, 2, kRingHalf, kLap, height, off_ring, on_ring,
                             "Hill Ring\nA ring of dirt on grass round a hill.\n", 10,
                             {finish + kLap / 3, finish + 2 * kLap / 3, finish}};
    return write_ring(folder, name, hill);
}

namespace {

// The wide ring: r(a) = R (1 + 0.2 cos 2a + 0.06 cos 3a) round the middle
// of a 1024 ft ground, sampled every foot.
const float kWideR = 290, kWideCentre = 512, kWideHalf = 17;

struct wide_ring {
    std::vector<float> x, z, tx, tz;
    float lap = 0;
    wide_ring()
    {
        const int dense = 40000;
        std::vector<float> px(dense), pz(dense), acc(dense + 1, 0);
        for (int k = 0; k < dense; k++) {
            // From the north side (a = 3 pi / 2), where the ring bends
            // least, riding east.
            const double a = 1.5 * 3.14159265358979 + 2 * 3.14159265358979 * k / dense;
            const double r = kWideR * (1 + 0.2 * std::cos(2 * a) + 0.06 * std::cos(3 * a));
            px[k] = (float)(kWideCentre + r * std::cos(a));
            pz[k] = (float)(kWideCentre + r * std::sin(a));
        }
        for (int k = 0; k < dense; k++)
            acc[k + 1] = acc[k] + std::hypot(px[(k + 1) % dense] - px[k], pz[(k + 1) % dense] - pz[k]);
        lap = acc[dense];
        int at = 0;
        for (float s = 0; s < lap; s += 1) {
            while (acc[at + 1] < s)
                at++;
            x.push_back(px[at]);
            z.push_back(pz[at]);
        }
        const int n = (int)x.size();
        for (int k = 0; k < n; k++) {
            const float dx = x[(k + 1) % n] - x[(k + n - 1) % n], dz = z[(k + 1) % n] - z[(k + n - 1) % n];
            const float l = std::hypot(dx, dz);
            tx.push_back(dx / l);
            tz.push_back(dz / l);
        }
    }
};

const wide_ring& the_wide_ring()
{
    static const wide_ring w;
    return w;
}

// The course s ft round.
void on_wide(float s, float* x, float* z, float* tx, float* tz)
{
    const wide_ring& w = the_wide_ring();
    const int n = (int)w.x.size();
    const int k = (((int)std::lround(s)) % n + n) % n;
    *x = w.x[k];
    *z = w.z[k];
    *tx = w.tx[k];
    *tz = w.tz[k];
}

float off_wide(float x, float z)
{
    const wide_ring& w = the_wide_ring();
    float best = 1e30f;
    for (size_t k = 0; k < w.x.size(); k += 2)
        best = std::fmin(best, std::hypot(x - w.x[k], z - w.z[k]));
    return best;
}

// A low swell in the infield, gentle ground elsewhere.
float wide_height(float x, float z)
{
    const float r = std::hypot(x - kWideCentre, z - kWideCentre);
    return 2 + 1.5f * std::sin(x / 90) * std::cos(z / 110) + (r < 150 ? 6 * (1 + std::cos(3.14159265f * r / 150)) : 0);
}

}  // namespace

bool write_wide_ring_track(const std::string& folder, const std::string& name, int gates, bool broken)
{
    const float lap = the_wide_ring().lap, finish = 10 + 40;
    // The first gate straight across the infield from the finish (both on
    // the dirt, facing opposite ways), the second a quarter lap on.
    ring_shape wide = {8, 2, kWideHalf, lap, wide_height, off_wide, on_wide,
                             "Wide Ring\nA long ring of dirt on grass.\n", 10,
                             {finish + lap / 2, finish + 3 * lap / 4, finish}};
    if (gates == 2)
        wide.gates = {finish + lap / 2, finish};
    if (gates == 5)
        wide.gates = {finish + lap / 5, finish + 2 * lap / 5, finish + 3 * lap / 5, finish + 4 * lap / 5, finish};
    wide.gap = broken ? finish + 5 * lap / 8 : -1;
    return write_ring(folder, name, wide);
}

}  // namespace race_test
