/*
 * Shapes and text are turned into per-pixel coverage and blended into one float canvas, which is
 * converted to bytes at the end. The geometric shapes each supply a bounding box and an inside
 * test to the canvas's fill, which samples the test and hands the covered share to blend. Text
 * takes a second path: a FreeType face renders each character into a coverage bitmap, whose values
 * go to the same blend. Blending is source-over, so later drawing covers earlier drawing and the
 * order of calls matters.
 */
#pragma once
// Small drawing kit for the data tools: an RGBA canvas with anti-aliased
// shapes (4 by 4 samples per pixel) and FreeType text. Header-only: each tool
// is one executable.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace rv_draw {

struct rgba {
    float r, g, b, a; // 0..1, straight alpha
};

inline rgba rgb(int r, int g, int b, float a = 1.0f)
{
    // Only the colour channels are scaled from 0..255; alpha is passed through and must already be
    // 0..1.
    return rgba{r / 255.0f, g / 255.0f, b / 255.0f, a};
}

struct canvas {
    int w = 0, h = 0;
    // Row by row from the top, always w * h entries.
    std::vector<rgba> px;

    canvas(int width, int height, rgba fill = {0, 0, 0, 0}) : w(width), h(height), px((size_t)width * height, fill) {}

    // No bounds check: the caller must keep x in 0..w-1 and y in 0..h-1, as blend does before
    // calling it.
    rgba& at(int x, int y) { return px[(size_t)y * w + x]; }
    const rgba& at(int x, int y) const { return px[(size_t)y * w + x]; }

    // Source-over of colour c with coverage k (0..1) at one pixel.
    void blend(int x, int y, rgba c, float k)
    {
        // Clipping here lets text and shapes run over the canvas edge.
        if (x < 0 || y < 0 || x >= w || y >= h || k <= 0.0f)
            return;
        rgba& d = at(x, y);
        const float sa = c.a * k;
        // Colours are stored unmultiplied, so the weighted sum below is divided by the resulting
        // alpha. Half coverage of opaque red over opaque black gives sa 0.5, oa 1 and red 0.5;
        // over a fully transparent pixel oa is 0.5 and red stays 1, so soft edges do not darken.
        const float oa = sa + d.a * (1.0f - sa);
        // Both source and destination are fully transparent, and the division below would be by
        // zero.
        if (oa <= 0.0f) {
            d = rgba{c.r, c.g, c.b, 0.0f};
            return;
        }
        d.r = (c.r * sa + d.r * d.a * (1.0f - sa)) / oa;
        d.g = (c.g * sa + d.g * d.a * (1.0f - sa)) / oa;
        d.b = (c.b * sa + d.b * d.a * (1.0f - sa)) / oa;
        d.a = oa;
    }

