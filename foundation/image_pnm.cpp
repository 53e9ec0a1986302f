// PPM (P6, P3) and PGM (P5, P2) reading.
#include <cstdlib>
#include <cstring>
#include "foundation/image.h"
#include "foundation/image_internal.h"
#include "foundation/util_alloc.h"

// Reads PPM and PGM images, binary or text, into blocks of 8-bit samples scaled from the file's
// own maximum value. The public functions pick the variant by the magic word, and one shared
// reader takes the header, checks the size, reads the samples and adds the MIP chain for RGB. The
// PPM entry expects the magic to be read already, while the PGM entry reads it itself. The output
// arguments are set only on success, and the block then belongs to the caller.
int img_read_header_number(data_file* f, int* value)
{
    char hash[2];
    // Each pass eats one comment line. When no "#" follows, the scan has skipped only white space
    // and the number is still unread.
    while (fs_scanf(f, " %1[#]%*[^\n]", hash) == 1) {
    }
    return fs_scanf(f, "%d", value) == 1;
}

int img_read_block(data_file* f, unsigned char* buffer, size_t count, unsigned char fill)
{
    size_t done = 0;
    while (done < count) {
        size_t want = count - done;
        if (want > (size_t)(1 << 26))
            want = (size_t)1 << 26;
        int got = fs_read(f, buffer + done, (int)want);
        if (got <= 0)
            break;
        done += (size_t)got;
        if ((size_t)got < want)
            break;
    }
    if (done == count)
        return 1;
    // The test is on the whole count, not on the part that is missing.
    if (count > (size_t)IMG_SHORT_FILL_LIMIT)
        return 0;
    memset(buffer + done, fill, count - done);
    return 1;
}

static unsigned char scale_sample(long long v, int max_value)
{
    // The product is formed in long long, as a large text sample times 255 would overflow an int.
    // The division truncates: 7 of 15 becomes 1785 / 15 = 119.
    if (max_value != 255)
        v = v * 255 / max_value;
    return (unsigned char)v;
}

// Shared by both formats: header after the magic, then binary or text
// samples. channels 3 (PPM, with MIP chain) or 1 (PGM, one level).
static int read_pnm(data_file* f, int binary, int channels, unsigned char** pixels, int* width,
                    int* height)
{
    int w, h, max_value;
    if (!img_read_header_number(f, &w) || !img_read_header_number(f, &h) ||
        !img_read_header_number(f, &max_value))
        return 0;
    if (!img_size_ok(w, h) || max_value < 1)
        return 0;
    if (binary && max_value > 65535)
        return 0;
    const size_t n = img_level_bytes(w, h, channels);
    const size_t block = channels == 3 ? img_chain_bytes(w, h, 3) : n;
    const int wide = binary && max_value > 255;
    unsigned char* p;

    if (binary) {
        fs_getc(f); // the one separator byte after the maximum value
        const size_t raw = wide ? 2 * n : n;
        // The raw bytes are read into the block that is later returned, so it takes the larger
        // size. A 4 by 2 RGB image with wide samples needs 48 raw bytes but only 33 for its chain.
        p = (unsigned char*)util_xmalloc(raw > block ? raw : block);
        if (!img_read_block(f, p, raw, 0)) {
            free(p);
            return 0;
        }
        if (wide) {
            // Narrowing in place works in ascending order, since sample i is written at or before
            // the two bytes it was read from. The high byte comes first: 1, 0 is 256.
            for (size_t i = 0; i < n; i++)
                p[i] = scale_sample(((long long)p[2 * i] << 8) | p[2 * i + 1], max_value);
        } else if (max_value != 255) {
            for (size_t i = 0; i < n; i++)
                p[i] = scale_sample(p[i], max_value);
        }
    } else {
        p = (unsigned char*)util_xmalloc(block);
        size_t i = 0;
        for (; i < n; i++) {
            int v;
            if (!img_read_header_number(f, &v))
                break;
            p[i] = scale_sample(v, max_value);
        }
        if (i < n) {
            // A sample that cannot be read counts as -1; so does every one
            // after it, since the scan would stop at the same byte again.
            if (n > (size_t)IMG_SHORT_FILL_LIMIT) {
                free(p);
                return 0;
            }
            // The fill depends on the maximum: -1 becomes 255 for 255, 239 for 15, and 0 for
            // anything above 255.
            memset(p + i, scale_sample(-1, max_value), n - i);
        }
    }
    if (channels == 3)
        img_mip_chain(p, w, h, 3, 0);
    *pixels = p;
    *width = w;
    *height = h;
    return 1;
}

int img_read_ppm(const char* magic, data_file* f, unsigned char** pixels, int* width, int* height)
{
    if (strcmp(magic, "P6") == 0)
        return read_pnm(f, 1, 3, pixels, width, height);
    if (strcmp(magic, "P3") == 0)
        return read_pnm(f, 0, 3, pixels, width, height);
    return 0;
}

int img_read_pgm(data_file* f, unsigned char** pixels, int* width, int* height)
{
    char magic[16];
    if (fs_scanf(f, "%15s", magic) != 1)
        return 0;
    if (strcmp(magic, "P5") == 0)
        return read_pnm(f, 1, 1, pixels, width, height);
    if (strcmp(magic, "P2") == 0)
        return read_pnm(f, 0, 1, pixels, width, height);
    return 0;
}
