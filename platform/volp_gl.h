#pragma once
// OpenGL for the game: the system's GL 1.x headers with the extension
// prototypes' types, and entry points looked up through the window layer.
#include <GL/gl.h>
#include <GL/glext.h>

// The address of a GL entry point of the current context, or none.
void* volp_gl_proc(const char* name);
