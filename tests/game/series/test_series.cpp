// Points series: the loader over good, damaged and hostile files, the
// standings files, round places with ties and a non-scoring event, and
// recording an event from the race's standings down to the file's bytes.
#include "foundation/data_fixture.h"
#include "game/race/race.h"
#include "game/race/race_roster.h"
#include "game/series/series.h"
#include "game/support/race_test_util.h"
#include "track/track_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using data_test::read_file;
using data_test::sandbox;
using data_test::write_file;

struct event_text {
    std::string name = "Moto";
    std::string track = "hollowcrest";
    int minutes = 0, laps = 3;
    std::vector<int> moto;   // 40 given; shorter lists are padded with 0
    std::vector<int> series;
};

std::string points(std::vector<int> v)
{
    v.resize(40, 0);
    std::string s;
    for (int p : v)
        s += std::to_string(p) + " ";
    return s + "\n";
}

std::string series_text(const std::string& title, int n, const std::string& skill, const std::vector<int>& numbers,
                        const std::vector<event_text>& events, int event_count = INT_MIN)
{
    std::string s = title + "\n" + std::to_string(n) + " " + skill + "\n";
    for (int x : numbers)
        s += std::to_string(x) + " ";
    s += "\n" + std::to_string(event_count != INT_MIN ? event_count : (int)events.size()) + "\n";
    for (const event_text& e : events)
        s += e.name + " " + e.track + " " + std::to_string(e.minutes) + " " + std::to_string(e.laps) + "\n" +
             points(e.moto) + points(e.series);
    return s;
}

std::vector<int> range_numbers(int n, int first = 20)
{
    std::vector<int> v;
    for (int i = 0; i < n; i++)
        v.push_back(first + i);
    return v;
}

class Series : public race_test::progress_fixture {
protected:
    void SetUp() override
    {
        progress_fixture::SetUp();
        for (const char* t : {"hollowcrest", "mesa run"})
            write_file(box.user + t + "/terrain.hf", "7 1 0 1\n");
        write_file(box.user + "mesa run/desc", "Mesa Run\n");
        box.restart();
        track_list_build();
        series_list = {{}, 0, -1, -1, 0, {}};
    }
    void TearDown() override
    {
        series_list = {{}, 0, -1, -1, 0, {}};
        progress_fixture::TearDown();
    }
    // Loads the data folder's series with only this file in it.
    int load_one(const std::string& text, const std::string& name = "cup.series")
    {
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(box.user, ec))
            if (e.path().extension() == ".series")
                std::filesystem::remove(e.path(), ec);
        write_file(box.user + name, text);
        box.restart();
        EXPECT_EQ(series_load_all(), 1);
        return (int)series_list.series.size();
    }
    sandbox box;
};

