// The Points Series list and event screens, and the start of an event.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bike/physics_world.h"
#include "game/app/app_hooks.h"
#include "game/menus/menu_setup.h"
#include "game/menus/menu_setup_common.h"
#include "game/race/race.h"
#include "game/race/race_roles.h"
#include "game/series/series.h"
#include "foundation/font.h"
#include "platform/volp_gl.h"
#include "presentation/settings_options.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_input.h"
#include "presentation/widget_value.h"

namespace {

// Slot order for fields of up to 15 riders, the player included: fifteen entries, every second
// slot from 6 to 34. menu_series_event_roles hands them out from the left.
const int grid_short[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
// Slot order for larger fields. It starts at 10, steps outwards on both sides down to 0 and 19,
// then runs on from 20 to 39, so each slot from 0 to 39 appears once.
const int grid_long[] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0,
                         20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

menu_button sl_back = {"Back to Main Menu", {}};
menu_button sl_prev = {"Prev Page", {}};
menu_button sl_next = {"Next Page", {}};
menu_button sl_entries[SERIES_PAGE];
// Row numbers of the list screen: 0 is Back, 1 is Prev, the entries follow, and Next comes last.
// series_list_items names the same rows by hand in this order, so a change to SERIES_PAGE has to
// be carried over there.
constexpr int kSlFirst = 2, kSlNext = kSlFirst + SERIES_PAGE;

menu_button se_back = {"Back to Points Series List", {}};
menu_button se_enter = {"Enter Next Event", {}};
menu_button se_practice = {"Practice Next Event", {}};
menu_button se_reset = {"Reset Points", {}};

int series_count(void)
{
    return (int)series_list.series.size();
}

// Rounds up: with 20 rows a page, 41 series give (41 + 19) / 20 = 3 pages. An empty list still
// counts as one page, which keeps the clamp in sl_fill valid (0 to 0).
int sl_pages(void)
{
    const int p = (series_count() + SERIES_PAGE - 1) / SERIES_PAGE;
    return p < 1 ? 1 : p;
}

// Brings the page number back into range and points the row labels at the titles of that page.
// Drawing and key handling both call it first, so they agree on which rows exist. A null label
// marks a row past the end of the list, and the labels borrow the series' own title strings.
void sl_fill(void)
{
    series_list_state& l = series_list;
    l.page = std::clamp(l.page, 0, sl_pages() - 1);
    for (int k = 0; k < SERIES_PAGE; k++) {
        const int i = l.page * SERIES_PAGE + k;
        l.page_titles[k] = i < series_count() ? l.series[(size_t)i].title : nullptr;
        sl_entries[k].label = l.page_titles[k];
    }
}

// The row is shown (Prev only past the first page, Next only before the last).
int sl_row_shown(int row)
{
    if (row == 1)
        return series_list.page > 0;
    if (row == kSlNext)
        return series_list.page < sl_pages() - 1;
    if (row >= kSlFirst && row < kSlNext)
        return sl_entries[row - kSlFirst].label != nullptr;
    return 1;
}

// Null when no series is chosen or the index no longer fits the list. The pointer leads into the
// series vector, so it must not be kept across a change to that vector.
points_series* current_series(void)
{
    const int i = series_list.current;
    return i >= 0 && i < series_count() ? &series_list.series[(size_t)i] : nullptr;
}

}  // namespace

// Negative when a ranks ahead of b. The higher total wins, and equal totals go to the lower place:
// 50 points in place 1 rank ahead of 50 points in place 3. Zero means a full tie, whose order is
// left to the caller's sort.
int series_cmp_standings(int total_a, int place_a, int total_b, int place_b)
{
    if (total_a != total_b)
        return total_a > total_b ? -1 : 1;
    if (place_a != place_b)
        return place_a < place_b ? -1 : 1;
    return 0;
}

// Builds the line-up of the next event from the result of the one before it. The array is cleared
// before the checks, so a caller that gets 0 still holds an all-empty line-up.
int menu_series_event_roles(const points_series* s, int roles[RACE_SLOTS])
{
    for (int i = 0; i < RACE_SLOTS; i++)
        roles[i] = 0;
    if (!s || s->completed >= (int)s->events.size() || s->completed < 0)
        return 0;
    // n counts the riders other than the player, and the player's own results sit at index n.
    // Capping n one below SERIES_FIELD keeps room for that extra index.
    const int n = std::clamp(s->entrant_count, 0, SERIES_FIELD - 1);
    // With no earlier result to go by, the entrants fill slots 0 to n - 1 in list order and the
    // player takes slot n.
    if (s->completed == 0) {
        for (int i = 0; i < n; i++)
            roles[i] = ROLE_NUMBERED + s->entrant_numbers[i];
        roles[n] = ROLE_PLAYER;
        return 1;
    }
    const series_event& prev = s->events[(size_t)(s->completed - 1)];
    const int* table = n <= 14 ? grid_short : grid_long;
    const int table_count = n <= 14 ? (int)(sizeof grid_short / sizeof *grid_short)
                                    : (int)(sizeof grid_long / sizeof *grid_long);
    // Past the table, the next free slots after it (more riders than the
    // long table holds).
    int next = 0, spill = 0;
    // Marks the table's slots so that the spill search cannot hand one out twice. The short table
    // has fifteen entries for at most fifteen riders, so spilling happens with the long table
    // alone, and then begins at slot 40.
    bool used[RACE_SLOTS] = {};
    for (int k = 0; k < table_count; k++)
        used[table[k]] = true;
    auto take_slot = [&]() {
        if (next < table_count)
            return table[next++];
        while (spill < RACE_SLOTS && used[spill])
            spill++;
        return spill < RACE_SLOTS ? spill++ : -1;
    };
    // The highest place value picks first, so the winner of the last event picks last. With n = 2
    // and places {1, 0, 2}, the player (index 2) gets slot 6, entrant 0 slot 8 and entrant 1 slot
    // 10. Equal places pick in index order.
    for (int place = n; place >= 0; place--) {
        for (int i = 0; i <= n; i++) {
            // A place outside 0 to n is pulled to the nearest end. Otherwise no pass of the outer
            // loop would match it and the rider would be missing from the line-up.
            const int p = std::min(std::max(prev.places[i], 0), n);
            if (p != place)
                continue;
            const int slot = take_slot();
            if (slot < 0)
                continue;
            roles[slot] = i == n ? ROLE_PLAYER : ROLE_NUMBERED + s->entrant_numbers[i];
        }
    }
    return 1;
}

// Shared by entering and practising. The roles are worked out first, so a missing or finished
// series returns 0 before the track choice or the connection is touched. After that the online
// race is left and the race restarted with the event's length, laps and robot skill; the minutes
// become whole ticks, with the fraction cut off.
static int start_event(int enter)
{
    points_series* s = current_series();
    int roles[RACE_SLOTS];
    if (!menu_series_event_roles(s, roles))
        return 0;
    const series_event& ev = s->events[(size_t)s->completed];
    // The restart follows this, so the track choice has to be set by now. An event whose track is
    // not in the list leaves the current choice standing.
    if (ev.track >= 0 && ev.track < menu_option.track.count)
        menu_option.track.index = ev.track;
    menu_leave_online();
    if (app_hooks.race_restart)
        app_hooks.race_restart(roles, 0, widget_choice_index(&menu_option.record),
                               (int)(ev.minutes * 60 / sim_tick_length), ev.laps, s->robot_skill);
    // Entered after the restart: the restart records the event entered before.
    if (enter)
        series_enter(series_list.current);
    return 1;
}

// The practice path: the race is set up like the real event, but series_enter is not called.
int menu_series_start_event(void)
{
    return start_event(0);
}

// ---- the list ----

static const widget_rect* const series_list_items[] = {
    &sl_back.rect, &sl_prev.rect,
    &sl_entries[0].rect, &sl_entries[1].rect, &sl_entries[2].rect, &sl_entries[3].rect, &sl_entries[4].rect,
    &sl_entries[5].rect, &sl_entries[6].rect, &sl_entries[7].rect, &sl_entries[8].rect, &sl_entries[9].rect,
    &sl_entries[10].rect, &sl_entries[11].rect, &sl_entries[12].rect, &sl_entries[13].rect, &sl_entries[14].rect,
    &sl_entries[15].rect, &sl_entries[16].rect, &sl_entries[17].rect, &sl_entries[18].rect, &sl_entries[19].rect,
    &sl_next.rect, nullptr,
};

// Rows that are not shown get a rectangle the mouse cannot hit. Without that, a rectangle left
// from another page would still react at its old position.
static void series_list_draw(void)
{
    sl_fill();
    const int row = menu_state.item;
    widget_layout l = setup_begin("Points Series");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&sl_back, row == 0, l, 15, 0);
    widget_move_cursor(&l, 0.33f, -2);
    if (sl_row_shown(1))
        widget_draw_label(&sl_prev, row == 1, l, 41.99667f, 0);
    else
        setup_unset(&sl_prev.rect);
    // The cursor moves down for empty rows as well, so Next Page keeps its position on a page that
    // is not full.
    for (int k = 0; k < SERIES_PAGE; k++) {
        widget_move_cursor(&l, 0, -1.25f);
        if (sl_entries[k].label)
            widget_draw_label(&sl_entries[k], row == kSlFirst + k, l, 41.99667f, 0);
        else
            setup_unset(&sl_entries[k].rect);
    }
    widget_move_cursor(&l, 0, -1.375f);
    if (sl_row_shown(kSlNext))
        widget_draw_label(&sl_next, row == kSlNext, l, 41.99667f, 0);
    else
        setup_unset(&sl_next.rect);
    widget_end();
}

