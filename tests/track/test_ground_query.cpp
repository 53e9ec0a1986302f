// Height, normal, orientation, smoothing and raising on small grounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/shading.h"
#include "track/support/track_test_util.h"

using track_test::ground_ptr;
using track_test::make_ground;

namespace {

// Cell size of the small grid. Its square, 4, is the y part expected of the normals.
const float C = 2.0f;

// 3 x 3 cells (4 x 4 vertices) of distinct heights: h(i, j) = value[j][i].
const float grid3[16] = {
    1.0f, 2.0f, 4.0f, 3.0f,   //
    0.5f, 5.0f, 2.5f, 1.5f,   //
    3.5f, 1.0f, 6.0f, 2.0f,   //
    2.0f, 4.5f, 0.0f, 7.0f,   //
};

// Four vertices a side make 3 x 3 cells, so the ground covers 0 to 6 in x and z.
ground_ptr grid_ground()
{
    ground_ptr g = make_ground();
    ground_fixture_grid(g.get(), 4, C, grid3);
    return g;
}

// Expected height of a vertex. Clamping the indices repeats the edge, as the ground itself does
// outside its grid.
float vh(int i, int j)
{
    i = std::clamp(i, 0, 3);
    j = std::clamp(j, 0, 3);
    return grid3[i + 4 * j];
}

// Height of a point inside a triangle (xz), by barycentric weights.
bool plane_height(const float t[3][3], float x, float z, float* h)
{
    float x0 = t[0][0], z0 = t[0][2], x1 = t[1][0], z1 = t[1][2], x2 = t[2][0], z2 = t[2][2];
    // Twice the signed area of the triangle in xz. The weights are divided by it, so the triangle
    // must not be degenerate.
    float d = (z1 - z2) * (x0 - x2) + (x2 - x1) * (z0 - z2);
    float a = ((z1 - z2) * (x - x2) + (x2 - x1) * (z - z2)) / d;
    float b = ((z2 - z0) * (x - x2) + (x0 - x2) * (z - z2)) / d;
    float c = 1 - a - b;
    // Slightly negative, so that a point on the shared diagonal isn't rejected by both triangles
    // through rounding.
    const float eps = -1e-5f;
    if (a < eps || b < eps || c < eps)
        return false;
    *h = a * t[0][1] + b * t[1][1] + c * t[2][1];
    return true;
}

}  // namespace

TEST(GroundQuery, PointsOnBothDiagonalsGiveTheDiagonalsHeight)
{
    ground_ptr g = grid_ground();
    // Cell (0, 0) is even: split from (0, 0) to (1, 1). Cell (1, 0) is odd:
    // split from (2, 0) to (1, 1).
    for (float t : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
        float even = terrain_height_at(g.get(), t * C, t * C);
        // At t = 0.5 this expects (1 + 5) / 2 = 3. Splitting the cell the other way would give (2
        // + 0.5) / 2 = 1.25, so a wrong diagonal can't pass.
        EXPECT_NEAR(even, vh(0, 0) + t * (vh(1, 1) - vh(0, 0)), 1e-5) << t;
        float odd = terrain_height_at(g.get(), (2 - t) * C, t * C);
        EXPECT_NEAR(odd, vh(2, 0) + t * (vh(1, 1) - vh(2, 0)), 1e-5) << t;
    }
    // Just off the diagonal on each side agrees with the diagonal in the limit.
    float on = terrain_height_at(g.get(), 0.5f * C, 0.5f * C);
    EXPECT_NEAR(terrain_height_at(g.get(), 0.5f * C + 1e-4f, 0.5f * C), on, 1e-3);
    EXPECT_NEAR(terrain_height_at(g.get(), 0.5f * C, 0.5f * C + 1e-4f), on, 1e-3);
}

