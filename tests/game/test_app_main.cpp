#include "game/app_main.h"
#include "game/app_hooks.h"
#include "game/frame_pass.h"
#include "game/app_window.h"
#include "game/frame_loop.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/texture.h"
#include "platform/volp_gl.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(AppWindow, RequestFromTheDisplaySettings)
{
    struct Case {
        app_window_config c;
        int w, h, flags;
    };
    const Case cases[] = {
        {{VIDEO_MODE_DEFAULT_FULLSCREEN, 0, 0, 640, 480, 16}, 0, 0, 16 | VOLP_FULLSCREEN},
        {{VIDEO_MODE_WINDOWED, 0, 0, 800, 600, 16}, 800, 600, 16},
        {{2, 1024, 768, 640, 480, 32}, 1024, 768, 32 | VOLP_FULLSCREEN},
        // A depth that would set other flag bits (512 is fullscreen) is refused.
        {{VIDEO_MODE_WINDOWED, 0, 0, 640, 480, 512}, 640, 480, 16},
        {{VIDEO_MODE_WINDOWED, 0, 0, 640, 480, 7}, 640, 480, 16},
        {{VIDEO_MODE_WINDOWED, 0, 0, 640, 480, 24}, 640, 480, 24},
    };
    for (const Case& c : cases) {
        int w, h, flags;
        app_window_request(&c.c, &w, &h, &flags);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(flags, c.flags) << c.c.depth;
    }
    EXPECT_FALSE(app_depth_accepted(7));
    EXPECT_TRUE(app_depth_accepted(8));
    EXPECT_TRUE(app_depth_accepted(32));
    EXPECT_FALSE(app_depth_accepted(33));
    EXPECT_FALSE(app_depth_accepted(512));
}

unsigned char probe[4];
int frames_drawn;

TEST(AppMain, WithoutATrackTheTitleShowsAndCloseQuits)
{
    std::string path = rv_temp_dir() + "/script.txt";
    rv_write_file(path, "0.5 close\n");
    setenv("XDG_DATA_HOME", rv_temp_dir().c_str(), 1);
    unsetenv("RV_HOME");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("VOLP_OPTIONS", ("[virtual-clock:yes][input-script:" + path + "]").c_str(), 1);
    volp_options_reset_for_test();
    volp_time_use_virtual(0);
    frames_drawn = 0;
    // The menu step comes last in a frame: read the picture back there.
    app_hooks_reset_for_test();
    app_hooks_install();
    app_hooks.menu_draw = [] {
        if (frames_drawn++ == 0)
            glReadPixels(frame_loop.frame_width / 2, frame_loop.frame_height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         probe);
    };
    char name[] = "rutvane";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app_main(1, argv), 0);
    // The first frame probed the driver, built the programs, and loaded the
    // fonts and the HUD pictures from the base archive.
    EXPECT_EQ(gl_caps.context, 1);
    EXPECT_GT(font_text_width(&font_text, "Rutvane"), 1.0f);
    EXPECT_GT(font_text_width(&font_numbers, "12"), 0.5f);
    int textures = 0, images = 0, animations = 0;
    tex_cache_counts(&textures, &images, &animations);
    EXPECT_NE(font_text.texture, 0u);
    EXPECT_GE(textures, 4); // the four pictures
    // No track: the loading screen, which is the title picture.
    EXPECT_EQ(frame_pass.view_mode, VIEW_LOADING);
    EXPECT_EQ(frame_pass.title_frames, frames_drawn);
    EXPECT_FALSE(probe[0] == 50 && probe[1] == 153 && probe[2] == 204) << "the clear colour, not the title";
    // The main menu is the open screen.
    EXPECT_EQ(frame_menu_screen(), MENU_MAIN);
    // 0.5 s of 128 ticks a second, frame by frame.
    EXPECT_GE(frame_loop.ticks, 64);
    EXPECT_LE(frame_loop.ticks, 66);
    EXPECT_GT(frames_drawn, 30);
    app_hooks_reset_for_test();
    frame_hooks = {};
    unsetenv("VOLP_OPTIONS");
    volp_options_reset_for_test();
    volp_time_use_real();
}

// Runs the program; returns its exit status, or -1 when it did not end
// within 20 s (or ended by a signal). signal_after_ms > 0 sends SIGTERM.
// The program's user data folder is a fresh one under the build folder, so
// tests never write into the real home.
struct program_env {
    std::string xdg = rv_temp_dir();
    std::string rv_home; // empty: the program's own folder holds the data
};

int run_program(const std::string& options, int signal_after_ms, const program_env& env = program_env(),
                std::string* stderr_text = nullptr)
{
    std::string exe = std::string(RV_BINARY_DIR) + "/rutvane";
    if (access(exe.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "no program at " << exe;
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VOLP_OPTIONS", options.c_str(), 1);
        setenv("XDG_DATA_HOME", env.xdg.c_str(), 1);
        unsetenv("VOLP_LOGFILE");
        if (env.rv_home.empty())
            unsetenv("RV_HOME");
        else
            setenv("RV_HOME", env.rv_home.c_str(), 1);
        if (stderr_text) {
            std::string err = env.xdg + "/stderr.txt";
            if (!freopen(err.c_str(), "w", stderr))
                _exit(126);
        }
        execl(exe.c_str(), exe.c_str(), (char*)nullptr);
        _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    bool signalled = false;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (stderr_text)
                *stderr_text = rv_read_file(env.xdg + "/stderr.txt");
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        int ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                     .count();
        if (signal_after_ms > 0 && !signalled && ms >= signal_after_ms) {
            kill(pid, SIGTERM);
            signalled = true;
        }
        if (ms > 20000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(AppMain, ProgramExitsZeroOnCloseAndOnSigterm)
{
    std::string path = rv_temp_dir() + "/script.txt";
    rv_write_file(path, "2.0 close\n");
    EXPECT_EQ(run_program("[virtual-clock:yes][input-script:" + path + "]", 0), 0);
    // SIGTERM (and SIGINT) reach the loop as the close request.
    EXPECT_EQ(run_program("", 400), 0);
}

TEST(AppMain, DataCheckNamesTheLogAndRefusesMissingData)
{
    std::string path = rv_temp_dir() + "/script.txt";
    rv_write_file(path, "0.5 close\n");
    program_env env;
    EXPECT_EQ(run_program("[virtual-clock:yes][input-script:" + path + "]", 0, env), 0);
    std::string log = rv_read_file(env.xdg + "/Rutvane/lastlog.txt");
    EXPECT_NE(log.find("lastlog.txt\" opened\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] VOLP 0.31\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GL_VERSION: "), std::string::npos) << log;

    // RV_HOME in place of the program's folder, and no archive there.
    program_env empty;
    empty.rv_home = rv_temp_dir();
    std::string err;
    EXPECT_EQ(run_program("[virtual-clock:yes][input-script:" + path + "]", 0, empty, &err), 0);
    EXPECT_NE(err.find("Problem starting Rutvane"), std::string::npos) << err;
    EXPECT_NE(err.find("Can't find game data"), std::string::npos) << err;
    EXPECT_EQ(rv_read_file(empty.xdg + "/Rutvane/lastlog.txt").find("GL_VERSION"), std::string::npos);
}

} // namespace
