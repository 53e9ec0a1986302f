// Leaving the editor with TAB: a bike buried by raised ground comes up until
// it touches nothing, then goes down by 1/8 ft.
#include "bike/bike.h"
#include "bike/bike_bodies.h"
#include "bike/contact_pass.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "game/app/app_hooks.h"
#include "game/app/frame_pass.h"
#include "game/race/race_roles.h"
#include "presentation/settings_options.h"
#include "track/ground.h"
#include "track/track_folder.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

bike* buried = nullptr;

TEST(LeaveEditor, TabLiftsABuriedBikeClearOfTheGround)
{
    setenv("XDG_DATA_HOME", (rv_temp_dir() + "/xdg").c_str(), 1);
    setenv("RV_HOME", RV_BINARY_DIR "/stage", 1);
    fs_reset_for_test();
    settings_reset_defaults();
    ASSERT_EQ(ground_load(current_ground, "@hollowcrest", RENDER_METHOD_SOFTWARE), 1);
    ASSERT_EQ(physics_world_create(), 1);
    buried = bike_create("crf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(buried, nullptr);
    ASSERT_EQ(race_place_bike(buried, 300, 336, 0), 1);
    const float standing = (float)dBodyGetPosition(buried->bodies[BIKE_FRAME])[1];
    // The editor raised the ground 3 ft under the bike.
    bike_translate(buried, 0, -3, 0);
    ASSERT_NE(bike_ground_contact(buried), 0);
    dJointGroupEmpty(physics.contact_group);

    app_hooks_reset_for_test();
    app_hooks.slot_bike = [](int s) { return s == 0 ? buried : nullptr; };
    frame_pass = frame_pass_state();
    frame_pass.view_mode = VIEW_EDITOR;
    frame_pass.editor_allowed = 1;
    track_dir = "hollowcrest";
    frame_event(9, 1);
    EXPECT_EQ(frame_pass.view_mode, VIEW_CHASE);
    const float lifted = (float)dBodyGetPosition(buried->bodies[BIKE_FRAME])[1];
    // Up in steps of 1/4 ft until clear, then 1/8 ft down: within a step of
    // where it stood, and the contact group left empty.
    EXPECT_GT(lifted, standing - 3 + 2.5f);
    EXPECT_LT(lifted, standing + 0.375f);
    bike_translate(buried, 0, 0.125f, 0);
    EXPECT_EQ(bike_ground_contact(buried), 0);
    dJointGroupEmpty(physics.contact_group);

    track_dir = nullptr;
    app_hooks_reset_for_test();
    bike_free(buried);
    buried = nullptr;
    ground_free(current_ground);
    unsetenv("RV_HOME");
    fs_reset_for_test();
}

} // namespace