TEST_F(Series, LoaderTable)
{
    event_text e;
    e.moto = {25, 22, 20};
    e.series = {50, 40};
    event_text quoted = e;
    quoted.name = "\"Heat One\"";
    quoted.track = "\"mesa run\"";
    quoted.minutes = 10;
    event_text missing_track = e;
    missing_track.track = "nowhere";
    event_text wrong_case = e;
    wrong_case.track = "Hollowcrest";
    // Counts the race and the standings do arithmetic on.
    event_text long_race = e, endless = e, back_in_time = e, lap_flood = e, points_flood = e;
    long_race.minutes = 1440;
    long_race.laps = 1000;
    endless.minutes = 2147483647;
    back_in_time.minutes = -1;
    lap_flood.laps = 2147483647;
    points_flood.series = {2147483647};
    struct Case {
        std::string text;
        int loaded;
        int skill;
    };
    const Case cases[] = {
        {series_text("\"Spring Cup\"", 3, "Novice", {21, 22, 23}, {quoted, e}), 1, 0},
        {series_text("Cup", 3, "Amateur", {21, 22, 23}, {e}), 1, 1},
        {series_text("Cup", 3, "Pro", {21, 22, 23}, {e}), 1, 2},   // any other word: Expert
        {series_text("Cup", 0, "Expert", {}, {e}), 1, 2},           // the player alone
        {series_text("Cup", 159, "Expert", range_numbers(159), {e}), 1, 2},
        {series_text("Cup", 160, "Expert", range_numbers(160), {e}), 0, 0},
        {series_text("Cup", -1, "Expert", {}, {e}), 0, 0},
        {series_text("Cup", 2147483647, "Expert", range_numbers(200), {e}), 0, 0},
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {long_race}), 1, 2},
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {endless}), 0, 0},
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {back_in_time}), 0, 0},
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {lap_flood}), 0, 0},
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {points_flood}), 0, 0},
        {series_text("Cup", 3, "Expert", {21, 22}, {}), 0, 0},      // an entrant number missing
        {series_text("Cup", 3, "Expert", {21, 22, 21}, {e}), 0, 0}, // one number twice
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {}, 0), 0, 0},
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {e}, -5), 0, 0},
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {e}, 2000000000), 0, 0},
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {e, e}, 3), 0, 0}, // fewer events than it says
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {e, missing_track}), 0, 0},
        {series_text("Cup", 3, "Expert", {21, 22, 23}, {wrong_case}), 0, 0},
        {"Cup\n3 Expert\n21 22 23\n1\nMoto hollowcrest 0 3\n1 2 3\n", 0, 0},
        {"", 0, 0},
        {"\"\x01\xff\xfe garbage \x80\x90", 0, 0},
        {std::string("Cup\n3 Expert\n\0\0\0", 17), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        ASSERT_EQ(load_one(c.text), c.loaded) << &c - cases;
        if (!c.loaded)
            continue;
        const points_series& s = series_list.series[0];
        EXPECT_EQ(s.robot_skill, c.skill);
        EXPECT_EQ(s.completed, 0);
        EXPECT_EQ(s.standings_path, "@cup.series_standings");
    }
    // The first case's fields.
    ASSERT_EQ(load_one(cases[0].text), 1);
    const points_series& s = series_list.series[0];
    EXPECT_STREQ(s.title, "Spring Cup");
    EXPECT_EQ(s.entrant_count, 3);
    EXPECT_EQ(s.entrant_numbers[2], 23);
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_STREQ(s.events[0].name, "Heat One");
    EXPECT_EQ(s.events[0].track, track_list_find("mesa run"));
    EXPECT_EQ(s.events[0].minutes, 10);
    EXPECT_EQ(s.events[1].track, track_list_find("hollowcrest"));
    EXPECT_EQ(s.events[1].moto_points[1], 22);
    EXPECT_EQ(s.events[1].moto_points[39], 0);
    EXPECT_EQ(s.events[1].series_points[0], 50);
    EXPECT_STREQ(series_list.page_titles[0], "Spring Cup");
    EXPECT_EQ(series_list.page_titles[1], nullptr);
    EXPECT_EQ(series_list.entered, -1);

    // Cut anywhere, the file is refused or read whole: never a crash.
    const std::string whole = cases[1].text;
    for (size_t cut = 0; cut + 2 < whole.size(); cut++)
        EXPECT_EQ(load_one(whole.substr(0, cut)), 0) << cut;
}

TEST_F(Series, SeveralFilesInDataNameOrder)
{
    event_text e;
    write_file(box.user + "b.series", series_text("Bravo", 1, "Expert", {20}, {e}));
    write_file(box.user + "a.series", series_text("Alpha", 1, "Expert", {20}, {e}));
    write_file(box.user + "c.series", "broken");
    box.restart();
    series_load_all();
    ASSERT_EQ(series_list.series.size(), 2u);
    EXPECT_STREQ(series_list.series[0].title, "Alpha");
    EXPECT_STREQ(series_list.page_titles[1], "Bravo");
}

TEST_F(Series, StandingsFileGivesTheWholeLines)
{
    event_text e;
    e.moto = {3, 2, 1};
    e.series = {10, 5, 1};
    const std::string text = series_text("Cup", 2, "Expert", {20, 21}, {e, e, e, e});
    struct Case {
        std::string standings;
        int completed;
    };
    const Case cases[] = {
        {"1 2 3 \n3 1 2 \n2 3", 2},     // the third line cut short
        {"1 2 3 \n3 1 2 \n2 3 1 \n", 3},
        {"1 2 3 \n4 1 2 \n2 3 1 \n", 1}, // 4 is outside a field of 3
        {"1 2 3 \n0 1 2 \n", 1},
        {"1 2 3 \n-7 1 2 \n", 1},
        {"1 2 3 \n3 3 3 \n", 2},         // unplaced riders share the last place
        {"x", 0},
        {"1 2 3 \n3 1 2 \n2 3 1 \n1 2 3 \n1 2 3 \n", 4}, // no more than the events
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standings);
        write_file(box.user + "cup.series_standings", c.standings);
        ASSERT_EQ(load_one(text), 1);
        EXPECT_EQ(series_list.series[0].completed, c.completed);
    }
    EXPECT_EQ(series_list.series[0].events[1].places[0], 2);
    EXPECT_EQ(series_list.series[0].events[1].places[2], 1);
}

