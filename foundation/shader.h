#pragma once
#include "foundation/gl_ext.h"
// The game's GLSL programs in six slots: slot 0 is the fixed-function
// pipeline, slots 1..5 the programs below. Drawing code selects a slot with
// shader_use and binds what the program expects: the base texture on unit 0,
// a normal map on unit 1 (tangents in texture coordinate set 1), a specular
// map on unit 2.

enum {
    SHADER_FIXED = 0,
    SHADER_LIT = 1,           // "lit"
    SHADER_ENV = 2,           // "env"
    SHADER_NORM_LIT = 3,      // "norm_lit"
    SHADER_NORM_ENV = 4,      // "norm_env"
    SHADER_NORM_SPEC_LIT = 5, // "norm_spec_lit"
    SHADER_SLOT_COUNT = 6
};

struct shader_slot {
    GLhandleARB program; // 0 for slot 0 and for a program that was not built
    GLhandleARB vertex;
    GLhandleARB fragment;
};

struct shader_state {
    shader_slot slots[SHADER_SLOT_COUNT];
    int current;                           // slot in use
    int switches;                          // counted program changes
    GLint envmat_location[SHADER_SLOT_COUNT]; // "envmat" in slots 2 and 4, -1 until looked up
};
extern shader_state shader_slots;

// The sources of slots 1..5 (index slot - 1). Tests may swap one to see a
// failing build.
struct shader_source {
    const char* name;
    const char* vertex;
    const char* fragment;
};
extern shader_source shader_sources[SHADER_SLOT_COUNT - 1];

// Builds the five programs when both shader flags are set. 1 when all were
// built; otherwise every program is deleted and the shader flags cleared, so
// all drawing takes the fixed-function paths.
int shader_build_all(void);

// Compiles and links one program into the slot's handles, logging every
// non-empty information log. 0 on failure, with the slot holding nothing.
int shader_compile_program(shader_slot* slot, const char* vertex_source,
                           const char* fragment_source, const char* name);

// Makes the slot current; a slot outside 0..5, the current slot, or a driver
// without the entry points changes nothing and counts nothing.
void shader_use(int slot);

// Sets "envmat" (3 by 3, row-major) in slots 2 and 4, then selects slot 0.
void shader_set_envmat(const float m[9]);

// Deletes every program and forgets the slots (start of a build, tests).
void shader_release_all(void);
