// The model cache: lookup by name, "_lod" chains, generations and the purge.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/model_internal.h"
#include "foundation/msg_ring.h"
#include "foundation/util_alloc.h"

model_cache_state model_cache = {{nullptr, 0, 0, 0}, 0, 0, 0, 1.0f, 0.0f, 0, 0};

// Defaults until the race view and the track's lighting say otherwise: the
// camera at the origin and the lighting file's default ambient colours.
model_scene_state model_scene = {{0, 0, 0}, {0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}};

void model_set_camera(const float eye[3])
{
    memcpy(model_scene.eye, eye, sizeof model_scene.eye);
}

void model_set_scene_ambient(const float global_ambient[3], const float ambient[3])
{
    memcpy(model_scene.global_ambient, global_ambient, sizeof model_scene.global_ambient);
    memcpy(model_scene.ambient, ambient, sizeof model_scene.ambient);
}

const char* model_name(const model* m)
{
    return m ? m->name : nullptr;
}

int model_has_reflection(const model* m)
{
    return m ? m->reflective : 0;
}

void model_free(model* m)
{
    while (m) {
        model* coarser = m->next_lod;
        for (model* mesh = m; mesh;) {
            model* next = mesh->next;
            model_free_mesh(mesh);
            mesh = next;
        }
        m = coarser;
    }
}

static model** cache_slots(void)
{
    return (model**)model_cache.models.data;
}

static void cache_setup(void)
{
    if (!model_cache.models.data)
        util_array_init(&model_cache.models, sizeof(model*));
}

// The number after "_lod" in a listed name: digits with an optional point
// and fraction. 1 with the value when there is one.
static int parse_level_number(const char* s, double* value)
{
    if (*s < '0' || *s > '9')
        return 0;
    double v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        v = v * 10 + (*s - '0');
    if (s[0] == '.' && s[1] >= '0' && s[1] <= '9') {
        double scale = 0.1;
        for (s++; *s >= '0' && *s <= '9'; s++, scale *= 0.1)
            v += (*s - '0') * scale;
    }
    *value = v;
    return 1;
}

static int chain_has_name(const model* m, const char* name)
{
    for (; m; m = m->next_lod)
        if (strcmp(m->name, name) == 0)
            return 1;
    return 0;
}

void model_attach_lods(model* m, const char* name, const char* const* names)
{
    if (!m || !name || name[0] != '@' || !names)
        return;
    const char* base = name + 1;
    const char* dot = strrchr(base, '.');
    size_t stem = dot ? (size_t)(dot - base) : strlen(base);
    for (const char* const* p = names; *p; p++) {
        const char* listed = *p;
        if (strncmp(listed, base, stem) != 0 || strncmp(listed + stem, "_lod", 4) != 0)
            continue;
        double number;
        if (!parse_level_number(listed + stem + 4, &number))
            continue;
        // "@" + the listed name without a ".gz" ending.
        size_t len = strlen(listed);
        if (len >= 3 && strcmp(listed + len - 3, ".gz") == 0)
            len -= 3;
        char* level_name = (char*)util_xmalloc(len + 2);
        level_name[0] = '@';
        memcpy(level_name + 1, listed, len);
        level_name[len + 1] = '\0';
        // A level is a model of its own: loaded, never looked up, so it
        // does not search for levels of its own.
        model* level = chain_has_name(m, level_name) ? nullptr : model_load(level_name);
        free(level_name);
        if (!level)
            continue;
        // A number too large for a float's range is a level never reached.
        const double distance = exp2(number);
        level->lod_distance = distance < FLT_MAX ? (float)distance : INFINITY;
        level->generation = m->generation;
        model** at = &m->next_lod;
        while (*at && (*at)->lod_distance < level->lod_distance)
            at = &(*at)->next_lod;
        level->next_lod = *at;
        *at = level;
    }
}

const model* model_choose_lod(const model* m, const float position[3])
{
    if (!m)
        return nullptr;
    float dx = position[0] - model_scene.eye[0];
    float dy = position[1] - model_scene.eye[1];
    float dz = position[2] - model_scene.eye[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    float s2 = model_cache.lod_scale * model_cache.lod_scale;
    while (m->next_lod) {
        float reach = m->next_lod->lod_distance - model_cache.lod_bias;
        if (reach > 0 && s2 * d2 < reach * reach)
            break;
        m = m->next_lod;
    }
    return m;
}

model* model_get(const char* name)
{
    if (!name)
        return nullptr;
    cache_setup();
    model** slots = cache_slots();
    int count = model_cache.models.count;
    model* found = nullptr;
    for (int i = 0; i < count && !found; i++)
        if (strcmp(slots[i]->name, name) == 0)
            found = slots[i];
    for (int i = 0; i < count && !found; i++) {
        if (strcasecmp(slots[i]->name, name) == 0) {
            found = slots[i];
            msg_printf("Warning: case mismatch on '%.900s'", name);
        }
    }
    if (found) {
        found->generation = model_cache.generation;
        return found;
    }
    model* m = model_load(name);
    if (!m)
        return nullptr;
    m->generation = model_cache.generation;
    m->lod_distance = 0;
    m->next_lod = nullptr;
    if (name[0] == '@')
        model_attach_lods(m, name, fs_list_names());
    // Should the cache not grow, the caller still gets the model, uncached.
    util_array_append(&model_cache.models, &m);
    return m;
}

void model_purge(void)
{
    if (!model_cache.models.data)
        return;
    model** slots = cache_slots();
    for (int i = model_cache.models.count - 1; i >= 0; i--) {
        model* m = slots[i];
        if (m->generation == 0 || m->generation == model_cache.generation)
            continue;
        if (model_cache.verbose)
            msg_printf("deleting model %.900s", m->name);
        model_free(m);
        util_array_remove(&model_cache.models, i);
    }
}
