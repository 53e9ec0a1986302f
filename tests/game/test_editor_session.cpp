// A track maker's editor session in the running program, driven only by an
// input script's pointer, button and key lines: into the editor with TAB,
// the ground raised with the Raise tool, a statue dragged with the Statues
// tool, the Save button; then the saved track loaded again from the user's
// folder shows both changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "foundation/data_file.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "game/support/program_session.h"
#include "platform/support/test_files.h"
#include "platform/volp_log.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"
#include "presentation/widget_draw.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/track_load.h"

namespace {

constexpr int kWidth = 640, kHeight = 480; // a window of this size, from the settings file

// The editor's first view: centred on the ground, Zoom 1.
struct view {
    float extent;
    int px(float x) const { return (int)std::lround((x - extent / 2) * kHeight * 2 / extent + kWidth / 2); }
    int py(float z) const { return (int)std::lround((z - extent / 2) * kHeight * 2 / extent + kHeight / 2); }
    float wx(int px) const { return (float)(px - kWidth / 2) / kHeight * (extent / 2) + extent / 2; }
    float wz(int py) const { return (float)(py - kHeight / 2) / kHeight * (extent / 2) + extent / 2; }
};

// A panel row's rectangle as the editor lays out its panel: rows 1.5 units
// apart below the top, 64 units to the window's height.
widget_rect panel_row_rect(int row)
{
    widget_layout l{0.5f, -1.5f * (float)(row + 1), (float)kHeight / 64, -(float)kHeight / 64};
    return widget_rect_at(l, 20);
}

struct statue_spot {
    float x, z;
};

std::vector<statue_spot> statues_of_track(void)
{
    std::vector<statue_spot> out;
    for (int i = 0; i < track_scenery.statues.count; i++)
        out.push_back({track_statue(i)->x, track_statue(i)->z});
    return out;
}

widget_rect seen_statues_button, seen_save_button;
const char* seen_status;
void (*real_ed_draw)(void);

void watch_editor(void)
{
    real_ed_draw();
    seen_statues_button = editor_widgets.tools[ED_TOOL_STATUES].rect;
    seen_save_button = editor_widgets.save.rect;
    seen_status = ed.status;
}

int centre_x(const widget_rect& r) { return (r.x0 + r.x1) / 2; }
int centre_y(const widget_rect& r) { return (r.y0 + r.y1) / 2; }

}  // namespace

