#pragma once
#include <cstdint>
// The inner loops of ground texture composition: one row of shading and one
// span of a decal. Each comes as a plain routine and an SSE2 one that gives
// the same bytes; mmx_flag chooses between them (the start-up test of the
// processor sets it, "--nommx" clears it).

extern int mmx_flag;
// Sets mmx_flag from the processor's feature bits (CPUID leaf 1, SSE2);
// returns it.
int mmx_detect(void);

// One row of `count` RGB texels multiplied by the shading image (N x N RGB,
// 128 = full light), sampled bilinearly at x16 + i*step16 along the row and
// at z16, positions in 16.16 vertex units, truncated to 8.8 and limited so
// that the +1 neighbour exists. Channel = min(255, texel * v >> 23).
void shading_span_plain(uint8_t* row, int count, const uint8_t* shading, int N, int x16, int z16,
                        int step16);
void mmx_shading_span(uint8_t* row, int count, const uint8_t* shading, int N, int x16, int z16,
                      int step16);
// `rows` rows of an image `stride` bytes apart, row j at z16 + j * step16:
// the texture's whole shading pass, each vertex row blended along x once.
void mmx_shading_rows(uint8_t* image, int stride, int rows, int count, const uint8_t* shading, int N, int x16,
                      int z16, int step16);

// One span of a decal: `count` RGB destination texels, the source RGBA
// image (w x h), source position (u, v) in 16.16 texels of the first
// texel's centre, advanced by (du, dv) per texel. Blend: alpha 255
// replaces, 0 keeps, else (src*a + dst*(255 - a)) / 255.
void decal_span_nearest_plain(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v,
                              int du, int dv);
void mmx_decal_span_nearest(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v,
                            int du, int dv);
// Bilinear: (u, v) are moved back by half a texel, reduced to 8.8 and
// clamped so the +1 neighbours exist; the four texels weighted in 8.8.
void decal_span_bilinear_plain(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v,
                               int du, int dv);
void mmx_decal_span_bilinear(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v,
                             int du, int dv);
