// The terrain brushes on grounds in memory: the amounts, the falloff, the
// cadence, SubMode, Snap, Smooth against a brute-force mean, the ground's
// edge and a locked ground.
#include "editor_test_util.h"

#include <vector>

using namespace editor_test;

namespace {

class EditorBrush : public editor_fixture {
protected:
    // Strength 3, Radius 64, Focus 0.5, Zoom 0 on a 1024-foot ground in a
    // 768-pixel window: Ro = 1024/768 * 64 ft.
    const float Ro = 1024.0f / 768.0f * 64.0f;
};

TEST_F(EditorBrush, RaiseLiftsTheCentreByTheAmountOncePerStroke)
{
    set_up_flat(8, 2.0f, 10.0f);
    ASSERT_FLOAT_EQ(g->extent, 1024);
    cursor_at(512, 512);
    press(1);
    ed_update();
    EXPECT_FLOAT_EQ(H(256, 256), 18);
    EXPECT_STREQ(ed.status, "Update needed!");
    EXPECT_EQ(g->modified, 1);
    EXPECT_FLOAT_EQ(g->max_height, 18);
    // Held on: applications every 32 ticks add nothing more.
    ticks(200);
    EXPECT_FLOAT_EQ(H(256, 256), 18);
    // The inner radius (42.7 ft = 21 cells) is flat on top; the outer edge
    // falls to nothing.
    EXPECT_FLOAT_EQ(H(256 + 21, 256), 18);
    EXPECT_LT(H(256 + 30, 256), 18);
    EXPECT_GT(H(256 + 30, 256), 10);
    EXPECT_FLOAT_EQ(H(256 + 43, 256), 10);
    press(0);
    EXPECT_STREQ(ed.status, "OK");
    // The next stroke starts from the committed heights.
    stroke(512, 512);
    EXPECT_FLOAT_EQ(H(256, 256), 26);
}

TEST_F(EditorBrush, FocusShapesTheFalloff)
{
    const struct {
        double focus;
    } cases[] = {{1.0}, {0.0}};
    for (const auto& c : cases) {
        set_up_flat(8, 2.0f, 0.0f);
        editor_widgets.focus.value = c.focus;
        stroke(512, 512);
        for (int k = 0; k <= 44; k++) {
            const float d = 2.0f * (float)k;
            float expect;
            if (d >= Ro)
                expect = 0;
            else if (c.focus == 1)
                expect = 8;
            else {
                const float t = d / Ro;
                expect = 8 * (1 - 3 * t * t + 2 * t * t * t);
            }
            ASSERT_NEAR(H(256 + k, 256), expect, 1e-4) << "focus " << c.focus << " at " << k;
        }
        ed_free();
    }
}

TEST_F(EditorBrush, CadenceAndSubMode)
{
    set_up_flat(8, 2.0f, 10.0f);
    // Lower with "Raise Only" changes nothing, but still counts as applied.
    editor_widgets.submode.index = 1;
    ed_set_tool(ED_TOOL_LOWER);
    stroke(512, 512, 40);
    EXPECT_FLOAT_EQ(H(256, 256), 10);
    EXPECT_EQ(g->modified, 1);
    // "Lower Only" lets it lower.
    editor_widgets.submode.index = 2;
    stroke(512, 512);
    EXPECT_FLOAT_EQ(H(256, 256), 2);
    // A press resets the counter: every stroke applies at its first tick.
    EXPECT_EQ(ed.tick_counter, 1);
}

TEST_F(EditorBrush, ABrushOverTheEdgeChangesOnlyTheGrid)
{
    set_up_flat(7, 2.0f, 0.0f); // 512 ft
    editor_widgets.radius.value = 128;
    cursor_at(0, 0);
    const int N = g->N;
    std::vector<float> guard(g->heights, g->heights + N * N);
    press(1);
    ed_update();
    press(0);
    EXPECT_FLOAT_EQ(H(0, 0), 8);
    // Corner beyond the far radius untouched; the brush stops inside.
    EXPECT_FLOAT_EQ(H(N - 1, N - 1), 0);
    // Near the far corner too.
    cursor_at(511, 511);
    stroke(511.5f, 511.5f);
    EXPECT_NEAR(H(N - 1, N - 1), 8, 0.1);
}

TEST_F(EditorBrush, ALockedGroundKeepsItsHeights)
{
    set_up_flat(8, 2.0f, 10.0f);
    g->locked = 1;
    const int gen = g->lod_requested_gen;
    cursor_at(512, 512);
    press(1);
    ed_update();
    EXPECT_FLOAT_EQ(H(256, 256), 10);
    EXPECT_EQ(ed.edits_pending, 1);
    EXPECT_STREQ(ed.status, "Update needed!");
    EXPECT_EQ(g->lod_requested_gen, gen + 1);
    EXPECT_EQ(g->modified, 0);
    press(0);
}

float bumpy(float x, float z, void*)
{
    return 5 * std::sin(x * 0.37f) * std::cos(z * 0.21f) + 0.01f * x;
}

TEST_F(EditorBrush, SmoothIsTheMeanOverTheRoundKernel)
{
    ground_fixture_from_function(g.get(), 7, 2.0f, bumpy, nullptr);
    start();
    editor_widgets.strength.value = 2.5; // a = 5.66: K = 5
    editor_widgets.focus.value = 1;
    editor_widgets.radius.value = 30;
    ed_set_tool(ED_TOOL_SMOOTH);
    const int N = g->N;
    const std::vector<float> w(ed.working, ed.working + N * N);
    // Near the corner, so clamped samples count again.
    stroke(8, 10);
    const int K = 5;
    auto at = [&](int i, int j) {
        i = i < 0 ? 0 : (i > N - 1 ? N - 1 : i);
        j = j < 0 ? 0 : (j > N - 1 ? N - 1 : j);
        return (double)w[(size_t)(i + N * j)];
    };
    const float Ro = g->extent / 768.0f * 30;
    int checked = 0;
    for (int j = 0; j < 30; j++) {
        for (int i = 0; i < 30; i++) {
            const float dx = (float)i * 2 - 8, dz = (float)j * 2 - 10;
            if (std::sqrt(dx * dx + dz * dz) >= Ro)
                continue;
            double sum = 0;
            int n = 0;
            for (int r = -(K - 1); r <= K - 1; r++) {
                const int hw = (int)std::floor(std::sqrt((double)K * K - (double)r * r));
                for (int q = i - hw; q <= i + hw; q++, n++)
                    sum += at(q, j + r);
            }
            ASSERT_NEAR(H(i, j), sum / n, 1e-4) << i << "," << j;
            checked++;
        }
    }
    EXPECT_GT(checked, 50);
}

TEST_F(EditorBrush, SmudgeDragsHeightsAlongTheStroke)
{
    set_up_flat(7, 2.0f, 0.0f);
    // A wall at x >= 300; smudging from inside it toward -x drags it out.
    for (int j = 0; j < g->N; j++)
        for (int i = 150; i < g->N; i++)
            g->heights[i + g->N * j] = 10;
    ed_commit_edits();
    ed.edits_pending = 1;
    ed_commit_edits();
    editor_widgets.strength.value = 2; // a = 4: samples over 8 ft
    editor_widgets.radius.value = 10;
    ed_set_tool(ED_TOOL_SMUDGE);
    cursor_at(306, 256);
    press(1);
    // Closer than a foot to the source: nothing.
    ed_update();
    EXPECT_FLOAT_EQ(H(147, 128), 0);
    for (int k = 1; k <= 4; k++) {
        cursor_at(306.0f - 2.0f * k, 256);
        ticks(32);
    }
    press(0);
    EXPECT_GT(H(147, 128), 0);
    EXPECT_LT(H(147, 128), 10);
}

TEST_F(EditorBrush, SnapFlattensTheCoarseCellOntoItsTriangles)
{
    ground_fixture_from_function(g.get(), 7, 2.0f, bumpy, nullptr);
    start();
    ed_set_tool(ED_TOOL_SNAP);
    editor_widgets.strength.value = 3; // a = 8 = 2 * 2^2: k = 2, cells of 4 vertices
    const std::vector<float> w(ed.working, ed.working + g->N * g->N);
    stroke(2 * 41.5f, 2 * 22.5f);
    // The coarse cell from vertex (40, 20) to (44, 24): corners keep their
    // heights, the rest lie on its two triangles.
    const int N = g->N;
    EXPECT_EQ(H(40, 20), w[40 + N * 20]);
    EXPECT_EQ(H(44, 24), w[44 + N * 24]);
    const float c00 = w[40 + N * 20], c40 = w[44 + N * 20], c04 = w[40 + N * 24], c44 = w[44 + N * 24];
    // (40/4 + 20/4) = 15 odd: split from (44, 20) to (40, 24).
    EXPECT_NEAR(H(42, 22), (c40 + c04) / 2, 1e-4);
    EXPECT_NEAR(H(41, 20), c00 + (c40 - c00) / 4, 1e-4);
    EXPECT_NEAR(H(43, 23), c44 + (c04 - c44) * 0.25f + (c40 - c44) * 0.25f, 1e-4);
    EXPECT_EQ(H(45, 22), w[45 + N * 22]);
    // Strength 0 with 2-ft cells (c >= a): a 2x2 block keeps its own heights.
    ed_commit_edits();
    editor_widgets.strength.value = 0;
    const std::vector<float> before(g->heights, g->heights + N * N);
    stroke(2 * 60.5f, 2 * 60.5f);
    EXPECT_EQ(memcmp(g->heights, before.data(), before.size() * sizeof(float)), 0);
}

TEST_F(EditorBrush, LevelQueries)
{
    ground_fixture_from_function(g.get(), 7, 2.0f, bumpy, nullptr);
    start();
    // Level n is the working surface itself.
    for (int k = 0; k < 40; k++) {
        const float x = 3.7f * k + 0.3f, z = 2.9f * k + 1.1f;
        EXPECT_NEAR(ed_height_at_level_xz(g.get(), g->n, x, z), terrain_height_at(g.get(), x, z), 1e-3) << k;
    }
    // A vertex on the coarse grid reads its own height at every level.
    for (int L = 0; L <= g->n; L++) {
        EXPECT_FLOAT_EQ(ed_height_at_level(g.get(), L, 256, 0), H(256, 0)) << L;
        EXPECT_FLOAT_EQ(ed_height_at_level(g.get(), L, 0, 256), H(0, 256)) << L;
    }
    // Level 0 has cells of 2^n vertices: halfway along one's edge lies
    // halfway between its corners.
    EXPECT_NEAR(ed_height_at_level(g.get(), 0, 64, 0), (H(0, 0) + H(128, 0)) / 2, 1e-4);
    // Outside the grid reads the border.
    EXPECT_FLOAT_EQ(ed_height_at_level(g.get(), g->n, -3, 0), H(0, 0));
}

TEST_F(EditorBrush, GradientPaintMovesAtMostItsShareAndRepeatedAddsDoNotStack)
{
    set_up_flat(7, 2.0f, 0.0f);
    ed_grad_new();
    gradient* gr = ed_selected_gradient();
    gr->start[0] = 200;
    gr->start[1] = 256;
    gr->end[0] = 300;
    gr->end[1] = 256;
    ed_grad_reset_points();
    ed_grad_point(gr, 1)->height = 10; // a ramp from 0 to 10 over 100 ft
    editor_widgets.focus.value = 1;
    editor_widgets.strength.value = -1; // rate 0.5
    ed_set_tool(ED_TOOL_GRAD_LINEAR_ADD);
    const float x = 250, z = 256;
    cursor_at(x, z);
    press(1);
    ed_update();
    EXPECT_NEAR(H(125, 128), 2.5, 1e-4) << "half of the full change of 5";
    ticks(32);
    EXPECT_NEAR(H(125, 128), 5, 1e-4);
    ticks(64);
    EXPECT_NEAR(H(125, 128), 5, 1e-4);
    press(0);
    // A second stroke measures from the same working heights: no stacking.
    stroke(x, z, 200);
    EXPECT_NEAR(H(125, 128), 5, 1e-4);
    // Until a commit.
    type('u');
    stroke(x, z, 200);
    EXPECT_NEAR(H(125, 128), 10, 1e-4);
}

} // namespace
