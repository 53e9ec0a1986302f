/*
 * Takes key events for one input line and runs the line when it is finished. Enter passes the
 * field to console_execute, which treats it as chat or looks up the command; a result of 1 moves
 * the line into the history, 0 leaves it in the field to be corrected. Commands reach the bikes,
 * sound, camera and network through console_hooks, where each pointer is tested before its call,
 * and they answer through the message ring. console and console_field hold what lasts from one key
 * to the next.
 */
#include "game/settings/console.h"

#include "game/settings/config_file.h"
#include "game/app/frame_loop.h"
#include "game/app/game_clock.h"
#include "game/race/race_hooks.h"
#include "bike/bike.h"
#include "bike/bike_control.h"
#include "foundation/byte_source.h"
#include "foundation/data_file.h"
#include "foundation/file_replace.h"
#include "foundation/msg_ring.h"
#include "presentation/settings_options.h"
#include "presentation/settings_values.h"
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"
#include "presentation/widget_value.h"
#include "track/timing_gates.h"
#include "track/track_folder.h"
#include "track/track_hash.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

console_hook_table console_hooks;
menu_text_storage<CONSOLE_LINE_CHARS> console_field{
    {"> ", CONSOLE_LINE_CHARS, console_field.text, 0, WIDGET_TEXT_INSERT, {}}, {}};
// The history count begins at 1 because entry 0, the line being edited, is part of it.
console_state console = {{}, 1, 0, 0, 0, 0, {}};

