// Image codecs: MIP rules, our writers against our readers, PNG hints.
#include <png.h>

#include "foundation/image_test_util.h"

using namespace image_test;

namespace {

// Owns one pixel buffer and releases it with free(), which accepts the null pointer a block starts
// with. Copying a block would copy the pointer and free the buffer twice, and reading into a used
// block would lose its first buffer, so the tests declare a new block for each read.
struct block {
    unsigned char* p = nullptr;
    int w = 0, h = 0, ch = 0;
    ~block() { free(p); }
};

// Needs b.ch set: with 0 channels every position would give the first byte. It addresses level 0
// only. In a 4 by 3 RGB image, pixel (0, 2) starts at byte (2 * 4 + 0) * 3 = 24.
unsigned char* px(const block& b, int x, int y)
{
    return b.p + ((size_t)y * b.w + x) * b.ch;
}

// Level k of a chain, with its size.
const unsigned char* level(const unsigned char* base, int w, int h, int ch, int k, int* lw, int* lh)
{
    const unsigned char* p = base;
    // Levels lie back to back, so the sizes of the earlier ones add up to the offset. For 5 by 3
    // RGB, level 1 starts at byte 45 and is 2 by 1, and level 2 starts at byte 51 and is 1 by 1.
    // Nothing stops k from running past the last level, so callers must keep it inside the chain.
    for (int i = 0; i < k; i++) {
        p += (size_t)w * h * ch;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    *lw = w;
    *lh = h;
    return p;
}

// Reference decoder of the predictive format, written from the format's
// description: bytes past `raw` count as 255.
std::vector<unsigned char> q67_decode(const std::vector<unsigned char>& raw, int w, int h, int ch)
{
    std::vector<unsigned char> out((size_t)w * h * ch);
    auto at = [&](int x, int y, int c) { return (int)out[((size_t)y * w + x) * ch + c]; };
    size_t i = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < ch; c++, i++) {
                // The first pixel is predicted as 0, the rest of the first row from the left, the
                // rest of the first column from above, and all others from above + left -
                // diagonal. Only that sum is clamped, before the stored byte is added modulo 256:
                // above 200, left 100 and diagonal 20 give 280, clamped to 255, and a stored 1
                // then wraps to 0.
                int pred = 0;
                if (y == 0 && x > 0)
                    pred = at(x - 1, y, c);
                else if (x == 0 && y > 0)
                    pred = at(x, y - 1, c);
                else if (x > 0 && y > 0)
                    pred = std::clamp(at(x, y - 1, c) + at(x - 1, y, c) - at(x - 1, y - 1, c), 0, 255);
                // A missing byte works as a difference of -1, not as a white sample: the result is
                // one below the prediction, and a prediction of 0 wraps to 255.
                const int b = i < raw.size() ? raw[i] : 255;
                out[i] = (unsigned char)((b + pred) & 255);
            }
    return out;
}

// The helpers open a file, run one reader and close the file again on each path, leaving the
// pixels in the caller's block. They return 0 when the file cannot be opened or its magic word
// cannot be read, so a test can assert on the result directly.
struct ImageCodecs : image_sandbox {
    // Reads a Q6/Q7/P3/P6 file through its magic word.
    int read_q67(const std::string& file, int channels, block* b)
    {
        char magic[16];
        data_file* f;
        // This can fail with the file already open, so the handle is tested and closed before
        // giving up.
        if (!read_magic(file, magic, &f)) {
            if (f)
                fs_close(f);
            return 0;
        }
        int ok = img_read_q67(magic, f, channels, &b->p, &b->w, &b->h);
        // The channel count is the one asked for, not the one in the file: the reader converts
        // between 3 and 4.
        b->ch = channels;
        fs_close(f);
        return ok;
    }
    int read_ppm(const std::string& file, block* b)
    {
        char magic[16];
        data_file* f;
        if (!read_magic(file, magic, &f)) {
            if (f)
                fs_close(f);
            return 0;
        }
        int ok = img_read_ppm(magic, f, &b->p, &b->w, &b->h);
        b->ch = 3;
        fs_close(f);
        return ok;
    }
    int read_pgm(const std::string& file, block* b)
    {
        // Unlike the two readers above, this one takes the file from its very start and consumes
        // the magic word itself, so read_magic must not run first.
        data_file* f = fs_open(file.c_str(), "rb");
        if (!f)
            return 0;
        int ok = img_read_pgm(f, &b->p, &b->w, &b->h);
        b->ch = 1;
        fs_close(f);
        return ok;
    }
};

} // namespace

