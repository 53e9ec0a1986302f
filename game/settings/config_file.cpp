/*
 * Reads the settings into menu widgets and plain variables and saves them again, one "key=value"
 * line each. config_read offers every line to setup_set_key first and passes on to read_setting
 * what the bike setup does not own; most keys then end at a record of the settings table.
 * config_write runs write_all, which puts the block of setup_write in the middle. All values are
 * global, and a key that has no line keeps the value it had before reading.
 */
#include "game/settings/config_file.h"

#include "game/app/app_window.h"
#include "game/settings/config_binding.h"
#include "game/settings/settings_lists.h"
#include "foundation/byte_source.h"
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/strpool.h"
#include "presentation/settings_options.h"
#include "presentation/widget_value.h"
#include "track/track_folder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// config_reset_plain repeats these values and the track name below; a changed default must be
// changed in both places.
config_plain_settings config_plain = {0, 0, 1, 0, 8};
char config_server_history[CONFIG_SERVER_HISTORY][CONFIG_HISTORY_CHARS + 1];
const char* config_track_dir = "hollowcrest";

namespace {

constexpr const char config_name[] = "@config";

// The Windowed size: below 1 or above this a file is taken as damaged.
constexpr int kMaxWindowSide = 16384;
// Used for the start values and for any side read outside 1..16384.
constexpr int kDefaultXres = 640, kDefaultYres = 480;

// Bike type names of old settings files.
const char* const old_bike_names[][2] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// The stability table: one row per handling setting, one column per level
// 0, 20, 40, 60, 80, 100.
struct stability_row {
    menu_slider* slider;
    // Column i belongs to level 20 * i; levels between two columns are blended by
    // setup_apply_stability.
    float column[6];
};
const stability_row stability_table[] = {
    {&menu_option.leveling, {20, 20, 20, 20, 20, 20}},
    {&menu_option.roll_damping, {40, 50, 60, 70, 75, 80}},
    {&menu_option.roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&menu_option.roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&menu_option.steering_damping, {45, 45, 45, 45, 45, 45}},
    {&menu_option.steering_strength, {75, 75, 75, 75, 75, 75}},
    {&menu_option.direct_steering, {1, 1, 1, 1, 1, 0}},
    {&menu_option.max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&menu_option.slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&menu_option.slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&menu_option.land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&menu_option.land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
};

// The bike setup block in its order (settings file and setup files alike).
const char* const setup_keys[] = {
    "bike", "name", "number", "rider_texture", "head_texture", "bike_texture", "wheel_texture",
    "stability", "leveling", "roll_damping", "roll_limit_angle", "roll_limit_factor",
    "steering_damping", "steering_strength", "max_steering_force", "direct_steering",
    "slow_damping_speed", "slow_damping_factor", "land_damping_falloff", "land_damping_factor",
    "arcade", "front_brake", "rear_brake", "stop_wheelies", "auto_shift", "auto_dab", "sticky_dab",
    "reverse_steering", "lean_indicator", "auto_clutch_rpms", "brake_torque", "rear_brake_torque",
    "max_dab_speed", "front_sprocket_adjustment", "rear_sprocket_adjustment",
    "fork_compression_adjustment", "fork_rebound_adjustment", "fork_spring_rate_adjustment",
    "fork_preload_adjustment", "fork_oil_level_adjustment", "shock_compression_adjustment",
    "shock_rebound_adjustment", "shock_spring_rate_adjustment", "shock_preload_adjustment",
    "rider_yspring", "rider_ydamping", "rider_zspring", "rider_zdamping", "rider_mass_distribution",
};

// Settings-file keys that are plain records of the table, by group of the
// file's order.
const char* const race_keys[] = {"record", "skill", "minutes", "laps"};
const char* const trial_keys[] = {"ghost_fade_distance", "time_trial_abort"};
// Apart from bindings, a table record is saved only if one of these key lists or write_all names
// it. A new setting left out would still be read but never written.
const char* const graphics_keys[] = {
    "ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps", "render_texture",
    "use_shader", "roost_density", "lens_flare", "hide_rider", "rigid_camera", "model_detail",
    "model_texture_detail", "fov", "first_person_height", "first_person_angle", "volume", "playback_mode",
};

struct plain_int {
    const char* key;
    int* value;
};
// Serves both directions: read_setting stores through the pointers and write_all prints from them.
// Only the two window sides are checked for range.
const plain_int plain_ints[] = {
    {"xres", &app_window_settings.xres},
    {"yres", &app_window_settings.yres},
    {"draw_fps", &config_plain.draw_fps},
    {"draw_time", &config_plain.draw_time},
    {"draw_ping", &config_plain.draw_ping},
    {"spy", &config_plain.spy},
    {"billboard_optimize_lookahead", &config_plain.billboard_optimize_lookahead},
};

// Succeeds if the text starts with a number, whatever follows it: "12abc" gives 12.
int scan_int(const char* text, int* out)
{
    memory_source m;
    memory_source_init(&m, text, (int)strlen(text));
    return scan_format(&m.src, "%d", out) == 1;
}

// The slider from its text; a number that is not one leaves it.
int set_slider(menu_slider* s, const char* text)
{
    return widget_slider_set_from_text(s, text);
}

// A record of the settings table from its value text (not the bike and the
// stability, which setup_set_key handles).
int set_entry(const settings_entry* e, const char* value)
{
    // The result says whether the value was taken. A refused binding still changes, because
    // config_parse_binding clears it before it looks at the range.
    switch (e->kind) {
    case SETTINGS_CHOICE:
        return widget_choice_set_by_name(e->choice, value);
    case SETTINGS_SLIDER:
        return set_slider(e->slider, value);
    case SETTINGS_TEXT: {
        // A value cut to the field must not end in a carriage return: the
        // file would give it back without one.
        std::string v(value, strnlen(value, (size_t)e->text->max_length));
        // With max_length 4, "abc\rdef" is cut to "abc\r" and stored as "abc".
        while (!v.empty() && v.back() == '\r')
            v.pop_back();
        return widget_text_set(e->text, v.c_str());
    }
    case SETTINGS_BINDING:
        return config_parse_binding(e->binding, value);
    }
    return 0;
}

// The match is exact and case counts. A key found here belongs to the setup and never reaches
// read_setting.
int is_setup_key(const char* key)
{
    for (const char* k : setup_keys) {
        if (strcmp(k, key) == 0)
            return 1;
    }
    return 0;
}

// Writing keeps a running result, so one failed line fails the file.
struct writer {
    // The file stays the caller's to flush and close. ok starts at 1 and only ever drops to 0, and
    // later lines are still tried after a failure.
    data_file* f;
    int ok;
};

// The value goes out as it is, so it must hold no line break: the reader would take the rest for
// another line.
void put_line(writer* w, const char* key, const char* value)
{
    if (fs_printf(w->f, "%s=%s\n", key, value) < 0)
        w->ok = 0;
}

void put_int(writer* w, const char* key, int value)
{
    if (fs_printf(w->f, "%s=%d\n", key, value) < 0)
        w->ok = 0;
}

void put_entry(writer* w, const settings_entry* e)
{
    switch (e->kind) {
    case SETTINGS_CHOICE:
        put_line(w, e->key, widget_choice_text(e->choice));
        break;
    case SETTINGS_SLIDER:
        // %f keeps six decimals, so 0.125 is written as 0.125000.
        if (fs_printf(w->f, "%s=%f\n", e->key, widget_slider_value(e->slider)) < 0)
            w->ok = 0;
        break;
    case SETTINGS_TEXT:
        put_line(w, e->key, widget_text_value(e->text));
        break;
    case SETTINGS_BINDING: {
        char text[CONFIG_LINE_CHARS + 1];
        // A binding with neither key nor axis gets no line. One with an empty key name does, as
        // "(k)", and so stays empty when read back.
        if (config_format_binding(e->binding, text, sizeof text))
            put_line(w, e->key, text);
        break;
    }
    }
}

void put_key(writer* w, const char* key)
{
    // A key without a table record is passed over and does not fail the file.
    const settings_entry* e = settings_find(key);
    if (e)
        put_entry(w, e);
}

const char* chosen_track_dir(void)
{
    // The menu's track counts only if its index fits the track list. Otherwise the name read
    // earlier is saved again, so a track that is not in the list is not lost from the settings.
    int i = widget_choice_index(&menu_option.track);
    if (menu_option.track.count > 0 && i >= 0 && i < track_list_count())
        return track_list_dir(i);
    return config_track_dir ? config_track_dir : "";
}

// Returns 1 only if every line and the final flush succeeded. The order of the calls is the order
// of the file.
int write_all(data_file* f)
{
    writer w{f, 1};
    for (const plain_int& p : plain_ints) {
        // This one is held back and written after the graphics keys.
        if (strcmp(p.key, "billboard_optimize_lookahead") != 0)
            put_int(&w, p.key, *p.value);
    }
    put_line(&w, "track", chosen_track_dir());
    for (const char* k : race_keys)
        put_key(&w, k);
    for (int i = 0; i < SETTINGS_GATE_COUNT; i++) {
        char key[16];
        // Two digits with a leading zero: gate 3 is "slot03".
        snprintf(key, sizeof key, "slot%02d", i);
        put_key(&w, key);
    }
    for (const char* k : trial_keys)
        put_key(&w, k);
    // setup_write counts failures in a writer of its own, so its result has to be carried over
    // here.
    if (!setup_write(f))
        w.ok = 0;
    put_key(&w, "video_mode");
    put_key(&w, "server_name");
    for (int i = 0; i < CONFIG_SERVER_HISTORY; i++) {
        char key[32];
        snprintf(key, sizeof key, "server_name_hist%02d", i);
        // Empty entries are written too, and reading such a line empties the entry again.
        put_line(&w, key, config_server_history[i]);
    }
    for (const char* k : graphics_keys)
        put_key(&w, k);
    put_int(&w, "billboard_optimize_lookahead", config_plain.billboard_optimize_lookahead);
    // Bindings are found by kind instead of by a key list, so a new one in the table is saved
    // without further change.
    for (const settings_entry& e : settings_table) {
        if (e.kind == SETTINGS_BINDING)
            put_entry(&w, &e);
    }
    // Buffered output may fail only when it is flushed, so this must come before the result is
    // given.
    if (fs_flush(f) != 0)
        w.ok = 0;
    return w.ok;
}

// "server_name_hist%02d" with 00..15: the index, else -1.
int history_index(const char* key)
{
    const char prefix[] = "server_name_hist";
    size_t n = sizeof prefix - 1;
    if (strncmp(key, prefix, n) != 0)
        return -1;
    const char* d = key + n;
    // Tested from left to right, so a key that ends early stops at its NUL. "07" gives 7, while
    // "7" and "007" give -1.
    if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || d[2])
        return -1;
    int i = (d[0] - '0') * 10 + (d[1] - '0');
    return i < CONFIG_SERVER_HISTORY ? i : -1;
}

// Tries the plain numbers, then the keys with handling of their own, then the table. An unknown
// key is ignored.
void read_setting(const char* key, const char* value)
{
    for (const plain_int& p : plain_ints) {
        if (strcmp(p.key, key) != 0)
            continue;
        int v;
        // Text that is no number leaves the setting as it was.
        if (!scan_int(value, &v))
            return;
        // A damaged size must not stop the window opening on every start.
        if (p.value == &app_window_settings.xres || p.value == &app_window_settings.yres) {
            // Each side is judged alone: 0 by 900 becomes 640 by 900.
            if (v < 1 || v > kMaxWindowSide)
                v = p.value == &app_window_settings.xres ? kDefaultXres : kDefaultYres;
        }
        *p.value = v;
        return;
    }
    if (strcmp(key, "track") == 0) {
        // Interned because value points into the line buffer, which the next line overwrites.
        config_track_dir = strpool_intern(value);
        return;
    }
    // An entry too long for the field is dropped, and its place keeps the text it had.
    int h = history_index(key);
    if (h >= 0) {
        // The file keeps only entries shorter than the field.
        if (strlen(value) < CONFIG_HISTORY_CHARS)
            snprintf(config_server_history[h], sizeof config_server_history[h], "%s", value);
        return;
    }
    // This key sets two choices, and the second is derived from the first, so their order matters.
    // write_all does not name use_fbo, so a save carries the choice on as render_texture.
    if (strcmp(key, "use_fbo") == 0) {
        widget_choice_set_by_name(&menu_option.use_fbo, value);
        widget_choice_set_by_name(&menu_option.render_texture,
                                  widget_choice_index(&menu_option.use_fbo) ? "Hardware/Direct" : "Hardware/Copy");
        return;
    }
    const settings_entry* e = settings_find(key);
    if (e)
        set_entry(e, value);
}

} // namespace