// Row movement is tried first and uses up the key. Otherwise the key goes to the button on the
// current row, and hidden rows ignore it.
static void series_list_key(unsigned int code)
{
    sl_fill();
    const int before = menu_state.item;
    if (menu_move_row(code, kSlNext)) {
        int& it = menu_state.item;
        const int dir = it > before ? 1 : -1;
        // Hidden rows are stepped over in the direction of travel. Row 0 is always shown and ends
        // the walk upwards; walking down past kSlNext is caught below. With three series on a
        // single page, moving down from row 4 runs off the end, and the search back from kSlNext
        // lands on row 4 again.
        while (it > 0 && it <= kSlNext && !sl_row_shown(it))
            it += dir;
        if (it > kSlNext || (it <= kSlNext && !sl_row_shown(it))) {
            // Nothing shown further down: stay on the last row shown.
            it = kSlNext;
            while (it > 0 && !sl_row_shown(it))
                it--;
        }
        return;
    }
    const int row = menu_state.item;
    if (row == 0) {
        if (widget_button_activated(&sl_back, code))
            menu_back_to(MENU_SCREEN_MAIN);
    } else if (row == 1 || row == kSlNext) {
        if (sl_row_shown(row) && widget_button_activated(row == 1 ? &sl_prev : &sl_next, code)) {
            series_list.page += row == 1 ? -1 : 1;
            sl_fill();
            // Turning to the first or last page can hide the very button that was pressed, so the
            // highlight then falls back to row 0.
            if (!sl_row_shown(menu_state.item))
                menu_state.item = 0;
        }
    } else {
        const int k = row - kSlFirst;
        if (sl_entries[k].label && widget_button_activated(&sl_entries[k], code)) {
            // Turns the row on this page into an index into the whole list: page 2, row 3 with 20
            // rows a page is series 43.
            series_list.current = series_list.page * SERIES_PAGE + k;
            menu_set_screen(MENU_SCREEN_SERIES_EVENT, 0);
        }
    }
}

