// The race view inside the running game: a start-up race on hollowcrest
// drawn through the frame pass's hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "bike/sim_clock.h"
#include "game/race/race.h"
#include "platform/support/test_files.h"
#include "platform/volp_gl.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"
#include "presentation/render_world.h"
#include "track/ground.h"

namespace {

int frames_with_ground;
int frames_seen;
unsigned char ground_probe[4];
bool input_was_the_race;

}  // namespace

TEST(ViewWire, TheStartUpRaceIsDrawnFromTheRider)
{
    std::string path = rv_temp_dir() + "/script.txt";
    rv_write_file(path, "0.5 close\n");
    setenv("XDG_DATA_HOME", rv_temp_dir().c_str(), 1);
    unsetenv("RV_HOME");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("VOLP_OPTIONS", ("[virtual-clock:yes][input-script:" + path + "]").c_str(), 1);
    volp_options_reset_for_test();
    volp_time_use_virtual(0);
    frames_with_ground = frames_seen = 0;
    app_hooks_reset_for_test();
    app_hooks_install();
    // The menu step comes after the view: look at what the view drew.
    app_hooks.menu_draw = [] {
        frames_seen++;
        input_was_the_race = render_input.bikes == riders.bikes && riders.bikes[race.watched_slot] &&
                             render_input.tick == race_clock.tick;
        if (render_stats.triangles > 0) {
            frames_with_ground++;
            // Off to the side: the rider's own bike fills the middle.
            glReadPixels(frame_loop.frame_width / 8, frame_loop.frame_height / 6, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         ground_probe);
        }
    };
    char name[] = "rutvane", track[] = "--track", hollowcrest[] = "hollowcrest";
    char* argv[] = {name, track, hollowcrest, nullptr};
    EXPECT_EQ(app_main(3, argv), 0);
    EXPECT_EQ(frame_pass.view_mode, VIEW_RIDER);
    EXPECT_GT(frames_seen, 10);
    EXPECT_EQ(frames_with_ground, frames_seen);
    // Low in the picture, the start straight's dirt: red over green over blue.
    EXPECT_GT(ground_probe[0], ground_probe[1]);
    EXPECT_GT(ground_probe[1], ground_probe[2]);
    // The view had the race: its riders, its clock and the rider's eye
    // above the ground.
    EXPECT_TRUE(input_was_the_race);
    EXPECT_EQ(render_input.tick_length, 1.0f / 128);
    EXPECT_GT(camera_state.eye[1], 20.0f);
    app_hooks_reset_for_test();
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();
}
