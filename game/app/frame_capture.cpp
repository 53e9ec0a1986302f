// Screenshots and the video stream: the frame's pixels read back.
#include "game/app/frame_pass.h"

#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/image.h"
#include "foundation/msg_ring.h"
#include "game/app/frame_loop.h"
#include "platform/volp_gl.h"
#include "platform/volp_log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

FILE* video_stream_out = stdout;

namespace {

int screenshot_counter = 0;

// The frame's RGB rows bottom-up, or an empty buffer when it cannot be had.
// The video reads the frame being drawn (the back buffer); a screenshot,
// taken in a tick after the swap, the picture on show (the front one).
std::vector<unsigned char> read_frame(int width, int height, GLenum buffer)
{
    std::vector<unsigned char> px;
    if (width <= 0 || height <= 0)
        return px;
    size_t bytes = (size_t)width * (size_t)height * 3;
    try {
        px.resize(bytes);
    } catch (...) {
        px.clear();
        return px;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(buffer);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glReadBuffer(GL_BACK);
    return px;
}

// The number after "screenshot" in a data name: digits only, none above
// INT_MAX - 2 (so the next number stays an int); -1 when there is none.
long screenshot_number_of(const char* name)
{
    const char* head = "screenshot";
    if (strncmp(name, head, strlen(head)) != 0)
        return -1;
    const char* p = name + strlen(head);
    if (*p < '0' || *p > '9')
        return -1;
    long n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        if (n > INT_MAX - 2)
            return -1;
    }
    return n;
}

} // namespace

int screenshot_next_number(const char* const* names)
{
    long m = 0;
    for (const char* const* n = names; n && *n; n++) {
        long k = screenshot_number_of(*n);
        if (k > m)
            m = k;
    }
    return (int)m + 1;
}

void screenshot_reset_counter(void)
{
    screenshot_counter = 0;
}

void screenshot_save(void)
{
    int number;
    if (screenshot_counter <= 0) {
        number = screenshot_next_number(fs_list_names());
        screenshot_counter = number + 1;
    } else {
        number = screenshot_counter++;
    }
    int w = frame_loop.frame_width, h = frame_loop.frame_height;
    std::vector<unsigned char> px = read_frame(w, h, GL_FRONT);
    if (px.empty())
        return;
    char name[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", number);
    // Written beside its name and renamed into place: never a cut-off
    // picture. A failure is said once, by the helper.
    file_replace r;
    data_file* f = file_replace_open(&r, name);
    if (!f || !file_replace_close(&r, img_write_png_rgb_to(f, px.data(), w, h)))
        return;
    msg_printf("Saved \"screenshot%03d.png\"", number);
}

void video_capture_stream(int width, int height)
{
    frame_pass_state& p = frame_pass;
    if (p.video_closed || !video_stream_out)
        return;
    std::vector<unsigned char> px = read_frame(width, height, GL_BACK);
    if (px.empty())
        return;
    FILE* out = video_stream_out;
    bool ok = fprintf(out, "P6\n%d %d\n255\n", width, height) > 0;
    size_t row = (size_t)width * 3;
    for (int y = height - 1; ok && y >= 0; y--)
        ok = fwrite(px.data() + (size_t)y * row, 1, row, out) == row;
    ok = ok && fflush(out) == 0;
    if (!ok) {
        // The reader went away (a closed pipe): the video ends, the game goes on.
        p.video_closed = 1;
        volp_log("Video stream closed after %lld frames\n", p.video_frames);
        return;
    }
    p.video_frames++;
}
