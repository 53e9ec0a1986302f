// The editor reached through the frame pass: the track loader's set-up
// entry, TAB in and out, and a stroke whose release reaches the editor.
#include <gtest/gtest.h>

#include "bike/physics_world.h"
#include "editor/editor.h"
#include "game/app/app_hooks.h"
#include "game/app/frame_pass.h"
#include "presentation/widget_keys.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/track_folder.h"
#include "track/track_load.h"

namespace {

TEST(EditorWire, TabEntersAndAStrokeEndsAtTheRelease)
{
    app_hooks_reset_for_test();
    app_hooks_install();
    ASSERT_NE(app_hooks.ed_key, nullptr);
    ASSERT_NE(app_hooks.ed_update, nullptr);
    ASSERT_NE(track_loader.editor_init, nullptr);
    ASSERT_EQ(physics_world_create(), 1);
    ground_fixture_flat(current_ground, 7, 2.0f, 5.0f);
    track_dir = "testtrack";
    track_loader.editor_init();
    ASSERT_EQ(ed.g, current_ground);
    ed_view = {1024, 768};

    frame_pass = frame_pass_state();
    frame_pass.editor_allowed = 1;
    frame_pass.view_mode = VIEW_RIDER;
    frame_menu_set_screen(MENU_NONE, 0); // TAB reaches the views only with no menu open
    frame_event(9, 1);
    ASSERT_EQ(frame_pass.view_mode, VIEW_EDITOR);
    // The cursor over the ground's middle (no window: the last size stays).
    frame_pass.cursor_x = 512;
    frame_pass.cursor_y = 384;
    frame_event(menu_keys.cursor_left, 1);
    EXPECT_EQ(ed.press, 1);
    app_hooks.ed_update();
    const int N = current_ground->N;
    EXPECT_FLOAT_EQ(current_ground->heights[(N / 2) + N * (N / 2)], 13);
    EXPECT_STREQ(ed.status, "Update needed!");
    frame_event(menu_keys.cursor_left, 0);
    EXPECT_EQ(ed.press, 0);
    EXPECT_STREQ(ed.status, "OK");
    EXPECT_EQ(ed.undo_depth, 2);

    // TAB leaves the editor with the level of detail brought up to date.
    frame_event(9, 1);
    EXPECT_EQ(frame_pass.view_mode, VIEW_CHASE);
    EXPECT_EQ(current_ground->lod_completed_gen, current_ground->lod_requested_gen);

    track_loader.editor_free();
    EXPECT_EQ(ed.g, nullptr);
    ground_free(current_ground);
    track_dir = nullptr;
    app_hooks_reset_for_test();
    physics_world_destroy();
}

} // namespace
