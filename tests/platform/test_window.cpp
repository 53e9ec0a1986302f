#include "platform/volp_gl.h"
#include "platform/volp_test_window.h"
#include "platform/volp_display_modes.h"
#include "platform/volp_window_state.h"
#include "platform/volp_log.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include <thread>

namespace {

void read_pixel(int x, int y, unsigned char px[4])
{
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
}

TEST(VolpWindow, OpensClearsAndReadsBack)
{
    volp_test_gl gl(96, 64);
    ASSERT_NE(gl.window, nullptr);
    volp_frame* f = volp_gl_begin_frame(gl.window);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 96);
    EXPECT_EQ(f->height, 64);
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4];
    read_pixel(5, 7, px);
    EXPECT_EQ(px[0], 50);
    EXPECT_EQ(px[1], 153);
    EXPECT_EQ(px[2], 204);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(volp_gl_end_frame(gl.window), 1);
    // A compatibility context: the fixed-function calls work.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_NE(volp_gl_proc("glGenFramebuffers"), nullptr);
}

TEST(VolpWindow, ContextHasRequestedSizes)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // 32 colour bits ask for 8-bit channels; 16 depth bits, no stencil.
    volp_window* w = volp_gl_open("sizes", 32, 32, 32, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    GLint red = 0, depth = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_GE(red, 8);
    EXPECT_GE(depth, 16);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_FALSE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    volp_gl_close(w);
}

TEST(VolpWindow, ZeroOrAbsurdSizes)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    int dw, dh;
    volp_desktop_size(&dw, &dh);
    volp_window* w = volp_gl_open("zero", 0, 0, 16, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    int cw, ch;
    volp_window_client_size(w, &cw, &ch);
    EXPECT_EQ(cw, dw);
    EXPECT_EQ(ch, dh);
    EXPECT_EQ(volp_window_is_fullscreen(w), 0);
    volp_gl_close(w);

    w = volp_gl_open("negative", -3, 200, 16, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    volp_window_client_size(w, &cw, &ch);
    EXPECT_EQ(cw, dw);
    EXPECT_EQ(ch, dh);
    volp_gl_close(w);

    w = volp_window_create("huge", 100000, 50, 16);
    ASSERT_NE(w, nullptr);
    volp_window_client_size(w, &cw, &ch);
    EXPECT_EQ(cw, VOLP_MAX_WINDOW_SIDE);
    EXPECT_EQ(ch, 50);
    // A window without GL has no frames.
    EXPECT_EQ(volp_gl_begin_frame(w), nullptr);
    EXPECT_EQ(volp_gl_end_frame(w), 0);
    volp_window_close(w);
}

TEST(VolpWindow, DepthOutsideRangeDoesNotReachTheFlags)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // 512 as a depth would be the fullscreen bit; only the low 8 bits count,
    // and a depth outside 8..32 falls back to 16.
    volp_window* w = volp_gl_open("depth", 40, 30, 7, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(volp_window_is_fullscreen(w), 0);
    EXPECT_EQ(w->colour_bits, 16);
    volp_gl_close(w);
}

TEST(VolpWindow, NoFrameWhileHiddenOrMinimised)
{
    volp_test_gl gl(32, 32);
    ASSERT_NE(gl.window, nullptr);
    SDL_HideWindow(gl.window->sdl);
    EXPECT_EQ(volp_gl_begin_frame(gl.window), nullptr);
    // No mutex is left held: another thread can take it at once.
    bool taken = false;
    std::thread([&] {
        taken = volp_mutex_lock(gl.window->window_mutex);
        volp_mutex_unlock(gl.window->window_mutex);
    }).join();
    EXPECT_TRUE(taken);
    SDL_ShowWindow(gl.window->sdl);
    volp_frame* f = volp_gl_begin_frame(gl.window);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(volp_gl_end_frame(gl.window), 1);
}

TEST(VolpWindow, ModeRequestWaitsForThePumpOutsideAFrame)
{
    volp_test_gl gl(64, 48);
    ASSERT_NE(gl.window, nullptr);
    EXPECT_EQ(volp_set_mode(gl.window, 1000, 700, VOLP_FULLSCREEN), 1);
    EXPECT_EQ(volp_window_is_fullscreen(gl.window), 0);
    volp_frame* f = volp_gl_begin_frame(gl.window);
    ASSERT_NE(f, nullptr);
    volp_pump(gl.window); // inside the frame: not yet
    EXPECT_EQ(volp_window_is_fullscreen(gl.window), 0);
    EXPECT_EQ(volp_gl_end_frame(gl.window), 1);
    volp_pump(gl.window);
    EXPECT_EQ(volp_window_is_fullscreen(gl.window), 1);
    int dw, dh;
    int known = volp_desktop_size(&dw, &dh);
    volp_fullscreen_choice c = volp_choose_fullscreen(volp_display_modes(), known, dw, dh, 1000, 700);
    EXPECT_EQ(gl.window->fullscreen_width, c.width);
    EXPECT_EQ(gl.window->fullscreen_height, c.height);

    volp_set_mode(gl.window, 320, 200, 0);
    volp_pump(gl.window);
    EXPECT_EQ(volp_window_is_fullscreen(gl.window), 0);
}

// A switch that does not happen (the offscreen driver's surface keeps its
// size, as a window does without a window manager, while SDL reports the
// size asked for): the log and the client size say what the window is, and
// it does not show fullscreen. One that does happen shows it.
TEST(VolpWindow, ASwitchThatDoesNotHappenLeavesTheWindowAsItWas)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (strcmp(getenv("SDL_VIDEODRIVER"), "offscreen") != 0)
        GTEST_SKIP() << "a window manager may carry the switches out";
    rv_temp_folder dir;
    setenv("VOLP_LOGFILE", (dir.path() + "/log.txt").c_str(), 1);
    volp_log_close();
    volp_log_reset_for_test();
    int dw = 0, dh = 0;
    volp_desktop_size(&dw, &dh);
    ASSERT_NE(dw, 800);
    volp_window* w = volp_gl_open("switch", 800, 600, 24, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    struct Step {
        int width, height, flags;
    };
    const Step steps[] = {{1280, 720, VOLP_FULLSCREEN}, {640, 480, 0}, {0, 0, VOLP_FULLSCREEN}};
    for (const Step& s : steps) {
        volp_set_mode(w, s.width, s.height, s.flags);
        for (int i = 0; i < 3; i++)
            volp_pump(w);
        int cw = 0, ch = 0;
        volp_window_client_size(w, &cw, &ch);
        EXPECT_EQ(cw, 800) << s.width << "x" << s.height;
        EXPECT_EQ(ch, 600) << s.width << "x" << s.height;
        EXPECT_EQ(volp_window_is_fullscreen(w), s.flags ? 1 : 0);  // asked for
        EXPECT_EQ(volp_window_shows_fullscreen(w), 0);
        volp_frame* f = volp_gl_begin_frame(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->width, 800);
        volp_gl_end_frame(w);
    }
    volp_gl_close(w);

    // At the desktop size fullscreen is what the window already has.
    w = volp_gl_open("desktop", dw, dh, 24, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    volp_set_mode(w, 0, 0, VOLP_FULLSCREEN);
    volp_pump(w);
    EXPECT_EQ(volp_window_shows_fullscreen(w), 1);
    volp_gl_close(w);

    volp_log_close();
    const std::string log = rv_read_file(dir.path() + "/log.txt");
    unsetenv("VOLP_LOGFILE");
    volp_log_reset_for_test();
    EXPECT_NE(log.find("WM_SIZE message 800x600"), std::string::npos) << log;
    for (const char* never : {"WM_SIZE message 1280x720", "WM_SIZE message 640x480"})
        EXPECT_EQ(log.find(never), std::string::npos) << never << "\n" << log;
    const std::string desktop = "WM_SIZE message " + std::to_string(dw) + "x" + std::to_string(dh);
    const size_t second = log.find("Creating window", log.find("Creating window") + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log.rfind(desktop, second), std::string::npos) << "the first window never had the desktop's size";
}

// SDL reports the size a switch asked for, but without a window manager
// (and on the offscreen driver, whose surface keeps its size) the drawable
// stays as it was: the frames keep the drawable's size.
TEST(VolpWindow, FramesKeepTheDrawablesSizeThroughModeSwitches)
{
    volp_test_gl gl(200, 150);
    ASSERT_NE(gl.window, nullptr);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "offscreen") != 0)
        GTEST_SKIP() << "a window manager may carry the switches out";
    struct Step {
        int width, height, flags;
    };
    const Step steps[] = {{0, 0, 0}, {1280, 720, VOLP_FULLSCREEN}, {800, 600, 0}, {0, 0, VOLP_FULLSCREEN}};
    for (const Step& s : steps) {
        if (s.width || s.flags) {
            volp_set_mode(gl.window, s.width, s.height, s.flags);
            volp_pump(gl.window);
        }
        volp_frame* f = volp_gl_begin_frame(gl.window);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->width, 200) << s.width << "x" << s.height;
        EXPECT_EQ(f->height, 150) << s.width << "x" << s.height;
        // Drawn to the frame's far corner, and read back there.
        glViewport(0, 0, f->width, f->height);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        unsigned char px[4] = {};
        glReadPixels(f->width - 1, f->height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[0], 255);
        volp_gl_end_frame(gl.window);
    }
    int sw = 0, sh = 0;
    SDL_GL_GetDrawableSize(gl.window->sdl, &sw, &sh);
    EXPECT_NE(sw, 200) << "SDL reports the size asked for";
}

