#pragma once
#include <cstdint>
// The ground texture cache: square textures composed from the tiles, the
// decals and the shading of the ground.
//
// - Near textures: six levels L = 0..5, each a 4x4 window of textures of
//   2^L x 2^L tiles that follows the viewer; per slot a ready flag and a
//   dirty stamp (0 clean, else the frame counter when it became stale).
// - Far textures: one per block of 64x64 tiles, each with a dirty bit.
// - Low-detail textures (hardware composition only): the shading image in
//   blocks of 448 vertices with 32-vertex margins, sampled by the shading
//   pass of the hardware composition.
//
// groundtex_update runs once per drawn frame before the terrain: it renders
// every stale far texture and at most one near texture.

struct ground;

// Set once per run from GL_RENDERER: big decals are split into quads.
extern int groundtex_ati_workaround;

// Sees every texture composition (tests and the benchmark): region and
// texture. Runs with or without a GL context.
struct groundtex_render_observer {
    void (*render)(void* user, unsigned texture, int tx, int tz, int count);
    void* user;
};
extern groundtex_render_observer groundtex_observer;

void groundtex_update(ground* g);
// Marks stale what covers the vertex rectangle [x0, x1] x [z0, z1].
void groundtex_mark_dirty(ground* g, int x0, int z0, int x1, int z1);
// Refreshes up to `budget` dirty low-detail blocks (0: all of them).
void groundtex_refresh_low_detail(ground* g, int budget);
// A checker texture of the ground texture size with its mip chain: cells of
// `cell` texels, white cells at `brightness` (0..255).
unsigned groundtex_create_placeholder(ground* g, int cell, int brightness);
// Composes the square of count x count tiles from tile (tx, tz) into the
// texture by the ground's render method.
void groundtex_render(ground* g, unsigned texture, int tx, int tz, int count);

// Ground loading: the low-detail textures (methods 2 and 3, after the tile
// map), and the near and far textures as placeholders (far all dirty).
void groundtex_build_low_detail(ground* g);
void groundtex_create_textures(ground* g);
// The ground textures under decal `index` stale, under every method.
void groundtex_mark_decal_dirty(ground* g, int index);

// --- Software composition (method 1), without GL -------------------------
// Composes the region into the ground's scratch image (S x S RGB, rows by
// z); groundtex_render uploads it.
void groundtex_compose(ground* g, int tx, int tz, int count);
// The software drawing of one decal into an S x S RGB image of the region
// whose world origin is (x0, z0) and width `width` feet.
struct decal;
void groundtex_draw_decal(uint8_t* image, int S, const decal* d, float x0, float z0, float width);

// Draws one decal into an S x S RGB image: the parallelogram given by its
// four corners (destination texel coordinates, in order round it), the
// source position 0 at `origin`, the source steps per destination column
// and per row (source texels). Nearest sampling when both steps are at
// least one texel long, else bilinear.
void decal_rasterize(uint8_t* image, int S, const uint8_t* src, int sw, int sh, const float corners[4][2],
                     const float origin[2], const float col_step[2], const float row_step[2]);
