/*
 * Creates the game window and its GL context, switches display modes and guards the drawing of
 * frames. Mode requests are only stored by volp_set_mode; volp_pump carries them out, then feeds
 * script and system events to the input side. The window mutex is held from a successful
 * volp_gl_begin_frame to volp_gl_end_frame, while the busy flag keeps new frames out during a
 * switch that runs without the mutex. The last window created is also pumped from inside
 * volp_sleep.
 */
#include "platform/volp_window.h"

#include "platform/volp_devices.h"
#include "platform/volp_display_modes.h"
#include "platform/volp_input_script.h"
#include "platform/volp_log.h"
#include "platform/volp_options.h"
#include "platform/volp_surface.h"
#include "platform/volp_time.h"
#include "platform/volp_window_state.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>

namespace {

// The window whose events volp_sleep pumps while it waits.
std::atomic<volp_window*> sleeping_window{nullptr};

// volp_sleep may be called on any thread, but events are pumped only on the one that made the
// window; other threads just sleep.
void pump_while_sleeping(void)
{
    volp_window* w = sleeping_window.load();
    if (w && pthread_equal(pthread_self(), w->owner_thread))
        volp_pump(w);
}

// Runs once per process and only logs the option: either value gives the same window.
void read_threaded_option(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    int threaded = volp_option_bool("threaded", 0);
    volp_log("Options:\n");
    volp_log("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
    // SDL keeps a window's events on the thread that made it, and the game
    // thread owns the GL context: the window stays on the game thread.
    if (threaded)
        volp_log("No message thread here; the window runs on the game thread\n");
}

// Cuts the upper end only, 10000 to 8192; callers replace sizes of 0 or less first.
int clamp_side(int v)
{
    return std::min(v, VOLP_MAX_WINDOW_SIDE);
}

// While busy is set, volp_gl_begin_frame returns none. Taking the mutex means the flag can't
// change under a frame held by another thread.
void set_busy(volp_window* w, int busy)
{
    volp_mutex_lock(w->window_mutex);
    w->busy = busy;
    volp_mutex_unlock(w->window_mutex);
}

// Fullscreen at the size the mode list offers for (width, height); the
// desktop size keeps the desktop's own mode.
void enter_fullscreen(volp_window* w, int width, int height)
{
    int dw, dh;
    int known = volp_desktop_size(&dw, &dh);
    volp_fullscreen_choice c = volp_choose_fullscreen(volp_display_modes(), known, dw, dh, width, height);
    // Down while the switch runs, since volp_window_focus ignores a window without the flag; it
    // goes up again once the sizes are stored.
    w->fullscreen = 0;
    // The chosen size, not the requested one, is kept: volp_window_focus returns to it and
    // volp_window_shows_fullscreen compares against it.
    w->fullscreen_width = c.width;
    w->fullscreen_height = c.height;
    if (c.change_display) {
        // Zero format and refresh rate ask for no particular one. The mode has to be set before
        // the fullscreen call that uses it.
        SDL_DisplayMode m = {0, c.width, c.height, 0, nullptr};
        SDL_SetWindowDisplayMode(w->sdl, &m);
        SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN);
    } else {
        SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    SDL_ShowWindow(w->sdl);
    // What the window got, not what was asked: without a window manager the
    // drawable keeps its size.
    int cw = c.width, ch = c.height;
    // During create there is no GL context yet, so this leaves cw and ch at the chosen size.
    volp_window_drawable_size(w, &cw, &ch);
    volp_window_set_client_size(w, cw, ch);
    w->fullscreen = 1;
}

void enter_windowed(volp_window* w, int width, int height)
{
    w->fullscreen = 0;
    // Fullscreen is left first, so that the size and position below apply to an ordinary window.
    SDL_SetWindowFullscreen(w->sdl, 0);
    if (width <= 0 || height <= 0)
        volp_desktop_size(&width, &height);
    width = clamp_side(width);
    height = clamp_side(height);
    SDL_SetWindowSize(w->sdl, width, height);
    SDL_SetWindowPosition(w->sdl, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_ShowWindow(w->sdl);
    volp_window_drawable_size(w, &width, &height);
    volp_window_set_client_size(w, width, height);
}

} // namespace

void volp_window_drawable_size(const volp_window* w, int* width, int* height)
{
    if (!w || !w->gl || !w->sdl || SDL_GL_GetCurrentWindow() != w->sdl)
        return;
    // Read into locals so that a failed query leaves the caller's values alone.
    int sw = 0, sh = 0;
    if (volp_surface_size(&sw, &sh)) {
        *width = sw;
        *height = sh;
    }
}

void volp_window_set_client_size(volp_window* w, int width, int height)
{
    volp_mutex_lock(w->window_mutex);
    w->client_width = width;
    w->client_height = height;
    volp_mutex_unlock(w->window_mutex);
}

// Losing the foreground in fullscreen gives the desktop its own display
// mode back and minimises the window; the fullscreen flag stays, so
// regaining it enters fullscreen again at the stored size.
void volp_window_focus(volp_window* w, int active)
{
    // active must be exactly 0 or 1, as it is compared with !minimised below: 1 with minimised 0,
    // or 0 with minimised 1, is already the wanted state and returns.
    if (!w || !w->sdl || !w->gl_window || !w->fullscreen || w->in_frame)
        return;
    // Only a window this minimised comes back; the first activation of a
    // new fullscreen window changes nothing.
    if (active == !w->minimised)
        return;
    set_busy(w, 1);
    if (active) {
        SDL_RestoreWindow(w->sdl);
        enter_fullscreen(w, w->fullscreen_width, w->fullscreen_height);
        w->minimised = 0;
    } else {
        SDL_SetWindowFullscreen(w->sdl, 0);
        SDL_MinimizeWindow(w->sdl);
        w->minimised = 1;
    }
    // The next frame must ask for the drawable's size again instead of using the one from before
    // the switch.
    w->surface_stale = 1;
    set_busy(w, 0);
}

namespace {

void apply_mode_request(volp_window* w)
{
    volp_mutex_lock(w->window_mutex);
    // Never inside a frame: the request waits for the next pump after it.
    bool go = w->mode_pending && !w->in_frame;
    // Copied under the mutex, since another volp_set_mode may overwrite them once it is released.
    // The switch itself runs unlocked because it takes the mutex again to store the client size;
    // busy keeps frames out meanwhile.
    int mw = w->mode_width, mh = w->mode_height, mf = w->mode_flags;
    if (go) {
        w->mode_pending = 0;
        w->busy = 1;
    }
    volp_mutex_unlock(w->window_mutex);
    if (!go)
        return;
    // For a window without GL the request is used up with no effect.
    if (w->gl_window) {
        if (mf & VOLP_FULLSCREEN)
            enter_fullscreen(w, mw, mh);
        else
            enter_windowed(w, mw, mh);
        w->surface_stale = 1;
    }
    set_busy(w, 0);
}

// Must run before the window is created, because SDL picks the window's pixel format from these
// values. A depth of 16 gives 5/6/5 bits, 8 gives 3/3/2, and anything above 16 gives 8/8/8.
void set_gl_attributes(int colour_bits, int alpha, int depth, int stencil, int accum)
{
    int r = 8, g = 8, b = 8;
    if (colour_bits <= 8) {
        r = 3;
        g = 3;
        b = 2;
    } else if (colour_bits == 15) {
        r = g = b = 5;
    } else if (colour_bits <= 16) {
        r = 5;
        g = 6;
        b = 5;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    // Ask for the oldest version: drivers that offer less than SDL's default
    // of 2.1 (a shader extension hidden) still give a context, and a newer
    // compatibility context is what the rest get anyway.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, std::max(alpha, 0));
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, std::max(depth, 0));
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, std::max(stencil, 0));
    // The total is shared by four channels: 32 asks for 8 each, and less than 4 asks for none.
    int a = std::max(accum, 0) / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, a);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, a);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, a);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, a);
}

