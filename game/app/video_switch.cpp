/*
 * Watches one fullscreen request at a time, held in a single static record. video_switch_asked
 * arms or clears the watch; video_switch_check polls it until the window shows fullscreen or the
 * deadline passes, and then puts the earlier mode back into the settings, the menu and the window.
 * Both calls need times from the same clock.
 */
#include "game/app/video_switch.h"

#include "game/app/app_window.h"
#include "game/app/frame_pass.h"
#include "platform/volp_log.h"
#include "platform/volp_window.h"
#include "presentation/settings_options.h"
#include "presentation/widget_value.h"

namespace {

struct switch_watch {
    int pending;
    int previous_mode, previous_width, previous_height;
    int asked_mode;
    double deadline;
};
switch_watch watch;

const char* mode_text(int index)
{
    // An index outside the menu's list logs as "?" instead of reading past it.
    const menu_choice& c = menu_option.video_mode;
    return index >= 0 && index < c.count ? c.choices[index] : "?";
}

} // namespace

void video_switch_asked(int previous_mode, int previous_width, int previous_height, int asked_mode,
                        int asked_fullscreen, double now)
{
    // A windowed switch always ends windowed; its size follows the frames.
    if (!asked_fullscreen) {
        watch.pending = 0;
        return;
    }
    // A new request replaces a pending one; asked at 10.0, it expires at 12.0.
    watch = {1, previous_mode, previous_width, previous_height, asked_mode, now + VIDEO_SWITCH_WAIT};
}

int video_switch_pending(void)
{
    return watch.pending;
}

void video_switch_check(volp_window* w, double now)
{
    if (!watch.pending || !w)
        return;
    if (volp_window_shows_fullscreen(w)) {
        watch.pending = 0;
        return;
    }
    if (now < watch.deadline)
        return;
    // Cleared before the restore, so the switch back is asked for once and is not itself watched.
    watch.pending = 0;
    int cw = 0, ch = 0;
    volp_window_client_size(w, &cw, &ch);
    const int back = watch.previous_mode;
    volp_log("Video mode %s did not take: the window is %dx%d, the Video Mode stays %s\n",
             mode_text(watch.asked_mode), cw, ch, mode_text(back));
    app_window_config& c = app_window_settings;
    c.video_mode = back;
    c.mode_width = watch.previous_width;
    c.mode_height = watch.previous_height;
    if (back >= 0 && back < menu_option.video_mode.count)
        menu_option.video_mode.index = back;
    frame_pass.video_mode_windowed = back == VIDEO_MODE_WINDOWED;
    if (back == VIDEO_MODE_WINDOWED) {
        c.xres = cw;
        c.yres = ch;
        volp_set_mode(w, cw, ch, 0);
    } else {
        volp_set_mode(w, watch.previous_width, watch.previous_height, VOLP_FULLSCREEN);
    }
}