// Both sizes are odd, so column 4 and row 2 have no partner and must not reach level 1. The chain
// goes 5 by 3, 2 by 1, 1 by 1, which is 15 + 2 + 1 pixels of 3 bytes.
TEST(ImageMip, FiveByThreeAveragesFullBlocksOnly)
{
    const int w = 5, h = 3;
    EXPECT_EQ(img_chain_bytes(w, h, 3), 3u * (15 + 2 + 1));
    std::vector<unsigned char> b(img_chain_bytes(w, h, 3), 0);
    std::vector<unsigned char> base = pattern(15 * 3, 7);
    std::copy(base.begin(), base.end(), b.begin());
    img_mip_chain_rgb(b.data(), w, h);
    // Expected values are computed from the separate copy of the base level, not from the buffer
    // that the chain builder works on.
    auto src = [&](int x, int y, int c) { return (int)base[(y * w + x) * 3 + c]; };
    int lw, lh;
    const unsigned char* l1 = level(b.data(), w, h, 3, 1, &lw, &lh);
    ASSERT_EQ(lw, 2);
    ASSERT_EQ(lh, 1);
    for (int x = 0; x < 2; x++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(l1[x * 3 + c],
                      (src(2 * x, 0, c) + src(2 * x + 1, 0, c) + src(2 * x, 1, c) + src(2 * x + 1, 1, c)) / 4);
    // Level 1 has a single row, so the last step averages its two pixels side by side, dividing by
    // 2 instead of 4. The expected value starts from the already truncated level 1, not from the
    // base.
    const unsigned char* l2 = level(b.data(), w, h, 3, 2, &lw, &lh);
    ASSERT_EQ(lw * lh, 1);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(l2[c], (l1[c] + l1[3 + c]) / 2);
}

// Transparent pixels must not bleed their colour into the smaller level, so colours are weighted
// by alpha. When all weights are 0 the plain average takes over: red is (10 + 40 + 70 + 200) / 4 =
// 80. The alpha itself is the average over all four pixels, (255 + 85) / 4 = 85 in the last row,
// unless the flag asks for the maximum.
TEST(ImageMip, AlphaWeightedAndMaximumAlpha)
{
    struct row {
        unsigned char in[16];
        int flags;
        unsigned char out[4];
    } cases[] = {
        // Only the last pixel is opaque: its colour, alpha 255 / 4 or 255.
        {{10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 200, 100, 50, 255}, 0, {200, 100, 50, 63}},
        {{10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 200, 100, 50, 255}, IMG_MIP_MAX_ALPHA, {200, 100, 50, 255}},
        // All transparent: the plain average, alpha 0.
        {{10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 200, 100, 50, 0}, 0, {80, 62, 57, 0}},
        // Weights 255 and 85: (100 * 255 + 20 * 85) / 340 = 80.
        {{100, 100, 100, 255, 20, 20, 20, 85, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {80, 80, 80, 85}},
    };
    for (const row& r : cases) {
        // Room for the 2 by 2 RGBA input, 16 bytes, and the one pixel that is written directly
        // behind it.
        unsigned char b[20];
        memcpy(b, r.in, 16);
        img_mip_halve(b, 2, 2, 4, r.flags);
        EXPECT_EQ(0, memcmp(b + 16, r.out, 4))
            << (int)b[16] << " " << (int)b[17] << " " << (int)b[18] << " " << (int)b[19];
    }
}

// With a width of 1 there are no 2 by 2 blocks, so each output pixel comes from two neighbours
// along the longer side.
TEST(ImageMip, OneByNPairsNeighbours)
{
    // 1 by 4 RGBA: pairs along the column; alpha weighting per pair.
    unsigned char b[4 * (4 + 2 + 1)] = {
        0, 0, 0, 0, 90, 60, 30, 100, // pair 1: only the second has alpha
        10, 20, 30, 0, 50, 60, 70, 0, // pair 2: both transparent
    };
    img_mip_chain_rgba(b, 1, 4);
    // Pair 1 takes the colour of its only visible pixel and the alpha (0 + 100) / 2 = 50. Pair 2
    // has no alpha at all, so it is a plain average: (10 + 50) / 2 = 30.
    const unsigned char l1[8] = {90, 60, 30, 50, 30, 40, 50, 0};
    EXPECT_EQ(0, memcmp(b + 16, l1, 8));
    // Last level: alphas 50 and 0, so the colour of the first.
    const unsigned char l2[4] = {90, 60, 30, 25};
    // Level 2 follows 16 bytes of level 0 and 8 bytes of level 1. Its alpha is (50 + 0) / 2 = 25.
    EXPECT_EQ(0, memcmp(b + 24, l2, 4));

    // The large 250 at the end would show up at once if it entered an average. The results are (10
    // + 20) / 2 = 15, (30 + 40) / 2 = 35 and (15 + 35) / 2 = 25.
    unsigned char g[5 + 2 + 1] = {10, 20, 30, 40, 250};
    img_mip_chain(g, 5, 1, 1, 0); // 5x1: the fifth sample is not used
    EXPECT_EQ(g[5], 15);
    EXPECT_EQ(g[6], 35);
    EXPECT_EQ(g[7], 25);
}

TEST_F(ImageCodecs, PredictiveRoundTrips)
{
    // The sizes separate the prediction cases: a lone pixel, a single column, a single row, and a
    // picture with inner pixels that use all three neighbours.
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}};
    for (auto& s : sizes)
        for (int ch : {3, 4}) {
            SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " channels " << ch);
            std::vector<unsigned char> src = pattern((size_t)s[0] * s[1] * ch, s[0] * 31 + s[1] + ch);
            const std::string file = path("q.q67");
            ASSERT_TRUE(img_write_q67(file.c_str(), src.data(), s[0], s[1], ch));
            block b;
            ASSERT_TRUE(read_q67(file, ch, &b));
            ASSERT_EQ(b.w, s[0]);
            ASSERT_EQ(b.h, s[1]);
            EXPECT_EQ(0, memcmp(b.p, src.data(), src.size()));
            // The other channel count: alpha dropped, or alpha 255 added.
            block o;
            // 7 - ch swaps 3 and 4, so each file is read a second time with the channel count it
            // was not written with.
            ASSERT_TRUE(read_q67(file, 7 - ch, &o));
            for (int i = 0; i < s[0] * s[1]; i++) {
                for (int c = 0; c < 3; c++)
                    ASSERT_EQ(o.p[i * o.ch + c], src[i * ch + c]);
                // Alpha is checked only where the reader had to invent it; when it was dropped,
                // the three colours are all there is to compare.
                if (o.ch == 4) {
                    ASSERT_EQ(o.p[i * 4 + 3], 255);
                }
            }
        }
}

