/*
 * Turns text files of spheres into collision shapes, either shared ones kept in a cache or private
 * copies. A load looks the name up in the cache first; on a miss it parses the file, checks each
 * sphere, computes the bounding radius and stores the result. Each shape is one heap block whose
 * pointers aim into the block itself, so a single free releases it and a copy must have those
 * pointers set again.
 */
#include "bike/collision_shape.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/data_file.h"
#include "foundation/msg_ring.h"
#include "foundation/util_alloc.h"
#include "foundation/util_array.h"

static util_array shape_cache; // of const collision_shape*
// Set by the first load that gets a name. Until then the array is not initialised, so counting and
// clearing test this flag first.
static int shape_cache_ready;

int shape_cache_count(void)
{
    return shape_cache_ready ? shape_cache.count : 0;
}

static const collision_shape* cache_find(const char* name)
{
    for (int i = 0; i < shape_cache.count; i++) {
        const collision_shape* s = *(const collision_shape**)util_array_at(&shape_cache, i);
        if (strcmp(s->name, name) == 0)
            return s;
    }
    return nullptr;
}

// One block: the record, its spheres, then its name.
static size_t shape_block_size(int count, const char* name)
{
    return sizeof(collision_shape) + (size_t)count * sizeof(collision_sphere) + strlen(name) + 1;
}

// Aims the pointers into the block, with the same layout that shape_block_size adds up; change
// both together. A sphere is seven floats, so with two spheres the name starts 56 bytes after the
// first sphere.
static void shape_lay_out(collision_shape* s, int count, const char* name)
{
    s->sphere_count = count;
    s->spheres = (collision_sphere*)(s + 1);
    s->name = (char*)(s->spheres + count);
    memcpy(s->name, name, strlen(name) + 1);
}

// NaN and infinity fail as well as zero and negative values.
static int positive_finite(float v)
{
    return std::isfinite(v) && v > 0;
}

static void warn_bad(const char* name, const char* what)
{
    msg_printf("Warning: bad collision shape %.200s: %s", name, what);
}

const collision_shape* shape_load(const char* name)
{
    if (!name)
        return nullptr;
    if (!shape_cache_ready) {
        util_array_init(&shape_cache, (int)sizeof(collision_shape*));
        shape_cache_ready = 1;
    }
    if (const collision_shape* s = cache_find(name))
        return s;

    data_file* f = fs_open(name, "rb");
    if (!f)
        return nullptr;
    int count = 0;
    if (fs_scanf(f, "%d", &count) != 1) {
        fs_close(f);
        return nullptr;
    }
    // The count decides the allocation: never trust it beyond reason.
    if (count < 0 || count > SHAPE_MAX_SPHERES) {
        warn_bad(name, "sphere count");
        fs_close(f);
        return nullptr;
    }

    collision_shape* s = (collision_shape*)util_xmalloc(shape_block_size(count, name));
    // The parse loop writes through s->spheres, so the pointers must be set before it.
    shape_lay_out(s, count, name);
    s->source = nullptr;
    for (int i = 0; i < count; i++) {
        collision_sphere* sp = &s->spheres[i];
        // A file that ends early or holds no number here is dropped without a warning; only
        // unusable values are reported.
        if (fs_scanf(f, "%f %f %f", &sp->centre[0], &sp->centre[1], &sp->centre[2]) != 3 ||
            fs_scanf(f, "%f %f %f %f", &sp->radius, &sp->friction, &sp->spring, &sp->damper) !=
                4) {
            free(s);
            fs_close(f);
            return nullptr;
        }
        // Friction may be 0, but radius, spring and damper must be above 0.
        bool ok = std::isfinite(sp->centre[0]) && std::isfinite(sp->centre[1]) &&
                  std::isfinite(sp->centre[2]) && positive_finite(sp->radius) &&
                  std::isfinite(sp->friction) && sp->friction >= 0 &&
                  positive_finite(sp->spring) && positive_finite(sp->damper);
        if (!ok) {
            char what[64];
            snprintf(what, sizeof what, "sphere %d", i + 1);
            warn_bad(name, what);
            free(s);
            fs_close(f);
            return nullptr;
        }
    }

    // A sphere centred at (3, 4, 0) with radius 1 reaches 5 + 1 = 6 from the origin; the furthest
    // reach wins.
    float bound = 0;
    for (int i = 0; i < count; i++) {
        const collision_sphere* sp = &s->spheres[i];
        float c = sqrtf(sp->centre[0] * sp->centre[0] + sp->centre[1] * sp->centre[1] +
                        sp->centre[2] * sp->centre[2]);
        if (c + sp->radius > bound)
            bound = c + sp->radius;
    }
    s->bounding_radius = bound;
    fs_close(f);
    const collision_shape* cached = s;
    util_array_append(&shape_cache, &cached); // uncached when the array cannot grow
    return s;
}

collision_shape* shape_instance(const char* name)
{
    const collision_shape* src = shape_load(name);
    if (!src)
        return nullptr;
    size_t size = shape_block_size(src->sphere_count, src->name);
    collision_shape* s = (collision_shape*)util_xmalloc(size);
    memcpy(s, src, size);
    // The copied pointers still aim into the cached block. Without new ones, moving the instance's
    // spheres would change the shape every other user shares.
    s->spheres = (collision_sphere*)(s + 1);
    s->name = (char*)(s->spheres + s->sphere_count);
    s->source = src;
    return s;
}

void shape_free(collision_shape* shape)
{
    free(shape);
}

const char* shape_get_name(const collision_shape* shape)
{
    return shape->name;
}

float shape_get_radius(const collision_shape* shape)
{
    return shape->bounding_radius;
}

void shape_cache_clear(void)
{
    if (!shape_cache_ready)
        return;
    for (int i = 0; i < shape_cache.count; i++)
        free(*(collision_shape**)util_array_at(&shape_cache, i));
    // The array stays initialised, so the next load appends from the start again.
    shape_cache.count = 0;
}
