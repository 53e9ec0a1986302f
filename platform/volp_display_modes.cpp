/*
 * Turns what SDL reports about display 0 into a list of modes closed by an all-zero entry, and
 * picks a fullscreen size from such a list. The list is built on the first successful request and
 * then kept for the life of the process, under one mutex. Whatever asks SDL here first goes
 * through the one-time video start, while the building and choosing steps work only on the values
 * handed to them.
 */
#include "platform/volp_display_modes.h"

#include "platform/volp_log.h"

#include <SDL.h>

#include <cstdlib>
#include <mutex>

namespace {

bool depth_accepted(int bpp)
{
    return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Refresh rate is left out of the comparison, so 800x600x32 at 60 and at 75 Hz count as the same
// mode.
bool listed(const std::vector<volp_display_mode>& list, const volp_mode_source& m)
{
    for (const volp_display_mode& e : list)
        if (e.width == m.width && e.height == m.height && e.bits_per_pixel == m.bits_per_pixel)
            return true;
    return false;
}

volp_mode_source from_sdl(const SDL_DisplayMode& m)
{
    // SDL counts the bits that carry colour, not the storage size: a 32-bit pixel with an unused
    // byte gives 24 here.
    return {m.w, m.h, (int)SDL_BITSPERPIXEL(m.format), m.refresh_rate};
}

std::mutex modes_lock;
// Filled once under modes_lock and not changed after that, so pointers handed out earlier stay
// valid.
std::vector<volp_display_mode> modes;
bool modes_built = false;

} // namespace

std::vector<volp_display_mode> volp_build_mode_list(const volp_mode_source* desktop, const volp_mode_source* src,
                                                     int count)
{
    std::vector<volp_display_mode> list;
    if (desktop) {
        const volp_mode_source& d = *desktop;
        if (depth_accepted(d.bits_per_pixel)) {
            list.push_back({d.width, d.height, d.bits_per_pixel});
            volp_log("Registry mode is %dx%dx%d@%dhz\n", d.width, d.height, d.bits_per_pixel, d.refresh_hz);
        } else {
            volp_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", d.width, d.height, d.bits_per_pixel,
                     d.refresh_hz);
        }
    }
    for (int i = 0; i < count; i++) {
        const volp_mode_source& m = src[i];
        if (!depth_accepted(m.bits_per_pixel)) {
            volp_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits_per_pixel, m.refresh_hz);
            continue;
        }
        // Refresh rates are not kept: modes that differ only in rate are one.
        if (listed(list, m))
            continue;
        list.push_back({m.width, m.height, m.bits_per_pixel});
        volp_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits_per_pixel, m.refresh_hz);
    }
    // Readers walk the list up to this entry, and it also means data() has something to point at
    // when no mode was accepted.
    list.push_back({0, 0, 0});
    return list;
}

volp_fullscreen_choice volp_choose_fullscreen(const volp_display_mode* list, int desktop_known, int desktop_width,
                                              int desktop_height, int width, int height)
{
    int dw = desktop_known ? desktop_width : 640;
    int dh = desktop_known ? desktop_height : 480;
    volp_fullscreen_choice c = {dw, dh, 0};
    if (width > 0 && height > 0 && list) {
        const volp_display_mode* best = nullptr;
        for (const volp_display_mode* m = list; m->width || m->height || m->bits_per_pixel; m++) {
            if (m->width < width || m->height < height)
                continue;
            // Strictly less, so the first of two equal sums stays. A request for 700x500 against
            // 1024x768 (1792) and 800x600 (1400) gives 800x600.
            if (!best || m->width + m->height < best->width + best->height)
                best = m;
        }
        if (best) {
            c.width = best->width;
            c.height = best->height;
        }
    }
    // With an unknown desktop the 640x480 above is only an assumption, so a change is asked for
    // even when the chosen size equals it.
    c.change_display = !desktop_known || c.width != dw || c.height != dh;
    return c;
}

int volp_video_init(void)
{
    static std::once_flag once;
    static bool ok = false;
    // Other threads wait here until the first attempt ends. A failure is remembered too: later
    // calls return 0 without trying again.
    std::call_once(once, [] {
        // SIGINT and SIGTERM become the quit event, which the window turns
        // into a close request.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
            ok = true;
            atexit(SDL_Quit);
        } else {
            volp_log("Can't start video: %s\n", SDL_GetError());
        }
    });
    return ok;
}

int volp_desktop_size(int* width, int* height)
{
    SDL_DisplayMode m;
    if (volp_video_init() && SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0) {
        *width = m.w;
        *height = m.h;
        return 1;
    }
    *width = 640;
    *height = 480;
    return 0;
}

const volp_display_mode* volp_display_modes(void)
{
    // Held through the whole build, so two first callers can't both fill the list.
    std::lock_guard<std::mutex> guard(modes_lock);
    if (modes_built)
        return modes.data();
    if (!volp_video_init())
        return nullptr;
    SDL_DisplayMode dm;
    volp_mode_source desktop{};
    bool have_desktop = SDL_GetDesktopDisplayMode(0, &dm) == 0;
    if (have_desktop)
        desktop = from_sdl(dm);
    std::vector<volp_mode_source> found;
    // A negative count, SDL's error result, skips the loop and leaves just the desktop mode, if
    // known, and the end entry.
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; i++) {
        if (SDL_GetDisplayMode(0, i, &dm) != 0)
            break;
        found.push_back(from_sdl(dm));
    }
    modes = volp_build_mode_list(have_desktop ? &desktop : nullptr, found.data(), (int)found.size());
    modes_built = true;
    return modes.data();
}
