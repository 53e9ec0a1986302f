#pragma once
#include <ode/ode.h>
// Drawing one bike with its rider, the track's statues and the sun flare
// for the race view (the entries of render_hooks), and the pieces tests
// call on their own.

struct bike;
struct model;
struct rider_bones;
struct rider_drawn_pose;
struct statue;

// --- Bikes and riders --------------------------------------------------------

// Draws the bike and its skinned rider (viewer mode as in render_world.h).
// Leaves lighting and blending off, unit 0 current and shader slot 0. The
// rider's lean-back near the bar is computed for the drawing alone: no
// body of the simulation is written.
void bikedraw_bike(bike* b, int viewer_mode, const float eye[3]);
// Pushes the model-view matrix and moves it to the body's pose; returns the
// rotation (row-major) and the position.
void bikedraw_push_body(dBodyID body, float rotation[9], float position[3]);
void bikedraw_bind_maps(unsigned diffuse, unsigned normal, unsigned specular);
void bikedraw_bind_maps2(unsigned normal);
// Inside a quad list: a black 3 ft square at the point and two 2 ft squares
// in the colour, a above and a below it.
void bikedraw_debug_markers(const float point[3], const float colour[3], float a);

// What the last bikedraw_bike drew, per part (tests): 1 lit, 2 also reflected.
enum {
    BIKEDRAW_FRAME, BIKEDRAW_FORK_UPPER, BIKEDRAW_FORK_LOWER, BIKEDRAW_SWINGARM,
    BIKEDRAW_FRONT_WHEEL, BIKEDRAW_REAR_WHEEL, BIKEDRAW_RIDER_BODY, BIKEDRAW_RIDER_BODY_FP,
    BIKEDRAW_HEAD, BIKEDRAW_FRONT_PLATE, BIKEDRAW_SIDE_PLATES, BIKEDRAW_RIDER_PLATE,
    BIKEDRAW_PART_COUNT
};
struct bikedraw_trace_record {
    int drawn[BIKEDRAW_PART_COUNT];
    int lit_slots[BIKEDRAW_PART_COUNT]; // shader slot each part was lit with
    float lean;                         // the rider's lean-back t
    int culled;                         // part drawings passed over as out of view
};
extern bikedraw_trace_record bikedraw_trace;
// 1 (the default): parts wholly outside the view are not sent to GL. 0
// sends every part (the benchmark compares the two).
extern int bikedraw_culling;
// A sphere in world coordinates (centre, radius) holding the skinned model
// as the drawn pose's bones place it; 0 when the model is not one the bones
// pose (or the pose is not finite), which is then never left out.
bool bikedraw_skinned_sphere(model* m, const rider_drawn_pose& pose, const rider_bones& rest,
                             float centre[3], float* radius);

// --- Track objects and the flare ------------------------------------------------

void render_track_objects(const float eye[3]);
// pass 0 lit, 1 reflection; 1 when the statue was drawn (not cut by distance).
int render_track_object(statue* s, const float eye[3], int pass);
// The lit pass's shader slot for the normal and specular maps bound (0 none).
int render_statue_lit_slot(unsigned normal_map, unsigned specular_map);
void render_lens_flare(const float eye[3], const float axes[9]);
float render_depth_to_distance(float depth);
// The flare's read-back of one pixel of the frame (tests replace them).
struct flare_readback_hooks {
    void (*read_colour)(int x, int y, unsigned char rgb[3]);
    float (*read_depth)(int x, int y);
};
extern flare_readback_hooks flare_readback;
// The edge fade of a screen position for the view tangents.
float render_flare_edge_fade(float sx, float sy, float tx, float ty);

// Sets render_hooks' rider, statue and flare entries.
void bikedraw_wire_hooks(void);
