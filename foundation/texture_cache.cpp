// The texture and CPU image caches: lookup by name with use generations,
// loading by magic word, and the purge after a track change.
#include <GL/gl.h>
#include <strings.h>
#include <cstdlib>
#include <cstring>
#include "foundation/image.h"
#include "foundation/image_internal.h"
#include "foundation/msg_ring.h"
#include "foundation/texture.h"
#include "foundation/texture_internal.h"
#include "foundation/util_alloc.h"
#include "foundation/util_array.h"

namespace {

// Owns its info and name strings and the GL texture behind id; tex_purge releases all three
// together with the record.
struct texture_record {
    unsigned id;
    int generation; // of its last use; 0 = permanent
    int memory;     // bytes its upload counted
    char* info;     // information text, or null
    char* name;     // as asked for, without a leading "!"
};

struct image_record {
    int width, height, channels;
    // Handed out by tex_image_get without a copy, so callers' pointers die when tex_purge drops
    // the record.
    unsigned char* pixels;
    int generation;
    int memory;
    char* name;
};

struct manager_state {
    util_array textures; // texture_record*
    util_array images;   // image_record*
    int memory;
    int generation;
    int detail;
    int verbose;
};
// Starts zeroed, so until the first tex_next_generation call new records get generation 0 and
// thereby stay through every purge.
manager_state tm;

util_array* list(util_array* a)
{
    if (!a->data)
        util_array_init(a, (int)sizeof(void*));
    return a;
}

template <class T> T* at(util_array* a, int i)
{
    return *(T**)util_array_at(a, i);
}

void append(util_array* a, void* record)
{
    if (!util_array_append(list(a), &record))
        util_out_of_memory();
}

// Exact match first, then one that ignores case (with its warning).
template <class T> T* lookup(util_array* a, const char* name)
{
    list(a);
    for (int i = 0; i < a->count; i++)
        if (strcmp(at<T>(a, i)->name, name) == 0)
            return at<T>(a, i);
    // A separate second pass, so an exact match later in the list beats a case variant before it.
    for (int i = 0; i < a->count; i++)
        if (strcasecmp(at<T>(a, i)->name, name) == 0) {
            msg_printf("Warning: case mismatch on '%.900s'", name);
            return at<T>(a, i);
        }
    return nullptr;
}

// A record found again belongs to the current generation; a texture's
// memory counts again toward this generation's total.
void restamp(texture_record* r)
{
    // The comparison with the current generation limits the count to once per generation: after
    // tex_next_generation, the first request for a 5000-byte texture adds 5000 and the second adds
    // nothing.
    if (r->generation != 0 && r->generation != tm.generation) {
        r->generation = tm.generation;
        tm.memory += r->memory;
    }
}

void restamp(image_record* r)
{
    if (r->generation != 0)
        r->generation = tm.generation;
}

void wrap_from_name(const char* name, int* h, int* v)
{
    // The dot belongs to the match: "wall-repeat.png" repeats on both axes, "wall-repeat2.png" on
    // none. "-hrepeat." does not contain "-repeat.", so it sets one axis.
    int both = strstr(name, "-repeat.") != nullptr;
    *h = both || strstr(name, "-hrepeat.") != nullptr;
    *v = both || strstr(name, "-vrepeat.") != nullptr;
}

// Reads a Q7, Q6, P3 or P6 image from an open file by its magic word.
// *anim is set when the magic is "ANIM1" (the stream stands after it).
int read_by_magic(data_file* f, unsigned char** pixels, int* w, int* h, int* ch, int* anim)
{
    char magic[16];
    *anim = 0;
    if (fs_scanf(f, "%15s", magic) != 1)
        return 0;
    if (strcmp(magic, "Q7") == 0) {
        *ch = 4;
        return img_read_q67(magic, f, 4, pixels, w, h);
    }
    if (strcmp(magic, "Q6") == 0) {
        *ch = 3;
        return img_read_q67(magic, f, 3, pixels, w, h);
    }
    if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0) {
        *ch = 3;
        return img_read_ppm(magic, f, pixels, w, h);
    }
    *anim = strcmp(magic, "ANIM1") == 0;
    return 0;
}

texture_record* find_texture(unsigned id)
{
    list(&tm.textures);
    for (int i = 0; i < tm.textures.count; i++)
        if (at<texture_record>(&tm.textures, i)->id == id)
            return at<texture_record>(&tm.textures, i);
    return nullptr;
}

int texture_cached(unsigned id)
{
    return find_texture(id) != nullptr;
}

} // namespace

void tex_add_memory(int bytes)
{
    tm.memory += bytes;
}

int tex_memory_used(void)
{
    return tm.memory;
}

void tex_set_memory_used(int bytes)
{
    tm.memory = bytes;
}

int tex_generation(void)
{
    return tm.generation;
}

// Call it before loading the next track: tex_get and tex_image_get then restamp what is reused,
// and tex_purge, called after the loading, drops the rest. Purging in between would also release
// the textures the new track shares with the old one.
void tex_next_generation(void)
{
    tm.generation++;
}

int tex_detail_reduction(void)
{
    return tm.detail;
}

void tex_set_detail_reduction(int levels)
{
    tm.detail = levels < 0 ? 0 : levels;
}

void tex_set_verbose(int on)
{
    tm.verbose = on;
}