    // Fills the shape `inside(x, y)` (pixel coordinates, y down) within the
    // box, coloured by `colour(x, y)`.
    void fill(float x0, float y0, float x1, float y1, const std::function<bool(float, float)>& inside,
              const std::function<rgba(float, float)>& colour)
    {
        // The box is widened to whole pixels and cut to the canvas; a box wholly outside leaves
        // the loops empty. It must enclose the shape, since nothing beyond it is sampled.
        const int ix0 = std::max(0, (int)std::floor(x0)), iy0 = std::max(0, (int)std::floor(y0));
        const int ix1 = std::min(w - 1, (int)std::ceil(x1)), iy1 = std::min(h - 1, (int)std::ceil(y1));
        for (int y = iy0; y <= iy1; y++)
            for (int x = ix0; x <= ix1; x++) {
                int n = 0;
                // Samples sit at 0.125, 0.375, 0.625 and 0.875 in each direction. Eight hits of 16
                // give a coverage of 0.5.
                for (int sy = 0; sy < 4; sy++)
                    for (int sx = 0; sx < 4; sx++)
                        n += inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f);
                // The colour is taken once, at the pixel centre, even when the centre itself lies
                // outside the shape.
                if (n)
                    blend(x, y, colour(x + 0.5f, y + 0.5f), n / 16.0f);
            }
    }

    void fill(float x0, float y0, float x1, float y1, const std::function<bool(float, float)>& inside, rgba c)
    {
        fill(x0, y0, x1, y1, inside, [c](float, float) { return c; });
    }

    void disc(float cx, float cy, float r, rgba c)
    {
        fill(cx - r, cy - r, cx + r, cy + r,
             [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, c);
    }

    void ring(float cx, float cy, float r0, float r1, rgba c)
    {
        fill(cx - r1, cy - r1, cx + r1, cy + r1,
             [=](float x, float y) {
                 // Squared distances are compared, which saves a square root per sample.
                 const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                 return d >= r0 * r0 && d <= r1 * r1;
             },
             c);
    }

    // Band between radii r0 and r1 over the angles a0..a1 (radians, 0 up,
    // growing clockwise on screen).
    void arc(float cx, float cy, float r0, float r1, float a0, float a1, rgba c)
    {
        fill(cx - r1, cy - r1, cx + r1, cy + r1,
             [=](float x, float y) {
                 const float dx = x - cx, dy = y - cy;
                 const float d = dx * dx + dy * dy;
                 if (d < r0 * r0 || d > r1 * r1)
                     return false;
                 // With y down, a point straight above gives atan2(0, 1) = 0 and one to the right
                 // gives pi/2. The result runs from -pi to pi, so a0 and a1 must lie in that range
                 // with a0 <= a1; a band crossing straight down takes two calls.
                 const float a = std::atan2(dx, -dy);
                 return a >= a0 && a <= a1;
             },
             c);
    }

    // Segment of half width r with round ends.
    void line(float xa, float ya, float xb, float yb, float r, rgba c)
    {
        const float dx = xb - xa, dy = yb - ya, len2 = dx * dx + dy * dy;
        fill(std::min(xa, xb) - r, std::min(ya, yb) - r, std::max(xa, xb) + r, std::max(ya, yb) + r,
             [=](float x, float y) {
                 // t is the position of the nearest point on the segment, 0 at the first end and 1
                 // at the second. Clamping it produces the round ends, and a segment of zero
                 // length becomes a disc.
                 float t = len2 > 0 ? ((x - xa) * dx + (y - ya) * dy) / len2 : 0.0f;
                 t = std::clamp(t, 0.0f, 1.0f);
                 const float ex = xa + t * dx - x, ey = ya + t * dy - y;
                 return ex * ex + ey * ey <= r * r;
             },
             c);
    }

    void polygon(const std::vector<std::pair<float, float>>& pts, rgba c)
    {
        // Starting inverted means that an empty point list leaves an empty box, so the inside test
        // is never run on it.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (auto& p : pts) {
            x0 = std::min(x0, p.first);
            y0 = std::min(y0, p.second);
            x1 = std::max(x1, p.first);
            y1 = std::max(y1, p.second);
        }
        fill(x0, y0, x1, y1,
             [&](float x, float y) {
                 bool in = false;
                 // Even-odd rule: each edge crossed to the right of the sample flips the state. j
                 // starts at the last point, which closes the outline without repeating the first
                 // one.
                 for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                     const auto& a = pts[i];
                     const auto& b = pts[j];
                     // This first test also rules out horizontal edges, so the division below
                     // never has a zero divisor.
                     if ((a.second > y) != (b.second > y) &&
                         x < (b.first - a.first) * (y - a.second) / (b.second - a.second) + a.first)
                         in = !in;
                 }
                 return in;
             },
             c);
    }

    void round_rect(float x0, float y0, float x1, float y1, float r, rgba c)
    {
        fill(x0, y0, x1, y1,
             [=](float x, float y) {
                 if (x < x0 || x > x1 || y < y0 || y > y1)
                     return false;
                 // The nearest point of the rectangle shrunk by r; a distance within r rounds only
                 // the corners. r must not exceed half the shorter side, or the clamp bounds
                 // cross.
                 const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
                 return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
             },
             c);
    }

    // 8-bit samples: 4 channels, 3 (RGB, alpha dropped) or the rows as they are.
    std::vector<unsigned char> bytes(int channels) const
    {
        std::vector<unsigned char> out((size_t)w * h * channels);
        for (size_t i = 0; i < px.size(); i++) {
            const rgba& p = px[i];
            // Channels are emitted in this order, so the count passed in must not exceed 4.
            const float v[4] = {p.r, p.g, p.b, p.a};
            for (int c = 0; c < channels; c++)
                out[i * channels + c] = (unsigned char)std::lround(std::clamp(v[c], 0.0f, 1.0f) * 255.0f);
        }
        return out;
    }
};

// A coverage bitmap (0..255 per pixel) with its origin: pixel (0, 0) of the
// bitmap lies at (left, -top) from the pen on the baseline.
struct coverage {
    int w = 0, h = 0, left = 0, top = 0;
    float advance = 0; // pixels, unrounded
    std::vector<unsigned char> a;
    unsigned char get(int x, int y) const
    {
        // Zero outside the bitmap lets dilate read past the edges.
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : a[(size_t)y * w + x];
    }
};