TEST(GroundQuery, HeightIsThePlaneOfTheContactTriangles)
{
    // The height query and the triangles handed to contact geometry must
    // describe one surface; random points over and beyond the grid.
    ground_ptr g = grid_ground();
    std::mt19937 rng(7);
    // Reaches two cells beyond the grid on every side, where the triangles continue the edge.
    std::uniform_real_distribution<float> pos(-4.0f, 3 * C + 4.0f);
    for (int k = 0; k < 2000; k++) {
        float x = pos(rng), z = pos(rng);
        // floorf comes before the cast because a cast rounds towards zero: x = -1 lies in cell -1,
        // but -0.5 cast alone would give 0.
        int ix = (int)floorf(x / C), iz = (int)floorf(z / C);
        float tri[2][3][3];
        ground_cell_triangles(g.get(), ix, iz, tri);
        float h;
        // The second triangle is tried only if the first doesn't hold the point. On the shared
        // edge both give the same height.
        bool found = plane_height(tri[0], x, z, &h) || plane_height(tri[1], x, z, &h);
        ASSERT_TRUE(found) << x << " " << z;
        EXPECT_NEAR(terrain_height_at(g.get(), x, z), h, 1e-4) << x << " " << z;
        // Both triangles' face normals point up with y = c^2.
        for (int q = 0; q < 2; q++) {
            float e1[3], e2[3];
            for (int a = 0; a < 3; a++) {
                e1[a] = tri[q][1][a] - tri[q][0][a];
                e2[a] = tri[q][2][a] - tri[q][0][a];
            }
            // The y part of the cross product of the two edges, which is twice the triangle's area
            // seen from above. Its positive sign also fixes the order of the corners.
            EXPECT_FLOAT_EQ(e1[2] * e2[0] - e1[0] * e2[2], C * C);
        }
    }
}

TEST(GroundQuery, OutsideTheGroundTheEdgeContinues)
{
    ground_ptr g = grid_ground();
    const float E = 3 * C;
    // The grid is square, so the same numbers serve as z along the side edges and as x along the
    // other two.
    for (float z : {0.0f, 1.3f, 3.0f, 5.9f}) {
        EXPECT_FLOAT_EQ(terrain_height_at(g.get(), -5.0f, z), terrain_height_at(g.get(), 0.0f, z));
        EXPECT_FLOAT_EQ(terrain_height_at(g.get(), E + 7.0f, z), terrain_height_at(g.get(), E, z));
        EXPECT_FLOAT_EQ(terrain_height_at(g.get(), z, -3.0f), terrain_height_at(g.get(), z, 0.0f));
        EXPECT_FLOAT_EQ(terrain_height_at(g.get(), z, E + 0.5f), terrain_height_at(g.get(), z, E));
    }
    EXPECT_FLOAT_EQ(terrain_height_at(g.get(), -100.0f, -100.0f), vh(0, 0));
    EXPECT_FLOAT_EQ(terrain_height_at(g.get(), 100.0f, 100.0f), vh(3, 3));
}

TEST(GroundQuery, WildCoordinatesStayInsideTheGrid)
{
    ground_ptr g = grid_ground();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 2147483648 is 2^31, the first value past the range of int. Converting it, an infinity or NaN
    // straight to int is undefined in C++, so the queries have to limit coordinates first.
    const float wild[] = {nan, inf, -inf, 3e38f, -3e38f, 1e10f, -1e10f, 2147483648.0f};
    for (float x : wild)
        for (float z : wild) {
            float h = terrain_height_at(g.get(), x, z);
            // grid3 runs from 0 to 7 and interpolation can't leave that range. A NaN result would
            // fail these comparisons too.
            EXPECT_GE(h, 0.0f);
            EXPECT_LE(h, 7.0f);
            float n[3];
            terrain_normal_at(g.get(), x, z, n);
            EXPECT_FLOAT_EQ(n[1], C * C);
            float s = terrain_smoothed_height(g.get(), x, z, 10.0f);
            EXPECT_TRUE(std::isfinite(s));
            EXPECT_GE(ground_tile_at(g.get(), x, z), 0);
        }
    // Each axis is limited on its own: far right in x and far below 0 in z ends at vertex (3, 0).
    EXPECT_FLOAT_EQ(terrain_height_at(g.get(), 1e10f, -1e10f), vh(3, 0));
}

