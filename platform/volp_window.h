#pragma once
// The one game window with its OpenGL context, its display modes and the
// frames drawn into it.

struct volp_window;

struct volp_display_mode {
    int width;
    int height;
    int bits_per_pixel;
};

// What a frame begin returns for a drawable window; valid until the frame ends.
struct volp_frame {
    int width;
    int height;
};

enum : int {
    VOLP_DEPTH_MASK = 0xFF,      // low 8 bits of the flags: the colour depth
    VOLP_FULLSCREEN = 0x200,
};

// Largest client width or height a window is given; larger requests are cut.
constexpr int VOLP_MAX_WINDOW_SIDE = 8192;

// The display modes, the desktop mode first, ended by an all-zero entry;
// built on the first call and kept (none when it cannot be built).
const volp_display_mode* volp_display_modes(void);

// A window with a current compatibility-profile OpenGL context, or none.
// flags: the colour depth (8 to 32) | VOLP_FULLSCREEN. A width or height of 0
// or less means the desktop size.
volp_window* volp_gl_open(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                          int stencil_bits, int accum_bits);
void volp_gl_close(volp_window* w);

// The frame when the window can be drawn now (not minimised or hidden, no
// display switch under way), else none; on success the window mutex stays
// held until volp_gl_end_frame.
volp_frame* volp_gl_begin_frame(volp_window* w);
// Swaps the buffers and releases the window mutex; 0 only when the window is
// closing.
int volp_gl_end_frame(volp_window* w);

// Asks for fullscreen at (width, height) when flags holds VOLP_FULLSCREEN,
// else for a windowed client of that size; applied by the next pump outside a
// frame. Always 1.
int volp_set_mode(volp_window* w, int width, int height, int flags);

// Handles the pending window work: a mode request, due input-script events,
// the system's events (turned into input events).
void volp_pump(volp_window* w);

// The window without OpenGL (used by volp_gl_open), and its close.
volp_window* volp_window_create(const char* title, int width, int height, int flags);
void volp_window_close(volp_window* w);

// State the game reads back. Fullscreen: the last switch asked for it; the
// client size is what the window really has (its drawable's size where the
// GL binding knows it).
int volp_window_is_fullscreen(const volp_window* w);
void volp_window_client_size(const volp_window* w, int* width, int* height);
// Fullscreen asked for and carried out: the window has the fullscreen size.
int volp_window_shows_fullscreen(const volp_window* w);
