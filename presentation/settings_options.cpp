/*
 * Holds the menu's options with their defaults, and a table that ties a settings key to each of
 * them. The defaults are worked out at compile time into menu_option; the table holds pointers
 * into that one object, so a value changed through either is seen through both. A reset overwrites
 * the object in place, which keeps those pointers good. A new option needs a default in
 * fill_defaults and an entry in make_table, with SETTINGS_ENTRY_COUNT raised to match. Some
 * choices, the video modes among them, get their lists at run time.
 */
#include "presentation/settings_options.h"

#include "presentation/widget_value.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The host the Multiplayer screen offers until the player types another;
// a race server run on the same machine.
constexpr const char default_server_name[] = "localhost";

// A choice stores an index into its list, so the order of the texts in these arrays is part of the
// meaning of a stored value. Putting a text in the middle would shift the defaults given as
// numbers below.
const char* const no_yes[] = {"No", "Yes"};
const char* const skills[] = {"Novice", "Amateur", "Expert"};
// The first three follow GATE_EMPTY, GATE_HUMAN and GATE_ROBOT.
const char* const gate_roles[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char* const playback_modes[] = {"Playback Only", "Race Against"};
const char* const brake_modes[] = {"Normal", "Antilock"};
const char* const wheelie_modes[] = {"No", "Yes", "Front Only"};
// Index i stands for a side of 32 << i, so the default index 2 is 128x128.
const char* const texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char* const render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct"};
// These two stay at the head of the list when display modes are added, so indices 0 and 1 keep
// their meaning and the first display mode is index 2.
const char* const video_mode_fixed[] = {"Default Fullscreen", "Windowed"};

enum { NO = 0, YES = 1 };
enum { GATE_EMPTY = 0, GATE_HUMAN = 1, GATE_ROBOT = 2 };

// The sizes are exact for two digits and the terminating zero: "Gate 40" takes 8 chars and
// "slot39" takes 7. A gate count above 99 would need wider arrays and another digit in
// make_gate_texts.
struct gate_texts {
    char label[SETTINGS_GATE_COUNT][8]; // "Gate 40"
    char key[SETTINGS_GATE_COUNT][7];   // "slot39"
};

constexpr gate_texts make_gate_texts()
{
    // The zeroed record supplies the terminators, as the loop writes none.
    gate_texts t{};
    for (int i = 0; i < SETTINGS_GATE_COUNT; i++) {
        // Labels count from 1 and keys from 0: i = 6 gives "Gate 7" and "slot06".
        int n = i + 1, k = 0;
        for (char c : {'G', 'a', 't', 'e', ' '})
            t.label[i][k++] = c;
        // The label has no leading zero, whereas the key below is padded to two digits whatever
        // its value.
        if (n >= 10)
            t.label[i][k++] = (char)('0' + n / 10);
        t.label[i][k++] = (char)('0' + n % 10);
        k = 0;
        for (char c : {'s', 'l', 'o', 't'})
            t.key[i][k++] = c;
        t.key[i][k++] = (char)('0' + i / 10);
        t.key[i][k++] = (char)('0' + i % 10);
    }
    return t;
}

// A static object, not a temporary, because the option records and the settings table keep
// pointers to these texts for the whole run.
constexpr gate_texts gates = make_gate_texts();

// The line-up a first race offers: the player in gate 20 among five robots.
constexpr int default_gate_role(int gate)
{
    // Takes the gate number as shown on the label, not the slot index.
    switch (gate) {
    case 18: case 19: case 21: case 22: case 23:
        return GATE_ROBOT;
    case 20:
        return GATE_HUMAN;
    default:
        return GATE_EMPTY;
    }
}

// N is deduced from the array, so the stored length cannot disagree with the list.
template <int N>
constexpr menu_choice choice(const char* label, const char* const (&list)[N], int index)
{
    return menu_choice{label, list, N, index, {}};
}

// For choices whose items are known only at run time. Until a list is set, the pointer is null and
// the count 0, so the index must not be used to read a text.
constexpr menu_choice run_time_choice(const char* label)
{
    return menu_choice{label, nullptr, 0, 0, {}};
}

// The arguments run min, max, step, value, while the record takes value, step, min, max. All of
// them are doubles, so a swapped pair would compile without complaint.
constexpr menu_slider slider(const char* label, double min, double max, double step, double value)
{
    return menu_slider{label, value, step, min, max, {}, 0, 0};
}

template <int N>
constexpr void text(menu_text_storage<N>& t, const char* label, int mode, const char* value)
{
    // The buffer points into the same record, so a plain copy of the record would still point at
    // the source's text; make_defaults sets it again for that reason.
    t.label = label;
    t.max_length = N;
    t.buffer = t.text;
    t.cursor = 0;
    t.mode = mode;
    t.rect = {};
    int i = 0;
    // A value longer than N is cut to N chars. The second loop runs up to and including index N,
    // so the text is terminated even when it is full and no old chars stay behind it.
    for (; value[i] && i < N; i++)
        t.text[i] = value[i];
    for (; i <= N; i++)
        t.text[i] = 0;
}

// Label and key name are what differ between bindings; the remaining fields start alike.
constexpr control_binding key_binding(const char* label, const char* key)
{
    return control_binding{label, key, 0, nullptr, nullptr, 0.0f, 1.0f, {}};
}

// Built in place so that the text fields' buffers point into the table itself.
constexpr void fill_defaults(menu_option_table& o)
{
    o.track = run_time_choice("Track");
    o.record = choice("Record Demo", no_yes, NO);
    o.skill = choice("Robot Skill", skills, 0);
    o.minutes = slider("Minutes", 0, 60, 1, 0);
    o.laps = slider("Laps", 0, 50, 1, 5);
    // slot[i] belongs to gate i + 1, so the player's gate 20 is slot[19].
    for (int i = 0; i < SETTINGS_GATE_COUNT; i++)
        o.slot[i] = choice(gates.label[i], gate_roles, default_gate_role(i + 1));
    o.ghost_fade_distance = slider("Ghost Fade Distance", 0, 40, 1, 10);
    o.time_trial_abort = choice("Backing Up Aborts Attempt", no_yes, YES);
    o.playback_mode = choice("Playback Mode", playback_modes, 0);

    o.bike = run_time_choice("Bike");
    text(o.name, "Name", WIDGET_TEXT_INSERT, "Kim Roostwell");
    text(o.number, "Number", WIDGET_TEXT_OVERWRITE, "999");
    o.rider_texture = run_time_choice("Riding Gear");
    o.head_texture = run_time_choice("Helmet");
    o.bike_texture = run_time_choice("Bike Graphics");
    o.wheel_texture = run_time_choice("Wheel Graphics");
    o.stability = slider("Stability", 0, 100, 1, 100);
    o.auto_clutch_rpms = slider("Auto Clutch RPMs", 0, 5000, 100, 5000);
    o.brake_torque = slider("Braking Torque (Front)", 0, 500, 10, 250);
    o.rear_brake_torque = slider("Braking Torque (Rear)", 0, 500, 10, 250);
    o.max_dab_speed = slider("Max Dab Speed (MPH)", 5, 20, 1, 20);
    o.arcade = choice("Arcade Physics", no_yes, YES);
    // 1 is Antilock, while the rear brake below starts at 0, Normal.
    o.front_brake = choice("Front Brake", brake_modes, 1);
    o.rear_brake = choice("Rear Brake", brake_modes, 0);
    o.stop_wheelies = choice("Stop Wheelies", wheelie_modes, 0);
    o.auto_shift = choice("Automatic Shifting", no_yes, YES);
    o.auto_dab = choice("Dab When Stopped", no_yes, YES);
    o.sticky_dab = choice("Sticky Sit/Dab", no_yes, NO);
    o.reverse_steering = choice("Reversed Steering", no_yes, YES);
    o.lean_indicator = choice("Lean Indicator", no_yes, YES);

    // The damping, spring, preload and oil sliders of this group start at 50, the middle of their
    // range; the sprocket sliders run from -2 to 2 around 0.
    o.fork_compression_adjustment = slider("Fork Compression Damping", 0, 100, 1, 50);
    o.fork_rebound_adjustment = slider("Fork Rebound Damping", 0, 100, 1, 50);
    o.fork_spring_rate_adjustment = slider("Fork Spring Rate", 0, 100, 1, 50);
    o.fork_preload_adjustment = slider("Fork Preload", 0, 100, 1, 50);
    o.fork_oil_level_adjustment = slider("Fork Oil Level", 0, 100, 1, 50);
    o.shock_compression_adjustment = slider("Shock Compression Damping", 0, 100, 1, 50);
    o.shock_rebound_adjustment = slider("Shock Rebound Damping", 0, 100, 1, 50);
    o.shock_spring_rate_adjustment = slider("Shock Spring Rate", 0, 100, 1, 50);
    o.shock_preload_adjustment = slider("Shock Preload", 0, 100, 1, 50);
    o.front_sprocket_adjustment = slider("Countershaft Sprocket", -2, 2, 1, 0);
    o.rear_sprocket_adjustment = slider("Rear Sprocket", -2, 2, 1, 0);
    o.rider_yspring = slider("Rider Vertical Spring", 0, 100, 1, 50);
    o.rider_ydamping = slider("Rider Vertical Damping", 0, 100, 1, 50);
    o.rider_zspring = slider("Rider Forward Spring", 0, 100, 1, 50);
    o.rider_zdamping = slider("Rider Forward Damping", 0, 100, 1, 50);
    // The default equals the minimum, and 17 steps of 0.01 lead to 0.5. Unlike the fractional
    // steps of the other sliders, 0.01 has no exact binary form, so compare such values with a
    // tolerance.
    o.rider_mass_distribution = slider("Rider Mass Distribution", 0.33, 0.5, 0.01, 0.33);

    o.leveling = slider("Leveling", 0, 100, 1, 20);
    o.roll_damping = slider("Roll Damping", 0, 100, 1, 60);
    o.roll_limit_angle = slider("Roll Limit Angle", 0, 180, 1, 45);
    o.roll_limit_factor = slider("Roll Limit Factor", 0, 64, 1, 10);
    o.steering_damping = slider("Steering Damping", 0, 100, 1, 45);
    o.steering_strength = slider("Steering Strength", 0, 100, 1, 75);
    o.max_steering_force = slider("Max Steering Force", 0, 1000, 5, 400);
    // Eight steps of 0.125 cover the range; being a power of two, the step adds up without
    // rounding.
    o.direct_steering = slider("Direct Steering", 0, 1, 0.125, 1);
    o.slow_damping_speed = slider("Slow Damping Speed", 0, 100, 1, 40);
    o.slow_damping_factor = slider("Slow Damping Factor", 1, 10, 0.25, 2);
    o.land_damping_falloff = slider("Landing Damping Falloff", 0, 0.5, 0.0625, 0.25);
    o.land_damping_factor = slider("Landing Damping Factor", 1, 3, 0.25, 2);

    // The list holds just the fixed entries until settings_set_video_modes extends it.
    o.video_mode = choice("Video Mode", video_mode_fixed, 0);
    o.hide_rider = choice("Hide 1st Person Rider", no_yes, NO);
    o.rigid_camera = choice("Rigid 3rd person camera", no_yes, NO);
    o.fov = slider("Field Of View", 10, 170, 1, 110);
    o.first_person_height = slider("1st Person Height", 0, 1, 0.03125, 0);
    o.first_person_angle = slider("1st Person Angle", 0, 40, 1, 0);
    o.volume = slider("Volume", 0, 10, 1, 10);

    o.ground_detail = slider("Ground Geometric Detail", 0, 100, 1, 50);
    o.ground_texture_detail = slider("Ground Texture Levels", 0, 10, 1, 9);
    o.ground_texture_dim = choice("Ground Texture Resolution", texture_dims, 2);
    o.ground_mipmaps = choice("Enable Ground Mipmaps", no_yes, YES);
    o.render_texture = choice("Terrain Rendering Method", render_methods, 2);
    o.use_shader = choice("Use Shader Programs", no_yes, YES);
    o.model_detail = slider("Model Geometric Detail", 0, 100, 1, 50);
    o.model_texture_detail = slider("Model Texture Detail", 0, 10, 1, 9);
    o.roost_density = slider("Roost Density", 0, 1000, 10, 250);
    o.lens_flare = choice("Enable Lens Flares", no_yes, YES);

    text(o.server_name, "Server", WIDGET_TEXT_INSERT, default_server_name);
    o.use_fbo = choice("Use Framebuffer Objects", no_yes, YES);

    // Bindings are placed by their CONTROL_ index, so the order of these lines does not matter.
    // The order of binding_keys in make_table does.
    o.binding[CONTROL_THROTTLE] = key_binding("Throttle", "x");
    o.binding[CONTROL_FRONT_BRAKE] = key_binding("Front Brake", "c");
    o.binding[CONTROL_REAR_BRAKE] = key_binding("Rear Brake", "v");
    o.binding[CONTROL_LEFT] = key_binding("Left", "left");
    o.binding[CONTROL_RIGHT] = key_binding("Right", "right");
    o.binding[CONTROL_CLUTCH] = key_binding("Clutch", "z");
    o.binding[CONTROL_UPSHIFT] = key_binding("Upshift", "up");
    o.binding[CONTROL_DOWNSHIFT] = key_binding("Downshift", "down");
    o.binding[CONTROL_DAB] = key_binding("Sit/Dab", "right ctrl");
    o.binding[CONTROL_BACK_UP] = key_binding("Back up", "b");
    o.binding[CONTROL_LEAN_FORWARD] = key_binding("Lean Forward", "n");
    o.binding[CONTROL_LEAN_BACKWARD] = key_binding("Lean Backward", "m");
    o.binding[CONTROL_PAUSE] = key_binding("Pause", "pause");
    o.binding[CONTROL_STEP] = key_binding("Step", ".");
    // The escape stands for a single backslash.
    o.binding[CONTROL_REWIND] = key_binding("Rewind", "\\");
    o.binding[CONTROL_SKIP] = key_binding("Skip", "/");
    o.binding[CONTROL_PREV] = key_binding("Previous Bike", "[");
    o.binding[CONTROL_NEXT] = key_binding("Next Bike", "]");
    o.binding[CONTROL_CONSOLE] = key_binding("Chat", "t");
    o.binding[CONTROL_SCREENSHOT] = key_binding("Screenshot", "s");
}

// self serves for its address alone. None of its values are read, which is what lets menu_option
// pass its own address while it is still being initialised.
constexpr menu_option_table make_defaults(menu_option_table* self)
{
    menu_option_table o{};
    fill_defaults(o);
    // The buffers must point into the record that is being initialised, not
    // into this copy.
    o.name.buffer = self->name.text;
    // Each text field in the table needs a line here. One left out would keep a pointer into the
    // local o, which is gone once the function returns.
    o.number.buffer = self->number.text;
    o.server_name.buffer = self->server_name.text;
    return o;
}

} // namespace

