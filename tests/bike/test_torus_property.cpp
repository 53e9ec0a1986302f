// Random wheel poses over a bump field against a brute-force distance from
// the tyre torus to the ground's triangles: catches sign and branch errors
// that hand-made tables miss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bike/support/bike_test_util.h"
#include "bike/tcol_geom.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

struct d3 {
    double x, y, z;
};
d3 operator+(d3 a, d3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
d3 operator-(d3 a, d3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
d3 operator*(d3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(d3 a, d3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
d3 cross(d3 a, d3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(d3 a) { return std::sqrt(dot(a, a)); }
d3 unit(d3 a) { return a * (1.0 / norm(a)); }

struct tri {
    d3 v[3];
};

// Closest point of a triangle to p (the usual region walk), and whether it
// lies on the triangle's interior, an edge or a vertex.
enum { AT_FACE, AT_EDGE, AT_VERTEX };

d3 closest_on_triangle(const tri& t, d3 p, int* where)
{
    d3 a = t.v[0], b = t.v[1], c = t.v[2];
    d3 ab = b - a, ac = c - a, ap = p - a;
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) {
        *where = AT_VERTEX;
        return a;
    }
    d3 bp = p - b;
    double d3_ = dot(ab, bp), d4 = dot(ac, bp);
    if (d3_ >= 0 && d4 <= d3_) {
        *where = AT_VERTEX;
        return b;
    }
    double vc = d1 * d4 - d3_ * d2;
    if (vc <= 0 && d1 >= 0 && d3_ <= 0) {
        *where = AT_EDGE;
        return a + ab * (d1 / (d1 - d3_));
    }
    d3 cp = p - c;
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) {
        *where = AT_VERTEX;
        return c;
    }
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        *where = AT_EDGE;
        return a + ac * (d2 / (d2 - d6));
    }
    double va = d3_ * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3_) >= 0 && (d5 - d6) >= 0) {
        *where = AT_EDGE;
        return b + (c - b) * ((d4 - d3_) / ((d4 - d3_) + (d5 - d6)));
    }
    double denom = 1.0 / (va + vb + vc);
    *where = AT_FACE;
    return a + ab * (vb * denom) + ac * (vc * denom);
}

struct brute_result {
    double ring_distance;  // ring to the triangles
    double vertex_disc;    // nearest vertex to the ring's disc
    d3 ring_point, ground_point;
    int where;
};

struct pose {
    d3 C, A;
};

d3 ring_point(const pose& p, d3 u, d3 v, double R, double phi)
{
    return p.C + u * (R * std::cos(phi)) + v * (R * std::sin(phi));
}

double mesh_distance(const std::vector<tri>& tris, d3 q, d3* best_point, int* where)
{
    double best = 1e30;
    for (const tri& t : tris) {
        int w;
        d3 c = closest_on_triangle(t, q, &w);
        double d = norm(q - c);
        if (d < best) {
            best = d;
            *best_point = c;
            *where = w;
        }
    }
    return best;
}

brute_result brute_force(const std::vector<tri>& tris, const pose& p, double R)
{
    d3 u = unit(cross(p.A, std::fabs(p.A.y) < 0.9 ? d3{0, 1, 0} : d3{1, 0, 0}));
    d3 v = cross(p.A, u);
    const int samples = 720;
    double best = 1e30, best_phi = 0;
    for (int i = 0; i < samples; i++) {
        double phi = 2 * M_PI * i / samples;
        d3 gp;
        int w;
        double d = mesh_distance(tris, ring_point(p, u, v, R, phi), &gp, &w);
        if (d < best) {
            best = d;
            best_phi = phi;
        }
    }
    // Refine around the best sample.
    double lo = best_phi - 2 * M_PI / samples, hi = best_phi + 2 * M_PI / samples;
    for (int it = 0; it < 80; it++) {
        double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        d3 gp;
        int w;
        double f1 = mesh_distance(tris, ring_point(p, u, v, R, m1), &gp, &w);
        double f2 = mesh_distance(tris, ring_point(p, u, v, R, m2), &gp, &w);
        if (f1 < f2)
            hi = m2;
        else
            lo = m1;
    }
    brute_result r;
    r.ring_point = ring_point(p, u, v, R, (lo + hi) / 2);
    r.ring_distance = mesh_distance(tris, r.ring_point, &r.ground_point, &r.where);
    r.vertex_disc = 1e30;
    for (const tri& t : tris)
        for (const d3& V : t.v) {
            d3 off = V - p.C;
            off = off - p.A * dot(off, p.A);
            double l = norm(off);
            if (l > R)
                off = off * (R / l);
            r.vertex_disc = std::min(r.vertex_disc, norm(p.C + off - V));
        }
    return r;
}

// Every point of the wheel's disc above the ground (a disc the ground pokes
// through is a crossing, which the torus distance does not describe).
bool disc_clear(const ground* g, const pose& p, double R)
{
    d3 u = unit(cross(p.A, std::fabs(p.A.y) < 0.9 ? d3{0, 1, 0} : d3{1, 0, 0}));
    d3 v = cross(p.A, u);
    for (int i = 1; i <= 24; i++) {
        double rr = R * i / 24;
        for (int k = 0; k < 180; k++) {
            d3 q = ring_point(p, u, v, rr, 2 * M_PI * k / 180);
            if (q.y <= terrain_height_at(g, (float)q.x, (float)q.z) + 1e-3)
                return false;
        }
    }
    return true;
}

} // namespace

