// What a frame capture holds, in the running program: the video stream and
// the screenshot take the view with its HUD, never the menu drawn over it;
// the title (no track) gives no video frames; while a menu is open the
// Screenshot key is the menu's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/image.h"
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/frame_loop.h"
#include "game/app/frame_pass.h"
#include "game/support/program_session.h"
#include "platform/support/test_files.h"
#include "platform/volp_gl.h"
#include "platform/volp_options.h"
#include "platform/volp_time.h"
#include "presentation/menu.h"

namespace {

enum { W = 320, H = 240 };

using picture = std::vector<unsigned char>;  // RGB rows top down

void (*real_menu_draw)(void);
picture before_menu, with_menu;
long long caught_frame = -1;

picture read_back(void)
{
    picture rows((size_t)W * H * 3), px((size_t)W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    for (int y = 0; y < H; y++)
        std::copy_n(px.begin() + (ptrdiff_t)(H - 1 - y) * W * 3, W * 3, rows.begin() + (ptrdiff_t)y * W * 3);
    return rows;
}

// One frame well into the start, with the Main Menu open: the picture just
// before the menu is drawn over it, and just after.
void catch_a_frame(void)
{
    const bool take = caught_frame < 0 && menu_state.screen == MENU_SCREEN_MAIN && frame_pass.video_frames >= 4 &&
                      frame_loop.frame_width == W && frame_loop.frame_height == H;
    if (take) {
        before_menu = read_back();
        caught_frame = frame_pass.video_frames - 1;  // this frame's, written already
    }
    real_menu_draw();
    if (take)
        with_menu = read_back();
}

// The P6 images of the stream, each W by H.
std::vector<picture> video_frames(const std::string& text)
{
    std::vector<picture> out;
    const std::string head = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, head.size(), head) != 0)
            break;
        at += head.size();
        if (at + (size_t)W * H * 3 > text.size())
            break;
        out.emplace_back(text.begin() + (ptrdiff_t)at, text.begin() + (ptrdiff_t)(at + (size_t)W * H * 3));
        at += (size_t)W * H * 3;
    }
    return out;
}

int pixels_apart(const picture& a, const picture& b)
{
    int n = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

void write_png(const std::string& name, const picture& rows)
{
    picture up((size_t)W * H * 3);  // the PNG writer takes rows bottom up
    for (int y = 0; y < H; y++)
        std::copy_n(rows.begin() + (ptrdiff_t)y * W * 3, W * 3, up.begin() + (ptrdiff_t)(H - 1 - y) * W * 3);
    img_write_png_rgb(name.c_str(), up.data(), W, H);
}

struct session {
    std::string dir;
    FILE* video;
    explicit session(const program_session::input_script& script)
    {
        dir = program_session::start(script);
        rv_write_file(dir + "/Rutvane/config", "video_mode=Windowed\nxres=320\nyres=240\n");
        video = fopen((dir + "/video.ppm").c_str(), "wb");
        video_stream_out = video;
        app_hooks_reset_for_test();
        app_hooks_install();
    }
    ~session()
    {
        video_stream_out = stdout;
        app_hooks_reset_for_test();
        frame_hooks = {};
        unsetenv("VOLP_OPTIONS");
        volp_options_reset_for_test();
        volp_time_use_real();
    }
    std::string video_text()
    {
        fclose(video);
        video = nullptr;
        return rv_read_file(dir + "/video.ppm");
    }
};

}  // namespace

TEST(CaptureProgram, TheVideoAndTheScreenshotHoldTheViewWithoutTheMenu)
{
    // The race goes on behind the Main Menu (a robot rides the start-up
    // race); S with the menu open, Esc, S again.
    program_session::input_script w{1.0, 0.5, {}};
    w.key("S");
    w.key("Escape");
    w.key("S");
    w.close(0.3);
    session s(w);
    real_menu_draw = app_hooks.menu_draw;
    ASSERT_NE(real_menu_draw, nullptr);
    app_hooks.menu_draw = catch_a_frame;
    caught_frame = -1;

    char name[] = "rutvane";
    char* argv[] = {name, (char*)"--track", (char*)"hollowcrest", (char*)"--record-video", (char*)"--lock-fps",
                    (char*)"10", (char*)"--nosound", nullptr};
    ASSERT_EQ(app_main(7, argv), 0);
    const std::vector<picture> frames = video_frames(s.video_text());
    const std::string log = rv_read_file(s.dir + "/Rutvane/lastlog.txt");

    // Every frame drawn went to the stream: 10 a second for 2.3 s.
    EXPECT_EQ((long long)frames.size(), frame_pass.video_frames);
    EXPECT_GE(frames.size(), 20u);
    ASSERT_GE(caught_frame, 0) << log;
    ASSERT_LT(caught_frame, (long long)frames.size());
    const picture& captured = frames[(size_t)caught_frame];
    // The menu was on show: the picture with it differs over much of the
    // screen (its rows, and the dimming behind them)...
    EXPECT_GT(pixels_apart(with_menu, before_menu), W * H / 4);
    // ...and the video frame is the picture under it, byte for byte.
    EXPECT_EQ(pixels_apart(captured, before_menu), 0);
    EXPECT_EQ(captured.size(), before_menu.size());

    // One screenshot: the press with the menu open went to the menu.
    size_t saved = log.find("Saved \"screenshot001.png\"");
    EXPECT_NE(saved, std::string::npos) << log;
    EXPECT_EQ(log.find("Saved", saved + 1), std::string::npos) << log;
    EXPECT_FALSE(rv_file_exists(s.dir + "/Rutvane/screenshot002.png"));
    // It is the picture on show when the key came: a frame of the video.
    unsigned char* shot = nullptr;
    int sw = 0, sh = 0;
    ASSERT_EQ(img_read_rgba("@screenshot001.png", &shot, &sw, &sh), 1);
    ASSERT_EQ(sw, W);
    ASSERT_EQ(sh, H);
    picture shot_rgb((size_t)W * H * 3);
    for (int i = 0; i < W * H; i++)
        std::copy_n(shot + (ptrdiff_t)i * 4, 3, shot_rgb.begin() + (ptrdiff_t)i * 3);
    free(shot);
    int same = 0;
    for (const picture& f : frames)
        same += pixels_apart(f, shot_rgb) == 0;
    EXPECT_GE(same, 1);
    EXPECT_GT(pixels_apart(shot_rgb, with_menu), W * H / 4);

    // For a look: build/capture_program/*.png.
    const std::string out = std::string(RV_BINARY_DIR) + "/capture_program";
    std::system(("mkdir -p '" + out + "'").c_str());
    write_png(out + "/on_show_with_menu.png", with_menu);
    write_png(out + "/video_frame.png", captured);
    write_png(out + "/screenshot.png", shot_rgb);
}

TEST(CaptureProgram, TheTitleGivesNoVideoFrames)
{
    program_session::input_script w{0.5, 0.2, {}};
    w.close(0.5);
    session s(w);
    frame_pass.title_frames = 0;
    char name[] = "rutvane";
    char* argv[] = {name, (char*)"--record-video", (char*)"--lock-fps", (char*)"10", (char*)"--nosound", nullptr};
    ASSERT_EQ(app_main(5, argv), 0);
    EXPECT_GT(frame_pass.title_frames, 5);
    EXPECT_EQ(frame_pass.video_frames, 0);
    EXPECT_EQ(s.video_text(), "");
}