TEST(GroundQuery, NormalIsUnnormalisedWithYCellSizeSquared)
{
    ground_ptr flat = make_ground();
    ground_fixture_flat(flat.get(), 0, 3.0f, 12.0f);
    float n[3];
    terrain_normal_at(flat.get(), 1.7f, 2.2f, n);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 9.0f);
    EXPECT_EQ(n[2], 0.0f);

    // A plane h = 0.5 x - 0.25 z gives c^2 (-0.5, 1, 0.25) in every triangle.
    float plane[16];
    // Vertex (i, j) lies at x = 2 i, z = 2 j, so its height is i - 0.5 j. All triangles share one
    // plane, and the way a cell is split doesn't matter.
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            plane[i + 4 * j] = 0.5f * i * C - 0.25f * j * C;
    ground_ptr g = make_ground();
    ground_fixture_grid(g.get(), 4, C, plane);
    for (float x : {0.3f, 1.1f, 2.9f, 4.4f})
        for (float z : {0.2f, 1.9f, 3.3f, 5.5f}) {
            terrain_normal_at(g.get(), x, z, n);
            // With c^2 = 4 the whole normal is (-2, 4, 1).
            EXPECT_NEAR(n[0], -0.5f * C * C, 1e-5);
            EXPECT_FLOAT_EQ(n[1], C * C);
            EXPECT_NEAR(n[2], 0.25f * C * C, 1e-5);
        }
}

TEST(GroundQuery, OrientMatrixSpecialCases)
{
    // terrain_orient_matrix takes no ground as an argument, so the slope is built in the global
    // current_ground.
    ground_fixture_slope(current_ground, 7, 2.0f, 0.3f);
    float m[3][3];
    // An angle of 3.25, just above pi, gives the identity: the object neither turns nor follows
    // the slope of 0.3.
    terrain_orient_matrix(m, 100.0f, 100.0f, 3.25f);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(m[r][c], r == c ? 1.0f : 0.0f);

    // Below -2 pi the object stands upright and only turns about y.
    const float yaw = -7.0f;
    // -7 is below -2 pi, about -6.28, yet it is still used as the angle of the turn.
    terrain_orient_matrix(m, 100.0f, 100.0f, yaw);
    EXPECT_NEAR(m[0][1], 0.0f, 1e-6);
    EXPECT_NEAR(m[1][1], 1.0f, 1e-6);
    EXPECT_NEAR(m[2][1], 0.0f, 1e-6);
    EXPECT_NEAR(m[0][0], cosf(yaw), 1e-6);
    EXPECT_NEAR(m[2][0], -sinf(yaw), 1e-6);
    EXPECT_NEAR(m[1][0], 0.0f, 1e-6);

    // Otherwise the up axis follows the slope and the columns are orthonormal.
    terrain_orient_matrix(m, 100.0f, 100.0f, 0.4f);
    // The slope rises along x, so its unit normal is (-grade, 1, 0) / len. It is expected in the
    // matrix's second column.
    float grade = tanf(0.3f);
    float len = sqrtf(grade * grade + 1);
    EXPECT_NEAR(m[0][1], -grade / len, 1e-4);
    EXPECT_NEAR(m[1][1], 1 / len, 1e-4);
    EXPECT_NEAR(m[2][1], 0.0f, 1e-4);
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            // The dot product of columns a and b: 1 for a column with itself, 0 for two different
            // ones.
            float dot = m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5) << a << b;
        }
    // A global that no ground_ptr owns here, so what the fixture built is freed by hand.
    ground_free(current_ground);
}

TEST(GroundQuery, SmoothedHeightWithRadiusZero)
{
    ground_ptr g = grid_ground();
    // At a vertex only that vertex is less than one cell away.
    EXPECT_FLOAT_EQ(terrain_smoothed_height(g.get(), 1 * C, 2 * C, 0.0f), vh(1, 2));
    // Between vertices: the ones closer than a cell, weighted (c - d) / c.
    float x = 1.3f * C, z = 2.4f * C;
    // The point is (2.6, 4.8). Vertex (1, 2) at (2, 4) is 1 away and weighs (2 - 1) / 2 = 0.5; a
    // vertex a full cell away would weigh 0.
    double sw = 0, sh = 0;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            double d = hypot(i * C - x, j * C - z);
            if (d < C) {
                sw += (C - d) / C;
                sh += (C - d) / C * vh(i, j);
            }
        }
    // Dividing by the sum of the weights makes this a true average, whatever number of vertices is
    // near.
    EXPECT_NEAR(terrain_smoothed_height(g.get(), x, z, 0.0f), sh / sw, 1e-5);
    // A large radius over flat ground gives that ground's height.
    ground_ptr flat = make_ground();
    ground_fixture_flat(flat.get(), 7, 2.0f, 4.5f);
    EXPECT_FLOAT_EQ(terrain_smoothed_height(flat.get(), 30.0f, 40.0f, 10.0f), 4.5f);
}

