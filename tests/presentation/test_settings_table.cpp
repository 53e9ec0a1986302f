/*
 * Checks the settings table against a second, hand-written statement of what each record should
 * hold, so a changed key, range, default or list fails a test. Most tests find an entry by key
 * through settings_find and compare the slider, choice, text field or binding it points to; the
 * rest work on menu_option directly. The expected rows leave out the gates and the key bindings,
 * which have tests of their own. menu_option is shared by the tests and some of them change it, so
 * the fixture resets it before and after each one.
 */
#include "bike/bike_control.h"
#include "presentation/settings_options.h"
#include "presentation/settings_preset.h"
#include "presentation/widget_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// One expected record. Only the fields of its kind carry meaning, and the comparison switches on
// kind before reading them; the builders below fill the rest with zeros and empty values.
struct expected_record {
    const char* label;
    const char* key;
    settings_kind kind;
    double min, max, step, value;      // sliders
    std::vector<std::string> choices;  // choices; empty for lists built at start-up
    std::string initial;               // choice text or text field contents
    int max_length, mode;              // text fields
};

// Builds a slider row. The braces fill expected_record by position, here and in the next three
// builders, so a field added to or moved in the struct means changing all four.
expected_record S(const char* label, const char* key, double min, double max, double step, double value)
{
    return {label, key, SETTINGS_SLIDER, min, max, step, value, {}, "", 0, 0};
}
// Builds a row for a choice whose list is fixed. The initial value is given as text rather than as
// an index, so a reordered list cannot shift the expected default unnoticed.
expected_record C(const char* label, const char* key, std::vector<std::string> choices, const char* initial)
{
    return {label, key, SETTINGS_CHOICE, 0, 0, 0, 0, choices, initial, 0, 0};
}
// Builds a row for a choice whose list is filled at start-up. With no choices and no initial text
// given, the test expects an empty list at index 0; video_mode is the one exception and is handled
// there.
expected_record R(const char* label, const char* key)
{
    return {label, key, SETTINGS_CHOICE, 0, 0, 0, 0, {}, "", 0, 0};
}
// Builds a text field row; max_length and mode are checked along with the contents.
expected_record T(const char* label, const char* key, int max_length, int mode, const char* initial)
{
    return {label, key, SETTINGS_TEXT, 0, 0, 0, 0, {}, initial, max_length, mode};
}

