#pragma once
// Points series: championships of events against a fixed field of robot
// entrants, each defined by a "*.series" data file, with the results so far
// in "<file>_standings" in the user's data folder. Loaded once at start-up;
// an event is recorded when its race ends, at the next restart or at
// shutdown, whichever comes first.
#include <string>
#include <vector>

enum {
    SERIES_FIELD = 160,        // entrants and the player together at most
    SERIES_FILE_POINTS = 40,   // points by place the file gives per event
    SERIES_MAX_EVENTS = 1000,  // a file that claims more is refused
    SERIES_PAGE = 20,
    SERIES_POINTS_MAX = 1000000,  // per place: a thousand events still sum inside an int
};

struct series_event {
    const char* name;  // interned
    int track;         // index into the track list
    int minutes;       // 0: laps only
    int laps;
    int moto_points[SERIES_FIELD];   // by finishing place, 0-based
    int series_points[SERIES_FIELD]; // by round place; 0 for first place: the event closes no round
    int places[SERIES_FIELD];        // 0-based finishing place of entrant 0..N
    int round_places[SERIES_FIELD];  // place in the round this event closes
};

struct points_series {
    const char* title;          // interned
    std::string standings_path; // "@" + data name + "_standings"
    std::vector<series_event> events;
    int completed;              // events whose result is recorded
    int robot_skill;            // 0 Novice, 1 Amateur, 2 Expert
    int entrant_count;          // N robots; the player is entrant N
    int entrant_numbers[SERIES_FIELD];
};

struct series_list_state {
    std::vector<points_series> series; // in data-name order
    int current;            // the series the event screen shows
    int entered;            // the series whose event is being raced, -1 none
    int entered_completed;  // its completed count when entered, -1 none
    int page;
    const char* page_titles[SERIES_PAGE]; // the list screen's page; none past the end
};
extern series_list_state series_list;

// Loads every series with its standings; 1.
int series_load_all(void);

// Records the entered series' event from the race's standings, once per
// entry; nothing when no series is entered.
void series_record_event(void);

// Round places of every completed event from the moto points so far.
void series_compute_round_places(points_series* s);

// Enters series i for its next event (the event screen's start).
void series_enter(int i);
