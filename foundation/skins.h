#pragma once
#include "foundation/util_array.h"
// Skin choice lists for the menus: the ".png" data names whose file name
// begins with a prefix ("rider_body-", "rider_head-", "wheels-", a bike
// model's own prefix).

struct skin_list {
    util_array paths; // const char*: "@" + data name; entry 0 is null
    util_array names; // const char*: display names; entry 0 is "default"
};

// Refills both lists (each made on first use): entry 0 is no path with the
// display name "default", then every matching name in name order, its
// display name without the prefix and ".png". "_norm.png" and "_spec.png"
// companions are not offered. All strings are interned.
void skins_collect(const char* prefix, util_array* paths, util_array* names);
