/*
 * Looks up GL entry points through SDL, by name.
 */
#include "platform/volp_gl.h"

#include <SDL.h>

void* volp_gl_proc(const char* name)
{
    return SDL_GL_GetProcAddress(name);
}
