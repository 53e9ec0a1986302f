/*
 * Hands out robot roster rows by index, from the installed table when there is one and otherwise
 * from a plain table built on first use and kept in static storage. An index out of range gives
 * null.
 */
#include "game/race/race_roster.h"

const roster_row* race_roster_table = nullptr;

namespace {

struct model_run {
    const char* model;
    int count;
};

// The stand-in: the roster's numbers, personalities and models in their
// order, with the default skins.
const roster_row* stand_in(void)
{
    static roster_row rows[RACE_ROSTER_ROWS];
    static char numbers[RACE_ROSTER_ROWS][4];
    static bool built = false;
    if (built)
        return rows;
    static const struct {
        const char* personality;
        model_run runs[5];
    } blocks[4] = {
        {"orin", {{"kx125", 5}, {"yz125", 5}, {"cr125", 5}, {"rm125", 5}, {nullptr, 0}}},
        {"dace", {{"crf250", 5}, {"kx250f", 5}, {"rmz250", 4}, {"yz250f", 5}, {"yz250f_se(2006)", 1}}},
        {"orin", {{"crf250", 5}, {"kx250f", 5}, {"rmz250", 5}, {"yz250f", 4}, {"yz250f_se(2006)", 1}}},
        {"pell", {{"crf250", 5}, {"kx250f", 5}, {"yz250f", 5}, {"rmz250", 5}, {nullptr, 0}}},
    };
    int i = 0;
    // Each block's runs add up to 20 riders, so the four blocks fill all 80 rows; the null runs
    // have count 0 and add none.
    for (const auto& block : blocks)
        for (const model_run& run : block.runs)
            for (int k = 0; k < run.count && i < RACE_ROSTER_ROWS; k++, i++) {
                // Numbers follow the row index: row 0 is "20" and row 79 is "99". The rows point
                // into this static array, so their text outlives the call.
                numbers[i][0] = (char)('0' + (20 + i) / 10);
                numbers[i][1] = (char)('0' + (20 + i) % 10);
                numbers[i][2] = 0;
                rows[i] = {numbers[i], block.personality, run.model, nullptr, nullptr, nullptr, nullptr};
            }
    built = true;
    return rows;
}

}  // namespace

const roster_row* race_roster_row(int i)
{
    if (i < 0 || i >= RACE_ROSTER_ROWS)
        return nullptr;
    return race_roster_table ? &race_roster_table[i] : &stand_in()[i];
}
