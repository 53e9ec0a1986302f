/*
 * Checks the display mode list and the choice of a fullscreen mode. Most tests pass made-up
 * desktops and modes to the builder and the chooser, so the results do not depend on the machine;
 * the last one asks the system itself. The list puts a usable desktop mode first, then each
 * further distinct size and depth, and ends with an entry of zeros. The builder's log lines are
 * captured in a file and compared as well.
 */
#include "platform/volp_display_modes.h"
#include "platform/volp_log.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::vector<volp_display_mode> build_logged(const volp_mode_source* desktop, const std::vector<volp_mode_source>& m,
                                            std::vector<std::string>* log)
{
    // The log is reset before the variable names the new file and again before it is read back, so
    // the file covers just this build.
    std::string path = rv_temp_dir() + "/log.txt";
    volp_log_reset_for_test();
    setenv("VOLP_LOGFILE", path.c_str(), 1);
    std::vector<volp_display_mode> list = volp_build_mode_list(desktop, m.data(), (int)m.size());
    volp_log_reset_for_test();
    unsetenv("VOLP_LOGFILE");
    log->clear();
    for (const std::string& line : rv_split_lines(rv_read_file(path))) {
        // Drops the prefix up to the bracket, then keeps only the Registry and Found lines.
        size_t at = line.find("] ");
        std::string text = line.substr(at + 2);
        if (text.rfind("Registry", 0) == 0 || text.rfind("Found", 0) == 0)
            log->push_back(text);
    }
    return list;
}

bool same(const volp_display_mode& a, int w, int h, int bpp)
{
    return a.width == w && a.height == h && a.bits_per_pixel == bpp;
}

TEST(VolpDisplayModes, DesktopFirstThenEachDistinctMode)
{
    volp_mode_source desktop = {1280, 1024, 32, 75};
    std::vector<volp_mode_source> modes = {
        {640, 480, 16, 60},  {640, 480, 16, 75},   {640, 480, 32, 60}, {800, 600, 16, 60},
        {800, 600, 32, 60},  {800, 600, 32, 85},   {1024, 768, 16, 60}, {1024, 768, 32, 60},
        {1280, 1024, 32, 60}, {1024, 768, 4, 60},
    };
    std::vector<std::string> log;
    std::vector<volp_display_mode> list = build_logged(&desktop, modes, &log);
    // Ten modes give six entries: refresh rate does not set modes apart, so 640x480x16@75 and
    // 800x600x32@85 fall out, 1280x1024x32 repeats the desktop and 4 bits is refused. Desktop and
    // end entry make 8.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_TRUE(same(list[0], 1280, 1024, 32));
    EXPECT_TRUE(same(list[1], 640, 480, 16));
    EXPECT_TRUE(same(list[2], 640, 480, 32));
    EXPECT_TRUE(same(list[3], 800, 600, 16));
    EXPECT_TRUE(same(list[4], 800, 600, 32));
    EXPECT_TRUE(same(list[5], 1024, 768, 16));
    EXPECT_TRUE(same(list[6], 1024, 768, 32));
    EXPECT_TRUE(same(list[7], 0, 0, 0));
    std::vector<std::string> want = {
        "Registry mode is 1280x1024x32@75hz", "Found mode 640x480x16@60hz", "Found mode 640x480x32@60hz",
        "Found mode 800x600x16@60hz",         "Found mode 800x600x32@60hz", "Found mode 1024x768x16@60hz",
        "Found mode 1024x768x32@60hz",        "Found mode 1024x768x4@60hz (ignored)",
    };
    EXPECT_EQ(log, want);
}

TEST(VolpDisplayModes, DesktopOfOddDepthIsNotListed)
{
    volp_mode_source desktop = {1920, 1080, 30, 60};
    std::vector<volp_mode_source> modes = {{1920, 1080, 30, 60}, {1024, 768, 24, 60}};
    std::vector<std::string> log;
    std::vector<volp_display_mode> list = build_logged(&desktop, modes, &log);
    // A depth of 30 is refused for the desktop as for a listed mode, so nothing takes the
    // desktop's first place and the 24-bit mode leads.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(same(list[0], 1024, 768, 24));
    EXPECT_EQ(log[0], "Registry mode is 1920x1080x30@60hz (ignored)");
    EXPECT_EQ(log[1], "Found mode 1920x1080x30@60hz (ignored)");
    // No desktop at all and no modes: just the end entry.
    list = build_logged(nullptr, {}, &log);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(same(list[0], 0, 0, 0));
}

TEST(VolpDisplayModes, FullscreenChoice)
{
    const volp_display_mode list[] = {{1280, 1024, 32}, {640, 480, 16}, {800, 600, 32},
                                      {1024, 768, 16},  {1024, 768, 32}, {1152, 864, 32}, {0, 0, 0}};
    struct Case {
        int w, h;
        int want_w, want_h, change;
    };
    // For 1000x700 the modes that cover it have sums of 2304, 2016 and 1792, so 1024x768 wins.
    // 801x600 is one pixel too wide for 800x600 and also gets 1024x768.
    const Case cases[] = {
        {1000, 700, 1024, 768, 1},   // smallest width + height that covers it
        {1280, 1024, 1280, 1024, 0}, // the desktop size keeps the desktop mode
        {4000, 3000, 1280, 1024, 0}, // nothing covers it: the desktop size
        {0, 0, 1280, 1024, 0},       // no size: the desktop size
        {-5, 600, 1280, 1024, 0},
        {640, 480, 640, 480, 1},
        {801, 600, 1024, 768, 1},
    };
    for (const Case& c : cases) {
        volp_fullscreen_choice got = volp_choose_fullscreen(list, 1, 1280, 1024, c.w, c.h);
        EXPECT_EQ(got.width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(got.height, c.want_h) << c.w << "x" << c.h;
        EXPECT_EQ(got.change_display, c.change) << c.w << "x" << c.h;
    }
    // An unknown desktop counts as 640 by 480 and always changes the display.
    volp_fullscreen_choice got = volp_choose_fullscreen(nullptr, 0, 0, 0, 1000, 700);
    EXPECT_EQ(got.width, 640);
    EXPECT_EQ(got.height, 480);
    EXPECT_EQ(got.change_display, 1);
}

TEST(VolpDisplayModes, SystemListStartsWithTheDesktop)
{
    // The last argument 0 keeps a video driver that is already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const volp_display_mode* list = volp_display_modes();
    ASSERT_NE(list, nullptr);
    int dw, dh;
    ASSERT_EQ(volp_desktop_size(&dw, &dh), 1);
    EXPECT_EQ(list[0].width, dw);
    EXPECT_EQ(list[0].height, dh);
    // A second call must return the same list, not build another.
    EXPECT_EQ(volp_display_modes(), list);
}

} // namespace
