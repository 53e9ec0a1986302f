// The race's hooks served by the program's other modules, through the
// start-up's table (entries read when called, so a module wired after the
// race still reaches it).
#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/app/command_line.h"
#include "game/app/frame_pass.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"

void race_wire_program(void)
{
    race_connect();
    race_hooks.series_record_event = [] {
        if (app_hooks.series_record_event)
            app_hooks.series_record_event();
    };
    race_hooks.enginesound_free = [](int slot) {
        if (app_hooks.enginesound_free_slot)
            app_hooks.enginesound_free_slot(slot);
    };
    race_hooks.online = [] { return app_hooks.net_socket_open ? app_hooks.net_socket_open() : 0; };
    race_hooks.race_entry = [] { return app_hooks.net_race_entry ? app_hooks.net_race_entry() : 0; };
    race_hooks.place_free_camera = [](float x, float y, float z) {
        frame_pass.free_cam.pos[0] = x;
        frame_pass.free_cam.pos[1] = y;
        frame_pass.free_cam.pos[2] = z;
    };
    race_hooks.practice = [] { return app_flags.practice; };
}
