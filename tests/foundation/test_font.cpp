// Bitmap fonts: glyph boxes from marker pixels, text widths, digits drawn
// into images, the default fonts from the base archive, and text on screen.
#include <GL/gl.h>

#include <cmath>

#include "foundation/font.h"
#include "foundation/image_test_util.h"
#include "foundation/texture.h"
#include "platform/volp_test_window.h"

using namespace image_test;

namespace {

const unsigned char M[4] = {255, 0, 255, 255}; // marker colour

struct rgba_image {
    int w, h;
    std::vector<unsigned char> p;
    rgba_image(int w_, int h_) : w(w_), h(h_), p((size_t)w_ * h_ * 4, 0) {}
    unsigned char* at(int x, int y) { return &p[((size_t)y * w + x) * 4]; }
    void set(int x, int y, const unsigned char c[4]) { memcpy(at(x, y), c, 4); }
};

struct Font : image_sandbox {
    std::string data(const std::string& name) const { return box.user + name; }
    void save(const std::string& name, const rgba_image& im)
    {
        ASSERT_TRUE(img_write_png(data(name).c_str(), im.p.data(), im.w, im.h, 4, 8, nullptr, 0));
    }
    void TearDown() override
    {
        font_free(&font_numbers);
        font_free(&font_numbers_condensed);
    }
};

// A 20 by 8 text font of two bands: glyphs [0,5) [5,12) [12,20) in rows
// 0..3, then [0,8) [8,20) in rows 4..7.
rgba_image two_band_font()
{
    rgba_image im(20, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 20; x++) {
            const unsigned char c[4] = {(unsigned char)(x * 10), (unsigned char)(y * 30), 7, 200};
            im.set(x, y, c);
        }
    for (int x : {0, 5, 12})
        im.set(x, 0, M);
    for (int x : {0, 8})
        im.set(x, 4, M);
    im.set(3, 2, M); // marker colour outside the marker rows is a plain pixel
    return im;
}

} // namespace

