#pragma once
// The command line: every option of the program, its value and its error.
#include <cstdio>
#include <string>

struct settings_render_values;

struct command_line_flags {
    int fugly = 0;
    int nosound = 0;
    int novertexarrays = 0;
    int learn = 0;
    int nommx = 0;
    int debug_level = 0;
    int practice = 0;
    int warp = 0;
    int record_video = 0;
    std::string record_audio; // capture file name; empty: none
    int rotate_lineup = 0;
    int editor = 0;
    int hidden_pause = 0;
    int hidden_hud = 0;
    int xres = -1; // -1: the setting stays
    int yres = -1;
    int depth = 16;
    int draw_fps = 0;
    int draw_time = 0;
    int draw_ping = 1;
    int draw_render_stats = 0;
    int accurate_skip = 0;
    std::string track;
    std::string connect;
    std::string password;
    float chase_center[3] = {0.0f, 2.52f, 0.52f};
    int glfinish = 0;
    int print_orientation = 0;
    double lock_fps = 0;
    float erode = -1;          // -1: not given
    int roost_frequency = -1;  // -1: not given
    float max_detail_distance = 70;
    double fake_lag = 0;       // seconds
    int fake_loss = 0;         // percent
    std::string replay;        // the bare word
};

enum command_line_result {
    COMMAND_LINE_RUN,      // go on with start-up
    COMMAND_LINE_EXIT_OK,  // "--open-home": status 0
    COMMAND_LINE_ERROR,    // the message went to err: status 1
};

// What "--open-home" does (fs_open_home_in_shell; tests replace it).
extern void (*command_line_open_home)(void);

// Matches argv[1..] against the options in table order; the render values
// (from the graphics settings) are overridden where an option says so.
// Messages go to err. The "--password" value is overwritten in argv once
// copied, so it does not stay readable in the process's command line.
command_line_result command_line_parse(int argc, char** argv, command_line_flags* flags,
                                       settings_render_values* render, FILE* err);
