// Image decoding with its MIP chain for a 1024 by 1024 picture as PNG (RGB
// and RGBA), Q7 and PPM, and the upload of a full texture chain to GL
// (SDL offscreen driver; skipped without GL).
#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/image.h"
#include "foundation/texture.h"
#include "platform/volp_test_window.h"

namespace fs = std::filesystem;

namespace {

const int N = 1024;

double now(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A picture like a ground tile: smooth shapes with grain, so that PNG
// compresses it as it does real textures.
std::vector<unsigned char> picture(int channels)
{
    std::vector<unsigned char> p((size_t)N * N * channels);
    unsigned s = 1;
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            // A linear congruential step that wraps at 32 bits, from a fixed seed, so each run
            // encodes the same picture. The top four bits are used, 0 to 15, which gives a grain
            // of -8 to 7.
            s = s * 1103515245u + 12345u;
            const int grain = (int)(s >> 28) - 8;
            const double v = 0.5 + 0.25 * std::sin(x * 0.02) + 0.25 * std::cos(y * 0.013 + x * 0.004);
            unsigned char* q = &p[((size_t)y * N + x) * channels];
            for (int c = 0; c < channels; c++) {
                // v runs from 0 to 1, so the colour channels peak at 150, 190 and 230 before the
                // grain. The clamp matters at the dark end, where v near 0 and a grain of -8 would
                // wrap to 248.
                const int b = (int)(v * (150 + 40 * c)) + grain;
                q[c] = (unsigned char)(b < 0 ? 0 : b > 255 ? 255 : b);
            }
            // Overwrites the value the loop gave channel 3 with a checkerboard of 64-texel
            // squares, 96 in the corner at 0,0 and 255 beside it, so the alpha weighting has
            // partly clear texels to work on.
            if (channels == 4)
                q[3] = (unsigned char)((x / 64 + y / 64) % 2 ? 255 : 96);
        }
    return p;
}

template <class F> double per_run_ms(F f, int runs)
{
    f(); // warm the file cache
    const double t = now();
    for (int i = 0; i < runs; i++)
        f();
    return (now() - t) * 1000.0 / runs;
}

} // namespace

int main()
{
    const std::string dir = fs::temp_directory_path().string() + "/rv_image_bench";
    fs::create_directories(dir);
    setenv("RV_HOME", dir.c_str(), 1); // the data layer indexes only this folder
    const std::vector<unsigned char> rgb = picture(3), rgba = picture(4);
    const std::string png3 = dir + "/p3.png", png4 = dir + "/p4.png", q7 = dir + "/p.q7", ppm = dir + "/p.ppm";
    if (!img_write_png(png3.c_str(), rgb.data(), N, N, 3, 8, nullptr, 0) ||
        !img_write_png(png4.c_str(), rgba.data(), N, N, 4, 8, nullptr, 0) ||
        !img_write_q67(q7.c_str(), rgba.data(), N, N, 4) || !img_write_ppm(ppm.c_str(), rgb.data(), N, N, 255)) {
        fprintf(stderr, "image_bench: can't write the test images in %s\n", dir.c_str());
        return 1;
    }
    const int runs = 10;
    printf("decode + MIP chain of %dx%d, ms per image (mean of %d):\n", N, N, runs);
    struct {
        const char* label;
        std::string file;
        int kind; // 0 PNG, 1 Q7, 2 PPM
    } cases[] = {{"PNG RGB ", png3, 0}, {"PNG RGBA", png4, 0}, {"Q7 RGBA ", q7, 1}, {"PPM RGB ", ppm, 2}};
    for (auto& c : cases) {
        const double ms = per_run_ms(
            [&] {
                unsigned char* p = nullptr;
                int w, h, ch;
                int ok = 0;
                // The PNG reader takes a path, but the Q7 and PPM readers want an open file whose
                // first word has been read and passed as magic. If opening or reading that word
                // fails, ok stays 0 and the check below ends the program.
                if (c.kind == 0) {
                    ok = img_read_png_texture(c.file.c_str(), &p, &w, &h, &ch, nullptr);
                } else {
                    data_file* f = fs_open(c.file.c_str(), "rb");
                    char magic[16];
                    if (f && fs_scanf(f, "%15s", magic) == 1)
                        ok = c.kind == 1 ? img_read_q67(magic, f, 4, &p, &w, &h) : img_read_ppm(magic, f, &p, &w, &h);
                    if (f)
                        fs_close(f);
                }
                if (!ok) {
                    fprintf(stderr, "image_bench: can't read %s\n", c.file.c_str());
                    exit(1);
                }
                // The reader's buffer belongs to the caller. Freeing it here keeps the runs from
                // piling up memory, and its cost is in the figure.
                free(p);
            },
            runs);
        printf("  %s %8.2f ms  (file %7.0f KiB)\n", c.label, ms, fs::file_size(c.file) / 1024.0);
    }
    // The MIP chain alone, to tell it from the decoding.
    std::vector<unsigned char> chain(img_chain_bytes(N, N, 4));
    std::copy(rgba.begin(), rgba.end(), chain.begin());
    // The RGB run reads the RGBA bytes as packed triples: the colours are meaningless, but the
    // amount of work is right.
    printf("  MIP chain alone: RGB %.2f ms, RGBA (alpha-weighted) %.2f ms\n",
           per_run_ms([&] { img_mip_chain(chain.data(), N, N, 3, 0); }, runs),
           per_run_ms([&] { img_mip_chain(chain.data(), N, N, 4, 0); }, runs));

    volp_window* win = volp_test_window_open(64, 64);
    if (!win) {
        printf("upload: skipped (no GL context)\n");
        return 0;
    }
    // The RGB run wrote its smaller levels from byte 3 * N * N on, which lies inside the RGBA base
    // level, so the picture is copied in again before the chain to upload is built.
    std::copy(rgba.begin(), rgba.end(), chain.begin());
    img_mip_chain(chain.data(), N, N, 4, 0);
    std::vector<unsigned char> chain3(img_chain_bytes(N, N, 3));
    std::copy(rgb.begin(), rgb.end(), chain3.begin());
    img_mip_chain(chain3.data(), N, N, 3, 0);
    for (int ch : {3, 4}) {
        const unsigned char* p = ch == 4 ? chain.data() : chain3.data();
        const double ms = per_run_ms(
            [&] {
                // glFinish makes the time cover the whole transfer rather than its queueing.
                // Deleting the texture is timed too; without it each run would leave a full chain
                // behind.
                unsigned id = tex_upload(p, N, N, ch, 0, 0);
                glFinish();
                GLuint g = id;
                glDeleteTextures(1, &g);
            },
            runs);
        printf("upload of a full %dx%d chain (%d channels, llvmpipe): %.2f ms\n", N, N, ch, ms);
    }
    volp_test_window_close(win);
    return 0;
}
