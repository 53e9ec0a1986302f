// Pixel block sizes and MIP levels.
#include "foundation/image.h"
#include "foundation/image_internal.h"
#include "foundation/util_alloc.h"

// Computes the sizes of pixel blocks and builds MIP chains inside them. The levels lie one after
// another in a single block without padding, base level first and the 1 by 1 level last. The size
// functions tell a caller how much to allocate, and the chain builder then walks a pointer through
// the block, averaging each level from the one before it. The block must therefore have room for
// the whole chain before the chain is built.
int img_size_ok(int width, int height)
{
    return width >= 1 && height >= 1 && width <= IMG_MAX_SIDE && height <= IMG_MAX_SIDE;
}

size_t img_level_bytes(int width, int height, int channels)
{
    return (size_t)width * (size_t)height * (size_t)channels;
}

// The loop adds every level larger than 1 by 1. A 4 by 2 RGB image counts 1 + 8 + 2 = 11 pixels,
// so 33 bytes.
size_t img_chain_bytes(int width, int height, int channels)
{
    size_t pixels = 1; // the 1 by 1 level
    size_t w = (size_t)width, h = (size_t)height;
    while (w > 1 || h > 1) {
        pixels += w * h;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return pixels * (size_t)channels;
}

// Alpha-weighted average of n pixels (n = 2 or 4).
static void blend_rgba(unsigned char* out, const unsigned char* const* px, int n, int flags)
{
    unsigned t = 0, amax = 0;
    for (int i = 0; i < n; i++) {
        t += px[i][3];
        if (px[i][3] > amax)
            amax = px[i][3];
    }
    for (int c = 0; c < 3; c++) {
        unsigned sum = 0;
        // With no alpha at all the weighted mean would divide by zero, so the colours are averaged
        // plainly. Otherwise a clear pixel adds no colour: red 200 at alpha 255 beside red 0 at
        // alpha 0 gives red 200, alpha 127.
        if (t == 0) {
            for (int i = 0; i < n; i++)
                sum += px[i][c];
            out[c] = (unsigned char)(sum / (unsigned)n);
        } else {
            for (int i = 0; i < n; i++)
                sum += (unsigned)px[i][c] * px[i][3];
            out[c] = (unsigned char)(sum / t);
        }
    }
    out[3] = (unsigned char)((flags & IMG_MIP_MAX_ALPHA) ? amax : t / (unsigned)n);
}

// Writes the next level directly behind the given one, where the caller must have room. A 1 by 1
// level has no successor and nothing is written.
void img_mip_halve(unsigned char* level, int width, int height, int channels, int flags)
{
    if (width <= 1 && height <= 1)
        return;
    const size_t ch = (size_t)channels;
    const unsigned char* src = level;
    unsigned char* dst = level + img_level_bytes(width, height, channels);
    // Odd sides round down and the last column or row is left out: a width of 5 gives 2, and
    // column 4 is not read.
    const int nw = width > 1 ? width / 2 : 1;
    const int nh = height > 1 ? height / 2 : 1;
    const size_t stride = (size_t)width * ch;

    if (width > 1 && height > 1) {
        for (int y = 0; y < nh; y++) {
            const unsigned char* r0 = src + (size_t)(2 * y) * stride;
            const unsigned char* r1 = r0 + stride;
            unsigned char* o = dst + (size_t)y * nw * ch;
            for (int x = 0; x < nw; x++, o += ch) {
                const unsigned char* p[4] = {r0 + 2 * x * ch, r0 + (2 * x + 1) * ch, r1 + 2 * x * ch,
                                             r1 + (2 * x + 1) * ch};
                if (channels == 4) {
                    blend_rgba(o, p, 4, flags);
                } else {
                    for (size_t c = 0; c < ch; c++)
                        o[c] = (unsigned char)((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4u);
                }
            }
        }
        return;
    }
    // One side is 1: pairs along the other side.
    const int n = width > 1 ? nw : nh;
    for (int i = 0; i < n; i++) {
        const unsigned char* p[2] = {src + (size_t)(2 * i) * ch, src + (size_t)(2 * i + 1) * ch};
        unsigned char* o = dst + (size_t)i * ch;
        if (channels == 4) {
            blend_rgba(o, p, 2, flags);
        } else {
            for (size_t c = 0; c < ch; c++)
                o[c] = (unsigned char)((p[0][c] + p[1][c]) / 2u);
        }
    }
}

void img_mip_chain(unsigned char* base, int width, int height, int channels, int flags)
{
    unsigned char* level = base;
    int w = width, h = height;
    while (w > 1 || h > 1) {
        img_mip_halve(level, w, h, channels, flags);
        // Step over the level just read while w and h still hold its size; halving them first
        // would land inside it.
        level += img_level_bytes(w, h, channels);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

void img_mip_chain_rgb(unsigned char* base, int width, int height)
{
    img_mip_chain(base, width, height, 3, 0);
}

void img_mip_chain_rgba(unsigned char* base, int width, int height)
{
    img_mip_chain(base, width, height, 4, 0);
}

// From the end backwards, so no pixel is overwritten before it is read.
void img_rgb_to_rgba(unsigned char* block, size_t pixels)
{
    for (size_t i = pixels; i-- > 0;) {
        block[4 * i + 3] = 255;
        block[4 * i + 2] = block[3 * i + 2];
        block[4 * i + 1] = block[3 * i + 1];
        block[4 * i + 0] = block[3 * i + 0];
    }
}

// Counting with one channel gives the pixels of the whole chain, and as the levels are contiguous
// they are widened in one pass. The block may move, so the caller must go on with the returned
// pointer only.
unsigned char* img_chain_to_rgba(unsigned char* block, int width, int height)
{
    const size_t pixels = img_chain_bytes(width, height, 1);
    block = (unsigned char*)util_xrealloc(block, pixels * 4);
    img_rgb_to_rgba(block, pixels);
    return block;
}
