#pragma once
// A small GL window for tests: opens on SDL's offscreen driver (set when
// SDL_VIDEODRIVER is unset) with a current compatibility-profile context, so
// texture, model and font tests can draw and read pixels back.
#include "platform/volp_window.h"

// A windowed 24-bit colour, 16-bit depth window; none when GL is missing.
volp_window* volp_test_window_open(int width, int height);
void volp_test_window_close(volp_window* w);

// Scope guard for a test body: `volp_test_gl gl(64, 64); ASSERT_TRUE(gl.window);`
struct volp_test_gl {
    volp_window* window;
    volp_test_gl(int width = 64, int height = 64) : window(volp_test_window_open(width, height)) {}
    ~volp_test_gl() { volp_test_window_close(window); }
    volp_test_gl(const volp_test_gl&) = delete;
    volp_test_gl& operator=(const volp_test_gl&) = delete;
};
