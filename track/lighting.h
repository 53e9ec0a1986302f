#pragma once
#include "foundation/util_array.h"
// The light of the loaded track from its "lighting" file: the sun, the
// ambient light of the ground and of models, the sky faces and the
// environment map, lens flares and fog.

enum {
    FLARE_MAX_ELEMENTS = 8,
    FLARE_POINT = 0,   // anchored at a place on the track
    FLARE_VECTOR = 1,  // anchored at a direction, as the sun
    SKY_NORTH = 0, SKY_EAST, SKY_SOUTH, SKY_WEST, SKY_UP, SKY_FACES,
};

struct lens_flare {
    float anchor[3];          // a world point or a direction, by kind
    float screen[2];          // the race view's, per frame
    float placement[FLARE_MAX_ELEMENTS][2];  // as written: across, along
    float colour[FLARE_MAX_ELEMENTS][3];
    float size[FLARE_MAX_ELEMENTS];
    unsigned texture[FLARE_MAX_ELEMENTS];
    int element_count;
    int kind;                 // FLARE_POINT or FLARE_VECTOR
    float intensity;          // the race view's, per frame
};

struct track_lighting_state {
    float sun_direction[3];   // normalised
    float sun_colour[3];
    float ambient[3];
    float global_ambient[3];
    unsigned sky[SKY_FACES];  // GL texture names, north, east, south, west, up
    unsigned sky_env;
    util_array flares;        // of lens_flare
    float fog_colour[4];      // kept from track to track until a "fog" line
    float fog_density;        // 0: no fog
};
extern track_lighting_state track_lighting;

// Fills track_lighting from the file, or from the defaults when there is
// none, hands the sun to the ground shading and sets the GL fog.
void track_read_lighting(const char* path);
// Frees the flares (the textures stay with the texture manager).
void track_free_lighting(void);

// What the reader does through GL: loading a texture and setting the fog.
// The defaults do nothing without a GL context; tests may replace them.
struct lighting_gl_hooks {
    unsigned (*load_texture)(const char* name);
    void (*set_fog)(float density, const float colour[4]);
};
extern lighting_gl_hooks lighting_gl;
