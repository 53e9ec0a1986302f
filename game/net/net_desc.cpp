// Rider description texts: "model|gear|bike graphics|wheel graphics|helmet
// \nnumber\nname", or the short form "model\nnumber\nname".
#include <cstdio>
#include <cstring>

#include "foundation/skins.h"
#include "game/net/net_client.h"

// Turns the local player's rider description into text for the wire and parses received
// descriptions into the per-slot table net_riders. Parsing cuts the text up in place. The model,
// gear, graphics and helmet become pointers to locally listed texts or null, while number and name
// are copied with control characters blanked. The model is resolved first because the bike
// graphics lookup depends on it.
rider_info net_riders[NET_SLOTS];

namespace {

// The local skin list's own pooled text equal to a name, none when the
// name is not in it: a stranger's name is never pooled.
const char* listed_skin(const char* prefix, const char* name)
{
    if (!name || !*name || !prefix)
        return nullptr;
    util_array paths = {}, names = {};
    skins_collect(prefix, &paths, &names);
    const char* found = nullptr;
    for (int i = 1; i < paths.count && !found; i++) {
        const char* p = *(const char**)util_array_at(&paths, i);
        if (p && strcmp(p, name) == 0)
            found = p;
    }
    // Only the arrays are released; the match is pooled text, so it stays valid for the caller.
    util_array_free(&paths);
    util_array_free(&names);
    return found;
}

void copy_clean(char* dst, int size, const char* src, int limit)
{
    int k = 0;
    for (; src[k] && k < limit && k < size - 1; k++) {
        // Unsigned, so that bytes above 127 don't turn negative and get blanked as control
        // characters.
        const unsigned char c = (unsigned char)src[k];
        dst[k] = c < 32 || c == 127 ? ' ' : (char)c;
    }
    dst[k] = 0;
}

} // namespace

void net_clear_riders(void)
{
    for (rider_info& r : net_riders)
        r = {};
}

int net_format_client_info(char* buf, int limit)
{
    const char* f[7] = {"", "", "", "", "", "", ""};
    if (net_hooks.player_fields)
        net_hooks.player_fields(f);
    // Starts at 6 for the separators of the long form: four bars and two newlines.
    size_t total = 6;
    for (const char*& s : f) {
        if (!s)
            s = "";
        total += strlen(s);
    }
    int n;
    if (total < (size_t)limit)
        n = snprintf(buf, (size_t)limit + 1, "%s|%s|%s|%s|%s\n%s\n%s", f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    else
        n = snprintf(buf, (size_t)limit + 1, "%s\n%s\n%s", f[0], f[5], f[6]);
    // snprintf returns the untruncated length, so it is capped at limit. The buffer needs limit +
    // 1 bytes for the terminator.
    return n < 0 ? 0 : n > limit ? limit : n;
}

void net_parse_rider_info(int slot, char* text)
{
    if (slot < 0 || slot >= NET_SLOTS || !text)
        return;
    rider_info& r = net_riders[slot];
    r.known = 1;
    // The lines are split before the bars, so a '|' in the number or name never counts as a field
    // separator.
    char* nl = strchr(text, '\n');
    if (nl) {
        *nl = 0;
        char* number = nl + 1;
        char* nl2 = strchr(number, '\n');
        if (nl2) {
            *nl2 = 0;
            char* name = nl2 + 1;
            name[strcspn(name, "\n")] = 0;
            copy_clean(r.name, sizeof r.name, name, NET_NAME_MAX);
        }
        copy_clean(r.number, sizeof r.number, number, NET_NUMBER_MAX);
    }
    char* fields[5] = {};
    int count = 0;
    char* p = text;
    // "m|g" gives count 2, and the short form gives 1. Fields beyond count keep the slot's earlier
    // values, and a fifth field keeps any further bars.
    while (count < 5) {
        fields[count++] = p;
        char* bar = strchr(p, '|');
        if (!bar)
            break;
        *bar = 0;
        p = bar + 1;
    }
    // Names not in this program's lists fall back to the defaults.
    r.model = net_hooks.known_model ? net_hooks.known_model(fields[0]) : nullptr;
    if (count > 1)
        r.gear = listed_skin("rider_body-", fields[1]);
    if (count > 2) {
        char prefix[160];
        const char* pre =
            net_hooks.model_skin_prefix && r.model ? net_hooks.model_skin_prefix(r.model, prefix, sizeof prefix) : nullptr;
        // With an unknown model the prefix is null and the lookup gives none.
        r.bike_graphics = listed_skin(pre, fields[2]);
    }
    if (count > 3)
        r.wheel_graphics = listed_skin("wheels-", fields[3]);
    if (count > 4)
        r.helmet = listed_skin("rider_head-", fields[4]);
}
