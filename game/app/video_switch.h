#pragma once
// "Switch To Selected Mode Now" carried out or not: what the window really
// became decides the Video Mode the game keeps (and saves). A switch that a
// display without a window manager never carries out leaves the window as it
// was, and the mode in use goes back to what the window still is.
struct volp_window;

// Seconds a window manager gets to carry out a fullscreen switch.
constexpr double VIDEO_SWITCH_WAIT = 2.0;

// The switch just asked for, with the Video Mode in use before it (choice
// index and listed size, 0 by 0 for the first two choices).
void video_switch_asked(int previous_mode, int previous_width, int previous_height, int asked_mode,
                        int asked_fullscreen, double now);
// Each drawn frame: once the window shows what was asked the watch ends;
// still not VIDEO_SWITCH_WAIT seconds on, the switch did not happen: the mode
// before it is in use again (and asked of the window once more, so that its
// own account agrees), with the window's real size as the windowed size.
void video_switch_check(volp_window* w, double now);
// A watch is under way.
int video_switch_pending(void);