TEST(GroundQuery, RaiseMovesHeightsByNormalisedWeights)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 10.0f);
    const int N = g->N;
    terrain_raise_at(g.get(), 100.5f, 200.25f, 0.75f);
    double total = 0;
    for (int i = 0; i < N * N; i++)
        total += g->heights[i] - 10.0f;
    // The amount passed in is shared out over the vertices, so it is the sum of the changes and
    // not the rise of one vertex.
    EXPECT_NEAR(total, 0.75, 1e-5);
    EXPECT_EQ(g->modified, 1);
    EXPECT_GT(g->max_height, 10.0f);
    EXPECT_FLOAT_EQ(g->min_height, 10.0f);
    // The dug point darkens and turns redder.
    const uint8_t* s = g->shading + 3 * (50 + N * 100);
    EXPECT_LE(s[0], 128);

    // At the corner only vertices inside move; weights stay normalised over
    // all 16 positions, so less than the whole amount arrives.
    ground_ptr e = make_ground();
    ground_fixture_flat(e.get(), 7, 2.0f, 10.0f);
    terrain_raise_at(e.get(), 0.5f, 0.5f, 1.0f);
    total = 0;
    for (int i = 0; i < N * N; i++)
        total += e->heights[i] - 10.0f;
    EXPECT_GT(total, 0.1);
    // The shares of positions outside the grid are lost rather than handed to the vertices inside.
    EXPECT_LT(total, 0.999);
    terrain_raise_at(e.get(), 0.5f, 0.5f, 0.0f);  // nothing
    // A NaN amount has to be ignored as well, or it would stay in the heights and spread to later
    // queries.
    terrain_raise_at(e.get(), 0.5f, 0.5f, std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < N * N; i++)
        ASSERT_TRUE(std::isfinite(e->heights[i]));
}

TEST(GroundQuery, RaiseWhileLockedChangesNoHeightButDarkens)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 10.0f);
    const int N = g->N;
    // Start from the lit colour so the darkening is visible.
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            shading_light_vertex(g.get(), i, j, g->shading + 3 * (i + N * j));
    // A copy, because the raises below change the shading in place.
    std::vector<uint8_t> before(g->shading, g->shading + 3 * N * N);
    g->locked = 1;
    // Repeated so that the darkening adds up to a clear change in the colour bytes.
    for (int k = 0; k < 40; k++)
        terrain_raise_at(g.get(), 64.0f, 64.0f, -2.0f);
    for (int i = 0; i < N * N; i++)
        ASSERT_EQ(g->heights[i], 10.0f);
    EXPECT_EQ(g->modified, 0);
    EXPECT_FLOAT_EQ(g->max_height, 10.0f);
    // The point (64, 64) falls exactly on vertex (32, 32).
    const int v = 3 * (32 + N * 32);
    EXPECT_LT(g->shading[v + 2], before[v + 2]);
    EXPECT_LT(g->shading[v + 1], before[v + 1]);
    // Red may stay the same, as the dug ground turns redder while it darkens.
    EXPECT_LE(g->shading[v + 0], before[v + 0]);
}

