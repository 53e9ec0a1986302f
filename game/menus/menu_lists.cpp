/*
 * Picks the replays out of the data names into a global vector that later additions and removals
 * edit in place, and turns the display modes into the sizes handed to the settings. Both lists are
 * rebuilt from scratch, so running demo_list_build again drops whatever demo_list_add put in. The
 * settings receive the widths and heights as two parallel arrays, without the two leading 0 by 0
 * entries.
 */
#include "game/menus/menu_lists.h"

#include "foundation/data_file.h"
#include "platform/volp_window.h"
#include "presentation/settings_options.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

std::vector<demo_list_entry> demo_list;
std::vector<video_mode_size> video_mode_sizes;

std::string demo_display_name(const char* name)
{
    const char* slash = strrchr(name, '/');
    std::string base = slash ? slash + 1 : name;
    size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

void demo_list_build(void)
{
    demo_list.clear();
    const char* head = "demos/";
    const char* tail = ".rvdemo";
    for (const char* const* n = fs_list_names(); n && *n; n++) {
        const char* name = *n;
        size_t len = strlen(name);
        // The length test comes before the suffix test, so name + len - strlen(tail) cannot point
        // before the start of a short name.
        if (strncmp(name, head, strlen(head)) != 0 || len < strlen(head) + strlen(tail) ||
            strcmp(name + len - strlen(tail), tail) != 0)
            continue;
        std::string path = std::string("@") + name;
        // Names come from the data folders: only those that stay inside them.
        if (!fs_data_name_is_safe(path.c_str()))
            continue;
        demo_list.push_back({path, demo_display_name(name)});
    }
}

namespace {

std::vector<demo_list_entry>::iterator demo_list_find(const char* path)
{
    return std::find_if(demo_list.begin(), demo_list.end(),
                        [&](const demo_list_entry& d) { return strcasecmp(d.path.c_str(), path) == 0; });
}

} // namespace

void demo_list_add(const char* path)
{
    if (!path || demo_list_find(path) != demo_list.end())
        return;
    // The new entry goes before the first path that sorts after it. This order is case-sensitive,
    // while the duplicate check above ignores case.
    auto at = std::find_if(demo_list.begin(), demo_list.end(),
                           [&](const demo_list_entry& d) { return strcmp(d.path.c_str(), path) > 0; });
    demo_list.insert(at, {path, demo_display_name(path)});
}

void demo_list_remove(const char* path)
{
    auto it = path ? demo_list_find(path) : demo_list.end();
    if (it != demo_list.end())
        demo_list.erase(it);
}

void video_build_mode_list_from(const volp_display_mode* modes)
{
    // Because of these two entries, the mode at index i of the arrays passed on is
    // video_mode_sizes[i + 2].
    video_mode_sizes.assign(2, video_mode_size{0, 0});
    std::vector<int> widths, heights;
    if (modes && modes[0].width) {
        int depth = modes[0].bits_per_pixel;
        for (const volp_display_mode* m = modes; m->width || m->height || m->bits_per_pixel; m++) {
            if (m->bits_per_pixel != depth)
                continue;
            video_mode_sizes.push_back({m->width, m->height});
            widths.push_back(m->width);
            heights.push_back(m->height);
        }
    }
    settings_set_video_modes(widths.data(), heights.data(), (int)widths.size());
}

void video_build_mode_list(void)
{
    video_build_mode_list_from(volp_display_modes());
}
