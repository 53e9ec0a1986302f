#pragma once
// Bitmap fonts cut out of font images by marker pixels, and text drawing.
//
// Font image: the pixel at (0, 0) gives the marker colour. Marker pixels in
// column 0 start the glyph bands (the first at row 0); in the first row of
// each band they mark the glyph boundaries (the first glyph starts at column
// 0, the last ends at the right edge). Glyphs go to the font's characters in
// order, band after band.
//
// On screen, text is one unit high in the current model-view space, drawn
// from the pen at the origin; a line feed moves one unit down.

struct font_glyph {
    float left, top, right, bottom; // image fractions; top is the upper edge
    float advance;                  // in line heights
};

struct bitmap_font {
    unsigned texture;      // GL texture of the text font, 0 when none
    unsigned char* pixels; // RGBA with MIP chain (digit fonts), or null
    int width, height;
    font_glyph glyphs[256]; // by unsigned character code
};

// The text font ("@font.png", codes 33 to 126) and the two digit fonts
// ("@numbers.png", "@numbers-condensed.png").
extern bitmap_font font_text;
extern bitmap_font font_numbers;
extern bitmap_font font_numbers_condensed;

void font_load_all(void);
// Fills the record (glyphs and pixels) from the image; an unreadable image
// leaves it empty.
void font_load(bitmap_font* font, const char* image_name, const char* characters);
// Releases the record's texture and pixels and empties it.
void font_free(bitmap_font* font);

// Width of the text's last line in line heights (text font).
float text_width(const char* text);
float font_text_width(const bitmap_font* font, const char* text);

void text_draw_rgba(float red, float green, float blue, float alpha, const char* text);
void text_draw(const char* text);
void text_draw_shadow(float red, float green, float blue, float alpha, const char* text);
void text_draw_white_shadow(const char* text);
void text_draw_centered(float red, float green, float blue, float alpha, float x0, float x1,
                        const char* text);
void text_draw_centered_shadow(float red, float green, float blue, float alpha, float x0, float x1,
                               const char* text);
void text_draw_right_shadow(float red, float green, float blue, float alpha, float x,
                            const char* text);

// Draws the text centred into an RGBA image with the digit font (the
// condensed one when the text is too wide); colour and alpha are 0..1.
void text_draw_into_image(unsigned char* image, int width, int height, float red, float green,
                          float blue, float alpha, const char* text);