namespace {

constexpr double kChatInterval = 2.0;
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Scans a string by wrapping it in a memory source. The result tells how many fields were stored,
// so a caller must not read the ones beyond it.
int scan_text(const char* text, const char* format, ...)
{
    memory_source m;
    memory_source_init(&m, text, (int)strlen(text));
    va_list ap;
    va_start(ap, format);
    int n = scan_vformat(&m.src, format, ap);
    va_end(ap);
    return n;
}

// A name given on the command line must stay one file in its folder.
bool one_path_component(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// The argument with leading and trailing blanks removed.
std::string trimmed(const char* args)
{
    // isspace needs a value in the unsigned char range; a negative char would be undefined
    // behaviour.
    while (*args && isspace((unsigned char)*args))
        args++;
    std::string s(args);
    while (!s.empty() && isspace((unsigned char)s.back()))
        s.pop_back();
    return s;
}

bike* watched_bike(void)
{
    return console_hooks.watched_bike ? console_hooks.watched_bike() : nullptr;
}

int chat(const char* line)
{
    if (!line[0])
        return 0; // nothing to send
    // A line taken at 10.0 bars the next one until 12.0. chat_taken is tested first, so the first
    // line is not measured against a last_chat that was never set.
    if (console.chat_taken && game_clock - console.last_chat < kChatInterval) {
        msg_print("No one likes a spammer");
        return 0;
    }
    // The time is noted before the send, so a line that cannot go out also starts the wait, and it
    // still counts as taken.
    console.chat_taken = 1;
    console.last_chat = game_clock;
    char text[CONSOLE_CHAT_MAX + 1];
    snprintf(text, sizeof text, "%s", line);
    // Until the connection is up there is no header to send it with.
    if (!console_hooks.send_chat || console_hooks.send_chat(text) <= 0)
        msg_print("Not connected to server");
    return 1;
}

// Without a number the value stays as it is, and the message just reports it.
void bbopt(const char* args)
{
    int v;
    if (scan_text(args, "%d", &v) == 1)
        config_plain.billboard_optimize_lookahead = v;
    msg_printf("Billboard optimization window is now %d", config_plain.billboard_optimize_lookahead);
}

// Starts from the defaults of the bike's class and replaces as many leading values as were given:
// "pipe 2" changes the first number only, and "pipe" alone brings back the defaults. Without a
// watched bike it returns 0 and the line stays in the field.
int pipe(const char* args)
{
    bike* b = watched_bike();
    if (!b)
        return 0;
    const char* cls = bike_get_class(b);
    if (!cls)
        cls = "";
    bool four_stroke = strcmp(cls, "250f") == 0 || strcmp(cls, "450f") == 0;
    float f[3] = {1.75f, 0.3f, -0.75f};
    int i[2] = {0, 15};
    if (four_stroke) {
        f[0] = 5.0f;
        f[1] = 0.9182072f;
        f[2] = -0.85f;
    }
    float rf[3];
    int ri[2];
    int n = scan_text(args, "%f %f %f %d %d", &rf[0], &rf[1], &rf[2], &ri[0], &ri[1]);
    for (int k = 0; k < n && k < 3; k++) {
        if (!std::isfinite(rf[k])) {
            n = k; // an overflowing number ends what was given
            break;
        }
        f[k] = rf[k];
    }
    // n counts all five fields, so the two whole numbers are fields 3 and 4. After a non-finite
    // number n is below 3 and both keep their defaults.
    for (int k = 3; k < n && k < 5; k++)
        i[k - 3] = ri[k - 3];
    if (console_hooks.set_pipe)
        console_hooks.set_pipe(f[0], f[1], f[2], i[0], i[1]);
    msg_print("Pipe updated");
    return 1;
}

// Takes the first word as the name of the running recording and ignores the rest of the line.
// During a time trial the name is refused even when a recording runs.
void namedemo(const char* args)
{
    bool recording = console_hooks.recording && console_hooks.recording();
    bool trial = console_hooks.time_trial && console_hooks.time_trial();
    if (trial || !recording) {
        msg_print("Not currently recording a demo");
        return;
    }
    while (*args == ' ' || *args == '\t')
        args++;
    size_t n = 0;
    while (args[n] && args[n] != ' ' && args[n] != '\t')
        n++;
    std::string word(args, n);
    // The 8 is the length of ".rvdemo" with its ending zero, so the longest word, 1016 characters,
    // just fills the 1024 bytes of demo_name.
    if (n + 8 > 1024) {
        msg_print("Name too long");
        return;
    }
    if (!one_path_component(word)) {
        msg_print("Bad demo name");
        return;
    }
    // sizeof counts the ending zero, hence the "- 1" below: 7 characters are compared. "run1"
    // becomes "run1.rvdemo", while "run1.rvdemo" stays as it is.
    const char ext[] = ".rvdemo";
    if (word.size() < sizeof ext - 1 || word.compare(word.size() - (sizeof ext - 1), sizeof ext - 1, ext) != 0)
        word += ext;
    snprintf(console.demo_name, sizeof console.demo_name, "%s", word.c_str());
    if (console_hooks.name_demo)
        console_hooks.name_demo(console.demo_name);
    msg_print("Demo name updated");
}

// Only a missing bike returns 0 and keeps the line in the field. A usage error returns 1, so the
// line goes to the history and can be fetched back with the up key.
int camangle(const char* args)
{
    if (!watched_bike())
        return 0;
    float yaw, pitch;
    if (scan_text(args, "%f %f", &yaw, &pitch) != 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
        msg_print("Usage: camangle <yaw> <pitch>");
        return 1;
    }
    // Degrees are typed and radians handed on: 90 becomes about 1.5708.
    if (console_hooks.aim_camera)
        console_hooks.aim_camera((float)(yaw * kDegrees), (float)(pitch * kDegrees));
    msg_print("Camera aimed");
    return 1;
}

void fov(const char* args)
{
    if (widget_slider_set_from_text(&menu_option.fov, args))
        msg_print("fov set");
    else
        msg_print("Usage: fov <degrees>");
}

// Prints the eight histogram counts under the labels 128, 64, 32 and so on down to 1, then clears
// them, so the next call shows only what was counted since.
void fpshist(void)
{
    frame_stats& s = frame_loop.stats;
    std::string line;
    for (int i = 0; i < 8; i++) {
        char part[32];
        snprintf(part, sizeof part, "%d=%d ", 128 >> i, s.histogram[i]);
        line += part;
    }
    msg_print(line.c_str());
    for (int& h : s.histogram)
        h = 0;
    // The minimum restarts high and the maximum at 0, so that new frame times can replace them.
    s.min_frame = 1.0;
    s.max_frame = 0;
}

// Applies the named setup file line by line to the settings, then the settings to the local
// rider's bike. A name that is not a single path component is treated like a file that cannot be
// opened.
void readsetup(const char* args)
{
    std::string name = trimmed(args);
    data_file* f = one_path_component(name) ? fs_open(("@setups/" + name).c_str(), "rb") : nullptr;
    if (!f) {
        msg_print("Error reading setup");
    } else {
        char line[CONFIG_LINE_CHARS + 2];
        char *key, *value;
        while (config_next_line(f, line, sizeof line, &key, &value)) {
            if (key)
                setup_set_key(key, value);
        }
        fs_close(f);
        msg_print("Setup updated");
    }
    if (console_hooks.description_changed)
        console_hooks.description_changed();
    if (!f)
        return;
    // The bike takes its values from the settings just read. Another rider's bike is not touched,
    // because local_bike gives null for it. A missing no_arcade hook counts as 0.
    bike* b = console_hooks.local_bike ? console_hooks.local_bike() : nullptr;
    if (b) {
        bike_setup_values v;
        settings_get_bike_setup(&v, console_hooks.no_arcade ? console_hooks.no_arcade() : 0);
        bike_apply_setup(b, &v);
    }
}

void writesetup(const char* args)
{
    std::string name = trimmed(args);
    file_replace r;
    data_file* f = one_path_component(name) ? file_replace_open(&r, ("@setups/" + name).c_str()) : nullptr;
    // When the open failed, && skips both calls. Otherwise setup_write runs first, as the
    // argument, and its result tells file_replace_close whether the file is complete.
    const int ok = f && file_replace_close(&r, setup_write(f));
    msg_print(ok ? "Setup written" : "Error writing setup");
}

// The prefix commands: the name begins the line, arguments follow it.
struct prefix_command {
    const char* name;
    int (*run)(const char* args);
};

// The first entry whose name begins the line wins, and no blank is needed after the name. A new
// name that starts with the whole of another one must therefore stand before it.
const prefix_command prefix_commands[] = {
    {"bbopt", [](const char* a) { bbopt(a); return 1; }},
    {"pipe", pipe},
    {"namedemo", [](const char* a) { namedemo(a); return 1; }},
    {"camangle", camangle},
    {"fov", [](const char* a) { fov(a); return 1; }},
    {"fpshist", [](const char*) { fpshist(); return 1; }},
    {"readsetup", [](const char* a) { readsetup(a); return 1; }},
    {"writesetup", [](const char* a) { writesetup(a); return 1; }},
};

// Runs a line without its leading slash. The names compared with strcmp take no arguments, so even
// a trailing blank makes them unknown. An unknown command returns 0 without a message.
int command(const char* rest)
{
    if (strcmp(rest, "savetrackinfo") == 0) {
        console_save_trackinfo();
        return 1;
    }
    if (strcmp(rest, "renderstats") == 0) {
        if (console_hooks.render_stats_on)
            console_hooks.render_stats_on();
        return 1;
    }
    if (strcmp(rest, "togglespy") == 0) {
        config_plain.spy = !config_plain.spy;
        msg_print(config_plain.spy ? "Spy mode ON" : "Spy mode OFF");
        return 1;
    }
    if (strcmp(rest, "forcereload") == 0) {
        race_hooks.reload_requested = 1;
        msg_print("Track will be reloaded on next restart");
        return 1;
    }
    for (const prefix_command& c : prefix_commands) {
        size_t n = strlen(c.name);
        if (strncmp(rest, c.name, n) == 0)
            return c.run(rest + n);
    }
    return 0;
}

// The cursor goes to the end. Its place is measured on the buffer, not on text, so it fits what
// the field really holds.
void set_field(const char* text)
{
    widget_text_set(&console_field, text);
    console_field.cursor = (int)strlen(console_field.buffer);
}

} // namespace

// Also points buffer back at the field's own storage. last_chat needs no special value, since it
// is not looked at while chat_taken is 0.
void console_reset(void)
{
    memset(console.history, 0, sizeof console.history);
    console.history_count = 1;
    console.browse = 0;
    console.scroll = 0;
    console.last_chat = 0;
    console.chat_taken = 0;
    console.demo_name[0] = 0;
    console_field.buffer = console_field.text;
    console_field.text[0] = 0;
    console_field.cursor = 0;
}

int console_execute(const char* line)
{
    if (line[0] != '/' && line[0] != '\\')
        return chat(line);
    return command(line + 1);
}

void console_input_key(unsigned int code, int pressed)
{
    if (!pressed)
        return;
    console_state& c = console;
    if (code == menu_keys.enter || code == menu_keys.keypad_enter) {
        // A refused line, such as an unknown command or chat sent too soon, leaves the field and
        // the history unchanged.
        if (!console_execute(console_field.buffer))
            return;
        // The line goes into entry 0 and then moves down with the rest: after the first line the
        // count is 2, the line is entry 1 and entry 0 is empty. Once all 100 entries are in use,
        // the oldest drops out.
        snprintf(c.history[0], sizeof c.history[0], "%s", console_field.buffer);
        if (c.history_count < CONSOLE_HISTORY)
            c.history_count++;
        // From the end down, so that each entry is copied on before it is overwritten.
        for (int i = CONSOLE_HISTORY - 1; i >= 1; i--)
            memcpy(c.history[i], c.history[i - 1], sizeof c.history[i]);
        c.history[0][0] = 0;
        c.browse = 0;
        console_field.text[0] = 0;
        console_field.cursor = 0;
    } else if (code == menu_keys.up || code == menu_keys.down) {
        // Keeps the text in the entry being left, so going up and down again brings back an
        // unfinished line. Edits made to older entries stay in the history too.
        snprintf(c.history[c.browse], sizeof c.history[c.browse], "%s", console_field.buffer);
        if (code == menu_keys.up)
            c.browse = c.browse + 1 < c.history_count ? c.browse + 1 : c.history_count - 1;
        else
            c.browse = c.browse > 0 ? c.browse - 1 : 0;
        set_field(c.history[c.browse]);
    } else if (code == menu_keys.page_up) {
        if (c.scroll < CONSOLE_SCROLL_MAX)
            c.scroll++;
    } else if (code == menu_keys.page_down) {
        if (c.scroll > 0)
            c.scroll--;
    } else {
        widget_text_key(&console_field, code);
    }
}

int console_save_trackinfo(void)
{
    if (!track_dir)
        return 0;
    std::string file = std::string(track_dir) + ".trackinfo";
    file_replace r;
    data_file* f = file_replace_open(&r, ("@" + file).c_str());
    if (!f)
        return 0;
    int i = track_list_find(track_dir);
    // A track that is not in the list is given its directory name as title.
    const char* title = i >= 0 ? track_list_title(i) : track_dir;
    // 20 bytes make 40 hex digits and an ending zero. Each snprintf writes two digits and a zero,
    // which the next one overwrites.
    char hash[41];
    for (int k = 0; k < 20; k++)
        snprintf(hash + 2 * k, 3, "%02x", track_hash[k]);
    int ok = fs_printf(f, "dir=%s\nlongname=%s\nfirstlap=%d\nnormallap=%d\ngatecount=%d\nhash=%s\n", track_dir, title,
                       track_gates.first_count, track_gates.lap_count, track_gates.checkpoint_count, hash) >= 0;
    // Called after a failed print as well, with ok at 0, so the replacement is ended on both
    // paths.
    if (!file_replace_close(&r, ok))
        return 0;
    msg_printf("Track info saved to %s", file.c_str());
    return 1;
}
