// The HUD's numbers over real progress records: gaps and their sign, the
// lapping warning, race-length texts, results rows with best laps and
// penalties; and drawing the results changes no race.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/app/frame_loop.h"
#include "game/menus/menu_wire.h"
#include "game/race/race.h"
#include "game/race/race_rules.h"
#include "game/support/race_test_util.h"
#include "platform/volp_gl.h"
#include "platform/volp_test_window.h"
#include "presentation/hud.h"
#include "presentation/menu.h"
#include "presentation/render_world.h"

using race_test::progress_fixture;

namespace {

// Four first-lap gates (0..3), three per later lap; 128 ticks a second.
class HudTables : public progress_fixture {
protected:
    void standings()
    {
        race.standings_count = race_build_standings(race.standings);
        hud_fill_input();
    }
};

TEST_F(HudTables, GapIsTheLeadersLeadAndEveryOtherRidersDeficit)
{
    rider(0, {100, 200, 300, 400, 500});
    rider(1, {110, 210, 310, 410, 520});
    rider(2, {120, 220, 330, 440});
    standings();
    const hud_standing* s = hud_input.live;
    ASSERT_EQ(hud_input.live_count, 3);
    EXPECT_EQ(hud_gap_ticks(s, 3, 0), 20);    // leads the second by its last gate
    EXPECT_EQ(hud_gap_ticks(s, 3, 1), -20);   // same gates: the last-gate ticks
    EXPECT_EQ(hud_gap_ticks(s, 3, 2), -30);   // fewer gates: both at gate 3
    EXPECT_EQ(hud_gap_ticks(s, 1, 0), 0);     // alone: +0.0
    EXPECT_EQ(hud_gap_ticks(s, 3, 3), 0);     // not in the standings
    EXPECT_EQ(hud_position(s, 3, 2), 2);
    EXPECT_EQ(hud_position(s, 3, 7), 3);
}

TEST_F(HudTables, GapIsZeroWhenATickIsMissing)
{
    rider(0, {100, 200, 300, 400, 500});
    rider(1, {110, 210, 310, -1});
    standings();
    EXPECT_EQ(hud_gap_ticks(hud_input.live, 2, 1), 0);
}

TEST_F(HudTables, WarningNamesRidersAboutToLapAndNobodyElse)
{
    // The rider (slot 5) has passed 5 gates, the last (gate 4) at tick 1000;
    // the entry ahead has 8 gates, so G = 8 - 3 x 1 - 1 = 4.
    struct row {
        const char* what;
        int ahead_last;  // the entry ahead's last-gate tick
        int lap_gates;
        const char* text;
    } rows[] = {
        {"1 s behind him", 1128, 3, " 10 (1.0) "},
        {"3 s exactly", 1384, 3, " 10 (3.0) "},
        {"4 s: not yet", 1512, 3, ""},
        {"there before him", 990, 3, ""},
        {"no later laps", 1128, 0, ""},
    };
    for (const row& r : rows) {
        race_test::clear_race();
        gates(4, r.lap_gates);
        rider(0, {100, 200, 300, 400, 500, 600, 700, r.ahead_last});
        rider(5, {300, 500, 700, 900, 1000});
        standings();
        char text[HUD_WARNING_CHARS + 64];
        const int p = hud_position(hud_input.live, hud_input.live_count, 5);
        EXPECT_EQ(p, 1) << r.what;
        hud_warning_text(hud_input.live, hud_input.live_count, p, text, sizeof text);
        EXPECT_STREQ(text, r.text) << r.what;
    }
    // A rider still in his first lap, and the leader himself, see nothing.
    race_test::clear_race();
    gates(4, 3);
    rider(0, {100, 200, 300, 400, 500, 600, 700, 1128});
    rider(5, {300, 500, 700});
    standings();
    char text[HUD_WARNING_CHARS + 64];
    hud_warning_text(hud_input.live, 2, 1, text, sizeof text);
    EXPECT_STREQ(text, "");
    hud_warning_text(hud_input.live, 2, 0, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(HudTables, WarningWindowOfFifteenSecondsOnTheRidersOwnGates)
{
    // Gate 4 at 1000, then one more gate 16 s later: he passed G too long
    // before his own last gate for the warning to matter.
    rider(0, {100, 200, 300, 400, 500, 600, 700, 800, 1128});
    rider(5, {300, 500, 700, 900, 1000, 1000 + 16 * 128});
    standings();
    // d = 9, e = 6: G = 9 - 3 x 1 - 1 = 5, the rider's gate 5.
    char text[64];
    hud_warning_text(hud_input.live, 2, 1, text, sizeof text);
    EXPECT_STREQ(text, "");
    race_set_gate_tick(riders.bikes[5], 5, 1000 + 14 * 128);
    race_set_gate_tick(riders.bikes[0], 8, 1000 + 15 * 128);
    standings();
    hud_warning_text(hud_input.live, 2, 1, text, sizeof text);
    EXPECT_STREQ(text, " 10 (1.0) ");
}

TEST_F(HudTables, WarningTextStopsAtItsBuffer)
{
    // Many riders about to lap him: the text never runs past the buffer.
    for (int s = 0; s < 40; s++)
        rider(s, {100, 200, 300, 400, 500, 600, 700, 1128 + s});
    rider(100, {300, 500, 700, 900, 1000});
    standings();
    const int p = hud_position(hud_input.live, hud_input.live_count, 100);
    char small[30];
    memset(small, 'x', sizeof small);
    hud_warning_text(hud_input.live, hud_input.live_count, p, small, 24);
    EXPECT_LT(strlen(small), 24u);
    EXPECT_EQ(small[29], 'x');
    char text[HUD_WARNING_CHARS + 64];
    hud_warning_text(hud_input.live, hud_input.live_count, p, text, sizeof text);
    EXPECT_EQ(strncmp(text, " 10 (", 5), 0);
    EXPECT_LT(strlen(text), sizeof text);
}

TEST(HudText, RaceLengthTexts)
{
    struct row {
        int race_ticks, laps;
        const char* text;
    } rows[] = {
        {0, 5, "5 laps"},
        {0, 0, "0 laps"},
        {3 * 60 * 128, 0, "3 minutes"},
        {3 * 60 * 128, 2, "3 minutes + 2 laps"},
        {150 * 128, 0, "3 minutes"},  // 2.5 rounds up
        {89 * 128, 1, "1 minutes + 1 laps"},
    };
    for (const row& r : rows) {
        char text[64];
        hud_length_text(text, sizeof text, r.race_ticks, r.laps, 1.0f / 128);
        EXPECT_STREQ(text, r.text) << r.race_ticks << " " << r.laps;
    }
}

TEST(HudText, TimesFrameRateAndRingIndexes)
{
    char text[64];
    hud_time_tenths(text, sizeof text, "Last - ", 83.45);
    EXPECT_STREQ(text, "Last - 1:23.4 ");
    hud_time_millis(text, sizeof text, 61.0625);
    EXPECT_STREQ(text, "1:01.063");
    hud_time_millis(text, sizeof text, 0);
    EXPECT_STREQ(text, "0:00.000");
    EXPECT_EQ(hud_fps(1.0 / 60), 60);
    EXPECT_EQ(hud_fps(0), 0);  // no frame measured: no division by zero
    EXPECT_EQ(hud_fps(-1), 0);
    EXPECT_EQ(hud_result_laps(3, 4, 3), 0);
    EXPECT_EQ(hud_result_laps(4, 4, 3), 1);
    EXPECT_EQ(hud_result_laps(10, 4, 3), 3);
    EXPECT_EQ(hud_result_laps(10, 4, 0), 1);  // no later-lap gates: no division
    EXPECT_EQ(menu_ring_index(-1, 1000), 999);
    EXPECT_EQ(menu_ring_index(-1001, 1000), 999);
    EXPECT_EQ(menu_ring_index(1000, 1000), 0);
}

TEST_F(HudTables, ResultRowsWithBestLapsAndPenalties)
{
    race_clock.start_tick = 0;
    // Slot 0: three laps (gates 3, 6, 9), best lap 3 (200 ticks against 300).
    rider(0, {100, 200, 300, 400, 500, 600, 700, 800, 900, 900});
    // Slot 1: one lap only: no best lap.
    rider(1, {100, 200, 300, 410});
    standings();
    hud_result_row_text row;
    hud_result_row(hud_input.live, 2, 0, &row);
    EXPECT_STREQ(row.number, " 10");
    EXPECT_STREQ(row.laps, "L3");
    EXPECT_STREQ(row.gap, "  0.000");
    EXPECT_STREQ(row.best_lap, "(3)");
    hud_time_millis(row.laps, sizeof row.laps, 200 / 128.0);
    EXPECT_STREQ(row.best_time, row.laps);
    hud_result_row(hud_input.live, 2, 1, &row);
    EXPECT_STREQ(row.number, " 11");
    EXPECT_STREQ(row.best_time, "0:00.000");
    EXPECT_STREQ(row.best_lap, "(0)");
    // Behind by the leader's tick at gate 3 (400) against his own (410).
    EXPECT_STREQ(row.gap, "  0.078");

    // Penalties: the entry's tick later than the rider's own last gate.
    char text[128];
    hud_standing clean = {0, 10, 900};
    EXPECT_EQ(hud_penalty_text(clean, text, sizeof text), 0);
    hud_standing seconds = {0, 10, 900 + 256};
    ASSERT_EQ(hud_penalty_text(seconds, text, sizeof text), 1);
    EXPECT_STREQ(text, " 10 penalized 2.00 seconds for cutting track");
    hud_standing one_lap = {0, 7, 900 + 64};
    ASSERT_EQ(hud_penalty_text(one_lap, text, sizeof text), 1);
    EXPECT_STREQ(text, " 10 penalized 1 lap 0.50 seconds for cutting track");
    hud_standing two_laps = {0, 4, 900 + 64};
    ASSERT_EQ(hud_penalty_text(two_laps, text, sizeof text), 1);
    EXPECT_STREQ(text, " 10 penalized 2 laps 0.50 seconds for cutting track");
}

TEST_F(HudTables, DrawingTheResultsFinishesNobodyAndResetsTheFrameStatistic)
{
    volp_test_gl gl(64, 64);
    if (!gl.window)
        GTEST_SKIP() << "no GL window";
    render_set_projection(64, 64);
    // A two-lap race: the leader is past the finish gate, but the finish
    // has not been checked by the race yet.
    race.lap_target = 2;
    bike* leader = rider(0, {100, 200, 300, 400, 500, 600, 700});
    rider(1, {110, 210, 310, 410});
    standings();
    ASSERT_TRUE(race_is_finished(leader));
    frame_loop.stats.max_frame = 1.0 / 50;
    frame_loop.stats.min_frame = 0.001;
    hud_draw_results(0);
    EXPECT_EQ(leader->finished, 0);
    EXPECT_EQ(frame_loop.stats.max_frame, 0);
    EXPECT_EQ(frame_loop.stats.min_frame, 1);
    hud_draw(0);
    EXPECT_EQ(leader->finished, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