TEST_F(ImageCodecs, PredictiveEdgeCases)
{
    // Every byte after the header 0: all black.
    std::string q6 = "Q6\n# made by hand\n4 3\n" + std::string(36, '\0');
    // 4 * 3 pixels of 3 bytes make the 36 zeros. A zero byte means "equal to the prediction", and
    // the first prediction is 0, so black spreads over the whole picture.
    write_file(path("black.q6"), q6);
    block b;
    ASSERT_TRUE(read_q67(path("black.q6"), 3, &b));
    EXPECT_EQ(std::vector<unsigned char>(b.p, b.p + 36), std::vector<unsigned char>(36, 0));

    // First pixel 10, 20, 30, 40 and zeros after: every pixel the same.
    std::string q7 = "Q7 3\n#c\n2\n" + std::string("\x0a\x14\x1e\x28", 4) + std::string(20, '\0');
    // The header spreads its numbers over lines with a comment between them: 3 wide, 2 high. Inner
    // pixels stay flat because above + left - diagonal of equal values is that same value, 10 + 10
    // - 10.
    write_file(path("flat.q7"), q7);
    block c;
    ASSERT_TRUE(read_q67(path("flat.q7"), 4, &c));
    for (int i = 0; i < 6; i++) {
        const unsigned char want[4] = {10, 20, 30, 40};
        EXPECT_EQ(0, memcmp(c.p + 4 * i, want, 4)) << i;
    }

    // A truncated file: the missing bytes decode as the byte 255.
    std::vector<unsigned char> src = pattern(7 * 5 * 4, 99);
    ASSERT_TRUE(img_write_q67(path("t.q7").c_str(), src.data(), 7, 5, 4));
    std::string whole = read_file(path("t.q7"));
    // The format stores one byte per sample without compression, so whatever exceeds the sample
    // count is the header.
    const size_t header = whole.size() - src.size();
    std::vector<unsigned char> raw(whole.begin() + header, whole.end());
    // Of 140 data bytes, the cuts remove only the last alpha, then a few pixels, then everything
    // but the very first byte. The read must still succeed with the full size each time.
    for (size_t cut : {1u, 13u, 139u}) {
        write_file(path("cut.q7"), whole.substr(0, whole.size() - cut));
        block t;
        ASSERT_TRUE(read_q67(path("cut.q7"), 4, &t)) << cut;
        std::vector<unsigned char> want =
            q67_decode(std::vector<unsigned char>(raw.begin(), raw.end() - cut), 7, 5, 4);
        EXPECT_EQ(std::vector<unsigned char>(t.p, t.p + want.size()), want) << cut;
    }

    // Through img_read_rgb (3 channels) and img_read_rgba (4).
    data_file* f = fs_open(path("t.q7").c_str(), "rb");
    block r;
    ASSERT_TRUE(img_read_rgb(f, &r.p, &r.w, &r.h));
    fs_close(f);
    // Pixel 34 is the last of 7 * 5, so this compares its blue sample at offset 104 of the RGB
    // result with offset 138 of the RGBA source.
    EXPECT_EQ(r.p[3 * 34 + 2], src[4 * 34 + 2]);
    block a;
    ASSERT_TRUE(img_read_rgba(path("t.q7").c_str(), &a.p, &a.w, &a.h));
    EXPECT_EQ(0, memcmp(a.p, src.data(), src.size()));
}

