// The settings file in the real program: what it names is honoured at
// start-up (a Windowed video mode at its size, a key moved to another
// binding) and a SIGTERM writes it back with the same values.
#include "game/support/game_process.h"
#include "platform/support/test_files.h"
#include "platform/support/test_wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the program headless on a virtual clock with the input script, its
// user data folder under xdg. SIGTERM_ONCE_OPEN: a SIGTERM once the window is
// open (before it, start-up has not made SIGTERM the close request). The
// exit status, or -1 when it outlived the hang guard (30 s, scaled).
enum ending { SCRIPT_CLOSES, SIGTERM_ONCE_OPEN };
int run_game(const std::string& xdg, const std::string& script, ending end, const char* lock_fps = nullptr)
{
    std::string exe = std::string(RV_BINARY_DIR) + "/rutvane";
    std::string script_path = xdg + "/script.txt";
    rv_write_file(script_path, script);
    std::vector<std::string> argv = {exe, "--track", "hollowcrest"};
    if (lock_fps)
        argv.insert(argv.end(), {"--lock-fps", lock_fps});
    const std::string log = xdg + "/Rutvane/lastlog.txt";
    unlink(log.c_str()); // an earlier run's log says nothing of this one
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("VOLP_LOGFILE");
        game_process::exec_game(xdg, script_path, argv);
    }
    if (end == SIGTERM_ONCE_OPEN && rv_wait_for_text(log, "GL_VERSION: ", 30))
        kill(pid, SIGTERM);
    return rv_wait_exit(pid, 30);
}

TEST(ConfigProgram, StartUpHonoursTheFileAndSigtermWritesItBack)
{
    rv_temp_folder xdg;
    const std::string config = xdg.path() + "/Rutvane/config";
    const char* const lines[] = {
        "video_mode=Windowed", "xres=320", "yres=240", "screenshot_key=(k)K", "laps=7.000000",
        "name=Ada Clay", "bike=kx250f", "roll_damping=12.000000", "server_name_hist03=race.example.org",
    };
    std::string text;
    for (const char* l : lines)
        text += std::string(l) + "\r\n"; // as a file edited elsewhere may end its lines
    rv_write_file(config, text);

    // Esc closes the main menu; S no longer takes a screenshot, K does. The
    // script's own close ends the run, however slowly the frames come.
    const std::string keys = "0.2 key Escape down\n0.25 key Escape up\n0.5 key S down\n0.55 key S up\n"
                             "0.8 key K down\n0.85 key K up\n1.2 close\n";
    ASSERT_EQ(run_game(xdg.path(), keys, SCRIPT_CLOSES), 0);
    const std::string png = xdg.path() + "/Rutvane/screenshot001.png";
    const std::string out = xdg.path() + "/identify.txt";
    ASSERT_EQ(system(("identify " + png + " > " + out).c_str()), 0) << rv_read_file(xdg.path() + "/Rutvane/lastlog.txt");
    // The Windowed size, not the desktop's.
    EXPECT_NE(rv_read_file(out).find("PNG 320x240"), std::string::npos) << rv_read_file(out);
    EXPECT_FALSE(rv_file_exists(xdg.path() + "/Rutvane/screenshot002.png"));

    // Written back whole, in the program's own form, with the same values.
    const std::string written = rv_read_file(config);
    const std::string lines_written = "\n" + written;
    for (const char* l : {"video_mode=Windowed\n", "xres=320\n", "yres=240\n", "screenshot_key=(k)K\n", "laps=7.000000\n",
                          "name=Ada Clay\n", "bike=kx250f(2008)\n", "server_name_hist03=race.example.org\n",
                          "track=hollowcrest\n", "throttle_key=(k)x\n"})
        EXPECT_NE(lines_written.find(std::string("\n") + l), std::string::npos) << l << written;
    // The file's own handling value was applied after the stability preset.
    EXPECT_NE(written.find("\nroll_damping=12.000000\n"), std::string::npos);
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_FALSE(rv_file_exists(config + ".new"));

    // The same values with other line ends: a SIGTERM makes the program
    // write its own form of them again, byte for byte.
    std::string crlf;
    for (char ch : written)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    rv_write_file(config, crlf);
    ASSERT_EQ(run_game(xdg.path(), "", SIGTERM_ONCE_OPEN), 0);
    EXPECT_EQ(rv_read_file(config), written);
}

