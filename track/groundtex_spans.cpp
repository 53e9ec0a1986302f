#include "track/groundtex_spans.h"

#include <cpuid.h>
#include <cstring>
#include <emmintrin.h>
#include <vector>

// Both sets share their scalar set-up (positions, clamps, fractions); the
// SSE2 routines vectorise only the arithmetic per texel and keep every
// rounding of the plain ones, so the bytes are the same.

int mmx_flag = 0;

int mmx_detect(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    mmx_flag = __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2) ? 1 : 0;
    return mmx_flag;
}

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// base + i * step in 16.16, wrapping rather than overflowing: positions far
// outside the image are clamped to it anyway.
inline int step_at(int base, int step, int i) { return (int)((uint32_t)base + (uint32_t)step * (uint32_t)i); }
inline void advance(int& u, int du) { u = step_at(u, du, 1); }

// A shading position in 16.16 vertex units to 8.8, limited to the grid
// less one so that the +1 neighbour exists.
inline int shading_pos(int p16, int N) { return clampi(p16 >> 8, 0, (N - 1) * 256 - 1); }

// Exact x / 255 for 0 <= x <= 255 * 255.
inline int div255(int x) { return x / 255; }

inline void blend(uint8_t* d, const uint8_t* s, int a)
{
    for (int ch = 0; ch < 3; ch++)
        d[ch] = (uint8_t)div255(s[ch] * a + d[ch] * (255 - a));
}

// Nearest source texel of a 16.16 position, clamped to the image.
inline const uint8_t* nearest_texel(const uint8_t* src, int w, int h, int u, int v)
{
    return src + 4 * ((size_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1));
}

// Bilinear set-up: 8.8 position moved back half a texel, clamped so the +1
// texel exists (a side of one texel reads its only texel twice).
struct bilinear_at {
    int x, y;    // first texel
    int fx, fy;  // fractions 0..255
    int dx, dy;  // offset to the +1 texel: 1 or 0
};

inline bilinear_at bilinear_pos(int w, int h, int u, int v)
{
    const int pu = clampi((u >> 8) - 128, 0, w > 1 ? w * 256 - 257 : 0);  // (u - 0x8000) >> 8
    const int pv = clampi((v >> 8) - 128, 0, h > 1 ? h * 256 - 257 : 0);
    return {pu >> 8, pv >> 8, pu & 255, pv & 255, w > 1, h > 1};
}

inline void shading_texel(uint8_t* t, const uint8_t* r0, const uint8_t* r1, int ix, int fx, int fz)
{
    const unsigned w00 = (unsigned)((256 - fx) * (256 - fz)), w10 = (unsigned)(fx * (256 - fz));
    const unsigned w01 = (unsigned)((256 - fx) * fz), w11 = (unsigned)(fx * fz);
    const uint8_t* a = r0 + 3 * ix;
    const uint8_t* b = r1 + 3 * ix;
    for (int ch = 0; ch < 3; ch++) {
        const unsigned v = a[ch] * w00 + a[3 + ch] * w10 + b[ch] * w01 + b[3 + ch] * w11;
        const unsigned o = ((unsigned)t[ch] * v) >> 23;
        t[ch] = (uint8_t)(o > 255 ? 255 : o);
    }
}

}  // namespace

void shading_span_plain(uint8_t* row, int count, const uint8_t* shading, int N, int x16, int z16, int step16)
{
    const int pz = shading_pos(z16, N);
    const uint8_t* r0 = shading + (size_t)3 * N * (pz >> 8);
    const uint8_t* r1 = r0 + (size_t)3 * N;
    for (int i = 0; i < count; i++) {
        const int p = shading_pos(step_at(x16, step16, i), N);
        shading_texel(row + 3 * i, r0, r1, p >> 8, p & 255, pz & 255);
    }
}

