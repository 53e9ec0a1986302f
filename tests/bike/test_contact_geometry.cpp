// Where spheres and wheels touch the ground: single triangles, the terrain
// passes over fixture grounds, and the guards against wild inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bike/support/bike_test_util.h"
#include "bike/tcol_geom.h"
#include "platform/volp_log.h"
#include "track/ground.h"
#include "track/ground_fixture.h"

using namespace bike_test;

namespace {

const float R_front = 0.8333333f;
const float r_tube = 0.3333333f;

// Flat right triangle in y = 0: V0 (0,0,0), V1 (0,0,2), V2 (2,0,0).
const tcol_triangle flat_tri = {{0, 0, 0}, {0, 0, 2}, {2, 0, 0}};
// Tilted: the plane y = x.
const tcol_triangle tilted_tri = {{0, 0, 0}, {0, 0, 2}, {2, 2, 0}};

void expect_vec(const float* v, float x, float y, float z, float tol, const char* what)
{
    EXPECT_NEAR(v[0], x, tol) << what;
    EXPECT_NEAR(v[1], y, tol) << what;
    EXPECT_NEAR(v[2], z, tol) << what;
}

float length(const float* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

// Runs first in this program: the once-only log line of refused searches.
TEST(TerrainSearch, WildPositionsMakeNoContactAndAreLoggedOnce)
{
    rv_temp_folder dir;
    std::string log_path = dir.path() + "/log.txt";
    setenv("VOLP_LOGFILE", log_path.c_str(), 1);
    volp_log_reset_for_test();

    auto g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    float P[3], n[3], d = -1;
    const float A[3] = {1, 0, 0};
    struct {
        float c[3];
        float radius;
    } wild[] = {
        {{NAN, 0.2f, 10}, 0.3f},
        {{10, 0.2f, INFINITY}, 0.3f},
        {{1e30f, 0.2f, 10}, 0.3f},
        {{10, 0.2f, -3e9f}, 0.3f},
        {{10, 0.2f, 10}, 1e9f},     // would visit 10^18 cells
        {{10, 0.2f, 10}, NAN},
        {{10, 0.2f, 10}, INFINITY},
    };
    int before = tcol_refused_searches();
    for (auto& w : wild) {
        EXPECT_EQ(tcol_sphere_terrain(g.get(), w.c, w.radius, P, n, &d), 0);
        EXPECT_EQ(tcol_wheel_terrain_at(g.get(), w.c, A, w.radius, r_tube, P, n, &d), 0);
        EXPECT_EQ(tcol_wheel_terrain_b_at(g.get(), w.c, A, w.radius, r_tube, P, n, &d), 0);
    }
    // Refused, not searched: every one of them counted as refused.
    EXPECT_EQ(tcol_refused_searches() - before, 21);
    EXPECT_EQ(d, -1); // nothing written

    // A non-finite axle or radius refuses the wheel too.
    const float C[3] = {10, 1, 10};
    const float bad_axle[3] = {NAN, 0, 0};
    EXPECT_EQ(tcol_wheel_terrain_at(g.get(), C, bad_axle, R_front, r_tube, P, n, &d), 0);
    const float zero_axle[3] = {0, 0, 0};
    EXPECT_EQ(tcol_wheel_terrain_at(g.get(), C, zero_axle, R_front, r_tube, P, n, &d), 0);
    EXPECT_EQ(tcol_refused_searches() - before, 23);

    volp_log_close();
    std::ifstream in(log_path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    size_t first = text.find("tcol: no contacts");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("tcol: no contacts", first + 1), std::string::npos) << text;
    unsetenv("VOLP_LOGFILE");
    volp_log_reset_for_test();
}

TEST(SphereVsTriangle, FaceEdgeVertexAndBuriedCases)
{
    struct row {
        const char* what;
        const tcol_triangle* tri;
        float c[3];
        float r;
        float depth;
        float normal[3];
        float point[3];
    } rows[] = {
        {"resting exactly on the face", &flat_tri, {0.5f, 0.3f, 0.5f}, 0.3f, 0, {0, 1, 0},
         {0.5f, 0, 0.5f}},
        {"sunk 0.1 into the face", &flat_tri, {0.5f, 0.2f, 0.5f}, 0.3f, 0.1f, {0, 1, 0},
         {0.5f, -0.1f, 0.5f}},
        {"hovering above the face", &flat_tri, {0.5f, 1.0f, 0.5f}, 0.3f, -0.7f, {0, 1, 0},
         {0.5f, 0.7f, 0.5f}},
        // Centre more than r behind a tilted face, inside the vertical prism:
        // pushed straight up, the point still along the face normal.
        {"buried under a tilted face", &tilted_tri,
         {0.5f + 0.70710678f, 0.5f - 0.70710678f, 0.25f}, 0.3f, 1.3f, {0, 1, 0},
         {0.5f + 0.70710678f + 0.3f * 0.70710678f, 0.5f - 0.70710678f - 0.3f * 0.70710678f,
          0.25f}},
        // Outside the edge x = 0: the normal runs from the edge to the centre.
        {"beside an edge", &flat_tri, {-0.2f, 0.1f, 1}, 0.3f, 0.3f - 0.2236068f,
         {-0.8944272f, 0.4472136f, 0}, {-0.2f + 0.3f * 0.8944272f, 0.1f - 0.3f * 0.4472136f, 1}},
        {"below an edge (normal down)", &flat_tri, {-0.2f, -0.1f, 1}, 0.3f, 0.3f - 0.2236068f,
         {-0.8944272f, -0.4472136f, 0}, {-0.2f + 0.3f * 0.8944272f, -0.1f + 0.3f * 0.4472136f, 1}},
        // Beyond the acute vertex V2, outside every edge's span.
        {"touching a vertex", &flat_tri, {2.2f, 0.1f, -0.2f}, 0.3f, 0, {0.6666667f, 0.3333333f,
         -0.6666667f}, {2.0f, 0.0f, 0.0f}},
        {"sunk onto a vertex", &flat_tri, {2.2f, 0.1f, -0.2f}, 0.4f, 0.1f, {0.6666667f, 0.3333333f,
         -0.6666667f}, {2.2f - 0.4f * 0.6666667f, 0.1f - 0.4f * 0.3333333f, -0.2f + 0.4f * 0.6666667f}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        float P[3], n[3];
        float d = tcol_sphere_vs_tri(P, n, r.c, r.r, *r.tri);
        EXPECT_NEAR(d, r.depth, 2e-6f);
        expect_vec(n, r.normal[0], r.normal[1], r.normal[2], 2e-6f, "normal");
        expect_vec(P, r.point[0], r.point[1], r.point[2], 2e-6f, "point");
    }
    // Buried but outside the vertical prism: nothing.
    float P[3], n[3];
    const float out[3] = {1 + 1.41421356f, 1 - 1.41421356f, 0.5f};
    EXPECT_EQ(tcol_sphere_vs_tri(P, n, out, 0.3f, tilted_tri), 0);
    // A centre on the line of an edge, beyond the triangle.
    const float on_edge[3] = {0, 0, -1};
    float d = tcol_sphere_vs_tri(P, n, on_edge, 0.5f, flat_tri);
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_NEAR(length(n), 1, 1e-6);
}

TEST(SphereTerrain, FlatSlopeStepAndBorder)
{
    auto g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 5.0f);
    float P[3], n[3], d;
    const float resting[3] = {31, 5.5f, 47};
    EXPECT_EQ(tcol_sphere_terrain(g.get(), resting, 0.5f, P, n, &d), 0);
    const float sunk[3] = {31, 5.4f, 47};
    ASSERT_EQ(tcol_sphere_terrain(g.get(), sunk, 0.5f, P, n, &d), 1);
    EXPECT_NEAR(d, 0.1f, 1e-5);
    expect_vec(n, 0, 1, 0, 1e-6f, "normal");
    expect_vec(P, 31, 4.9f, 47, 1e-5f, "point");

    // The ground continues past its border with the border's heights.
    const float outside[3] = {-1000, 5.4f, 2000};
    ASSERT_EQ(tcol_sphere_terrain(g.get(), outside, 0.5f, P, n, &d), 1);
    EXPECT_NEAR(d, 0.1f, 1e-4);

    // Buried deep below a flat ground: pushed straight up.
    const float deep[3] = {31, 2, 47};
    ASSERT_EQ(tcol_sphere_terrain(g.get(), deep, 0.5f, P, n, &d), 1);
    EXPECT_NEAR(d, 3.5f, 1e-5);
    expect_vec(n, 0, 1, 0, 1e-6f, "normal");

    // A slope: the normal of the slope, the depth across it.
    const float theta = 0.3f;
    ground_fixture_slope(g.get(), 7, 2.0f, theta);
    const float on_slope[3] = {101, 101 * std::tan(theta) + 0.45f / std::cos(theta), 50};
    ASSERT_EQ(tcol_sphere_terrain(g.get(), on_slope, 0.5f, P, n, &d), 1);
    EXPECT_NEAR(d, 0.05f, 1e-4);
    expect_vec(n, -std::sin(theta), std::cos(theta), 0, 1e-5f, "slope normal");

    // Beside the cliff of a step, below its top edge: the contact comes
    // from the cliff and points out of it and up.
    ground_fixture_step(g.get(), 7, 2.0f, 100, 3);
    const float beside[3] = {98.6f, 1.5f, 50};
    ASSERT_EQ(tcol_sphere_terrain(g.get(), beside, 0.6f, P, n, &d), 1);
    EXPECT_LT(n[0], 0);
    EXPECT_GE(n[1], 0);
    EXPECT_NEAR(length(n), 1, 1e-6);
}

TEST(SphereTerrain, EqualDepthsKeepTheFirstTriangle)
{
    // A V valley along z at x = 2: a sphere above its floor line touches
    // both faces equally; the left face (column 0) is tested first.
    // The two triangles that hold the centre's feet: the second of cell
    // (0, 0) and the first of cell (1, 0).
    const float h[9] = {1, 0, 1, 1, 0, 1, 1, 0, 1}; // 3 x 3, rows by z
    auto g = make_ground();
    ground_fixture_grid(g.get(), 3, 2.0f, h);
    const float c[3] = {2, 0.4f, 1};
    float tri[2][3][3];
    float P0[3], n0[3], P1[3], n1[3];
    ground_cell_triangles(g.get(), 0, 0, tri);
    float d_left = tcol_sphere_vs_tri(P0, n0, c, 0.5f, tri[1]);
    ground_cell_triangles(g.get(), 1, 0, tri);
    float d_right = tcol_sphere_vs_tri(P1, n1, c, 0.5f, tri[0]);
    ASSERT_GT(d_left, 0);
    ASSERT_EQ(d_left, d_right);
    ASSERT_NE(n0[0], n1[0]);
    float P[3], n[3], d;
    ASSERT_EQ(tcol_sphere_terrain(g.get(), c, 0.5f, P, n, &d), 1);
    EXPECT_EQ(d, d_left);
    EXPECT_GT(n[0], 0); // the left face leans toward +x
}

TEST(NormalFixUp, DownwardNormalsBecomeHorizontalOrUp)
{
    struct {
        float in[3];
        float out[3];
    } rows[] = {
        {{0, 2, 0}, {0, 1, 0}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0.5f, -0.2f, 0}, {1, 0, 0}},              // made horizontal
        {{0.02f, -1, 0.02f}, {0, 1, 0}},            // nearly vertical: straight up
        {{0.0313f, -1, 0}, {1, 0, 0}},              // just over 1/1024 across
        {{0, 0, 0}, {0, 1, 0}},                     // no direction at all
        {{NAN, 1, 0}, {0, 1, 0}},
    };
    for (auto& r : rows) {
        float n[3] = {r.in[0], r.in[1], r.in[2]};
        tcol_fix_normal(n);
        expect_vec(n, r.out[0], r.out[1], r.out[2], 1e-6f, "fixed normal");
    }
}

TEST(WheelVsTriangle, UprightAndSunkAndLyingFlat)
{
    auto g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    const float A[3] = {1, 0, 0};
    struct row {
        const char* what;
        float h; // lowest ring point above the surface (negative: below)
        int contact;
        float depth;
    } rows[] = {
        {"ring point 0.2 above", 0.2f, 1, r_tube - 0.2f},
        {"ring point 0.4 above, out of reach", 0.4f, 0, 0},
        {"ring point on the surface", 0.0f, 1, r_tube},
        {"ring point 0.1 below", -0.1f, 1, r_tube + 0.1f},
        {"ring point 0.5 below", -0.5f, 1, r_tube + 0.5f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const float C[3] = {40.3f, R_front + r.h, 60.7f};
        float P[3], n[3], d = 0;
        int hit = tcol_wheel_terrain_at(g.get(), C, A, R_front, r_tube, P, n, &d);
        ASSERT_EQ(hit, r.contact);
        if (!hit)
            continue;
        EXPECT_NEAR(d, r.depth, 2e-6f);
        expect_vec(n, 0, 1, 0, 1e-6f, "normal");
        // r below the lowest ring point.
        expect_vec(P, C[0], r.h - r_tube, C[2], 2e-6f, "point");
        // The roost's search takes the first contact it meets: with the ring
        // deep in the ground that may be a neighbour's edge crossing, never
        // more than the deepest.
        float Pb[3], nb[3], db;
        ASSERT_EQ(tcol_wheel_terrain_b_at(g.get(), C, A, R_front, r_tube, Pb, nb, &db), 1);
        if (r.h > -0.2f) {
            EXPECT_NEAR(db, r.depth, 2e-6f);
        }
        EXPECT_GT(db, 0);
        EXPECT_LE(db, d);
    }

    // The whole ring under a raised flat ground, centre inside the prism.
    ground_fixture_flat(g.get(), 7, 2.0f, 5.0f);
    const float C[3] = {40.3f, 3.0f, 60.7f};
    float P[3], n[3], d;
    ASSERT_EQ(tcol_wheel_terrain_at(g.get(), C, A, R_front, r_tube, P, n, &d), 1);
    EXPECT_FLOAT_EQ(d, 2 * R_front);
    expect_vec(n, 0, 1, 0, 0, "normal");
    expect_vec(P, C[0], C[1] - R_front, C[2], 1e-6f, "point");

    // On its side: the axle along the face normal, exactly and nearly.
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    const float axles[3][3] = {{0, 1, 0}, {0, -1, 0}, {1e-4f, 1, 0}};
    for (auto& ax : axles) {
        float a[3] = {ax[0], ax[1], ax[2]};
        float l = length(a);
        for (float& v : a)
            v /= l;
        const float lying[3] = {40.3f, 0.2f, 60.7f};
        ASSERT_EQ(tcol_wheel_terrain_at(g.get(), lying, a, R_front, r_tube, P, n, &d), 1);
        // The nearly lying ring dips by R sin(1e-4) on one side.
        EXPECT_NEAR(d, r_tube - 0.2f + R_front * std::fabs(a[0]), 1e-5f);
        EXPECT_TRUE(std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]));
        expect_vec(n, 0, 1, 0, 1e-6f, "normal");
        // The contact lies under the ring, not at its centre.
        float dx = P[0] - lying[0], dz = P[2] - lying[2];
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), R_front, 1e-3f);
    }
}

