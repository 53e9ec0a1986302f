// Images made by other programs (netpbm, ImageMagick) read to the pixels
// those programs report for them.
#include "foundation/image_test_util.h"

using namespace image_test;

namespace {

// The headers in SetUp spell this size out as "11 7", so both have to change together. Odd sizes
// also leave packed rows of less than 8 bits ending inside a byte.
const int W = 11, H = 7;

// Each test gets its own set of source pictures, which the outside tools turn into the variants
// under test. The strings are file paths, not pixels.
struct ImageExternal : image_sandbox {
    std::string src, src6, grey, alpha, src16, grey16;

    void SetUp() override
    {
        // The override hides the base version, so it has to be called by hand.
        image_sandbox::SetUp();
        // Skipping here also keeps the test body from running.
        if (!have_tool("pnmtopng") || !have_tool("pngtopam") || !have_tool("convert"))
            GTEST_SKIP() << "netpbm or ImageMagick missing (scripts/install-deps.sh installs them)";
        // Sources written byte by byte: a full-range picture, one of six
        // colours (for palettes), a grey ramp and an alpha mask.
        std::vector<unsigned char> full = pattern(W * H * 3, 42);
        src = path("src.ppm");
        write_file(src, "P6\n11 7\n255\n" + std::string(full.begin(), full.end()));
        // Two of these colours are named again in the commands of PngTextures as the transparent
        // one: 0, 128, 255 as rgb:00/80/ff, and 20, 200, 40. Changing them here alone would leave
        // those files without a transparent pixel.
        const unsigned char cols[6][3] = {{255, 0, 0}, {0, 128, 255}, {20, 200, 40},
                                          {250, 250, 250}, {0, 0, 0}, {128, 64, 32}};
        std::string six, g, a;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                six.append((const char*)cols[(x * 3 + y) % 6], 3);
                // The pixel at (2, 0) is 46, or 0x2e, the grey that the g-trns.png command makes
                // transparent. Values past 255 wrap.
                g += (char)((x * 23 + y * 9) & 255);
                // Column 0 is fully transparent, column 1 half, and the rest steps by 40 a row
                // from 0 to 240.
                a += (char)(x == 0 ? 0 : x == 1 ? 128 : (y * 40) & 255);
            }
        src6 = path("src6.ppm");
        write_file(src6, "P6\n11 7\n255\n" + six);
        grey = path("grey.pgm");
        write_file(grey, "P5\n11 7\n255\n" + g);
        alpha = path("alpha.pgm");
        write_file(alpha, "P5\n11 7\n255\n" + a);
        // 16-bit sources whose samples need all 16 bits.
        std::vector<unsigned char> wide = pattern(W * H * 6, 77);
        // Three channels of two bytes make the 6 bytes a pixel; the grey picture below uses the
        // first third of them.
        src16 = path("src16.ppm");
        write_file(src16, "P6\n11 7\n65535\n" + std::string(wide.begin(), wide.end()));
        grey16 = path("grey16.pgm");
        write_file(grey16, "P5\n11 7\n65535\n" + std::string(wide.begin(), wide.begin() + W * H * 2));
    }

    std::string make(const std::string& name, const std::string& command)
    {
        const std::string out = path(name);
        // EXPECT is used because ASSERT cannot return from a function with a result. After a
        // failed command the path is still returned, and the caller's checks on the file follow.
        EXPECT_EQ(sh(command + " > " + out + " 2>/dev/null"), 0) << command;
        return out;
    }
};

// 8-bit value of a sample as our readers make it.
int to8(int v, int maxval)
{
    // Division truncates, as in the readers: 999 of 1000 gives 254, and only the maximum itself
    // reaches 255.
    return maxval == 255 ? v : v * 255 / maxval;
}

} // namespace