// Every setting but the gates, in table order.
const std::vector<expected_record>& expected_records()
{
    // Built on the first call and shared afterwards. Each key may stand here only once, because
    // the test compares the number of distinct keys with the number of rows.
    static const std::vector<expected_record> rows = {
        R("Track", "track"),
        C("Record Demo", "record", {"No", "Yes"}, "No"),
        C("Robot Skill", "skill", {"Novice", "Amateur", "Expert"}, "Novice"),
        S("Minutes", "minutes", 0, 60, 1, 0),
        S("Laps", "laps", 0, 50, 1, 5),
        S("Ghost Fade Distance", "ghost_fade_distance", 0, 40, 1, 10),
        C("Backing Up Aborts Attempt", "time_trial_abort", {"No", "Yes"}, "Yes"),
        C("Playback Mode", "playback_mode", {"Playback Only", "Race Against"}, "Playback Only"),
        R("Bike", "bike"),
        T("Name", "name", 63, WIDGET_TEXT_INSERT, "Kim Roostwell"),
        T("Number", "number", 3, WIDGET_TEXT_OVERWRITE, "999"),
        R("Riding Gear", "rider_texture"),
        R("Helmet", "head_texture"),
        R("Bike Graphics", "bike_texture"),
        R("Wheel Graphics", "wheel_texture"),
        S("Stability", "stability", 0, 100, 1, 100),
        S("Auto Clutch RPMs", "auto_clutch_rpms", 0, 5000, 100, 5000),
        S("Braking Torque (Front)", "brake_torque", 0, 500, 10, 250),
        S("Braking Torque (Rear)", "rear_brake_torque", 0, 500, 10, 250),
        S("Max Dab Speed (MPH)", "max_dab_speed", 5, 20, 1, 20),
        C("Arcade Physics", "arcade", {"No", "Yes"}, "Yes"),
        C("Front Brake", "front_brake", {"Normal", "Antilock"}, "Antilock"),
        C("Rear Brake", "rear_brake", {"Normal", "Antilock"}, "Normal"),
        C("Stop Wheelies", "stop_wheelies", {"No", "Yes", "Front Only"}, "No"),
        C("Automatic Shifting", "auto_shift", {"No", "Yes"}, "Yes"),
        C("Dab When Stopped", "auto_dab", {"No", "Yes"}, "Yes"),
        C("Sticky Sit/Dab", "sticky_dab", {"No", "Yes"}, "No"),
        C("Reversed Steering", "reverse_steering", {"No", "Yes"}, "Yes"),
        C("Lean Indicator", "lean_indicator", {"No", "Yes"}, "Yes"),
        S("Fork Compression Damping", "fork_compression_adjustment", 0, 100, 1, 50),
        S("Fork Rebound Damping", "fork_rebound_adjustment", 0, 100, 1, 50),
        S("Fork Spring Rate", "fork_spring_rate_adjustment", 0, 100, 1, 50),
        S("Fork Preload", "fork_preload_adjustment", 0, 100, 1, 50),
        S("Fork Oil Level", "fork_oil_level_adjustment", 0, 100, 1, 50),
        S("Shock Compression Damping", "shock_compression_adjustment", 0, 100, 1, 50),
        S("Shock Rebound Damping", "shock_rebound_adjustment", 0, 100, 1, 50),
        S("Shock Spring Rate", "shock_spring_rate_adjustment", 0, 100, 1, 50),
        S("Shock Preload", "shock_preload_adjustment", 0, 100, 1, 50),
        S("Countershaft Sprocket", "front_sprocket_adjustment", -2, 2, 1, 0),
        S("Rear Sprocket", "rear_sprocket_adjustment", -2, 2, 1, 0),
        S("Rider Vertical Spring", "rider_yspring", 0, 100, 1, 50),
        S("Rider Vertical Damping", "rider_ydamping", 0, 100, 1, 50),
        S("Rider Forward Spring", "rider_zspring", 0, 100, 1, 50),
        S("Rider Forward Damping", "rider_zdamping", 0, 100, 1, 50),
        S("Rider Mass Distribution", "rider_mass_distribution", 0.33, 0.5, 0.01, 0.33),
        S("Leveling", "leveling", 0, 100, 1, 20),
        S("Roll Damping", "roll_damping", 0, 100, 1, 60),
        S("Roll Limit Angle", "roll_limit_angle", 0, 180, 1, 45),
        S("Roll Limit Factor", "roll_limit_factor", 0, 64, 1, 10),
        S("Steering Damping", "steering_damping", 0, 100, 1, 45),
        S("Steering Strength", "steering_strength", 0, 100, 1, 75),
        S("Max Steering Force", "max_steering_force", 0, 1000, 5, 400),
        S("Direct Steering", "direct_steering", 0, 1, 0.125, 1),
        S("Slow Damping Speed", "slow_damping_speed", 0, 100, 1, 40),
        S("Slow Damping Factor", "slow_damping_factor", 1, 10, 0.25, 2),
        S("Landing Damping Falloff", "land_damping_falloff", 0, 0.5, 0.0625, 0.25),
        S("Landing Damping Factor", "land_damping_factor", 1, 3, 0.25, 2),
        R("Video Mode", "video_mode"),
        C("Hide 1st Person Rider", "hide_rider", {"No", "Yes"}, "No"),
        C("Rigid 3rd person camera", "rigid_camera", {"No", "Yes"}, "No"),
        S("Field Of View", "fov", 10, 170, 1, 110),
        S("1st Person Height", "first_person_height", 0, 1, 0.03125, 0),
        S("1st Person Angle", "first_person_angle", 0, 40, 1, 0),
        S("Volume", "volume", 0, 10, 1, 10),
        S("Ground Geometric Detail", "ground_detail", 0, 100, 1, 50),
        S("Ground Texture Levels", "ground_texture_detail", 0, 10, 1, 9),
        C("Ground Texture Resolution", "ground_texture_dim", {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"}, "128x128"),
        C("Enable Ground Mipmaps", "ground_mipmaps", {"No", "Yes"}, "Yes"),
        C("Terrain Rendering Method", "render_texture", {"Software", "Hardware/Copy", "Hardware/Direct"}, "Hardware/Direct"),
        C("Use Shader Programs", "use_shader", {"No", "Yes"}, "Yes"),
        S("Model Geometric Detail", "model_detail", 0, 100, 1, 50),
        S("Model Texture Detail", "model_texture_detail", 0, 10, 1, 9),
        S("Roost Density", "roost_density", 0, 1000, 10, 250),
        C("Enable Lens Flares", "lens_flare", {"No", "Yes"}, "Yes"),
        T("Server", "server_name", 127, WIDGET_TEXT_INSERT, "localhost"),
        C("Use Framebuffer Objects", "use_fbo", {"No", "Yes"}, "Yes"),
    };
    return rows;
}

// Puts the shared options back to their defaults around each test. The reset beforehand lets a
// test rely on defaults, and the one afterwards keeps its edits, such as a changed lap count, from
// reaching whatever runs next.
class SettingsTable : public ::testing::Test {
protected:
    void SetUp() override { settings_reset_defaults(); }
    void TearDown() override { settings_reset_defaults(); }
};

// Goes both ways: first each expected row must be found in the table and match, then each table
// entry must be expected. The first pass alone would miss an extra record, the second alone a
// missing one.
TEST_F(SettingsTable, EveryRecordHasItsKindRangeAndDefault)
{
    std::set<std::string> seen;
    int gates = 0;
    for (const expected_record& want : expected_records()) {
        SCOPED_TRACE(want.key);
        const settings_entry* e = settings_find(want.key);
        // Fatal, because the entry is dereferenced right below.
        ASSERT_NE(e, nullptr);
        seen.insert(want.key);
        EXPECT_STREQ(settings_entry_label(e), want.label);
        // Fatal as well: the kind decides which of the entry's pointers the switch follows.
        ASSERT_EQ(e->kind, want.kind);
        switch (want.kind) {
        case SETTINGS_SLIDER:
            // Slider limits and steps are compared without tolerance. Values such as 0.33 and 0.01
            // have no exact binary form, so the table has to hold them at the same precision as
            // the row.
            EXPECT_EQ(e->slider->min, want.min);
            EXPECT_EQ(e->slider->max, want.max);
            EXPECT_EQ(e->slider->step, want.step);
            EXPECT_EQ(widget_slider_value(e->slider), want.value);
            break;
        case SETTINGS_CHOICE: {
            // Copied into a vector so that one comparison covers both count and texts, and a
            // failure prints the two lists in full.
            std::vector<std::string> got;
            for (int i = 0; i < e->choice->count; i++)
                got.push_back(e->choice->choices[i]);
            // The video mode list is built at run time too, but already holds its two fixed
            // entries after a reset, while the other run-time lists are empty.
            if (want.choices.empty() && std::string(want.key) == "video_mode") {
                EXPECT_EQ(got, (std::vector<std::string>{"Default Fullscreen", "Windowed"}));
            } else {
                EXPECT_EQ(got, want.choices);
            }
            if (want.initial.empty()) // a list built at start-up starts at its first entry
                EXPECT_EQ(widget_choice_index(e->choice), 0);
            else
                EXPECT_EQ(widget_choice_text(e->choice), want.initial);
            // The OR of the four edges is zero only if each of them is zero, so one check shows
            // that a reset leaves the rectangle unset.
            EXPECT_EQ(e->choice->rect.x0 | e->choice->rect.y0 | e->choice->rect.x1 | e->choice->rect.y1, 0);
            break;
        }
        case SETTINGS_TEXT:
            EXPECT_EQ(e->text->max_length, want.max_length);
            EXPECT_EQ(e->text->mode, want.mode);
            EXPECT_EQ(std::string(widget_text_value(e->text)), want.initial);
            // The cursor starts in front of the text, even when the field has default contents.
            EXPECT_EQ(e->text->cursor, 0);
            break;
        case SETTINGS_BINDING:
            // No expected row has this kind, so arriving here means a binding was added to the
            // wrong list.
            ADD_FAILURE();
        }
    }
    // The way back: gates are counted, bindings are passed over, and any other entry must have
    // been seen in the first pass.
    for (const settings_entry& e : settings_table) {
        // rfind with position 0 can match only at the start, so this is a prefix test. Keys such
        // as slow_damping_speed share just "slo" and are not counted as gates.
        if (e.kind == SETTINGS_CHOICE && std::string(e.key).rfind("slot", 0) == 0) {
            gates++;
        } else if (e.kind != SETTINGS_BINDING) {
            EXPECT_TRUE(seen.count(e.key)) << "unexpected record " << e.key;
        }
    }
    EXPECT_EQ(gates, 40);
    // The set drops repeats, so the sizes agree only if no key is listed twice in the expected
    // rows.
    EXPECT_EQ(seen.size(), expected_records().size());
}

// Keys count from zero with two digits while labels count from one: gate 1 is slot00 with the
// label "Gate 1", and gate 40 is slot39.
TEST_F(SettingsTable, GatesOfferFiveRolesWithTheDefaultLineUp)
{
    const std::vector<std::string> roles = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
    for (int gate = 1; gate <= 40; gate++) {
        char key[16], label[16];
        std::snprintf(key, sizeof key, "slot%02d", gate - 1);
        std::snprintf(label, sizeof label, "Gate %d", gate);
        SCOPED_TRACE(key);
        const settings_entry* e = settings_find(key);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->kind, SETTINGS_CHOICE);
        // Compares addresses, not contents: the entry must lead to the live widget in menu_option,
        // so that a change made through the key and one made through the field reach the same
        // value.
        EXPECT_EQ(e->choice, &menu_option.slot[gate - 1]);
        EXPECT_STREQ(e->choice->label, label);
        // Fatal, since the loop below reads five choices.
        ASSERT_EQ(e->choice->count, 5);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(e->choice->choices[i], roles[i]);
        const char* want = "Empty";
        // The default line-up is one human at gate 20 with five robots around it, two on the lower
        // gates and three on the higher; the other 34 gates stay empty.
        if (gate == 18 || gate == 19 || gate == 21 || gate == 22 || gate == 23)
            want = "Robot";
        if (gate == 20)
            want = "Human";
        EXPECT_STREQ(widget_choice_text(e->choice), want);
    }
}

// Ties three things together for each control: its place in menu_option.binding, its record key
// and its default key name. Swapping two rows on one side only fails here.
TEST_F(SettingsTable, BindingsInRowOrderWithDefaultKeys)
{
    struct row {
        const char* label;
        const char* key;
        const char* key_name;
    };
    // The row number is the index into menu_option.binding. Labels are not unique across the
    // table: "Front Brake" is also a choice setting, and only the keys front_brake and
    // front_brake_key tell the two apart.
    const row rows[] = {
        {"Throttle", "throttle_key", "x"},
        {"Front Brake", "front_brake_key", "c"},
        {"Rear Brake", "rear_brake_key", "v"},
        {"Left", "left_key", "left"},
        {"Right", "right_key", "right"},
        {"Clutch", "clutch_key", "z"},
        {"Upshift", "upshift_key", "up"},
        {"Downshift", "downshift_key", "down"},
        {"Sit/Dab", "dab_key", "right ctrl"},
        {"Back up", "back_up_key", "b"},
        {"Lean Forward", "lean_forward_key", "n"},
        {"Lean Backward", "lean_backward_key", "m"},
        {"Pause", "pause_key", "pause"},
        {"Step", "step_key", "."},
        {"Rewind", "rewind_key", "\\"},
        {"Skip", "skip_key", "/"},
        {"Previous Bike", "prev_key", "["},
        {"Next Bike", "next_key", "]"},
        {"Chat", "console_key", "t"},
        {"Screenshot", "screenshot_key", "s"},
    };
    // Adding a control without a row here stops the build, which also keeps the loop below inside
    // the array.
    static_assert(sizeof rows / sizeof rows[0] == CONTROL_BINDING_COUNT);
    for (int i = 0; i < CONTROL_BINDING_COUNT; i++) {
        SCOPED_TRACE(rows[i].key);
        const settings_entry* e = settings_find(rows[i].key);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->kind, SETTINGS_BINDING);
        EXPECT_EQ(e->binding, &menu_option.binding[i]);
        EXPECT_STREQ(e->binding->label, rows[i].label);
        EXPECT_STREQ(e->binding->key_name, rows[i].key_name);
        // A reset gives a binding its key by name only; the code stays zero and no axis is
        // attached.
        EXPECT_EQ(e->binding->key_code, 0u);
        EXPECT_EQ(e->binding->axis_name, nullptr);
        EXPECT_EQ(e->binding->axis, nullptr);
        // The default range of a binding is 0 to 1.
        EXPECT_EQ(e->binding->lo, 0.0f);
        EXPECT_EQ(e->binding->hi, 1.0f);
    }
    // The rider's controls come first: the tick rebuilds them from these twelve.
    EXPECT_EQ(CONTROL_RIDER_COUNT, 12);
    // The bindings fill the last places of the table in one block. With 20 of them, the throttle
    // must sit 20 entries before the end.
    EXPECT_STREQ(settings_table[SETTINGS_ENTRY_COUNT - CONTROL_BINDING_COUNT].key, "throttle_key");
}