void config_clear_server_history(void)
{
    memset(config_server_history, 0, sizeof config_server_history);
}

// Resets only what lives outside the settings table; the menu widgets and bindings keep their
// values.
void config_reset_plain(void)
{
    config_plain = {0, 0, 1, 0, 8};
    app_window_settings.xres = kDefaultXres;
    app_window_settings.yres = kDefaultYres;
    config_clear_server_history();
    config_track_dir = "hollowcrest";
}

// Returns 0 only at the end of the file. A line without "=" or one that is too long returns 1 with
// a null key, and the caller must test for that. key and value point into buffer and last until
// the next call.
int config_next_line(data_file* f, char* buffer, int capacity, char** key, char** value)
{
    *key = nullptr;
    *value = nullptr;
    // any tells an empty line from the end of the file, and lets a last line without a line break
    // count.
    int n = 0, c = 0, any = 0, too_long = 0;
    // A line too long for the buffer is still read to its end, or its tail would come back as a
    // line of its own.
    while ((c = fs_getc(f)) >= 0) {
        any = 1;
        if (c == '\n')
            break;
        if (n < capacity - 1)
            buffer[n++] = (char)c;
        else
            too_long = 1;
    }
    if (!any)
        return 0;
    buffer[n] = 0;
    // The line ends at a NUL byte, its line ends removed before it: a value
    // must read back the same once written.
    n = (int)strlen(buffer);
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n'))
        buffer[--n] = 0;
    if (too_long || n > CONFIG_LINE_CHARS)
        return 1;
    // Only the first "=" splits, so "name=a=b" gives the value "a=b". Blanks around it are kept as
    // part of key and value.
    char* eq = strchr(buffer, '=');
    if (!eq)
        return 1;
    *eq = 0;
    *key = buffer;
    *value = eq + 1;
    return 1;
}