namespace {

// Products of four 32-bit lanes with four more (below 2^32), shifted right
// by 23.
inline __m128i mul_shift23(__m128i a, __m128i b)
{
    const __m128i p02 = _mm_mul_epu32(a, b);
    const __m128i p13 = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_or_si128(_mm_srli_epi64(p02, 23), _mm_slli_epi64(_mm_srli_epi64(p13, 23), 32));
}

// [w0 x4 | w1 x4] for one texel.
inline __m128i pair_weights(int f)
{
    return _mm_unpacklo_epi64(_mm_set1_epi16((short)(256 - f)), _mm_set1_epi16((short)f));
}

// c0 * w0 + c1 * w1 of [c0 | c1] 16-bit lanes and [w0 | w1] as four 32-bit
// lanes.
inline __m128i lerp32(__m128i c, __m128i w)
{
    const __m128i lo = _mm_mullo_epi16(c, w), hi = _mm_mulhi_epu16(c, w);
    return _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
}

}  // namespace

namespace {

enum { ROWS_MAX_TEXELS = 4096 };

// One vertex row of the shading blended along x for every texel:
// s(ix) * (256 - fx) + s(ix + 1) * fx per channel, in the texel's byte
// order (fits 16 bits). Eight bytes are read and stored per texel, so the
// buffer has a texel to spare.
void blend_vertex_row(uint16_t* h, const uint8_t* srow, int count, int N, int x16, int step16)
{
    const __m128i z = _mm_setzero_si128();
    for (int i = 0; i < count; i++) {
        const int p = shading_pos(step_at(x16, step16, i), N);
        uint64_t pair;
        memcpy(&pair, srow + 3 * (p >> 8), 6);
        const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)pair), z);
        const __m128i a = _mm_mullo_epi16(v, _mm_set1_epi16((short)(256 - (p & 255))));
        const __m128i b = _mm_mullo_epi16(_mm_srli_si128(v, 6), _mm_set1_epi16((short)(p & 255)));
        _mm_storel_epi64((__m128i*)(h + 3 * i), _mm_add_epi16(a, b));
    }
}

}  // namespace

void mmx_shading_rows(uint8_t* image, int stride, int rows, int count, const uint8_t* shading, int N, int x16,
                      int z16, int step16)
{
    if (count <= 0 || rows <= 0)
        return;
    if (count > ROWS_MAX_TEXELS - 1) {
        for (int j = 0; j < rows; j++)
            shading_span_plain(image + (size_t)j * stride, count, shading, N, x16, step_at(z16, step16, j), step16);
        return;
    }
    // The two vertex rows of the current texel row, blended along x once and
    // kept while the following texel rows lie between the same two. On the
    // heap, one pair per thread: in static thread storage they would take
    // 48 KiB from every thread's stack, and threads made with small stacks
    // (SDL's audio thread has 64 KiB) could not start at all.
    constexpr size_t kRow = 3 * ROWS_MAX_TEXELS + 8;
    static thread_local std::vector<uint16_t> rows_held;
    if (rows_held.empty())
        rows_held.resize(2 * kRow);
    uint16_t* const blended[2] = {rows_held.data(), rows_held.data() + kRow};
    int held[2] = {-1, -1};
    auto row_of = [&](int iz, int avoid) -> const uint16_t* {
        for (int k = 0; k < 2; k++)
            if (held[k] == iz)
                return blended[k];
        const int k = held[0] == avoid ? 1 : 0;
        blend_vertex_row(blended[k], shading + (size_t)3 * N * iz, count, N, x16, step16);
        held[k] = iz;
        return blended[k];
    };
    const int bytes = 3 * count;
    for (int j = 0; j < rows; j++) {
        uint8_t* row = image + (size_t)j * stride;
        const int pz = shading_pos(step_at(z16, step16, j), N);
        const int iz = pz >> 8, fz = pz & 255;
        const uint16_t* h0 = row_of(iz, iz + 1);
        const uint16_t* h1 = row_of(iz + 1, iz);
        const __m128i w0 = _mm_set1_epi16((short)(256 - fz)), w1 = _mm_set1_epi16((short)fz);
        const __m128i zero = _mm_setzero_si128();
        int b = 0;
        for (; b + 16 <= bytes; b += 16) {
            const __m128i t = _mm_loadu_si128((const __m128i*)(row + b));
            __m128i half[2];
            for (int q = 0; q < 2; q++) {
                const __m128i a = _mm_loadu_si128((const __m128i*)(h0 + b + 8 * q));
                const __m128i c = _mm_loadu_si128((const __m128i*)(h1 + b + 8 * q));
                const __m128i alo = _mm_mullo_epi16(a, w0), ahi = _mm_mulhi_epu16(a, w0);
                const __m128i clo = _mm_mullo_epi16(c, w1), chi = _mm_mulhi_epu16(c, w1);
                // v = a * (256 - fz) + c * fz, 32 bits.
                const __m128i v0 = _mm_add_epi32(_mm_unpacklo_epi16(alo, ahi), _mm_unpacklo_epi16(clo, chi));
                const __m128i v1 = _mm_add_epi32(_mm_unpackhi_epi16(alo, ahi), _mm_unpackhi_epi16(clo, chi));
                const __m128i t16 = q ? _mm_unpackhi_epi8(t, zero) : _mm_unpacklo_epi8(t, zero);
                const __m128i o0 = mul_shift23(v0, _mm_unpacklo_epi16(t16, zero));
                const __m128i o1 = mul_shift23(v1, _mm_unpackhi_epi16(t16, zero));
                half[q] = _mm_packs_epi32(o0, o1);
            }
            _mm_storeu_si128((__m128i*)(row + b), _mm_packus_epi16(half[0], half[1]));
        }
        for (; b < bytes; b++) {
            const unsigned v = (unsigned)h0[b] * (unsigned)(256 - fz) + (unsigned)h1[b] * (unsigned)fz;
            const unsigned o = ((unsigned)row[b] * v) >> 23;
            row[b] = (uint8_t)(o > 255 ? 255 : o);
        }
    }
}

