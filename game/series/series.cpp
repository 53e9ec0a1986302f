/*
 * Loads point championships from text files, keeps their results on disk and turns race outcomes
 * into places and points. Loading parses each definition, reads its saved results and then ranks
 * the rounds, in that order, because each step uses what the one before filled in. For a race,
 * series_enter notes the series and how many events it has completed; series_record_event later
 * checks that note, matches bikes to entrants by number, ranks again and saves. Everything meets
 * in series_list, where series are known by index, so a reload drops any entry under way.
 */
#include "game/series/series.h"

#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "bike/bike_control.h"
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/strpool.h"
#include "platform/volp_log.h"
#include "track/track_debug.h"
#include "track/track_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Nothing is loaded and nothing entered at first: the two -1 are entered and entered_completed.
series_list_state series_list = {{}, 0, -1, -1, 0, {}};

namespace {

// The position of a word is the robot_skill value it stands for.
const char* const skill_words[] = {"Novice", "Amateur", "Expert"};

bool ends_with(const char* s, const char* suffix)
{
    size_t n = strlen(s), k = strlen(suffix);
    // The length test comes first, since a name shorter than the suffix would make s + n - k point
    // before the string.
    return n >= k && strcmp(s + n - k, suffix) == 0;
}

// A quoted text (blanks before it skipped) or one word.
bool read_text(data_file* f, char* out)
{
    // The caller's buffer must hold 1024 bytes: both formats stop at 1023 characters and add the
    // NUL.
    out[0] = 0;
    if (fs_scanf(f, " \"%1023[^\"]\"", out) == 1)
        return true;
    return fs_scanf(f, "%1023s", out) == 1;
}

bool read_ints(data_file* f, int* out, int n)
{
    // With n = 0 nothing is read and the call succeeds, as for a series without robots. On failure
    // the numbers already read stay in out.
    for (int i = 0; i < n; i++) {
        if (fs_scanf(f, "%d", &out[i]) != 1)
            return false;
    }
    return true;
}

// Why a series was left out goes to the log, with its file.
bool refuse(const char* name, const char* why)
{
    volp_log("Warning: series %s left out: %s\n", name, why);
    return false;
}

// Reads the items strictly in file order, so one missing item cannot be skipped over. On a refusal
// s is left half filled and the caller must drop it.
bool read_series(data_file* f, const char* name, points_series* s)
{
    char text[1024];
    if (!read_text(f, text))
        return refuse(name, "no title");
    s->title = strpool_intern(text);
    if (track_debug_level > 0)
        volp_log("series %s (%s)\n", name, s->title);
    int n = 0;
    char skill[1024];
    if (fs_scanf(f, "%d %1023s", &n, skill) != 2)
        return refuse(name, "no entrant count and skill");
    // One place of the field is kept for the player, who uses index n: with 159 entrants that is
    // 159, the last element. No entrants at all is accepted.
    if (n < 0 || n > SERIES_FIELD - 1)
        return refuse(name, "entrant count outside 0..159");
    s->entrant_count = n;
    // A word that matches none of the three leaves 2, Expert. Case counts, so "novice" reads as
    // Expert too.
    s->robot_skill = 2;
    for (int i = 0; i < 3; i++) {
        if (strcmp(skill, skill_words[i]) == 0)
            s->robot_skill = i;
    }
    if (!read_ints(f, s->entrant_numbers, n))
        return refuse(name, "entrant numbers missing");
    // Two entrants of one number could not be told apart in a race.
    for (int i = 0; i < n; i++) {
        // Each number is compared with those before it: 7, 12, 7 is refused at i = 2, j = 0.
        for (int j = 0; j < i; j++) {
            if (s->entrant_numbers[i] == s->entrant_numbers[j])
                return refuse(name, "two entrants with one number");
        }
    }
    int e = 0;
    if (fs_scanf(f, "%d", &e) != 1)
        return refuse(name, "no event count");
    if (e < 1 || e > SERIES_MAX_EVENTS)
        return refuse(name, "event count outside 1..1000");
    for (int k = 0; k < e; k++) {
        // The zeroes matter: the file fills only the first 40 places of both point tables, and all
        // later places must score 0.
        series_event ev{};
        char track[1024];
        if (!read_text(f, text) || !read_text(f, track))
            return refuse(name, "event name or track missing");
        ev.name = strpool_intern(text);
        ev.track = track_list_find(track);
        if (track_debug_level > 0)
            volp_log("  event %s (%s)\n", track, ev.name);
        // The event keeps an index, so the track list must be loaded before the series are.
        if (ev.track < 0)
            return refuse(name, "a track that is not in the track list");
        // Both rows need all 40 numbers even for a small field; in a short row the numbers that
        // follow it would be taken as its own.
        if (fs_scanf(f, "%d %d", &ev.minutes, &ev.laps) != 2 ||
            !read_ints(f, ev.moto_points, SERIES_FILE_POINTS) || !read_ints(f, ev.series_points, SERIES_FILE_POINTS))
            return refuse(name, "event items missing");
        // Minutes become ticks and points are summed over every event.
        if (ev.minutes < 0 || ev.minutes > RACE_TICKS_MAX / 128 / 60)
            return refuse(name, "minutes outside 0..1440");
        if (ev.laps < 0 || ev.laps > RACE_LAPS_MAX)
            return refuse(name, "laps outside 0..1000");
        for (int i = 0; i < SERIES_FILE_POINTS; i++)
            if (ev.moto_points[i] < -SERIES_POINTS_MAX || ev.moto_points[i] > SERIES_POINTS_MAX ||
                ev.series_points[i] < -SERIES_POINTS_MAX || ev.series_points[i] > SERIES_POINTS_MAX)
                return refuse(name, "points outside -1000000..1000000");
        if (track_debug_level > 0)
            volp_log("  event %s (%s)\n", track, ev.name);
        s->events.push_back(ev);
    }
    return true;
}

// The results so far: one line per event, the 1-based place of every
// entrant and then the player; a short or damaged line ends them.
void read_standings(points_series* s)
{
    // Only whole, valid results are counted, so completed is also the index of the next event to
    // race.
    s->completed = 0;
    data_file* f = fs_open(s->standings_path.c_str(), "rb");
    if (!f)
        return;
    const int n = s->entrant_count;
    for (series_event& ev : s->events) {
        int places[SERIES_FIELD];
        int got = 0;
        // %d skips line breaks like blanks, so the numbers are grouped by count, n + 1 to an
        // event.
        while (got < n + 1 && fs_scanf(f, "%d", &places[got]) == 1)
            got++;
        if (got < n + 1)
            break;
        bool ok = true;
        for (int i = 0; i <= n; i++)
            ok = ok && places[i] >= 1 && places[i] <= n + 1;
        if (!ok) {
            // The + 1 leaves the "@" of the path out of the message.
            volp_log("Warning: %s: a place outside 1..%d, results from event %d on dropped\n",
                     s->standings_path.c_str() + 1, n + 1, s->completed + 1);
            break;
        }
        // Copied only after the whole group has passed, so a refused event keeps its zeroes. A 3
        // in the file becomes place 2.
        for (int i = 0; i <= n; i++)
            ev.places[i] = places[i] - 1;
        s->completed++;
    }
    fs_close(f);
}

// Rewrites the results from the first event on, not just the newest. With two entrants, places 1,
// 0, 2 give the line "2 1 3 ".
void write_standings(const points_series* s)
{
    std::string text;
    for (int k = 0; k < s->completed; k++) {
        for (int i = 0; i <= s->entrant_count; i++)
            text += std::to_string(s->events[(size_t)k].places[i] + 1) + " ";
        text += "\n";
    }
    file_replace_write(s->standings_path.c_str(), text.data(), text.size());
}

} // namespace

