// A lines file of hollowcrest through the race restart's load, pruning and
// line-set analysis. Input: selector byte (the robot skill), the file.
#include <string>

#include "autopilot/line_analysis.h"
#include "autopilot/lines_store.h"
#include "fuzz/fuzz_game.h"

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::game_ready();
    static const bool loaded = track_load("hollowcrest") == 1;
    if (!loaded)
        abort();
    fuzz::reader in{data, size};
    const int skill = in.byte() % LINES_SKILLS;
    fuzz::put(fuzz::user_dir(), std::string("hollowcrest/") + lines_file_names.names[skill], in.rest());
    lines_load(skill);
    lines_prune();
    autopilot_analyze_line_sets();
    lines_save_and_clear();
    return 0;
}
