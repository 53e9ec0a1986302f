// A ".series" file and its "_standings" through the start-up load, the
// round places and entering the series.
// Input: the standings' length (2 bytes), the standings, the series file.
#include "fuzz/fuzz_game.h"
#include "game/series/series.h"

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::game_ready();
    fuzz::reader in{data, size};
    const std::string standings = in.take(in.u16());
    const std::string series = in.rest();
    fuzz::put(fuzz::user_dir(), "fz.series", series);
    fuzz::put(fuzz::user_dir(), "fz.series_standings", standings);
    fuzz::rescan();
    series_list = series_list_state{};
    series_load_all();
    for (size_t i = 0; i < series_list.series.size(); i++)
        series_compute_round_places(&series_list.series[i]);
    if (!series_list.series.empty())
        series_enter(0);
    series_list = series_list_state{};
    return 0;
}