// Also takes half-built windows from create. It doesn't delete a GL context, so a window that has
// one is closed through volp_gl_close.
void destroy(volp_window* w)
{
    // Unhooked first, so volp_sleep can't pump a window being torn down. If a newer window has
    // taken the hook over, it is left in place.
    if (sleeping_window.load() == w) {
        sleeping_window.store(nullptr);
        volp_time_set_sleep_hook(nullptr);
    }
    volp_input_script_free(w->script);
    w->script = nullptr;
    volp_input_close(w);
    if (w->sdl) {
        volp_log("Destroying window\n");
        SDL_DestroyWindow(w->sdl);
        w->sdl = nullptr;
    }
    volp_mutex_free(w->window_mutex);
    volp_mutex_free(w->queue_mutex);
    volp_log("Window shutdown complete\n");
    delete w;
}

volp_window* create(const char* title, int width, int height, int flags, bool gl)
{
    if (!volp_video_init())
        return nullptr;
    volp_display_modes();
    read_threaded_option();

    volp_window* w = new volp_window;
    w->title = title ? title : "";
    w->owner_thread = pthread_self();
    w->colour_bits = flags & VOLP_DEPTH_MASK;
    w->gl_window = gl;
    w->window_mutex = volp_mutex_new();
    w->queue_mutex = volp_mutex_new();
    volp_ring_clear(&w->ring);
    if (!w->window_mutex || !w->queue_mutex) {
        volp_error("Can't create window mutex");
        destroy(w);
        return nullptr;
    }

    // 0 or less means the desktop size; absurd sizes are cut.
    bool fullscreen = (flags & VOLP_FULLSCREEN) != 0;
    int cw = width, ch = height;
    if (cw <= 0 || ch <= 0)
        volp_desktop_size(&cw, &ch);
    cw = clamp_side(cw);
    ch = clamp_side(ch);
    w->client_width = cw;
    w->client_height = ch;

    // Hidden until its size is settled, so the windowed size doesn't flash up before fullscreen.
    Uint32 sdl_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    if (gl)
        sdl_flags |= SDL_WINDOW_OPENGL;
    volp_log("Creating window\n");
    w->sdl = SDL_CreateWindow(w->title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cw, ch, sdl_flags);
    if (!w->sdl) {
        volp_log("%s\n", SDL_GetError());
        volp_error("Can't create window!");
        destroy(w);
        return nullptr;
    }
    // The caller's own width and height are passed on, not the cut ones, so the mode choice sees
    // the real request. Without GL the fullscreen flag is ignored and the window is simply shown.
    if (fullscreen && gl) {
        enter_fullscreen(w, width, height);
    } else {
        SDL_ShowWindow(w->sdl);
    }
    // The cross-hair cursor, where the system has cursors.
    static SDL_Cursor* cross = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    // The cursor is made once and shared by later windows.
    if (cross)
        SDL_SetCursor(cross);
    SDL_StartTextInput();
    volp_input_start(w);

    char script[1024];
    if (volp_option_text("input-script", script, sizeof script) && script[0]) {
        w->script = volp_input_script_load(script, volp_time_ms());
        // A scripted run whose script is missing would wait forever for
        // input that never comes: the window does not open.
        if (!w->script) {
            volp_error("Can't open the input script!");
            destroy(w);
            return nullptr;
        }
    }
    // Registered last, when the window can be pumped; it replaces any earlier window here.
    sleeping_window.store(w);
    volp_time_set_sleep_hook(pump_while_sleeping);
    return w;
}

} // namespace