// ---- the event screen ----

namespace {

// One line of the standings. The entrant index is the one used in the places arrays, with the
// player at the entrant count; latest_place settles equal totals.
struct standing_row {
    int entrant;
    int total;
    int latest_place;
};

// Points an entrant took in a scoring event (its round place's points).
int event_points(const series_event& ev, int entrant)
{
    const int rp = ev.round_places[entrant];
    return rp >= 0 && rp < SERIES_FIELD ? ev.series_points[rp] : 0;
}

std::vector<standing_row> standings_rows(const points_series& s)
{
    const int n = std::clamp(s.entrant_count, 0, SERIES_FIELD - 1);
    std::vector<standing_row> rows;
    int latest = -1;
    // A first entry of zero in series_points marks an event that gives no points by itself. The
    // latest scoring event supplies the tie-break.
    for (int k = 0; k < s.completed && k < (int)s.events.size(); k++)
        if (s.events[(size_t)k].series_points[0] != 0)
            latest = k;
    for (int i = 0; i <= n; i++) {
        standing_row r{i, 0, 0};
        for (int k = 0; k < s.completed && k < (int)s.events.size(); k++)
            if (s.events[(size_t)k].series_points[0] != 0)
                r.total += event_points(s.events[(size_t)k], i);
        // Before a scoring event is done, the entrant index stands in for the place, so the table
        // starts out in entrant order.
        r.latest_place = latest >= 0 ? s.events[(size_t)latest].round_places[i] : i;
        rows.push_back(r);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const standing_row& a, const standing_row& b) {
        return series_cmp_standings(a.total, a.latest_place, b.total, b.latest_place) < 0;
    });
    return rows;
}

