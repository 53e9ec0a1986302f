// Text width and on-screen text: textured quads one unit high.
#include <GL/gl.h>
#include <cmath>
#include "foundation/font.h"

// Stops lie every eight space widths, and a tab always moves on to the next one. With a space
// advance of 0.5 they are 4 apart: x = 5 goes to 8, and x = 4, already on a stop, also goes to 8.
static float tab_stop(const bitmap_font* font, float x)
{
    const float tab = 8.0f * font->glyphs[(unsigned char)' '].advance;
    // Avoids dividing by zero when the space has no advance; the tab then takes no room.
    if (!(tab > 0.0f))
        return x;
    return (std::floor(x / tab) + 1.0f) * tab;
}

// Follows the same pen rules as text_draw_rgba, so the two must change together. A line break
// restarts x, so the result is the width of the text after the last break.
float font_text_width(const bitmap_font* font, const char* text)
{
    float x = 0.0f;
    for (const unsigned char* c = (const unsigned char*)text; *c; c++) {
        if (*c == '\t')
            x = tab_stop(font, x);
        else if (*c == '\r' || *c == '\n')
            x = 0.0f;
        else
            x += font->glyphs[*c].advance;
    }
    return x;
}

float text_width(const char* text)
{
    return font_text_width(&font_text, text);
}

void text_draw_rgba(float red, float green, float blue, float alpha, const char* text)
{
    const bitmap_font* font = &font_text;
    if (!font->texture)
        return;
    // Blending, texturing, the bound texture and the colour stay set after the call.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glColor4f(red, green, blue, alpha);
    glBegin(GL_QUADS);
    float x = 0.0f, y = 0.0f;
    // Reading bytes as unsigned keeps characters above 127 from becoming negative glyph indexes.
    for (const unsigned char* c = (const unsigned char*)text; *c; c++) {
        if (*c == '\t') {
            x = tab_stop(font, x);
        } else if (*c == '\n') {
            x = 0.0f;
            // Lines are one unit high and y points up, so further lines go below zero.
            y -= 1.0f;
        } else if (*c == '\r') {
            x = 0.0f;
        } else {
            const font_glyph& g = font->glyphs[*c];
            // A character without a glyph advances and shows nothing.
            if (*c != ' ' && g.right > g.left) {
                glTexCoord2f(g.left, g.bottom);
                glVertex2f(x, y);
                glTexCoord2f(g.right, g.bottom);
                glVertex2f(x + g.advance, y);
                glTexCoord2f(g.right, g.top);
                glVertex2f(x + g.advance, y + 1.0f);
                glTexCoord2f(g.left, g.top);
                glVertex2f(x, y + 1.0f);
            }
            x += g.advance;
        }
    }
    glEnd();
}

void text_draw(const char* text)
{
    text_draw_rgba(1.0f, 1.0f, 1.0f, 1.0f, text);
}

void text_draw_shadow(float red, float green, float blue, float alpha, const char* text)
{
    glPushMatrix();
    glTranslatef(1.0f / 16.0f, -1.0f / 16.0f, 0.0f);
    // The shadow is drawn first so that the text blends over it. It sits a sixteenth of the text
    // height to the right and down, at half the text's alpha.
    text_draw_rgba(0.0f, 0.0f, 0.0f, alpha * 0.5f, text);
    glPopMatrix();
    text_draw_rgba(red, green, blue, alpha, text);
}

void text_draw_white_shadow(const char* text)
{
    text_draw_shadow(1.0f, 1.0f, 1.0f, 1.0f, text);
}

void text_draw_centered(float red, float green, float blue, float alpha, float x0, float x1,
                        const char* text)
{
    const float w = text_width(text);
    glPushMatrix();
    // For a span of 0 to 10 and a width of 4 the text starts at 3. Text wider than the span gets a
    // negative offset and overhangs both ends equally.
    glTranslatef(x0 + ((x1 - x0) - w) / 2.0f, 0.0f, 0.0f);
    text_draw_rgba(red, green, blue, alpha, text);
    glPopMatrix();
}

void text_draw_centered_shadow(float red, float green, float blue, float alpha, float x0, float x1,
                               const char* text)
{
    const float w = text_width(text);
    glPushMatrix();
    glTranslatef(x0 + ((x1 - x0) - w) / 2.0f, 0.0f, 0.0f);
    text_draw_shadow(red, green, blue, alpha, text);
    glPopMatrix();
}

void text_draw_right_shadow(float red, float green, float blue, float alpha, float x,
                            const char* text)
{
    const float w = text_width(text);
    glPushMatrix();
    // The text itself ends at x; its shadow reaches a sixteenth of a unit further.
    glTranslatef(x - w, 0.0f, 0.0f);
    text_draw_shadow(red, green, blue, alpha, text);
    glPopMatrix();
}