TEST_F(ImageCodecs, NetpbmRoundTripsAt255And15)
{
    const int w = 7, h = 5;
    for (int maxv : {255, 15}) {
        SCOPED_TRACE(maxv);
        std::vector<unsigned char> rgb = pattern(w * h * 3, maxv);
        if (maxv == 15)
            for (auto& v : rgb)
                v = (unsigned char)(v / 17 * 17); // what 4 bits can hold
        // At maximum 15 only multiples of 17 survive the trip: 200 was first lowered to 11 * 17 =
        // 187, and 11 * 255 / 15 gives 187 again.
        ASSERT_TRUE(img_write_ppm(path("a.ppm").c_str(), rgb.data(), w, h, maxv));
        block b;
        ASSERT_TRUE(read_ppm(path("a.ppm"), &b));
        ASSERT_EQ(b.w, w);
        ASSERT_EQ(b.h, h);
        EXPECT_EQ(0, memcmp(b.p, rgb.data(), rgb.size()));

        // The grey picture reuses the first samples of the colour one, so at maximum 15 they are
        // already multiples of 17.
        std::vector<unsigned char> grey(rgb.begin(), rgb.begin() + w * h);
        ASSERT_TRUE(img_write_pgm(path("a.pgm").c_str(), grey.data(), w, h, maxv));
        block g;
        ASSERT_TRUE(read_pgm(path("a.pgm"), &g));
        EXPECT_EQ(0, memcmp(g.p, grey.data(), grey.size()));
    }
}

