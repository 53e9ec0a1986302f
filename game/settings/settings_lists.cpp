/*
 * Fills the menu's bike and skin choices from the bike table and from the skin names collected
 * under a prefix. The bike skins depend on the chosen bike: settings_rebuild_bike_graphics derives
 * their prefix from the text of the bike choice, so the bike list must be built before the skin
 * lists.
 */
#include "game/settings/settings_lists.h"

#include "bike/bike_info.h"
#include "foundation/skins.h"
#include "presentation/settings_options.h"
#include "presentation/widget_value.h"

#include <cstdio>
#include <cstring>

namespace {

const char* bike_names[BIKE_INFO_COUNT];

struct skin_choice {
    const char* prefix; // none: the chosen bike's own prefix
    menu_choice* choice;
    skin_list list;
};

// The order matters: settings_rebuild_bike_graphics takes the bike texture as entry 3.
skin_choice skin_choices[] = {
    {"rider_body-", &menu_option.rider_texture, {}},
    {"rider_head-", &menu_option.head_texture, {}},
    {"wheels-", &menu_option.wheel_texture, {}},
    {nullptr, &menu_option.bike_texture, {}},
};

void collect(skin_choice* s, const char* prefix)
{
    skins_collect(prefix, &s->list.paths, &s->list.names);
    widget_choice_set_list(s->choice, (const char* const*)s->list.names.data, s->list.names.count);
}

} // namespace

void settings_build_bike_list(void)
{
    int n = 0;
    // The list ends at the first entry without a name, or at the table's end.
    for (; n < BIKE_INFO_COUNT && bike_info_list[n].name; n++)
        bike_names[n] = bike_info_list[n].name;
    widget_choice_set_list(&menu_option.bike, bike_names, n);
}

void settings_bike_skin_prefix(const char* bike_name, char* out, size_t size)
{
    if (size == 0)
        return;
    // Cleared first, so that each early return below leaves an empty string.
    out[0] = 0;
    const bike_info* b = bike_name ? bikeinfo_find(bike_name) : nullptr;
    if (!b || !b->part_files[BIKE_FILE_BIKE_TEXTURE])
        return;
    // Skins are named after the type's own texture: "@crf450.png" gives "crf450-".
    const char* tex = b->part_files[BIKE_FILE_BIKE_TEXTURE];
    if (tex[0] == '@')
        tex++;
    // Only the last dot begins the extension: "a.b.png" gives "a.b-".
    const char* dot = strrchr(tex, '.');
    size_t len = dot ? (size_t)(dot - tex) : strlen(tex);
    if (len == 0)
        return;
    snprintf(out, size, "%.*s-", (int)len, tex);
}

void settings_build_skin_lists(void)
{
    for (skin_choice& s : skin_choices) {
        if (s.prefix)
            collect(&s, s.prefix);
    }
    settings_rebuild_bike_graphics();
}

void settings_rebuild_bike_graphics(void)
{
    char prefix[64];
    settings_bike_skin_prefix(widget_choice_text(&menu_option.bike), prefix, sizeof prefix);
    skin_choice& s = skin_choices[3];
    // The old index counted in the previous bike's list and means nothing in the new one.
    menu_option.bike_texture.index = 0;
    if (prefix[0])
        collect(&s, prefix);
    else
        widget_choice_set_list(s.choice, nullptr, 0);
}
