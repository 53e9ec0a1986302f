#pragma once
#include <cstdint>
// A textured, rotated rectangle painted into the ground textures.
struct decal {
    const uint8_t* image;  // RGBA with mips (software composition), else null
    int image_w;
    int image_h;
    unsigned texture;      // GL texture (hardware composition), else 0
    float x, z;            // centre, feet
    float angle;           // radians
    float size;            // length, feet
    float aspect;          // width / length
    float sin_a, cos_a;
    const char* name;      // texture name as read (pooled), written back on save
};

struct ground;
struct data_file;

// Reads a "decals" file into the ground's decal array and builds the grid.
void decal_read_file(ground* g, data_file* f);
void decal_free_all(ground* g);
void decal_mark_dirty(ground* g, int index);
void decal_grid_insert(ground* g, int index);
void decal_grid_remove(ground* g, int index);
void decal_grid_rebuild(ground* g);
// Ascending, duplicate-free decal indices over the world rectangle; the
// result points into the ground (valid until the next query) and *count
// gets its length.
const int* decal_grid_query(ground* g, float x0, float z0, float x1, float z1, int* count);
// Axis-aligned half extents of a decal.
void decal_half_extents(const decal* d, float* hx, float* hz);
