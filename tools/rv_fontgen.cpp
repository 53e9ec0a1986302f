// rv_fontgen: renders the game's bitmap fonts from a TrueType font.
//   rv_fontgen FONT_DIR OUT_DIR
// writes OUT_DIR/font.png (codes 33 to 126, white glyphs whose alpha is the
// coverage) and OUT_DIR/numbers.png, OUT_DIR/numbers-condensed.png (black
// digits with a white outline, for number plates).
//
// Layout read by the game: pixel (0, 0) holds the marker colour; marker
// pixels in column 0 start each band of glyphs, and marker pixels in a
// band's first row start each glyph after the first. The first row of every
// band is left empty, since the game clears the markers there.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/image.h"
#include "tools/rv_draw.h"

using namespace rv_draw;

namespace {

const rgba marker = {1.0f, 0.0f, 1.0f, 1.0f};

// Cell widths for a row of glyph advances that must fill `width` exactly:
// whole pixels, with the pixels left over given to the advances that lost
// most by rounding down.
std::vector<int> fill_widths(const std::vector<float>& adv, int width)
{
    std::vector<int> w(adv.size());
    int sum = 0;
    for (size_t i = 0; i < adv.size(); i++)
        sum += w[i] = (int)adv[i];
    std::vector<size_t> order(adv.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return adv[a] - (int)adv[a] > adv[b] - (int)adv[b];
    });
    for (size_t k = 0; sum < width; k = (k + 1) % order.size(), sum++)
        w[order[k]]++;
    return w;
}

struct band_layout {
    std::vector<std::vector<int>> bands; // character codes per band
    std::vector<std::vector<int>> widths;
};

// Packs the characters into bands of `width` pixels; every band but the last
// is filled exactly. Fails (empty) when more than max_bands are needed.
band_layout pack(const std::vector<int>& codes, const std::vector<float>& adv, int width, int max_bands)
{
    band_layout L;
    std::vector<int> cur;
    std::vector<float> cur_adv;
    int used = 0;
    for (size_t i = 0; i < codes.size(); i++) {
        const int need = (int)adv[i];
        if (!cur.empty() && used + need > width) {
            L.bands.push_back(cur);
            L.widths.push_back(fill_widths(cur_adv, width));
            cur.clear();
            cur_adv.clear();
            used = 0;
        }
        cur.push_back(codes[i]);
        cur_adv.push_back(adv[i]);
        used += need;
    }
    if (!cur.empty()) {
        std::vector<int> w;
        for (float a : cur_adv)
            w.push_back((int)std::lround(a));
        int sum = 0;
        for (int x : w)
            sum += x;
        if (sum > width)
            return band_layout{};
        L.bands.push_back(cur);
        L.widths.push_back(w);
    }
    if ((int)L.bands.size() > max_bands)
        return band_layout{};
    return L;
}

int write_png(const std::string& path, const canvas& cv)
{
    std::vector<unsigned char> bytes = cv.bytes(4);
    if (!img_write_png(path.c_str(), bytes.data(), cv.w, cv.h, 4, 8, nullptr, 0)) {
        fprintf(stderr, "rv_fontgen: can't write %s\n", path.c_str());
        return 0;
    }
    return 1;
}

int make_text_font(const std::string& ttf, const std::string& out)
{
    const int W = 1024, H = 256, BAND = 64, BANDS = H / BAND;
    std::vector<int> codes;
    for (int c = 33; c <= 126; c++)
        codes.push_back(c);
    font f(ttf, 56);
    band_layout L;
    float asc = 0;
    for (int em = 56; em >= 24 && L.bands.empty(); em--) {
        f.set_size(em);
        asc = std::round(f.ascender());
        if (1 + asc - std::round(f.descender()) > BAND)
            continue;
        std::vector<float> adv;
        for (int c : codes)
            adv.push_back(f.glyph((unsigned)c).advance);
        L = pack(codes, adv, W, BANDS);
    }
    if (L.bands.empty()) {
        fprintf(stderr, "rv_fontgen: the glyphs do not fit\n");
        return 0;
    }
    canvas cv(W, H, rgba{1, 1, 1, 0});
    for (size_t b = 0; b < L.bands.size(); b++) {
        const int top = (int)b * BAND;
        const int baseline = top + 1 + (int)asc;
        cv.at(0, top) = marker;
        int x = 0;
        for (size_t i = 0; i < L.bands[b].size(); i++) {
            const int cw = L.widths[b][i];
            if (i > 0)
                cv.at(x, top) = marker;
            coverage g = f.glyph((unsigned)L.bands[b][i]);
            for (int gy = 0; gy < g.h; gy++)
                for (int gx = 0; gx < g.w; gx++) {
                    const int px = x + g.left + gx, py = baseline - g.top + gy;
                    // Clipped to the glyph's own cell, below the marker row.
                    if (px < x || px >= x + cw || py <= top || py >= top + BAND)
                        continue;
                    cv.at(px, py) = rgba{1, 1, 1, g.get(gx, gy) / 255.0f};
                }
            x += cw;
        }
        // The last band need not reach the right edge: close its last glyph.
        if (x < W)
            cv.at(x, top) = marker;
    }
    return write_png(out + "/font.png", cv);
}

// One band of the ten digits, black with a white outline of `stroke` pixels.
int make_digit_font(const std::string& ttf, float x_scale, int em, int stroke, const std::string& path)
{
    font f(ttf, em, x_scale);
    std::vector<coverage> glyphs, outlines;
    int max_top = -1000, min_bottom = 1000, width = 0;
    std::vector<int> cells;
    for (char d = '0'; d <= '9'; d++) {
        coverage g = f.glyph((unsigned char)d);
        max_top = std::max(max_top, g.top);
        min_bottom = std::min(min_bottom, g.top - g.h);
        cells.push_back((int)std::lround(g.advance) + 2 * stroke);
        width += cells.back();
        outlines.push_back(dilate(g, stroke));
        glyphs.push_back(std::move(g));
    }
    const int height = 2 + (max_top - min_bottom) + 2 * stroke + 1;
    const int baseline = 2 + stroke + max_top;
    canvas cv(width, height, rgba{1, 1, 1, 0});
    int x = 0;
    for (int i = 0; i < 10; i++) {
        const coverage& g = glyphs[i];
        const coverage& o = outlines[i];
        const int pen = x + stroke;
        for (int y = 1; y < height; y++)
            for (int cx = x; cx < x + cells[i]; cx++) {
                const float d = g.get(cx - (pen + g.left), y - (baseline - g.top)) / 255.0f;
                const float oc = o.get(cx - (pen + o.left), y - (baseline - o.top)) / 255.0f;
                const float a = std::max(d, oc);
                if (a > 0)
                    cv.at(cx, y) = rgba{1 - d, 1 - d, 1 - d, a};
            }
        cv.at(x, 0) = marker;
        x += cells[i];
    }
    return write_png(path, cv);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rv_fontgen FONT_DIR OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1], out = argv[2];
    if (!make_text_font(dir + "/DejaVuSans-Bold.ttf", out))
        return 1;
    if (!make_digit_font(dir + "/DejaVuSans-Bold.ttf", 1.0f, 84, 4, out + "/numbers.png"))
        return 1;
    if (!make_digit_font(dir + "/DejaVuSansCondensed-Bold.ttf", 0.62f, 84, 4, out + "/numbers-condensed.png"))
        return 1;
    return 0;
}
