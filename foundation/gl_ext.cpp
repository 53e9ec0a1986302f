/*
 * Probes the current GL context once and keeps the result in two globals, gl_caps and
 * gl_ext_procs, which other code reads. glx_load_extensions resets both, reads the driver strings,
 * derives the flags from the extension string and then looks up entry points for the extensions
 * found. glx_unit_texture depends on that table and does nothing until it is filled.
 */
#include "foundation/gl_ext.h"

#include "platform/volp_gl.h"
#include <cstring>

#include "platform/volp_log.h"

// Before the probe: no driver strings, one texture unit, no context.
static const gl_capabilities kUnprobed = {"NULL", "NULL", "NULL", "NULL", 0, 0, 0, 0, 0, 1, 0};

gl_capabilities gl_caps = kUnprobed;
gl_ext_proc_table gl_ext_procs;

// A plain substring hit is not enough: looking for "GL_EXT_texture" in "GL_EXT_texture3D
// GL_EXT_texture" rejects the first hit, which is followed by '3', and accepts the second.
int glx_has_extension(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name)
        return 0;
    size_t n = strlen(name);
    for (const char* p = strstr(extensions, name); p; p = strstr(p + 1, name)) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends)
            return 1;
    }
    return 0;
}

// Never returns null, so the strings can be printed or searched without a check.
static const char* driver_string(GLenum which)
{
    const char* s = (const char*)glGetString(which);
    return s ? s : "NULL";
}

void glx_reset(void)
{
    gl_caps = kUnprobed;
    memset(&gl_ext_procs, 0, sizeof gl_ext_procs);
}

void glx_load_extensions(void)
{
    glx_reset();
    gl_caps.vendor = driver_string(GL_VENDOR);
    gl_caps.renderer = driver_string(GL_RENDERER);
    gl_caps.version = driver_string(GL_VERSION);
    gl_caps.extensions = driver_string(GL_EXTENSIONS);
    const char* ext = gl_caps.extensions;
    gl_caps.multitexture = glx_has_extension(ext, "GL_ARB_multitexture");
    gl_caps.vertex_shader = glx_has_extension(ext, "GL_ARB_vertex_shader");
    gl_caps.fragment_shader = glx_has_extension(ext, "GL_ARB_fragment_shader");
    gl_caps.generate_mipmap = glx_has_extension(ext, "GL_SGIS_generate_mipmap");
    gl_caps.framebuffer_object = glx_has_extension(ext, "GL_EXT_framebuffer_object");
    gl_caps.texture_units = 1;
    if (gl_caps.multitexture) {
        // Preset to 1 so that a query that fails and writes nothing still leaves a usable count.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        gl_caps.texture_units = units > 0 ? units : 1;
        volp_log("%d texture units\n", gl_caps.texture_units);
    }

// The stringized name is the lookup key, so field and driver function cannot differ in spelling.
#define GLX_FETCH(type, name) gl_ext_procs.name = (type)volp_gl_proc(#name);
    if (gl_caps.multitexture) {
        GLX_PROCS_MULTITEXTURE(GLX_FETCH)
    }
    if (gl_caps.framebuffer_object) {
        GLX_PROCS_FRAMEBUFFER_OBJECT(GLX_FETCH)
    }
    // This extension has no flag in gl_caps, so the string is searched directly.
    if (glx_has_extension(ext, "GL_ARB_shader_objects")) {
        GLX_PROCS_SHADER_OBJECTS(GLX_FETCH)
    }
    if (gl_caps.vertex_shader) {
        GLX_PROCS_VERTEX_SHADER(GLX_FETCH)
    }
#undef GLX_FETCH
    gl_caps.context = 1;
}

void glx_unit_texture(int unit, unsigned tex)
{
    // Null before the probe and without multitexture alike.
    if (!gl_ext_procs.glActiveTextureARB)
        return;
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (tex) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, tex);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
}