TEST_F(ImageCodecs, NetpbmSampleScaling)
{
    // Maximum 15: 15 gives 255, 7 gives 119, in every variant.
    const std::string files[][2] = {
        {"p6.ppm", std::string("P6\n2 1\n15\n\x0f\x07\x00\x07\x0f\x01", 16)},
        {"p3.ppm", "P3\n# plain\n2 1 15\n15 7 0\n# between\n7 15 1\n"},
    };
    // Each sample becomes v * 255 / 15, so 1 gives 17. The binary and the plain file hold the same
    // six samples and must give the same bytes.
    const unsigned char want[6] = {255, 119, 0, 119, 255, 17};
    for (auto& f : files) {
        write_file(path(f[0]), f[1]);
        block b;
        ASSERT_TRUE(read_ppm(path(f[0]), &b)) << f[0];
        EXPECT_EQ(0, memcmp(b.p, want, 6)) << f[0];
    }
    // Here a single space separates all header fields, and the plain samples follow on the same
    // line.
    write_file(path("p2.pgm"), "P2 3 1 15 15 7 0");
    // The explicit length keeps the final zero sample, which a plain C string would lose.
    write_file(path("p5.pgm"), std::string("P5 3 1 15\n\x0f\x07\x00", 13));
    for (const char* n : {"p2.pgm", "p5.pgm"}) {
        block g;
        ASSERT_TRUE(read_pgm(path(n), &g)) << n;
        EXPECT_EQ(g.p[0], 255);
        EXPECT_EQ(g.p[1], 119);
        EXPECT_EQ(g.p[2], 0);
    }
    // Above 255 a binary sample takes two bytes, most significant first.
    write_file(path("w.ppm"), std::string("P6 1 2 65535\n\xff\xff\x80\x00\x00\xff\x01\x00\x00\x00\x12\x34", 25));
    block b;
    ASSERT_TRUE(read_ppm(path("w.ppm"), &b));
    // The expected numbers spell out the byte order: 0x00ff scales down to 0, while the same bytes
    // swapped, 0xff00, would give 254. Scaling truncates, so 0x8000 gives 127.
    const int wide[6] = {65535, 0x8000, 0x00ff, 0x0100, 0, 0x1234};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(b.p[i], wide[i] * 255 / 65535) << i;
    // The maximum need not be a power of two less one: the samples are 1000 and 500, and 500 * 255
    // / 1000 truncates to 127.
    write_file(path("w.pgm"), std::string("P5 2 1 1000\n\x03\xe8\x01\xf4", 16));
    block g;
    ASSERT_TRUE(read_pgm(path("w.pgm"), &g));
    EXPECT_EQ(g.p[0], 255);
    EXPECT_EQ(g.p[1], 127);
}

