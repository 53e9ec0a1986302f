/*
 * Holds the constant personality table and resolves a name to the row index stored in the bike's
 * ap.personality.
 */
#include "autopilot/robot_personality.h"

#include <cstring>

#include "bike/bike.h"
#include "platform/volp_log.h"

const autopilot_personality_row autopilot_personality[AUTOPILOT_PERSONALITIES] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"dace", 0, 0, 1.0f, 0.2f, 0.4f},
    {"orin", 2, 1, 10.0f, 0.2f, 0.4f},
    {"pell", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

void bike_set_autopilot_personality(bike* b, const char* name)
{
    // The search starts at 1, so "empty" never matches and, like a null name, falls through to row
    // 1; "orin" stores 2.
    for (int i = 1; i < AUTOPILOT_PERSONALITIES; i++)
        if (name && strcmp(autopilot_personality[i].name, name) == 0) {
            b->ap.personality = i;
            return;
        }
    volp_log("auto pilot personality '%s' not found\n", name ? name : "(null)");
    b->ap.personality = 1;
}
