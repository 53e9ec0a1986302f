// The racing lines' part in the program's shutdown: the last save of the
// lines in memory (with learning on). The race wires the rest.
#include "autopilot/lines_store.h"
#include "game/app/app_hooks.h"

void lines_wire_program(void)
{
    app_hooks.lines_save_and_clear = lines_save_at_exit;
}
