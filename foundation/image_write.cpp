// Writers of the binary PPM and PGM images and of the predictive formats.
#include <cstdlib>
#include "foundation/image.h"
#include "foundation/util_alloc.h"

// Writes 8-bit pixel blocks as binary PPM or PGM files, or in the predictive formats. Each writer
// checks its arguments before opening the file, prints a text header, sends the samples and ends
// in a shared step that flushes, closes and settles the result. A failed write stops the loops,
// but the closing step still runs, so the file is closed on every path after a successful open.
static int finish(data_file* f, int ok)
{
    if (fs_flush(f) != 0)
        ok = 0;
    fs_close(f);
    return ok;
}

static int write_pnm(const char* name, const char* magic, const unsigned char* samples, int width,
                     int height, int channels, int max_value)
{
    if (!img_size_ok(width, height) || max_value < 1 || max_value > 255 || !samples)
        return 0;
    data_file* f = fs_open(name, "wb");
    if (!f)
        return 0;
    int ok = fs_printf(f, "%s\n%d %d\n%d\n", magic, width, height, max_value) > 0;
    const size_t n = img_level_bytes(width, height, channels);
    if (ok && max_value == 255) {
        for (size_t done = 0; ok && done < n;) {
            // Parts are capped at 64 MB so that the count fits an int.
            size_t part = n - done > (size_t)(1 << 26) ? (size_t)1 << 26 : n - done;
            ok = fs_write(f, samples + done, (int)part) == (int)part;
            done += part;
        }
    } else if (ok) {
        const size_t row = (size_t)width * channels;
        unsigned char* buf = (unsigned char*)util_xmalloc(row);
        for (int y = 0; ok && y < height; y++) {
            const unsigned char* s = samples + (size_t)y * row;
            // Adding 127 rounds to the nearest value: with a maximum of 100, sample 2 gives 327 /
            // 255 = 1, where plain division would give 0. The row buffer leaves the caller's
            // samples unchanged.
            for (size_t i = 0; i < row; i++)
                buf[i] = (unsigned char)((s[i] * max_value + 127) / 255);
            ok = fs_write(f, buf, (int)row) == (int)row;
        }
        free(buf);
    }
    return finish(f, ok);
}

int img_write_ppm(const char* name, const unsigned char* rgb, int width, int height, int max_value)
{
    return write_pnm(name, "P6", rgb, width, height, 3, max_value);
}

int img_write_pgm(const char* name, const unsigned char* grey, int width, int height, int max_value)
{
    return write_pnm(name, "P5", grey, width, height, 1, max_value);
}

int img_write_q67(const char* name, const unsigned char* pixels, int width, int height, int channels)
{
    if (!img_size_ok(width, height) || (channels != 3 && channels != 4) || !pixels)
        return 0;
    data_file* f = fs_open(name, "wb");
    if (!f)
        return 0;
    int ok = fs_printf(f, "%s\n%d %d\n", channels == 3 ? "Q6" : "Q7", width, height) > 0;
    const size_t ch = (size_t)channels;
    const size_t stride = (size_t)width * ch;
    unsigned char* buf = (unsigned char*)util_xmalloc(stride);
    for (int y = 0; ok && y < height; y++) {
        const unsigned char* row = pixels + (size_t)y * stride;
        for (int x = 0; x < width; x++) {
            for (size_t c = 0; c < ch; c++) {
                const unsigned char* p = row + x * ch + c;
                int pred;
                // The first row and column are handled apart because their missing neighbours
                // would lie outside the row or the block.
                if (x == 0 && y == 0)
                    pred = 0;
                else if (y == 0)
                    pred = p[-(ptrdiff_t)ch];
                else if (x == 0)
                    pred = p[-(ptrdiff_t)stride];
                else {
                    // The sum and the clamp must match q67_decode exactly, or the error would
                    // spread to later pixels. With left 200, above 100 and upper-left 50 the
                    // prediction is 250; a value of 4 is stored as 4 - 250 = 10 modulo 256, and 10
                    // + 250 gives 4 again.
                    pred = p[-(ptrdiff_t)stride] + p[-(ptrdiff_t)ch] - p[-(ptrdiff_t)(stride + ch)];
                    pred = pred < 0 ? 0 : pred > 255 ? 255 : pred;
                }
                buf[x * ch + c] = (unsigned char)(*p - pred);
            }
        }
        ok = fs_write(f, buf, (int)stride) == (int)stride;
    }
    free(buf);
    return finish(f, ok);
}
