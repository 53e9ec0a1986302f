/*
 * Inflates one gzip member piece by piece through two fixed buffers in the stream record. Starting
 * parses the member header by hand and hands zlib the bare deflate data; reading then refills the
 * input, inflates into the output buffer and copies from there. Input that breaks off or is
 * corrupt ends the data early with a read error. Ending must follow a successful start, or zlib's
 * state leaks.
 */
#include "foundation/data_file_impl.h"

#include "platform/volp_log.h"

#include <climits>
#include <cerrno>
#include <cstring>

namespace {

enum {
    GZ_FHCRC = 2,
    GZ_FEXTRA = 4,
    GZ_FNAME = 8,
    GZ_FCOMMENT = 16,
};

// Next block of compressed input, never past the data's compressed size.
int refill(data_file* f)
{
    int left = f->compressed_size - f->compressed_used;
    int want = left < DATA_GZ_IN_SIZE ? left : DATA_GZ_IN_SIZE;
    // With the member's bytes used up, avail_in stays 0 and inflate then reports that it cannot go
    // on.
    if (want <= 0)
        return 0;
    int got = (int)fread(f->in, 1, (size_t)want, f->file);
    f->compressed_used += got;
    f->zs.next_in = f->in;
    f->zs.avail_in = (uInt)got;
    return got;
}

// Damaged or cut-short data ends where it breaks; the bytes inflated so far
// are the data.
void end_damaged(data_file* f)
{
    f->finished = 1;
    if (!f->read_error)
        f->read_error = EIO;
    if (!f->warned) {
        f->warned = 1;
        volp_log("Warning: compressed data of '%.900s' is damaged or cut short\n", f->name ? f->name : "");
    }
}

} // namespace

int data_gz_start(data_file* f, int compressed_size)
{
    f->compressed = 1;
    f->compressed_size = compressed_size;
    f->compressed_used = 0;
    // The inflated size is not known in advance, so the compressed size must not limit reading.
    f->size_limit = INT_MAX;
    f->finished = 0;
    f->out_fill = 0;
    f->out_read = 0;
    memset(&f->zs, 0, sizeof f->zs);
    int got = refill(f);
    const unsigned char* h = f->in;
    // The whole member header must lie in this first block.
    if (got < 10 || h[0] != 31 || h[1] != 139 || h[2] != 8 || h[3] >= 32)
        return 0;
    int flags = h[3];
    int p = 10;
    if (flags & GZ_FEXTRA) {
        if (p + 2 > got)
            return 0;
        // The length is little-endian: bytes 2 and 1 give 2 + 256 = 258.
        int xlen = h[p] | h[p + 1] << 8;
        p += 2;
        if (p + xlen > got)
            return 0;
        p += xlen;
    }
    // The header stores the name before the comment, each ending in a zero byte, so the order of
    // this list matters.
    for (int text_flag : {GZ_FNAME, GZ_FCOMMENT}) {
        if (!(flags & text_flag))
            continue;
        const void* zero = memchr(h + p, 0, (size_t)(got - p));
        if (!zero)
            return 0;
        p = (int)((const unsigned char*)zero - h) + 1;
    }
    if (flags & GZ_FHCRC) {
        if (p + 2 > got)
            return 0;
        p += 2;
    }
    f->zs.next_in = f->in + p;
    f->zs.avail_in = (uInt)(got - p);
    // Negative window bits select raw deflate, as the header has been skipped already.
    if (inflateInit2(&f->zs, -15) != Z_OK)
        return 0;
    f->inflating = 1;
    return 1;
}

int data_gz_read(data_file* f, unsigned char* buf, int count)
{
    int n = 0;
    for (;;) {
        int avail = f->out_fill - f->out_read;
        int take = avail < count - n ? avail : count - n;
        if (take > 0) {
            memcpy(buf + n, f->out + f->out_read, (size_t)take);
            f->out_read += take;
            n += take;
        }
        // Finished is tested after the copy, so bytes inflated before the end or the damage are
        // still delivered.
        if (n == count || f->finished)
            return n;
        // A request for 1500 bytes takes a full buffer of 1024, resets it here, and takes 476 from
        // the next filling.
        if (f->out_read == f->out_fill && f->out_fill == DATA_GZ_OUT_SIZE)
            f->out_fill = f->out_read = 0;
        while (f->out_fill < DATA_GZ_OUT_SIZE) {
            if (f->zs.avail_in == 0)
                refill(f);
            f->zs.next_out = f->out + f->out_fill;
            f->zs.avail_out = (uInt)(DATA_GZ_OUT_SIZE - f->out_fill);
            int r = inflate(&f->zs, Z_NO_FLUSH);
            f->out_fill = DATA_GZ_OUT_SIZE - (int)f->zs.avail_out;
            if (r == Z_STREAM_END) {
                f->finished = 1;
                break;
            }
            // No progress possible (input used up) or broken data.
            if (r != Z_OK) {
                end_damaged(f);
                break;
            }
        }
    }
}

void data_gz_end(data_file* f)
{
    if (f->inflating)
        inflateEnd(&f->zs);
    f->inflating = 0;
}
