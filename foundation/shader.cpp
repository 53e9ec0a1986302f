/*
 * Builds the GLSL programs through the ARB shader-object entry points and switches between them,
 * with all handles and the selected slot kept in shader_slots. shader_build_all releases old
 * programs, compiles slots 1 upward and keeps the result only if every slot succeeds; it then
 * points the samplers at their texture units and returns to fixed function. Later switches go
 * through shader_use, which skips calls for the slot already current. That makes
 * shader_slots.current a mirror of the GL state: a program bound behind its back would leave the
 * mirror stale.
 */
#include "foundation/shader.h"

#include <cstdlib>
#include <cstring>

#include "platform/volp_log.h"

// Uniform locations start at -1 because 0 is a valid location; slot 0 as the current slot matches
// a fresh context, which has no program bound.
shader_state shader_slots = {{}, 0, 0, {-1, -1, -1, -1, -1, -1}};

static gl_ext_proc_table& P = gl_ext_procs;

// Logs a shader's or program's information log when it is not empty.
static void log_info(GLhandleARB object, const char* what, const char* name)
{
    GLint length = 0;
    P.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length includes the terminator, so a length of 1 is an empty log.
    if (length <= 1)
        return;
    char* text = (char*)malloc((size_t)length + 1);
    if (!text)
        return;
    GLsizei got = 0;
    P.glGetInfoLogARB(object, length, &got, text);
    // The buffer has one byte more than the reported length, so even the index equal to length is
    // in range.
    text[got < length ? got : length] = '\0';
    if (text[0])
        volp_log("%s for %s:\n%s\n", what, name, text);
    free(text);
}

static int shader_entry_points(void)
{
    return P.glCreateShaderObjectARB && P.glShaderSourceARB && P.glCompileShaderARB &&
           P.glCreateProgramObjectARB && P.glAttachObjectARB && P.glLinkProgramARB &&
           P.glUseProgramObjectARB && P.glGetObjectParameterivARB && P.glGetInfoLogARB &&
           P.glDeleteObjectARB && P.glDetachObjectARB && P.glGetUniformLocationARB &&
           P.glUniform1iARB && P.glUniformMatrix3fvARB;
}

// Each handle is tested on its own, so a half-built slot can be passed in. Shaders are detached
// first because GL postpones deleting a shader that is still attached to a program. Zeroing the
// handles at the end makes a second call do nothing.
static void release_slot(shader_slot* slot)
{
    if (slot->program) {
        if (slot->vertex)
            P.glDetachObjectARB(slot->program, slot->vertex);
        if (slot->fragment)
            P.glDetachObjectARB(slot->program, slot->fragment);
        P.glDeleteObjectARB(slot->program);
    }
    if (slot->vertex)
        P.glDeleteObjectARB(slot->vertex);
    if (slot->fragment)
        P.glDeleteObjectARB(slot->fragment);
    slot->program = slot->vertex = slot->fragment = 0;
}

// Compiles one shader object and logs its information; 1 when it compiled.
static int compile_shader(GLhandleARB shader, const char* what, const char* name)
{
    GLint ok = 0;
    P.glCompileShaderARB(shader);
    log_info(shader, what, name);
    P.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok;
}

int shader_compile_program(shader_slot* slot, const char* vertex_source,
                           const char* fragment_source, const char* name)
{
    // Old handles are overwritten, not deleted, so a slot that still owns objects must be released
    // before it comes here.
    slot->program = slot->vertex = slot->fragment = 0;
    if (!gl_caps.context || !shader_entry_points())
        return 0;
    slot->vertex = P.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    slot->fragment = P.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    if (!slot->vertex || !slot->fragment) {
        release_slot(slot);
        return 0;
    }
    P.glShaderSourceARB(slot->vertex, 1, &vertex_source, nullptr);
    P.glShaderSourceARB(slot->fragment, 1, &fragment_source, nullptr);

    // The test short-circuits: when the vertex shader fails, the fragment shader is never compiled
    // and logs nothing.
    if (!compile_shader(slot->vertex, "vertex shader status", name) ||
        !compile_shader(slot->fragment, "fragment shader status", name)) {
        release_slot(slot);
        return 0;
    }
    slot->program = P.glCreateProgramObjectARB();
    if (!slot->program) {
        release_slot(slot);
        return 0;
    }
    P.glAttachObjectARB(slot->program, slot->vertex);
    P.glAttachObjectARB(slot->program, slot->fragment);
    P.glLinkProgramARB(slot->program);
    log_info(slot->program, "link status", name);
    GLint ok = 0;
    P.glGetObjectParameterivARB(slot->program, GL_OBJECT_LINK_STATUS_ARB, &ok);
    if (!ok) {
        release_slot(slot);
        return 0;
    }
    return 1;
}