// The cell of a scoring event k: its points and the places of the
// non-scoring parts before it.
void event_cell(const points_series& s, int k, int entrant, char* out, int size)
{
    // Walks back over at most two non-scoring events. If events 3 and 4 give no points and event 5
    // does, the cell for k = 5 starts at first = 3.
    int first = k;
    while (first > 0 && k - first < 2 && s.events[(size_t)(first - 1)].series_points[0] == 0)
        first--;
    if (k >= s.completed) {
        // The combined event is under way: the parts ridden so far.
        if (first < s.completed) {
            int len = snprintf(out, (size_t)size, "- (");
            // snprintf returns the length it wanted, so len can pass size when the text is cut.
            // Testing it before each write keeps the remaining size positive. Places 2 and 0
            // ridden so far give "- (3-1-)".
            for (int j = first; j < s.completed && len < size; j++)
                len += snprintf(out + len, (size_t)(size - len), "%d-", s.events[(size_t)j].places[entrant] + 1);
            if (len < size)
                snprintf(out + len, (size_t)(size - len), ")");
        } else {
            out[0] = 0;
        }
        return;
    }
    const series_event& ev = s.events[(size_t)k];
    const int pts = event_points(ev, entrant);
    // Places are stored from 0 and shown from 1. A lone event with 25 points for place 0 reads "25
    // (1)"; with one earlier part finished in place 2 it reads "25 (3-1)".
    if (first == k)
        snprintf(out, (size_t)size, "%d (%d)", pts, ev.places[entrant] + 1);
    else if (k - first == 1)
        snprintf(out, (size_t)size, "%d (%d-%d)", pts, s.events[(size_t)first].places[entrant] + 1,
                 ev.places[entrant] + 1);
    else
        snprintf(out, (size_t)size, "%d (%d-%d-%d)", pts, s.events[(size_t)first].places[entrant] + 1,
                 s.events[(size_t)first + 1].places[entrant] + 1, ev.places[entrant] + 1);
}

}  // namespace

static const widget_rect* const series_event_items[] = {
    &se_back.rect, &se_enter.rect, &se_practice.rect, &se_reset.rect, nullptr,
};