// Every record key the settings file writes has a record, so the writer and
// reader can go by key alone.
TEST_F(SettingsTable, EveryKeyTheSettingsFileWritesHasARecord)
{
    // For the numbered gates and the bindings only the first and last keys are listed, as their
    // own tests go through the full ranges.
    const char* keys[] = {
        "track", "record", "skill", "minutes", "laps", "ghost_fade_distance", "time_trial_abort",
        "video_mode", "server_name", "ground_detail", "ground_texture_detail", "ground_texture_dim",
        "ground_mipmaps", "render_texture", "use_shader", "roost_density", "lens_flare",
        "hide_rider", "rigid_camera", "model_detail", "model_texture_detail", "fov",
        "first_person_height", "first_person_angle", "volume", "playback_mode", "bike", "name",
        "number", "rider_texture", "head_texture", "bike_texture", "wheel_texture", "stability",
        "leveling", "roll_damping", "roll_limit_angle", "roll_limit_factor", "steering_damping",
        "steering_strength", "max_steering_force", "direct_steering", "slow_damping_speed",
        "slow_damping_factor", "land_damping_falloff", "land_damping_factor", "arcade",
        "front_brake", "rear_brake", "stop_wheelies", "auto_shift", "auto_dab", "sticky_dab",
        "reverse_steering", "lean_indicator", "auto_clutch_rpms", "brake_torque",
        "rear_brake_torque", "max_dab_speed", "front_sprocket_adjustment",
        "rear_sprocket_adjustment", "fork_compression_adjustment", "fork_rebound_adjustment",
        "fork_spring_rate_adjustment", "fork_preload_adjustment", "fork_oil_level_adjustment",
        "shock_compression_adjustment", "shock_rebound_adjustment", "shock_spring_rate_adjustment",
        "shock_preload_adjustment", "rider_yspring", "rider_ydamping", "rider_zspring",
        "rider_zdamping", "rider_mass_distribution", "use_fbo",
               "throttle_key", "screenshot_key", "slot00", "slot39",
    };
    for (const char* k : keys)
        EXPECT_NE(settings_find(k), nullptr) << k;
    // These names must find nothing. slot40 is one past the last gate, while "Track" and "track "
    // show that the lookup neither ignores case nor trims spaces.
    for (const char* k : {"xres", "yres", "draw_fps", "spy", "billboard_optimize_lookahead", "slot40",
                          "ground_texture_distance", "Track", "track ", ""})
        EXPECT_EQ(settings_find(k), nullptr) << k;
}