TEST(WheelVsTriangle, RidgeIsAnEdgeContactThatTheRoostSearchSkips)
{
    // A roof along z: 0 at x = 0 and x = 4, 1 at the ridge x = 2.
    const float h[9] = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    auto g = make_ground();
    ground_fixture_grid(g.get(), 3, 2.0f, h);
    const float A[3] = {0, 0, 1}; // rolling along x, across the ridge
    const float C[3] = {2.3f, 1 + 0.9f, 1.7f};
    float P[3], n[3], d;
    ASSERT_EQ(tcol_wheel_terrain_at(g.get(), C, A, R_front, r_tube, P, n, &d), 1);
    // From the ridge point (2, 1) toward the ring's nearest point.
    float dx = C[0] - 2, dy = C[1] - 1, l = std::sqrt(dx * dx + dy * dy);
    EXPECT_NEAR(d, r_tube - (l - R_front), 1e-4f);
    // The edge runs along the axle: Newton meets a double root there and
    // stops within about 1e-4 ft of it.
    expect_vec(n, dx / l, dy / l, 0, 2e-3f, "normal");
    expect_vec(P, 2, 1, C[2], 1e-3f, "point on the ridge");
    float Pb[3], nb[3], db;
    EXPECT_EQ(tcol_wheel_terrain_b_at(g.get(), C, A, R_front, r_tube, Pb, nb, &db), 0);

    // The same wheel over one face of the roof is a face contact both ways.
    const float C2[3] = {1.0f, 0.5f + (R_front + 0.2f) * 1.118034f, 1.7f};
    ASSERT_EQ(tcol_wheel_terrain_at(g.get(), C2, A, R_front, r_tube, P, n, &d), 1);
    EXPECT_NEAR(d, r_tube - 0.2f, 1e-4f);
    expect_vec(n, -0.4472136f, 0.8944272f, 0, 1e-5f, "face normal");
    ASSERT_EQ(tcol_wheel_terrain_b_at(g.get(), C2, A, R_front, r_tube, Pb, nb, &db), 1);
    EXPECT_NEAR(db, d, 1e-6f);
}

