#pragma once
#include "platform/volp_window.h"

#include <vector>
// Building the display-mode list and choosing the fullscreen size, apart from
// the system calls, so both can be fed fixture lists.

struct volp_mode_source {
    int width;
    int height;
    int bits_per_pixel;
    int refresh_hz;
};

// The desktop mode first when its depth is 8, 15, 16, 24 or 32; then every
// mode of such a depth whose (width, height, depth) is not listed yet; then
// the all-zero end entry. Logs each mode found or ignored. desktop may be
// null when the system could not say.
std::vector<volp_display_mode> volp_build_mode_list(const volp_mode_source* desktop, const volp_mode_source* modes,
                                                     int count);

struct volp_fullscreen_choice {
    int width;
    int height;
    int change_display; // 1 when the chosen size differs from the desktop's
};

// With a requested size, the listed mode (any depth) that covers it with the
// smallest width + height, the earlier one on a tie; the desktop size when
// none covers it, when the list is missing or when either side is 0 or less.
volp_fullscreen_choice volp_choose_fullscreen(const volp_display_mode* list, int desktop_known, int desktop_width,
                                              int desktop_height, int width, int height);

// The desktop size; 0 (and 640 by 480) when the system cannot say.
int volp_desktop_size(int* width, int* height);

// Video subsystem of SDL, started once per process; 0 when it cannot start.
int volp_video_init(void);