void shader_release_all(void)
{
    // The program is unbound before the deletions, since GL keeps a program alive for as long as
    // it is in use.
    if (shader_slots.current != SHADER_FIXED && P.glUseProgramObjectARB)
        P.glUseProgramObjectARB(0);
    shader_slots.current = SHADER_FIXED;
    for (int i = 0; i < SHADER_SLOT_COUNT; i++) {
        if (shader_entry_points())
            release_slot(&shader_slots.slots[i]);
        shader_slots.slots[i] = shader_slot{0, 0, 0};
        // A location belongs to one linked program, so the cached value must be dropped with it.
        shader_slots.envmat_location[i] = -1;
    }
}

static void bind_sampler(int slot, const char* sampler, int unit)
{
    // glUniform1iARB writes to the program in use, so the caller must select this slot first. A
    // sampler the program does not have gives a negative location and is skipped.
    GLhandleARB program = shader_slots.slots[slot].program;
    GLint location = P.glGetUniformLocationARB(program, sampler);
    if (location >= 0)
        P.glUniform1iARB(location, unit);
}

int shader_build_all(void)
{
    if (!gl_caps.vertex_shader || !gl_caps.fragment_shader)
        return 0;
    shader_release_all();
    int built = shader_entry_points();
    // Slot 0 has no source, hence the start at 1 and the index i - 1; the first failure ends the
    // loop.
    for (int i = 1; built && i < SHADER_SLOT_COUNT; i++) {
        const shader_source& s = shader_sources[i - 1];
        built = shader_compile_program(&shader_slots.slots[i], s.vertex, s.fragment, s.name);
    }
    if (!built) {
        shader_release_all();
        gl_caps.fragment_shader = 0;
        gl_caps.vertex_shader = 0;
        return 0;
    }
    // The "tex" sampler needs no entry: uniforms start at 0 after linking, which is already the
    // base texture's unit.
    static const struct {
        int slot;
        const char* sampler;
        int unit;
    } samplers[] = {
        {SHADER_NORM_LIT, "nmap", 1},
        {SHADER_NORM_ENV, "nmap", 1},
        {SHADER_NORM_SPEC_LIT, "nmap", 1},
        {SHADER_NORM_SPEC_LIT, "smap", 2},
    };
    for (const auto& s : samplers) {
        shader_use(s.slot);
        bind_sampler(s.slot, s.sampler, s.unit);
    }
    shader_use(SHADER_FIXED);
    // The programs fog by the density whether or not fog is switched on;
    // GL starts at density 1, which would fog every model until a track's
    // lighting sets its own.
    glFogf(GL_FOG_DENSITY, 0.0f);
    return 1;
}

void shader_use(int slot)
{
    if (slot < 0 || slot >= SHADER_SLOT_COUNT || slot == shader_slots.current)
        return;
    if (!gl_caps.context || !P.glUseProgramObjectARB)
        return;
    shader_slots.current = slot;
    P.glUseProgramObjectARB(slot == SHADER_FIXED ? 0 : shader_slots.slots[slot].program);
    shader_slots.switches++;
}

void shader_set_envmat(const float m[9])
{
    // GLSL matrices are column-major.
    const float columns[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    static const int env_slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
    for (int slot : env_slots) {
        GLhandleARB program = shader_slots.slots[slot].program;
        if (!program || !P.glGetUniformLocationARB || !P.glUniformMatrix3fvARB)
            continue;
        shader_use(slot);
        // The lookup is done once per build, as a found location stays cached until
        // shader_release_all resets it.
        if (shader_slots.envmat_location[slot] < 0)
            shader_slots.envmat_location[slot] = P.glGetUniformLocationARB(program, "envmat");
        if (shader_slots.envmat_location[slot] >= 0)
            P.glUniformMatrix3fvARB(shader_slots.envmat_location[slot], 1, GL_FALSE, columns);
    }
    shader_use(SHADER_FIXED);
}