TEST(WheelVsTriangle, RimAgainstEdgesAndAVertexBesideTheDisc)
{
    const float C[3] = {0, 1, 0}, A[3] = {1, 0, 0};
    // A spike whose tip stands 0.3 beside the disc's centre: the tip is
    // nearer the disc than any edge is to the ring; the normal is the axle,
    // pointing from the tip toward the wheel.
    const tcol_triangle spike = {{0.3f, 1.0f, 0}, {5, -2, 5}, {5, -2, -5}};
    float fn[3] = {30, 47, 0};
    float P[3], n[3];
    float dist = tcol_rim_vs_tri_edges(C, A, R_front, r_tube, spike, fn, P, n);
    EXPECT_NEAR(dist, 0.3f, 1e-6f);
    expect_vec(P, 0.3f, 1.0f, 0, 0, "vertex");
    expect_vec(n, -1, 0, 0, 0, "axle toward the wheel");
    const tcol_triangle mirrored = {{-0.3f, 1.0f, 0}, {-5, -2, -5}, {-5, -2, 5}};
    dist = tcol_rim_vs_tri_edges(C, A, R_front, r_tube, mirrored, fn, P, n);
    EXPECT_NEAR(dist, 0.3f, 1e-6f);
    expect_vec(n, 1, 0, 0, 0, "axle toward the wheel");

    // An edge across the wheel plane under the ring: the distance from the
    // edge to the ring, the normal from the edge point toward the ring.
    const tcol_triangle under = {{-3, 0, 0.1f}, {3, 0, 0.1f}, {0, -1, 3}};
    float fu[3] = {0, 1, 0};
    const float high[3] = {0, R_front + 0.25f, 0};
    dist = tcol_rim_vs_tri_edges(high, A, R_front, r_tube, under, fu, P, n);
    float rho = std::sqrt((R_front + 0.25f) * (R_front + 0.25f) + 0.01f);
    float want = rho - R_front;
    EXPECT_NEAR(dist, want, 1e-5f);
    EXPECT_NEAR(P[0], 0, 1e-3f);
    expect_vec(P, P[0], 0, 0.1f, 1e-6f, "on the edge");
    // Not normalised: its length is the distance.
    expect_vec(n, 0, want * (R_front + 0.25f) / rho, -want * 0.1f / rho, 5e-5f,
               "ring minus edge point");
}

