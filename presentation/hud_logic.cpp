// The HUD's numbers: position, gaps, the lapping warning, the race length,
// lap counts and times.
#include "presentation/hud.h"

#include "bike/bike_control.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Turns the standings and race settings in hud_input into positions, gaps and finished text; that
// input, zero until it is filled, is the one piece of shared state. A standing holds just a
// rider's latest gate, so comparing riders at different points of the race goes through gate_tick,
// which looks up when a rider passed an earlier gate. The gap, the lapping warning and the penalty
// line all rest on that lookup, and the text goes into buffers the caller owns.
hud_race_input hud_input = {};

namespace {

const bike* slot_bike(int slot)
{
    return hud_input.bikes && slot >= 0 && slot < HUD_SLOTS ? hud_input.bikes[slot] : nullptr;
}

// Gives -1 when the slot has no bike or the query is not set; callers treat a negative tick as no
// time.
int gate_tick(int slot, int n)
{
    const bike* b = slot_bike(slot);
    return b && hud_input.gate_tick ? hud_input.gate_tick(b, n) : -1;
}

}  // namespace

int hud_position(const hud_standing* s, int count, int slot)
{
    for (int i = 0; i < count; i++)
        if (s[i].slot == slot)
            return i;
    return count;
}

int hud_gap_ticks(const hud_standing* s, int count, int p)
{
    if (count < 2 || p < 0 || p >= count)
        return 0;
    const hud_standing& me = s[p];
    const hud_standing& other = p > 0 ? s[p - 1] : s[1];
    int mine, theirs;
    if (me.gates == other.gates) {
        mine = me.tick;
        theirs = other.tick;
    } else {
        // Riders are compared at the last gate both have passed. With 12 and 14 gates that is
        // index 11; passing it at ticks 5000 and 4900 gives the rider behind 4900 - 5000 = -100.
        const int g = (me.gates < other.gates ? me.gates : other.gates) - 1;
        mine = gate_tick(me.slot, g);
        theirs = gate_tick(other.slot, g);
    }
    if (mine < 1 || theirs < 1)
        return 0;
    return theirs - mine;
}

int hud_result_laps(int gates, int first_lap_gates, int lap_gates)
{
    // With 10 first-lap gates and 8 per later lap, 9 gates count as 0 laps, 10 to 17 as 1, and 18
    // as 2.
    if (gates < first_lap_gates)
        return 0;
    // A track without later-lap gates counts its first lap only.
    return lap_gates > 0 ? (gates - first_lap_gates) / lap_gates + 1 : 1;
}

void hud_warning_text(const hud_standing* s, int count, int p, char* out, int size)
{
    if (size <= 0)
        return;
    out[0] = 0;
    const hud_race_input& in = hud_input;
    const int c = in.lap_gates;
    // The leader has nobody ahead, p equals count for an absent rider, and c is a divisor below.
    if (count < 2 || c <= 0 || p <= 0 || p > count || p == count)
        return;
    const hud_standing& me = s[p];
    const int e = me.gates, F = in.first_lap_gates;
    const int own_last = gate_tick(me.slot, e - 1);
    int len = 0;
    for (int i = 0; i < p; i++) {
        const int d = s[i].gates;
        // Skips riders not ahead in gates, and gives no warning during this rider's first lap.
        if (e < F || e >= d)
            continue;
        // The gate at the same place in the lap as the entry's last gate, in
        // the rider's own progress.
        const int G = d - c * ((d - e - 1) / c + 1) - 1;
        // With c = 10, d = 25 and e = 13, G = 25 - 10 x 2 - 1 = 4: the same place as index 24, and
        // the latest such gate this rider has passed. Q - T is then how far behind him on the
        // track the other one is; Q < T means the other got there first.
        const int T = gate_tick(me.slot, G);
        const int Q = s[i].tick;
        if (T < 0 || Q < T)
            continue;
        // Together with the 3 second limit below, this drops a rider who has passed no gate for
        // over 12 seconds.
        if ((own_last - T) * in.tick_length > 15)
            continue;
        const float delta = (Q - T) * in.tick_length;
        if (delta > 3)
            continue;
        if (len >= HUD_WARNING_CHARS || len >= size - 1)
            break;
        const bike* b = slot_bike(s[i].slot);
        const int n = snprintf(out + len, (size_t)(size - len), " %.5s (%.1f) ", b ? bike_get_number(b) : "",
                               (double)delta);
        if (n < 0)
            break;
        // snprintf returns the length the text needed, which may exceed what was left.
        len += n;
        if (len >= size) {
            len = size - 1;  // cut at the buffer's end, never past it
            out[len] = 0;
            break;
        }
    }
}

