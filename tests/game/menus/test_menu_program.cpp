// The menus inside the running program, driven by an input script through
// the real event ring: Esc, the row clamps, a setup screen opened, the
// console taking a command and showing its reply, the quit guard, and the
// quit screen ending the program through the normal shutdown; the pointer's
// hover and click.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/msg_ring.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/settings/config_file.h"
#include "game/settings/console.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "game/support/program_session.h"
#include "platform/support/test_files.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"
#include "presentation/menu.h"

namespace {

std::vector<std::pair<int, int>> states;  // (screen, row), each change once
void (*real_menu_draw)(void);
bool reply_shown;

void record_and_draw(void)
{
    const std::pair<int, int> now = {menu_state.screen, menu_state.item};
    if (states.empty() || states.back() != now)
        states.push_back(now);
    if (menu_state.screen == 16 && strcmp(msg_ring_line(1), "Spy mode ON") == 0 && console_field.text[0] == 0)
        reply_shown = true;
    real_menu_draw();
}

}  // namespace

TEST(MenuProgram, ScriptedNavigationThenQuitEndsTheProgram)
{
    program_session::input_script w{0.3, 0.06, {}};
    w.key("Down", 12);  // clamps at "Quit" (row 8)
    w.key("Up", 10);    // clamps at row 0
    w.key("Return");    // opens New Race
    w.key("Escape");    // closes the menu
    w.key("Escape");    // opens the Main Menu
    w.key("Escape");    // closes it again
    w.key("T");         // with no menu open, Chat opens the console
    w.text("/togglespy");
    w.key("Return");  // runs the line
    w.t += 0.2;
    w.key("Escape");
    w.key("Escape");
    w.key("Down", 8);
    w.key("Return");  // "Quit": the quit screen, not the exit
    w.key("Escape");  // Esc keeps playing
    w.key("Escape");
    w.key("Down", 8);
    w.key("Return");
    w.t += 0.2;
    w.key("X");  // any key exits
    w.close(2);  // a safety net: the test fails if the key did not end it

    const std::string dir = program_session::start(w);
    app_hooks_reset_for_test();
    app_hooks_install();
    real_menu_draw = app_hooks.menu_draw;
    ASSERT_NE(real_menu_draw, nullptr);
    app_hooks.menu_draw = record_and_draw;
    states.clear();
    reply_shown = false;
    const int spy_before = config_plain.spy;

    char name[] = "rutvane";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app_main(1, argv), 0);

    std::vector<std::pair<int, int>> want = {{0, 0}};
    for (int r = 1; r <= 8; r++)
        want.push_back({0, r});
    for (int r = 7; r >= 0; r--)
        want.push_back({0, r});
    want.push_back({1, 0});
    want.push_back({-1, 0});
    want.push_back({0, 0});
    want.push_back({-1, 0});
    want.push_back({16, 0});
    want.push_back({-1, 0});
    want.push_back({0, 0});
    for (int r = 1; r <= 8; r++)
        want.push_back({0, r});
    want.push_back({18, 0});
    want.push_back({-1, 0});
    want.push_back({0, 0});
    for (int r = 1; r <= 8; r++)
        want.push_back({0, r});
    want.push_back({18, 0});
    EXPECT_EQ(states, want);
    EXPECT_TRUE(reply_shown);
    EXPECT_NE(config_plain.spy, spy_before);
    EXPECT_EQ(menu_state.quit_requested, 1);
    // The key ended the program well before the script's close.
    EXPECT_LT(frame_loop.ticks, (long long)((w.t + 1) * 128));

    const std::string log = rv_read_file(dir + "/Rutvane/lastlog.txt");
    size_t at = log.find("Frame loop ended");
    ASSERT_NE(at, std::string::npos) << log;
    for (int step = 1; step <= 17; step++) {
        const size_t next = log.find("Shutdown " + std::to_string(step) + ":", at);
        ASSERT_NE(next, std::string::npos) << "step " << step << "\n" << log;
        at = next;
    }
    config_plain.spy = spy_before;
    app_hooks_reset_for_test();
    frame_hooks = {};
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();
}

namespace {

std::vector<int> hovered_items; // the Main Menu's current item, each change once
int last_screen;

void record_items(void)
{
    if (menu_state.screen == MENU_SCREEN_MAIN && (hovered_items.empty() || hovered_items.back() != menu_state.item))
        hovered_items.push_back(menu_state.item);
    last_screen = menu_state.screen;
    real_menu_draw();
}

}  // namespace

// The pointer alone: swept down the Main Menu's column it makes each row the
// current one in turn, and a click on the last, "Quit", takes it. (At 640 by
// 480 the 32-unit frame has 15 pixels a unit: rows 15 units wide, the first
// 4.5 units down, 1.375 apart, so "Quit" spans y = 217 to 232.)
TEST(MenuProgram, PointerHoverAndClickChooseTheRow)
{
    program_session::input_script w{0.3, 0.1, {}};
    for (int y = 0; y <= 224; y += 4)
        w.pointer(150, y);
    w.button("left", true);
    w.button("left", false);
    w.t += 0.3;
    w.close();

    const std::string dir = program_session::start(w);
    rv_write_file(dir + "/Rutvane/config", "video_mode=Windowed\nxres=640\nyres=480\n");
    app_hooks_reset_for_test();
    app_hooks_install();
    real_menu_draw = app_hooks.menu_draw;
    ASSERT_NE(real_menu_draw, nullptr);
    app_hooks.menu_draw = record_items;
    hovered_items.clear();

    char name[] = "rutvane";
    char* argv[] = {name, (char*)"--nosound", (char*)"--lock-fps", (char*)"20", nullptr};
    EXPECT_EQ(app_main(4, argv), 0);
    const std::vector<int> want = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(hovered_items, want);
    EXPECT_EQ(last_screen, MENU_SCREEN_QUIT);

    app_hooks_reset_for_test();
    frame_hooks = {};
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();
}