TEST_F(Font, GlyphBoxesFromMarkers)
{
    save("two.png", two_band_font());
    bitmap_font f;
    font_load(&f, "@two.png", "AB-CDE");
    ASSERT_NE(f.pixels, nullptr);
    struct {
        char c;
        float l, t, r, b, adv;
    } want[] = {
        {'A', 0, 0, 5, 4, 5 / 4.f},  {'B', 5, 0, 12, 4, 7 / 4.f}, {'-', 12, 0, 20, 4, 2},
        {'C', 0, 4, 8, 8, 2},        {'D', 8, 4, 20, 8, 3},       {'E', 0, 0, 5, 4, 5 / 4.f}, // back to the top band
    };
    for (auto& g : want) {
        const font_glyph& fg = f.glyphs[(unsigned char)g.c];
        EXPECT_FLOAT_EQ(fg.left, g.l / 20) << g.c;
        EXPECT_FLOAT_EQ(fg.top, g.t / 8) << g.c;
        EXPECT_FLOAT_EQ(fg.right, g.r / 20) << g.c;
        EXPECT_FLOAT_EQ(fg.bottom, g.b / 8) << g.c;
        EXPECT_FLOAT_EQ(fg.advance, g.adv) << g.c;
    }
    EXPECT_FLOAT_EQ(f.glyphs[(unsigned char)' '].advance, 2.0f); // that of "-"
    EXPECT_FLOAT_EQ(f.glyphs[(unsigned char)'x'].advance, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(f.glyphs[200].advance, 2.0f / 3.0f);
    EXPECT_EQ(f.glyphs[200].right, 0.0f);
    // The markers are gone (white, alpha 0); other pixels stay.
    auto pix = [&](int x, int y) { return f.pixels + ((size_t)y * 20 + x) * 4; };
    const unsigned char clear[4] = {255, 255, 255, 0};
    for (auto xy : {std::pair{0, 0}, {5, 0}, {12, 0}, {0, 4}, {8, 4}})
        EXPECT_EQ(0, memcmp(pix(xy.first, xy.second), clear, 4)) << xy.first << "," << xy.second;
    EXPECT_EQ(0, memcmp(pix(3, 2), M, 4));
    EXPECT_EQ(pix(1, 0)[3], 200);
    font_free(&f);

    // An image that cannot be read leaves the font empty.
    font_load(&f, "@missing.png", "AB");
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_FLOAT_EQ(f.glyphs[(unsigned char)'A'].advance, 2.0f / 3.0f);
}

TEST_F(Font, TextWidthAndTabStops)
{
    save("two.png", two_band_font());
    bitmap_font f;
    font_load(&f, "@two.png", "AB-CD");
    // Advances: A 1.25, B 1.75, "-" and space 2, C 2, D 3; tab stops every 16.
    struct {
        const char* text;
        float width;
    } cases[] = {
        {"", 0},
        {"A", 1.25f},
        {"AB CD", 10},
        {"A\tB", 16 + 1.75f},      // the next stop above A's end
        {"\t", 16},                // strictly above the pen, even at 0
        {"DDDDD\tA", 16 + 1.25f},  // 15 is below the stop at 16
        {"CCCCCCCC\t", 32},        // on a stop: the next one
        {"DDDDDA\t", 32},          // 16.25: the next stop is 32
        {"A\t\tB", 32 + 1.75f},
        {"AB\n", 0},               // a line feed starts the line again
        {"CCCC\rA", 1.25f},
        {"A\nDD", 6},              // the last line's width
        {"x", 2.0f / 3},           // no glyph: 2/3
        {"\xc3\xa9", 4.0f / 3},    // UTF-8 bytes are characters without glyphs
        {"\x80\xff", 4.0f / 3},
    };
    for (auto& c : cases)
        EXPECT_FLOAT_EQ(font_text_width(&f, c.text), c.width) << '"' << c.text << '"';
    font_free(&f);
}

namespace {

// A one-band digit font: glyphs of gw by 4 pixels, each pixel's colour and
// alpha from its position so that every copied pixel is recognisable.
rgba_image digit_font(int gw, unsigned seed)
{
    rgba_image im(gw * 10, 4);
    std::vector<unsigned char> v = pattern(im.p.size(), seed);
    im.p = v;
    for (int i = 0; i < gw * 10 * 4; i++) {
        im.p[i * 4 + 1] |= 1; // never the marker colour
        if (i % 7 == 0)
            im.p[i * 4 + 3] = 0;
    }
    for (int d = 0; d < 10; d++)
        im.set(d * gw, 0, M);
    return im;
}

// The number-plate blend, written out from its definition.
void expect_plate(const rgba_image& before, const unsigned char* after, const bitmap_font& f, const char* text,
                  int pen_x, int pen_y, const float colour[4])
{
    rgba_image want = before;
    for (const char* c = text; *c; c++) {
        const font_glyph& g = f.glyphs[(unsigned char)*c];
        const int x0 = (int)std::lround(g.left * f.width), x1 = (int)std::lround(g.right * f.width);
        const int y0 = (int)std::lround(g.top * f.height), y1 = (int)std::lround(g.bottom * f.height);
        for (int gy = y0; gy < y1; gy++)
            for (int gx = x0; gx < x1; gx++) {
                const int x = pen_x + gx - x0, y = pen_y + gy - y0;
                if (x < 0 || y < 0 || x >= want.w || y >= want.h)
                    continue;
                const unsigned char* s = f.pixels + ((size_t)gy * f.width + gx) * 4;
                unsigned char* d = want.at(x, y);
                const float a = s[3] / 255.0f * colour[3];
                for (int k = 0; k < 3; k++)
                    d[k] = (unsigned char)std::floor(((d[k] / 255.0f) * (1 - a) + (s[k] / 255.0f) * colour[k] * a) * 255.0f + 0.5f);
                d[3] = (unsigned char)std::floor((a * a + (d[3] / 255.0f) * (1 - a)) * 255.0f + 0.5f);
            }
        pen_x += x1 - x0;
    }
    for (int i = 0; i < want.w * want.h * 4; i++)
        ASSERT_EQ(after[i], want.p[i]) << text << ": byte " << i << " (pixel " << i / 4 % want.w << ","
                                       << i / 4 / want.w << ")";
}

} // namespace

TEST_F(Font, DigitsIntoAnImage)
{
    save("num.png", digit_font(3, 5));
    save("numc.png", digit_font(2, 6));
    font_load(&font_numbers, "@num.png", "0123456789");
    font_load(&font_numbers_condensed, "@numc.png", "0123456789");
    ASSERT_NE(font_numbers.pixels, nullptr);
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.8f};
    rgba_image plate(8, 6);
    plate.p = pattern(plate.p.size(), 11);
    struct {
        const char* text;
        const bitmap_font* font;
        int pen_x, pen_y;
    } cases[] = {
        {"12", &font_numbers, 1, 1},            // 6 px fit 9 * 8 / 8
        {"123", &font_numbers, 0, 1},           // 9 px still fit 9 * 8 / 8
        {"1234", &font_numbers_condensed, 0, 1}, // 12 px do not: the condensed font
        {"7x7", &font_numbers, 1, 1},           // a letter has no glyph and no width
    };
    for (auto& c : cases) {
        rgba_image im = plate;
        text_draw_into_image(im.p.data(), im.w, im.h, colour[0], colour[1], colour[2], colour[3], c.text);
        expect_plate(plate, im.p.data(), *c.font, c.text, c.pen_x, c.pen_y, colour);
    }
    // Without the condensed font the wide text keeps the normal one.
    font_free(&font_numbers_condensed);
    rgba_image im = plate;
    text_draw_into_image(im.p.data(), im.w, im.h, colour[0], colour[1], colour[2], colour[3], "1234");
    expect_plate(plate, im.p.data(), font_numbers, "1234", -2, 1, colour);
    // Without the digit font nothing happens.
    font_free(&font_numbers);
    im = plate;
    text_draw_into_image(im.p.data(), im.w, im.h, 1, 1, 1, 1, "12");
    EXPECT_EQ(im.p, plate.p);
}