// Returns the cached id or loads the file, by magic word first and then through the PNG reader. 0
// means failure, and failures are not cached, so the next request tries the file again.
unsigned tex_get(const char* name)
{
    if (!name)
        return 0;
    const int full = name[0] == '!';
    if (full)
        name++;
    if (texture_record* r = lookup<texture_record>(&tm.textures, name)) {
        restamp(r);
        return r->id;
    }
    data_file* f = fs_open(name, "rb");
    if (!f) {
        if (tm.verbose)
            msg_printf("Can't open texture \"%.900s\"", name);
        return 0;
    }
    int hrep, vrep;
    wrap_from_name(name, &hrep, &vrep);
    // Must be read before any upload, since the record's memory is the growth of the total from
    // here. Animations are measured the same way.
    const int before = tm.memory;
    const int drop = full ? 0 : tm.detail;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0, ch = 0, anim = 0;
    unsigned id = 0;
    char* info = nullptr;
    if (read_by_magic(f, &pixels, &w, &h, &ch, &anim)) {
        // The repeat flags travel in the size arguments: a 256 wide picture that repeats becomes
        // 65792, and tex_create_reduced splits it back into 256 and the flag.
        id = tex_create_reduced(pixels, w | (hrep ? TEX_REPEAT : 0), h | (vrep ? TEX_REPEAT : 0), ch,
                                drop);
        free(pixels);
    } else if (anim) {
        id = tex_anim_load(f, hrep, vrep);
    }
    fs_close(f);
    // An ANIM1 file that failed to load is not tried as a PNG; it falls through to the return of 0
    // below.
    if (!id && !anim) {
        if (!img_read_png_texture(name, &pixels, &w, &h, &ch, &info))
            return 0;
        id = tex_create_reduced(pixels, w | (hrep ? TEX_REPEAT : 0), h | (vrep ? TEX_REPEAT : 0), ch,
                                drop);
        free(pixels);
    }
    if (!id) {
        free(info);
        return 0;
    }
    // w and h are still the file's own sizes, as tex_create_reduced resamples a copy. Animations
    // are left out because their sizes are not passed back and stay 0 here.
    if (!anim && (!tex_is_pow2(w) || !tex_is_pow2(h)))
        msg_printf("Warning: Non power of 2 texture '%.950s'", name);
    texture_record* r = (texture_record*)util_xmalloc(sizeof *r);
    r->id = id;
    r->generation = tm.generation;
    r->memory = tm.memory - before;
    r->info = info;
    r->name = util_xstrdup(name);
    append(&tm.textures, r);
    return id;
}

int tex_image_get(const char* name, unsigned char** pixels_out, int* width, int* height)
{
    if (!name)
        return 0;
    const int full = name[0] == '!';
    if (full)
        name++;
    if (image_record* r = lookup<image_record>(&tm.images, name)) {
        restamp(r);
        *pixels_out = r->pixels;
        *width = r->width;
        *height = r->height;
        return 1;
    }
    data_file* f = fs_open(name, "rb");
    if (!f)
        return 0;
    unsigned char* p = nullptr;
    int w = 0, h = 0, ch = 0, anim = 0;
    int ok = read_by_magic(f, &p, &w, &h, &ch, &anim);
    fs_close(f);
    if (!ok && !img_read_png_texture(name, &p, &w, &h, &ch, nullptr))
        return 0;
    // Reduction comes first, so the conversion to RGBA has fewer pixels to handle. Both steps may
    // replace the block, so p must be taken from each result.
    p = tex_reduce_image(p, &w, &h, ch, full ? 0 : tm.detail);
    if (ch == 3)
        p = img_chain_to_rgba(p, w, h);
    image_record* r = (image_record*)util_xmalloc(sizeof *r);
    r->width = w;
    r->height = h;
    r->channels = 4;
    r->pixels = p;
    r->generation = tm.generation;
    r->memory = w * h * 4;
    r->name = util_xstrdup(name);
    append(&tm.images, r);
    *pixels_out = p;
    *width = w;
    *height = h;
    return 1;
}

const char* tex_name(unsigned id)
{
    const texture_record* r = find_texture(id);
    return r ? r->name : nullptr;
}

const char* tex_info(unsigned id)
{
    const texture_record* r = find_texture(id);
    return r ? r->info : nullptr;
}

// Finds the image by address, so pixels must be the pointer tex_image_get gave out; a copy of the
// same picture gives null.
const char* tex_image_name(const unsigned char* pixels)
{
    list(&tm.images);
    for (int i = 0; i < tm.images.count; i++)
        if (at<image_record>(&tm.images, i)->pixels == pixels)
            return at<image_record>(&tm.images, i)->name;
    return nullptr;
}

void tex_purge(void)
{
    list(&tm.textures);
    // Runs backwards because util_array_remove shifts later records down; going forwards would
    // skip the one after each removal.
    for (int i = tm.textures.count - 1; i >= 0; i--) {
        texture_record* r = at<texture_record>(&tm.textures, i);
        if (r->generation == 0 || r->generation == tm.generation)
            continue;
        if (tm.verbose)
            msg_printf("deleting tid %d (%.900s)", (int)r->id, r->name);
        GLuint id = r->id;
        glDeleteTextures(1, &id);
        free(r->info);
        free(r->name);
        free(r);
        util_array_remove(&tm.textures, i);
    }
    list(&tm.images);
    for (int i = tm.images.count - 1; i >= 0; i--) {
        image_record* r = at<image_record>(&tm.images, i);
        if (r->generation == 0 || r->generation == tm.generation)
            continue;
        if (tm.verbose)
            msg_printf("deleting image %.900s", r->name);
        free(r->pixels);
        free(r->name);
        free(r);
        util_array_remove(&tm.images, i);
    }
    // Has to follow the texture loop: an animation is freed when texture_cached no longer finds
    // its id, so running it earlier would keep the frames of textures deleted above.
    tex_anim_purge(texture_cached, tm.verbose);
}

void tex_cache_counts(int* textures, int* images, int* animations)
{
    if (textures)
        *textures = list(&tm.textures)->count;
    if (images)
        *images = list(&tm.images)->count;
    if (animations)
        *animations = tex_anim_count();
}