// Adds up moto points until an event closes the round, then ranks the totals. Say moto points are
// 25, 22, 20 and places 0, 1, 2 in an open event, then 2, 0, 1 in the closing one: the totals are
// 45, 47, 42 and the round places 1, 0, 2.
void series_compute_round_places(points_series* s)
{
    const int n = s->entrant_count;
    long long account[SERIES_FIELD] = {};
    for (int k = 0; k < s->completed && k < (int)s->events.size(); k++) {
        series_event& ev = s->events[(size_t)k];
        for (int i = 0; i <= n; i++) {
            int p = ev.places[i];
            if (p >= 0 && p < SERIES_FIELD)
                account[i] += ev.moto_points[p];
        }
        // The totals carry on into the next event, and this event's round_places are not written.
        if (ev.series_points[0] == 0)
            continue;
        // Each pass takes the highest total left and marks it -1000000, so the next pass passes
        // over it. Equal totals go to whoever finished ahead in the closing event.
        for (int r = 0; r <= n; r++) {
            int best = -1;
            for (int i = 0; i <= n; i++) {
                if (account[i] <= -1000000)
                    continue;
                if (best < 0 || account[i] > account[best] ||
                    (account[i] == account[best] && ev.places[i] < ev.places[best]))
                    best = i;
            }
            if (best < 0)
                break;
            ev.round_places[best] = r;
            account[best] = -1000000;
        }
        // The next round starts from nothing, and the marks of the ranking must not count as
        // points.
        for (int i = 0; i <= n; i++)
            account[i] = 0;
    }
}

