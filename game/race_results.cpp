#include "game/race_results.h"

#include <cstdarg>
#include <cstdio>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "game/race.h"
#include "game/race_rules.h"
#include "track/track_folder.h"

namespace {

void append(std::string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string* s, const char* format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    *s += line;
}

// m:ss.mmm of a time in seconds, truncated to whole milliseconds.
void append_time(std::string* s, float seconds)
{
    int ms = (int)(seconds * 1000.0f);
    if (ms < 0)
        ms = 0;
    append(s, "%3d:%02d.%03d", ms / 60000, ms / 1000 - 60 * (ms / 60000), ms % 1000);
}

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
    append(&s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race.race_ticks * tl, race.laps,
           track_dir ? track_dir : "", date);
    append(&s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
           "Best Time");
    int n = race.final_count < race.standings_count ? race.final_count : race.standings_count;
    for (int i = 0; i < n; i++) {
        const standings_entry* e = &race.final_standings[i];
        const bike* r = race_bike(e->slot);
        if (!r || !r->finished)
            continue;
        append(&s, "%4s | %12s | %4d | ", bike_get_number(r), bike_get_model_name(r),
               race_laps_for_gates(e->gates));
        append_time(&s, (float)((e->tick - race_clock.start_tick) * tl));
        const int best = race_best_lap(r, nullptr);
        append(&s, " | %4d | ", best);
        append_time(&s, best > 0 ? race_lap_time(r, best) : 0.0f);
        s += "\r\n";
    }
    for (int i = 0; i < n; i++) {
        const bike* r = race_bike(race.final_standings[i].slot);
        if (!r || !r->finished)
            continue;
        const int passed = race_gates_passed(r);
        append(&s, "\r\n%d\r\n", passed);
        for (int x = 0; x < passed; x++) {
            const int t = race_gate_tick(r, x);
            if (t < 0)
                append(&s, "%8d", -1);
            else
                append(&s, "%8.3f", (t - race_clock.start_tick) * tl);
            s += x + 1 < passed && lap_of_gate(x + 1) == lap_of_gate(x) ? " " : "\r\n";
        }
    }
    return s;
}

int race_results_write(void)
{
    const std::string text = race_results_text((long)time(nullptr));
    data_file* f = fs_open("@results.txt", "wb");
    if (!f)
        return 0;
    const int ok = fs_write(f, text.data(), (int)text.size()) == (int)text.size() && fs_flush(f) == 0;
    fs_close(f);
    return ok;
}