void mmx_shading_span(uint8_t* row, int count, const uint8_t* shading, int N, int x16, int z16, int step16)
{
    mmx_shading_rows(row, 3 * count, 1, count, shading, N, x16, z16, step16);
}

void decal_span_nearest_plain(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v, int du,
                              int dv)
{
    for (int i = 0; i < count; i++, advance(u, du), advance(v, dv)) {
        const uint8_t* s = nearest_texel(src, w, h, u, v);
        blend(dst + 3 * i, s, s[3]);
    }
}

namespace {

enum { BATCH = 16 };

// Source colours and alphas gathered for a batch of texels, laid out like
// the destination (three bytes a texel), so the blend runs over bytes.
struct decal_batch {
    alignas(16) uint8_t rgb[3 * BATCH + 4];
    alignas(16) uint8_t alpha[3 * BATCH + 4];
    void put(int k, uint32_t rgba)
    {
        memcpy(rgb + 3 * k, &rgba, 4);  // the fourth byte is overwritten next
        const uint32_t a = (rgba >> 24) * 0x010101u;
        memcpy(alpha + 3 * k, &a, 4);
    }
};

// (s * a + d * (255 - a)) / 255 over eight bytes in 16-bit lanes.
inline __m128i blend_bytes16(__m128i s, __m128i a, __m128i d)
{
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), a)));
    // x / 255 exactly for x <= 255 * 255: (x + 1 + (x >> 8)) >> 8.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// Blends a whole batch into 3 * BATCH destination bytes.
inline void blend_batch(uint8_t* dst, const decal_batch& b)
{
    const __m128i z = _mm_setzero_si128();
    for (int q = 0; q < 3; q++) {
        const __m128i s = _mm_load_si128((const __m128i*)(b.rgb + 16 * q));
        const __m128i a = _mm_load_si128((const __m128i*)(b.alpha + 16 * q));
        const __m128i d = _mm_loadu_si128((const __m128i*)(dst + 16 * q));
        const __m128i lo = blend_bytes16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(d, z));
        const __m128i hi = blend_bytes16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(d, z));
        _mm_storeu_si128((__m128i*)(dst + 16 * q), _mm_packus_epi16(lo, hi));
    }
}

}  // namespace

