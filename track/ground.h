#pragma once
#include <cstdint>
#include <vector>
#include "foundation/util_array.h"
#include "track/decal.h"
// The ground of the loaded track: a height field of N x N vertices
// (N = 2^(n+1) + 1) with a tile map of 2^n x 2^n tiles over it, the tile
// types, the vertex shading and shadows, decals, the level-of-detail state
// and the ground textures. Vertex (i, j) stands at x = i*c, z = j*c; its
// height is heights[i + N*j]. y is up.

enum {
    TILE_TYPE_MAX = 256,     // tile map bytes address at most this many types
    TILE_CURVE_POINTS = 8,   // points of a friction or rolling-resistance curve
    TILE_ROOST_SLOTS = 4,    // kinds of roost one material throws
    GROUND_NEAR_LEVELS = 6,  // clipmap levels of near ground textures
    GROUND_N_MIN = 7,        // exponents a track file may give
    GROUND_N_MAX = 11,
    GROUND_SCRATCH_BYTES = 4 << 20,
    GROUND_NO_VIEWER = -1000000,
};

// How a wheel throws dirt from one material.
struct roost_params {
    int mode;          // 0 none, 1 roost, 2 splash
    unsigned texture;  // GL texture name
    float count;
    float dig;
    float slip_threshold;
    float slow_angle;  // radians
    float fast_angle;
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    uint8_t r, g, b, a;
    int8_t fade_r, fade_g, fade_b, fade_a;  // change per tick
};

// render_method values
enum {
    RENDER_METHOD_NONE = 0,         // asked by a program that draws nothing: software, unsaid
    RENDER_METHOD_SOFTWARE = 1,     // compose in memory, upload
    RENDER_METHOD_COPY = 2,         // draw into the back buffer, copy
    RENDER_METHOD_FRAMEBUFFER = 3,  // draw into the texture through an FBO
};

struct ground {
    float* heights;            // N*N, feet
    float* lod_errors[2];      // [0] front (read by the mesh), [1] back (being rebuilt)
    unsigned* low_detail_textures;
    uint8_t* shading;          // N*N*3, 128 = full light
    uint8_t* shadows;          // N*N, 0 lit .. 255 fully shadowed
    uint8_t* tile_map;         // T*T, row-major by z
    uint8_t* node_active;      // one bit per quadtree node
    uint8_t* low_detail_dirty;
    uint8_t* far_dirty;

    // Decals exist only when the track has a "decals" file (decals.data
    // is null otherwise).
    util_array decals;                 // of decal
    util_array decal_grid[8 * 8];      // ascending decal indices per cell
    util_array decal_merge[2];

    unsigned near_textures[GROUND_NEAR_LEVELS][4][4];
    unsigned* far_textures;            // one per 64x64-tile block
    int near_ready[GROUND_NEAR_LEVELS][4][4];
    int near_stamp[GROUND_NEAR_LEVELS][4][4];
    int texture_size;
    int render_method;
    unsigned framebuffer;

    float extent;      // E = c * 2^(n+1)
    float cell_size;   // c
    float tile_size;   // 2c
    float viewer_pos[3];
    float view_dir[3];
    float lod_error_scale;
    float max_height;
    float min_height;

    // Tile types: parallel tables, one entry per type.
    float friction_value[TILE_TYPE_MAX][TILE_CURVE_POINTS];
    float friction_speed[TILE_TYPE_MAX][TILE_CURVE_POINTS];
    float roll_resist[TILE_TYPE_MAX][TILE_CURVE_POINTS][2];  // (a, b)
    float roll_speed[TILE_TYPE_MAX][TILE_CURVE_POINTS];
    roost_params roost[TILE_TYPE_MAX][TILE_ROOST_SLOTS];

    float low_detail_tc_scale;
    int n;
    int N;
    int viewer_cell[2];

    unsigned tile_texture[TILE_TYPE_MAX];
    const uint8_t* tile_image[TILE_TYPE_MAX];  // RGBA with mips, owned by the texture manager
    int tile_image_w[TILE_TYPE_MAX];
    int tile_image_h[TILE_TYPE_MAX];
    int tile_match[TILE_TYPE_MAX];
    int tile_type_count;

    int triangle_count;
    int composition_count;
    int view_octant;
    int low_detail_count;

    // Level-of-detail pass state.
    int lod_requested_gen;
    int lod_completed_gen;   // >= 0 done; -g while the pass for g runs
    float lod_running_max;
    int lod_budget_left;
    int lod_level, lod_col, lod_row;
    int lod_phase;           // 0 first triangle, 1 second
    int lod_next_row;

    uint8_t* scratch;        // GROUND_SCRATCH_BYTES, texture building
    int low_detail_cursor;
    int frame_counter;

    int modified;  // 1 once a height changed since load
    int locked;    // height changes refused while set
};

// The one ground of the program; the pointer never changes.
extern ground* const current_ground;