volp_window* volp_window_create(const char* title, int width, int height, int flags)
{
    return create(title, width, height, flags, false);
}

volp_window* volp_gl_open(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                          int stencil_bits, int accum_bits)
{
    int colour = flags & VOLP_DEPTH_MASK;
    // A missing depth (0) and one such as 64 both become 16.
    if (colour < 8 || colour > 32) {
        volp_log("Colour depth %d not supported; using 16\n", colour);
        colour = 16;
    }
    flags = (flags & ~VOLP_DEPTH_MASK) | colour;
    // SDL accepts GL attributes only once video is up, so this can't be left to create, which asks
    // again.
    if (!volp_video_init())
        return nullptr;
    // 32 counts as 24 colour bits plus alpha; alpha itself is requested only through alpha_bits.
    set_gl_attributes(colour == 32 ? 24 : colour, alpha_bits, depth_bits, stencil_bits, accum_bits);
    volp_window* w = create(title, width, height, flags, true);
    if (!w)
        return nullptr;
    volp_log("Creating OpenGL context\n");
    w->gl = SDL_GL_CreateContext(w->sdl);
    if (!w->gl) {
        volp_log("Couldn't create OpenGL context\n");
        volp_log("%s\n", SDL_GetError());
        volp_window_close(w);
        return nullptr;
    }
    SDL_GL_MakeCurrent(w->sdl, w->gl);
    // The driver may grant other sizes than requested, so the log shows what the context really
    // has.
    int r = 0, g = 0, b = 0, d = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &d);
    volp_log("OpenGL context: %d/%d/%d colour bits, %d depth bits\n", r, g, b, d);
    return w;
}

void volp_gl_close(volp_window* w)
{
    if (!w)
        return;
    if (w->gl) {
        // The context is released from the thread before it is deleted, and deleted while its
        // window still exists.
        SDL_GL_MakeCurrent(w->sdl, nullptr);
        volp_log("Deleting OpenGL context\n");
        SDL_GL_DeleteContext(w->gl);
        w->gl = nullptr;
    }
    volp_window_close(w);
}