TEST(TorusProperty, RandomPosesAgreeWithBruteForceDistance)
{
    auto g = make_ground();
    ground_fixture_bumps(g.get(), 7, 2.0f, 1.6f, 9.0f, 7);
    const float R = 0.8333333f, r = 0.3333333f;
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> U(0, 1);

    int compared = 0, contacts = 0, edge_nearest = 0, skipped_vertex = 0, tries = 0;
    double worst_face = 0, worst_edge = 0;
    while (compared < 1000 && tries < 50000) {
        tries++;
        double x = 20 + 80 * U(rng), z = 20 + 80 * U(rng);
        double yaw = 2 * M_PI * U(rng), lean = -1.2 + 2.4 * U(rng);
        // Axle: (1, 0, 0) leaned about the heading, then turned by yaw.
        d3 a0 = {std::cos(lean), std::sin(lean), 0};
        pose p;
        p.A = {a0.x * std::cos(yaw), a0.y, -a0.x * std::sin(yaw)};
        double base = terrain_height_at(g.get(), (float)x, (float)z);
        p.C = {x, base + R * std::cos(lean) + r * (-0.6 + 2.1 * U(rng)), z};

        float C[3] = {(float)p.C.x, (float)p.C.y, (float)p.C.z};
        float A[3] = {(float)p.A.x, (float)p.A.y, (float)p.A.z};
        // Use the float values from here on, so both sides see one pose.
        p.C = {C[0], C[1], C[2]};
        p.A = unit({A[0], A[1], A[2]});

        float P[3], n[3], d = 0;
        int hit = tcol_wheel_terrain_at(g.get(), C, A, R, r, P, n, &d);
        if (hit) {
            // Whatever the case: a finite contact with a unit, upward normal.
            ASSERT_TRUE(std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]));
            ASSERT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1, 1e-5);
            ASSERT_GE(n[1], 0);
            ASSERT_GT(d, 0);
        }
        if (!disc_clear(g.get(), p, R))
            continue;

        std::vector<tri> tris;
        int x0 = (int)std::floor((C[0] - R - r) / 2), x1 = (int)std::ceil((C[0] + R + r) / 2) - 1;
        int z0 = (int)std::floor((C[2] - R - r) / 2), z1 = (int)std::ceil((C[2] + R + r) / 2) - 1;
        for (int iz = z0; iz <= z1; iz++)
            for (int ix = x0; ix <= x1; ix++) {
                float t[2][3][3];
                ground_cell_triangles(g.get(), ix, iz, t);
                for (int q = 0; q < 2; q++) {
                    tri tr;
                    for (int k = 0; k < 3; k++)
                        tr.v[k] = {t[q][k][0], t[q][k][1], t[q][k][2]};
                    tris.push_back(tr);
                }
            }
        brute_result b = brute_force(tris, p, R);
        // Where a vertex lies beside the disc nearer than the ring, the
        // contact is measured to the disc by design: not a torus distance.
        if (b.vertex_disc < b.ring_distance - 1e-4) {
            skipped_vertex++;
            continue;
        }
        compared++;
        double expect = r - std::min(b.ring_distance, b.vertex_disc);
        SCOPED_TRACE(::testing::Message() << "pose " << tries << " C (" << p.C.x << ", " << p.C.y
                                          << ", " << p.C.z << ") A (" << p.A.x << ", " << p.A.y
                                          << ", " << p.A.z << ")");
        if (expect > 2e-4) {
            ASSERT_EQ(hit, 1) << "expected depth " << expect;
        } else if (expect < -2e-4) {
            ASSERT_EQ(hit, 0) << "depth " << d << " where the tyre is " << -expect << " clear";
        }
        if (!hit)
            continue;
        contacts++;
        // Every distance the test measures is to a real point of a triangle,
        // so it can only be too long: the depth never exceeds the torus's.
        EXPECT_LE(d, expect + 5e-4) << "brute " << expect;
        double err = std::fabs(d - expect);
        bool face = b.where == AT_FACE;
        if (face)
            worst_face = std::max(worst_face, err);
        else
            worst_edge = std::max(worst_edge, err);
        // Nearest to a face the answer is exact. Nearest to an edge, four
        // Newton steps from the two start values leave up to about 0.01 ft
        // where the edge lies nearly across the axle (the stationary points
        // there form a near-double root, on which Newton only halves the
        // error per step).
        EXPECT_LT(err, face ? 5e-4 : 0.02) << "depth " << d << " brute " << expect;
        if (b.where != AT_VERTEX && b.ring_distance > 0.02) {
            d3 want = unit(b.ring_point - b.ground_point);
            double c = n[0] * want.x + n[1] * want.y + n[2] * want.z;
            // Off an edge the normal runs from Newton's edge point to the
            // ring, so it turns with that point's error over the distance.
            EXPECT_GT(c, face ? 0.995 : 0.8)
                << "normal (" << n[0] << ", " << n[1] << ", " << n[2] << ") want (" << want.x
                << ", " << want.y << ", " << want.z << ")";
            if (!face)
                edge_nearest++;
        }
    }
    EXPECT_EQ(compared, 1000);
    // The poses must reach both the face and the edge branches.
    EXPECT_GT(contacts, 400);
    EXPECT_GT(edge_nearest, 50);
    printf("compared %d poses (%d contacts, %d nearest an edge, %d with a vertex beside the "
           "disc skipped) in %d tries; worst depth error %.3g ft at faces, %.3g ft at edges\n",
           compared, contacts, edge_nearest, skipped_vertex, tries, worst_face, worst_edge);
}