TEST_F(ImageCodecs, PngRoundTrips)
{
    const int w = 13, h = 6;
    for (int ch : {3, 4}) {
        std::vector<unsigned char> src = pattern(w * h * ch, ch);
        ASSERT_TRUE(img_write_png(path("c.png").c_str(), src.data(), w, h, ch, 8, nullptr, 0));
        block b;
        // Starts as a non-null pointer so that the check below proves the reader itself sets it to
        // null when the file has no text.
        char* info = (char*)"unset";
        ASSERT_TRUE(img_read_png_texture(path("c.png").c_str(), &b.p, &b.w, &b.h, &b.ch, &info));
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(b.ch, ch);
        ASSERT_EQ(b.w, w);
        ASSERT_EQ(b.h, h);
        EXPECT_EQ(0, memcmp(b.p, src.data(), src.size()));
    }
    // 16-bit grey both ways, and 8-bit grey read as 16 bits.
    std::vector<unsigned short> g16(w * h);
    std::vector<unsigned char> bytes = pattern(w * h * 2, 5);
    for (int i = 0; i < w * h; i++)
        g16[i] = (unsigned short)(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    // Both ends of the range are planted, as the pattern need not contain them.
    g16[0] = 0;
    g16[1] = 65535;
    ASSERT_TRUE(img_write_png_grey16(path("g16.png").c_str(), g16.data(), w, h));
    unsigned short* s = nullptr;
    int sw, shh;
    ASSERT_TRUE(img_read_png_grey16(path("g16.png").c_str(), &s, &sw, &shh));
    EXPECT_EQ(std::vector<unsigned short>(s, s + w * h), g16);
    // The reader allocates the samples and the caller frees them; s is then reused for the next
    // read.
    free(s);

    std::vector<unsigned char> g8 = pattern(w * h, 8);
    ASSERT_TRUE(img_write_png(path("g8.png").c_str(), g8.data(), w, h, 1, 8, nullptr, 0));
    ASSERT_TRUE(img_read_png_grey16(path("g8.png").c_str(), &s, &sw, &shh));
    // An 8-bit grey widens by repeating its byte, v * 257, so that 255 becomes 65535 rather than
    // 65280.
    for (int i = 0; i < w * h; i++)
        ASSERT_EQ(s[i], g8[i] * 257) << i;
    free(s);
    // Grey as a texture: three equal channels.
    block t;
    ASSERT_TRUE(img_read_png_texture(path("g8.png").c_str(), &t.p, &t.w, &t.h, &t.ch, nullptr));
    ASSERT_EQ(t.ch, 3);
    // Checks the middle channel of pixel 5, which must repeat the grey value.
    EXPECT_EQ(t.p[3 * 5 + 1], g8[5]);
}

TEST_F(ImageCodecs, ScreenshotRowsGoBottomUp)
{
    // A frame as glReadPixels gives it: the first row is the bottom one.
    const int w = 4, h = 3;
    std::vector<unsigned char> frame(w * h * 3, 0);
    for (int x = 0; x < w; x++)
        frame[x * 3] = 255; // bottom row red
    // This writer flips the rows, unlike img_write_png, because PNG stores the top row first.
    ASSERT_TRUE(img_write_png_rgb(path("shot.png").c_str(), frame.data(), w, h));
    block b;
    ASSERT_TRUE(img_read_png_texture(path("shot.png").c_str(), &b.p, &b.w, &b.h, &b.ch, nullptr));
    // px counts rows from the top of the file, so the red row has to be at h - 1.
    EXPECT_EQ(px(b, 0, h - 1)[0], 255);
    EXPECT_EQ(px(b, 0, 0)[0], 0);
    // An outside decoder confirms the order in the file itself; a flip in both our writer and our
    // reader would cancel out above. The check is left out where the tool is not installed.
    if (have_tool("pngtopam")) {
        pnm p = tool_pnm("pngtopam " + path("shot.png"));
        ASSERT_EQ(p.height, h);
        EXPECT_EQ(p.samples[(size_t)(h - 1) * w * 3], 255);
        EXPECT_EQ(p.samples[0], 0);
    }
}

// A PNG with one text chunk before the image data and one after it.
static void write_png_with_late_text(const std::string& file, const unsigned char* rgba, int w, int h)
{
    FILE* fp = fopen(file.c_str(), "wb");
    // A failed assertion returns from this helper only; the calling test carries on and records
    // its own failures.
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text early = {PNG_TEXT_COMPRESSION_NONE, (png_charp) "Comment", (png_charp) "early;", 6, 0, nullptr, nullptr};
    // Text set before png_write_info goes out ahead of the image data.
    png_set_text(png, info, &early, 1);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, (png_bytep)(rgba + (size_t)y * w * 4));
    png_text late = {PNG_TEXT_COMPRESSION_zTXt, (png_charp) "Comment", (png_charp) "late[mip_max_alpha];", 20, 0,
                     nullptr, nullptr};
    // Set only after the header and rows are written, so png_write_end puts it behind the image
    // data. The length 20 counts the characters of the text, and this chunk is compressed while
    // the early one is not.
    png_set_text(png, info, &late, 1);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(fp);
}

