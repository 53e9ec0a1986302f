#include "platform/volp_surface.h"

#include <SDL.h>
#include <cstring>

// From GLX on X11 and from EGL elsewhere (the offscreen, Wayland and KMS
// drivers), looked up through SDL at each call: the game links neither, and
// SDL may load the GL library again for another window. SDL's loader hands
// out stubs for names of the other binding, so only the one in use is asked.

namespace {

using glx_display_fn = void* (*)(void);
using glx_drawable_fn = unsigned long (*)(void);
using glx_query_fn = void (*)(void* display, unsigned long drawable, int attribute, unsigned int* value);
using egl_display_fn = void* (*)(void);
using egl_surface_fn = void* (*)(int which);
using egl_query_fn = unsigned (*)(void* display, void* surface, int attribute, int* value);

enum { GLX_WIDTH = 0x801D, GLX_HEIGHT = 0x801E, EGL_HEIGHT = 0x3056, EGL_WIDTH = 0x3057, EGL_DRAW = 0x3059 };

bool glx_size(int* w, int* h)
{
    auto display = (glx_display_fn)SDL_GL_GetProcAddress("glXGetCurrentDisplay");
    auto drawable = (glx_drawable_fn)SDL_GL_GetProcAddress("glXGetCurrentDrawable");
    auto query = (glx_query_fn)SDL_GL_GetProcAddress("glXQueryDrawable");
    if (!display || !drawable || !query)
        return false;
    void* d = display();
    unsigned long surface = drawable();
    if (!d || !surface)
        return false;
    unsigned int uw = 0, uh = 0;
    query(d, surface, GLX_WIDTH, &uw);
    query(d, surface, GLX_HEIGHT, &uh);
    *w = (int)uw, *h = (int)uh;
    return true;
}

bool egl_size(int* w, int* h)
{
    auto display = (egl_display_fn)SDL_GL_GetProcAddress("eglGetCurrentDisplay");
    auto current = (egl_surface_fn)SDL_GL_GetProcAddress("eglGetCurrentSurface");
    auto query = (egl_query_fn)SDL_GL_GetProcAddress("eglQuerySurface");
    if (!display || !current || !query)
        return false;
    void* d = display();
    void* surface = current(EGL_DRAW);
    return d && surface && query(d, surface, EGL_WIDTH, w) && query(d, surface, EGL_HEIGHT, h);
}

} // namespace

int volp_surface_size(int* width, int* height)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !SDL_GL_GetCurrentContext())
        return 0;
    int w = 0, h = 0;
    bool known = false;
    if (strcmp(driver, "x11") == 0 && !SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE))
        known = glx_size(&w, &h);
    else if (strcmp(driver, "x11") == 0 || strcmp(driver, "offscreen") == 0 || strcmp(driver, "wayland") == 0 ||
             strcmp(driver, "kmsdrm") == 0)
        known = egl_size(&w, &h);
    if (!known || w <= 0 || h <= 0 || w > 65535 || h > 65535)
        return 0;
    *width = w;
    *height = h;
    return 1;
}
