#pragma once
// The program: start-up, the frame loop and shutdown; returns the exit status.
#include <string>

#include "platform/volp_window.h"

struct command_line_flags;
struct settings_render_values;

int app_main(int argc, char** argv);

// What the command line set, for the modules that read it.
extern command_line_flags app_flags;
// The render values derived from the graphics settings and the options.
extern settings_render_values app_render;
// The settings key "track" (a track folder) as the settings file read it;
// start-up points the "Track" setting at it when "--track" names none.
extern std::string app_settings_track;

// The game window while the program runs, none before it opens.
volp_window* app_current_window(void);