TEST_F(ImageCodecs, InformationTextAndHints)
{
    // One opaque pixel among three transparent ones makes the hint visible: level 1 has alpha 255
    // with the maximum rule and 255 / 4 = 63 without.
    const unsigned char rgba[16] = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 200, 100, 50, 255};
    // Our writer's chunks, then the side file.
    img_png_text texts[2] = {{"Comment", "[numberbackground:0,0,1.5]"}, {"Hint", "[mip_max_alpha]"}};
    ASSERT_TRUE(img_write_png(path("hint.png").c_str(), rgba, 2, 2, 4, 8, texts, 2));
    write_file(path("hint.png.info"), "[numberforeground:1,1,1]\n");
    block b;
    char* info = nullptr;
    ASSERT_TRUE(img_read_png_texture(path("hint.png").c_str(), &b.p, &b.w, &b.h, &b.ch, &info));
    ASSERT_NE(info, nullptr);
    // Texts are joined in chunk order with nothing between them and without their keywords, then
    // the side file follows with its newline. The hint works from a chunk that is not called
    // "Comment".
    EXPECT_STREQ(info, "[numberbackground:0,0,1.5][mip_max_alpha][numberforeground:1,1,1]\n");
    free(info);
    // Level 0 takes 16 bytes, so offset 16 + 3 is the alpha of the single pixel in level 1.
    EXPECT_EQ(b.p[16 + 3], 255); // maximum alpha in level 1

    // Chunks after the image data come after those before it.
    write_png_with_late_text(path("late.png"), rgba, 2, 2);
    block l;
    ASSERT_TRUE(img_read_png_texture(path("late.png").c_str(), &l.p, &l.w, &l.h, &l.ch, &info));
    // The hint arrives after the pixels have been read, so the levels must not be built before the
    // closing chunks are.
    EXPECT_STREQ(info, "early;late[mip_max_alpha];");
    free(info);
    EXPECT_EQ(l.p[16 + 3], 255);

    // A side file alone is the whole text; without any text there is none.
    ASSERT_TRUE(img_write_png(path("plain.png").c_str(), rgba, 2, 2, 4, 8, nullptr, 0));
    block p;
    ASSERT_TRUE(img_read_png_texture(path("plain.png").c_str(), &p.p, &p.w, &p.h, &p.ch, &info));
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(p.p[16 + 3], 63);
    // The same PNG is read again, so the side file is the only thing that can change the result
    // from 63 to 255.
    write_file(path("plain.png.info"), "[mip_max_alpha]");
    block q;
    ASSERT_TRUE(img_read_png_texture(path("plain.png").c_str(), &q.p, &q.w, &q.h, &q.ch, &info));
    EXPECT_STREQ(info, "[mip_max_alpha]");
    EXPECT_EQ(q.p[16 + 3], 255);
    free(info);
}

