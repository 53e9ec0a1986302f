/*
 * Loads, saves and frees the ground of a track. Loading depends on its order: the terrain.hf
 * header sizes the arrays, the heights feed the level-of-detail errors, the render method decides
 * how decal images are fetched, and the tile types must be known before the tile map is clamped to
 * them. A failure once the arrays exist goes through one helper that releases everything and
 * leaves an empty ground. Saving brings the height range up to date and writes each piece into a
 * save set, which is committed as a whole.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include "foundation/data_file.h"
#include "foundation/data_os.h"
#include "foundation/gl_ext.h"
#include "foundation/image.h"
#include "foundation/msg_ring.h"
#include "foundation/ripemd160.h"
#include "foundation/texture.h"
#include "foundation/util_alloc.h"
#include "platform/volp_log.h"
#include "track/decal.h"
#include "track/ground.h"
#include "track/tileinfo.h"
#include "track/track_debug.h"
#include "track/track_save.h"

// From 1 on, loading logs texture memory and low-detail counts; from 2 on, also the digest of the
// heights.
int track_debug_level = 0;

// Bytes of texture memory the texture manager has counted.
static unsigned long ground_texture_memory(void)
{
    return (unsigned long)tex_memory_used();
}

void ground_reset(ground* g)
{
    // This releases nothing, so a ground that owns arrays has to go through ground_free, which
    // calls this as its last step.
    memset(g, 0, sizeof *g);
    g->viewer_cell[0] = g->viewer_cell[1] = GROUND_NO_VIEWER;
    g->texture_size = 128;
}

void ground_update_height_range(ground* g)
{
    const size_t NN = (size_t)g->N * g->N;
    // Reads the first height unconditionally: the heights must be allocated and N at least 1.
    float lo = g->heights[0], hi = g->heights[0];
    for (size_t i = 1; i < NN; i++) {
        if (g->heights[i] < lo)
            lo = g->heights[i];
        if (g->heights[i] > hi)
            hi = g->heights[i];
    }
    g->min_height = lo;
    g->max_height = hi;
}

std::vector<unsigned short> ground_height_samples(ground* g)
{
    ground_update_height_range(g);
    const size_t NN = (size_t)g->N * g->N;
    std::vector<unsigned short> samples(NN);
    const float lo = g->min_height, hi = g->max_height;
    // Rounds to the nearest step: in a range of 0 to 100 a height of 25 gives 16383.75, stored as
    // 16384. Testing hi > lo keeps a level ground from dividing by zero.
    for (size_t i = 0; i < NN; i++)
        samples[i] = hi > lo ? (unsigned short)floorf((g->heights[i] - lo) / (hi - lo) * 65535.0f + 0.5f) : 0;
    return samples;
}

// Overwrites the array pointers without freeing them, so the ground must not own any when this is
// called.
void ground_init_geometry(ground* g, int n, float cell_size)
{
    g->n = n;
    // n = 7 gives 257 vertices a side, hence 256 cells and 128 tiles of two cells each.
    g->N = (1 << (n + 1)) + 1;
    g->cell_size = cell_size;
    g->tile_size = 2 * cell_size;
    g->extent = cell_size * (float)(1 << (n + 1));
    g->lod_error_scale = terrain_detail;
    // A requested generation ahead of the completed one leaves a pass due, which starts at level
    // n.
    g->lod_requested_gen = 1;
    g->lod_completed_gen = 0;
    g->lod_level = n;
    g->lod_col = g->lod_row = 0;
    g->lod_phase = 0;
    g->lod_next_row = 0;
    g->lod_running_max = 0;
    const size_t Q = (size_t)terrain_lod_node_count(n);
    // One bit per node, rounded up to whole bytes: n = 7 has 21845 nodes and takes 2731 bytes.
    g->node_active = (uint8_t*)util_xcalloc((Q + 7) / 8, 1);
    g->heights = (float*)util_xcalloc((size_t)g->N * g->N, sizeof(float));
    g->lod_errors[0] = (float*)util_xcalloc(Q, sizeof(float));
    g->lod_errors[1] = (float*)util_xcalloc(Q, sizeof(float));
}

// Returns null when the file can't be opened. Callers pass report 0 where a missing file is
// allowed or another file can stand in, and then word any message themselves.
data_file* ground_open(const char* folder, const char* name, const char* mode, int report)
{
    std::string path = std::string(folder) + "/" + name;
    data_file* f = fs_open(path.c_str(), mode);
    if (!f && report)
        msg_printf("Can't open '%.950s'", path.c_str());
    return f;
}

int ground_choose_render_method(int requested, int fbo_available, int configured_size,
                                unsigned (*gen_framebuffer)(void), unsigned* framebuffer,
                                int* texture_size)
{
    *framebuffer = 0;
    // Framebuffer rendering needs driver support and a name other than 0; otherwise the request
    // falls through to software composition. The outcome also settles the texture size: a
    // configured 512 stays 512 with a framebuffer and becomes 256 with the other methods.
    if (requested == RENDER_METHOD_FRAMEBUFFER && fbo_available && gen_framebuffer) {
        unsigned fb = gen_framebuffer();
        if (fb) {
            *framebuffer = fb;
            *texture_size = configured_size;
            msg_print("Terrain texture rendering with framebuffer objects");
            return RENDER_METHOD_FRAMEBUFFER;
        }
    }
    *texture_size = configured_size < 256 ? configured_size : 256;
    if (requested == RENDER_METHOD_NONE)
        return RENDER_METHOD_SOFTWARE;
    if (requested == RENDER_METHOD_COPY) {
        msg_print("Terrain texture rendering with CopyTexSubImage");
        return RENDER_METHOD_COPY;
    }
    msg_print("Terrain texture rendering with TexSubImage");
    return RENDER_METHOD_SOFTWARE;
}

static unsigned gen_gl_framebuffer(void)
{
    // Returning 0 without a context or the procedure makes the method choice take its fallback.
    if (!gl_caps.context || !gl_ext_procs.glGenFramebuffersEXT)
        return 0;
    GLuint fb = 0;
    gl_ext_procs.glGenFramebuffersEXT(1, &fb);
    return fb;
}

static int far_texture_count(const ground* g)
{
    // One far texture covers 64 x 64 tiles: n = 7 has 128 tiles a side and needs 2 x 2 = 4. Below
    // n = 6 a single one covers the whole ground.
    int side = g->n >= 6 ? 1 << (g->n - 6) : 1;
    return side * side;
}

void ground_free(ground* g)
{
    // Texture names are deleted first, while n and low_detail_count still tell how many there are;
    // the reset at the end clears both.
    if (gl_caps.context) {
        if (g->framebuffer && gl_ext_procs.glDeleteFramebuffersEXT) {
            GLuint fb = g->framebuffer;
            gl_ext_procs.glDeleteFramebuffersEXT(1, &fb);
        }
        // The nested array lies in memory as 6 * 16 = 96 consecutive names. glDeleteTextures
        // ignores zeros, so entries that were never created do no harm.
        glDeleteTextures(GROUND_NEAR_LEVELS * 16, (const GLuint*)&g->near_textures[0][0][0]);
        if (g->far_textures)
            glDeleteTextures(far_texture_count(g), (const GLuint*)g->far_textures);
        if (g->low_detail_textures)
            glDeleteTextures(g->low_detail_count * g->low_detail_count,
                             (const GLuint*)g->low_detail_textures);
    }
    decal_free_all(g);
    // free accepts null, so this also works on an empty ground or one whose loading stopped
    // halfway.
    free(g->far_textures);
    free(g->low_detail_textures);
    free(g->shadows);
    free(g->low_detail_dirty);
    free(g->far_dirty);
    free(g->tile_map);
    free(g->shading);
    free(g->heights);
    free(g->node_active);
    free(g->lod_errors[0]);
    free(g->lod_errors[1]);
    free(g->scratch);
    ground_reset(g);
}

// Reads N*N little-endian 16-bit heights that follow the header inline.
static int read_inline_heights(ground* g, data_file* f, ripemd160_ctx* digest, float lo, float hi)
{
    const int N = g->N;
    unsigned char* row = (unsigned char*)util_xmalloc((size_t)N * 2);
    int ok = 1;
    for (int j = 0; j < N && ok; j++) {
        if (fs_read(f, row, N * 2) != N * 2) {
            ok = 0;
            break;
        }
        // The digest takes the bytes as stored, before they are scaled to feet.
        ripemd160_update(digest, row, N * 2);
        for (int i = 0; i < N; i++) {
            // Low byte first: the bytes 0x34 0x12 give 0x1234, or 4660. Below, 0 maps to lo and
            // 65535 to hi.
            unsigned v = row[2 * i] | (unsigned)row[2 * i + 1] << 8;
            g->heights[i + N * j] = lo + (float)v * (hi - lo) / 65535.0f;
        }
    }
    free(row);
    return ok;
}

static void read_png_heights(ground* g, const char* folder, ripemd160_ctx* digest, float lo, float hi)
{
    const int N = g->N;
    std::string path = std::string(folder) + "/terrain.png";
    unsigned short* samples = nullptr;
    int w = 0, h = 0;
    if (!img_read_png_grey16(path.c_str(), &samples, &w, &h)) {
        msg_printf("Warning: no heights in '%.900s' (no ':' in terrain.hf either); the ground is flat", path.c_str());
        // The load goes on with every vertex at lo, and nothing is added to the digest.
        for (long long i = 0; i < (long long)N * N; i++)
            g->heights[i] = lo;
        return;
    }
    if (w != N || h != N)
        msg_printf("Warning: '%.900s' is %dx%d, the ground needs %dx%d: its last row and column repeat, the rest "
                   "is left out",
                   path.c_str(), w, h, N, N);
    const size_t count = (size_t)w * h;
    const size_t chunk = 4096;
    // Samples are laid out low byte first, as the inline form stores them, so an image of N x N
    // samples gives the same digest as the same heights inline. The digest covers the whole image,
    // even the parts the ground leaves out.
    unsigned char bytes[2 * chunk];
    for (size_t at = 0; at < count; at += chunk) {
        size_t m = count - at < chunk ? count - at : chunk;
        for (size_t q = 0; q < m; q++) {
            bytes[2 * q] = (unsigned char)(samples[at + q] & 0xff);
            bytes[2 * q + 1] = (unsigned char)(samples[at + q] >> 8);
        }
        ripemd160_update(digest, bytes, (int)(2 * m));
    }
    for (int j = 0; j < N; j++) {
        // Rows past the image's end reuse its last one: with h = 200, j = 230 reads row 199.
        // Columns work the same way below.
        int sj = j < h - 1 ? j : h - 1;
        for (int i = 0; i < N; i++) {
            int si = i < w - 1 ? i : w - 1;
            unsigned v = samples[si + (size_t)w * sj];
            g->heights[i + N * j] = lo + (float)v * (hi - lo) / 65535.0f;
        }
    }
    free(samples);
}

static int fail(ground* g, data_file* f)
{
    // f is the file still open, or null when the caller has already closed it, so that no file is
    // closed twice. The result is 0 so that the loader can return it directly.
    if (f)
        fs_close(f);
    ground_free(g);
    return 0;
}

static int read_shading(ground* g, const char* folder)
{
    // The ground counts 128 as full light, and shadingx2.ppm is already in that scale. The
    // substitute shading.ppm uses the full byte range and is halved, so 255 becomes 127.
    int halve = 0;
    const char* file = "shadingx2.ppm";
    data_file* f = ground_open(folder, file, "rb", 0);
    if (!f) {
        file = "shading.ppm";
        f = ground_open(folder, file, "rb", 0);
        if (!f) {
            // Either file will do: the track maker hears of both.
            msg_printf("Can't open '%.450s/shadingx2.ppm' (nor '%.450s/shading.ppm')", folder, folder);
            return 0;
        }
        halve = 1;
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    int ok = img_read_rgb(f, &pixels, &w, &h);
    fs_close(f);
    if (!ok) {
        msg_printf("Error reading shading in '%.900s/%s'", folder, file);
        return 0;
    }
    if (w != g->N || h != g->N) {
        msg_printf("Bad shading dimensions (%dx%d) in '%.900s/%s', the ground needs %dx%d", w, h, folder, file,
                   g->N, g->N);
        free(pixels);
        return 0;
    }
    if (halve)
        for (size_t i = 0; i < (size_t)w * h * 3; i++)
            pixels[i] >>= 1;
    // The ground owns the buffer from here on, and ground_free releases it.
    g->shading = pixels;  // base level first; the chain after it is unused
    return 1;
}

static int read_shadows(ground* g, const char* folder)
{
    const size_t NN = (size_t)g->N * g->N;
    data_file* f = ground_open(folder, "shadows.pgm", "rb", 0);
    if (!f) {
        // A missing file is no error: zeros mean a ground lit everywhere.
        g->shadows = (uint8_t*)util_xcalloc(NN, 1);
        return 1;
    }
    unsigned char* grey = nullptr;
    int w = 0, h = 0;
    int ok = img_read_pgm(f, &grey, &w, &h);
    fs_close(f);
    if (!ok) {
        msg_printf("Error reading shadows in '%.900s/shadows.pgm'", folder);
        return 0;
    }
    if (w != g->N || h != g->N) {
        volp_log("Bad shadow dimensions (%dx%d) in '%.900s/shadows.pgm', the ground needs %dx%d\n", w, h, folder,
                 g->N, g->N);
        free(grey);
        return 0;
    }
    // The file has 255 for lit and the ground has 0, so the values are turned round in place: 255
    // becomes 0 and 55 becomes 200.
    for (size_t i = 0; i < NN; i++)
        grey[i] = (unsigned char)(255 - grey[i]);
    g->shadows = grey;
    return 1;
}

// Returns 1 with a loaded ground, or 0 with an empty one. g must be zeroed or hold an earlier
// ground, because the first step frees what its pointers refer to.
int ground_load(ground* g, const char* folder, int requested_method)
{
    // A record still holding a ground is emptied first rather than leaked.
    ground_free(g);
    data_file* f = ground_open(folder, "terrain.hf", "rb", 1);
    if (!f)
        return 0;
    int n = 0;
    float c = 0, lo = 0, hi = 0;
    if (fs_scanf(f, "%d %f %f %f ", &n, &c, &lo, &hi) < 4) {
        msg_printf("Bad height field parameters in '%.900s/terrain.hf'", folder);
        msg_printf("Error reading heights in '%.900s/terrain.hf'", folder);
        fs_close(f);
        return 0;
    }
    // The header sizes every allocation and divides by the cell size: take
    // only what the ground's layout supports.
    if (n < GROUND_N_MIN || n > GROUND_N_MAX || !std::isfinite(c) || !(c > 0) || !std::isfinite(lo) ||
        !std::isfinite(hi) || !(lo <= hi)) {
        msg_printf("Bad height field parameters (n %d, cell size %g, heights %g to %g) in '%.900s/terrain.hf'", n,
                   (double)c, (double)lo, (double)hi, folder);
        msg_printf("Error reading heights in '%.900s/terrain.hf'", folder);
        fs_close(f);
        return 0;
    }
    // One character after the header picks the source of the heights: ':' means that they follow
    // in this file, while anything else, the end of the file included, means terrain.png.
    int next = fs_getc(f);

    ground_init_geometry(g, n, c);
    // The header's range stands as given, though the heights may span less of it; saving works it
    // out afresh.
    g->min_height = lo;
    g->max_height = hi;

    ripemd160_ctx digest;
    ripemd160_init(&digest);
    if (next == ':') {
        if (!read_inline_heights(g, f, &digest, lo, hi)) {
            msg_printf("Error reading heights in '%.900s/terrain.hf': it ends before its %dx%d heights", folder,
                       g->N, g->N);
            return fail(g, f);
        }
    } else {
        read_png_heights(g, folder, &digest, lo, hi);
    }
    ripemd160_final(&digest);
    if (track_debug_level >= 2) {
        // The 20 digest bytes make 40 hex digits, and the last snprintf adds the terminator as the
        // 41st character.
        char hex[41];
        for (int i = 0; i < 20; i++)
            snprintf(hex + 2 * i, 3, "%02x", digest.digest[i]);
        volp_log("%s\n", hex);
    }
    // Needs the final heights, and gets the largest budget an int can hold.
    terrain_update_lod_errors(g, 0x7fffffff);
    fs_close(f);
    f = nullptr;

    g->render_method = ground_choose_render_method(requested_method, gl_caps.context && gl_caps.framebuffer_object,
                                                   ground_texture_resolution, gen_gl_framebuffer,
                                                   &g->framebuffer, &g->texture_size);

    if (!read_shading(g, folder))
        return fail(g, nullptr);

    if (track_debug_level >= 1)
        volp_log("%lu bytes texture memory used before ground tiles loaded\n", ground_texture_memory());
    // Remembers which of the two files was used, for the message about missing tile types.
    const char* tile_file = "tileinfo";
    f = ground_open(folder, tile_file, "rb", 0);
    if (f) {
        tileinfo_parse(g, f);
    } else {
        tile_file = "texturelist";
        f = ground_open(folder, "texturelist", "rb", 0);
        if (!f) {
            // The older "texturelist" stands in only for a missing "tileinfo".
            msg_printf("Can't open '%.450s/tileinfo' (nor '%.450s/texturelist')", folder, folder);
            return fail(g, nullptr);
        }
        texturelist_parse(g, f);
    }
    fs_close(f);
    f = nullptr;
    if (track_debug_level >= 1)
        volp_log("%lu bytes texture memory used after ground tiles loaded\n", ground_texture_memory());
    // Every tile byte is clamped to the last type: with none there is no
    // type to clamp to.
    if (g->tile_type_count == 0) {
        msg_printf("No tile types in '%.900s/%s'", folder, tile_file);
        return fail(g, nullptr);
    }

    f = ground_open(folder, "tilemap", "rb", 1);
    if (!f)
        return fail(g, nullptr);
    // The map has one byte per tile: n = 7 gives 128 x 128 = 16384 bytes.
    const int T = 1 << n;
    g->tile_map = (uint8_t*)util_xcalloc((size_t)T * T, 1);  // a short file leaves 0
    const int got = fs_read(f, g->tile_map, T * T);
    fs_close(f);
    if (got < T * T)
        msg_printf("Warning: '%.900s/tilemap' holds %d of %d tiles; the rest are tile type 0", folder,
                   got > 0 ? got : 0, T * T);
    f = nullptr;
    const int last = g->tile_type_count - 1;
    // Tile bytes select entries in the per-type tables, so none may exceed the last type read:
    // with 5 types, 200 becomes 4.
    for (int i = 0; i < T * T; i++)
        if (g->tile_map[i] > last)
            g->tile_map[i] = (uint8_t)last;

    // The texture building space, used from the low-detail textures on.
    g->scratch = (uint8_t*)util_xmalloc(GROUND_SCRATCH_BYTES);
    if (g->render_method != RENDER_METHOD_SOFTWARE) {
        // Textures per side, rounded up, at 7 blocks of 64 cells each: n = 7 has 4 blocks and
        // needs 1, n = 11 has 64 and needs 10. ground_free squares the stored count to get the
        // total.
        int L = ((1 << (n + 1)) / 64 + 6) / 7;
        g->low_detail_count = L;
        if (track_debug_level >= 1)
            volp_log("%dx%d low detail textures needed for %dx%d field\n", L, L, g->N, g->N);
        if (groundtex_hooks.build_low_detail)
            groundtex_hooks.build_low_detail(g);
    }
    if (track_debug_level >= 1)
        volp_log("%lu bytes texture memory used after low detail ground textures\n", ground_texture_memory());

    if (!read_shadows(g, folder))
        return fail(g, nullptr);

    if (groundtex_hooks.create_textures)
        groundtex_hooks.create_textures(g);

    // Decals follow the creation of the textures, since building their grid reports each one
    // through the mark_decal_dirty hook. Without this file decals.data stays null, and a save then
    // writes no decals either.
    f = ground_open(folder, "decals", "rb", 0);
    if (f) {
        decal_read_file(g, f);
        fs_close(f);
    }
    return 1;
}

// --- Saving ------------------------------------------------------------------

int ground_save_into(ground* g, track_save_set* set)
{
    if (!g->heights)
        return 0;
    // The header's range and the scaling of the samples in terrain.png must agree, or the heights
    // would come back stretched or shifted; both are taken from the present heights.
    ground_update_height_range(g);
    const int N = g->N;
    const int T = 1 << g->n;

    // After the first failure (said once) the rest is not written.
    data_file* f = track_save_open(set, "terrain.hf");
    if (f) {
        const int ok = fs_printf(f, "%d %f %f %f\n", g->n, (double)g->cell_size, (double)g->min_height,
                                 (double)g->max_height) > 0;
        track_save_close(set, "terrain.hf", f, ok);
    }

    f = track_save_open(set, "terrain.png");
    if (f) {
        const int ok = img_write_png_grey16_into(f, ground_height_samples(g).data(), N, N);
        track_save_close(set, "terrain.png", f, ok);
    }

    // Both shading files are written. shading.ppm holds doubled values that stop at 255, so 100
    // becomes 200 and 150 becomes 255; shadingx2.ppm holds the bytes unchanged, and loading
    // prefers it, so light above 128 survives a save and reload.
    for (int doubled = 1; doubled >= 0; doubled--) {
        const char* file = doubled ? "shading.ppm" : "shadingx2.ppm";
        f = track_save_open(set, file);
        if (!f)
            continue;
        int ok = fs_printf(f, "P6\n%d %d\n255\n", N, N) > 0;
        unsigned char* row = (unsigned char*)util_xmalloc((size_t)N * 3);
        for (int j = 0; j < N && ok; j++) {
            const uint8_t* s = g->shading + (size_t)3 * N * j;
            for (int i = 0; i < 3 * N; i++)
                row[i] = doubled ? (unsigned char)(s[i] >= 128 ? 255 : s[i] * 2) : s[i];
            ok = fs_write(f, row, 3 * N) == 3 * N;
        }
        free(row);
        track_save_close(set, file, f, ok);
    }

    f = track_save_open(set, "tilemap");
    if (f)
        track_save_close(set, "tilemap", f, fs_write(f, g->tile_map, T * T) == T * T);

    if (g->decals.data) {
        f = track_save_open(set, "decals");
        if (f) {
            int ok = 1;
            for (int i = 0; i < g->decals.count && ok; i++) {
                const decal* d = (const decal*)util_array_at(&g->decals, i);
                // The fields go out in the order decal_read_file scans them, so the two formats
                // have to change together.
                ok = fs_printf(f, "[%f %f] %f %f %f %s\n", (double)d->x, (double)d->z, (double)d->angle,
                               (double)d->size, (double)d->aspect, d->name ? d->name : "null") > 0;
            }
            track_save_close(set, "decals", f, ok);
        }
    }
    // The set's own mark is returned, so a failure by an earlier writer to the same set also gives
    // 0.
    return !set->set.failed;
}

int ground_save(ground* g, const char* folder)
{
    if (!g->heights)
        return 0;
    track_save_set set;
    if (!track_save_begin(&set, folder))
        return 0;
    // The result can be ignored here because a failure stays recorded in the set handed to the
    // commit.
    ground_save_into(g, &set);
    return track_save_commit(&set);
}