// constinit has the record ready before any run-time initialiser runs, so start-up code elsewhere
// can use it whatever the order of the files. It does not make the record const: the menu changes
// it.
constinit menu_option_table menu_option = make_defaults(&menu_option);

void settings_reset_defaults(void)
{
    // The whole record is replaced, lists included: choices filled at run time fall back to an
    // empty list and the video modes to the fixed two, so those lists have to be set again
    // afterwards.
    menu_option = make_defaults(&menu_option);
}

namespace {

// The overloads pick the kind from the pointer's type, so kind and the one non-null pointer agree
// by construction. Code that reads an entry relies on this and looks at the pointer its kind
// names.
constexpr settings_entry entry(const char* key, menu_choice* c)
{
    return {key, SETTINGS_CHOICE, c, nullptr, nullptr, nullptr};
}
constexpr settings_entry entry(const char* key, menu_slider* s)
{
    return {key, SETTINGS_SLIDER, nullptr, s, nullptr, nullptr};
}
constexpr settings_entry entry(const char* key, menu_text_field* t)
{
    return {key, SETTINGS_TEXT, nullptr, nullptr, t, nullptr};
}
constexpr settings_entry entry(const char* key, control_binding* b)
{
    return {key, SETTINGS_BINDING, nullptr, nullptr, nullptr, b};
}

struct built_table {
    std::array<settings_entry, SETTINGS_ENTRY_COUNT> entries;
    int count; // entries added; must fill the array exactly
};

// Runs at compile time and takes addresses within menu_option without reading its values, which
// change at run time and could not be used in a constant.
constexpr built_table make_table()
{
    menu_option_table& o = menu_option;
    built_table t{};
    auto add = [&](settings_entry e) {
        // Surplus entries are counted but not stored. The static_assert below then fails with its
        // message, instead of the evaluation stopping at an index out of range.
        if (t.count < SETTINGS_ENTRY_COUNT)
            t.entries[t.count] = e;
        t.count++;
    };
    add(entry("track", &o.track));
    add(entry("record", &o.record));
    add(entry("skill", &o.skill));
    add(entry("minutes", &o.minutes));
    add(entry("laps", &o.laps));
    // Gives the keys "slot00", "slot01" and so on, in gate order.
    for (int i = 0; i < SETTINGS_GATE_COUNT; i++)
        add(entry(gates.key[i], &o.slot[i]));
    add(entry("ghost_fade_distance", &o.ghost_fade_distance));
    add(entry("time_trial_abort", &o.time_trial_abort));
    add(entry("playback_mode", &o.playback_mode));
    add(entry("bike", &o.bike));
    // The cast drops the text length N from the type, so fields of different lengths share one
    // kind of entry; max_length in the record still carries the limit.
    add(entry("name", static_cast<menu_text_field*>(&o.name)));
    add(entry("number", static_cast<menu_text_field*>(&o.number)));
    add(entry("rider_texture", &o.rider_texture));
    add(entry("head_texture", &o.head_texture));
    add(entry("bike_texture", &o.bike_texture));
    add(entry("wheel_texture", &o.wheel_texture));
    add(entry("stability", &o.stability));
    add(entry("auto_clutch_rpms", &o.auto_clutch_rpms));
    add(entry("brake_torque", &o.brake_torque));
    add(entry("rear_brake_torque", &o.rear_brake_torque));
    add(entry("max_dab_speed", &o.max_dab_speed));
    add(entry("arcade", &o.arcade));
    add(entry("front_brake", &o.front_brake));
    add(entry("rear_brake", &o.rear_brake));
    add(entry("stop_wheelies", &o.stop_wheelies));
    add(entry("auto_shift", &o.auto_shift));
    add(entry("auto_dab", &o.auto_dab));
    add(entry("sticky_dab", &o.sticky_dab));
    add(entry("reverse_steering", &o.reverse_steering));
    add(entry("lean_indicator", &o.lean_indicator));
    add(entry("fork_compression_adjustment", &o.fork_compression_adjustment));
    add(entry("fork_rebound_adjustment", &o.fork_rebound_adjustment));
    add(entry("fork_spring_rate_adjustment", &o.fork_spring_rate_adjustment));
    add(entry("fork_preload_adjustment", &o.fork_preload_adjustment));
    add(entry("fork_oil_level_adjustment", &o.fork_oil_level_adjustment));
    add(entry("shock_compression_adjustment", &o.shock_compression_adjustment));
    add(entry("shock_rebound_adjustment", &o.shock_rebound_adjustment));
    add(entry("shock_spring_rate_adjustment", &o.shock_spring_rate_adjustment));
    add(entry("shock_preload_adjustment", &o.shock_preload_adjustment));
    add(entry("front_sprocket_adjustment", &o.front_sprocket_adjustment));
    add(entry("rear_sprocket_adjustment", &o.rear_sprocket_adjustment));
    add(entry("rider_yspring", &o.rider_yspring));
    add(entry("rider_ydamping", &o.rider_ydamping));
    add(entry("rider_zspring", &o.rider_zspring));
    add(entry("rider_zdamping", &o.rider_zdamping));
    add(entry("rider_mass_distribution", &o.rider_mass_distribution));
    add(entry("leveling", &o.leveling));
    add(entry("roll_damping", &o.roll_damping));
    add(entry("roll_limit_angle", &o.roll_limit_angle));
    add(entry("roll_limit_factor", &o.roll_limit_factor));
    add(entry("steering_damping", &o.steering_damping));
    add(entry("steering_strength", &o.steering_strength));
    add(entry("max_steering_force", &o.max_steering_force));
    add(entry("direct_steering", &o.direct_steering));
    add(entry("slow_damping_speed", &o.slow_damping_speed));
    add(entry("slow_damping_factor", &o.slow_damping_factor));
    add(entry("land_damping_falloff", &o.land_damping_falloff));
    add(entry("land_damping_factor", &o.land_damping_factor));
    add(entry("video_mode", &o.video_mode));
    add(entry("hide_rider", &o.hide_rider));
    add(entry("rigid_camera", &o.rigid_camera));
    add(entry("fov", &o.fov));
    add(entry("first_person_height", &o.first_person_height));
    add(entry("first_person_angle", &o.first_person_angle));
    add(entry("volume", &o.volume));
    add(entry("ground_detail", &o.ground_detail));
    add(entry("ground_texture_detail", &o.ground_texture_detail));
    add(entry("ground_texture_dim", &o.ground_texture_dim));
    add(entry("ground_mipmaps", &o.ground_mipmaps));
    add(entry("render_texture", &o.render_texture));
    add(entry("use_shader", &o.use_shader));
    add(entry("model_detail", &o.model_detail));
    add(entry("model_texture_detail", &o.model_texture_detail));
    add(entry("roost_density", &o.roost_density));
    add(entry("lens_flare", &o.lens_flare));
    add(entry("server_name", static_cast<menu_text_field*>(&o.server_name)));
    add(entry("use_fbo", &o.use_fbo));
    // The order must follow the CONTROL_ values, as the loop pairs key i with binding i. A name
    // left out at the end would leave a null key here, which the entry count cannot show and
    // settings_find would pass to strcmp.
    const char* const binding_keys[CONTROL_BINDING_COUNT] = {
        "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key",
        "clutch_key", "upshift_key", "downshift_key", "dab_key", "back_up_key",
        "lean_forward_key", "lean_backward_key", "pause_key", "step_key", "rewind_key",
        "skip_key", "prev_key", "next_key", "console_key", "screenshot_key",
    };
    for (int i = 0; i < CONTROL_BINDING_COUNT; i++)
        add(entry(binding_keys[i], &o.binding[i]));
    return t;
}

// Being constexpr, the table is complete before the program starts and is never built at run time.
constexpr built_table built = make_table();
static_assert(built.count == SETTINGS_ENTRY_COUNT, "every record needs its entry");

// Owned texts of the Video Mode list built from the display modes.
std::vector<std::string> video_mode_texts;
// Holds pointers into video_mode_texts as well as to the fixed texts, so the strings must stay
// unchanged while the list is in use.
std::vector<const char*> video_mode_list;

} // namespace

