#pragma once
#include <cstdint>
// Grounds built in memory, without files, for tests and benchmarks. Every
// builder fills the whole record the way ground_load would (heights,
// min/max, shading 128, no shadows, tile map of type 0, one tile type with
// the curves below, LOD errors computed) with no textures; free it with
// ground_free. Heights vary along x unless said otherwise.

struct ground;

// Tile type 0 of every fixture ("dirt"): friction 1.2 up to 5 ft/s falling
// to 0.8 at 40 ft/s (interpolated in squared speed), rolling resistance
// (2, 10) at 1 ft/s rising to (4, 20) at 30 ft/s (linear in speed),
// roost slot 0 mode 1 with the default parameters.
// Tile type 1 ("wet"): friction 0.5 flat, rolling resistance (8, 30),
// roost slot 0 splash (mode 2). Fixtures use type 0 everywhere; tests
// paint type 1 with ground_fixture_paint_tiles.
extern const float ground_fixture_friction[2][2];     // (speed, value) points of type 0
extern const float ground_fixture_roll_resist[2][3];  // (speed, a, b) points of type 0

// Heights from a function of world (x, z).
void ground_fixture_from_function(ground* g, int n, float cell_size,
                                  float (*height)(float x, float z, void* user), void* user);
void ground_fixture_flat(ground* g, int n, float cell_size, float height);
// Rising along +x at angle theta (radians) from height 0 at x = 0.
void ground_fixture_slope(ground* g, int n, float cell_size, float theta);
// Flat at 0 up to x0, a straight ramp up to `height` at x1, flat after.
void ground_fixture_ramp(ground* g, int n, float cell_size, float x0, float x1, float height);
// 0 for x < x_step, `height` from x_step on (one cell steep).
void ground_fixture_step(ground* g, int n, float cell_size, float x_step, float height);
// A deterministic field of smooth bumps of the given amplitude and
// wavelength in both x and z.
void ground_fixture_bumps(ground* g, int n, float cell_size, float amplitude, float wavelength,
                          uint32_t seed);
// An arbitrary grid of N x N heights (any N >= 2, not tied to n): only the
// height queries and tile lookups work on it (n is set to 0 and no LOD
// errors are made unless N = 2^(n+1)+1 for some n >= 0).
void ground_fixture_grid(ground* g, int N, float cell_size, const float* heights);

// Sets tiles [tx0, tx1) x [tz0, tz1) to a type.
void ground_fixture_paint_tiles(ground* g, int tx0, int tz0, int tx1, int tz1, int type);
