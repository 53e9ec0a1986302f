// Uploading pixel blocks as GL textures; detail reduction and resampling to
// powers of two.
#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include "foundation/image.h"
#include "foundation/texture.h"
#include "foundation/texture_internal.h"
#include "foundation/util_alloc.h"

static int next_pow2(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// RGB border: the most common edge colour with each channel quantised to 8
// levels; the top and bottom rows and the left and right columns are
// counted, so corners count twice. A tie goes to the lowest quantised colour.
static void border_colour(const unsigned char* p, int w, int h, float out[4])
{
    int counts[512] = {0};
    auto add = [&](int x, int y) {
        const unsigned char* q = p + ((size_t)y * w + x) * 3;
        int r = q[0] * 7 / 255, g = q[1] * 7 / 255, b = q[2] * 7 / 255;
        counts[(r << 6) | (g << 3) | b]++;
    };
    for (int x = 0; x < w; x++) {
        add(x, 0);
        add(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        add(0, y);
        add(w - 1, y);
    }
    int best = 0;
    for (int i = 1; i < 512; i++)
        if (counts[i] > counts[best])
            best = i;
    out[0] = (float)(best >> 6) / 7.0f;
    out[1] = (float)((best >> 3) & 7) / 7.0f;
    out[2] = (float)(best & 7) / 7.0f;
    out[3] = 0.0f;
}

unsigned tex_upload(const unsigned char* pixels, int width, int height, int channels, int hrepeat,
                    int vrepeat)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint old_align = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_align);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    const GLenum format = channels == 4 ? GL_RGBA : channels == 1 ? GL_LUMINANCE : GL_RGB;
    int edge_failed = 0;
    if (hrepeat && vrepeat) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, hrepeat ? GL_REPEAT : GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, vrepeat ? GL_REPEAT : GL_CLAMP);
        // Drain what is pending (bounded: a lost context may never stop
        // reporting), then probe clamp-to-edge.
        for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
        }
        if (!hrepeat)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        if (!vrepeat)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        edge_failed = glGetError() != GL_NO_ERROR;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    edge_failed ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    float border[4] = {0, 0, 0, 0};
    if (channels == 3)
        border_colour(pixels, width, height, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    const unsigned char* level = pixels;
    int w = width, h = height;
    for (int k = 0;; k++) {
        glTexImage2D(GL_TEXTURE_2D, k, channels, w, h, 0, format, GL_UNSIGNED_BYTE, level);
        const size_t bytes = img_level_bytes(w, h, channels);
        tex_add_memory((int)bytes);
        level += bytes;
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, old_align);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Nearest-sample resampling of the base level to powers of two, with a new
// MIP chain; null when the sides are powers of two already.
static unsigned char* resample_pow2(const unsigned char* p, int w, int h, int channels, int* out_w,
                                    int* out_h)
{
    if (tex_is_pow2(w) && tex_is_pow2(h))
        return nullptr;
    const int W = next_pow2(w), H = next_pow2(h);
    const size_t ch = (size_t)channels;
    unsigned char* out = (unsigned char*)util_xmalloc(img_chain_bytes(W, H, channels));
    for (int y = 0; y < H; y++) {
        const unsigned char* row = p + (size_t)((long long)y * h / H) * w * ch;
        unsigned char* o = out + (size_t)y * W * ch;
        for (int x = 0; x < W; x++)
            memcpy(o + x * ch, row + (size_t)((long long)x * w / W) * ch, ch);
    }
    img_mip_chain(out, W, H, channels, 0);
    *out_w = W;
    *out_h = H;
    return out;
}

// Skips up to `drop` levels while both sides of the current level exceed 128.
static const unsigned char* skip_levels(const unsigned char* p, int* w, int* h, int channels,
                                        int drop)
{
    for (int i = 0; i < drop && *w > 128 && *h > 128; i++) {
        p += img_level_bytes(*w, *h, channels);
        *w /= 2;
        *h /= 2;
    }
    return p;
}

static int max_size_override = 0;

void tex_set_max_size_for_test(int side)
{
    max_size_override = side;
}

int tex_max_size(void)
{
    if (max_size_override > 0)
        return max_size_override;
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    // A driver that does not say gets the least GL 1.1 promises.
    return side >= 64 ? side : 64;
}

// Skips the levels the driver cannot take, as the detail setting skips
// them, so a picture larger than the driver's limit still shows.
static const unsigned char* fit_driver(const unsigned char* p, int* w, int* h, int channels)
{
    const int side = tex_max_size();
    while ((*w > side || *h > side) && (*w > 1 || *h > 1)) {
        p += img_level_bytes(*w, *h, channels);
        *w = *w > 1 ? *w / 2 : 1;
        *h = *h > 1 ? *h / 2 : 1;
    }
    return p;
}

unsigned tex_create_reduced(const unsigned char* pixels, int width, int height, int channels,
                            int drop)
{
    const int hrepeat = (width & TEX_REPEAT) != 0, vrepeat = (height & TEX_REPEAT) != 0;
    int w = width & (TEX_REPEAT - 1), h = height & (TEX_REPEAT - 1);
    if (!pixels || !img_size_ok(w, h))
        return 0;
    unsigned char* resampled = resample_pow2(pixels, w, h, channels, &w, &h);
    const unsigned char* p = skip_levels(resampled ? resampled : pixels, &w, &h, channels, drop);
    p = fit_driver(p, &w, &h, channels);
    unsigned id = tex_upload(p, w, h, channels, hrepeat, vrepeat);
    free(resampled);
    return id;
}

unsigned tex_create(const unsigned char* pixels, int width, int height, int channels)
{
    return tex_create_reduced(pixels, width, height, channels, 0);
}

unsigned char* tex_reduce_image(unsigned char* pixels, int* width, int* height, int channels,
                                int drop)
{
    int w = *width, h = *height;
    const unsigned char* p = skip_levels(pixels, &w, &h, channels, drop);
    unsigned char* out = pixels;
    if (p != pixels) {
        const size_t bytes = img_chain_bytes(w, h, channels);
        out = (unsigned char*)util_xmalloc(bytes);
        memcpy(out, p, bytes);
        free(pixels);
    }
    unsigned char* resampled = resample_pow2(out, w, h, channels, &w, &h);
    if (resampled) {
        free(out);
        out = resampled;
    }
    *width = w;
    *height = h;
    return out;
}
