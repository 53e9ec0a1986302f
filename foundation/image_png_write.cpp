// PNG writing through libpng with our own write and flush functions.
#include <png.h>
#include <cstdlib>
#include <cstring>
#include "foundation/image.h"
#include "foundation/util_alloc.h"

namespace {

// Encodes 8-bit or 16-bit samples of one to four channels as a PNG, into a named file or one
// already open. The public functions pack their arguments into one record, which is checked before
// any encoding starts. A shared encoder then creates the libpng structures, runs the job that
// libpng may jump out of on an error, and frees what the job holds whether it worked or not. The
// libpng callbacks reach the file through that same job record.
struct png_write_job {
    data_file* f;
    png_structp png;
    png_infop info;
    png_bytep* rows;
    png_textp texts;
};

void job_write(png_structp png, png_bytep data, size_t length)
{
    png_write_job* j = (png_write_job*)png_get_io_ptr(png);
    size_t done = 0;
    while (done < length) {
        size_t want = length - done;
        // At most 64 MB goes out in one call, so the count fits the int that is passed. A partial
        // write is continued from where it stopped.
        if (want > (size_t)(1 << 26))
            want = (size_t)1 << 26;
        int put = fs_write(j->f, data + done, (int)want);
        // png_error does not return: it jumps to the setjmp in job_run, which then returns 0.
        if (put <= 0)
            png_error(png, "Write error");
        done += (size_t)put;
    }
}

void job_flush(png_structp png)
{
    png_write_job* j = (png_write_job*)png_get_io_ptr(png);
    fs_flush(j->f);
}

struct write_args {
    const unsigned char* samples;
    // A non-zero bottom_up means that the first row in memory is the lowest row of the picture.
    int width, height, channels, depth, bottom_up;
    const img_png_text* texts;
    int text_count;
};

// Allocations are stored in the job at once and not in locals, because an error jump skips the
// rest of this function; write_png_to frees them afterwards.
__attribute__((noinline)) int job_run(png_write_job* j, const write_args* a)
{
    if (setjmp(png_jmpbuf(j->png)))
        return 0;
    // Indexed by the channel count. Entry 0 is only a filler, as args_ok demands at least one
    // channel.
    static const int types[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_write_fn(j->png, j, job_write, job_flush);
    png_set_IHDR(j->png, j->info, (png_uint_32)a->width, (png_uint_32)a->height, a->depth,
                 types[a->channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (a->text_count > 0) {
        // Zeroed, so that the fields not set below are defined. Keywords and texts are pointed to,
        // not copied, and must stay valid during the call.
        j->texts = (png_textp)util_xcalloc((size_t)a->text_count, sizeof(png_text));
        for (int i = 0; i < a->text_count; i++) {
            j->texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
            j->texts[i].key = (png_charp)a->texts[i].keyword;
            j->texts[i].text = (png_charp)a->texts[i].text;
            j->texts[i].text_length = strlen(a->texts[i].text);
        }
        png_set_text(j->png, j->info, j->texts, a->text_count);
    }
    png_write_info(j->png, j->info);
    if (a->depth == 16) {
        const unsigned short probe = 1;
        // PNG stores 16-bit samples high byte first. The first byte of the value 1 is 1 only on a
        // little-endian machine, and there libpng has to swap.
        if (*(const unsigned char*)&probe == 1)
            png_set_swap(j->png);
    }
    const size_t stride = (size_t)a->width * a->channels * (a->depth / 8);
    j->rows = (png_bytep*)util_xmalloc(sizeof(png_bytep) * (size_t)a->height);
    for (int y = 0; y < a->height; y++) {
        // PNG rows run from the top down. With a height of 3 and bottom_up set, rows 0, 1, 2 come
        // from memory rows 2, 1, 0, without moving any pixels.
        int src = a->bottom_up ? a->height - 1 - y : y;
        j->rows[y] = (png_bytep)(a->samples + (size_t)src * stride);
    }
    png_write_image(j->png, j->rows);
    png_write_end(j->png, j->info);
    return 1;
}

bool args_ok(const write_args* a)
{
    return img_size_ok(a->width, a->height) && a->channels >= 1 && a->channels <= 4 &&
           (a->depth == 8 || a->depth == 16) && a->samples;
}

// The image into an open file; the file stays open.
int write_png_to(data_file* f, const write_args* a)
{
    png_write_job j;
    memset(&j, 0, sizeof j);
    j.f = f;
    int ok = 0;
    j.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (j.png) {
        j.info = png_create_info_struct(j.png);
        if (j.info)
            ok = job_run(&j, a);
    }
    if (j.png)
        png_destroy_write_struct(&j.png, j.info ? &j.info : nullptr);
    free(j.rows);
    free(j.texts);
    return ok;
}

int write_png(const char* name, const write_args* a)
{
    // Checked before the open, so that bad arguments do not touch the file.
    if (!args_ok(a))
        return 0;
    data_file* f = fs_open(name, "wb");
    if (!f)
        return 0;
    int ok = write_png_to(f, a);
    // Encoding can succeed while bytes are still buffered, so a failed flush also makes the result
    // 0.
    if (ok && fs_flush(f) != 0)
        ok = 0;
    fs_close(f);
    return ok;
}

} // namespace

int img_write_png(const char* name, const void* samples, int width, int height, int channels,
                  int depth, const img_png_text* texts, int text_count)
{
    // Without a text array the count is taken as 0, whatever was passed.
    write_args a = {(const unsigned char*)samples, width, height, channels, depth, 0, texts,
                    texts ? text_count : 0};
    return write_png(name, &a);
}

int img_write_png_grey16(const char* name, const unsigned short* samples, int width, int height)
{
    write_args a = {(const unsigned char*)samples, width, height, 1, 16, 0, nullptr, 0};
    return write_png(name, &a);
}

int img_write_png_grey16_into(data_file* f, const unsigned short* samples, int width, int height)
{
    write_args a = {(const unsigned char*)samples, width, height, 1, 16, 0, nullptr, 0};
    return f && args_ok(&a) ? write_png_to(f, &a) : 0;
}

int img_write_png_rgb(const char* name, const unsigned char* pixels, int width, int height)
{
    write_args a = {pixels, width, height, 3, 8, 1, nullptr, 0};
    return write_png(name, &a);
}

int img_write_png_rgb_to(data_file* f, const unsigned char* pixels, int width, int height)
{
    write_args a = {pixels, width, height, 3, 8, 1, nullptr, 0};
    return f && args_ok(&a) ? write_png_to(f, &a) : 0;
}