void config_read(void)
{
    // Without a file all settings stay as they are.
    data_file* f = fs_open(config_name, "rb");
    if (!f)
        return;
    // One byte for the NUL and one more, so that a line of full length still fits with its
    // carriage return.
    char line[CONFIG_LINE_CHARS + 2];
    char *key, *value;
    while (config_next_line(f, line, sizeof line, &key, &value)) {
        // A setup key counts as handled even if its value was refused.
        if (!key || setup_set_key(key, value))
            continue;
        read_setting(key, value);
    }
    fs_close(f);
}

int config_write(void)
{
    // The old file stays until the new one is whole ("config.new" until then).
    file_replace r;
    data_file* f = file_replace_open(&r, config_name, ".new");
    if (!f)
        return 0;
    return file_replace_close(&r, write_all(f));
}

// Neither flushes nor closes f, so the block can stand inside a larger file.
int setup_write(data_file* f)
{
    writer w{f, 1};
    for (const char* k : setup_keys)
        put_key(&w, k);
    return w.ok;
}

// The result tells whether the key belongs to the setup, not whether its value was accepted.
int setup_set_key(const char* key, const char* value)
{
    if (!is_setup_key(key))
        return 0;
    if (strcmp(key, "bike") == 0) {
        // "crf250" is looked up as "crf250(2008)"; a name not in the table is used unchanged.
        for (const auto& pair : old_bike_names) {
            if (strcmp(value, pair[0]) == 0)
                value = pair[1];
        }
        widget_choice_set_by_name(&menu_option.bike, value);
        // Runs after the bike is set, and also when its name was not accepted.
        settings_rebuild_bike_graphics();
        return 1;
    }
    const settings_entry* e = settings_find(key);
    if (!e)
        return 1;
    // Were stability listed after these keys in setup_keys, reading would overwrite the saved
    // handling values with the preset.
    if (strcmp(key, "stability") == 0) {
        // The handling keys after it in the file override the preset.
        if (set_slider(e->slider, value))
            setup_apply_stability((int)widget_slider_value(e->slider));
        return 1;
    }
    set_entry(e, value);
    return 1;
}

// Sets every handling slider of the table by a straight line between the two nearest columns. At
// 30, x is 1.5, so k is 1 and f is 0.5, and roll_damping becomes 50 + 0.5 * (60 - 50) = 55.
void setup_apply_stability(int stability)
{
    // Turns 0..100 into a column position 0..5; values outside are held to the ends.
    float x = (float)stability * 5.0f * 0.01f;
    if (x < 0)
        x = 0;
    if (x > 5)
        x = 5;
    int k = (int)std::floor(x);
    // k + 1 must stay inside the six columns. At 100, x is 5, so k becomes 4 and f is 1, which
    // gives exactly the last column.
    if (k > 4)
        k = 4;
    if (k < 0)
        k = 0;
    float f = x - (float)k;
    // Written straight into the slider, not by way of text. Even an on/off row is blended:
    // direct_steering at 90 becomes 0.5.
    for (const stability_row& r : stability_table)
        r.slider->value = r.column[k] + f * (r.column[k + 1] - r.column[k]);
}
