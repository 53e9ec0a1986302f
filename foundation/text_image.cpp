// Drawing digits into a CPU image (the number plates).
#include <cmath>
#include "foundation/font.h"

// Rounds halves upward, also below zero, where a plain cast would cut toward zero: -0.75 gives -1,
// not 0.
static int px_round(float v)
{
    return (int)std::floor(v + 0.5f);
}

struct glyph_rect {
    int x0, y0, x1, y1;
};

// Scales the glyph's texture fractions to pixel edges. The right and bottom edges are exclusive,
// so x1 - x0 is the width.
static glyph_rect glyph_pixels(const bitmap_font* font, unsigned char c)
{
    const font_glyph& g = font->glyphs[c];
    return glyph_rect{px_round(g.left * font->width), px_round(g.top * font->height),
                      px_round(g.right * font->width), px_round(g.bottom * font->height)};
}

static void measure(const bitmap_font* font, const char* text, int* width, int* height)
{
    int w = 0, h = 0;
    for (const unsigned char* c = (const unsigned char*)text; *c; c++) {
        glyph_rect r = glyph_pixels(font, *c);
        w += r.x1 - r.x0;
        if (r.y1 - r.y0 > h)
            h = r.y1 - r.y0;
    }
    *width = w;
    *height = h;
}

void text_draw_into_image(unsigned char* image, int width, int height, float red, float green,
                          float blue, float alpha, const char* text)
{
    const bitmap_font* font = &font_numbers;
    if (!font->pixels || !image || !text)
        return;
    int tw, th;
    measure(font, text, &tw, &th);
    // The text may exceed the image by an eighth before the condensed font is tried. At width 64
    // the limit is 72: a text of 72 pixels keeps the normal font, 73 switches. The new font needs
    // a new measure, as the centring below uses its size.
    if (9 * width / 8 < tw && font_numbers_condensed.pixels) {
        font = &font_numbers_condensed;
        measure(font, text, &tw, &th);
    }
    const float colour[3] = {red, green, blue};
    // Oversized text gives a negative start; the range checks in the loops then clip it on both
    // sides.
    int pen_x = width / 2 - tw / 2;
    const int pen_y = height / 2 - th / 2;
    for (const unsigned char* c = (const unsigned char*)text; *c; c++) {
        const glyph_rect r = glyph_pixels(font, *c);
        for (int gy = r.y0; gy < r.y1; gy++) {
            const int y = pen_y + (gy - r.y0);
            if (y < 0 || y >= height || gy < 0 || gy >= font->height)
                continue;
            for (int gx = r.x0; gx < r.x1; gx++) {
                const int x = pen_x + (gx - r.x0);
                if (x < 0 || x >= width || gx < 0 || gx >= font->width)
                    continue;
                const unsigned char* s = font->pixels + ((size_t)gy * font->width + gx) * 4;
                unsigned char* d = image + ((size_t)y * width + x) * 4;
                // Glyph alpha scales the requested alpha, and the glyph's own colour is tinted by
                // the requested one.
                const float a = s[3] / 255.0f * alpha;
                for (int k = 0; k < 3; k++)
                    d[k] = (unsigned char)px_round(
                        ((d[k] / 255.0f) * (1.0f - a) + (s[k] / 255.0f) * colour[k] * a) * 255.0f);
                // Alpha is blended with the same factors as colour: a = 0.5 over an opaque pixel
                // gives 0.25 + 0.5 = 0.75, stored as 191.
                d[3] = (unsigned char)px_round((a * a + (d[3] / 255.0f) * (1.0f - a)) * 255.0f);
            }
        }
        pen_x += r.x1 - r.x0;
    }
}
