// PNG reading through libpng with our own read function. libpng reports
// errors by a long jump back to the setjmp in each read job: the jobs keep
// every resource in a plain record that the caller frees afterwards, and no
// object with a destructor lives across the jump.
#include <png.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "foundation/image.h"
#include "foundation/image_internal.h"
#include "foundation/msg_ring.h"
#include "foundation/util_alloc.h"

namespace {

struct png_job {
    data_file* f;
    png_structp png;
    png_infop info;
    png_infop end_info;
    png_bytep* rows;
    unsigned char* block; // the result, owned by the job until handed over
    char* text;           // text chunks gathered, or null
    int width, height, channels, depth;
};

void job_read(png_structp png, png_bytep data, size_t length)
{
    png_job* j = (png_job*)png_get_io_ptr(png);
    size_t done = 0;
    while (done < length) {
        size_t want = length - done;
        if (want > (size_t)(1 << 26))
            want = (size_t)1 << 26;
        int got = fs_read(j->f, data + done, (int)want);
        if (got <= 0)
            png_error(png, "Read error");
        done += (size_t)got;
    }
}

void job_append_text(png_job* j, png_infop info)
{
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(j->png, info, &texts, &count);
    for (int i = 0; i < count; i++) {
        const char* t = texts[i].text ? texts[i].text : "";
        size_t old = j->text ? strlen(j->text) : 0;
        size_t add = strlen(t);
        char* n = (char*)util_xrealloc(j->text, old + add + 1);
        memcpy(n + old, t, add + 1);
        j->text = n;
    }
}

// libpng takes a buffer of a chunk's declared length (and clears it) before
// reading the chunk, warning only when the length passes its own limit: a
// few bytes claiming 2 GB of text cost 2 GB. Its allocations beyond that
// limit are refused here (rows and decoding state stay far below it; the
// pixels are ours), so such a chunk is skipped or the read fails.
constexpr png_alloc_size_t png_alloc_max = 8000000;

png_voidp capped_malloc(png_structp, png_alloc_size_t size)
{
    return size <= png_alloc_max ? malloc(size) : nullptr;
}

void capped_free(png_structp, png_voidp p)
{
    free(p);
}

// Opens the name, checks the signature and makes the read structures.
int job_open(png_job* j, const char* name)
{
    memset(j, 0, sizeof *j);
    j->f = fs_open(name, "rb");
    if (!j->f)
        return 0;
    unsigned char sig[8];
    if (fs_read(j->f, sig, 8) != 8 || png_sig_cmp(sig, 0, 8) != 0)
        return 0;
    j->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, capped_malloc,
                                      capped_free);
    if (!j->png)
        return 0;
    j->info = png_create_info_struct(j->png);
    j->end_info = png_create_info_struct(j->png);
    if (!j->info || !j->end_info)
        return 0;
    png_set_user_limits(j->png, IMG_MAX_SIDE, IMG_MAX_SIDE);
    png_set_read_fn(j->png, j, job_read);
    png_set_sig_bytes(j->png, 8);
    return 1;
}

void job_close(png_job* j)
{
    if (j->png)
        png_destroy_read_struct(&j->png, j->info ? &j->info : nullptr,
                                j->end_info ? &j->end_info : nullptr);
    if (j->f)
        fs_close(j->f);
    free(j->rows);
    free(j->block);
    free(j->text);
}