// A constexpr variable would be local to its file by default; extern gives it external linkage so
// that other files can use it.
extern constexpr std::array<settings_entry, SETTINGS_ENTRY_COUNT> settings_table = built.entries;

// An exact, case-sensitive search from the front; an unknown key gives null, which the caller must
// check. The key itself must not be null.
const settings_entry* settings_find(const char* key)
{
    for (const settings_entry& e : settings_table) {
        if (std::strcmp(e.key, key) == 0)
            return &e;
    }
    return nullptr;
}

const char* settings_entry_label(const settings_entry* e)
{
    // The kind decides which pointer may be followed, as the other three are null. The label is
    // read from the live option record, not stored in the table.
    switch (e->kind) {
    case SETTINGS_CHOICE:
        return e->choice->label;
    case SETTINGS_SLIDER:
        return e->slider->label;
    case SETTINGS_TEXT:
        return e->text->label;
    case SETTINGS_BINDING:
        return e->binding->label;
    }
    // Reached only with a kind outside the four above; the caller still gets a usable string.
    return "";
}

// Replaces the modes of an earlier call rather than adding to them. widths and heights must have
// count entries each; a count of 0 or less leaves the two fixed entries.
void settings_set_video_modes(const int* widths, const int* heights, int count)
{
    if (count < 0)
        count = 0;
    video_mode_texts.clear();
    for (int i = 0; i < count; i++) {
        // Two ints of up to 11 chars, the x and the terminator come to 24, so 32 is enough for any
        // values.
        char text[32];
        std::snprintf(text, sizeof text, "%dx%d", widths[i], heights[i]);
        video_mode_texts.emplace_back(text);
    }
    video_mode_list.assign(std::begin(video_mode_fixed), std::end(video_mode_fixed));
    // The pointers are taken after the last string is in place. Taken in the loop above, they
    // could dangle, since a growing vector moves its strings and a short string keeps its chars
    // inside itself.
    for (const std::string& t : video_mode_texts)
        video_mode_list.push_back(t.c_str());
    // Modes 800x600 and 1024x768 give four entries, with 800x600 at index 2. The list passed lives
    // in the static vector, so it outlasts this call and holds until the next one.
    widget_choice_set_list(&menu_option.video_mode, video_mode_list.data(), (int)video_mode_list.size());
}
