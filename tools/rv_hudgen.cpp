// rv_hudgen: draws the HUD and title images.
//   rv_hudgen FONT_DIR OUT_DIR
// writes tach.png (tachometer face, 0 to 16000 rpm over 270 degrees; the
// game draws the needle), shifter.png (3 by 3 cells, gear index g in column
// g mod 3, row g div 3; the game shows it over the dial's centre),
// pitboard.png (the board between rows 0.1875 and 0.875; the game writes
// the text on it) and title.ppm (the title screen picture).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/image.h"
#include "tools/rv_draw.h"

using namespace rv_draw;

namespace {

const float pi = 3.14159265358979f;

// The needle's angle for an engine speed: -135 degrees at 0, straight up
// at 8000, +135 degrees at 16000 (clockwise from up).
float rpm_angle(float rpm)
{
    return (rpm * 0.000046875f - 0.375f) * 2.0f * pi;
}

int save_png(const std::string& path, const canvas& cv)
{
    std::vector<unsigned char> b = cv.bytes(4);
    if (!img_write_png(path.c_str(), b.data(), cv.w, cv.h, 4, 8, nullptr, 0)) {
        fprintf(stderr, "rv_hudgen: can't write %s\n", path.c_str());
        return 0;
    }
    return 1;
}

// Text with an outline of r pixels.
void draw_outlined(canvas& cv, const font& f, float x, float y, const std::string& text, rgba fill,
                   rgba edge, int r)
{
    float pen = x;
    for (unsigned char ch : text) {
        coverage g = f.glyph(ch);
        coverage o = dilate(g, r);
        const int ox = (int)std::lround(pen), oy = (int)std::lround(y);
        for (int gy = 0; gy < o.h; gy++)
            for (int gx = 0; gx < o.w; gx++)
                cv.blend(ox + o.left + gx, oy - o.top + gy, edge, o.get(gx, gy) / 255.0f);
        pen += g.advance;
    }
    f.draw(cv, x, y, text, fill);
}

int make_tach(const std::string& fonts, const std::string& out)
{
    const float S = 256, c = S / 2;
    canvas cv((int)S, (int)S);
    // Bezel and face.
    cv.fill(0, 0, S, S,
            [=](float x, float y) { return (x - c) * (x - c) + (y - c) * (y - c) <= 126.0f * 126.0f; },
            [=](float x, float y) {
                const float t = std::clamp((x + y) / (2 * S), 0.0f, 1.0f);
                const float v = 0.85f - 0.45f * t;
                return rgba{v, v, v * 1.02f, 1};
            });
    cv.fill(0, 0, S, S,
            [=](float x, float y) { return (x - c) * (x - c) + (y - c) * (y - c) <= 117.0f * 117.0f; },
            [=](float x, float y) {
                const float d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) / 117.0f;
                const float v = 0.20f - 0.12f * d;
                return rgba{v, v, v + 0.02f, 1};
            });
    // Red zone from 12000 rpm.
    cv.arc(c, c, 94, 112, rpm_angle(12000), rpm_angle(16000), rgb(200, 30, 20));
    // Ticks: every 500 rpm, longer every 1000.
    for (int rpm = 0; rpm <= 16000; rpm += 500) {
        const float a = rpm_angle((float)rpm);
        const bool major = rpm % 1000 == 0;
        const float r0 = major ? 94.0f : 103.0f, r1 = 112.0f;
        const float sx = std::sin(a), sy = -std::cos(a);
        cv.line(c + sx * r0, c + sy * r0, c + sx * r1, c + sy * r1, major ? 2.2f : 1.1f,
                rpm >= 12000 ? rgb(255, 235, 225) : rgb(240, 240, 240));
    }
    font f(fonts + "/DejaVuSans-Bold.ttf", 20);
    for (int k = 0; k <= 16; k += 2) {
        const float a = rpm_angle(k * 1000.0f);
        const float r = 76.0f;
        const std::string s = std::to_string(k);
        const float x = c + std::sin(a) * r, y = c - std::cos(a) * r;
        f.draw_centered(cv, x, y + 7.0f, s, k >= 12 ? rgb(255, 90, 70) : rgb(245, 245, 245));
    }
    font small(fonts + "/DejaVuSans.ttf", 11);
    small.draw_centered(cv, c, c + 66.0f, "x1000 rpm", rgb(170, 170, 170));
    // A plain well in the middle for the gear display.
    cv.disc(c, c, 44, rgb(12, 12, 14));
    cv.ring(c, c, 43, 46, rgb(90, 90, 96));
    return save_png(out + "/tach.png", cv);
}

int make_shifter(const std::string& fonts, const std::string& out)
{
    const float S = 256, cell = S / 3;
    canvas cv((int)S, (int)S);
    font f(fonts + "/DejaVuSans-Bold.ttf", 52);
    for (int g = 0; g < 6; g++) {
        const float x0 = (g % 3) * cell, y0 = (g / 3) * cell;
        const float cx = x0 + cell / 2, cy = y0 + cell / 2;
        cv.disc(cx, cy, 36, rgb(20, 20, 22, 0.92f));
        cv.ring(cx, cy, 34, 37, rgb(255, 170, 30));
        const std::string s = std::to_string(g + 1);
        f.draw_centered(cv, cx, cy + 17.0f, s, rgb(255, 190, 40));
        // Six dots along the bottom, the engaged gear lit.
        for (int k = 0; k < 6; k++) {
            const float a = pi * (0.5f + 0.09f * (k - 2.5f));
            const float dx = std::cos(a) * -28.0f, dy = std::sin(a) * 28.0f;
            cv.disc(cx + dx, cy + dy, 2.6f, k == g ? rgb(255, 210, 60) : rgb(90, 80, 60));
        }
    }
    return save_png(out + "/shifter.png", cv);
}