static void series_event_draw(void)
{
    points_series* s = current_series();
    const int row = menu_state.item;
    widget_layout l = setup_begin(s ? s->title : "Points Series");
    widget_move_cursor(&l, 0, -2);
    widget_draw_label(&se_back, row == 0, l, 15, 0);
    widget_move_cursor(&l, 0, -1.375f);
    setup_draw_green(&se_enter, row == 1, l, 15);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_label(&se_practice, row == 2, l, 15, 0);
    widget_move_cursor(&l, 0, -1.375f);
    widget_draw_label(&se_reset, row == 3, l, 15, 0);
    if (!s) {
        widget_end();
        return;
    }
    widget_move_cursor(&l, 2.333334f, -2);
    char line[1024];
    if (s->completed < (int)s->events.size())
        snprintf(line, sizeof line, "Next Event: %.900s", s->events[(size_t)s->completed].name);
    else
        snprintf(line, sizeof line, "%.900s Final Standings", s->title);
    widget_draw_text_box(line, {1, 1, 1, 1}, {0, 0, 0, 0.5f}, 38, 0.5f);

    // The table at two thirds of the size, one unit a line.
    widget_move_cursor(&l, 0, -1.5f);
    glScalef(2.0f / 3, 2.0f / 3, 1);
    // The table has one column per scoring event. Non-scoring parts get none, as event_cell folds
    // their places into the column of the scoring event after them.
    std::vector<int> scoring;
    for (int k = 0; k < (int)s->events.size(); k++)
        if (s->events[(size_t)k].series_points[0] != 0)
            scoring.push_back(k);
    const std::vector<standing_row> rows = standings_rows(*s);
    const int n = std::clamp(s->entrant_count, 0, SERIES_FIELD - 1);
    size_t shown = 0;
    // Each pass draws a complete table with up to eight rounds, so ten scoring events give a
    // second table holding Rd 9 and Rd 10. Testing at the end means that numbers and totals appear
    // even when the series has no scoring event.
    do {
        widget_fill_rect({0, 0, 0, 0.5f}, 0, 0, 57, 1);
        text_draw_centered_shadow(1, 1, 1, 1, 0, 3, "No.");
        text_draw_centered_shadow(1, 1, 1, 1, 3, 6, "Total");
        for (size_t c = 0; c < 8 && shown + c < scoring.size(); c++) {
            snprintf(line, sizeof line, "Rd %d", (int)(shown + c + 1));
            text_draw_centered_shadow(1, 1, 1, 1, 6 + 6.0f * (float)c, 12 + 6.0f * (float)c, line);
        }
        for (size_t r = 0; r < rows.size(); r++) {
            glTranslatef(0, -1, 0);
            if (r & 1)
                widget_fill_rect({1, 1, 1, 0.25f}, 0, 0, 57, 1);
            const int e = rows[r].entrant;
            // Index n is the player, who has no number in the series data and is drawn as 999 in a
            // bluish colour.
            if (e == n) {
                text_draw_centered_shadow(0.75f, 0.75f, 1, 1, 0, 3, "999");
            } else {
                snprintf(line, sizeof line, "%d", s->entrant_numbers[e]);
                text_draw_centered_shadow(1, 1, 1, 1, 0, 3, line);
            }
            snprintf(line, sizeof line, "%d", rows[r].total);
            text_draw_centered_shadow(1, 1, 1, 1, 3, 6, line);
            for (size_t c = 0; c < 8 && shown + c < scoring.size(); c++) {
                event_cell(*s, scoring[shown + c], e, line, sizeof line);
                text_draw_centered_shadow(1, 1, 1, 1, 6 + 6.0f * (float)c, 12 + 6.0f * (float)c, line);
            }
        }
        shown += 8;
        glTranslatef(0, -1.5f, 0);
    } while (shown < scoring.size());
    widget_end();
}

static void series_event_key(unsigned int code)
{
    if (menu_move_row(code, 3))
        return;
    points_series* s = current_series();
    switch (menu_state.item) {
    case 0:
        if (widget_button_activated(&se_back, code))
            menu_set_screen(MENU_SCREEN_SERIES_LIST, 0);
        break;
    case 1:
        // A series that is already entered cannot be entered again from here, nor can a finished
        // one. Practice makes no such comparison and leaves the check for a finished series to
        // start_event.
        if (widget_button_activated(&se_enter, code) && series_list.entered != series_list.current &&
            s && s->completed < (int)s->events.size()) {
            menu_set_screen(MENU_SCREEN_NONE, 0);
            start_event(1);
        }
        break;
    case 2:
        if (widget_button_activated(&se_practice, code)) {
            menu_set_screen(MENU_SCREEN_NONE, 0);
            menu_series_start_event();
        }
        break;
    case 3:
        // Setting the count back is enough: the standings, the cells and the line-up read results
        // only from events below it, so the old places are no longer looked at.
        if (widget_button_activated(&se_reset, code) && s)
            s->completed = 0;
        break;
    }
}

// The item lists hold the rectangles in row order, so their order has to match the row numbers
// used by the draw and key functions.
void menu_series_install(void)
{
    menu_screens[MENU_SCREEN_SERIES_LIST] = {series_list_draw, series_list_key, series_list_items};
    menu_screens[MENU_SCREEN_SERIES_EVENT] = {series_event_draw, series_event_key, series_event_items};
}
