/*
 * Turns the display settings into a width, a height and one flags word, then opens the window with
 * them; windowed and fullscreen modes share the same checked colour depth.
 */
#include "game/app/app_window.h"

app_window_config app_window_settings = {VIDEO_MODE_DEFAULT_FULLSCREEN, 0, 0, 640, 480, 16};

int app_depth_accepted(int depth)
{
    return depth >= 8 && depth <= 32;
}

void app_window_request(const app_window_config* c, int* width, int* height, int* flags)
{
    // The option parser stores any integer it reads, so "--depth 64" arrives here unchecked and
    // becomes 16, while 8 and 32 pass.
    int depth = app_depth_accepted(c->depth) ? c->depth : 16;
    if (c->video_mode == VIDEO_MODE_WINDOWED) {
        *width = c->xres;
        *height = c->yres;
        *flags = depth;
    } else {
        // "Default Fullscreen" asks for 0 by 0: the desktop size.
        *width = c->video_mode == VIDEO_MODE_DEFAULT_FULLSCREEN ? 0 : c->mode_width;
        *height = c->video_mode == VIDEO_MODE_DEFAULT_FULLSCREEN ? 0 : c->mode_height;
        *flags = depth | VOLP_FULLSCREEN;
    }
}

volp_window* app_open_window(const app_window_config* c)
{
    int w, h, flags;
    app_window_request(c, &w, &h, &flags);
    return volp_gl_open("Rutvane", w, h, flags, 0, 16, 0, 0);
}