// Render values derived from the graphics settings at start-up (the game
// sets them; these are the defaults).
extern float terrain_detail;             // LOD error scale, 0.125 / detail setting
extern int ground_texture_resolution;    // configured ground texture size

// --- Height queries -------------------------------------------------------

float terrain_height_at(const ground* g, float x, float z);
// Upward, unnormalised normal of the triangle under (x, z); y is c*c.
void terrain_normal_at(const ground* g, float x, float z, float out[3]);
// Orientation of an object standing at (x, z): columns side, up, forward.
void terrain_orient_matrix(float m[3][3], float x, float z, float yaw);
float terrain_smoothed_height(const ground* g, float x, float z, float r);
void terrain_raise_at(ground* g, float x, float z, float amount);

// Height of vertex (i, k) with each index clamped to the grid.
inline float ground_vertex_height(const ground* g, int i, int k)
{
    int N = g->N;
    i = i < 0 ? 0 : (i > N - 1 ? N - 1 : i);
    k = k < 0 ? 0 : (k > N - 1 ? N - 1 : k);
    return g->heights[i + N * k];
}

// The two triangles of cell (ix, iz) in contact order: each vertex as
// (x, y, z) world feet, face normal (V1-V0)x(V2-V0) pointing up. x and z
// are not clamped; heights continue the border outside the grid.
void ground_cell_triangles(const ground* g, int ix, int iz, float tri[2][3][3]);

// Cell index of a world coordinate, floor(v / c), clamped in floating
// point into [-2^30, 2^30] (0 for NaN) so the conversion is always defined.
int ground_cell_index(const ground* g, float v);

// --- Tile types -----------------------------------------------------------

// Tile type under a world point (clamped to the map; NaN reads tile 0).
int ground_tile_at(const ground* g, float x, float z);
// Friction of a type at a sliding speed (interpolated in squared speed).
float tile_friction_at(const ground* g, int type, float speed);
// Rolling-resistance pair (a, b) of a type at a speed (linear in speed).
void tile_roll_resist_at(const ground* g, int type, float speed, float* a, float* b);

// --- Files ----------------------------------------------------------------

// Sets n, N, c, the tile size, the extent and the LOD pass state (a pass
// requested) and allocates zeroed heights, LOD error arrays and node bits.
// n must be 0..GROUND_N_MAX and c finite and positive (the loader checks).
void ground_init_geometry(ground* g, int n, float cell_size);
// min_height and max_height from the heights (N*N of them).
void ground_update_height_range(ground* g);
// The heights as "terrain.png" holds them: 0 at min_height to 65535 at
// max_height, all 0 on a level ground (the range brought up to date first).
std::vector<unsigned short> ground_height_samples(ground* g);
// Zeroes the record and sets what an empty ground holds (no viewer, the
// texture size 128).
void ground_reset(ground* g);

struct data_file;
data_file* ground_open(const char* folder, const char* name, const char* mode, int report);
int ground_load(ground* g, const char* folder, int requested_method);
void ground_free(ground* g);
// Writes into the user's copy of the track folder (the folder given is the
// track folder name without "@").
// Every file goes under a temporary name first and replaces the old one
// only when all were written (see track_save.h); 1 on success.
int ground_save(ground* g, const char* folder);
// The same files as part of a larger set the caller commits; 0 (and the
// set failed) at the first file that cannot be written.
struct track_save_set;
int ground_save_into(ground* g, track_save_set* set);

// Chooses the render method and texture size; returns the method and
// sets *texture_size. fbo_available says the driver offers framebuffer
// objects; gen_framebuffer (may be null) returns a new framebuffer name.
int ground_choose_render_method(int requested, int fbo_available, int configured_size,
                                unsigned (*gen_framebuffer)(void), unsigned* framebuffer,
                                int* texture_size);

// --- Level-of-detail errors -----------------------------------------------

// Quadtree node count for exponent n: floor(4^(n+1) / 3).
inline int terrain_lod_node_count(int n) { return (int)(((1LL << (2 * (n + 1))) - 1) / 3); }
int terrain_update_lod_errors(ground* g, int budget);
void terrain_refresh_step(ground* g);
void terrain_refresh_all(ground* g);

// --- Ground texture hooks -------------------------------------------------
// The ground texture cache sets these; until then they are null and the
// ground has no textures.
struct ground_texture_hooks {
    void (*build_low_detail)(ground* g);        // after the tile map is read (methods 2, 3)
    void (*create_textures)(ground* g);         // near and far placeholders
    void (*mark_dirty)(ground* g, int x0, int z0, int x1, int z1);  // vertex rectangle
    void (*refresh_low_detail)(ground* g, int budget);
    void (*mark_decal_dirty)(ground* g, int decal_index);
    void (*update)(ground* g);                  // per drawn frame, before the mesh
};
extern ground_texture_hooks groundtex_hooks;
