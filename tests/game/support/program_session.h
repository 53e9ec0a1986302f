#pragma once
// A session of the running program driven by an input script: the script's
// lines, and the folder and options that point the program at them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/support/test_files.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"

namespace program_session {

// Key presses and holds, pointer moves and clicks from time t on, gap
// seconds apart.
struct input_script {
    double t;
    double gap;
    std::string s;

    void key(const char* name, int times = 1)
    {
        char line[128];
        for (int i = 0; i < times; i++) {
            snprintf(line, sizeof line, "%.2f key %s down\n%.2f key %s up\n", t, name, t + 0.02, name);
            s += line;
            t += gap;
        }
    }
    void hold(const char* name, double seconds)
    {
        char line[128];
        snprintf(line, sizeof line, "%.2f key %s down\n%.2f key %s up\n", t, name, t + seconds, name);
        s += line;
        t += seconds + 0.06;
    }
    void text(const char* typed)
    {
        char line[160];
        snprintf(line, sizeof line, "%.2f text %s\n", t, typed);
        s += line;
        t += 0.06;
    }
    // The pointer to a client-area position, a mouse button ("left",
    // "middle", "right") down or up, wheel steps (up positive).
    void pointer(int x, int y)
    {
        char line[64];
        snprintf(line, sizeof line, "%.2f pointer %d %d\n", t, x, y);
        s += line;
        t += gap;
    }
    void button(const char* name, bool down)
    {
        char line[64];
        snprintf(line, sizeof line, "%.2f mouse %s %s\n", t, name, down ? "down" : "up");
        s += line;
        t += gap;
    }
    void wheel(int steps)
    {
        char line[64];
        snprintf(line, sizeof line, "%.2f wheel %d\n", t, steps);
        s += line;
        t += gap;
    }
    // What follows waits until the program's log has shown text.
    void after(const char* text)
    {
        char line[160];
        snprintf(line, sizeof line, "%.2f after %s\n", t, text);
        s += line;
        t += gap;
    }
    void close(double after = 0)
    {
        char line[64];
        snprintf(line, sizeof line, "%.2f close\n", t + after);
        s += line;
    }
};

// Writes the script into a fresh data folder and points the next program
// start at both, on the virtual clock and the offscreen video driver.
// Returns the folder.
inline std::string start(const input_script& script)
{
    const std::string dir = rv_temp_dir();
    rv_write_file(dir + "/script.txt", script.s);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    unsetenv("RV_HOME");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("VOLP_OPTIONS", ("[virtual-clock:yes][input-script:" + dir + "/script.txt]").c_str(), 1);
    volp_options_reset_for_test();
    volp_time_use_virtual(0);
    return dir;
}

}  // namespace program_session
