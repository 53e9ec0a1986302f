/*
 * Picks and loads the models, textures and maps a bike is drawn with, and records the texture
 * names it ended up using. bike_assets_load screens the four requested names, loads the textures
 * with the models that go with them, moves a group to the type's own texture when a needed piece
 * is missing, then makes the number plate and looks for maps. A tag inside a texture's file name
 * selects variant models, so a texture and its models are chosen together. Model and texture
 * lookups go through the replaceable bike_asset_loaders table. bike_assets_release gives back the
 * number plate.
 */
#include "bike/bike_assets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/bike.h"
#include "foundation/data_file.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/model.h"
#include "foundation/msg_ring.h"
#include "foundation/strpool.h"
#include "foundation/texture.h"

namespace {

// A name without a slash is its own last component; the result points into name and must not be
// freed.
const char* last_component(const char* name)
{
    const char* s = strrchr(name, '/');
    return s ? s + 1 : name;
}

// Copies n bytes, which need no terminator of their own, into a malloc'd string the caller frees;
// null when memory runs out.
char* dup_range(const char* s, size_t n)
{
    char* out = (char*)malloc(n + 1);
    if (!out)
        return nullptr;
    memcpy(out, s, n);
    out[n] = 0;
    return out;
}

// Probing for optional files without the loaders' "can't open" messages.
int data_exists(const char* name)
{
    // The '!' is not part of the path to open, so it is stepped over here; the loaders still
    // receive the name with it.
    if (name && name[0] == '!')
        name++;
    data_file* f = name ? fs_open(name, "rb") : nullptr;
    if (f)
        fs_close(f);
    return f != nullptr;
}

// An absent or empty name gives 0, which callers treat as "no texture", without asking the loader.
unsigned texture_or_none(const char* name)
{
    return name && *name ? bike_asset_loaders.get_texture(name) : 0;
}

// Goes through the hook table rather than straight to data_exists, so a replaced hook decides
// which variants and maps are found.
int fs_exists(const char* name) { return bike_asset_loaders.exists(name); }

// What the bike answers when asked for its texture names (replays record
// them): the names after the fallbacks, in the order bike, wheel, riding
// gear, helmet.
void set_names_in_use(bike* b, const char* const names[4])
{
    const char** fields[4] = {&b->bike_texture_name, &b->wheel_texture_name, &b->gear_texture_name,
                              &b->helmet_texture_name};
    // names and fields must stay in the same order. An empty name is stored as null, just like an
    // absent one.
    for (int i = 0; i < 4; i++)
        *fields[i] = names[i] && *names[i] ? strpool_intern(names[i]) : nullptr;
}

// The map probe: the name's extension (from its last '.') replaced by each
// suffix in turn.
unsigned probe_map(const char* name, const char* const suffixes[3])
{
    if (!name || !*name)
        return 0;
    // For "gfx/red.png" the stem is the 7 characters "gfx/red", and the first normal-map suffix
    // makes it "gfx/red_norm.seq". A name without a dot is kept whole.
    const char* dot = strrchr(name, '.');
    size_t stem = dot ? (size_t)(dot - name) : strlen(name);
    for (int i = 0; i < 3; i++) {
        size_t n = stem + strlen(suffixes[i]);
        char* probe = (char*)malloc(n + 1);
        if (!probe)
            return 0;
        // This copy leaves the buffer unterminated; the suffix copied behind it brings the ending
        // zero.
        memcpy(probe, name, stem);
        strcpy(probe + stem, suffixes[i]);
        // A missing map is normal: probe quietly for the file first.
        unsigned t = 0;
        if (fs_exists(probe))
            t = bike_asset_loaders.get_texture(probe);
        free(probe);
        // A file that exists but does not load gives 0, and the next suffix gets its turn.
        if (t)
            return t;
    }
    return 0;
}

unsigned load_map(const char* texture, const char* second, const char* const suffixes[3])
{
    unsigned t = probe_map(texture, suffixes);
    return t ? t : probe_map(second, suffixes);
}

// Writes out only after three numbers were read, so a missing or malformed tag leaves the caller's
// defaults in place. "[numberbackground:1,0.5,0" gives 255, 127, 0, because the conversion drops
// the fraction of 127.5.
int parse_colour_tag(const char* info, const char* tag, unsigned char out[3])
{
    const char* at = info ? strstr(info, tag) : nullptr;
    if (!at)
        return 0;
    float v[3];
    if (sscanf(at + strlen(tag), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3)
        return 0;
    for (int k = 0; k < 3; k++) {
        // v != v holds just for not-a-number, which %f can read from the text; it has to become 0
        // before the conversion to int, which is undefined for it.
        float c = v[k] != v[k] ? 0 : (v[k] < 0 ? 0 : (v[k] > 1 ? 1 : v[k]));
        out[k] = (unsigned char)(int)(c * 255);
    }
    return 1;
}

} // namespace

// A replacement table must fill the three pointers, since they are called without a null test.
bike_asset_loader_hooks bike_asset_loaders = {model_get, tex_get, data_exists};

// For "gfx/red-250-blue.png" the tag is "-250"; "red-250.png" has a single dash and so no tag.
// Dashes in directory names do not count. When the result is 0, out has not been written.
int bike_variant_tag(const char* texture, char* out, int size)
{
    if (!texture || size < 1)
        return 0;
    const char* base = last_component(texture);
    const char* first = strchr(base, '-');
    if (!first)
        return 0;
    const char* next = strchr(first + 1, '-');
    if (!next)
        return 0;
    // The length includes the leading dash but not the closing one. A tag too long for out is cut:
    // "-250" in a 4-byte buffer becomes "-25".
    int n = (int)(next - first);
    if (n > size - 1)
        n = size - 1;
    memcpy(out, first, (size_t)n);
    out[n] = 0;
    return 1;
}

char* bike_variant_model_name(const char* base, const char* texture, const char* ext)
{
    if (!base || !ext)
        return nullptr;
    // The dot must lie in the last component: in "v1.2/frame" it belongs to the directory, and
    // cutting there would ruin the path.
    const char* dot = strrchr(base, '.');
    if (!dot || strchr(dot, '/'))
        return nullptr;
    char tag[256];
    if (!bike_variant_tag(texture, tag, sizeof tag))
        return nullptr;
    // "frame.qd" with the tag "-250" and ext ".qd" becomes "frame-250.qd": 5 + 4 + 3 characters
    // and the terminator.
    size_t stem = (size_t)(dot - base);
    char* out = (char*)malloc(stem + strlen(tag) + strlen(ext) + 1);
    if (!out)
        return nullptr;
    memcpy(out, base, stem);
    strcpy(out + stem, tag);
    strcat(out, ext);
    return out;
}

// A tagged texture commits to its variant: if that is not found the result is null, not the plain
// model at path. bike_assets_load relies on that null to send a group back to the type's own
// texture. The plain model is loaded when no variant name can be formed.
model* bike_load_model(const char* path, const char* texture, int warn)
{
    if (!path)
        return nullptr;
    char* v = texture ? bike_variant_model_name(path, texture, ".qd") : nullptr;
    if (v && fs_exists(v)) {
        model* m = bike_asset_loaders.get_model(v);
        free(v);
        return m;
    }
    if (v) {
        // The variant is missing from the data root: beside the texture.
        const char* slash = strrchr(texture, '/');
        if (slash) {
            // The variant's own directory, or a leading '@' when it has none, gives way to the
            // texture's directory: "@frame-250.qd" with the texture "gfx/red-250-blue.png" becomes
            // "gfx/frame-250.qd".
            const char* file = strrchr(v, '/');
            file = file ? file + 1 : (v[0] == '@' ? v + 1 : v);
            char* dir = dup_range(texture, (size_t)(slash - texture) + 1);
            size_t n = strlen(dir) + strlen(file);
            char* w = (char*)malloc(n + 1);
            strcpy(w, dir);
            strcat(w, file);
            free(dir);
            model* m = fs_exists(w) ? bike_asset_loaders.get_model(w) : nullptr;
            if (!m && warn)
                msg_printf("Warning: Can't load %.450s or %.450s", v, w);
            free(w);
            free(v);
            return m;
        }
        // A texture name without a slash offers no second directory to look in.
        if (warn)
            msg_printf("Warning: Can't load %.900s", v);
        free(v);
        return nullptr;
    }
    model* m = bike_asset_loaders.get_model(path);
    if (!m && warn)
        msg_printf("Warning: Can't load %.900s", path);
    return m;
}

unsigned bike_load_normal_map(const char* texture, const char* second)
{
    // With fragment shaders, fewer than two texture units rule this map out before any file is
    // probed; the specular map asks for three.
    if (gl_caps.fragment_shader && gl_caps.texture_units <= 1)
        return 0;
    static const char* const suffixes[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return load_map(texture, second, suffixes);
}

unsigned bike_load_specular_map(const char* texture, const char* second)
{
    if (gl_caps.fragment_shader && gl_caps.texture_units <= 2)
        return 0;
    static const char* const suffixes[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return load_map(texture, second, suffixes);
}

void bike_plate_colours(const char* info, unsigned char background[3], unsigned char digits[3])
{
    // Each tag overwrites its own default, so one may be given without the other, and a null info
    // leaves both defaults.
    unsigned char bg[3] = {255, 255, 255}, fg[3] = {0, 0, 0};
    parse_colour_tag(info, "[numberbackground:", bg);
    parse_colour_tag(info, "[numberforeground:", fg);
    memcpy(background, bg, 3);
    memcpy(digits, fg, 3);
}

int bike_plate_memory(void)
{
    return (int)img_chain_bytes(BIKE_PLATE_SIZE, BIKE_PLATE_SIZE, 4);
}

const char* bike_safe_asset_name(const char* name)
{
    if (!name || !*name)
        return nullptr;
    // The '!' is hidden from the check but kept in the returned name. Null stands for both
    // "refused" and "no name", so a caller that wants to tell them apart must look at the
    // original.
    return fs_data_name_is_safe(name[0] == '!' ? name + 1 : name) ? name : nullptr;
}

// b->info.part_files and b->number must be filled in before the call. The plate and the maps come
// after the fallbacks because they depend on the textures finally chosen.
void bike_assets_load(bike* b, const char* gear_texture, const char* helmet_texture,
                      const char* bike_texture, const char* wheel_texture)
{
    bike_parts* p = &b->parts;
    const char* const* f = b->info.part_files;
    // Names from replays and the network are opened only as data names.
    const char* names[4] = {bike_texture, wheel_texture, gear_texture, helmet_texture};
    const int defaults[4] = {BIKE_FILE_BIKE_TEXTURE, BIKE_FILE_WHEEL_TEXTURE, BIKE_FILE_RIDER_BODY_TEXTURE,
                             BIKE_FILE_HEAD_TEXTURE};
    for (int i = 0; i < 4; i++) {
        const char* safe = bike_safe_asset_name(names[i]);
        if (names[i] && *names[i] && !safe)
            msg_printf("Warning: refused texture name %.200s", names[i]);
        names[i] = safe;
    }
    if (!gl_caps.context) {
        // Nothing is loaded, so nothing can be found missing; a refused or
        // absent name still stands for the type's own texture.
        for (int i = 0; i < 4; i++)
            if (!names[i] || !*names[i])
                names[i] = f[defaults[i]];
        set_names_in_use(b, names);
        return;
    }
    // These are references into names, not copies: a fallback below changes the array that
    // set_names_in_use records, and the lambdas, which capture by reference, see the new name when
    // they run again.
    const char*& bike_name = names[0];
    const char*& wheel_name = names[1];
    const char*& gear_name = names[2];
    const char*& helmet_name = names[3];

    p->bike_texture = texture_or_none(bike_name);
    p->wheel_texture = texture_or_none(wheel_name);
    p->gear_texture = texture_or_none(gear_name);
    p->helmet_texture = texture_or_none(helmet_name);

    auto load_bike_models = [&] {
        p->frame_model = bike_load_model(f[BIKE_FILE_FRAME_MODEL], bike_name, 1);
        p->side_plates_model = bike_load_model(f[BIKE_FILE_SIDE_PLATES_MODEL], bike_name, 1);
        p->fork_upper_model = bike_load_model(f[BIKE_FILE_FORK_UPPER_MODEL], bike_name, 1);
        p->front_plate_model = bike_load_model(f[BIKE_FILE_FRONT_PLATE_MODEL], bike_name, 1);
        p->fork_lower_model = bike_load_model(f[BIKE_FILE_FORK_LOWER_MODEL], bike_name, 1);
        p->swingarm_model = bike_load_model(f[BIKE_FILE_SWINGARM_MODEL], bike_name, 1);
    };
    auto load_wheel_models = [&] {
        p->front_wheel_model = bike_load_model(f[BIKE_FILE_FRONT_WHEEL_MODEL], wheel_name, 1);
        p->rear_wheel_model = bike_load_model(f[BIKE_FILE_REAR_WHEEL_MODEL], wheel_name, 1);
    };
    // The rider plate loads without a warning, and neither it nor the rider_body_fp model takes
    // part in the fallback test below, so either pointer may stay null.
    auto load_rider_models = [&](int warn_fp) {
        p->rider_plate_model = bike_load_model(f[BIKE_FILE_RIDER_PLATE_MODEL], gear_name, 0);
        p->rider_body_model = bike_load_model(f[BIKE_FILE_RIDER_BODY_MODEL], gear_name, 1);
        p->rider_body_fp_model = bike_load_model(f[BIKE_FILE_RIDER_BODY_FP_MODEL], gear_name, warn_fp);
    };
    auto load_head_model = [&] {
        p->head_model = bike_load_model(f[BIKE_FILE_HEAD_MODEL], helmet_name, 1);
    };
    load_bike_models();
    load_wheel_models();
    load_rider_models(0);
    load_head_model();

    // Each group falls back to the type's own texture when something of it
    // is missing.
    if (!p->bike_texture || !p->frame_model) {
        // Of the six models in this group just the frame is tested; another missing one stays
        // null. The whole group is reloaded so that its models match the new texture.
        bike_name = f[BIKE_FILE_BIKE_TEXTURE];
        p->bike_texture = texture_or_none(bike_name);
        load_bike_models();
    }
    // One missing wheel replaces both, so front and rear come from the same texture's set.
    if (!p->wheel_texture || !p->front_wheel_model || !p->rear_wheel_model) {
        wheel_name = f[BIKE_FILE_WHEEL_TEXTURE];
        p->wheel_texture = texture_or_none(wheel_name);
        load_wheel_models();
    }
    if (!p->gear_texture || !p->rider_body_model) {
        gear_name = f[BIKE_FILE_RIDER_BODY_TEXTURE];
        p->gear_texture = texture_or_none(gear_name);
        load_rider_models(0);
    }
    if (!p->helmet_texture || !p->head_model) {
        helmet_name = f[BIKE_FILE_HEAD_TEXTURE];
        p->helmet_texture = texture_or_none(helmet_name);
        load_head_model();
    }

    unsigned char background[3], digits[3];
    // Uses the bike texture left after the fallback, so the digits suit the graphics actually
    // shown.
    bike_plate_colours(p->bike_texture ? tex_info(p->bike_texture) : nullptr, background, digits);
    // bike_create has cut the number to BIKE_NUMBER_MAX characters.
    p->number_texture = tex_from_text(b->number, BIKE_PLATE_SIZE, BIKE_PLATE_SIZE, background, digits);

    struct map_group {
        const char* name;
        const char* fallback;
        unsigned *normal, *specular;
    };
    // Built after the fallbacks, because name is copied here and later changes to names would not
    // reach it.
    const map_group groups[4] = {
        {bike_name, f[BIKE_FILE_BIKE_TEXTURE], &p->bike_normal_map, &p->bike_specular_map},
        {wheel_name, f[BIKE_FILE_WHEEL_TEXTURE], &p->wheel_normal_map, &p->wheel_specular_map},
        {gear_name, f[BIKE_FILE_RIDER_BODY_TEXTURE], &p->gear_normal_map, &p->gear_specular_map},
        {helmet_name, f[BIKE_FILE_HEAD_TEXTURE], &p->helmet_normal_map, &p->helmet_specular_map},
    };
    for (const map_group& g : groups) {
        // ".foo" stands in for the extension the probe replaces.
        char* v = bike_variant_model_name(g.fallback, g.name, ".foo");
        // For the texture "gfx/red-250-blue.png" and the fallback "bike.png", v is "bike-250.foo",
        // which leads the probe to "bike-250_norm.seq". Without a tag the fallback's own maps are
        // tried.
        const char* second = v ? v : g.fallback;
        *g.normal = bike_load_normal_map(g.name, second);
        *g.specular = bike_load_specular_map(g.name, second);
        free(v);
    }
    set_names_in_use(b, names);
}

// The other textures and the models came from the shared loaders and are left alone here.
void bike_assets_release(bike* b)
{
    bike_parts* p = &b->parts;
    if (p->number_texture) {
        // The GL call needs a context, but the memory count is corrected without one too.
        if (gl_caps.context) {
            GLuint id = p->number_texture;
            glDeleteTextures(1, &id);
        }
        // The same count the upload added.
        tex_set_memory_used(tex_memory_used() - bike_plate_memory());
        // Clearing the id makes a second release do nothing, so the count is not lowered twice.
        p->number_texture = 0;
    }
}
