#pragma once
// Opening the game window from the display settings.
#include "platform/volp_window.h"

enum { VIDEO_MODE_DEFAULT_FULLSCREEN = 0, VIDEO_MODE_WINDOWED = 1 };

struct app_window_config {
    int video_mode;   // 0 "Default Fullscreen", 1 "Windowed", 2.. a listed size
    int mode_width;   // size of the chosen listed entry (0 for the first two)
    int mode_height;
    int xres;         // windowed client size
    int yres;
    int depth;        // colour depth, 16 unless "--depth" says otherwise
};

// The settings' defaults: default fullscreen, 640 by 480 windowed, 16 bits.
extern app_window_config app_window_settings;

// Colour depths the window accepts; "--depth" ignores any other, so a value
// never reaches the window flags' other bits.
int app_depth_accepted(int depth);

// The size and flags the window opens with.
void app_window_request(const app_window_config* c, int* width, int* height, int* flags);

// The game window: title "Rutvane", no alpha, 16 depth bits, no stencil or
// accumulation bits; none when it cannot be opened.
volp_window* app_open_window(const app_window_config* c);
