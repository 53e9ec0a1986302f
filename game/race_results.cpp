/*
 * Builds the results text from the final standings and writes it to a file. A summary row for each
 * finished rider comes first, then a block of gate times for each in the same order, so both loops
 * must apply the same filter. The final standings have to be built beforehand.
 */
#include "game/race_results.h"

#include <cstdio>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/str_util.h"
#include "game/race.h"
#include "game/race_rules.h"
#include "track/track_folder.h"

namespace {

// With 5 first-lap gates and 4 per later lap, gates 0 to 4 give 0, 5 to 8 give 1 and 9 to 12 give
// 2.
int lap_of_gate(int x)
{
    const int F = race_first_lap_gates(), L = race_lap_gates();
    if (x < F)
        return 0;
    return L > 0 ? (x - F) / L + 1 : 1;
}

}  // namespace

std::string race_results_text(long date)
{
    const double tl = sim_tick_length;
    std::string s;
    str_appendf(&s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race.race_ticks * tl, race.laps,
           track_dir ? track_dir : "", date);
    str_appendf(&s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
           "Best Time");
    int n = race.final_count < race.standings_count ? race.final_count : race.standings_count;
    for (int i = 0; i < n; i++) {
        const standings_entry* e = &race.final_standings[i];
        const bike* r = race_bike(e->slot);
        if (!r || !r->finished)
            continue;
        str_appendf(&s, "%4s | %12s | %4d | ", bike_get_number(r), bike_get_model_name(r),
               race_laps_for_gates(e->gates));
        // Laps and total time come from the standings entry, so a cut-track correction shows in
        // them; the best lap comes from the bike's own ticks.
        str_append_race_time(&s, (float)((e->tick - race_clock.start_tick) * tl));
        const int best = race_best_lap(r, nullptr);
        str_appendf(&s, " | %4d | ", best);
        // Best lap 0 means fewer than two completed laps and prints as time 0.
        str_append_race_time(&s, best > 0 ? race_lap_time(r, best) : 0.0f);
        s += "\r\n";
    }
    for (int i = 0; i < n; i++) {
        const bike* r = race_bike(race.final_standings[i].slot);
        if (!r || !r->finished)
            continue;
        const int passed = race_gates_passed(r);
        str_appendf(&s, "\r\n%d\r\n", passed);
        for (int x = 0; x < passed; x++) {
            const int t = race_gate_tick(r, x);
            if (t < 0)
                str_appendf(&s, "%8d", -1);
            else
                str_appendf(&s, "%8.3f", (t - race_clock.start_tick) * tl);
            // The line ends where the next gate belongs to another lap, and after the rider's last
            // gate.
            s += x + 1 < passed && lap_of_gate(x + 1) == lap_of_gate(x) ? " " : "\r\n";
        }
    }
    return s;
}

int race_results_write(void)
{
    const std::string text = race_results_text((long)time(nullptr));
    return file_replace_write("@results.txt", text.data(), text.size());
}