TEST_F(ImageExternal, NetpbmAndImageMagickPnm)
{
    struct {
        const char* name;
        std::string command;
        int channels;
    } cases[] = {
        {"p6.ppm", "ppmtoppm < " + src, 3},
        {"p3.ppm", "pnmtoplainpnm " + src, 3},
        {"p6-15.ppm", "pnmdepth 15 " + src, 3},
        {"p3-15.ppm", "pnmdepth 15 " + src + " | pnmtoplainpnm", 3},
        {"p6-16.ppm", "ppmtoppm < " + src16, 3},
        {"p6-1000.ppm", "pnmdepth 1000 " + src, 3},
        {"p5.pgm", "ppmtopgm " + src, 1},
        {"p2.pgm", "ppmtopgm " + src + " | pnmtoplainpnm", 1},
        {"p5-16.pgm", "pgmtopgm < " + grey16, 1},
        {"im-p3.ppm", "convert " + src + " -compress none PPM:-", 3},
        {"im-p6.ppm", "convert " + src + " PPM:-", 3},
        {"im-p5.pgm", "convert " + src + " -colorspace gray PGM:-", 1},
        {"im-p2.pgm", "convert " + src + " -colorspace gray -compress none PGM:-", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = make(c.name, c.command);
        // The reference keeps the file's own maximum, so the scaling to 8 bits is done by to8 and
        // not by the tool.
        pnm ref = tool_pnm("pnmtoplainpnm " + file);
        ASSERT_EQ(ref.width, W);
        ASSERT_EQ(ref.height, H);
        unsigned char* p = nullptr;
        int w = 0, h = 0;
        data_file* f = fs_open(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int ok;
        if (c.channels == 3) {
            char magic[16];
            // img_read_ppm expects the magic word already taken from the file and passed in,
            // whereas img_read_pgm below starts at the first byte.
            ASSERT_EQ(fs_scanf(f, "%15s", magic), 1);
            ok = img_read_ppm(magic, f, &p, &w, &h);
        } else {
            ok = img_read_pgm(f, &p, &w, &h);
        }
        fs_close(f);
        ASSERT_TRUE(ok);
        ASSERT_EQ(w, W);
        ASSERT_EQ(h, H);
        for (size_t i = 0; i < ref.samples.size(); i++)
            ASSERT_EQ(p[i], to8(ref.samples[i], ref.maxval)) << "sample " << i << " maxval " << ref.maxval;
        free(p);
    }
}

TEST_F(ImageExternal, PngTextures)
{
    // Each row names the PNG form the command must produce and the channels our reader must
    // return. Colour types are 0 grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGB with alpha.
    // Grey and palette files come back as 3 channels, or as 4 once there is alpha or a transparent
    // colour.
    struct {
        const char* name;
        std::string command;
        int colour_type, bit_depth, interlaced, channels;
    } cases[] = {
        {"pal.png", "pnmtopng " + src6, 3, 4, 0, 3},
        {"pal-trns.png", "pnmtopng -transparent=rgb:00/80/ff " + src6, 3, 4, 0, 4},
        {"im-pal.png", "convert " + src6 + " PNG8:-", 3, 8, 0, 3},
        {"im-pal-trns.png", "convert " + src6 + " -transparent 'rgb(20,200,40)' PNG8:-", 3, 8, 0, 4},
        {"g1.png", "pnmdepth 1 " + grey + " | pnmtopng", 0, 1, 0, 3},
        {"g2.png", "pnmdepth 3 " + grey + " | pnmtopng", 0, 2, 0, 3},
        {"g4.png", "pnmdepth 15 " + grey + " | pnmtopng", 0, 4, 0, 3},
        {"g8.png", "pnmtopng -force " + grey, 0, 8, 0, 3},
        {"g16.png", "pnmtopng " + grey16, 0, 16, 0, 3},
        {"g16-int.png", "pnmtopng -interlace " + grey16, 0, 16, 1, 3},
        {"g-trns.png", "pnmtopng -transparent=rgb:2e/2e/2e " + grey, 0, 8, 0, 4},
        {"ga.png", "pnmtopng -force -alpha=" + alpha + " " + grey, 4, 8, 0, 4},
        {"pal-alpha.png", "pnmtopng -alpha=" + alpha + " " + grey, 3, 8, 0, 4},
        {"rgb.png", "pnmtopng -force " + src, 2, 8, 0, 3},
        {"rgb16.png", "pnmtopng " + src16, 2, 16, 0, 3},
        {"rgba.png", "pnmtopng -force -alpha=" + alpha + " " + src, 6, 8, 0, 4},
        {"rgb-int.png", "pnmtopng -force -interlace " + src, 2, 8, 1, 3},
        {"im-rgb48.png", "convert " + src16 + " PNG48:-", 2, 16, 0, 3},
        {"im-g16.png", "convert " + grey16 + " -define png:bit-depth=16 -define png:color-type=0 PNG:-", 0, 16, 0, 3},
        {"im-int.png", "convert " + src + " -interlace PNG PNG24:-", 2, 8, 1, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = make(c.name, c.command);
        int type, depth, interlace;
        png_header(file, &type, &depth, &interlace);
        // The tools choose type and depth themselves, so these checks make sure that a row really
        // tests the form it is listed for.
        ASSERT_EQ(type, c.colour_type);
        ASSERT_EQ(depth, c.bit_depth);
        ASSERT_EQ(interlace, c.interlaced);
        // The option adds an alpha sample to each pixel, opaque if the file has none, so the
        // reference always has an even depth.
        pnm ref = tool_pnm("pngtopam -alphapam " + file);
        ASSERT_EQ(ref.width, W);
        ASSERT_EQ(ref.height, H);
        unsigned char* p = nullptr;
        int w, h, ch;
        ASSERT_TRUE(img_read_png_texture(file.c_str(), &p, &w, &h, &ch, nullptr));
        ASSERT_EQ(ch, c.channels);
        ASSERT_EQ(w, W);
        ASSERT_EQ(h, H);
        // 16-bit samples keep their high byte; fewer bits scale up to 8.
        auto want = [&](int v) { return ref.maxval == 65535 ? v >> 8 : v * 255 / ref.maxval; };
        const int rd = ref.depth; // 2 (grey, alpha) or 4 (RGB, alpha)
        for (int i = 0; i < W * H; i++) {
            for (int k = 0; k < 3; k++) {
                // A grey reference has one colour sample, so all three of our channels are
                // compared with it; an RGB one is compared channel by channel.
                const int s = ref.samples[(size_t)i * rd + (rd == 2 ? 0 : k)];
                ASSERT_EQ(p[i * ch + k], want(s)) << "pixel " << i << " channel " << k;
            }
            if (ch == 4) {
                // Alpha is the last sample of a pixel: for pixel 5 of a grey reference that is
                // index 5 * 2 + 1 = 11.
                ASSERT_EQ(p[i * 4 + 3], want(ref.samples[(size_t)i * rd + rd - 1])) << "alpha of pixel " << i;
            }
        }
        free(p);

        // Grey files also as 16-bit samples.
        if (type == 0 || type == 4) {
            unsigned short* s = nullptr;
            ASSERT_TRUE(img_read_png_grey16(file.c_str(), &s, &w, &h));
            for (int i = 0; i < W * H; i++) {
                const int v = ref.samples[(size_t)i * rd];
                // Smaller depths go to 8 bits first and then repeat the byte: 7 of 15 gives 119,
                // and 119 * 257 = 30583. Full 16-bit samples must come through unchanged, and
                // alpha is not looked at.
                const int expect = ref.maxval == 65535 ? v : (v * 255 / ref.maxval) * 257;
                ASSERT_EQ(s[i], expect) << "pixel " << i;
            }
            free(s);
        }
    }
}

TEST_F(ImageExternal, OurWritersReadByOtherPrograms)
{
    // The track tools write through these; netpbm must see the same pixels.
    std::vector<unsigned char> rgb = pattern(W * H * 3, 9);
    std::vector<unsigned short> g16(W * H);
    // The step of 997 gives samples whose two bytes mostly differ, so swapped or dropped bytes
    // show. From i = 66 on the values wrap past 65535.
    for (int i = 0; i < W * H; i++)
        g16[i] = (unsigned short)(i * 997 % 65536);
    ASSERT_TRUE(img_write_ppm(path("o.ppm").c_str(), rgb.data(), W, H, 255));
    // The grey file takes the first W * H bytes of the colour data, which is why b is compared
    // with rgb below.
    ASSERT_TRUE(img_write_pgm(path("o.pgm").c_str(), rgb.data(), W, H, 255));
    ASSERT_TRUE(img_write_png(path("o.png").c_str(), rgb.data(), W, H, 3, 8, nullptr, 0));
    ASSERT_TRUE(img_write_png_grey16(path("o16.png").c_str(), g16.data(), W, H));
    pnm a = tool_pnm("pnmtoplainpnm " + path("o.ppm"));
    pnm b = tool_pnm("pnmtoplainpnm " + path("o.pgm"));
    pnm c = tool_pnm("pngtopam " + path("o.png"));
    pnm d = tool_pnm("pngtopam " + path("o16.png"));
    ASSERT_EQ(a.samples.size(), rgb.size());
    ASSERT_EQ(c.samples.size(), rgb.size());
    // Without the full 16-bit maximum the samples could not be compared with g16 directly.
    ASSERT_EQ(d.maxval, 65535);
    for (size_t i = 0; i < rgb.size(); i++) {
        ASSERT_EQ(a.samples[i], rgb[i]);
        ASSERT_EQ(c.samples[i], rgb[i]);
    }
    for (int i = 0; i < W * H; i++) {
        ASSERT_EQ(b.samples[i], rgb[i]);
        ASSERT_EQ(d.samples[i], g16[i]);
    }
}