TEST(WheelTerrain, BorderHeightsContinueBeyondTheGround)
{
    auto g = make_ground();
    ground_fixture_slope(g.get(), 7, 2.0f, 0.2f);
    const float A[3] = {1, 0, 0};
    float top = terrain_height_at(g.get(), 512, 100);
    struct {
        float x, base;
    } cases[] = {{-30, 0}, {-3000, 0}, {600, top}, {5000, top}};
    for (auto& c : cases) {
        const float C[3] = {c.x, c.base + R_front + r_tube - 0.1f, 100};
        float P[3], n[3], d;
        ASSERT_EQ(tcol_wheel_terrain_at(g.get(), C, A, R_front, r_tube, P, n, &d), 1) << c.x;
        EXPECT_NEAR(d, 0.1f, 1e-3f) << c.x;
        expect_vec(n, 0, 1, 0, 1e-5f, "border normal");
    }
}

TEST(Geometry, CircleLinePlaneAndDistance)
{
    const float M[3] = {1, 2, 3}, A[3] = {0, 0, 2};
    float out[3];
    const float P[3] = {4, 6, 10};
    geom_closest_on_circle(out, M, A, 2.5f, P);
    expect_vec(out, 1 + 2.5f * 0.6f, 2 + 2.5f * 0.8f, 3, 1e-6f, "closest");
    // On the axis every direction is as near: the first trial vector across
    // the axis serves.
    const float on_axis[3] = {1, 2, 7};
    geom_closest_on_circle(out, M, A, 2.5f, on_axis);
    expect_vec(out, 1 + 2.5f, 2, 3, 1e-6f, "on axis");

    const float L[3] = {0, 5, 0}, dir[3] = {0, -2, 0}, Q[3] = {7, 1, 7}, n[3] = {0, 3, 0};
    EXPECT_EQ(geom_line_plane(out, L, dir, Q, n), 1);
    expect_vec(out, 0, 1, 0, 1e-6f, "intersection");
    const float flat_dir[3] = {1, 0, 1};
    EXPECT_EQ(geom_line_plane(out, L, flat_dir, Q, n), 0);
    expect_vec(out, 0, 5, 0, 0, "parallel gives the line point");

    const float tilted_n[3] = {3, 4, 0};
    const float X[3] = {10, 0, 0};
    const float origin[3] = {0, 0, 0};
    EXPECT_NEAR(geom_point_plane_distance(origin, tilted_n, X), 6, 1e-5);
}

TEST(TerrainSearch, QuickRejectionOfBallsInTheAir)
{
    auto g = make_ground();
    ground_fixture_slope(g.get(), 7, 2.0f, 0.25f);
    float h = terrain_height_at(g.get(), 51, 40);
    // The slope rises by tan(0.25) * 2.2 over the ball's reach: the highest
    // vertex in range decides.
    float top = terrain_height_at(g.get(), 54, 40);
    const float high[3] = {51, top + 1.2f, 40};
    EXPECT_EQ(tcol_clear_of_ground(g.get(), high, 1.0f), 1);
    const float low[3] = {51, h + 1.05f, 40};
    EXPECT_EQ(tcol_clear_of_ground(g.get(), low, 1.0f), 0);
    const float nan_c[3] = {NAN, 100, 40};
    EXPECT_EQ(tcol_clear_of_ground(g.get(), nan_c, 1.0f), 0);
    EXPECT_EQ(tcol_clear_of_ground(g.get(), high, INFINITY), 0);
}
