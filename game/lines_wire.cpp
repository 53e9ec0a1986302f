// The racing lines' part in the program: the exit's last save, and the
// line target the dab support turns a stopped rider toward.
#include "autopilot/line_analysis.h"
#include "autopilot/lines_store.h"
#include "bike/race_queries.h"
#include "game/app_hooks.h"

void lines_wire_program(void)
{
    app_hooks.lines_save_and_clear = lines_save_at_exit;
    bike_race_queries.line_target = autopilot_line_target_query;
}
