#pragma once
// Collision shapes: lists of spheres read from ".shp" files, cached by name
// for the program's life and copied per object. A ".shp" file is text: the
// sphere count, then per sphere its centre x y z and its radius, friction,
// spring and damper.

struct collision_sphere {
    float centre[3]; // shape coordinates (in an instance: world, after a test)
    float radius;
    float friction;  // Coulomb coefficient of the contact
    float spring;    // kp
    float damper;    // kd
};

struct collision_shape {
    char* name;                   // the file it came from (the shape's own copy)
    int sphere_count;
    collision_sphere* spheres;
    const collision_shape* source; // the cached shape of an instance; none in the cache
    float bounding_radius;        // largest |centre| + radius, 0 without spheres
};

// The most spheres a shape file may declare.
enum { SHAPE_MAX_SPHERES = 4096 };

// The cached shape of that name, loading it on first use; none when the file
// cannot be opened, is short, or holds values no contact can use (then a
// warning is shown and nothing is cached, so a later call reads the file
// again).
const collision_shape* shape_load(const char* name);
// A copy owned by the caller (free it with shape_free), or none.
collision_shape* shape_instance(const char* name);
void shape_free(collision_shape* shape);

const char* shape_get_name(const collision_shape* shape);
float shape_get_radius(const collision_shape* shape);

// Number of shapes in the cache (tests).
int shape_cache_count(void);
// Frees every cached shape (tests and fuzzing; no instance may point into it).
void shape_cache_clear(void);