struct font {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;

    font(const std::string& path, int pixel_size, float x_scale = 1.0f)
    {
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path.c_str(), 0, &face)) {
            // Failure ends the program, so a constructed font always has a loaded face.
            fprintf(stderr, "Can't load font %s\n", path.c_str());
            exit(1);
        }
        set_size(pixel_size, x_scale);
    }
    ~font()
    {
        // The face belongs to the library and has to be released first.
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
    // A copy would release the same FreeType handles twice.
    font(const font&) = delete;
    font& operator=(const font&) = delete;

    void set_size(int pixel_size, float x_scale = 1.0f)
    {
        FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixel_size);
        // 16.16 fixed point: an x_scale of 0.5 becomes 32768, while the height keeps 0x10000, or
        // 1.0. The transform stays on the face and also stretches the advances of glyphs loaded
        // later.
        FT_Matrix m = {(FT_Fixed)std::lround(x_scale * 65536.0f), 0, 0, 0x10000};
        FT_Set_Transform(face, &m, nullptr);
    }
    // FreeType's size metrics are in 1/64 pixel, so 640 means 10 pixels.
    float ascender() const { return face->size->metrics.ascender / 64.0f; }
    float descender() const { return face->size->metrics.descender / 64.0f; }

    coverage glyph(unsigned code) const
    {
        coverage g;
        // A character that fails to load yields an empty bitmap with zero advance, so text skips
        // it.
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING))
            return g;
        const FT_GlyphSlot s = face->glyph;
        g.w = (int)s->bitmap.width;
        g.h = (int)s->bitmap.rows;
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.advance = s->advance.x / 64.0f;
        // The pixels are copied because the face's glyph slot is overwritten by the next load.
        g.a.resize((size_t)g.w * g.h);
        // Source rows are pitch bytes apart, which may differ from the width; the copy is tightly
        // packed.
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++)
                g.a[(size_t)y * g.w + x] = s->bitmap.buffer[y * s->bitmap.pitch + x];
        return g;
    }

    float text_width(const std::string& text) const
    {
        float x = 0;
        // Each byte is taken as one character code, 0..255, here and in draw; no multi-byte
        // decoding or kerning takes place.
        for (unsigned char c : text)
            x += glyph(c).advance;
        return x;
    }

    // Draws the text with its baseline at y, starting at x.
    void draw(canvas& cv, float x, float y, const std::string& text, rgba c) const
    {
        for (unsigned char ch : text) {
            coverage g = glyph(ch);
            // Only the bitmap position is rounded; the pen x keeps its fraction, so errors do not
            // add up. Advances of 10.4 from 0 place the origins at 0, 10 and 21.
            const int ox = (int)std::lround(x) + g.left, oy = (int)std::lround(y) - g.top;
            for (int gy = 0; gy < g.h; gy++)
                for (int gx = 0; gx < g.w; gx++)
                    cv.blend(ox + gx, oy + gy, c, g.get(gx, gy) / 255.0f);
            x += g.advance;
        }
    }

    void draw_centered(canvas& cv, float cx, float y, const std::string& text, rgba c) const
    {
        draw(cv, cx - text_width(text) / 2.0f, y, text, c);
    }
};

// The coverage grown by a disc of radius r (for outlines).
inline coverage dilate(const coverage& g, int r)
{
    coverage o;
    // The bitmap gains r pixels on every side. left falls and top rises by r, since top counts
    // upwards, so the result stays aligned with the original glyph at the same pen position.
    o.w = g.w + 2 * r;
    o.h = g.h + 2 * r;
    o.left = g.left - r;
    o.top = g.top + r;
    o.advance = g.advance;
    o.a.assign((size_t)o.w * o.h, 0);
    for (int y = 0; y < o.h; y++)
        for (int x = 0; x < o.w; x++) {
            int m = 0;
            for (int dy = -r; dy <= r; dy++)
                for (int dx = -r; dx <= r; dx++) {
                    // The extra r makes small discs rounder: for r = 2 the limit is 6, so offset
                    // (2, 1) with 5 counts and (2, 2) with 8 does not.
                    if (dx * dx + dy * dy > r * r + r)
                        continue;
                    // Output pixel (x, y) corresponds to (x - r, y - r) in the source. Taking the
                    // maximum keeps the soft edge values of the glyph.
                    m = std::max(m, (int)g.get(x - r + dx, y - r + dy));
                }
            o.a[(size_t)y * o.w + x] = (unsigned char)m;
        }
    return o;
}

} // namespace rv_draw
