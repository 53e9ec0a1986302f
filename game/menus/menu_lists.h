#pragma once
// The lists start-up builds for the menus: the replays under "demos/" and
// the Video Mode choices from the display modes.
#include <string>
#include <vector>

struct volp_display_mode;

// Replays: the data names beginning "demos/" and ending ".rvdemo", in the
// order of the data names, each with its display name (the part after the
// last "/" up to its last ".").
struct demo_list_entry {
    std::string path; // a data name, "@demos/..."
    std::string name;
};
extern std::vector<demo_list_entry> demo_list;
void demo_list_build(void);
// A replay made while the game runs (the recording, a "namedemo" name)
// joins the list in its place, once; a renamed one leaves it. Names match
// without regard to case, as data names do.
void demo_list_add(const char* path);
void demo_list_remove(const char* path);
// The display name of a data name (exposed for the tests).
std::string demo_display_name(const char* name);

// Video Mode: "Default Fullscreen" and "Windowed" (size 0 by 0), then
// "%dx%d" of each display mode whose colour depth is the first (desktop)
// mode's, in list order; they become the choices of the "Video Mode"
// setting. modes is ended by an all-zero entry (none: no modes).
struct video_mode_size {
    int width;
    int height;
};
extern std::vector<video_mode_size> video_mode_sizes;
void video_build_mode_list_from(const volp_display_mode* modes);
void video_build_mode_list(void);