int series_load_all(void)
{
    series_list.series.clear();
    std::vector<std::string> names;
    if (const char* const* list = fs_list_names()) {
        for (; *list; list++) {
            if (ends_with(*list, ".series"))
                names.emplace_back(*list);
        }
    }
    // Series are addressed by index, so their order must not depend on how the folder happens to
    // be listed.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        data_file* f = fs_open(("@" + name).c_str(), "rb");
        if (!f)
            continue;
        points_series s{};
        bool ok = read_series(f, name.c_str(), &s);
        fs_close(f);
        if (!ok)
            continue;
        // "a.series" gets "@a.series_standings", which does not end in ".series" and so is never
        // taken for a series itself.
        s.standings_path = "@" + name + "_standings";
        read_standings(&s);
        series_compute_round_places(&s);
        series_list.series.push_back(std::move(s));
    }
    series_list.current = 0;
    series_list.entered = -1;
    series_list.entered_completed = -1;
    series_list.page = 0;
    for (int i = 0; i < SERIES_PAGE; i++)
        series_list.page_titles[i] = i < (int)series_list.series.size() ? series_list.series[(size_t)i].title : nullptr;
    return 1;
}

// Keeps the completed count as it is now, for series_record_event to compare with. An index out of
// range leaves no series entered.
void series_enter(int i)
{
    if (i < 0 || i >= (int)series_list.series.size()) {
        series_list.entered = series_list.entered_completed = -1;
        return;
    }
    series_list.entered = i;
    series_list.entered_completed = series_list.series[(size_t)i].completed;
}

void series_record_event(void)
{
    series_list_state& l = series_list;
    if (l.entered < 0 || l.entered >= (int)l.series.size())
        return;
    points_series& s = l.series[(size_t)l.entered];
    // A result is recorded once per entry.
    if (s.completed != l.entered_completed || s.completed >= (int)s.events.size()) {
        // This also ends the entry of a series with no event left: it can be entered, but its race
        // leaves no result.
        l.entered = l.entered_completed = -1;
        return;
    }
    series_event& ev = s.events[(size_t)s.completed];
    const int n = s.entrant_count;
    // Whoever gets no place below shares the last one, n.
    for (int& p : ev.places)
        p = n;
    bool placed[SERIES_FIELD] = {};
    int next = 0;
    const bool final = race.results_final != 0;
    const standings_entry* entries = final ? race.final_standings : race.standings;
    const int count = final ? race.final_count : race.standings_count;
    for (int k = 0; k < count; k++) {
        const int slot = entries[k].slot;
        bike* b = race_bike(slot);
        if (!b)
            continue;
        const bool player = riders.mode[slot] == RIDER_LOCAL;
        if (player) {
            // Before the results are final the player needs a finish without a cut-track penalty,
            // while entrants are placed as they stand. If an unfinished player leads 7 and 12,
            // entrant 7 gets 0, entrant 12 gets 1 and the player keeps 2.
            if (!placed[n] && (final || (race_check_finished(b) && race_cut_track_penalty(b) == 0))) {
                // next moves on only when someone is placed, so bikes that are no entrants leave
                // no gaps.
                ev.places[n] = next++;
                placed[n] = true;
            }
            // The player never takes an entrant's place, even with its number.
            const char* number = bike_get_number(b);
            for (int i = 0; i < n; i++) {
                char text[16];
                snprintf(text, sizeof text, "%d", s.entrant_numbers[i]);
                if (strcmp(text, number) == 0)
                    volp_log("Warning: %s: the player rides entrant %d's number %s; only the player is placed\n",
                             s.standings_path.c_str() + 1, i, number);
            }
            continue;
        }
        // Numbers are compared as text, so a bike showing "07" is not entrant 7.
        const char* number = bike_get_number(b);
        for (int i = 0; i < n; i++) {
            char text[16];
            snprintf(text, sizeof text, "%d", s.entrant_numbers[i]);
            if (strcmp(text, number) != 0)
                continue;
            if (placed[i]) {
                volp_log("Warning: %s: entrant %s placed twice, the second place dropped\n", s.standings_path.c_str() + 1,
                         number);
            } else {
                ev.places[i] = next++;
                placed[i] = true;
            }
            break;
        }
    }
    // Counted before ranking and saving, since both stop at completed and would miss this event.
    s.completed++;
    series_compute_round_places(&s);
    // A second call for the same race now finds nothing entered and returns at once.
    l.entered = l.entered_completed = -1;
    write_standings(&s);
}