void volp_window_close(volp_window* w)
{
    if (!w)
        return;
    w->closing = 1;
    destroy(w);
}

volp_frame* volp_gl_begin_frame(volp_window* w)
{
    // Each return of none leaves the mutex free, so volp_gl_end_frame belongs only to a frame that
    // was returned.
    if (!w || !w->gl || !w->sdl)
        return nullptr;
    if (w->minimised || (SDL_GetWindowFlags(w->sdl) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)))
        return nullptr;
    volp_mutex_lock(w->window_mutex);
    if (w->busy || w->closing) {
        volp_mutex_unlock(w->window_mutex);
        return nullptr;
    }
    // Three sizes are tried and the last one known wins: the stored client size, SDL's drawable
    // size, then the surface's own. If SDL says 1920x1080 but the surface is still 1280x720, the
    // frame is 1280x720.
    w->frame.width = w->client_width;
    w->frame.height = w->client_height;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w->sdl, &dw, &dh);
    if (dw > 0 && dh > 0) {
        w->frame.width = dw;
        w->frame.height = dh;
    }
    // What is drawn must fit what can be drawn into: a display switch that
    // no window manager carried out leaves the drawable at its old size.
    const uint64_t now = SDL_GetTicks64();
    // The surface is not asked on every frame; the answer is kept for up to 250 ms. SDL's ticks
    // are used because volp_time_ms may stand still on the virtual clock.
    if (w->surface_stale || dw != w->reported_width || dh != w->reported_height ||
        now - w->surface_checked_ms >= 250) {
        w->surface_stale = 0;
        w->reported_width = dw;
        w->reported_height = dh;
        w->surface_checked_ms = now;
        if (!volp_surface_size(&w->surface_width, &w->surface_height))
            w->surface_width = w->surface_height = 0;
    }
    if (w->surface_width > 0 && w->surface_height > 0) {
        w->frame.width = w->surface_width;
        w->frame.height = w->surface_height;
    }
    w->in_frame = 1;
    return &w->frame;
}

int volp_gl_end_frame(volp_window* w)
{
    if (!w || !w->gl)
        return 0;
    SDL_GL_SwapWindow(w->sdl);
    // Read while the mutex is still held.
    int ok = !w->closing;
    // Without a frame begun the buffers are still swapped, but a mutex that isn't held is not
    // released.
    if (w->in_frame) {
        w->in_frame = 0;
        volp_mutex_unlock(w->window_mutex);
    }
    return ok;
}

int volp_set_mode(volp_window* w, int width, int height, int flags)
{
    // Even no window gives 1, so the result says nothing about success. A second request before
    // the next pump replaces the first.
    if (!w)
        return 1;
    volp_mutex_lock(w->window_mutex);
    w->mode_pending = 1;
    w->mode_width = width;
    w->mode_height = height;
    w->mode_flags = flags;
    volp_mutex_unlock(w->window_mutex);
    return 1;
}

void volp_pump(volp_window* w)
{
    if (!w || w->closing)
        return;
    // Done before the events, so they are handled in the new mode.
    apply_mode_request(w);
    int64_t now = volp_time_ms();
    // 12345 ms becomes 12 s and 345000 us. System events taken in one pump share this stamp,
    // however long they were queued.
    int s = (int)(now / 1000), us = (int)(now % 1000) * 1000;
    if (w->script)
        volp_input_script_pump(w, w->script, now);
    SDL_PumpEvents();
    SDL_Event ev[32];
    int n;
    // Batches of 32 are taken until the queue is empty, so more than 32 waiting events are still
    // handled in this pump.
    while ((n = SDL_PeepEvents(ev, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
        for (int i = 0; i < n; i++)
            volp_translate_event(w, &ev[i], s, us);
}

int volp_window_is_fullscreen(const volp_window* w)
{
    return w && w->fullscreen;
}

int volp_window_shows_fullscreen(const volp_window* w)
{
    // If 1920x1080 was chosen but the drawable stayed at 1280x720, this is 0 while
    // volp_window_is_fullscreen is still 1; the same holds while minimised.
    return w && w->fullscreen && !w->minimised && w->client_width == w->fullscreen_width &&
           w->client_height == w->fullscreen_height;
}

void volp_window_client_size(const volp_window* w, int* width, int* height)
{
    *width = w ? w->client_width : 0;
    *height = w ? w->client_height : 0;
}
