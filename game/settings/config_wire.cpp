/*
 * Fills the start-up hooks and the console's hooks with small functions that reach the settings,
 * the series, the race, the sound and the camera. The bike and pipe hooks read race.watched_slot
 * when they run, not when they are set, so they follow a change of the watched rider. send_chat,
 * description_changed and render_stats_on are not set here.
 */
#include "game/settings/config_wire.h"
#include "game/replay/replay.h"
#include "presentation/engine_sound.h"

#include "game/app/app_hooks.h"
#include "game/app/app_main.h"
#include "game/settings/config_file.h"
#include "game/settings/console.h"
#include "game/app/frame_pass.h"
#include "game/race/race.h"
#include "game/race/race_hooks.h"
#include "game/series/series.h"

namespace {

bike* watched_bike(void)
{
    return race_bike(race.watched_slot);
}

} // namespace

void config_wire(void)
{
    app_hooks_table& h = app_hooks;
    h.server_history_clear = config_clear_server_history;
    // The cast drops the fraction: 62.9 becomes 62.
    h.setup_apply_stability = [](double s) { setup_apply_stability((int)s); };
    h.config_read = [] {
        config_read();
        // Start-up points the "Track" setting at the file's track.
        app_settings_track = config_track_dir ? config_track_dir : "";
    };
    h.config_write = [] { config_write(); };
    h.series_load_all = [] { series_load_all(); };
    h.series_record_event = series_record_event;

    console_hook_table& c = console_hooks;
    c.watched_bike = watched_bike;
    c.local_bike = [] {
        bike* b = watched_bike();
        // The null test comes first, so the slot's mode is looked up only when there is a bike.
        return b && riders.mode[race.watched_slot] == RIDER_LOCAL ? b : nullptr;
    };
    c.time_trial = [] { return race.time_trial; };
    c.recording = demo_is_recording;
    c.name_demo = demo_set_name;
    c.set_pipe = [](float length1, float length2, float gain, int first, int last) {
        const int slot = race.watched_slot;
        if (slot >= 0 && slot < ENGINE_SOUND_SLOTS)
            enginesound_set_pipe(&engine_sounds[slot], length1, length2, gain, first, last);
    };
    c.no_arcade = [] { return race_hooks.no_arcade; };
    c.aim_camera = [](float yaw, float pitch) {
        free_camera_state& f = frame_pass.free_cam;
        f.yaw = yaw;
        f.pitch = pitch;
        // With both rates at 0 the camera does not carry on a turn begun before.
        f.yaw_rate = f.pitch_rate = 0;
    };
}
