#include "foundation/byte_source.h"

#include "platform/volp_log.h"

#include <cstdint>
#include <cstring>

// The formatted scanner behind fs_scanf. It does its own number conversion,
// independent of the C locale, and looks at most one byte ahead: that byte
// stays pushed back in the source for the next read.

namespace {

const int kNoWidth = 1000000;
// Beyond this the mantissa's further integer digits only raise the exponent,
// so a long run of digits cannot overflow it to infinity (and then turn into
// NaN against a large negative exponent).
const long double kMantissaCap = 1e4000L;
// Exponent digits stop adding once it is this large; the result is already
// infinite or zero long before.
const int kExponentCap = 100000;

enum outcome { kDone, kMatchFail, kInputFail };

int peek(byte_source* s)
{
    if (s->pushed >= 0)
        return s->pushed;
    int c = s->read(s);
    if (c < 0)
        return -1;
    s->pushed = c & 0xff;
    return s->pushed;
}

void take(byte_source* s)
{
    s->pushed = -1;
}

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

void skip_space(byte_source* s)
{
    while (is_space(peek(s)))
        take(s);
}

int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Takes a leading sign, counting it in *used; true when it was "-".
bool take_sign(byte_source* s, int* used)
{
    int c = peek(s);
    if (c != '-' && c != '+')
        return false;
    take(s);
    (*used)++;
    return c == '-';
}

// Integer in the base of the conversion; the value wraps as unsigned 32-bit.
outcome scan_integer(byte_source* s, int kind, int width, uint32_t* out)
{
    int w = width ? width : kNoWidth;
    int used = 0;
    if (peek(s) < 0)
        return kInputFail;
    bool negative = take_sign(s, &used);
    int base = kind == 'o' ? 8 : (kind == 'x' || kind == 'X') ? 16 : 10;
    int digits = 0;
    if (kind == 'i') {
        int c = used < w ? peek(s) : -1;
        if (c == '0') {
            take(s);
            used++;
            digits = 1;
            base = 8;
            c = used < w ? peek(s) : -1;
            if (c == 'x' || c == 'X') {
                take(s);
                used++;
                digits = 0;
                base = 16;
            }
        } else if (c < '1' || c > '9') {
            return kMatchFail;
        }
    }
    uint32_t value = 0;
    while (used < w) {
        int d = digit_value(peek(s));
        if (d >= base)
            break;
        take(s);
        used++;
        digits++;
        value = value * (uint32_t)base + (uint32_t)d;
    }
    if (!digits)
        return kMatchFail;
    *out = negative ? 0u - value : value;
    return kDone;
}

// 10^k for k >= 0, built as the product of 1e4096 per whole 4096 and then
// 1e2048 ... 1e1 for the bits of the rest, highest first.
long double power_of_ten(int k)
{
    static const long double kBits[12] = {1e1L,   1e2L,   1e4L,   1e8L,    1e16L,   1e32L,
                                          1e64L,  1e128L, 1e256L, 1e512L,  1e1024L, 1e2048L};
    long double p = 1.0L;
    for (; k >= 4096; k -= 4096)
        p *= 1e4096L;
    for (int bit = 11; bit >= 0; bit--)
        if (k & (1 << bit))
            p *= kBits[bit];
    return p;
}

outcome scan_real(byte_source* s, int width, long double* out)
{
    int w = width ? width : kNoWidth;
    int used = 0;
    if (peek(s) < 0)
        return kInputFail;
    bool negative = take_sign(s, &used);
    int c = -1;
    long double mantissa = 0.0L;
    int exponent = 0;
    bool present = false, point = false;
    while (used < w) {
        c = peek(s);
        if (is_digit(c)) {
            take(s);
            used++;
            present = true;
            if (mantissa < kMantissaCap) {
                mantissa = mantissa * 10.0L + (long double)(c - '0');
                if (point)
                    exponent--;
            } else if (!point) {
                exponent++;
            }
        } else if (c == '.' && !point) {
            take(s);
            used++;
            present = point = true;
        } else {
            break;
        }
    }
    if (used < w && ((c = peek(s)) == 'e' || c == 'E')) {
        take(s);
        used++;
        bool down = used < w && take_sign(s, &used);
        int e = 0;
        while (used < w && is_digit(c = peek(s))) {
            take(s);
            used++;
            if (e < kExponentCap)
                e = e * 10 + (c - '0');
        }
        exponent += down ? -e : e;
    }
    if (!present)
        return kMatchFail;
    long double v;
    if (mantissa == 0.0L)
        v = 0.0L; // not 0 times an infinite power
    else if (exponent >= 0)
        v = mantissa * power_of_ten(exponent);
    else
        v = mantissa * (1.0L / power_of_ten(-exponent));
    *out = negative ? -v : v;
    return kDone;
}

// Parses the set after "[" into members; returns the format just past the
// closing "]", or null when the format ends first.
const unsigned char* parse_set(const unsigned char* f, bool members[256])
{
    memset(members, 0, 256 * sizeof(bool));
    bool complement = false;
    if (*f == '^') {
        complement = true;
        f++;
    }
    bool first = true;
    while (*f && (first || *f != ']')) {
        unsigned char lo = *f;
        if (f[1] == '-' && f[2] && f[2] != ']' && f[2] >= lo) {
            for (int b = lo; b <= f[2]; b++)
                members[b] = true;
            f += 3;
        } else {
            members[lo] = true;
            f++;
        }
        first = false;
    }
    if (*f != ']')
        return nullptr;
    if (complement)
        for (int b = 0; b < 256; b++)
            members[b] = !members[b];
    return f + 1;
}

// "%s" and "%[" into a buffer must carry a width: without one a line could
// run over any buffer the caller has.
void refuse_unbounded(const char* format)
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        volp_log("Scanner: conversion into a buffer without a width refused in \"%s\"\n", format);
    }
}

} // namespace

