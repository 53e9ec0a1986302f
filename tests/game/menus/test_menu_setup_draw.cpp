// The setup screens drawn for real at 640x480 and 1280x720 over the title
// picture: every row gets a rectangle inside the window and no two rows of a
// screen overlap; goldens at half size (the full pictures go to
// build/screens/ for looking at; RV_UPDATE_GOLDENS=1 rewrites the goldens).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "game/app/app_hooks.h"
#include "game/settings/config_file.h"
#include "game/menus/menu_setup.h"
#include "game/series/series.h"
#include "game/settings/settings_lists.h"
#include "game/menus/menu_lists.h"
#include "platform/support/test_files.h"
#include "platform/volp_gl.h"
#include "platform/volp_test_window.h"
#include "presentation/menu.h"
#include "presentation/render_world.h"
#include "presentation/settings_options.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_keys.h"
#include "presentation/widget_value.h"

namespace {

// Made once in SetUpTestSuite and freed in TearDownTestSuite, so the GL window is opened and the
// fonts are loaded a single time for all the screens. SetUp and TearDown reset the lists, settings
// and hooks around each test.
rv_temp_folder* root;
volp_test_gl* gl;
const char* const tracks[] = {"Hollowcrest", "Quarry Run"};

class SetupDraw : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        root = new rv_temp_folder();
        std::filesystem::create_directories(root->path() + "/xdg/Rutvane");
        setenv("XDG_DATA_HOME", (root->path() + "/xdg").c_str(), 1);
        // An RV_HOME inherited from the shell is removed, and the reset comes after both
        // environment changes, so that the file code starts over with the temporary folder.
        unsetenv("RV_HOME");
        fs_reset_for_test();
        gl = new volp_test_gl(1280, 720);
        if (!gl->window)
            return;
        glx_load_extensions();
        font_load_all();
    }
    static void TearDownTestSuite()
    {
        delete gl;
        delete root;
        gl = nullptr;
        root = nullptr;
        fs_reset_for_test();
    }
    void SetUp() override
    {
        // gtest skips the test body but still calls TearDown, which must therefore cope with a
        // setup that stopped here.
        if (!gl->window)
            GTEST_SKIP() << "no GL window";
        // The defaults come first so that they can't overwrite the fixed values set below, such as
        // the fov and the server name.
        settings_reset_defaults();
        settings_build_bike_list();
        settings_build_skin_lists();
        widget_choice_set_list(&menu_option.track, tracks, 2);
        static const char* const modes[] = {"Default Fullscreen", "Windowed", "1280x720", "640x480"};
        widget_choice_set_list(&menu_option.video_mode, modes, 4);
        menu_reset();
        menu_setup_install();
        menu_key_codes_reset();
        app_hooks_reset_for_test();
        menu_setup_hooks = {};
        render_settings.fov = 110;
        demo_list.clear();
        for (int i = 0; i < 7; i++)
            demo_list.push_back({"@demos/ride" + std::to_string(i) + ".rvdemo", "ride " + std::to_string(i)});
        series_list.series.clear();
        points_series s{};
        s.title = "Hollowcrest Cup";
        s.entrant_count = 3;
        for (int i = 0; i < 3; i++)
            s.entrant_numbers[i] = 10 + i;
        s.events.resize(2);
        for (int k = 0; k < 2; k++) {
            s.events[(size_t)k].name = k ? "Moto 2" : "Moto 1";
            for (int p = 0; p < 40; p++)
                s.events[(size_t)k].series_points[p] = p < 4 ? 25 - 5 * p : 0;
        }
        // Only event 0 gets places, in keeping with completed = 1 below: Moto 1 is done and Moto 2
        // still to come.
        const int places[4] = {2, 0, 3, 1};
        for (int i = 0; i < 4; i++)
            s.events[0].places[i] = s.events[0].round_places[i] = places[i];
        s.completed = 1;
        series_list.series.push_back(s);
        series_list.current = 0;
        config_clear_server_history();
        strcpy(menu_option.server_name.buffer, "race.example.org:3074");
    }
    void TearDown() override
    {
        demo_list.clear();
        series_list.series.clear();
        settings_reset_defaults();
        app_hooks_reset_for_test();
        menu_setup_hooks = {};
    }
};

