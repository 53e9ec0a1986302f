// Replays through the header check, the race restart of a playback, a few
// race steps and seeks back and forth, as the player's Rewind and Skip do.
// Input: the replay file.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_game.h"

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::game_ready();
    const std::string bytes((const char*)data, size);
    fuzz::put(fuzz::user_dir(), "demos/fz.rvdemo", bytes);
    demo_set_replay_to_play("@demos/fz.rvdemo");
    if (demo_open_playback()) {
        demo_close_playback();
        int roles[RACE_SLOTS] = {};
        race_restart(roles, 1, 0, 0, 1000, 0);
        for (int i = 0; i < 3; i++)
            race_step();
        demo_seek(2);
        race_step();
        demo_seek(-1);
        race_step();
        demo_seek(30);
        race_step();
    }
    demo_close_playback();
    demo_set_replay_to_play(nullptr);
    demo_clear_riders();
    return 0;
}
