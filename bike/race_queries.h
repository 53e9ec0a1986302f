#pragma once
// What the bike step asks of the race and the computer riders, which sit
// above it: each higher layer sets its entry. Unset entries give the safe
// answer (no target, not finished).

struct bike;

struct bike_race_query_hooks {
    // The racing-line target point of the rider (callers pass depth 0):
    // 1 with the point, or 0 when there is none.
    int (*line_target)(bike* b, float out[3], int depth);
    // 1 when the race's rules say the rider has finished.
    int (*finished)(bike* b);
};
extern bike_race_query_hooks bike_race_queries;
