/*
 * Creates statues, poses them on the ground, and reads and writes their file records.
 * track_read_statues checks each record and hands it to track_add_statue, which interns the names,
 * loads model, textures and shape through the loader hooks, computes the pose and appends the
 * result. Normal and specular maps are found by trying derived file names, with the outcome cached
 * until the track is freed. Adding a statue does not enter it in the statue grid; that is done
 * separately.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include "foundation/data_file.h"
#include "foundation/gl_ext.h"
#include "foundation/msg_ring.h"
#include "foundation/strpool.h"
#include "track/track_file_util.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/track_folder.h"

static unsigned load_texture(const char* name)
{
    return scenery_loaders.load_texture ? scenery_loaders.load_texture(name) : 0;
}

unsigned track_load_suffixed_texture(const char* name, const char* suffix, const char* replacement)
{
    if (!name || !suffix || !replacement)
        return 0;
    const size_t n = strlen(name), s = strlen(suffix);
    if (s > n || strcmp(name + n - s, suffix) != 0)
        return 0;
    // Cuts the suffix off and appends the replacement: "gate.png" with ".png" and "_norm.png"
    // probes "gate_norm.png".
    std::string probe(name, n - s);
    probe += replacement;
    return load_texture(probe.c_str());
}

static int ends_with(const char* s, const char* tail)
{
    const size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}

static const char* const map_extensions[3] = {".seq", ".png", ".ppm"};

// Tries the three extensions of one map kind from the cut point on.
static unsigned probe_from(const char* name, const char* cut, const char* kind, const char* marker)
{
    // The first extension that loads wins, so the order of map_extensions is the order of
    // preference.
    for (const char* ext : map_extensions) {
        std::string replacement = std::string(kind) + marker + ext;
        if (unsigned id = track_load_suffixed_texture(name, cut, replacement.c_str()))
            return id;
    }
    return 0;
}

unsigned track_probe_statue_map(const char* texture_name, const char* model_name, const char* kind)
{
    if (texture_name) {
        const int repeat = ends_with(texture_name, "-repeat.png") || ends_with(texture_name, "-repeat.ppm") ||
                           ends_with(texture_name, "-repeat.seq");
        // For a repeat name the cut is at its last "-", so that the map's suffix goes before the
        // marker: "sand-repeat.png" with "_norm" tries "sand_norm-repeat.seq" first. Other names
        // are cut at the last dot; one without a dot has no cut and falls through to the model's
        // name.
        const char* cut = strrchr(texture_name, repeat ? '-' : '.');
        if (cut)
            if (unsigned id = probe_from(texture_name, cut, kind, repeat ? "-repeat" : ""))
                return id;
    }
    if (model_name)
        if (const char* cut = strrchr(model_name, '.'))
            return probe_from(model_name, cut, kind, "");
    return 0;
}

// Maps found (or not) per texture, model and kind: most statues of a track
// share a few models, and every probe that finds nothing searches the data
// folders. Valid while the textures stay loaded, that is until the track
// is freed.
static std::map<std::string, unsigned> probed_maps;

void track_forget_probed_maps(void)
{
    probed_maps.clear();
}

static unsigned statue_map(const char* texture_name, const char* model_name, const char* kind)
{
    // The newlines keep the parts apart; without them "ab" with "c" and "a" with "bc" would share
    // one entry.
    std::string key = std::string(kind) + '\n' + (texture_name ? texture_name : "") + '\n' +
                      (model_name ? model_name : "");
    auto it = probed_maps.find(key);
    if (it != probed_maps.end())
        return it->second;
    const unsigned id = track_probe_statue_map(texture_name, model_name, kind);
    probed_maps[key] = id;
    return id;
}

static void orient_upright(float m[3][3], float yaw)
{
    // Side (cos, 0, -sin), up (0, 1, 0), forward = side x up.
    const float c = cosf(yaw), s = sinf(yaw);
    const float cols[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    // Each row of cols is one axis and is written as a column of m. Yaw 0 gives the identity
    // matrix.
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            m[r][k] = cols[k][r];
}

void track_update_statue_pose(statue* s)
{
    const ground* g = current_ground;
    if (!g->heights) {
        // No ground under it yet: level, at the offset.
        s->y = s->height_offset;
        // Camera-facing angles go through terrain_orient_matrix even without heights; any other
        // angle is treated as a plain yaw.
        if (s->angle >= TRACK_FACING_ANGLE)
            terrain_orient_matrix(s->orientation, s->x, s->z, s->angle);
        else
            orient_upright(s->orientation, s->angle);
        return;
    }
    s->y = terrain_height_at(g, s->x, s->z) + s->height_offset;
    terrain_orient_matrix(s->orientation, s->x, s->z, s->angle);
}

int track_add_statue(float x, float height_offset, float z, float angle, const char* model_name,
                     const char* texture_name, const char* shape_name)
{
    statue s;
    // Whatever is not loaded below stays null or 0, which the rest of the code reads as none.
    memset(&s, 0, sizeof s);
    // The names may point into a caller's buffer that is reused for the next record, as in
    // track_read_statues, so the statue keeps pooled strings instead.
    s.model_name = model_name ? strpool_intern(model_name) : nullptr;
    s.texture_name = texture_name ? strpool_intern(texture_name) : nullptr;
    s.shape_name = shape_name ? strpool_intern(shape_name) : nullptr;
    // An angle of 4 gives 16. An ordinary angle gives 0, which no camera-facing statue can have.
    s.facing = angle >= TRACK_FACING_ANGLE ? powf(2.0f, angle) : 0.0f;

    if (model_name && scenery_loaders.load_model)
        s.mesh = scenery_loaders.load_model(model_name);
    // Without a mesh no texture is loaded, but the names set above remain, so the statue can still
    // be saved.
    if (s.mesh && texture_name) {
        s.texture = load_texture(texture_name);
        const int shaders = gl_caps.fragment_shader;
        if (!shaders || gl_caps.texture_units >= 2)
            s.normal_map = statue_map(texture_name, model_name, "_norm");
        if (!shaders || gl_caps.texture_units >= 3)
            s.specular_map = statue_map(texture_name, model_name, "_spec");
    }
    if (shape_name && scenery_loaders.shape_instance) {
        s.shape = scenery_loaders.shape_instance(shape_name);
        // A missing shape only warns: the statue is still added, with radius 0, and
        // statuegrid_insert passes over it.
        if (!s.shape)
            msg_printf("Warning: missing shape file %.900s", shape_name);
        else if (scenery_loaders.shape_radius)
            s.shape_radius = scenery_loaders.shape_radius(s.shape);
    }

    s.x = x;
    s.z = z;
    s.height_offset = height_offset;
    s.angle = angle;
    // Reads x, z, height_offset and angle, so it must come after they are set.
    track_update_statue_pose(&s);
    s.last_hit = 0;

    util_array* list = &track_scenery.statues;
    // When the list cannot grow, no entry takes over the shape, so it is freed here. The index
    // returned is then that of the last statue already there, or -1 for an empty list.
    if (!util_array_append(list, &s)) {
        if (s.shape && scenery_loaders.shape_free)
            scenery_loaders.shape_free(s.shape);
        return list->count - 1;
    }
    return list->count - 1;
}

void track_read_statues(const char* path)
{
    data_file* f = path ? fs_open(path, "rb") : nullptr;
    if (!f)
        return;
    float x, yoff, z, angle;
    char model_name[TRACK_NAME_MAX + 1], texture_name[TRACK_NAME_MAX + 1], shape_name[TRACK_NAME_MAX + 1];
    // A record has seven fields, for example "[100 0 250] 1.5 gate.obj gate.png null". Reading
    // stops at the first one that does not give all seven, including at the end of the file. The
    // widths of 1023 match TRACK_NAME_MAX and leave room for the terminator, so they must change
    // together.
    while (fs_scanf(f, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &yoff, &z, &angle, model_name,
                    texture_name, shape_name) == 7) {
        // A statue at no real place, or turned by no real angle, would hand
        // its NaN to every bike that meets it.
        if (!std::isfinite(x) || !std::isfinite(yoff) || !std::isfinite(z) || !std::isfinite(angle)) {
            msg_printf("statues warning: bad numbers, '%.900s' skipped", model_name);
            continue;
        }
        int ok_model, ok_texture, ok_shape;
        const char* m = track_object_name(model_name, 0, &ok_model);
        const char* t = track_object_name(texture_name, 1, &ok_texture);
        const char* s = track_object_name(shape_name, 0, &ok_shape);
        // The three results are checked separately because a null name alone may just mean "null",
        // which is allowed.
        if (!ok_model || !ok_texture || !ok_shape) {
            msg_printf("statues warning: '%.300s %.300s %.300s' is not a data name, statue skipped",
                       model_name, texture_name, shape_name);
            continue;
        }
        track_add_statue(x, yoff, z, angle, m, t, s);
    }
    fs_close(f);
}

int track_write_statues_into(data_file* f)
{
    int ok = 1;
    const track_scenery_state& sc = track_scenery;
    // Starts at the first statue from the file, so those placed before it are not saved. The first
    // failed write ends the loop.
    for (int i = sc.first_file_statue; i < sc.statues.count && ok; i++) {
        const statue* s = track_statue(i);
        // Writes the offset rather than y, since loading adds the ground height again. A missing
        // name becomes "null" to keep the record at seven fields.
        ok = fs_printf(f, "[%f %f %f] %f %s %s %s\n", s->x, s->height_offset, s->z, s->angle,
                       s->model_name ? s->model_name : "null", s->texture_name ? s->texture_name : "null",
                       s->shape_name ? s->shape_name : "null") >= 0;
    }
    return ok;
}
