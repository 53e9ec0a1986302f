#pragma once
// The window record, shared by the platform's window, event and input
// files; the rest of the game sees volp_window only as a handle.
#include "platform/volp_event_ring.h"
#include "platform/volp_mutex.h"
#include "platform/volp_window.h"

#include <SDL.h>
#include <pthread.h>

#include <string>
#include <vector>

struct volp_input_script;
struct volp_device;

struct volp_window {
    SDL_Window* sdl = nullptr;
    SDL_GLContext gl = nullptr;
    volp_frame frame = {0, 0};
    int client_width = 0;
    int client_height = 0;
    int colour_bits = 16;
    int fullscreen_width = 0;
    int fullscreen_height = 0;
    std::string title;
    pthread_t owner_thread{};
    volp_mutex* window_mutex = nullptr;

    // Input: the event ring under its own mutex; the devices (newest
    // first), their poll, and the names of their axes ended by "".
    volp_mutex* queue_mutex = nullptr;
    volp_event_ring ring{};
    volp_device* devices = nullptr;
    void (*poll_devices)(volp_window* w) = nullptr;
    std::vector<const char*> axis_names;
    volp_input_script* script = nullptr;

    int closing = 0;
    int busy = 0;
    int in_frame = 0;
    int gl_window = 0;
    int fullscreen = 0;
    int minimised = 0; // by a focus loss in fullscreen

    // A mode switch asked for by volp_set_mode, applied by the next pump.
    int mode_pending = 0;
    int mode_width = 0;
    int mode_height = 0;
    int mode_flags = 0;

    // The drawable's own size (0 unknown), asked again after a switch, when
    // SDL's size changes and every quarter second (SDL may report the size it
    // asked for before, or without, the window getting it).
    int surface_width = 0;
    int surface_height = 0;
    int surface_stale = 1;
    int reported_width = 0;
    int reported_height = 0;
    uint64_t surface_checked_ms = 0;
};

// The size the window's drawable really has, when its GL context is current
// and the binding knows it; else (width, height) are left as they are.
void volp_window_drawable_size(const volp_window* w, int* width, int* height);
// Stores the client size under the window mutex.
void volp_window_set_client_size(volp_window* w, int width, int height);

// The window became active (1) or lost the foreground (0).
void volp_window_focus(volp_window* w, int active);
// Pushes one event under the queue mutex, with the given stamp.
void volp_event_push(volp_window* w, uint32_t code, int pressed, int seconds, int microseconds);
// Turns one system event into input events stamped with the given time.
void volp_translate_event(volp_window* w, const SDL_Event* e, int seconds, int microseconds);
// Typed characters from UTF-8 text: every code point below 256.
void volp_push_text(volp_window* w, const char* utf8, int seconds, int microseconds);
