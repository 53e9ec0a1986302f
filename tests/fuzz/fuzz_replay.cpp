// Replays through the header check, the race restart of a playback, a few
// race steps and seeks back and forth, as the player's Rewind and Skip do.
// Input: the replay file.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_game.h"

namespace {

// The header's numbers beyond any real race: the count and tick checks
// being mended elsewhere (see skip_known_faults).
bool header_out_of_range(const std::string& bytes)
{
    const std::string line = bytes.substr(0, bytes.find('\n'));
    const char* p = line.c_str();
    while (*p) {
        char* end;
        const long long v = strtoll(p, &end, 10);
        if (end == p) {
            p++;
            continue;
        }
        if (v < 0 || v > 10000000)
            return true;
        p = end;
    }
    return false;
}

}  // namespace

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::game_ready();
    const std::string bytes((const char*)data, size);
    if (fuzz::skip_known_faults() && header_out_of_range(bytes))
        return 0;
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