TEST(VolpWindow, BusyRefusesFrames)
{
    volp_test_gl gl(32, 32);
    ASSERT_NE(gl.window, nullptr);
    gl.window->busy = 1;
    EXPECT_EQ(volp_gl_begin_frame(gl.window), nullptr);
    gl.window->busy = 0;
    ASSERT_NE(volp_gl_begin_frame(gl.window), nullptr);
    volp_gl_end_frame(gl.window);
}

TEST(VolpWindow, FocusLossInFullscreenRestoresTheDesktopAndMinimises)
{
    volp_test_gl gl(64, 48);
    ASSERT_NE(gl.window, nullptr);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // Windowed: focus changes nothing.
    volp_translate_event(gl.window, &e, 0, 0);
    ASSERT_NE(volp_gl_begin_frame(gl.window), nullptr);
    volp_gl_end_frame(gl.window);

    volp_set_mode(gl.window, 0, 0, VOLP_FULLSCREEN);
    volp_pump(gl.window);
    ASSERT_EQ(volp_window_is_fullscreen(gl.window), 1);
    volp_translate_event(gl.window, &e, 0, 0);
    // The display is the desktop's again, the window draws no frames, and
    // it still counts as fullscreen.
    EXPECT_EQ(SDL_GetWindowFlags(gl.window->sdl) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(volp_gl_begin_frame(gl.window), nullptr);
    EXPECT_EQ(volp_window_is_fullscreen(gl.window), 1);

    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    volp_translate_event(gl.window, &e, 0, 0);
    EXPECT_NE(SDL_GetWindowFlags(gl.window->sdl) & SDL_WINDOW_FULLSCREEN, 0u);
    volp_frame* f = volp_gl_begin_frame(gl.window);
    ASSERT_NE(f, nullptr);
    volp_gl_end_frame(gl.window);
}

} // namespace
