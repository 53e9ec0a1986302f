#pragma once
#include <cstdint>
// The vertex lighting of the ground's shading image: the sun on the heights,
// stored at half scale (128 = full light), plus colour painted over it.

struct ground;

// The light the vertex formula uses. The track's lighting reader copies
// its sun and ambient here; these are the defaults of a track without one.
struct shading_sun {
    float direction[3];  // normalised
    float color[3];
    float ambient[3];
};
extern shading_sun shading_current_sun;

// Where the dither of painting takes its tick (the simulation tick
// counter); null reads 0.
extern unsigned (*shading_tick_source)(void);

// Lit colour of vertex (x, z) (indices clamped) under the current sun.
void shading_light_vertex(const ground* g, int x, int z, uint8_t out[3]);
void shading_light_vertex_with(const ground* g, const shading_sun* sun, int x, int z, uint8_t out[3]);
// Relights every vertex of the rectangle [x0, x1] x [z0, z1] (bounds
// clamped to the grid; painted colour there is lost) and marks the ground
// textures over it dirty.
void shading_relight_rect(ground* g, int x0, int z0, int x1, int z1);
// Moves the vertex's painted offset (shading minus lit) toward the target.
void shading_paint_vertex(ground* g, int x, int z, float amount, const int target[3]);
