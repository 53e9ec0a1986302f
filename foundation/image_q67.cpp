// The predictive image formats "Q6" (RGB) and "Q7" (RGBA): each byte is the
// channel's value minus its prediction from the left, upper and upper-left
// neighbours, modulo 256.
#include <cstdlib>
#include <cstring>
#include "foundation/image.h"
#include "foundation/image_internal.h"
#include "foundation/util_alloc.h"

// Decodes w by h pixels of in_ch channels from `in` into `out` with out_ch
// (at most in_ch) channels. out may be in: outputs never land past the
// input still to be read, and predictions read only outputs already made.
static void q67_decode(const unsigned char* in, unsigned char* out, int w, int h, int in_ch, int out_ch)
{
    const size_t stride = (size_t)w * out_ch;
    for (int y = 0; y < h; y++) {
        unsigned char* o = out + (size_t)y * stride;
        const unsigned char* i = in + (size_t)y * w * in_ch;
        // The first pixel of a row: predicted from above (or 0 at the top).
        for (int c = 0; c < out_ch; c++)
            o[c] = (unsigned char)(i[c] + (y > 0 ? o[c - (ptrdiff_t)stride] : 0));
        o += out_ch;
        i += in_ch;
        if (y == 0) {
            for (int x = 1; x < w; x++, o += out_ch, i += in_ch)
                for (int c = 0; c < out_ch; c++)
                    o[c] = (unsigned char)(i[c] + o[c - out_ch]);
            continue;
        }
        for (int x = 1; x < w; x++, o += out_ch, i += in_ch)
            for (int c = 0; c < out_ch; c++) {
                const unsigned char* up = o + c - stride;
                int v = up[0] + o[c - out_ch] - up[-out_ch];
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                o[c] = (unsigned char)(i[c] + v);
            }
    }
}

int img_read_q67(const char* magic, data_file* f, int channels, unsigned char** pixels, int* width,
                 int* height)
{
    int in_ch;
    if (strcmp(magic, "Q6") == 0)
        in_ch = 3;
    else if (strcmp(magic, "Q7") == 0)
        in_ch = 4;
    else
        return 0;
    if (channels != 3 && channels != 4)
        return 0;
    int w, h;
    if (!img_read_header_number(f, &w) || !img_read_header_number(f, &h))
        return 0;
    if (!img_size_ok(w, h))
        return 0;
    fs_getc(f); // the one separator byte

    const size_t raw = img_level_bytes(w, h, in_ch);
    const size_t block = img_chain_bytes(w, h, channels);
    unsigned char* p = (unsigned char*)util_xmalloc(raw > block ? raw : block);
    if (!img_read_block(f, p, raw, 255)) {
        free(p);
        return 0;
    }

    q67_decode(p, p, w, h, in_ch, channels < in_ch ? channels : in_ch);
    if (channels == 4 && in_ch == 3)
        img_rgb_to_rgba(p, (size_t)w * h);
    img_mip_chain(p, w, h, channels, 0);
    *pixels = p;
    *width = w;
    *height = h;
    return 1;
}

int img_read_rgb(data_file* f, unsigned char** pixels, int* width, int* height)
{
    char magic[16];
    if (fs_scanf(f, "%15s", magic) != 1)
        return 0;
    if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0)
        return img_read_ppm(magic, f, pixels, width, height);
    if (strcmp(magic, "Q6") == 0 || strcmp(magic, "Q7") == 0)
        return img_read_q67(magic, f, 3, pixels, width, height);
    return 0;
}