void hud_length_text(char* out, int size, int race_ticks, int laps, float tick_length)
{
    if (race_ticks > 0) {
        // Rounded because 60000 ticks of 0.01f come to slightly under 10 minutes, which plain
        // truncation would show as 9.
        const int minutes = (int)floor(race_ticks * (double)tick_length / 60 + 0.5);
        if (laps > 0)
            snprintf(out, (size_t)size, "%d minutes + %d laps", minutes, laps);
        else
            snprintf(out, (size_t)size, "%d minutes", minutes);
    } else {
        snprintf(out, (size_t)size, "%d laps", laps);
    }
}

void hud_race_length_text(char* buffer, int size)
{
    hud_length_text(buffer, size, hud_input.race_ticks, hud_input.laps, hud_input.tick_length);
}

void hud_time_tenths(char* out, int size, const char* prefix, double seconds)
{
    // Cuts rather than rounds, so 75.38 gives 753 tenths and "1:15.3"; the small addend saves a
    // product that falls just short of a whole tenth.
    const long tenths = seconds > 0 ? (long)(seconds * 10 + 1e-6) : 0;
    snprintf(out, (size_t)size, "%s%ld:%02ld.%ld ", prefix, tenths / 600, (tenths / 10) % 60, tenths % 10);
}

void hud_time_millis(char* out, int size, double seconds)
{
    // Rounded before it is split, so 59.9996 carries over to "1:00.000".
    const long ms = seconds > 0 ? (long)(seconds * 1000 + 0.5) : 0;
    snprintf(out, (size_t)size, "%ld:%02ld.%03ld", ms / 60000, (ms / 1000) % 60, ms % 1000);
}

int hud_penalty_text(const hud_standing& e, char* out, int size)
{
    const hud_race_input& in = hud_input;
    const bike* b = slot_bike(e.slot);
    if (!b || !in.gates_passed)
        return 0;
    // The rider's own tick at his last gate carries no penalty, so a later tick in the standing
    // reveals one. At 0.01 s per tick, 500 ticks between them print as 5.00 seconds.
    const int own = gate_tick(e.slot, in.gates_passed(b) - 1);
    if (own < 0 || own >= e.tick)
        return 0;
    const char* number = bike_get_number(b);
    int n = snprintf(out, (size_t)size, "%3s penalized ", number);
    const int completed = in.laps_completed ? in.laps_completed(b) : 0;
    // Laps lost are those completed minus those the standing's gate count is worth.
    const int t = completed - hud_result_laps(e.gates, in.first_lap_gates, in.lap_gates);
    if (t > 0 && n < size)
        n += snprintf(out + n, (size_t)(size - n), "%d %s ", t, t == 1 ? "lap" : "laps");
    if (n < size)
        snprintf(out + n, (size_t)(size - n), "%.2f seconds for cutting track", (e.tick - own) * (double)in.tick_length);
    return 1;
}

int hud_fps(double max_frame)
{
    // No frame measured since the last call (or a zero-length one): no rate.
    if (!(max_frame > 0))
        return 0;
    return (int)floor(1 / max_frame);
}

void hud_result_row(const hud_standing* s, int count, int i, hud_result_row_text* out)
{
    const hud_race_input& in = hud_input;
    const bike* b = slot_bike(s[i].slot);
    int gap = hud_gap_ticks(s, count, i);
    // The leader's gap is his lead over the second, which this column does not show; the others'
    // negative gaps lose their sign.
    gap = i == 0 ? 0 : (gap < 0 ? -gap : gap);
    int best_ticks = 0;
    const int k = b && in.best_lap ? in.best_lap(b, &best_ticks) : 0;
    snprintf(out->number, sizeof out->number, "%3s", b ? bike_get_number(b) : "");
    snprintf(out->laps, sizeof out->laps, "L%d", hud_result_laps(s[i].gates, in.first_lap_gates, in.lap_gates));
    snprintf(out->gap, sizeof out->gap, "%7.3f", gap * (double)in.tick_length);
    hud_time_millis(out->best_time, sizeof out->best_time, best_ticks * (double)in.tick_length);
    snprintf(out->best_lap, sizeof out->best_lap, "(%d)", k);
}