TEST(ConfigProgram, PresetsComeBeforeTheFile)
{
    // Without a file: the Compatibility graphics and the handling of
    // stability 100, not the records' own defaults.
    rv_temp_folder xdg;
    const std::string config = xdg.path() + "/Rutvane/config";
    ASSERT_EQ(run_game(xdg.path(), "0.3 close\n", SCRIPT_CLOSES), 0);
    std::string written = "\n" + rv_read_file(config);
    for (const char* l : {"ground_detail=70.000000", "ground_texture_dim=64x64", "render_texture=Software",
                          "roost_density=1000.000000", "roll_damping=80.000000", "roll_limit_angle=35.000000",
                          "roll_limit_factor=32.000000", "direct_steering=0.000000", "stability=100.000000"})
        EXPECT_NE(written.find(std::string("\n") + l + "\n"), std::string::npos) << l << written;
    // What the file names wins over both.
    rv_write_file(config, "ground_detail=30\nrender_texture=Hardware/Copy\nstability=50\n");
    ASSERT_EQ(run_game(xdg.path(), "0.3 close\n", SCRIPT_CLOSES), 0);
    written = "\n" + rv_read_file(config);
    for (const char* l : {"ground_detail=30.000000", "render_texture=Hardware/Copy", "roost_density=1000.000000",
                          "stability=50.000000", "roll_damping=65.000000", "roll_limit_angle=42.500000",
                          "direct_steering=1.000000"})
        EXPECT_NE(written.find(std::string("\n") + l + "\n"), std::string::npos) << l << written;
}

// "Switch To Selected Mode Now" from a window of 800 by 600 to the listed
// fullscreen mode, on a display that never carries the switch out (the
// offscreen driver: no window manager): the log says the size the window
// kept, and the file keeps the mode the window still has.
TEST(ConfigProgram, ASwitchThatDoesNotHappenKeepsWhatTheWindowIs)
{
    rv_temp_folder xdg;
    const std::string config = xdg.path() + "/Rutvane/config";
    rv_write_file(config, "video_mode=Windowed\nxres=800\nyres=600\n");
    std::string keys;
    double t = 0.3;
    auto key = [&](const char* name, int times) {
        for (int i = 0; i < times; i++, t += 0.1)
            keys += std::to_string(t) + " key " + name + " down\n" + std::to_string(t + 0.03) + " key " + name + " up\n";
    };
    key("Down", 6);    // Main Menu: "Graphics/Sound Setup"
    key("Return", 1);
    key("Down", 6);    // "Video Mode"
    key("Right", 1);   // the first listed mode, the desktop's
    key("Down", 1);    // "Switch To Selected Mode Now"
    key("Return", 1);
    keys += std::to_string(t + 2.5) + " close\n";
    // 16 frames a second: the game's 5 s come soon even on a busy machine.
    ASSERT_EQ(run_game(xdg.path(), keys, SCRIPT_CLOSES, "16"), 0);

    const std::string log = rv_read_file(xdg.path() + "/Rutvane/lastlog.txt");
    size_t desktop = log.find("Registry mode is ");
    ASSERT_NE(desktop, std::string::npos) << log;
    const std::string size = log.substr(desktop + 17, log.find('x', log.find('x', desktop + 17) + 1) - desktop - 17);
    EXPECT_EQ(log.find("WM_SIZE message " + size), std::string::npos) << size << "\n" << log;
    EXPECT_NE(log.find("Video mode " + size + " did not take: the window is 800x600, the Video Mode stays Windowed"),
              std::string::npos)
        << log;
    const std::string written = "\n" + rv_read_file(config);
    for (const char* l : {"video_mode=Windowed", "xres=800", "yres=600"})
        EXPECT_NE(written.find(std::string("\n") + l + "\n"), std::string::npos) << l << written;
}

} // namespace
