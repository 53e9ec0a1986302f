// The level-of-detail error pass: budgets, bounds between levels, closed
// forms on simple grounds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/support/track_test_util.h"

using track_test::ground_ptr;
using track_test::make_ground;

namespace {

int offset(int level) { return (int)(((1LL << (2 * level)) - 1) / 3); }

float value(const ground* g, int level, int j, int k)
{
    return g->lod_errors[0][offset(level) + k * (1 << level) + j];
}

std::vector<float> front(const ground* g)
{
    int Q = terrain_lod_node_count(g->n);
    return std::vector<float>(g->lod_errors[0], g->lod_errors[0] + Q);
}

}  // namespace

TEST(TerrainLod, BudgetOfOneRepeatedEqualsOneUnlimitedPass)
{
    ground_ptr g = make_ground();
    ground_fixture_bumps(g.get(), 7, 2.0f, 6.0f, 40.0f, 11);
    std::vector<float> full = front(g.get());

    // Change the heights and ask for a new pass; the old values stay in
    // front while it runs.
    for (int i = 0; i < g->N * g->N; i += 7)
        g->heights[i] += 0.5f * (float)(i % 5);
    g->lod_requested_gen++;
    std::vector<float> old_front = front(g.get());
    int calls = 0;
    while (!terrain_update_lod_errors(g.get(), 1)) {
        calls++;
        ASSERT_LT(calls, 10000000);
        if (calls == 1000) {
            ASSERT_EQ(front(g.get()), old_front);
        }
    }
    EXPECT_GT(calls, 1000);
    std::vector<float> stepped = front(g.get());

    ground_ptr h = make_ground();
    ground_fixture_bumps(h.get(), 7, 2.0f, 6.0f, 40.0f, 11);
    for (int i = 0; i < h->N * h->N; i += 7)
        h->heights[i] += 0.5f * (float)(i % 5);
    h->lod_requested_gen++;
    ASSERT_EQ(terrain_update_lod_errors(h.get(), INT_MAX), 1);
    EXPECT_EQ(memcmp(stepped.data(), h->lod_errors[0], stepped.size() * sizeof(float)), 0);
    EXPECT_NE(stepped, full);

    // A request made while a pass runs is served by the pass after it.
    g->lod_requested_gen++;
    EXPECT_EQ(terrain_update_lod_errors(g.get(), 1), 0);
    int running = g->lod_completed_gen;
    g->lod_requested_gen++;
    while (!terrain_update_lod_errors(g.get(), 100000)) {
    }
    EXPECT_EQ(g->lod_completed_gen, -running);
    EXPECT_EQ(terrain_update_lod_errors(g.get(), 1), 0);  // the next pass starts
    while (!terrain_update_lod_errors(g.get(), 100000)) {
    }
    EXPECT_EQ(g->lod_completed_gen, g->lod_requested_gen);

    // Nothing changed since: 1 at once, no work, no state change.
    int left = g->lod_budget_left;
    EXPECT_EQ(terrain_update_lod_errors(g.get(), 0), 1);
    EXPECT_EQ(g->lod_budget_left, left);
    EXPECT_EQ(front(g.get()), stepped);
}

TEST(TerrainLod, ParentsBoundChildrenAndTheRingAroundThem)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        ground_ptr g = make_ground();
        ground_fixture_bumps(g.get(), 7, 2.0f, 3.0f + seed, 15.0f * seed, seed);
        const int n = g->n;
        for (int i = 0; i < n; i++) {
            const int side = 1 << i;
            const float margin = g->extent / (float)side * 3.1622776985168457f * 0.50048828125f;
            for (int k = 0; k < side; k++)
                for (int j = 0; j < side; j++) {
                    float v = value(g.get(), i, j, k);
                    for (int q = 0; q < 4; q++)
                        ASSERT_GE(v, value(g.get(), i + 1, 2 * j + (q & 1), 2 * k + (q >> 1)));
                    static const int ring[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1},
                                                   {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};
                    for (auto& r : ring) {
                        int cj = 2 * j + r[0], ck = 2 * k + r[1];
                        if (cj < 0 || ck < 0 || cj >= 2 * side || ck >= 2 * side)
                            continue;
                        float need = sqrtf(value(g.get(), i + 1, cj, ck)) + margin;
                        ASSERT_GE(v, need * need * (1 - 1e-6f)) << i << " " << j << " " << k;
                    }
                }
        }
    }
}

TEST(TerrainLod, FlatGroundGivesTheClosedForm)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 25.0f);
    const int n = 7;
    const double E = g->extent;
    const double m = 3.1622776985168457 * 0.50048828125;
    // Finest level: the squared half diagonal.
    const float half = (float)(E / (1 << n)) * 0.70710678f;
    for (int k = 0; k < (1 << n); k += 17)
        for (int j = 0; j < (1 << n); j += 13)
            EXPECT_EQ(value(g.get(), n, j, k), half * half);
    // Coarser: the ring margin on top of the finer radius, level by level.
    double r = half;
    for (int i = n - 1; i >= 1; i--) {
        r += E / (1 << i) * m;
        for (int k = 0; k < (1 << i); k++)
            for (int j = 0; j < (1 << i); j++)
                ASSERT_NEAR(value(g.get(), i, j, k), r * r, r * r * 1e-5) << i;
    }
    // The root's ring lies outside the ground and counts as 0: the margin
    // alone, which exceeds its children here.
    const double root = E * m;
    EXPECT_NEAR(value(g.get(), 0, 0, 0), root * root, root * root * 1e-6);
    EXPECT_GT(value(g.get(), 0, 0, 0), value(g.get(), 1, 0, 0));
}

TEST(TerrainLod, SingleRaisedVertexSetsItsNodeAndAncestors)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    std::vector<float> flat = front(g.get());
    // The centre vertex of level-7 node (40, 21) is (81, 43).
    const float rise = 0.3f;
    g->heights[81 + g->N * 43] = rise;
    g->lod_requested_gen++;
    terrain_update_lod_errors(g.get(), INT_MAX);
    const float half = g->extent / 128.0f * 0.70710678f;
    const float expect = (rise / g->lod_error_scale + half);
    EXPECT_FLOAT_EQ(value(g.get(), 7, 40, 21), expect * expect);
    // Its neighbours do not contain the vertex.
    EXPECT_EQ(value(g.get(), 7, 41, 21), flat[offset(7) + 21 * 128 + 41]);
    for (int i = 6, j = 20, k = 10; i >= 0; i--, j /= 2, k /= 2) {
        EXPECT_GE(value(g.get(), i, j, k), expect * expect) << i;
        EXPECT_GT(value(g.get(), i, j, k), flat[offset(i) + k * (1 << i) + j]) << i;
    }
}