TEST(GroundQuery, TileLookupAndSurfaceCurves)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    // The upper bounds are exclusive, so this paints the single tile (10, 20), covering x from 40
    // to 44 and z from 80 to 84.
    ground_fixture_paint_tiles(g.get(), 10, 20, 11, 21, 1);
    EXPECT_EQ(ground_tile_at(g.get(), 10 * 4 + 1.0f, 20 * 4 + 3.9f), 1);
    EXPECT_EQ(ground_tile_at(g.get(), 10 * 4 - 0.1f, 20 * 4 + 1.0f), 0);
    ground_fixture_paint_tiles(g.get(), 127, 127, 128, 128, 1);
    // Far coordinates end at the last tile, (127, 127), painted just above.
    EXPECT_EQ(ground_tile_at(g.get(), 1e9f, 1e9f), 1);
    EXPECT_EQ(ground_tile_at(g.get(), -1e9f, -1e9f), 0);

    // The middle case is at speed 28.5, where the squared speed, 812.5, is halfway between 25 and
    // 1600, giving 1.0. Interpolating in plain speed would give about 0.93. NaN takes the value of
    // the low end.
    struct {
        float speed, friction;
    } fr[] = {
        {0.0f, 1.2f}, {3.0f, 1.2f}, {5.0f, 1.2f}, {40.0f, 0.8f}, {90.0f, 0.8f},
        // halfway in squared speed between 5 and 40
        {sqrtf((25.0f + 1600.0f) / 2), 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.2f},
    };
    for (auto& c : fr)
        EXPECT_NEAR(tile_friction_at(g.get(), 0, c.speed), c.friction, 1e-5) << c.speed;
    EXPECT_FLOAT_EQ(tile_friction_at(g.get(), 1, 20.0f), 0.5f);
    float a, b;
    tile_roll_resist_at(g.get(), 0, 15.5f, &a, &b);  // halfway in speed
    // Halfway between the end values checked below: (2 + 4) / 2 = 3 and (10 + 20) / 2 = 15.
    EXPECT_NEAR(a, 3.0f, 1e-5);
    EXPECT_NEAR(b, 15.0f, 1e-5);
    tile_roll_resist_at(g.get(), 0, 0.2f, &a, &b);
    EXPECT_FLOAT_EQ(a, 2.0f);
    EXPECT_FLOAT_EQ(b, 10.0f);
    tile_roll_resist_at(g.get(), 0, 100.0f, &a, &b);
    EXPECT_FLOAT_EQ(a, 4.0f);
    EXPECT_FLOAT_EQ(b, 20.0f);
}

TEST(GroundQuery, FixtureShapes)
{
    ground_ptr g = make_ground();
    const float theta = 0.2f;
    ground_fixture_slope(g.get(), 7, 2.0f, theta);
    EXPECT_NEAR(terrain_height_at(g.get(), 100.0f, 50.0f), 100.0f * tanf(theta), 1e-3);
    float n[3];
    terrain_normal_at(g.get(), 77.0f, 33.0f, n);
    EXPECT_NEAR(atan2f(-n[0], n[1]), theta, 1e-5);

    // The same ground is filled again, so each fixture has to replace the earlier shape. The ramp
    // rises by 8 from x = 100 to 132, so x = 116 is halfway, at 4.
    ground_fixture_ramp(g.get(), 7, 2.0f, 100.0f, 132.0f, 8.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(g.get(), 90.0f, 5.0f), 0.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(g.get(), 116.0f, 5.0f), 4.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(g.get(), 200.0f, 5.0f), 8.0f);

    ground_fixture_step(g.get(), 7, 2.0f, 256.0f, 3.0f);
    // The rise takes up the one cell from 254 to 256, so a point just before 254 is still at the
    // bottom.
    EXPECT_FLOAT_EQ(terrain_height_at(g.get(), 253.9f, 9.0f), 0.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(g.get(), 256.0f, 9.0f), 3.0f);
    EXPECT_FLOAT_EQ(g->max_height, 3.0f);

    ground_fixture_bumps(g.get(), 7, 2.0f, 1.5f, 24.0f, 3);
    EXPECT_LE(g->max_height, 1.5f);
    EXPECT_GE(g->min_height, -1.5f);
    // Together with the two limits above, this keeps a flat ground from passing.
    EXPECT_GT(g->max_height - g->min_height, 1.0f);
    // Equal generations mean that no level-of-detail work is left pending after the refills.
    EXPECT_EQ(g->lod_completed_gen, g->lod_requested_gen);
}
