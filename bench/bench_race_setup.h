#pragma once
// The race benchmarks' common start: the physics world, the race's hooks and
// hollowcrest as the "Track" setting's track.
#include <cstdio>

#include "bike/physics_world.h"
#include "bike/statue_contacts.h"
#include "game/race/race.h"
#include "presentation/settings_options.h"
#include "track/track_folder.h"

inline bool bench_race_setup(const char* bench)
{
    if (!physics_world_create()) {
        fprintf(stderr, "%s: no physics world\n", bench);
        return false;
    }
    statue_contacts_connect();
    race_connect();
    track_list_build();
    menu_option.track.index = track_list_find("hollowcrest");
    if (menu_option.track.index < 0) {
        fprintf(stderr, "%s: hollowcrest is not in the track list\n", bench);
        return false;
    }
    return true;
}
