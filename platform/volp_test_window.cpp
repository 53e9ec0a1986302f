/*
 * Opens GL windows with fixed test settings; an SDL_VIDEODRIVER already in the environment is
 * kept.
 */
#include "platform/volp_test_window.h"

#include <cstdlib>

volp_window* volp_test_window_open(int width, int height)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return volp_gl_open("test", width, height, 24, 0, 16, 0, 0);
}

void volp_test_window_close(volp_window* w)
{
    volp_gl_close(w);
}