namespace {

volp_window* g_window = nullptr;

struct DefaultFonts : Font {
    static void SetUpTestSuite() { g_window = volp_test_window_open(64, 64); }
    static void TearDownTestSuite()
    {
        font_free(&font_text);
        volp_test_window_close(g_window);
        g_window = nullptr;
    }
    void SetUp() override
    {
        Font::SetUp();
        ASSERT_NE(g_window, nullptr) << "no GL context";
        // The game's own archive as the only data.
        const std::string archive = std::string(RV_BINARY_DIR) + "/zzzz.saf";
        ASSERT_TRUE(data_test::fs::exists(archive)) << "build the base archive first";
        data_test::fs::copy_file(archive, box.home + "zzzz.saf");
        box.restart();
        font_load_all();
    }
};

// Columns that hold pixels of some alpha: the ink's left and right edge.
void ink_columns(const std::vector<unsigned char>& p, int w, int h, int* x0, int* x1)
{
    *x0 = w;
    *x1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (p[((size_t)y * w + x) * 4 + 3] > 0) {
                *x0 = std::min(*x0, x);
                *x1 = std::max(*x1, x);
            }
}

} // namespace

TEST_F(DefaultFonts, LoadFromTheBaseArchive)
{
    ASSERT_NE(font_text.texture, 0u);
    EXPECT_EQ(font_text.pixels, nullptr); // released after the upload
    for (int c = 33; c <= 126; c++) {
        const font_glyph& g = font_text.glyphs[c];
        EXPECT_GT(g.right, g.left) << (char)c;
        EXPECT_GT(g.advance, 0.1f) << (char)c;
        EXPECT_LT(g.advance, 1.5f) << (char)c;
    }
    EXPECT_FLOAT_EQ(font_text.glyphs[(unsigned char)' '].advance, font_text.glyphs[(unsigned char)'-'].advance);
    EXPECT_GT(text_width("W"), text_width("i"));
    ASSERT_NE(font_numbers.pixels, nullptr);
    ASSERT_NE(font_numbers_condensed.pixels, nullptr);
    // Two digits fit a 128-pixel plate in the normal font, three need the
    // condensed one.
    int w2 = 0, w3 = 0, h = 0;
    for (const char* c = "88"; *c; c++)
        w2 += (int)std::lround((font_numbers.glyphs[(unsigned char)*c].right - font_numbers.glyphs[(unsigned char)*c].left) * font_numbers.width);
    for (const char* c = "888"; *c; c++)
        w3 += (int)std::lround((font_numbers_condensed.glyphs[(unsigned char)*c].right - font_numbers_condensed.glyphs[(unsigned char)*c].left) * font_numbers_condensed.width);
    EXPECT_LE(w2, 9 * 128 / 8);
    EXPECT_LE(w3, 128);
    (void)h;
}

