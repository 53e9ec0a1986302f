/*
 * Sends each message to the log, then to a ring of fixed-size lines, then to the listener if one
 * is set. msg_printf formats and hands over to msg_print, which stores the line, raises the
 * on-screen count and restarts the deadline. msg_ring_expire later lowers that count without
 * touching the lines, so msg_ring_line can still reach them.
 */
#include "foundation/msg_ring.h"

#include "foundation/util_alloc.h"
#include "platform/volp_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

msg_ring ring;
double (*clock_hook)(void) = nullptr;
msg_listener listener = nullptr;

double game_clock_now(void)
{
    return clock_hook ? clock_hook() : 0.0;
}

} // namespace

msg_ring* msg_ring_get(void)
{
    return &ring;
}

void msg_ring_clear(void)
{
    memset(&ring, 0, sizeof ring);
}

void msg_set_clock_hook(double (*clock)(void))
{
    clock_hook = clock;
}

void msg_print(const char* text)
{
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        volp_log("%s", text);
    else
        volp_log("%s\n", text);

    char* line = ring.lines[ring.write_index];
    ring.write_index = ring.write_index == MSG_RING_LINES - 1 ? 0 : ring.write_index + 1;
    // At most 127 bytes are kept; the zeroed last byte ends the string.
    size_t keep = n < MSG_LINE_BYTES - 1 ? n : MSG_LINE_BYTES - 1;
    memset(line, 0, MSG_LINE_BYTES);
    memcpy(line, text, keep);

    if (ring.recent_count <= MSG_RECENT_MAX - 1)
        ring.recent_count++;
    ring.show_deadline = game_clock_now() + 2.0;
    if (listener)
        listener(text);
}

msg_listener msg_set_listener(msg_listener l)
{
    msg_listener old = listener;
    listener = l;
    return old;
}

void msg_printf(const char* format, ...)
{
    char small[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n < sizeof small) {
        msg_print(small);
        return;
    }
    // Logged whole, however long.
    char* big = (char*)util_xmalloc((size_t)n + 1);
    // The first vsnprintf used up ap, so it is started again for the second pass.
    va_start(ap, format);
    vsnprintf(big, (size_t)n + 1, format, ap);
    va_end(ap);
    msg_print(big);
    free(big);
}

const char* msg_ring_line(int back)
{
    // The remainder keeps the sign of the dividend, hence the correction below: with write_index 0
    // and back 1, -1 becomes 999.
    int i = (ring.write_index - back) % MSG_RING_LINES;
    if (i < 0)
        i += MSG_RING_LINES;
    return ring.lines[i];
}

void msg_ring_expire(double game_clock)
{
    if (game_clock > ring.show_deadline && ring.recent_count > 0) {
        ring.show_deadline = game_clock + 5.0;
        ring.recent_count--;
    }
}