TEST_F(Series, RoundPlacesWithTiesAndANonScoringEvent)
{
    points_series s{};
    s.entrant_count = 3; // entrants 0..2 and the player 3
    s.events.resize(3);
    // Event 0 closes no round: its moto points carry into event 1's round.
    s.events[0].moto_points[0] = 10;
    s.events[0].moto_points[1] = 5;
    s.events[1].moto_points[0] = 10;
    s.events[1].moto_points[1] = 5;
    s.events[1].series_points[0] = 25;
    s.events[2] = s.events[1];
    int places0[] = {0, 1, 2, 3};
    int places1[] = {1, 0, 3, 2};
    int places2[] = {3, 2, 1, 0};
    for (int i = 0; i < 4; i++) {
        s.events[0].places[i] = places0[i];
        s.events[1].places[i] = places1[i];
        s.events[2].places[i] = places2[i];
    }
    s.completed = 3;
    series_compute_round_places(&s);
    // After events 0 and 1: entrant 0 and 1 both have 15; entrant 1 won
    // the closing event, so it leads the round; 2 and 3 have 0, 3 placed better.
    const int want1[] = {1, 0, 3, 2};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s.events[1].round_places[i], want1[i]) << i;
    // Event 2 starts level: its own moto points alone; 2 and 3 scored 5 and 10,
    // 0 and 1 tie at 0 and 1 placed better.
    const int want2[] = {3, 2, 1, 0};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s.events[2].round_places[i], want2[i]) << i;
    EXPECT_EQ(s.events[0].round_places[0], 0); // no round: left as it was
    // All level and placed alike: the lower index first.
    for (int i = 0; i < 4; i++)
        s.events[1].places[i] = 3;
    s.events[0].moto_points[0] = s.events[0].moto_points[1] = 0;
    s.completed = 2;
    series_compute_round_places(&s);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s.events[1].round_places[i], i);
}

class SeriesRecord : public Series {
protected:
    void SetUp() override
    {
        Series::SetUp();
        event_text e;
        e.moto = {25, 22, 20, 18};
        e.series = {50, 40, 30, 20};
        write_file(box.user + "cup.series", series_text("Cup", 3, "Expert", {31, 32, 33}, {e, e, e}));
        box.restart();
        series_load_all();
        ASSERT_EQ(series_list.series.size(), 1u);
        gates(2, 2);
        race.lap_target = 1;
    }
    // A rider in the slot with the number and gate ticks.
    bike* rider_numbered(int slot, const char* number, const std::vector<int>& ticks, int mode = RIDER_ROBOT)
    {
        bike* b = rider(slot, ticks);
        snprintf(b->number, sizeof b->number, "%s", number);
        riders.mode[slot] = mode;
        return b;
    }
    void live(const std::vector<int>& slots)
    {
        race.standings_count = 0;
        for (int s : slots)
            race.standings[race.standings_count++] = {s, 2, 100};
    }
    void final_standings(const std::vector<int>& slots)
    {
        race.final_count = 0;
        for (int s : slots)
            race.final_standings[race.final_count++] = {s, 2, 100};
        race.results_final = 1;
    }
    const points_series& s() { return series_list.series[0]; }
};

TEST_F(SeriesRecord, FinalStandingsPlaceEveryoneAndWriteTheFile)
{
    rider_numbered(0, "33", {300, 600});
    rider_numbered(1, "999", {310, 610}, RIDER_LOCAL);
    rider_numbered(2, "31", {320, 620});
    rider_numbered(3, "77", {330, 630}); // no entrant of the series
    final_standings({0, 1, 3, 2});
    series_record_event(); // not entered: nothing
    EXPECT_EQ(s().completed, 0);

    series_enter(0);
    series_record_event();
    EXPECT_EQ(s().completed, 1);
    EXPECT_EQ(series_list.entered, -1);
    // Entrant 2 (33) first, the player second, entrant 0 (31) third: 77 is
    // no entrant and takes no place; entrant 1 (32) never rode: last.
    EXPECT_EQ(s().events[0].places[0], 2);
    EXPECT_EQ(s().events[0].places[1], 3);
    EXPECT_EQ(s().events[0].places[2], 0);
    EXPECT_EQ(s().events[0].places[3], 1);
    EXPECT_EQ(read_file(box.user + "cup.series_standings"), "3 4 1 2 \n");
    EXPECT_EQ(s().events[0].round_places[2], 0);
    EXPECT_EQ(s().events[0].round_places[3], 1);

    // A second call after the record does nothing.
    series_record_event();
    EXPECT_EQ(s().completed, 1);
    // Entered again while the count moved on elsewhere: the entry lapses.
    series_enter(0);
    series_list.series[0].completed = 0;
    series_record_event();
    EXPECT_EQ(series_list.entered, -1);
    EXPECT_EQ(s().completed, 0);

    // The next event appends its line; the file is read back the same.
    series_list.series[0].completed = 1;
    series_enter(0);
    final_standings({2, 0});
    series_record_event();
    EXPECT_EQ(read_file(box.user + "cup.series_standings"), "3 4 1 2 \n1 4 2 4 \n");
    series_load_all();
    EXPECT_EQ(s().completed, 2);
    EXPECT_EQ(s().events[1].places[0], 0);
}