int make_pitboard(const std::string& out)
{
    const float S = 256;
    canvas cv((int)S, (int)S);
    // Only rows 48 to 224 show (0.1875 to 0.875 of the height).
    cv.round_rect(4, 50, 252, 222, 10, rgb(28, 28, 30));
    cv.fill(10, 56, 246, 216,
            [](float x, float y) { return x >= 10 && x <= 246 && y >= 56 && y <= 216; },
            [](float x, float y) {
                const float t = (y - 56) / 160.0f;
                return rgba{0.98f - 0.05f * t, 0.95f - 0.06f * t, 0.78f - 0.06f * t, 1};
            });
    for (float x : {16.0f, 240.0f})
        for (float y : {62.0f, 210.0f})
            cv.disc(x, y, 3.0f, rgb(120, 110, 90));
    return save_png(out + "/pitboard.png", cv);
}

int make_title(const std::string& fonts, const std::string& out)
{
    const int S = 512;
    canvas cv(S, S, rgb(0, 0, 0));
    // Evening sky.
    cv.fill(0, 0, S, S, [](float, float) { return true; },
            [](float, float y) {
                const float t = std::clamp(y / 330.0f, 0.0f, 1.0f);
                return rgba{0.10f + 0.85f * t * t, 0.22f + 0.45f * t * t, 0.45f - 0.15f * t, 1};
            });
    for (int r = 70; r > 0; r -= 5)
        cv.disc(380, 300, (float)r, rgba{1.0f, 0.85f, 0.5f, 0.06f});
    cv.disc(380, 300, 26, rgb(255, 236, 190));
    // Far hills and near hills.
    std::vector<std::pair<float, float>> far = {{0, S}};
    for (int x = 0; x <= S; x += 8)
        far.push_back({(float)x, 300 - 30 * std::sin(x * 0.011f) - 18 * std::sin(x * 0.027f + 1)});
    far.push_back({(float)S, (float)S});
    cv.polygon(far, rgb(70, 84, 70));
    std::vector<std::pair<float, float>> near = {{0, S}};
    for (int x = 0; x <= S; x += 8)
        near.push_back({(float)x, 350 - 16 * std::sin(x * 0.017f + 2)});
    near.push_back({(float)S, (float)S});
    cv.polygon(near, rgb(58, 96, 48));
    // The dirt track with a take-off ramp and a landing.
    cv.polygon({{0, 430}, {120, 420}, {190, 380}, {215, 384}, {250, 430}, {330, 430}, {380, 400},
                {440, 425}, {512, 432}, {512, 512}, {0, 512}},
               rgb(122, 82, 48));
    cv.polygon({{0, 460}, {512, 470}, {512, 512}, {0, 512}}, rgb(98, 64, 38));
    for (int i = 0; i < 40; i++) {
        const float x = (float)((i * 97) % 512), y = 440.0f + (float)((i * 53) % 64);
        cv.disc(x, y, 2.0f + (i % 3), rgb(80, 52, 30));
    }
    // A rider in the air over the jump.
    const rgba ink = rgb(18, 18, 22);
    const float bx = 262, by = 250;
    auto P = [&](float x, float y) {
        // Nose a little up.
        const float a = -0.18f;
        return std::pair<float, float>{bx + x * std::cos(a) - y * std::sin(a), by + x * std::sin(a) + y * std::cos(a)};
    };
    auto L = [&](float xa, float ya, float xb, float yb, float r) {
        auto p = P(xa, ya), q = P(xb, yb);
        cv.line(p.first, p.second, q.first, q.second, r, ink);
    };
    auto rear = P(-48, 22), front = P(50, 22);
    cv.ring(rear.first, rear.second, 19, 27, ink);
    cv.ring(front.first, front.second, 19, 27, ink);
    L(-48, 22, -8, 8, 4);   // swingarm
    L(-8, 8, 26, -6, 5);    // frame
    L(-8, 8, -30, -10, 4);  // seat stay
    L(-34, -12, 10, -12, 5); // seat
    L(26, -6, 50, 22, 4);   // fork
    L(26, -6, 22, -22, 3);  // bars
    L(10, -12, 34, -14, 6); // tank and number plate
    L(-16, -14, 0, -46, 7); // rider's back
    L(0, -46, 22, -24, 4);  // arm
    L(-16, -14, 8, 0, 6);   // thigh
    L(8, 0, 2, 16, 5);      // shin
    auto helmet = P(8, -56);
    cv.disc(helmet.first, helmet.second, 11, ink);
    // Title.
    font big(fonts + "/DejaVuSans-Bold.ttf", 92);
    const std::string name = "RUTVANE";
    const float w = big.text_width(name);
    draw_outlined(cv, big, (S - w) / 2, 130, name, rgb(255, 250, 240), rgb(30, 20, 16), 5);
    font sub(fonts + "/DejaVuSans-Bold.ttf", 30);
    const std::string tag = "MOTOCROSS";
    draw_outlined(cv, sub, (S - sub.text_width(tag)) / 2, 178, tag, rgb(255, 184, 40), rgb(30, 20, 16), 3);
    std::vector<unsigned char> b = cv.bytes(3);
    if (!img_write_ppm((out + "/title.ppm").c_str(), b.data(), S, S, 255)) {
        fprintf(stderr, "rv_hudgen: can't write %s/title.ppm\n", out.c_str());
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rv_hudgen FONT_DIR OUT_DIR\n");
        return 2;
    }
    const std::string fonts = argv[1], out = argv[2];
    return make_tach(fonts, out) && make_shifter(fonts, out) && make_pitboard(out) && make_title(fonts, out) ? 0 : 1;
}
