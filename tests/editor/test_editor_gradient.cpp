// Gradients: the profile values, the linear and radial evaluation, the
// panel actions, tools 9 and 10, and the edinfo file with hostile lines.
#include "editor_test_util.h"

#include <cstdio>
#include <fstream>

#include "foundation/support/write_into.h"
#include "platform/support/test_files.h"

using namespace editor_test;

namespace {

class EditorGradient : public editor_fixture {
protected:
    gradient* make(float x0, float z0, float x1, float z1, std::initializer_list<gradient_point> pts,
                   std::initializer_list<int> flags)
    {
        ed_grad_new();
        gradient* gr = ed_selected_gradient();
        gr->start[0] = x0, gr->start[1] = z0, gr->end[0] = x1, gr->end[1] = z1;
        util_array_free(&gr->points);
        util_array_free(&gr->flags);
        auto f = flags.begin();
        for (const gradient_point& p : pts)
            ed_grad_append_point(gr, p.distance, p.height, f != flags.end() ? *f++ : 0);
        return gr;
    }
};

TEST_F(EditorGradient, ProfileTable)
{
    set_up_flat(7, 2.0f, 0.0f);
    ed_grad_new();
    gradient* gr = ed_selected_gradient();
    ASSERT_EQ(ed_grad_point_count(gr), 2);
    EXPECT_FLOAT_EQ(ed_grad_point(gr, 1)->distance, 50);
    EXPECT_EQ(ed_grad_linear_value(gr->start[0] + 20, gr->start[1] + 7), 0);

    // A line (0,0)-(10,5) along +x from (100, 100).
    make(100, 100, 110, 100, {{0, 0}, {10, 5}}, {0, 0});
    const struct {
        float x, z, value;
    } linear[] = {{105, 100, 2.5f}, {105, 140, 2.5f}, {90, 100, 0}, {130, 100, 5}, {110, 100, 5}};
    for (const auto& c : linear)
        EXPECT_FLOAT_EQ(ed_grad_linear_value(c.x, c.z), c.value) << c.x << "," << c.z;

    // Curves (0,0) (10,10) (20,0): slope 0 at the middle, a smooth peak.
    make(0, 0, 20, 0, {{0, 0}, {10, 10}, {20, 0}}, {1, 1, 0});
    EXPECT_FLOAT_EQ(ed_grad_slope_at(1), 0);
    EXPECT_FLOAT_EQ(ed_grad_profile_value(10), 10);
    EXPECT_LT(ed_grad_profile_value(9.5f), 10);
    EXPECT_GT(ed_grad_profile_value(9.5f), ed_grad_profile_value(9));
    EXPECT_NEAR(ed_grad_profile_value(9.9f), ed_grad_profile_value(10.1f), 1e-4);
    // The slope read-out never reads past the points.
    ed.selected_point = 2;
    EXPECT_FLOAT_EQ(ed_grad_selected_slope(), -1);
    ed.selected_point = 0;
    EXPECT_FLOAT_EQ(ed_grad_selected_slope(), 1);
    make(0, 0, 0, 0, {{0, 3}}, {1});
    ed.selected_point = 0;
    EXPECT_EQ(ed_grad_selected_slope(), 0);
    EXPECT_EQ(ed_grad_slope_at(0), 0);
    EXPECT_EQ(ed_grad_segment_value(0, 0.5f), 3);

    // Radial: in front of the start the distance from it, behind it the
    // distance from the line.
    make(200, 200, 210, 200, {{0, 0}, {10, 10}}, {0, 0});
    EXPECT_FLOAT_EQ(ed_grad_radial_value(200, 205), 5);
    EXPECT_FLOAT_EQ(ed_grad_radial_value(203, 204), 5);
    EXPECT_FLOAT_EQ(ed_grad_radial_value(150, 206), 6);
    EXPECT_FLOAT_EQ(ed_grad_radial_value(150, 200), 0);

    // A gradient without length (end on start) reads its profile, no NaN.
    make(50, 50, 50, 50, {{0, 4}, {10, 8}}, {0, 0});
    EXPECT_FLOAT_EQ(ed_grad_linear_value(60, 60), 4);
    EXPECT_FLOAT_EQ(ed_grad_radial_value(55, 50), 6);
    // No selection, or no points: 0.
    ed.selected_gradient = -1;
    EXPECT_EQ(ed_grad_linear_value(1, 1), 0);
    EXPECT_EQ(ed_grad_radial_value(1, 1), 0);
}

TEST_F(EditorGradient, CopyFlattenAndSegmentType)
{
    set_up_flat(7, 2.0f, 0.0f);
    ed_grad_copy();
    EXPECT_STREQ(ed.status, "No gradient selected");
    EXPECT_EQ(ed.gradients.count, 0);
    make(100, 100, 100, 140, {{0, 1}, {20, 2}, {40, 3}}, {1, 0, 0});
    ed_grad_copy();
    ASSERT_EQ(ed.gradients.count, 2);
    EXPECT_EQ(ed.selected_gradient, 1);
    gradient* c = ed_selected_gradient();
    // 10 ft to the right of +z is -x... (dz, -dx) * 10 / l = (10, 0).
    EXPECT_FLOAT_EQ(c->start[0], 110);
    EXPECT_FLOAT_EQ(c->end[1], 140);
    ASSERT_EQ(ed_grad_point_count(c), 3);
    EXPECT_EQ(*ed_grad_flag(c, 0), 1);
    EXPECT_FLOAT_EQ(ed_grad_point(c, 2)->height, 3);
    // Segment Type sets the selected point's flag.
    ed.selected_point = 1;
    editor_widgets.segment_type.rect = {0, 0, 100, 20};
    widget_set_mouse(50, 10);
    ed_key(menu_keys.right, 1);
    EXPECT_EQ(*ed_grad_flag(c, 1), 1);
    widget_set_mouse(500, 500);
    // 'f' flattens to the length.
    type('f');
    ASSERT_EQ(ed_grad_point_count(c), 2);
    EXPECT_FLOAT_EQ(ed_grad_point(c, 1)->distance, 40);
    EXPECT_EQ(ed.selected_point, -1);
}

TEST_F(EditorGradient, SetFromTerrainSimplifiesAUniformSlopeToTwoPoints)
{
    ground_fixture_slope(g.get(), 7, 2.0f, 0.2f);
    start();
    make(100.3f, 60, 300.3f, 60, {}, {});
    ed_grad_set_from_terrain();
    gradient* gr = ed_selected_gradient();
    ASSERT_EQ(ed_grad_point_count(gr), 2);
    EXPECT_EQ(*ed_grad_flag(gr, 0), 0);
    EXPECT_FLOAT_EQ(ed_grad_point(gr, 1)->distance, 200);
    EXPECT_NEAR(ed_grad_point(gr, 1)->height - ed_grad_point(gr, 0)->height, 200 * std::tan(0.2f), 1e-2);

    // A bump keeps its shape as curves.
    for (int j = 0; j < g->N; j++)
        for (int i = 0; i < g->N; i++) {
            const float d = (float)i * 2 - 200;
            g->heights[i + g->N * j] = d * d < 400 ? 5 * (1 - d * d / 400) : 0;
        }
    ed.edits_pending = 1;
    ed_commit_edits();
    ed_grad_set_from_terrain();
    EXPECT_GT(ed_grad_point_count(gr), 3);
    EXPECT_NEAR(ed_grad_profile_value(99.7f), 5, 0.05);

    // Without length: only the end's point.
    make(80, 80, 80, 80, {}, {});
    ed_grad_set_from_terrain();
    EXPECT_EQ(ed_grad_point_count(ed_selected_gradient()), 1);
}

TEST_F(EditorGradient, PlacementDragsEndsAndReflattens)
{
    set_up_flat(7, 2.0f, 0.0f);
    ed_set_tool(ED_TOOL_GRAD_PLACEMENT);
    gradient* gr = make(100, 100, 150, 100, {{0, 0}, {50, 0}}, {0, 0});
    // Drag the end of a flat gradient: its length changes, re-flattened.
    cursor_at(150, 100);
    press(1);
    EXPECT_EQ(ed.drag_mode, 2);
    cursor_at(100, 180);
    ticks(3);
    press(0);
    EXPECT_NEAR(gr->end[1], 180, 1.0);
    EXPECT_NEAR(ed_grad_point(gr, 1)->distance, 80, 1.0);
    // A drag onto its own start: no NaN.
    cursor_at(100, 180);
    press(1);
    cursor_at(100, 100);
    ticks(2);
    press(0);
    EXPECT_TRUE(std::isfinite(gr->end[0]) && std::isfinite(gr->end[1]));
    for (int i = 0; i < ed_grad_point_count(gr); i++)
        EXPECT_TRUE(std::isfinite(ed_grad_point(gr, i)->distance));
    EXPECT_EQ(ed_grad_linear_value(120, 130), 0);

    // A shaped gradient only turns about its start and keeps its length.
    gradient* sh = make(300, 300, 340, 300, {{0, 0}, {40, 6}}, {0, 0});
    cursor_at(340, 300);
    press(1);
    cursor_at(300, 260);
    ticks(1);
    press(0);
    EXPECT_NEAR(sh->end[0], 300, 0.6);
    EXPECT_NEAR(sh->end[1], 260, 0.6);
    EXPECT_FLOAT_EQ(ed_grad_point(sh, 1)->distance, 40);
    // Moving the start of a shaped gradient moves all of it.
    cursor_at(300, 300);
    press(1);
    cursor_at(320, 300);
    ticks(1);
    press(0);
    EXPECT_NEAR(sh->start[0], 320, 0.6);
    EXPECT_NEAR(sh->end[0], 320, 0.6);
    // A click on another gradient's end selects it.
    cursor_at(100, 100);
    press(1);
    press(0);
    EXPECT_EQ(ed.selected_gradient, ed.gradients.count - 2);
    // With no gradient selected a press selects none, even on an end.
    ed.selected_gradient = -1;
    press(1);
    EXPECT_EQ(ed.selected_gradient, -1);
    EXPECT_EQ(ed.drag_mode, 0);
    cursor_at(100, 120);
    ticks(2);
    press(0);
    EXPECT_NEAR(gr->start[1], 100, 1.0);
}

TEST_F(EditorGradient, EditInsertsDragsAndDeletesPoints)
{
    set_up_flat(7, 2.0f, 0.0f);
    ed_set_tool(ED_TOOL_GRAD_EDIT);
    gradient* gr = make(100, 200, 140, 200, {{0, 0}, {40, 0}}, {1, 0});
    // A click between the two points adds one there, with the split flag.
    cursor_at(120, 195);
    press(1);
    ASSERT_EQ(ed_grad_point_count(gr), 3);
    EXPECT_EQ(ed.selected_point, 1);
    EXPECT_EQ(*ed_grad_flag(gr, 1), 1);
    EXPECT_EQ(editor_widgets.segment_type.index, 1);
    EXPECT_NEAR(ed_grad_point(gr, 1)->height, 5, 0.7);
    // Dragged with a granularity of 1: rounded.
    editor_widgets.granularity.value = 1;
    cursor_at(125.3f, 192.2f);
    ticks(1);
    EXPECT_FLOAT_EQ(ed_grad_point(gr, 1)->distance, 25);
    EXPECT_FLOAT_EQ(ed_grad_point(gr, 1)->height, 8);
    // Past a neighbour: the point goes.
    cursor_at(150, 192);
    ticks(1);
    press(0);
    EXPECT_EQ(ed_grad_point_count(gr), 2);
    EXPECT_EQ(ed.selected_point, -1);
    // The end points only change height.
    cursor_at(140, 200);
    press(1);
    EXPECT_EQ(ed.selected_point, 1);
    cursor_at(160, 190);
    ticks(1);
    press(0);
    EXPECT_FLOAT_EQ(ed_grad_point(gr, 1)->distance, 40);
    EXPECT_FLOAT_EQ(ed_grad_point(gr, 1)->height, 10);
}

TEST_F(EditorGradient, EdinfoRoundTripAndHostileLines)
{
    set_up_flat(7, 2.0f, 0.0f);
    make(1.5f, 2.25f, 3, 4, {{0, 1}, {2.5f, -3.125f}, {7, 0.5f}}, {1, 0, 1});
    make(10, 20, 30, 40, {}, {});
    make(-5, 6, 7, -8, {{0, 0}}, {0});
    rv_temp_folder dir;
    const std::string path = dir.path() + "/edinfo";
    ASSERT_EQ(rv_write_into(path, ed_edinfo_write_into), 1);
    const std::string text = rv_read_file(path);
    const std::string head = "add_gradient 1.500000 2.250000 3.000000 4.000000\nadd_point 1 0.000000 1.000000\n";
    EXPECT_EQ(text.substr(0, head.size()), head);

    ed_grads_free();
    ed_edinfo_read_from(path.c_str());
    ASSERT_EQ(ed.gradients.count, 3);
    EXPECT_EQ(ed.selected_gradient, 2);
    const gradient* a = (const gradient*)util_array_at(&ed.gradients, 0);
    EXPECT_FLOAT_EQ(a->start[1], 2.25f);
    ASSERT_EQ(ed_grad_point_count(a), 3);
    EXPECT_FLOAT_EQ(ed_grad_point(a, 1)->height, -3.125f);
    EXPECT_EQ(*ed_grad_flag(a, 2), 1);
    EXPECT_EQ(ed_grad_point_count((const gradient*)util_array_at(&ed.gradients, 1)), 0);
    // Writing again gives the same bytes.
    const std::string again = dir.path() + "/edinfo2";
    ASSERT_EQ(rv_write_into(again, ed_edinfo_write_into), 1);
    EXPECT_EQ(rv_read_file(again), text);

    // Hostile lines: ignored or dropped, never NaN in a profile.
    const std::string bad = dir.path() + "/bad";
    rv_write_file(bad, "add_point 1 0 0\n"                      // before any gradient
                       "add_gradientx 1 2 3 4\n"                // not the word
                       "   add_gradient 0 0 100 0\n"            // leading blanks are fine
                       "add_point 0 0 1\n"
                       "add_point 0 0 9\n"                      // same distance: dropped
                       "add_point 1 -5 9\n"                     // going back: dropped
                       "add_point 0 nan 3\n"
                       "add_point 0 20 inf\n"
                       "add_point 7 30 2\n"                     // a flag other than 1 is a line
                       "add_point 1 40\n"                       // too few values
                       "add_gradient 1 2 3\n"
                       "add_gradient nan 0 0 0\n"
                       "add_point 0 " + std::string(3000, '9') + " 1\n"
                       "garbage \x01\x02\xff\n"
                       "add_point 1 50 4");
    ed_grads_free();
    ed_edinfo_read_from(bad.c_str());
    ASSERT_EQ(ed.gradients.count, 1);
    const gradient* b = ed_selected_gradient();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ed_grad_point_count(b), 3);
    EXPECT_FLOAT_EQ(ed_grad_point(b, 0)->height, 1);
    EXPECT_FLOAT_EQ(ed_grad_point(b, 1)->distance, 30);
    EXPECT_EQ(*ed_grad_flag(b, 1), 0);
    EXPECT_FLOAT_EQ(ed_grad_point(b, 2)->distance, 50);
    for (int k = 0; k <= 60; k++)
        EXPECT_TRUE(std::isfinite(ed_grad_linear_value((float)k, 3))) << k;

    // Truncated and random files never crash.
    for (size_t cut = 0; cut < text.size(); cut += 7) {
        rv_write_file(bad, text.substr(0, cut));
        ed_grads_free();
        ed_edinfo_read_from(bad.c_str());
    }
    ed_grads_free();
    ed_edinfo_read_from((dir.path() + "/missing").c_str());
    EXPECT_EQ(ed.gradients.count, 0);
}

} // namespace
