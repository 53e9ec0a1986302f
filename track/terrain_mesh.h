#pragma once
// Drawing the ground: a quadtree of square nodes over the height field,
// each drawn as a triangle fan round its centre, refined near the viewer and
// where the ground is rough, back to front. The caller sets the ground's
// viewer position and view direction (and runs the ground texture
// scheduler) first; the model-view matrix holds the camera.

struct ground;

enum {
    TERRAIN_FAR_LEVEL = 6,   // texture level of the far textures
    TERRAIN_FAN_MAX = 10,    // centre plus nine rim vertices
};

// Set by the game from its options and settings.
extern int terrain_no_vertex_arrays;   // "--novertexarrays": begin/end drawing
extern int terrain_finest_near_level;  // 0..6; 6 uses only the far textures

// What the last terrain_draw did (the benchmark and the statistics read it;
// the ground's triangle counter holds the emitted rim vertices).
struct terrain_draw_counts {
    int fans;
    int draw_calls;
    int texture_binds;
    int nodes_culled;
};
extern terrain_draw_counts terrain_counts;

// Sees every fan as it is emitted: world positions (x, y, z), texture
// coordinates (u, v), the vertex count, the texture and its level. Tests set
// it; it runs with or without a GL context.
struct terrain_fan_observer {
    void (*fan)(void* user, const float* xyz, const float* uv, int count, unsigned texture,
                int level);
    void* user;
};
extern terrain_fan_observer terrain_observer;

void terrain_draw(ground* g);
void terrain_refine(ground* g, int level, int j, int k);
void terrain_render_node(ground* g, int level, int j, int k);
void terrain_bind_node_texture(ground* g, int level, int j, int k, int texture_level);
void terrain_emit_fan_arrays(ground* g, int level, int j, int k, int first_rim, int rim_count,
                             int texture_level);
void terrain_emit_fan_immediate(ground* g, int level, int j, int k, int first_rim, int rim_count,
                                int texture_level);

// --- Parts the drawing is made of (pure; tests call them) -------------------

// Number of the node (j, k) of level i: (4^i - 1)/3 + k*2^i + j.
int terrain_node_number(int level, int j, int k);
int terrain_node_is_active(const ground* g, int level, int j, int k);
// Steps 2 to 4 of a frame: viewer cell, octant, the always-active levels and
// the forced windows round the viewer, then the refinement.
void terrain_activate(ground* g);
// The forced window of each level i (1..n): [x0, x1) x [z0, z1) in nodes.
// Filled by terrain_activate.
struct terrain_window {
    int x0, x1, z0, z1;
};
extern terrain_window terrain_windows[32];
// The texture level a node draws with (0..5 near, 6 far) and its texture.
int terrain_node_texture_level(const ground* g, int level, int j, int k);
unsigned terrain_node_texture(const ground* g, int level, int j, int k, int texture_level);
// Origin (in 2^L tiles) of the near window of level L round the viewer cell.
void terrain_near_origin(const ground* g, int L, int* ox, int* oz);
// The vertices of one fan: positions and texture coordinates; returns the
// count (centre first).
int terrain_fan_vertices(const ground* g, int level, int j, int k, int first_rim, int rim_count,
                         int texture_level, float xyz[][3], float uv[][2]);
// 1 when the node's box lies wholly behind the viewer.
int terrain_node_behind(const ground* g, int level, int j, int k);