// Returns the screen's pixels as RGB rows without padding, top row first, which is the layout
// compare_golden needs. The window stays 1280x720, so the 640x480 picture is a part of it, read
// from the lower left corner.
std::vector<unsigned char> draw_screen(int screen, int w, int h)
{
    widget_set_window_size(w, h);
    render_set_projection((float)w, (float)h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    render_loading_screen("");
    // Set again because the title picture is drawn in between, and the menu must not depend on the
    // projection that leaves behind.
    render_set_projection((float)w, (float)h);
    menu_set_screen(screen, 1);
    menu_draw();
    std::vector<unsigned char> px((size_t)w * h * 3), flipped((size_t)w * h * 3);
    // GL's default pads each row to a multiple of 4 bytes, while px has w * 3 bytes a row. The two
    // sizes here need no padding (640 * 3 = 1920), but a width such as 641 would overrun px.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    // glReadPixels gives the bottom row first: at h = 480, output row 0 is copied from row 479.
    for (int y = 0; y < h; y++)
        memcpy(&flipped[(size_t)y * w * 3], &px[(size_t)(h - 1 - y) * w * 3], (size_t)w * 3);
    return flipped;
}

// Both pictures are written before the comparison, so they are there to look at when it fails. A
// failing ASSERT leaves only this function; the test goes on with the next size.
void compare_golden(const std::vector<unsigned char>& px, int w, int h, const std::string& name)
{
    const std::string out_dir = std::string(RV_BINARY_DIR) + "/screens";
    std::filesystem::create_directories(out_dir);
    ASSERT_TRUE(img_write_png((out_dir + "/" + name + ".png").c_str(), px.data(), w, h, 3, 8, nullptr, 0));
    // Half size: a 2x2 box per pixel.
    const int hw = w / 2, hh = h / 2;
    std::vector<unsigned char> half((size_t)hw * hh * 3);
    for (int y = 0; y < hh; y++)
        for (int x = 0; x < hw; x++)
            for (int c = 0; c < 3; c++) {
                int sum = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++)
                        sum += px[((size_t)(2 * y + dy) * w + 2 * x + dx) * 3 + c];
                // Adding 2 rounds to the nearest value: a box of 10, 11, 11 and 11 sums to 43 and
                // gives 45 / 4 = 11, where plain division gives 10. Four times 255 still gives
                // 1022 / 4 = 255.
                half[((size_t)y * hw + x) * 3 + c] = (unsigned char)((sum + 2) / 4);
            }
    const std::string small = out_dir + "/" + name + "_half.png";
    ASSERT_TRUE(img_write_png(small.c_str(), half.data(), hw, hh, 3, 8, nullptr, 0));
    const std::string golden = std::string(RV_SOURCE_DIR) + "/tests/game/data/screens/" + name + ".png";
    const char* update = getenv("RV_UPDATE_GOLDENS");
    if (update && *update == '1') {
        std::filesystem::copy_file(small, golden, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    unsigned char* ref = nullptr;
    int rw = 0, rh = 0, ch = 0;
    char* info = nullptr;
    ASSERT_TRUE(img_read_png_texture(golden.c_str(), &ref, &rw, &rh, &ch, &info)) << golden;
    free(info);
    ASSERT_EQ(rw, hw);
    ASSERT_EQ(rh, hh);
    int off = 0;
    // The reference is stepped by its own channel count ch, so a golden with an alpha channel can
    // be compared too. A pixel counts once, however many of its channels differ by more than 3.
    for (int i = 0; i < hw * hh; i++)
        for (int c = 0; c < 3; c++)
            if (abs((int)half[(size_t)i * 3 + c] - (int)ref[(size_t)i * ch + c]) > 3) {
                off++;
                break;
            }
    free(ref);
    // One pixel in 200 may differ: 384 of the 76800 at 320x240, and 1152 of the 230400 at 640x360.
    EXPECT_LE(off, hw * hh / 200) << name << ": " << off << " pixels differ (see " << small << ")";
}

// These names go into the golden file names and the gtest parameter names, so each must be unique
// and hold only letters, digits and underscores. A screen missing here gives "?", which gtest
// refuses as a parameter name.
const char* screen_name(int s)
{
    switch (s) {
    case MENU_SCREEN_NEW_RACE: return "new_race";
    case MENU_SCREEN_PLAYBACK: return "playback";
    case MENU_SCREEN_SERIES_LIST: return "series_list";
    case MENU_SCREEN_SERIES_EVENT: return "series_event";
    case MENU_SCREEN_TIME_TRIAL: return "time_trial";
    case MENU_SCREEN_BIKE_SETUP: return "bike_setup";
    case MENU_SCREEN_SUSPENSION: return "suspension";
    case MENU_SCREEN_STABILITY: return "stability";
    case MENU_SCREEN_CONTROLS: return "controls";
    case MENU_SCREEN_GRAPHICS: return "graphics";
    case MENU_SCREEN_ADVANCED_GRAPHICS: return "advanced_graphics";
    case MENU_SCREEN_MULTIPLAYER: return "multiplayer";
    }
    return "?";
}

// Two rectangles may share one pixel column or row: with a.x1 = 100, b.x0 = 99 is no overlap,
// while b.x0 = 98 is one if they also meet in y.
bool overlap(const widget_rect& a, const widget_rect& b)
{
    return a.x0 < b.x1 - 1 && b.x0 < a.x1 - 1 && a.y0 < b.y1 - 1 && b.y0 < a.y1 - 1;
}

}  // namespace

TEST_P(SetupDraw, RowsInsideTheWindowWithoutOverlapAndGoldens)
{
    const int screen = GetParam();
    if (screen == MENU_SCREEN_MULTIPLAYER) {
        // Online and in the race: the rider table shows.
        app_hooks.net_socket_open = [] { return 1; };
        menu_setup_hooks.net_state = [] { return 11; };
        // Three riders fill slots 0 to 2. Slot 1 is the own rider with ping 7; slots 0 and 2 are
        // remote with pings 6 and 8.
        menu_setup_hooks.net_rider_row = [](int slot, int* role, int* ping, const char** number,
                                            const char** bike_name, const char** name) {
            if (slot > 2)
                return 0;
            *role = slot == 1 ? 1 : 5;
            *ping = 6 + slot;
            *number = slot == 1 ? "7" : "42";
            *bike_name = "crf450";
            *name = slot == 1 ? "You" : "Remote rider";
            return 1;
        };
    }
    const int sizes[2][2] = {{640, 480}, {1280, 720}};
    for (const auto& sz : sizes) {
        const std::vector<unsigned char> px = draw_screen(screen, sz[0], sz[1]);
        const int n = menu_row_count(screen);
        ASSERT_GT(n, 0);
        const widget_rect* const* items = menu_screens[screen].items;
        for (int i = 0; i < n; i++) {
            const widget_rect& r = *items[i];
            if (r.x0 < 0)
                continue;  // a hidden row
            EXPECT_LT(r.x0, r.x1) << screen_name(screen) << " row " << i;
            EXPECT_GE(r.x0, 0) << screen_name(screen) << " row " << i;
            EXPECT_GE(r.y0, 0) << screen_name(screen) << " row " << i;
            EXPECT_LE(r.x1, sz[0]) << screen_name(screen) << " row " << i;
            EXPECT_LE(r.y1, sz[1]) << screen_name(screen) << " row " << i;
            // Only earlier rows are compared, so each pair is checked once; hidden rows are left
            // out on this side too.
            for (int j = 0; j < i; j++) {
                if (items[j]->x0 >= 0) {
                    EXPECT_FALSE(overlap(r, *items[j])) << screen_name(screen) << " rows " << j << " and " << i;
                }
            }
        }
        if (screen == MENU_SCREEN_BIKE_SETUP) {
            // The right column: "Bike" starts 0.875 units above the third
            // button, then "Name" and "Number" a row apart each.
            const float ppu = sz[0] * 3.0f / 4 > sz[1] ? sz[1] / 32.0f : sz[0] / (32.0f * 4 / 3);
            // ppu is pixels per menu unit, from the side that limits a 4:3 area: 640 / 42.67 = 15
            // at 640x480, and 720 / 32 = 22.5 at 1280x720, since 960 > 720. Dividing 1.5 by it
            // allows 1.5 pixels of difference at either size.
            EXPECT_NEAR((items[2]->y0 - items[3]->y0) / ppu, 0.875f, 1.5f / ppu) << sz[0];
            EXPECT_NEAR((items[4]->y0 - items[3]->y0) / ppu, 1.375f, 1.5f / ppu) << sz[0];
            EXPECT_NEAR((items[5]->y0 - items[4]->y0) / ppu, 1.375f, 1.5f / ppu) << sz[0];
        }
        compare_golden(px, sz[0], sz[1], std::string(screen_name(screen)) + "_" + std::to_string(sz[0]));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SetupDraw,
                         ::testing::Values(MENU_SCREEN_NEW_RACE, MENU_SCREEN_PLAYBACK, MENU_SCREEN_SERIES_LIST,
                                           MENU_SCREEN_SERIES_EVENT, MENU_SCREEN_TIME_TRIAL,
                                           MENU_SCREEN_BIKE_SETUP, MENU_SCREEN_SUSPENSION,
                                           MENU_SCREEN_STABILITY, MENU_SCREEN_CONTROLS, MENU_SCREEN_GRAPHICS,
                                           MENU_SCREEN_ADVANCED_GRAPHICS, MENU_SCREEN_MULTIPLAYER),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(screen_name(i.param)); });
