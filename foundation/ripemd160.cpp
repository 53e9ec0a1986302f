/*
 * Computes RIPEMD-160 digests and converts or compares them as hexadecimal text. A context goes
 * through init, any number of updates and one final; h carries the running state between blocks,
 * while block and block_used hold input that does not yet fill 64 bytes. Both update and final
 * feed full blocks to compress, and final leaves the result in digest.
 */
#include "foundation/ripemd160.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined; the callers pass 5 to 15.
inline uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Message word order and rotation amounts of the left and right lines.
const uint8_t kWordL[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
const uint8_t kWordR[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
const uint8_t kRotL[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
const uint8_t kRotR[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
const uint32_t kConstL[5] = {0x00000000u, 0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xa953fd4eu};
const uint32_t kConstR[5] = {0x50a28be6u, 0x5c4dd124u, 0x6d703ef3u, 0x7a6d76e9u, 0x00000000u};

// j >> 4 selects the round, 0 to 4. The right line passes 79 - j and so uses the five functions in
// reverse order: its step 0 takes the default case.
inline uint32_t f(int j, uint32_t x, uint32_t y, uint32_t z)
{
    switch (j >> 4) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

void compress(uint32_t h[5], const uint8_t block[64])
{
    uint32_t x[16];
    // Words are put together low byte first, whatever the host's byte order: bytes 1, 2, 3, 4 give
    // 0x04030201.
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 | (uint32_t)block[4 * i + 2] << 16 |
               (uint32_t)block[4 * i + 3] << 24;
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; j++) {
        // The new value is computed before the five variables move along, and each assignment
        // below reads its source before that source is overwritten.
        uint32_t t = rol(al + f(j, bl, cl, dl) + x[kWordL[j]] + kConstL[j >> 4], kRotL[j]) + el;
        al = el;
        el = dl;
        dl = rol(cl, 10);
        cl = bl;
        bl = t;
        t = rol(ar + f(79 - j, br, cr, dr) + x[kWordR[j]] + kConstR[j >> 4], kRotR[j]) + er;
        ar = er;
        er = dr;
        dr = rol(cr, 10);
        cr = br;
        br = t;
    }
    // Both lines are added crosswise into the old state. The new h[0] waits in t because the old
    // h[0] is still needed for h[4].
    uint32_t t = h[1] + cl + dr;
    h[1] = h[2] + dl + er;
    h[2] = h[3] + el + ar;
    h[3] = h[4] + al + br;
    h[4] = h[0] + bl + cr;
    h[0] = t;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void ripemd160_init(ripemd160_ctx* ctx)
{
    ctx->h[0] = 0x67452301u;
    ctx->h[1] = 0xefcdab89u;
    ctx->h[2] = 0x98badcfeu;
    ctx->h[3] = 0x10325476u;
    ctx->h[4] = 0xc3d2e1f0u;
    ctx->byte_count = 0;
    ctx->block_used = 0;
}

void ripemd160_update(ripemd160_ctx* ctx, const void* bytes, int count)
{
    const uint8_t* p = (const uint8_t*)bytes;
    if (count <= 0)
        return;
    ctx->byte_count += (uint64_t)count;
    while (count > 0) {
        // Whole blocks are compressed straight from the input, but only while nothing is buffered,
        // or bytes would be hashed out of order. An update of 100 bytes compresses 64 and buffers
        // 36; 30 more bytes then fill the block with 28 and leave 2.
        if (ctx->block_used == 0 && count >= 64) {
            compress(ctx->h, p);
            p += 64;
            count -= 64;
            continue;
        }
        int n = 64 - (int)ctx->block_used;
        if (n > count)
            n = count;
        memcpy(ctx->block + ctx->block_used, p, (size_t)n);
        ctx->block_used += (uint32_t)n;
        p += n;
        count -= n;
        // A full block is flushed at once, so block_used is below 64 on return and final has room
        // for its 0x80 byte.
        if (ctx->block_used == 64) {
            compress(ctx->h, ctx->block);
            ctx->block_used = 0;
        }
    }
}

void ripemd160_final(ripemd160_ctx* ctx)
{
    uint64_t bits = ctx->byte_count * 8;
    uint32_t used = ctx->block_used;
    ctx->block[used++] = 0x80;
    // The length needs the last 8 bytes. After 55 input bytes used is 56 and one block is enough;
    // after 56 it is 57, so this block is zero-filled and the length goes into another.
    if (used > 56) {
        memset(ctx->block + used, 0, 64 - used);
        compress(ctx->h, ctx->block);
        used = 0;
    }
    memset(ctx->block + used, 0, 56 - used);
    // The length is in bits, low byte first: a 3-byte message puts 24 into block[56].
    for (int i = 0; i < 8; i++)
        ctx->block[56 + i] = (uint8_t)(bits >> (8 * i));
    compress(ctx->h, ctx->block);
    // h and byte_count keep their final values, so the context needs ripemd160_init before another
    // message.
    ctx->block_used = 0;
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++)
            ctx->digest[4 * i + k] = (uint8_t)(ctx->h[i] >> (8 * k));
}

int ripemd160_equals_hex(const char* hex, const uint8_t digest[20])
{
    if (!hex)
        return 0;
    for (int i = 0; i < 20; i++) {
        // The terminating zero is no hex digit, so a short text fails here or at the low digit
        // before anything past its end is read.
        int hi = hex_value(hex[2 * i]);
        if (hi < 0)
            return 0;
        int lo = hex_value(hex[2 * i + 1]);
        if (lo < 0 || (hi << 4 | lo) != digest[i])
            return 0;
    }
    return hex[40] == '\0';
}

void ripemd160_to_hex(const uint8_t digest[20], char out[41])
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    out[40] = '\0';
}

void ripemd160_digest(const void* bytes, int count, uint8_t out[20])
{
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes, count);
    ripemd160_final(&ctx);
    memcpy(out, ctx.digest, 20);
}
