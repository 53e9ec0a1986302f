// Loading bitmap fonts: glyph boxes from the marker pixels of the image.
#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include "foundation/font.h"
#include "foundation/image.h"
#include "foundation/texture.h"

bitmap_font font_text;
bitmap_font font_numbers;
bitmap_font font_numbers_condensed;

// In line heights; every code starts with it and keeps it unless font_load gives that code a
// glyph.
static const float no_glyph_advance = 2.0f / 3.0f;

// Forgets the texture and pixels without releasing them, so whoever owns them must have released
// them first, as font_free does.
static void font_clear(bitmap_font* font)
{
    font->texture = 0;
    font->pixels = nullptr;
    font->width = font->height = 0;
    for (int c = 0; c < 256; c++)
        font->glyphs[c] = font_glyph{0, 0, 0, 0, no_glyph_advance};
}

void font_free(bitmap_font* font)
{
    if (font->texture) {
        GLuint id = font->texture;
        glDeleteTextures(1, &id);
    }
    free(font->pixels);
    font_clear(font);
}

// Overwrites the record through font_clear, so a font loaded before must go through font_free
// first or its texture and pixels leak.
void font_load(bitmap_font* font, const char* image_name, const char* characters)
{
    font_clear(font);
    unsigned char* p;
    int w, h;
    if (!img_read_rgba(image_name, &p, &w, &h))
        return;
    // A copy, because the clearing pass below overwrites the pixel at (0, 0) while is_marker still
    // compares against this colour.
    unsigned char marker[4];
    memcpy(marker, p, 4);
    auto is_marker = [&](int x, int y) {
        return memcmp(p + ((size_t)y * w + x) * 4, marker, 4) == 0;
    };
    auto next_band = [&](int after) {
        for (int y = after + 1; y < h; y++)
            if (is_marker(0, y))
                return y;
        return h;
    };
    auto next_boundary = [&](int row, int after) {
        for (int x = after + 1; x < w; x++)
            if (is_marker(x, row))
                return x;
        return w;
    };

    int top = 0, bottom = next_band(0);
    int left = 0, right = next_boundary(0, 0);
    for (const unsigned char* c = (const unsigned char*)characters; *c; c++) {
        // The last box of a band ends at w, so left reaching w means no box remains. With w 64 and
        // markers at 0, 20 and 45 the boxes are 0-20, 20-45 and 45-64, and the fourth character
        // opens the next band.
        if (left >= w) {
            // The band is used up: the next one, or the top band again.
            top = bottom >= h ? 0 : bottom;
            bottom = next_band(top);
            left = 0;
            right = next_boundary(top, 0);
        }
        font_glyph& g = font->glyphs[*c];
        g.left = (float)left / (float)w;
        g.top = (float)top / (float)h;
        g.right = (float)right / (float)w;
        g.bottom = (float)bottom / (float)h;
        // A box 12 pixels wide in a band 16 high advances 0.75. The divisor is at least 1, since
        // next_band searches below top and otherwise gives h.
        g.advance = (float)(right - left) / (float)(bottom - top);
        left = right;
        right = right < w ? next_boundary(top, right) : w;
    }
    // The blank has no box in the images loaded here, so it borrows the width of '-'. In the digit
    // fonts '-' has none either, and both stay at no_glyph_advance.
    font->glyphs[(unsigned char)' '].advance = font->glyphs[(unsigned char)'-'].advance;

    // The markers must not show: white of alpha 0 in every marker row.
    static const unsigned char clear[4] = {255, 255, 255, 0};
    for (int y = 0; y < h; y++) {
        if (y != 0 && !is_marker(0, y))
            continue;
        for (int x = w - 1; x >= 0; x--)
            if (is_marker(x, y))
                memcpy(p + ((size_t)y * w + x) * 4, clear, 4);
    }
    // The chain that came with the image was averaged with the markers still in it, so the smaller
    // levels are built again from the cleaned base.
    img_mip_chain(p, w, h, 4, 0);
    font->pixels = p;
    font->width = w;
    font->height = h;
}

void font_load_all(void)
{
    char chars[95];
    for (int c = 33; c <= 126; c++)
        chars[c - 33] = (char)c;
    chars[94] = 0;
    font_free(&font_text);
    font_load(&font_text, "@font.png", chars);
    // The text font is drawn from its texture, so its pixels go after the upload; the digit fonts
    // keep theirs and get no texture.
    if (font_text.pixels) {
        font_text.texture = tex_create(font_text.pixels, font_text.width, font_text.height, 4);
        free(font_text.pixels);
        font_text.pixels = nullptr;
    }
    font_free(&font_numbers);
    font_load(&font_numbers, "@numbers.png", "0123456789");
    font_free(&font_numbers_condensed);
    font_load(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
}
