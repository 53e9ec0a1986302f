// The object tools on a copy of hollowcrest: gates, billboards, statues and
// decals, and a whole session saved, reloaded and saved again.
#include "editor_track_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "foundation/crt_rand.h"
#include "platform/volp_events.h"
#include "track/decal.h"

using namespace editor_test;

namespace {

constexpr float two_pi = 6.28318530717958647692f;

class EditorObjects : public editor_track_fixture {
protected:
    void SetUp() override
    {
        editor_track_fixture::SetUp();
        load();
        editor_widgets.zoom.value = 3; // 128 ft visible: pick radius 0.64 ft, handles 5.12 ft out
        crt_srand(1);
    }
    float r() const { return ed_pick_radius(); }
    float h() const { return 8 * ed_pick_radius(); }
    int billboards() const { return track_scenery.billboards.count; }
    int statues() const { return track_scenery.statues.count; }
    // Centres the view on a point (the cursor then stays on screen).
    void look_at(float x, float z)
    {
        ed.centre[0] = x;
        ed.centre[1] = z;
    }
};

TEST_F(EditorObjects, GatesMoveAndTurnWithAMinimumRadius)
{
    ASSERT_GT(track_gates.checkpoint_count, 1);
    ed_set_tool(ED_TOOL_TIMING_GATE);
    checkpoint* c = &track_gates.checkpoints[1];
    look_at(c->centre[0], c->centre[2]);
    const float radius = c->radius;
    // Press on the centre, drag: the gate follows.
    cursor_at(c->centre[0], c->centre[2]);
    press(1);
    EXPECT_EQ(ed.selected_gate, 1);
    EXPECT_EQ(ed.drag_mode, 1);
    const float nx = c->centre[0] + 10, nz = c->centre[2] - 6;
    cursor_at(nx, nz);
    ticks(1);
    press(0);
    EXPECT_NEAR(c->centre[0], nx, r());
    EXPECT_NEAR(c->centre[2], nz, r());
    EXPECT_EQ(ed.g->modified, 1);
    EXPECT_FLOAT_EQ(c->radius, radius);

    // Turn by the handle to point along +x, 30 ft.
    const float len = std::hypot(c->direction[0], c->direction[2]);
    look_at(c->centre[0], c->centre[2]);
    cursor_at(c->centre[0] + c->direction[0] / len * radius, c->centre[2] + c->direction[2] / len * radius);
    press(1);
    EXPECT_EQ(ed.drag_mode, 2);
    cursor_at(c->centre[0] + 30, c->centre[2]);
    ticks(1);
    EXPECT_NEAR(c->radius, 30, r());
    EXPECT_NEAR(std::atan2(c->direction[2], c->direction[0]), 0, 0.05);
    // Dragged onto the centre: the gate keeps a passable width and its
    // direction.
    cursor_at(c->centre[0], c->centre[2]);
    ticks(1);
    press(0);
    EXPECT_GE(c->radius, 2.0f);
    EXPECT_GT(c->direction[0], 0);
    EXPECT_TRUE(std::isfinite(c->direction[2]));

    // Nothing there: no gate selected; locked ground: nothing moves.
    cursor_at(ed.centre[0] + 50, ed.centre[1] + 50);
    press(1);
    press(0);
    EXPECT_EQ(ed.selected_gate, -1);
    ed.g->locked = 1;
    const float cx = c->centre[0];
    cursor_at(c->centre[0], c->centre[2]);
    press(1);
    cursor_at(c->centre[0] + 5, c->centre[2]);
    ticks(1);
    press(0);
    EXPECT_FLOAT_EQ(c->centre[0], cx);
}

TEST_F(EditorObjects, BillboardsAlternateSpaceOutAndDeleteOnlyTheFilesOwn)
{
    ed_set_tool(ED_TOOL_BILLBOARDS);
    const int first = track_scenery.first_file_billboard;
    ASSERT_GT(first, 0);
    ASSERT_GT(billboards(), first);
    // Two billboards on one spot: clicks select one, then the other.
    const float x = 512, z = 300;
    look_at(x, z);
    const int a = track_add_billboard(x, 1, z, 1, 2, "@hollowcrest/crowd.png");
    const int b = track_add_billboard(x, 2, z, 1, 2, "@hollowcrest/crowd.png");
    stroke(x, z, 0);
    const int s1 = ed.selected_billboard;
    stroke(x, z, 0);
    const int s2 = ed.selected_billboard;
    EXPECT_TRUE((s1 == a && s2 == b) || (s1 == b && s2 == a)) << s1 << " " << s2;
    EXPECT_NE(s1, s2);
    EXPECT_EQ(ed.last_placed_billboard, -1);
    EXPECT_EQ(editor_widgets.height.value, track_billboard(s2)->height_offset);

    // A tinted tree sprite, dragged over empty ground at Spacing 1: copies
    // keep its tint and stand at least size * second size apart.
    int tree = -1;
    for (int i = first; i < billboards() && tree < 0; i++)
        if (track_billboard(i)->r != 255)
            tree = i;
    ASSERT_GE(tree, 0);
    const billboard src = *track_billboard(tree);
    ed.selected_billboard = tree;
    editor_widgets.spacing.value = 1;
    const int before = billboards();
    const float x0 = 480, z0 = 260;
    look_at(x0 + 30, z0);
    cursor_at(x0, z0);
    press(1);
    EXPECT_EQ(ed.last_placed_billboard, before);
    for (int k = 0; k < 120; k++) {
        cursor_at(x0 + k * 0.5f, z0 + 3 * std::sin(k * 0.2f));
        ticks(1);
    }
    press(0);
    const int placed = billboards() - before;
    const float D = src.size * src.second_size;
    EXPECT_GE(placed, (int)(60 / D) - 1);
    EXPECT_LE(placed, (int)(66 / D) + 2);
    for (int i = before; i < billboards(); i++) {
        const billboard* p = track_billboard(i);
        EXPECT_EQ(p->r, src.r);
        EXPECT_EQ(p->g, src.g);
        EXPECT_EQ(p->b, src.b);
        EXPECT_STREQ(p->texture_name, src.texture_name);
        EXPECT_FLOAT_EQ(p->height_offset, src.height_offset);
        for (int j = before; j < i; j++) {
            const billboard* q = track_billboard(j);
            EXPECT_GE(std::hypot(p->x - q->x, p->z - q->z), D * 0.999f) << i << " " << j;
        }
    }
    EXPECT_EQ(track_scenery.billboard_sides.count, billboards());

    // Delete one before the selection: the selection, the last placed one
    // and the side list follow.
    const int sel = billboards() - 1;
    ed.selected_billboard = sel;
    ed.last_placed_billboard = sel;
    const billboard victim = *track_billboard(a);
    const billboard kept = *track_billboard(sel);
    look_at(victim.x, victim.z);
    cursor_at(victim.x, victim.z);
    const int n = billboards();
    type('x');
    EXPECT_EQ(billboards(), n - 1);
    EXPECT_EQ(track_scenery.billboard_sides.count, n - 1);
    EXPECT_EQ(ed.selected_billboard, sel - 1);
    EXPECT_EQ(ed.last_placed_billboard, sel - 1);
    EXPECT_FLOAT_EQ(track_billboard(ed.selected_billboard)->x, kept.x);
    // Deleting the selected one leaves no selection, and no copies follow.
    ed.selected_billboard = billboards() - 1;
    const billboard* last = track_billboard(billboards() - 1);
    look_at(last->x, last->z);
    cursor_at(last->x, last->z);
    ed_key(VOLP_KEY_BASE + 0x153, 1); // Delete
    EXPECT_EQ(billboards(), n - 2);
    EXPECT_EQ(ed.selected_billboard, -1);
    const int n2 = billboards();
    stroke(last->x + 40, last->z, 5);
    EXPECT_EQ(billboards(), n2);

    // The marshals' billboards are never deleted.
    const int marshal = track_scenery.start_marshal.billboard;
    ASSERT_GE(marshal, 0);
    ASSERT_LT(marshal, first);
    const billboard* m = track_billboard(marshal);
    look_at(m->x, m->z);
    cursor_at(m->x, m->z);
    type('x');
    type(127);
    EXPECT_EQ(billboards(), n2);
    EXPECT_EQ(ed_key('q', 1), 0); // not a key of the tool
}

TEST_F(EditorObjects, StatuesMoveTurnDeleteDuplicateAndInterpolate)
{
    ed_set_tool(ED_TOOL_STATUES);
    const int first = track_scenery.first_file_statue;
    ASSERT_GT(first, 0);
    // A start-gate statue cannot be deleted, but can be selected.
    const statue gate = *track_statue(0);
    look_at(gate.x, gate.z);
    stroke(gate.x, gate.z, 0);
    EXPECT_EQ(ed.selected_statue, 0);
    const int n = statues();
    type('x');
    EXPECT_EQ(statues(), n);

    // An upright tree, turned by its handle, stays upright on save.
    int tree = -1;
    for (int i = first; i < statues() && tree < 0; i++)
        if (track_statue(i)->angle <= -two_pi)
            tree = i;
    ASSERT_GE(tree, 0);
    statue* t = track_statue(tree);
    look_at(t->x, t->z);
    cursor_at(t->x - std::sin(t->angle) * h(), t->z - std::cos(t->angle) * h());
    press(1);
    EXPECT_EQ(ed.selected_statue, tree);
    EXPECT_EQ(ed.drag_mode, 2);
    float p[2];
    for (float a : {3.1f, -3.1f, 0.0f, 1.0f}) {
        cursor_at(t->x - std::sin(a) * 20, t->z - std::cos(a) * 20);
        ticks(1);
        ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
        EXPECT_NEAR(t->angle, std::atan2(t->x - p[0], t->z - p[1]) - 2 * two_pi, 1e-5) << a;
        char text[32];
        snprintf(text, sizeof text, "%f", t->angle);
        EXPECT_LE(strtof(text, nullptr), -two_pi) << text;
    }
    press(0);
    EXPECT_NEAR(t->orientation[1][1], 1.0f, 1e-6); // upright: the up column is +y

    // A camera-facing statue does not turn.
    int facing = -1;
    for (int i = first; i < statues() && facing < 0; i++)
        if (track_statue(i)->angle >= TRACK_FACING_ANGLE)
            facing = i;
    ASSERT_GE(facing, 0);
    statue* f = track_statue(facing);
    const float fa = f->angle;
    look_at(f->x, f->z);
    cursor_at(f->x - std::sin(fa) * h(), f->z - std::cos(fa) * h());
    press(1);
    cursor_at(f->x + 10, f->z);
    ticks(1);
    press(0);
    EXPECT_EQ(f->angle, fa);

    // Move one by its centre: it stands on the ground there.
    statue* mv = track_statue(first);
    look_at(mv->x, mv->z);
    cursor_at(mv->x, mv->z);
    press(1);
    EXPECT_EQ(ed.drag_mode, 1);
    cursor_at(mv->x + 12, mv->z + 3);
    ticks(1);
    press(0);
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
    EXPECT_FLOAT_EQ(mv->x, p[0]);
    EXPECT_NEAR(mv->y, ed_height_at(ed.g, mv->x, mv->z) + mv->height_offset, 1e-3);

    // 'd' copies the selection to the cursor; 'x' deletes the one there.
    ed.selected_statue = statues() - 1;
    const statue last = *track_statue(statues() - 1);
    look_at(500, 500);
    cursor_at(490, 500);
    type('d');
    cursor_at(510, 500);
    type('d');
    ASSERT_EQ(statues(), n + 2);
    const statue* copy = track_statue(statues() - 1);
    EXPECT_EQ(copy->model_name, last.model_name);
    EXPECT_EQ(copy->shape_name, last.shape_name);
    EXPECT_FLOAT_EQ(copy->angle, last.angle);
    EXPECT_EQ(ed.selected_statue, n - 1);
    // 'i': the copy between is placed halfway from the selection to the last.
    type('i');
    const statue* mid = track_statue(statues() - 2);
    EXPECT_NEAR(mid->x, (last.x + copy->x) / 2, 1e-3);
    EXPECT_NEAR(mid->z, (last.z + copy->z) / 2, 1e-3);
    // Differing kinds refuse.
    ed.selected_statue = first;
    const float before_x = track_statue(first + 1)->x;
    type('i');
    EXPECT_STREQ(ed.status, "Bad match for interpolate!");
    EXPECT_EQ(track_statue(first + 1)->x, before_x);
    // Delete the last copy; a selection after a deleted statue follows it.
    const float cx = copy->x, cz = copy->z;
    ed.selected_statue = statues() - 1;
    look_at(cx, cz);
    cursor_at(cx, cz);
    type('x');
    EXPECT_EQ(statues(), n + 1);
    EXPECT_EQ(ed.selected_statue, -1);
    ed.selected_statue = statues() - 1;
    const statue* target = track_statue(first);
    look_at(target->x, target->z);
    cursor_at(target->x, target->z);
    type('x');
    EXPECT_EQ(statues(), n);
    EXPECT_EQ(ed.selected_statue, n - 1);
}

TEST_F(EditorObjects, DecalsPaintStepEraseAndTurnUphill)
{
    ground* g = ed.g;
    ASSERT_GE(g->decals.count, 2);
    ed_set_tool(ED_TOOL_DECALS);
    ed.selected_decal = 1;
    const decal skid = *(decal*)util_array_at(&g->decals, 1);
    editor_widgets.orientation.index = 0; // Copy
    const float x = 512, z = 512;
    look_at(x, z);
    const int n = g->decals.count;
    // A click on empty ground paints a copy there; 'd' right after, with the
    // cursor on the new decal, steps on by one spacing instead of making a
    // decal that is not a number.
    cursor_at(x, z);
    press(1);
    press(0);
    ASSERT_EQ(g->decals.count, n + 1);
    EXPECT_EQ(ed.selected_decal, n);
    type('d');
    ASSERT_EQ(g->decals.count, n + 2);
    const decal* a = (decal*)util_array_at(&g->decals, n);
    const decal* b = (decal*)util_array_at(&g->decals, n + 1);
    EXPECT_TRUE(std::isfinite(b->x) && std::isfinite(b->z) && std::isfinite(b->angle));
    EXPECT_NEAR(std::hypot(b->x - a->x, b->z - a->z), editor_widgets.decal_spacing.value * skid.size, 1e-3);
    EXPECT_FLOAT_EQ(b->angle, skid.angle);

    // A painted stroke: copies spaced by Spacing * size along it.
    cursor_at(x + 40, z);
    press(1);
    for (int k = 0; k <= 40; k++) {
        cursor_at(x + 40 + k, z);
        ticks(1);
    }
    press(0);
    const int painted = g->decals.count - (n + 2);
    EXPECT_GE(painted, 2);

    // 'X' removes every decal within 50 ft of the cursor and no other; the
    // selection falls back to the last of its kind.
    cursor_at(x + 20, z);
    float p[2];
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
    std::vector<std::pair<float, float>> kept;
    for (int i = 0; i < g->decals.count; i++) {
        const decal* d = (decal*)util_array_at(&g->decals, i);
        if (std::hypot(d->x - p[0], d->z - p[1]) >= 50)
            kept.emplace_back(d->x, d->z);
    }
    ASSERT_LT(kept.size(), (size_t)g->decals.count - 2);
    type('X');
    ASSERT_EQ((size_t)g->decals.count, kept.size());
    for (int i = 0; i < g->decals.count; i++) {
        const decal* d = (decal*)util_array_at(&g->decals, i);
        EXPECT_EQ(d->x, kept[(size_t)i].first);
        EXPECT_EQ(d->z, kept[(size_t)i].second);
    }
    const decal* sel = (decal*)util_array_at(&g->decals, ed.selected_decal);
    EXPECT_EQ(sel->image, skid.image);
    EXPECT_EQ(sel->texture, skid.texture);
    EXPECT_EQ(ed.selected_decal, g->decals.count - 1);
    // Back to the shipped two for what follows.
    while (g->decals.count > n) {
        const decal* d = (decal*)util_array_at(&g->decals, n);
        look_at(d->x, d->z);
        cursor_at(d->x, d->z);
        type('x');
    }
    ASSERT_EQ(g->decals.count, n);
    look_at(x, z);

    // Uphill on flat ground: the seeded generator's first angle.
    const int N = g->N;
    const int i0 = (int)(x / g->cell_size), j0 = (int)(z / g->cell_size);
    for (int j = j0 - 5; j <= j0 + 5; j++)
        for (int i = i0 - 5; i <= i0 + 5; i++)
            g->heights[i + N * j] = 50;
    editor_widgets.orientation.index = 4;
    crt_srand(1);
    cursor_at(x, z);
    press(1);
    press(0);
    ASSERT_EQ(g->decals.count, n + 1);
    const decal* u = (decal*)util_array_at(&g->decals, n);
    EXPECT_NEAR(u->angle, 41.0f / 32767.0f * two_pi - 3.14159265f, 1e-5);
    EXPECT_NEAR(u->sin_a, std::sin(u->angle), 1e-6);
    // With "Hide different" a click near the finish line decal does not pick
    // it while the skid mark is selected.
    editor_widgets.hide_different.index = 1;
    const decal* finish = (decal*)util_array_at(&g->decals, 0);
    look_at(finish->x, finish->z);
    cursor_at(finish->x, finish->z);
    press(1);
    press(0);
    EXPECT_NE(ed.selected_decal, 0);
}

TEST_F(EditorObjects, AScriptedSessionSavesReloadsAndSavesTheSame)
{
    // A gate moved.
    ed_set_tool(ED_TOOL_TIMING_GATE);
    checkpoint* c = &track_gates.checkpoints[2];
    look_at(c->centre[0], c->centre[2]);
    cursor_at(c->centre[0], c->centre[2]);
    press(1);
    cursor_at(c->centre[0] + 4, c->centre[2] + 2);
    ticks(1);
    press(0);
    const float gx = c->centre[0];
    // A statue deleted and one duplicated.
    ed_set_tool(ED_TOOL_STATUES);
    const int first = track_scenery.first_file_statue;
    const statue del = *track_statue(first + 1);
    look_at(del.x, del.z);
    cursor_at(del.x, del.z);
    type('x');
    ed.selected_statue = first;
    cursor_at(del.x + 10, del.z);
    type('d');
    const int statue_count = statues();
    // Tiles painted.
    ed_set_tool(ED_TOOL_TILEMAP);
    editor_widgets.tile.value = 1;
    editor_widgets.radius.value = 40;
    stroke(600, 640, 1);
    const std::vector<uint8_t> tiles(ed.g->tile_map, ed.g->tile_map + (1 << (2 * ed.g->n)));
    // Decals painted and erased.
    ed_set_tool(ED_TOOL_DECALS);
    ed.selected_decal = 1;
    look_at(500, 500);
    stroke(500, 500, 0);
    type('d');
    cursor_at(540, 500);
    type('d');
    cursor_at(500, 500);
    type('x');
    const int decal_count = ed.g->decals.count;
    EXPECT_EQ(decal_count, 4);
    type('s');
    ASSERT_STREQ(ed.status, "Saved!");
    const auto first_save = read_folder(saved_dir());

    load();
    EXPECT_FLOAT_EQ(track_gates.checkpoints[2].centre[0], gx);
    EXPECT_EQ(statues(), statue_count);
    EXPECT_EQ(ed.g->decals.count, decal_count);
    EXPECT_EQ(std::vector<uint8_t>(ed.g->tile_map, ed.g->tile_map + tiles.size()), tiles);
    type('s');
    ASSERT_STREQ(ed.status, "Saved!");
    const auto second_save = read_folder(saved_dir());
    ASSERT_EQ(first_save.size(), second_save.size());
    for (const auto& [name, bytes] : first_save) {
        EXPECT_EQ(second_save.at(name), bytes) << name;
    }
}

} // namespace
