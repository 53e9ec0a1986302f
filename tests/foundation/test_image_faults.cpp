// Truncated, garbage and hostile image files: every reader fails cleanly
// (or, where the format says so, fills in), never reads out of bounds and
// never spends the time or memory a lying header asks for.
#include <zlib.h>


#include "foundation/image_test_util.h"

using namespace image_test;

namespace {

struct ImageFaults : image_sandbox {
    // Runs every reader on the file; the number that succeeded.
    int read_all(const std::string& file)
    {
        int ok = 0;
        unsigned char* p = nullptr;
        int w, h, ch;
        char* info = nullptr;
        if (img_read_png_texture(file.c_str(), &p, &w, &h, &ch, &info)) {
            ok++;
            free(p);
            free(info);
        }
        unsigned short* s = nullptr;
        if (img_read_png_grey16(file.c_str(), &s, &w, &h)) {
            ok++;
            free(s);
        }
        if (img_read_rgba(file.c_str(), &p, &w, &h)) {
            ok++;
            free(p);
        }
        if (data_file* f = fs_open(file.c_str(), "rb")) {
            if (img_read_rgb(f, &p, &w, &h)) {
                ok++;
                free(p);
            }
            fs_close(f);
        }
        if (data_file* f = fs_open(file.c_str(), "rb")) {
            if (img_read_pgm(f, &p, &w, &h)) {
                ok++;
                free(p);
            }
            fs_close(f);
        }
        return ok;
    }
};

// A chunk with its length and CRC.
std::string chunk(const char* type, const std::string& body)
{
    std::string c;
    const unsigned n = (unsigned)body.size();
    c += (char)(n >> 24);
    c += (char)(n >> 16);
    c += (char)(n >> 8);
    c += (char)n;
    c += std::string(type, 4) + body;
    unsigned crc = (unsigned)crc32(0, (const Bytef*)(c.data() + 4), (uInt)(c.size() - 4));
    c += (char)(crc >> 24);
    c += (char)(crc >> 16);
    c += (char)(crc >> 8);
    c += (char)crc;
    return c;
}

// A PNG whose header declares w by h RGB and whose data holds `rows` rows.
std::string lying_png(unsigned w, unsigned h, unsigned rows)
{
    std::string ihdr;
    for (unsigned v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            ihdr += (char)(v >> s);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    std::string raw((size_t)rows * (1 + (size_t)w * 3), '\0');
    std::vector<unsigned char> z(compressBound((uLong)raw.size()) + 16);
    uLongf zn = (uLongf)z.size();
    compress(z.data(), &zn, (const Bytef*)raw.data(), (uLong)raw.size());
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", std::string((const char*)z.data(), zn)) + chunk("IEND", "");
}

} // namespace

TEST_F(ImageFaults, EveryTruncationOfAPngFails)
{
    std::vector<unsigned char> rgba = pattern(9 * 5 * 4, 4);
    img_png_text t = {"Comment", "[mip_max_alpha]"};
    ASSERT_TRUE(img_write_png(path("ok.png").c_str(), rgba.data(), 9, 5, 4, 8, &t, 1));
    const std::string whole = read_file(path("ok.png"));
    ASSERT_EQ(read_all(path("ok.png")), 3); // the three PNG readers
    for (size_t n = 0; n < whole.size(); n++) {
        write_file(path("cut.png"), whole.substr(0, n));
        EXPECT_EQ(read_all(path("cut.png")), 0) << "cut at " << n;
    }
}

TEST_F(ImageFaults, TruncatedNetpbmAndPredictiveFiles)
{
    // Binary samples missing at the end are filled in (0 for netpbm, the
    // byte 255 for Q6/Q7); a cut inside the header fails.
    std::vector<unsigned char> rgb = pattern(6 * 4 * 3, 6);
    ASSERT_TRUE(img_write_ppm(path("a.ppm").c_str(), rgb.data(), 6, 4, 255));
    ASSERT_TRUE(img_write_pgm(path("a.pgm").c_str(), rgb.data(), 6, 4, 255));
    ASSERT_TRUE(img_write_q67(path("a.q7").c_str(), rgb.data(), 6, 2, 4));
    write_file(path("a3.ppm"), "P3 2 2 255 1 2 3 4 5 6 7 8 9 10 11 12\n");
    struct {
        const char* name;
        size_t header; // bytes up to the end of the header
        int readers;   // readers that take the format
    } files[] = {{"a.ppm", 11, 1}, {"a.pgm", 11, 1}, {"a.q7", 7, 2}, {"a3.ppm", 11, 1}};
    for (auto& fl : files) {
        const std::string whole = read_file(path(fl.name));
        for (size_t n = 0; n < whole.size(); n++) {
            write_file(path("cut"), whole.substr(0, n));
            const int ok = read_all(path("cut"));
            if (n < 6) {
                EXPECT_EQ(ok, 0) << fl.name << " cut at " << n;
            } else if (n >= fl.header) {
                EXPECT_EQ(ok, fl.readers) << fl.name << " cut at " << n;
            }
        }
    }
    // A P3 file that stops early: the samples missing count as -1 (255).
    write_file(path("short.ppm"), "P3 2 1 255 10 20 30 40");
    data_file* f = fs_open(path("short.ppm").c_str(), "rb");
    unsigned char* p = nullptr;
    int w, h;
    ASSERT_TRUE(img_read_rgb(f, &p, &w, &h));
    fs_close(f);
    const unsigned char want[6] = {10, 20, 30, 40, 255, 255};
    EXPECT_EQ(0, memcmp(p, want, 6));
    free(p);
}

TEST_F(ImageFaults, HostileHeadersAreRefused)
{
    const std::string cases[] = {
        "P6 0 5 255\n",
        "P6 5 0 255\n",
        "P6 -3 5 255\n",
        "P6 16385 1 255\n",
        "P6 65536 65536 255\n",
        "P6 2 2 0\n",
        "P6 2 2 70000\n",
        "P6 2 2\n",
        "P6 # only a comment",
        "P5 1 16385 255\n",
        "P2 0 0 255",
        "Q7 0 1\n",
        "Q6 46341 46341\n",
        "Q6 2\n",
        "Q8 2 2\n",
        "P7 2 2 255\n",
        "",
        "\x89PNG\r\n\x1a\n",
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16),
    };
    for (const std::string& c : cases) {
        write_file(path("bad"), c + std::string(64, '\x11'));
        EXPECT_EQ(read_all(path("bad")), 0) << c;
    }
    // Garbage of every kind.
    for (unsigned seed = 1; seed < 40; seed++) {
        std::vector<unsigned char> g = pattern(seed * 37, seed);
        if (seed % 3 == 0) // with a plausible magic in front
            g.insert(g.begin(), {'P', (unsigned char)('2' + seed % 5), ' '});
        write_file(path("garbage"), std::string(g.begin(), g.end()));
        read_all(path("garbage")); // must simply not crash
    }
}

TEST_F(ImageFaults, ShortFileDeclaringAHugeImageCostsNothing)
{
    // At the size limit, the data missing: refused at once, not filled in.
    const std::string cases[] = {
        "P6 16384 16384 255\n",
        "P5 16384 16384 65535\n",
        "P3 16384 16384 255\n1 2 3\n",
        "P2 16384 16384 255 x",
        "Q7 16384 16384\n",
        "Q6 16384 9000\n",
    };
    for (const std::string& c : cases) {
        write_file(path("huge"), c + std::string(1000, '\x07'));
        // A reader that looped over the missing data would hang here, and
        // the test runner's time-out ends it.
        EXPECT_EQ(read_all(path("huge")), 0) << c;
    }
    // The same from a PNG: a header at the limit with one row of data, and
    // a header past libpng's limit we set.
    write_file(path("huge.png"), lying_png(16384, 16384, 1));
    EXPECT_EQ(read_all(path("huge.png")), 0);
    write_file(path("wide.png"), lying_png(16385, 1, 1));
    EXPECT_EQ(read_all(path("wide.png")), 0);
    write_file(path("fine.png"), lying_png(40, 3, 3));
    EXPECT_EQ(read_all(path("fine.png")), 3);
}
