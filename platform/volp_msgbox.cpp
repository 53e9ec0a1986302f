/*
 * Formats a printf-style message into a fixed buffer and shows it as an SDL box, or writes it to
 * standard error when no box can show or SDL reports a failure.
 */
#include "platform/volp_msgbox.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A box would wait for a click nobody can give: headless, or a driver
// without a screen.
bool box_can_show(void)
{
    const char* drv = getenv("SDL_VIDEODRIVER");
    if (drv && (strcmp(drv, "offscreen") == 0 || strcmp(drv, "dummy") == 0 || strcmp(drv, "evdev") == 0))
        return false;
    if (getenv("CI"))
        return false;
    return getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
}

} // namespace

void volp_message_box(const char* title, const char* format, ...)
{
    // A longer message is cut to 1023 characters, since vsnprintf keeps the last byte for the
    // terminator.
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (box_can_show() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr) == 0)
        return;
    fprintf(stderr, "%s: %s", title, text);
    size_t n = strlen(text);
    if (n == 0 || text[n - 1] != '\n')
        fputc('\n', stderr);
    fflush(stderr);
}
