#pragma once
#include <ode/ode.h>
// Touching turned into physics: the tyre model (one soft frictional contact
// per wheel on the ground plus rolling resistance), collision shapes against
// the ground, against each other and against a wheel. Contacts become
// joints in the contact group; the game never uses ODE's collision.

struct ground;
struct collision_shape;
struct collision_sphere;

// The result of one sphere-pair test.
struct contact_info {
    float point[3];
    float velocity[3]; // of the first body at the point (0 without one)
    float normal[3];   // unit, from the first sphere toward the second
    float depth;
    dJointFeedback feedback;
};

// One wheel of a bike and its ground contact of this tick.
struct wheel_contact {
    dBodyID body;
    float axle[3];     // in the body's coordinates
    float ring_radius; // hub centre to the middle of the tyre section
    float tube_radius; // tyre section radius
    contact_info contact; // depth 0: the wheel does not touch the ground
};

// Modes of the pair tests.
enum {
    TCOL_MODE_TEST = -1,   // detect only
    TCOL_MODE_JOINT = 0,   // contact joint between the bodies
    TCOL_MODE_PENALTY = 1, // a clamped spring-damper force pair instead
};

// Penalty forces never exceed this magnitude.
constexpr float tcol_penalty_limit = 1000.0f;

// Tyre against the ground: 1 when a contact joint was added.
int tcol_wheel_contact(const ground* g, wheel_contact* wheel, float friction_scale);
// The wheel's torus against the ground from its body's pose (the tyre
// model's test; the roost uses the _b form).
int tcol_wheel_terrain(const ground* g, const wheel_contact* wheel, float point[3],
                       float normal[3], float* depth);
int tcol_wheel_terrain_b(const ground* g, const wheel_contact* wheel, float point[3],
                         float normal[3], float* depth);

// Rotations are 3x3 row-major: world = R local + position. A body of none
// is the static world.
int tcol_shape_vs_terrain(collision_shape* shape, dBodyID body, const float position[3],
                          const float rotation[9], const ground* g);
int tcol_shape_vs_shape(collision_shape* a, dBodyID body_a, const float position_a[3],
                        const float rotation_a[9], collision_shape* b, dBodyID body_b,
                        const float position_b[3], const float rotation_b[9], int mode);
int tcol_shape_vs_wheel(collision_shape* shape, dBodyID body, const float position[3],
                        const float rotation[9], wheel_contact* wheel, int mode);
// Spheres with world centres; info (or none) receives the contact.
int tcol_body_body_contact(const collision_sphere* a, dBodyID body_a, const collision_sphere* b,
                           dBodyID body_b, int mode, contact_info* info);

// Writes each sphere's world centre into the instance.
void tcol_shape_place(collision_shape* shape, const float position[3], const float rotation[9]);
