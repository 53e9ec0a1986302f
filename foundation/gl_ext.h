#pragma once
#include "platform/volp_gl.h"
#include "foundation/gl_ext_list.h"
// What the GL driver offers, probed once after the context exists, and the
// entry points of the extensions the game uses.

struct gl_capabilities {
    // Driver strings, "NULL" when the driver gives none.
    const char* vendor;
    const char* renderer;
    const char* version;
    const char* extensions;
    int multitexture;       // GL_ARB_multitexture
    int vertex_shader;      // GL_ARB_vertex_shader
    int fragment_shader;    // GL_ARB_fragment_shader: the GLSL programs are in use
    int generate_mipmap;    // GL_SGIS_generate_mipmap
    int framebuffer_object; // GL_EXT_framebuffer_object
    int texture_units;      // 1 without multitexture
    // 1 once glx_load_extensions ran with a context current; before that
    // (and in headless tools and tests) nothing issues GL calls.
    int context;
};
extern gl_capabilities gl_caps;

// Entry points by their published names; none (null) when the driver lacks
// the extension. Under GLVND a lookup returns a pointer even for functions the
// driver does not have, so only the extensions named in the extension string
// are fetched.
struct gl_ext_proc_table {
#define GLX_PROC_FIELD(type, name) type name;
    GLX_PROCS_MULTITEXTURE(GLX_PROC_FIELD)
    GLX_PROCS_FRAMEBUFFER_OBJECT(GLX_PROC_FIELD)
    GLX_PROCS_SHADER_OBJECTS(GLX_PROC_FIELD)
    GLX_PROCS_VERTEX_SHADER(GLX_PROC_FIELD)
#undef GLX_PROC_FIELD
};
extern gl_ext_proc_table gl_ext_procs;

// Fills gl_caps and gl_ext_procs from the current context.
void glx_load_extensions(void);

// 1 when `name` occurs in `extensions` as a whole blank-separated word.
int glx_has_extension(const char* extensions, const char* name);

// Forgets every capability and entry point (tests that open contexts anew).
void glx_reset(void);

// Binds tex to texture unit `unit` (0: none, and the unit's texturing off),
// leaving unit 0 active; nothing without multitexture.
void glx_unit_texture(int unit, unsigned tex);
