// Textures made from text: the bikes' number plates.
#include <cstdlib>
#include <cstring>
#include "foundation/font.h"
#include "foundation/image.h"
#include "foundation/texture.h"
#include "foundation/util_alloc.h"

unsigned tex_from_text(const char* text, int width, int height, const unsigned char white[3],
                       const unsigned char black[3])
{
    const int hrepeat = (width & TEX_REPEAT) != 0, vrepeat = (height & TEX_REPEAT) != 0;
    const int w = width & (TEX_REPEAT - 1), h = height & (TEX_REPEAT - 1);
    if (!img_size_ok(w, h))
        return 0;
    // Room for the whole chain, since img_mip_chain writes the smaller levels behind the base.
    unsigned char* p = (unsigned char*)util_xmalloc(img_chain_bytes(w, h, 4));
    const size_t n = (size_t)w * h;
    for (size_t i = 0; i < n; i++) {
        p[4 * i + 0] = p[4 * i + 1] = p[4 * i + 2] = 255;
        p[4 * i + 3] = 0;
    }
    text_draw_into_image(p, w, h, 1.0f, 1.0f, 1.0f, 1.0f, text ? text : "");
    // Maps each channel linearly from 0..255 to black..white: with black 10 and white 210, a drawn
    // 51 becomes 10 + 200 * 51 / 255 = 50. Alpha stays as the drawing left it.
    for (size_t i = 0; i < n; i++)
        for (int k = 0; k < 3; k++)
            p[4 * i + k] = (unsigned char)(black[k] + (white[k] - black[k]) * p[4 * i + k] / 255);
    // Built after the recolouring, so the smaller levels derive from the final colours, and before
    // the border is cleared, as clearing first would blend the transparent edge into them.
    img_mip_chain(p, w, h, 4, 0);

    // Clear the border of every level, so the plate fades out at its edge.
    static const unsigned char clear[4] = {255, 255, 255, 0};
    unsigned char* level = p;
    int lw = w, lh = h;
    // From 2x2 down each pixel is a border pixel, so those levels become fully transparent.
    for (;;) {
        for (int x = 0; x < lw; x++) {
            memcpy(level + (size_t)x * 4, clear, 4);
            memcpy(level + ((size_t)(lh - 1) * lw + x) * 4, clear, 4);
        }
        for (int y = 0; y < lh; y++) {
            memcpy(level + (size_t)y * lw * 4, clear, 4);
            memcpy(level + ((size_t)y * lw + lw - 1) * 4, clear, 4);
        }
        level += img_level_bytes(lw, lh, 4);
        if (lw == 1 && lh == 1)
            break;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    const unsigned id = tex_upload(p, w, h, 4, hrepeat, vrepeat);
    free(p);
    return id;
}