TEST(EditorSession, RaiseMoveAStatueSaveAndLoadTheTrackAgain)
{
    // The track as it ships, read by the real loader: where its statues
    // stand and how high the ground is where the stroke will go.
    const track_load_hooks loader = track_loader;
    const std::string before_dir = rv_temp_dir();
    setenv("XDG_DATA_HOME", before_dir.c_str(), 1);
    unsetenv("RV_HOME");
    fs_reset_for_test();
    ASSERT_EQ(track_load("hollowcrest"), 1);
    const view v{current_ground->extent};
    const int N = current_ground->N;
    const float c = current_ground->cell_size;
    const std::vector<statue_spot> before = statues_of_track();
    const int first_file = track_scenery.first_file_statue;

    // A file statue in view, right of the panel and alone within a few feet,
    // and an empty place 60 pixels to its right to drag it to.
    const float pick = 0.5f * std::fmax(1.0f, 0.01f * v.extent / 2);
    auto alone = [&](float x, float z, int except) {
        for (int j = 0; j < (int)before.size(); j++)
            if (j != except && std::hypot(before[(size_t)j].x - x, before[(size_t)j].z - z) < 4 * pick)
                return false;
        return true;
    };
    int moved = -1;
    for (int i = first_file; i < (int)before.size() && moved < 0; i++) {
        const int x = v.px(before[(size_t)i].x), y = v.py(before[(size_t)i].z);
        if (x > 200 && x < kWidth - 100 && y > 40 && y < kHeight - 40 && alone(before[(size_t)i].x, before[(size_t)i].z, i) &&
            alone(v.wx(x + 60), v.wz(y), i))
            moved = i;
    }
    ASSERT_GE(moved, 0) << "no statue to move in the first view";
    const int from_x = v.px(before[(size_t)moved].x), from_y = v.py(before[(size_t)moved].z);
    const int to_x = from_x + 60, to_y = from_y;
    // The stroke: a place in view well away from both statue spots.
    int raise_x = -1, raise_y = -1;
    for (int y : {80, 400, 240})
        for (int x : {260, 560, 420})
            if (raise_x < 0 && std::hypot(x - from_x, y - from_y) > 150 && std::hypot(x - to_x, y - to_y) > 150) {
                raise_x = x;
                raise_y = y;
            }
    ASSERT_GE(raise_x, 0);
    const int vi = (int)std::lround(v.wx(raise_x) / c), vj = (int)std::lround(v.wz(raise_y) / c);
    const float height_before = current_ground->heights[vi + N * vj];
    track_free();
    // The program finds its own folders and names its own log.
    volp_log_reset_for_test();

    const widget_rect statues_button = panel_row_rect(ED_TOOL_STATUES);
    const widget_rect save_button = panel_row_rect(17); // after the 16 tools and SubMode
    program_session::input_script w{0.5, 0.2, {}};
    w.key("Escape"); // the Main Menu closes
    w.key("Tab");    // the editor
    // Raise: the tool the editor starts with.
    w.pointer(raise_x, raise_y);
    w.button("left", true);
    w.t += 0.5;
    w.button("left", false);
    // The Statues tool from its panel button, then the statue dragged.
    w.pointer(centre_x(statues_button), centre_y(statues_button));
    w.button("left", true);
    w.button("left", false);
    w.pointer(from_x, from_y);
    w.button("left", true);
    for (int step = 1; step <= 3; step++)
        w.pointer(from_x + 20 * step, from_y);
    w.button("left", false);
    // Save from its button.
    w.pointer(centre_x(save_button), centre_y(save_button));
    w.button("left", true);
    w.button("left", false);
    w.close(0.5);

    const std::string dir = program_session::start(w);
    rv_write_file(dir + "/Rutvane/config", "video_mode=Windowed\nxres=" + std::to_string(kWidth) +
                                               "\nyres=" + std::to_string(kHeight) + "\n");
    fs_reset_for_test();
    app_hooks_reset_for_test();
    app_hooks_install();
    real_ed_draw = app_hooks.ed_draw;
    ASSERT_NE(real_ed_draw, nullptr);
    app_hooks.ed_draw = watch_editor;
    seen_status = nullptr;

    char name[] = "rutvane";
    char* argv[] = {name, (char*)"--nosound", (char*)"--editor", (char*)"--track", (char*)"hollowcrest",
                    (char*)"--lock-fps", (char*)"16", nullptr};
    EXPECT_EQ(app_main(7, argv), 0);
    // The buttons stood where the script pointed.
    EXPECT_EQ(seen_statues_button.y0, statues_button.y0);
    EXPECT_EQ(seen_statues_button.y1, statues_button.y1);
    EXPECT_EQ(seen_save_button.y0, save_button.y0);
    ASSERT_NE(seen_status, nullptr);
    EXPECT_STREQ(seen_status, "Saved!");

    // The saved track, from the user's folder, loaded as before the program
    // (no window, no editor).
    track_loader = loader;
    EXPECT_TRUE(rv_read_file(dir + "/Rutvane/hollowcrest/statues").size() > 0);
    fs_reset_for_test();
    ASSERT_EQ(track_load("hollowcrest"), 1);
    ASSERT_EQ(current_ground->N, N);
    EXPECT_GT(current_ground->heights[vi + N * vj], height_before + 4) << "the stroke raised the ground";
    const std::vector<statue_spot> after = statues_of_track();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NEAR(after[(size_t)moved].x, v.wx(to_x), 1.5f);
    EXPECT_NEAR(after[(size_t)moved].z, v.wz(to_y), 1.5f);
    for (int i = 0; i < (int)after.size(); i++) {
        if (i == moved)
            continue;
        EXPECT_FLOAT_EQ(after[(size_t)i].x, before[(size_t)i].x) << i;
        EXPECT_FLOAT_EQ(after[(size_t)i].z, before[(size_t)i].z) << i;
    }
    track_free();

    app_hooks_reset_for_test();
    frame_hooks = {};
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();
}