TEST_F(SettingsTable, TextFieldBuffersLiveInTheTable)
{
    // The buffer is the storage right behind each field, also after a reset.
    EXPECT_EQ(menu_option.name.buffer, menu_option.name.text);
    // The pointer must lead to the field's own storage. If it led anywhere else, such as to a
    // separate set of defaults, typing into the field would change that text instead.
    EXPECT_EQ(menu_option.number.buffer, menu_option.number.text);
    EXPECT_EQ(menu_option.server_name.buffer, menu_option.server_name.text);
    // Changes one text field and one slider, so the reset has something to undo in each.
    widget_text_set(&menu_option.name, "Someone Else");
    menu_option.laps.value = 12;
    settings_reset_defaults();
    EXPECT_EQ(menu_option.name.buffer, menu_option.name.text);
    EXPECT_STREQ(widget_text_value(&menu_option.name), "Kim Roostwell");
    EXPECT_EQ(menu_option.laps.value, 5);
}

// Covers lists that are replaced while the program runs: the chosen index must stay inside the new
// list, whether that list grows or shrinks.
TEST_F(SettingsTable, RunTimeListsAreFilledAndKeepAValidIndex)
{
    // The track list has no entries yet, and asking for its current text must still give a string
    // rather than null.
    EXPECT_STREQ(widget_choice_text(&menu_option.track), "");
    // Static, so the names would outlive this test even if the widget kept the pointer instead of
    // copying.
    static const char* const tracks[] = {"Alpha Hills", "Bramble Run", "Cinder Flats"};
    widget_choice_set_list(&menu_option.track, tracks, 3);
    EXPECT_STREQ(widget_choice_text(&menu_option.track), "Alpha Hills");
    // Setting by name returns 1 when the name is found. Fatal, because the next step needs index 2
    // to be selected.
    ASSERT_EQ(widget_choice_set_by_name(&menu_option.track, "Cinder Flats"), 1);
    widget_choice_set_list(&menu_option.track, tracks, 2); // index 2 no longer exists
    // The index falls back to the first entry, not to the nearest one left: from 2 it goes to 0,
    // although 1 would still be valid.
    EXPECT_EQ(widget_choice_index(&menu_option.track), 0);

    // Widths and heights are paired by position, so the modes are 1920x1080 and 800x600.
    const int w[] = {1920, 800}, h[] = {1080, 600};
    settings_set_video_modes(w, h, 2);
    // Two fixed entries come before the two modes, so mode i is found at index i + 2. Fatal,
    // because the lines below read up to index 3.
    ASSERT_EQ(menu_option.video_mode.count, 4);
    EXPECT_STREQ(menu_option.video_mode.choices[0], "Default Fullscreen");
    EXPECT_STREQ(menu_option.video_mode.choices[1], "Windowed");
    EXPECT_STREQ(menu_option.video_mode.choices[2], "1920x1080");
    EXPECT_STREQ(menu_option.video_mode.choices[3], "800x600");
    // Selects index 3, which the shorter list built next no longer has.
    EXPECT_EQ(widget_choice_set_by_name(&menu_option.video_mode, "800x600"), 1);
    // Building the list again (fewer modes) keeps only a valid choice.
    settings_set_video_modes(w, h, 0);
    EXPECT_EQ(menu_option.video_mode.count, 2);
    // With no modes only the two fixed entries remain, and the old index 3 falls back to 0.
    EXPECT_EQ(widget_choice_index(&menu_option.video_mode), 0);
}

// The bits are not the menu index: index 1 gives 3, both bits, while index 2 gives 2, the upper
// bit alone. Reordering the choices would therefore change which assist the rider gets.
TEST_F(SettingsTable, WheelieStopBits)
{
    // The menu's choices, as the bike layer turns them into assist bits.
    const struct {
        const char* choice;
        int bits;
    } rows[] = {{"No", 0}, {"Yes", 3}, {"Front Only", 2}};
    for (const auto& r : rows) {
        // Chosen by name and read back as an index, so the test covers the order of the list as
        // well as the mapping.
        ASSERT_EQ(widget_choice_set_by_name(&menu_option.stop_wheelies, r.choice), 1) << r.choice;
        EXPECT_EQ(bike_wheelie_stop_bits(widget_choice_index(&menu_option.stop_wheelies)), r.bits) << r.choice;
    }
    // An index past the last choice gives no bits at all, the same as "No".
    EXPECT_EQ(bike_wheelie_stop_bits(3), 0);
}

} // namespace