int scan_vformat(byte_source* src, const char* format, va_list ap)
{
    int count = 0;
    const long long start = src->position - (src->pushed >= 0 ? 1 : 0);
    const unsigned char* f = (const unsigned char*)format;
    while (*f) {
        if (is_space(*f)) {
            skip_space(src);
            f++;
            continue;
        }
        if (*f != '%') {
            if (peek(src) != *f)
                return -1;
            take(src);
            f++;
            continue;
        }
        f++;
        int width = 0, longs = 0;
        bool suppress = false, half = false;
        for (;; f++) {
            if (is_digit(*f)) {
                if (width < 100000000)
                    width = width * 10 + (*f - '0');
            } else if (*f == '*') {
                suppress = true;
            } else if (*f == 'h') {
                half = true;
            } else if (*f == 'l') {
                longs++;
            } else if (*f == 'L' || *f == 'q') {
                longs = 2;
            } else {
                break;
            }
        }
        int kind = *f;
        if (!kind)
            return count;
        f++;
        outcome r = kDone;
        switch (kind) {
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            skip_space(src);
            uint32_t v = 0;
            r = scan_integer(src, kind, width, &v);
            if (r == kDone && !suppress) {
                // 32 bits also with "l": callers pass 32-bit integers.
                if (half)
                    *va_arg(ap, int16_t*) = (int16_t)v;
                else
                    *va_arg(ap, int32_t*) = (int32_t)v;
                count++;
            }
            break;
        }
        case 'f': {
            skip_space(src);
            long double v = 0.0L;
            r = scan_real(src, width, &v);
            if (r == kDone && !suppress) {
                if (longs >= 2)
                    *va_arg(ap, long double*) = v;
                else if (longs == 1)
                    *va_arg(ap, double*) = (double)v;
                else
                    *va_arg(ap, float*) = (float)v;
                count++;
            }
            break;
        }
        case 's':
        case '[': {
            // A word, or a run of the set's members.
            bool members[256];
            if (kind == '[' && !(f = parse_set(f, members)))
                return count;
            if (!suppress && !width) {
                refuse_unbounded(format);
                return count;
            }
            if (kind == 's')
                skip_space(src);
            if (peek(src) < 0) {
                r = kInputFail;
                break;
            }
            int w = width ? width : kNoWidth;
            char* out = suppress ? nullptr : va_arg(ap, char*);
            int n = 0;
            for (int c; n < w && (c = peek(src)) >= 0 && (kind == 's' ? !is_space(c) : members[c]); n++) {
                take(src);
                if (out)
                    out[n] = (char)c;
            }
            // Only a set can match nothing: a word starts at a byte that is no space.
            if (n == 0) {
                r = kMatchFail;
                break;
            }
            if (out) {
                out[n] = '\0';
                count++;
            }
            break;
        }
        case 'c': {
            int w = width ? width : 1;
            char* out = suppress ? nullptr : va_arg(ap, char*);
            for (int n = 0; n < w && r == kDone; n++) {
                int c = peek(src);
                if (c < 0) {
                    r = kInputFail;
                } else {
                    take(src);
                    if (out)
                        out[n] = (char)c;
                }
            }
            if (r == kDone && out)
                count++;
            break;
        }
        case 'n': {
            if (suppress)
                break;
            int consumed = (int)(src->position - start - (src->pushed >= 0 ? 1 : 0));
            if (half)
                *va_arg(ap, int16_t*) = (int16_t)consumed;
            else
                *va_arg(ap, int32_t*) = consumed;
            break;
        }
        case '%':
            if (peek(src) != '%')
                return -1;
            take(src);
            break;
        default:
            return count;
        }
        if (r == kMatchFail)
            return count;
        if (r == kInputFail)
            return count ? count : -1;
    }
    return count;
}

int scan_format(byte_source* src, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = scan_vformat(src, format, ap);
    va_end(ap);
    return r;
}

namespace {

int memory_read(byte_source* self)
{
    memory_source* m = reinterpret_cast<memory_source*>(self);
    if (self->position >= m->size)
        return -1;
    return m->bytes[self->position++];
}

} // namespace

void memory_source_init(memory_source* m, const void* bytes, int size)
{
    m->src.read = memory_read;
    m->src.position = 0;
    m->src.pushed = -1;
    m->bytes = (const unsigned char*)bytes;
    m->size = size < 0 ? 0 : size;
}
