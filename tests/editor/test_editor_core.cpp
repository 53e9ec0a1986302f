// The editor's state: undo depth, the key table, hover and the panel's
// widgets, the view's mapping.
#include "editor_test_util.h"

#include <cstring>

#include "platform/volp_events.h"
#include "track/shading.h"

using namespace editor_test;

namespace {

class EditorCore : public editor_fixture {};

TEST_F(EditorCore, SetUpLeavesOneSnapshotAndUndoSaysSo)
{
    set_up_flat();
    EXPECT_STREQ(ed.status, "OK");
    EXPECT_EQ(ed.undo_depth, 1);
    EXPECT_EQ(ed.undo_head, 1);
    EXPECT_EQ(ed.tool, ED_TOOL_RAISE);
    EXPECT_FLOAT_EQ(ed.centre[0], g->extent / 2);
    type(8);
    EXPECT_STREQ(ed.status, "No more undo levels!");
    EXPECT_EQ(ed.undo_depth, 1);
}

TEST_F(EditorCore, SevenStrokesGiveSevenUndosThenNoMore)
{
    set_up_flat();
    std::vector<std::vector<float>> states;
    states.emplace_back(g->heights, g->heights + g->N * g->N);
    for (int k = 0; k < 7; k++) {
        stroke(100.0f + 100 * k, 300);
        states.emplace_back(g->heights, g->heights + g->N * g->N);
    }
    EXPECT_EQ(ed.undo_depth, 8);
    for (int k = 6; k >= 0; k--) {
        type(8);
        ASSERT_STREQ(ed.status, "Undo!") << k;
        EXPECT_EQ(memcmp(g->heights, states[(size_t)k].data(), states[(size_t)k].size() * sizeof(float)), 0) << k;
        EXPECT_EQ(memcmp(ed.working, g->heights, states[0].size() * sizeof(float)), 0);
    }
    type(8);
    EXPECT_STREQ(ed.status, "No more undo levels!");
}

TEST_F(EditorCore, UndoRestoresShadingAndRestartsTheDetailPass)
{
    set_up_flat();
    const std::vector<unsigned char> before(g->shading, g->shading + 3 * g->N * g->N);
    stroke(512, 512);
    EXPECT_NE(memcmp(g->shading, before.data(), before.size()), 0);
    const int gen = g->lod_requested_gen;
    type(8);
    EXPECT_EQ(memcmp(g->shading, before.data(), before.size()), 0);
    EXPECT_GT(g->lod_requested_gen, gen);
}

TEST_F(EditorCore, KeyTable)
{
    set_up_flat();
    // Digits pick tools; the same digit twice commits once.
    type('2');
    EXPECT_EQ(ed.tool, ED_TOOL_SNAP);
    const int depth = ed.undo_depth;
    ed.edits_pending = 1;
    type('2');
    EXPECT_EQ(ed.edits_pending, 1) << "choosing the same tool again does not commit";
    type('1');
    EXPECT_EQ(ed.tool, ED_TOOL_SMOOTH);
    EXPECT_EQ(ed.edits_pending, 0);
    EXPECT_EQ(ed.undo_depth, depth + 1);
    const struct {
        char key;
        int tool;
    } digits[] = {{'3', 5}, {'4', 6}, {'5', 7}, {'6', 8}, {'7', 9}, {'8', 10}, {'9', 11}};
    for (const auto& d : digits) {
        type((unsigned char)d.key);
        EXPECT_EQ(ed.tool, d.tool) << d.key;
    }
    // Zoom: '=' has no upper limit, '-' stops at -3.
    editor_widgets.zoom.value = 1;
    for (int i = 0; i < 20; i++)
        type('=');
    EXPECT_DOUBLE_EQ(editor_widgets.zoom.value, 11);
    for (int i = 0; i < 40; i++)
        type('-');
    EXPECT_DOUBLE_EQ(editor_widgets.zoom.value, -3);
    for (int i = 0; i < 40; i++)
        type(']');
    EXPECT_DOUBLE_EQ(editor_widgets.strength.value, 5);
    for (int i = 0; i < 60; i++)
        type('[');
    EXPECT_DOUBLE_EQ(editor_widgets.strength.value, -5);

    // A letter the editor does not use shows itself and is not used.
    EXPECT_EQ(ed_key('a', 1), 0);
    EXPECT_STREQ(ed.status, "Pressed 0x61 ('a')");
    EXPECT_EQ(ed_key(1, 1), 0);
    EXPECT_STREQ(ed.status, "Pressed 0x01");
    // Backspace's own message replaces the key text.
    EXPECT_EQ(ed_key(8, 1), 1);
    EXPECT_TRUE(strcmp(ed.status, "Undo!") == 0 || strcmp(ed.status, "No more undo levels!") == 0);
    // TAB always goes to the frame loop.
    EXPECT_EQ(ed_key(9, 1), 0);
    // 'u' commits.
    ed.edits_pending = 1;
    EXPECT_EQ(ed_key('u', 1), 1);
    EXPECT_EQ(ed.edits_pending, 0);
    EXPECT_STREQ(ed.status, "OK");
}

TEST_F(EditorCore, ArrowsMoveTheViewByAQuarterOfItsHeight)
{
    set_up_flat();
    editor_widgets.zoom.value = 1; // visible height E/2
    const float q = g->extent / 8;
    const float x = ed.centre[0], z = ed.centre[1];
    EXPECT_EQ(ed_key(menu_keys.left, 1), 1);
    EXPECT_FLOAT_EQ(ed.centre[0], x - q);
    ed_key(menu_keys.right, 1);
    ed_key(menu_keys.right, 1);
    EXPECT_FLOAT_EQ(ed.centre[0], x + q);
    ed_key(menu_keys.up, 1);
    EXPECT_FLOAT_EQ(ed.centre[1], z - q);
    ed_key(menu_keys.down, 1);
    EXPECT_FLOAT_EQ(ed.centre[1], z);
}

TEST_F(EditorCore, ScreenToWorldAndPan)
{
    set_up_flat();
    editor_widgets.zoom.value = 2;
    float p[2];
    ed_screen_to_world(512, 384, p);
    EXPECT_FLOAT_EQ(p[0], ed.centre[0]);
    EXPECT_FLOAT_EQ(p[1], ed.centre[1]);
    // The window height spans E/s feet; window y grows with world z.
    ed_screen_to_world(512, 768, p);
    EXPECT_FLOAT_EQ(p[1] - ed.centre[1], g->extent / 4 / 2);
    EXPECT_FLOAT_EQ(ed_pick_radius(), 0.5f * std::fmax(1.0f, 0.01f * g->extent / 4));
    // Panning keeps the world point under the cursor.
    widget_set_mouse(300, 200);
    float before[2];
    ed_screen_to_world(300, 200, before);
    ed_key(menu_keys.cursor_right, 1);
    widget_set_mouse(420, 260);
    ed_update();
    ed_key(menu_keys.cursor_right, 0);
    float after[2];
    ed_screen_to_world(420, 260, after);
    EXPECT_NEAR(after[0], before[0], 1e-3);
    EXPECT_NEAR(after[1], before[1], 1e-3);
}

// The panel: the drawing (next stage) records rectangles; a widget under the
// cursor takes every key.
TEST_F(EditorCore, HoveredWidgetsTakeTheKeys)
{
    set_up_flat();
    editor_widget_table& w = editor_widgets;
    w.tools[ED_TOOL_SNAP].rect = {0, 0, 100, 20};
    w.save.rect = {0, 20, 100, 40};
    w.strength.rect = {0, 40, 200, 60};
    w.strength.bar_x0 = 100;
    w.strength.bar_x1 = 200;
    w.dummy.rect = {0, 0, 320, 768};

    // 's' over a widget goes to the widget and does not save.
    widget_set_mouse(50, 30);
    EXPECT_EQ(ed_key('s', 1), 1);
    EXPECT_EQ(ed.hovered, 17);
    EXPECT_STRNE(ed.status, "Saved!");

    // A press on "Save" saves (here refused: the fixture has no track
    // folder) and leaves the event to the frame loop.
    EXPECT_EQ(ed_key(menu_keys.cursor_left, 1), 0);
    EXPECT_STREQ(ed.status, "Not saved!");
    ed_key(menu_keys.cursor_left, 0);

    // A letter over a tool button does not switch tools; activating does.
    widget_set_mouse(50, 10);
    ed_key('x', 1);
    EXPECT_EQ(ed.tool, ED_TOOL_RAISE);
    ed_key(menu_keys.right, 1);
    EXPECT_EQ(ed.tool, ED_TOOL_RAISE);
    EXPECT_EQ(ed_key(menu_keys.cursor_left, 1), 0) << "a press on a widget is left to the frame loop too";
    EXPECT_EQ(ed.press, ED_PRESS_WIDGET + (int)ED_TOOL_SNAP);
    EXPECT_EQ(ed.tool, ED_TOOL_SNAP);
    ed_key(menu_keys.cursor_left, 0);
    ed_key(menu_keys.enter, 1);
    EXPECT_EQ(ed.tool, ED_TOOL_SNAP);

    // The slider follows a drag while the button is held on it.
    widget_set_mouse(150, 50);
    ed_key(menu_keys.cursor_left, 1);
    const double mid = w.strength.value;
    EXPECT_DOUBLE_EQ(mid, 0);
    widget_set_mouse(199, 50);
    ed_update();
    EXPECT_DOUBLE_EQ(w.strength.value, 5);
    ed_key(menu_keys.cursor_left, 0);

    // Empty panel space: the catch-all takes the click, no tool runs.
    const float before = H(10, 10);
    widget_set_mouse(250, 500);
    EXPECT_EQ(ed_key(menu_keys.cursor_left, 1), 0);
    EXPECT_EQ(ed.hovered, 34);
    ed_update();
    ed_key(menu_keys.cursor_left, 0);
    EXPECT_EQ(H(10, 10), before);

    // A hidden widget (rectangle -1) is never hovered.
    w.save.rect = {-1, -1, -1, -1};
    w.dummy.rect = {-1, -1, -1, -1};
    widget_set_mouse(50, 31);
    ed_key('q', 1);
    EXPECT_EQ(ed.hovered, -1);
}

TEST_F(EditorCore, ObjectToolKeysGetDeleteEitherWay)
{
    set_up_flat();
    static unsigned int seen[4];
    static int count;
    count = 0;
    ed_object_hooks.key = [](int, unsigned int code) {
        seen[count++ & 3] = code;
        return 1;
    };
    ed_set_tool(ED_TOOL_STATUES);
    EXPECT_EQ(ed_key(127, 1), 1);
    EXPECT_EQ(ed_key(VOLP_KEY_BASE + 0x153, 1), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(seen[0], 127u);
    EXPECT_EQ(seen[1], 127u);
    // Other tools do not take the object keys.
    ed_set_tool(ED_TOOL_RAISE);
    EXPECT_EQ(ed_key(127, 1), 0);
    EXPECT_EQ(count, 2);
}

TEST_F(EditorCore, TileSliderStopsAtThePlainMaterials)
{
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    g->tile_type_count = 4;
    g->tile_match[0] = 0;
    g->tile_match[1] = (1 << 16) | (1 << 8);
    g->tile_match[2] = (2 << 16) | (2 << 8);
    g->tile_match[3] = (0 << 16) | (1 << 8) | 5; // a transition
    start();
    EXPECT_DOUBLE_EQ(editor_widgets.tile.max, 2);
}

TEST(ShadingRelight, RelightsTheRectangleOnlyAndMarksItDirty)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    memset(g->shading, 7, (size_t)3 * g->N * g->N);
    static int marked[4];
    groundtex_hooks.mark_dirty = [](ground*, int x0, int z0, int x1, int z1) {
        marked[0] = x0, marked[1] = z0, marked[2] = x1, marked[3] = z1;
    };
    shading_relight_rect(g.get(), -5, 3, 10, 4);
    groundtex_hooks.mark_dirty = nullptr;
    uint8_t lit[3];
    shading_light_vertex(g.get(), 0, 3, lit);
    EXPECT_EQ(g->shading[3 * (0 + g->N * 3)], lit[0]);
    EXPECT_EQ(g->shading[3 * (10 + g->N * 4) + 2], lit[2]);
    EXPECT_EQ(g->shading[3 * (11 + g->N * 4)], 7);
    EXPECT_EQ(g->shading[3 * (5 + g->N * 5)], 7);
    EXPECT_EQ(marked[0], 0);
    EXPECT_EQ(marked[1], 3);
    EXPECT_EQ(marked[2], 10);
    EXPECT_EQ(marked[3], 4);
}

TEST(TerrainRefresh, FinishesThePassForTheLatestRequest)
{
    ground_ptr g = make_ground();
    ground_fixture_flat(g.get(), 7, 2.0f, 0.0f);
    // A pass for one request under way, and a newer request after it.
    g->lod_requested_gen++;
    terrain_update_lod_errors(g.get(), 50);
    ASSERT_LT(g->lod_completed_gen, 0);
    g->heights[100 + g->N * 100] = 40;
    g->lod_requested_gen++;
    terrain_refresh_all(g.get());
    EXPECT_EQ(g->lod_completed_gen, g->lod_requested_gen);
    // The raised vertex shows in the finest node over it.
    ground_ptr h = make_ground();
    ground_fixture_flat(h.get(), 7, 2.0f, 0.0f);
    h->heights[100 + h->N * 100] = 40;
    h->lod_requested_gen++;
    terrain_refresh_all(h.get());
    const int Q = terrain_lod_node_count(7);
    EXPECT_EQ(memcmp(g->lod_errors[0], h->lod_errors[0], (size_t)Q * sizeof(float)), 0);
}

} // namespace
