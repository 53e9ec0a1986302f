#pragma once
#include <cstdarg>
// A stream of bytes with one pushed-back byte: what the formatted scanner
// reads. Data files embed one; tests use a memory source.
struct byte_source {
    // Next byte of the underlying stream (0..255) or -1 at its end; each
    // byte delivered adds one to position. The pushed-back byte is not its
    // concern.
    int (*read)(byte_source* self);
    long long position; // bytes delivered by read so far (files past 2 GiB too)
    int pushed;   // the pushed-back byte, -1 for none
};

// The scanner over any source (fs_scanf calls it for data files), in the
// manner of fscanf: returns the conversions assigned, or -1 on a literal
// mismatch, or when the input ends before the first assignment.
// Conversions: d i o x X (stored as 32-bit int, also with "l"/"ll"; 16-bit
// with "h"), f (float; double with "l"; long double with "L"/"ll"/"q"),
// s c [set] n %. "%s" and "%[" into a buffer need a width (the buffer holds
// width + 1 bytes); without one the scan stops there. The byte a conversion
// stopped at stays pushed back.
int scan_vformat(byte_source* src, const char* format, va_list ap);
int scan_format(byte_source* src, const char* format, ...);

// A source over a block of memory (the block must outlive it).
struct memory_source {
    byte_source src;
    const unsigned char* bytes;
    int size;
};
void memory_source_init(memory_source* m, const void* bytes, int size);