TEST_F(ImageCodecs, CustomMipAtlas)
{
    // 64 by 96: each pixel holds its own coordinates, so every copied level
    // shows where it came from.
    auto atlas = [](int w, int h) {
        // Red holds x and green holds y; both stay below 256 here, so a byte is enough.
        std::vector<unsigned char> v((size_t)w * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                v[(y * w + x) * 3 + 0] = (unsigned char)x;
                v[(y * w + x) * 3 + 1] = (unsigned char)y;
                v[(y * w + x) * 3 + 2] = 7;
            }
        return v;
    };
    img_png_text hint = {"Comment", "[mip_custom]"};
    std::vector<unsigned char> a = atlas(64, 96);
    ASSERT_TRUE(img_write_png(path("atlas.png").c_str(), a.data(), 64, 96, 3, 8, &hint, 1));
    block b;
    char* info = nullptr;
    ASSERT_TRUE(img_read_png_texture(path("atlas.png").c_str(), &b.p, &b.w, &b.h, &b.ch, &info));
    free(info);
    // The picture reported is the top square alone: 96 * 2 / 3 = 64 rows. The lower third holds
    // the smaller levels.
    ASSERT_EQ(b.w, 64);
    ASSERT_EQ(b.h, 64);
    struct {
        int k, x0, y0;
    } where[] = {{0, 0, 0}, {1, 0, 64}, {2, 32, 64}, {3, 32, 80}, {4, 32, 88}, {6, 32, 94}};
    // Level 1 lies at the left under the square. The others are stacked in the column at x = 32,
    // each starting where the previous one ends: 64 + 16 = 80, 80 + 8 = 88, and 88 + 4 + 2 = 94
    // for level 6. Checking first and last pixel proves both position and size.
    for (auto& wv : where) {
        int lw, lh;
        const unsigned char* l = level(b.p, 64, 64, 3, wv.k, &lw, &lh);
        EXPECT_EQ(l[0], wv.x0) << "level " << wv.k;
        EXPECT_EQ(l[1], wv.y0) << "level " << wv.k;
        const unsigned char* last = l + ((size_t)(lh - 1) * lw + (lw - 1)) * 3;
        EXPECT_EQ(last[0], wv.x0 + lw - 1) << "level " << wv.k;
        EXPECT_EQ(last[1], wv.y0 + lh - 1) << "level " << wv.k;
    }

    // 64 by 100: 200 is not divisible by 3; the ordinary chain of all of it.
    std::vector<unsigned char> c = atlas(64, 100);
    ASSERT_TRUE(img_write_png(path("bad.png").c_str(), c.data(), 64, 100, 3, 8, &hint, 1));
    block d;
    ASSERT_TRUE(img_read_png_texture(path("bad.png").c_str(), &d.p, &d.w, &d.h, &d.ch, nullptr));
    // A refused hint is no error: the read succeeds, keeps all 100 rows and only leaves a warning.
    EXPECT_EQ(d.h, 100);
    EXPECT_NE(last_message().find("Warning: Invalid height for custom MIP map in '"), std::string::npos);
    EXPECT_NE(last_message().find("bad.png'"), std::string::npos);

    // An atlas too narrow for its levels (1 by 6) is refused the same way.
    std::vector<unsigned char> n = atlas(1, 6);
    // The height passes, since 6 * 2 / 3 = 4, so it is the width that gets this atlas refused.
    ASSERT_TRUE(img_write_png(path("narrow.png").c_str(), n.data(), 1, 6, 3, 8, &hint, 1));
    block e;
    ASSERT_TRUE(img_read_png_texture(path("narrow.png").c_str(), &e.p, &e.w, &e.h, &e.ch, nullptr));
    EXPECT_EQ(e.h, 6);
    EXPECT_NE(last_message().find("Invalid width for custom MIP map"), std::string::npos);
    int lw, lh;
    const unsigned char* l1 = level(e.p, 1, 6, 3, 1, &lw, &lh);
    EXPECT_EQ(lh, 3);
    EXPECT_EQ(l1[1], (0 + 1) / 2); // ordinary average of rows 0 and 1
}

TEST_F(ImageCodecs, RgbaReadAddsOpaqueAlpha)
{
    std::vector<unsigned char> src = pattern(4 * 4 * 3, 3);
    ASSERT_TRUE(img_write_png(path("rgb.png").c_str(), src.data(), 4, 4, 3, 8, nullptr, 0));
    block b;
    ASSERT_TRUE(img_read_rgba(path("rgb.png").c_str(), &b.p, &b.w, &b.h));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(b.p[4 * i + 0], src[3 * i + 0]);
        EXPECT_EQ(b.p[4 * i + 3], 255);
    }
    // Every level widened: the 1 by 1 level too.
    EXPECT_EQ(b.p[img_chain_bytes(4, 4, 4) - 1], 255);
    // Not PNG, not Q6/Q7: refused.
    write_file(path("x.ppm"), "P6 1 1 255\nabc");
    block p;
    EXPECT_FALSE(img_read_rgba(path("x.ppm").c_str(), &p.p, &p.w, &p.h));
}
