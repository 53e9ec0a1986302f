// Image inputs the fuzzing found, through the readers the game calls: each
// must be refused or read at the cost of what it really holds.
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>

#include "foundation/image_test_util.h"
#include "foundation/texture.h"

using namespace image_test;

namespace {

long peak_rss_kb(void)
{
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::string chunk(const char* type, const std::string& body, unsigned declared)
{
    std::string c;
    for (int s = 24; s >= 0; s -= 8)
        c += (char)(declared >> s);
    const std::string typed = type + body;
    c += typed;
    const uLong crc = crc32(0, (const Bytef*)typed.data(), (uInt)typed.size());
    for (int s = 24; s >= 0; s -= 8)
        c += (char)(crc >> s);
    return c;
}

struct ImageFuzzFindings : image_sandbox {};

// A text chunk whose length claims 1.3 GB, in a file of a few hundred bytes:
// libpng would take and clear a buffer of the claimed size before reading.
TEST_F(ImageFuzzFindings, TextChunkClaimingGigabytesCostsNothing)
{
    std::vector<unsigned char> rgb = pattern(8 * 8 * 3, 2);
    ASSERT_TRUE(img_write_png(path("ok.png").c_str(), rgb.data(), 8, 8, 3, 8, nullptr, 0));
    const std::string good = read_file(path("ok.png"));
    const size_t after_header = 8 + 25; // signature, IHDR chunk
    const std::string lying = good.substr(0, after_header) +
                              chunk("tEXt", "Comment\0[mip_max_alpha]" + std::string(200, 'x'), 0x50360017u) +
                              good.substr(after_header);
    write_file(path("lying.png"), lying);
    const long before = peak_rss_kb();
    unsigned char* p = nullptr;
    int w = 0, h = 0, ch = 0;
    char* info = nullptr;
    const int ok = img_read_png_texture(path("lying.png").c_str(), &p, &w, &h, &ch, &info);
    free(p);
    free(info);
    EXPECT_EQ(ok, 0);
    EXPECT_LT(peak_rss_kb() - before, 64 * 1024) << "kB more at the peak";
    // The file without the lie still reads.
    ASSERT_TRUE(img_read_png_texture(path("ok.png").c_str(), &p, &w, &h, &ch, nullptr));
    EXPECT_EQ(w, 8);
    free(p);
}

}  // namespace