TEST_F(SeriesRecord, LiveStandingsPlaceOnlyAFinishedCleanPlayer)
{
    bike* player = rider_numbered(1, "999", {310}, RIDER_LOCAL);
    rider_numbered(0, "31", {300, 600});
    live({0, 1});
    // Not finished: the player keeps the last place.
    series_enter(0);
    series_record_event();
    EXPECT_EQ(s().events[0].places[3], 3);
    EXPECT_EQ(s().events[0].places[0], 0);

    // Finished and clean: his place in the live order.
    series_list.series[0].completed = 0;
    series_enter(0);
    player->finished = 1;
    series_record_event();
    EXPECT_EQ(s().events[0].places[0], 0);
    EXPECT_EQ(s().events[0].places[3], 1);
}

TEST_F(SeriesRecord, ACuttingPlayerIsPlacedOnlyByFinalResults)
{
    // A field that takes 300 ticks a gate; the player skipped gate 1 and
    // reached gate 2 after 320 ticks.
    rider_numbered(0, "31", {300, 600, 900, 1200});
    rider_numbered(2, "32", {300, 600, 900, 1200});
    bike* player = rider_numbered(1, "999", {300, -1, 620, 900}, RIDER_LOCAL);
    player->finished = 1;
    live({0, 1, 2});
    series_enter(0);
    series_record_event(); // a restart before the race is over
    EXPECT_EQ(s().events[0].places[3], 3);
    EXPECT_EQ(s().events[0].places[0], 0);
    EXPECT_EQ(s().events[0].places[1], 1);

    series_list.series[0].completed = 0;
    series_enter(0);
    final_standings({0, 1, 2});
    series_record_event();
    EXPECT_EQ(s().events[0].places[3], 1);
    EXPECT_EQ(s().events[0].places[1], 2);
}

TEST_F(SeriesRecord, AnUnwritableStandingsFileStillCountsTheEvent)
{
    std::filesystem::create_directories(box.user + "cup.series_standings");
    rider_numbered(0, "31", {300, 600});
    final_standings({0});
    series_enter(0);
    series_record_event();
    EXPECT_EQ(s().completed, 1);
    EXPECT_EQ(s().events[0].places[0], 0);
    EXPECT_TRUE(std::filesystem::is_directory(box.user + "cup.series_standings"));
}

TEST_F(SeriesRecord, GuardsAgainstNumbersSeenTwice)
{
    // Two riders carry entrant 0's number: the first place counts. The
    // player rides entrant 1's number: he is placed, entrant 1 is not.
    rider_numbered(0, "31", {300, 600});
    rider_numbered(1, "31", {310, 610});
    rider_numbered(2, "32", {320, 620}, RIDER_LOCAL);
    final_standings({1, 0, 2});
    series_enter(0);
    series_record_event();
    EXPECT_EQ(s().events[0].places[0], 0);
    EXPECT_EQ(s().events[0].places[1], 3);
    EXPECT_EQ(s().events[0].places[3], 1);
    EXPECT_EQ(read_file(box.user + "cup.series_standings"), "1 4 4 2 \n");
}

TEST(DefaultSeries, ShipsInTheBaseArchiveOnRosterRiders)
{
    sandbox box;
    setenv("RV_HOME", RV_BINARY_DIR, 1); // where zzzz.saf is
    box.restart();
    track_list_build();
    series_list = {{}, 0, -1, -1, 0, {}};
    series_load_all();
    const points_series* cup = nullptr;
    for (const points_series& s : series_list.series)
        if (std::string(s.title) == "Hollowcrest Championship")
            cup = &s;
    ASSERT_NE(cup, nullptr);
    EXPECT_EQ(cup->standings_path, "@hollowcrest_championship.series_standings");
    ASSERT_EQ(cup->events.size(), 3u);
    for (const series_event& e : cup->events) {
        EXPECT_EQ(e.track, track_list_find("hollowcrest"));
        EXPECT_EQ(e.moto_points[0], 25);
        EXPECT_NE(e.series_points[0], 0); // every event closes a round
    }
    EXPECT_EQ(cup->events[2].minutes, 6);
    EXPECT_EQ(cup->robot_skill, 1);
    // Every entrant is a robot of the roster, so a race can seat it.
    for (int i = 0; i < cup->entrant_count; i++) {
        bool found = false;
        for (int r = 0; r < RACE_ROSTER_ROWS; r++)
            found = found || std::to_string(cup->entrant_numbers[i]) == race_roster_row(r)->number;
        EXPECT_TRUE(found) << cup->entrant_numbers[i];
    }
    series_list = {{}, 0, -1, -1, 0, {}};
}

} // namespace
