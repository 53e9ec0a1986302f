/*
 * Packs the finished riders whose bikes still exist into parallel arrays, has the shared race
 * rules format them as text, and replaces the results file with that text. Building and writing
 * are separate steps, so a text made elsewhere can enter at the write.
 */
#include "game/race/race_results.h"

#include <cstdio>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/str_util.h"
#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "track/track_folder.h"

std::string race_results_text(long date)
{
    const race_rules k = race_rules_now();
    const int n = race.final_count < race.standings_count ? race.final_count : race.standings_count;
    standings_entry final[RACE_SLOTS];
    race_record records[RACE_SLOTS];
    const race_record* rider[RACE_SLOTS];
    race_result_rider who[RACE_SLOTS];
    int m = 0;
    for (int i = 0; i < n; i++) {
        const int slot = race.final_standings[i].slot;
        const bike* b = race_bike(slot);
        // A rider without a bike is skipped and m does not advance, so final, rider and who stay
        // aligned: entry m in each describes the same rider.
        if (!b)
            continue;
        final[m] = race.final_standings[i];
        records[m] = race_record_of(b, slot);
        rider[m] = &records[m];
        who[m] = {bike_get_number(b), bike_get_model_name(b), 1};
        m++;
    }
    return race_rule_results_text(&k, track_dir, date, final, rider, who, m, 0);
}

int race_results_write(void) { return race_results_write_text(race_results_text((long)time(nullptr))); }

int race_results_write_text(const std::string& text)
{
    return file_replace_write("@results.txt", text.data(), text.size());
}