TEST_F(DefaultFonts, NumberPlates)
{
    // Three digits: the condensed font, so the ink fits inside the plate.
    std::vector<unsigned char> im(128 * 128 * 4, 0);
    for (size_t i = 0; i < im.size(); i += 4)
        im[i] = im[i + 1] = im[i + 2] = 255;
    std::vector<unsigned char> one = im, three = im;
    text_draw_into_image(one.data(), 128, 128, 1, 1, 1, 1, "1");
    text_draw_into_image(three.data(), 128, 128, 1, 1, 1, 1, "888");
    int a, b;
    ink_columns(three, 128, 128, &a, &b);
    EXPECT_GT(a, 0);
    EXPECT_LT(b, 127);
    EXPECT_LE(std::abs((a + b) - 127), 6); // centred
    ink_columns(one, 128, 128, &a, &b);
    EXPECT_GT(a, 30);
    EXPECT_LT(b, 98);

    // As a texture: white of the font becomes the first colour, black the
    // second; the border of every level is white of alpha 0.
    const unsigned char blue[3] = {0, 0, 255}, yellow[3] = {255, 255, 0};
    const int before = tex_memory_used();
    const unsigned id = tex_from_text("42", 128, 128, blue, yellow);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(tex_memory_used() - before, (int)img_chain_bytes(128, 128, 4));
    std::vector<unsigned char> t(128 * 128 * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
    int digits = 0, outline = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            const unsigned char* p = &t[(y * 128 + x) * 4];
            if (x == 0 || y == 0 || x == 127 || y == 127) {
                ASSERT_EQ(p[3], 0);
                ASSERT_EQ(p[0], 255);
                continue;
            }
            if (p[3] == 255 && p[0] == 255 && p[1] == 255 && p[2] == 0)
                digits++;
            if (p[3] == 255 && p[0] == 0 && p[1] == 0 && p[2] == 255)
                outline++;
        }
    EXPECT_GT(digits, 500);
    EXPECT_GT(outline, 300);
    std::vector<unsigned char> small(4 * 4 * 4);
    glGetTexImage(GL_TEXTURE_2D, 5, GL_RGBA, GL_UNSIGNED_BYTE, small.data());
    EXPECT_EQ(small[3], 0);
    EXPECT_EQ(small[(4 * 4 - 1) * 4 + 3], 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint g = id;
    glDeleteTextures(1, &g);
    tex_set_memory_used(before);
}

TEST_F(DefaultFonts, TextOnScreen)
{
    // 64 by 64 pixels; text 16 pixels high with its pen at (8, 40).
    auto draw = [](const char* text) {
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 64, 0, 64, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(8, 40, 0);
        glScalef(16, 16, 1);
        text_draw(text);
        glFinish();
        std::vector<unsigned char> px(64 * 64 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    };
    // The bright pixels' box, in GL window coordinates (y up).
    auto box = [](const std::vector<unsigned char>& px, int* x0, int* y0, int* x1, int* y1) {
        *x0 = *y0 = 64;
        *x1 = *y1 = -1;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if (px[(y * 64 + x) * 3 + 1] > 128) {
                    *x0 = std::min(*x0, x);
                    *y0 = std::min(*y0, y);
                    *x1 = std::max(*x1, x);
                    *y1 = std::max(*y1, y);
                }
    };
    int x0, y0, x1, y1;
    const float adv = font_text.glyphs[(unsigned char)'H'].advance * 16;
    box(draw("H"), &x0, &y0, &x1, &y1);
    ASSERT_LE(x0, x1) << "nothing drawn";
    EXPECT_GE(x0, 8);
    EXPECT_LE(x1, 8 + (int)std::ceil(adv));
    EXPECT_GE(y0, 40);
    EXPECT_LE(y1, 56);
    EXPECT_GT(y1 - y0, 8); // a capital fills most of the line
    // A line feed: the glyph one line lower.
    int a0, b0, a1, b1;
    box(draw("\nH"), &a0, &b0, &a1, &b1);
    EXPECT_EQ(a0, x0);
    EXPECT_EQ(b0, y0 - 16);
    // A tab stop and a space move the pen; a byte without a glyph draws nothing.
    box(draw(" H"), &a0, &b0, &a1, &b1);
    EXPECT_NEAR(a0 - x0, font_text.glyphs[(unsigned char)' '].advance * 16, 1.01);
    box(draw("\xc3\xa9\x80"), &a0, &b0, &a1, &b1);
    EXPECT_GT(a0, a1) << "bytes without a glyph drew something";
}