// The header into the job's width and height, with palettes and grey below
// 8 bits asked for as 8-bit samples; 0 for a size the readers refuse. Runs
// inside the caller's long-jump region.
int job_read_header(png_job* j, int* type, int* depth)
{
    png_structp png = j->png;
    png_read_info(png, j->info);
    png_uint_32 w = png_get_image_width(png, j->info);
    png_uint_32 h = png_get_image_height(png, j->info);
    *type = png_get_color_type(png, j->info);
    *depth = png_get_bit_depth(png, j->info);
    if (!img_size_ok((int)w, (int)h))
        return 0;
    j->width = (int)w;
    j->height = (int)h;
    if (*type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((*type == PNG_COLOR_TYPE_GRAY || *type == PNG_COLOR_TYPE_GRAY_ALPHA) && *depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    return 1;
}

// Applies the transformations asked for and checks that a row comes out as
// `samples` samples a pixel at the output depth (kept in the job); the row's
// bytes. Runs inside the caller's long-jump region.
size_t job_update(png_job* j, int samples)
{
    png_set_interlace_handling(j->png);
    png_read_update_info(j->png, j->info);
    j->depth = png_get_bit_depth(j->png, j->info);
    const size_t row_bytes = (size_t)j->width * samples * (j->depth == 16 ? 2 : 1);
    if (png_get_rowbytes(j->png, j->info) != row_bytes)
        png_error(j->png, "Unexpected row size");
    return row_bytes;
}

// The image's rows into the job's block, `row_bytes` apart, then the rest of
// the file. Runs inside the caller's long-jump region.
void job_read_rows(png_job* j, size_t row_bytes)
{
    j->rows = (png_bytep*)util_xmalloc(sizeof(png_bytep) * (size_t)j->height);
    for (int y = 0; y < j->height; y++)
        j->rows[y] = j->block + (size_t)y * row_bytes;
    png_read_image(j->png, j->rows);
    png_read_end(j->png, j->end_info);
}

// The long-jump region of the texture reader. Everything it allocates goes
// into the job, so nothing is lost when libpng jumps back here.
__attribute__((noinline)) int job_read_texture(png_job* j)
{
    if (setjmp(png_jmpbuf(j->png)))
        return 0;
    png_structp png = j->png;
    int type, depth;
    if (!job_read_header(j, &type, &depth))
        return 0;
    int channels = (type & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (png_get_valid(png, j->info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        channels = 4;
    }
    if (depth == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    const size_t row_bytes = job_update(j, channels);
    j->channels = channels;
    job_append_text(j, j->info);
    j->block = (unsigned char*)util_xmalloc(img_chain_bytes(j->width, j->height, channels));
    job_read_rows(j, row_bytes);
    job_append_text(j, j->end_info);
    return 1;
}

__attribute__((noinline)) int job_read_grey16(png_job* j)
{
    if (setjmp(png_jmpbuf(j->png)))
        return 0;
    png_structp png = j->png;
    int type, depth;
    if (!job_read_header(j, &type, &depth))
        return 0;
    if (depth == 16) {
        const unsigned short probe = 1;
        if (*(const unsigned char*)&probe == 1)
            png_set_swap(png);
    }
    if (type & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(png);
    if (type & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    const size_t row_bytes = job_update(j, 1);
    // Room for 16 bits a sample: 8-bit samples are widened in place.
    j->block = (unsigned char*)util_xmalloc((size_t)j->width * j->height * 2);
    job_read_rows(j, row_bytes);
    return 1;
}

char* read_side_file(const char* name, char* text)
{
    size_t len = strlen(name);
    char* side = (char*)util_xmalloc(len + 6);
    memcpy(side, name, len);
    memcpy(side + len, ".info", 6);
    data_file* f = fs_open(side, "rb");
    free(side);
    if (!f)
        return text;
    size_t used = text ? strlen(text) : 0;
    for (;;) {
        char buffer[4096];
        int got = fs_read(f, buffer, (int)sizeof buffer);
        if (got <= 0)
            break;
        text = (char*)util_xrealloc(text, used + (size_t)got + 1);
        memcpy(text + used, buffer, (size_t)got);
        used += (size_t)got;
        text[used] = 0;
        if (got < (int)sizeof buffer)
            break;
    }
    fs_close(f);
    return text;
}

// Walks the levels of a "[mip_custom]" atlas (w by h, base level w by d):
// level 0 at the top left, each next level below the last while it fits,
// else to its right. With out given, copies them into out as a chain.
// Returns 0 when a level would lie outside the atlas.
int custom_levels(const unsigned char* atlas, int w, int h, int d, int channels, unsigned char* out)
{
    int x = 0, y = 0, lw = w, lh = d;
    for (;;) {
        if ((long)x + lw > w || (long)y + lh > h)
            return 0;
        if (out) {
            for (int r = 0; r < lh; r++) {
                memcpy(out, atlas + ((size_t)(y + r) * w + x) * channels, (size_t)lw * channels);
                out += (size_t)lw * channels;
            }
        }
        if (lw == 1 && lh == 1)
            return 1;
        if (y + lh < h)
            y += lh;
        else
            x += lw;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
}

} // namespace

int img_info_flags(const char* info, int* custom)
{
    if (custom)
        *custom = info && strstr(info, "[mip_custom]") != nullptr;
    return info && strstr(info, "[mip_max_alpha]") ? IMG_MIP_MAX_ALPHA : 0;
}

int img_read_png_texture(const char* name, unsigned char** pixels, int* width, int* height,
                         int* channels, char** info)
{
    png_job j;
    int ok = job_open(&j, name) && job_read_texture(&j);
    if (!ok) {
        job_close(&j);
        return 0;
    }
    // The file and libpng are done with; keep the block and the text.
    unsigned char* block = j.block;
    char* text = j.text;
    j.block = nullptr;
    j.text = nullptr;
    int w = j.width, h = j.height, ch = j.channels;
    job_close(&j);

    text = read_side_file(name, text);
    int custom = 0;
    int flags = img_info_flags(text, &custom);
    int done = 0;
    if (custom) {
        if ((2 * h) % 3 != 0) {
            msg_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
        } else {
            const int d = 2 * h / 3;
            if (custom_levels(block, w, h, d, ch, nullptr)) {
                unsigned char* levels = (unsigned char*)util_xmalloc(img_chain_bytes(w, d, ch));
                custom_levels(block, w, h, d, ch, levels);
                free(block);
                block = levels;
                h = d;
                done = 1;
            } else {
                msg_printf("Warning: Invalid width for custom MIP map in '%.950s'", name);
            }
        }
    }
    if (!done)
        img_mip_chain(block, w, h, ch, flags);
    *pixels = block;
    *width = w;
    *height = h;
    *channels = ch;
    if (info)
        *info = text;
    else
        free(text);
    return 1;
}

int img_read_png_grey16(const char* name, unsigned short** samples, int* width, int* height)
{
    png_job j;
    int ok = job_open(&j, name) && job_read_grey16(&j);
    if (!ok) {
        job_close(&j);
        return 0;
    }
    unsigned short* s = (unsigned short*)(void*)j.block;
    size_t n = (size_t)j.width * j.height;
    if (j.depth != 16) {
        const unsigned char* b = j.block;
        for (size_t i = n; i-- > 0;)
            s[i] = (unsigned short)(b[i] * 257u);
    }
    *samples = s;
    *width = j.width;
    *height = j.height;
    j.block = nullptr;
    job_close(&j);
    return 1;
}

int img_read_rgba(const char* name, unsigned char** pixels, int* width, int* height)
{
    unsigned char* p;
    int w, h, ch;
    if (img_read_png_texture(name, &p, &w, &h, &ch, nullptr)) {
        if (ch == 3)
            p = img_chain_to_rgba(p, w, h);
        *pixels = p;
        *width = w;
        *height = h;
        return 1;
    }
    data_file* f = fs_open(name, "rb");
    if (!f)
        return 0;
    char magic[16];
    int ok = 0;
    if (fs_scanf(f, "%15s", magic) == 1 && (strcmp(magic, "Q6") == 0 || strcmp(magic, "Q7") == 0))
        ok = img_read_q67(magic, f, 4, pixels, width, height);
    fs_close(f);
    return ok;
}