void mmx_decal_span_nearest(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v, int du,
                            int dv)
{
    int i = 0;
    decal_batch b;
    for (; i + BATCH <= count; i += BATCH) {
        for (int k = 0; k < BATCH; k++, advance(u, du), advance(v, dv)) {
            uint32_t p;
            memcpy(&p, nearest_texel(src, w, h, u, v), 4);
            b.put(k, p);
        }
        blend_batch(dst + 3 * i, b);
    }
    for (; i < count; i++, advance(u, du), advance(v, dv)) {
        const uint8_t* s = nearest_texel(src, w, h, u, v);
        blend(dst + 3 * i, s, s[3]);
    }
}

namespace {

void bilinear_texel_plain(uint8_t* d, const uint8_t* src, int w, int h, int u, int v)
{
    const bilinear_at b = bilinear_pos(w, h, u, v);
    const uint8_t* t00 = src + 4 * ((size_t)b.y * w + b.x);
    const uint8_t* t10 = t00 + 4 * b.dx;
    const uint8_t* t01 = t00 + 4 * (size_t)w * b.dy;
    const uint8_t* t11 = t01 + 4 * b.dx;
    const unsigned w00 = (unsigned)((256 - b.fx) * (256 - b.fy)), w10 = (unsigned)(b.fx * (256 - b.fy));
    const unsigned w01 = (unsigned)((256 - b.fx) * b.fy), w11 = (unsigned)(b.fx * b.fy);
    uint8_t s[4];
    for (int ch = 0; ch < 4; ch++)
        s[ch] = (uint8_t)((t00[ch] * w00 + t10[ch] * w10 + t01[ch] * w01 + t11[ch] * w11) >> 16);
    blend(d, s, s[3]);
}

// The filtered RGBA of one texel as four 32-bit lanes.
inline __m128i bilinear_texel_sse2(const uint8_t* src, int w, int h, int u, int v)
{
    const bilinear_at b = bilinear_pos(w, h, u, v);
    const uint8_t* t00 = src + 4 * ((size_t)b.y * w + b.x);
    const __m128i z = _mm_setzero_si128();
    const __m128i a0 = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)t00), z);
    const __m128i a1 = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(t00 + 4 * (size_t)w)), z);
    // Down the column first: t0 * (256 - fy) + t1 * fy fits 16 bits.
    const __m128i c = _mm_add_epi16(_mm_mullo_epi16(a0, _mm_set1_epi16((short)(256 - b.fy))),
                                    _mm_mullo_epi16(a1, _mm_set1_epi16((short)b.fy)));
    return _mm_srli_epi32(lerp32(c, pair_weights(b.fx)), 16);
}

}  // namespace

void decal_span_bilinear_plain(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v, int du,
                               int dv)
{
    for (int i = 0; i < count; i++, advance(u, du), advance(v, dv))
        bilinear_texel_plain(dst + 3 * i, src, w, h, u, v);
}

void mmx_decal_span_bilinear(uint8_t* dst, int count, const uint8_t* src, int w, int h, int u, int v, int du,
                             int dv)
{
    // The vector loads read both texels of a pair: images one texel wide
    // or high take the plain way.
    if (w < 2 || h < 2) {
        decal_span_bilinear_plain(dst, count, src, w, h, u, v, du, dv);
        return;
    }
    int i = 0;
    decal_batch b;
    for (; i + BATCH <= count; i += BATCH) {
        for (int k = 0; k < BATCH; k += 2, u = step_at(u, du, 2), v = step_at(v, dv, 2)) {
            const __m128i sa = bilinear_texel_sse2(src, w, h, u, v);
            const __m128i sb = bilinear_texel_sse2(src, w, h, step_at(u, du, 1), step_at(v, dv, 1));
            const __m128i p = _mm_packs_epi32(sa, sb);
            const uint64_t two = (uint64_t)_mm_cvtsi128_si64(_mm_packus_epi16(p, p));
            b.put(k, (uint32_t)two);
            b.put(k + 1, (uint32_t)(two >> 32));
        }
        blend_batch(dst + 3 * i, b);
    }
    for (; i < count; i++, advance(u, du), advance(v, dv)) {
        const __m128i s = bilinear_texel_sse2(src, w, h, u, v);
        const __m128i p = _mm_packs_epi32(s, s);
        const uint32_t rgba = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(p, p));
        uint8_t px[4];
        memcpy(px, &rgba, 4);
        blend(dst + 3 * i, px, px[3]);
    }
}
