#include "game/support/ring_track.h"

#include "game/support/strip_track.h"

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

}  // namespace

bool write_ring_track(const std::string& folder, const std::string& name)
{
    // The grid 10 ft up the west straight, the finish 40 ft on, the other
    // two gates a third of the lap apart.
    const float finish = 10 + 40;
    const strip_shape hill = {7, 2, kRingHalf, kLap, height, off_ring, on_ring,
                             "Hill Ring\nA ring of dirt on grass round a hill.\n", 10,
                             {finish + kLap / 3, finish + 2 * kLap / 3, finish}};
    return write_strip_files(folder, name, hill);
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
    strip_shape wide = {8, 2, kWideHalf, lap, wide_height, off_wide, on_wide,
                             "Wide Ring\nA long ring of dirt on grass.\n", 10,
                             {finish + lap / 2, finish + 3 * lap / 4, finish}};
    if (gates == 2)
        wide.gates = {finish + lap / 2, finish};
    if (gates == 5)
        wide.gates = {finish + lap / 5, finish + 2 * lap / 5, finish + 3 * lap / 5, finish + 4 * lap / 5, finish};
    wide.gap = broken ? finish + 5 * lap / 8 : -1;
    return write_strip_files(folder, name, wide);
}

}  // namespace race_test
