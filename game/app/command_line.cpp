/*
 * Walks the command line once, trying each word against a table of options and calling the handler
 * of the entry that matches. Handlers write straight into the caller's flags and render values, so
 * both must hold their defaults beforehand, and whatever was written before an error stays
 * written. A repeated option overwrites its earlier value. A word that matches no option is either
 * an error or the one replay path. A handler that returns 0 ends the walk, and the shared parse
 * state then tells a requested exit from an error.
 */
#include "game/app/command_line.h"

#include "foundation/args.h"
#include "foundation/data_file.h"
#include "presentation/settings_values.h"

#include <cstring>

// Called through a pointer, so another function can take its place; with null nothing is opened,
// yet "--open-home" still ends the parse.
void (*command_line_open_home)(void) = fs_open_home_in_shell;

namespace {

double clampd(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// "%d" and "%f" as the options are documented; a missing value (the option
// was the last word) reads as no number.
int read_int(const char* v, int* out)
{
    if (!v)
        return 0;
    int n = 0;
    // Trailing text is not an error: "12abc" reads as 12 and "0.5" as 0. The output is written
    // only on success, which the handlers that ignore the result rely on.
    if (sscanf(v, "%d", &n) != 1)
        return 0;
    *out = n;
    return 1;
}

int read_real(const char* v, double* out)
{
    if (!v)
        return 0;
    double d = 0;
    if (sscanf(v, "%lf", &d) != 1)
        return 0;
    *out = d;
    return 1;
}

enum option_kind {
    OPT_FLAG,   // no value
    OPT_VALUE,  // takes the next word or "=value"
};

// One instance lives for the whole parse and is handed to every handler, since the table's plain
// function pointers can carry no context of their own.
struct parse_state {
    command_line_flags* f;
    settings_render_values* r;
    FILE* err;
    int failed;
    int open_home;
};

// Returns 0 so that a handler can report the error and end the parse in a single return statement.
int bad(parse_state* s, const char* name)
{
    fprintf(s->err, "Bad arg for %s\n", name);
    s->failed = 1;
    return 0;
}

// Each option's effect; value is null for a flag, and for a value option
// that is the last word. 0 ends the parse (an error or "--open-home").
struct option_def {
    const char* name;
    option_kind kind;
    int (*apply)(parse_state* s, const char* name, char* value);
};

// The lambda captures nothing, so it converts to the plain function pointer that the table's apply
// field needs.
#define FLAG(member) [](parse_state* s, const char*, char*) { s->f->member = 1; return 1; }

// Shares its field with "--learn", so whichever of the two comes last on the command line wins.
int opt_nolearn(parse_state* s, const char*, char*)
{
    s->f->learn = 0;
    return 1;
}
int opt_super_debug(parse_state* s, const char*, char*)
{
    s->f->debug_level = 2;
    return 1;
}
// Overwrites the level rather than raising it: "--super-debug --debug" ends at 1.
int opt_debug(parse_state* s, const char*, char*)
{
    s->f->debug_level = 1;
    return 1;
}
int opt_texture_detail(parse_state* s, const char* name, char* v)
{
    int n;
    if (!read_int(v, &n))
        return bad(s, name);
    n = (int)clampd(n, 0, 4);
    s->r->model_texture_levels_dropped = n;
    // This option sets the ground level too, so order matters: "--texture-detail 3
    // --ground-texture-detail 1" gives 3 and 1, but the reverse order gives 3 for both.
    s->r->ground_texture_levels_dropped = n;
    return 1;
}
int opt_ground_texture_detail(parse_state* s, const char* name, char* v)
{
    int n;
    if (!read_int(v, &n))
        return bad(s, name);
    s->r->ground_texture_levels_dropped = (int)clampd(n, 0, 4);
    return 1;
}
int opt_roostfrequency(parse_state* s, const char* name, char* v)
{
    int n;
    if (!read_int(v, &n))
        return bad(s, name);
    s->r->roost_frequency = (int)clampd(n, 0, 1000);
    // The flags get the clamped number, not the typed one: 5000 is stored as 1000 in both places.
    s->f->roost_frequency = s->r->roost_frequency;
    return 1;
}
int opt_erode(parse_state* s, const char* name, char* v)
{
    double d;
    if (!read_real(v, &d))
        return bad(s, name);
    s->f->erode = (float)clampd(d, 0, 1);
    return 1;
}
int opt_detail(parse_state* s, const char* name, char* v)
{
    double d;
    if (!read_real(v, &d))
        return bad(s, name);
    s->r->terrain_detail = (float)d;
    return 1;
}
int opt_max_detail_distance(parse_state* s, const char* name, char* v)
{
    double d;
    if (!read_real(v, &d))
        return bad(s, name);
    s->f->max_detail_distance = (float)d;
    return 1;
}
int opt_lod_scale(parse_state* s, const char* name, char* v)
{
    double d;
    if (!read_real(v, &d))
        return bad(s, name);
    // The lower bound is above zero, so 0 or a negative number still yields a positive scale.
    s->r->model_lod_scale = (float)clampd(d, 0.000001, 1000000);
    return 1;
}
int opt_lod_bias(parse_state* s, const char* name, char* v)
{
    double d;
    if (!read_real(v, &d))
        return bad(s, name);
    s->r->model_lod_bias = (float)d;
    return 1;
}
int opt_lock_fps(parse_state* s, const char* name, char* v)
{
    double d;
    if (!read_real(v, &d))
        return bad(s, name);
    // A rate that is not a positive number locks nothing.
    s->f->lock_fps = d > 0 && d < 1e6 ? d : 0;
    return 1;
}
int opt_fake_lag(parse_state* s, const char* name, char* v)
{
    double d;
    if (!read_real(v, &d))
        return bad(s, name);
    // The division comes before the clamp: 250 becomes 0.25, and anything from 1000 up becomes 1.
    s->f->fake_lag = clampd(d / 1000, 0, 1);
    return 1;
}
int opt_fake_loss(parse_state* s, const char* name, char* v)
{
    int n;
    if (!read_int(v, &n))
        return bad(s, name);
    s->f->fake_loss = (int)clampd(n, 0, 100);
    return 1;
}
int opt_record_audio(parse_state* s, const char*, char* v)
{
    if (v)
        s->f->record_audio = v;
    return 1;
}
// Options whose value is ignored when it is not a number.
int opt_rotate_lineup(parse_state* s, const char*, char* v)
{
    // With a missing or unreadable value the field keeps what it held before, and the parse goes
    // on.
    read_int(v, &s->f->rotate_lineup);
    return 1;
}
int opt_bikes(parse_state* s, const char*, char*)
{
    // The table lists this as a value option, so the number after it is consumed here and not
    // mistaken for a replay path.
    fprintf(s->err, "--bikes doesn't do anything anymore\n");
    return 1;
}
int opt_width(parse_state* s, const char*, char* v)
{
    // Zero and negative sizes are stored as well; app_main applies a width or height only when it
    // is above zero.
    read_int(v, &s->f->xres);
    return 1;
}
int opt_height(parse_state* s, const char*, char* v)
{
    read_int(v, &s->f->yres);
    return 1;
}
int opt_depth(parse_state* s, const char*, char* v)
{
    read_int(v, &s->f->depth);
    return 1;
}
int opt_draw_fps(parse_state* s, const char*, char* v)
{
    read_int(v, &s->f->draw_fps);
    return 1;
}
int opt_draw_time(parse_state* s, const char*, char* v)
{
    read_int(v, &s->f->draw_time);
    return 1;
}
int opt_draw_ping(parse_state* s, const char*, char* v)
{
    read_int(v, &s->f->draw_ping);
    return 1;
}
int opt_draw_render_stats(parse_state* s, const char*, char* v)
{
    read_int(v, &s->f->draw_render_stats);
    return 1;
}
int opt_track(parse_state* s, const char*, char* v)
{
    if (v)
        s->f->track = v;
    return 1;
}
int opt_connect(parse_state* s, const char*, char* v)
{
    if (!v)
        return 1;
    const char* prefix = "rutvane:";
    // Only a leading prefix is dropped: "rutvane:host" becomes "host", and a plain "host" is kept
    // whole.
    if (strncmp(v, prefix, strlen(prefix)) == 0)
        v += strlen(prefix);
    // A non-empty value makes app_main clear the track name, whichever of the two options came
    // first.
    s->f->connect = v;
    return 1;
}
int opt_password(parse_state* s, const char*, char* v)
{
    if (!v)
        return 1;
    // The copy must come before the overwrite below, which destroys the same bytes.
    s->f->password = v;
    // The argument vector is what /proc/PID/cmdline shows.
    memset(v, 'x', strlen(v));
    return 1;
}
int opt_chase_center(parse_state* s, const char* name, char* v)
{
    // Read into locals first, so "1,2" fails without leaving the centre half changed.
    float x, y, z;
    if (!v || sscanf(v, "%f,%f,%f", &x, &y, &z) != 3)
        return bad(s, name);
    s->f->chase_center[0] = x;
    s->f->chase_center[1] = y;
    s->f->chase_center[2] = z;
    return 1;
}
int opt_open_home(parse_state* s, const char*, char*)
{
    // Marks the 0 returned below as a requested exit rather than an error; words after this option
    // are not read.
    s->open_home = 1;
    if (command_line_open_home)
        command_line_open_home();
    return 0;
}

// In the order the words are matched against them.
const option_def options[] = {
    {"--fugly", OPT_FLAG, FLAG(fugly)},
    {"--nosound", OPT_FLAG, FLAG(nosound)},
    {"--novertexarrays", OPT_FLAG, FLAG(novertexarrays)},
    {"--learn", OPT_FLAG, FLAG(learn)},
    {"--nolearn", OPT_FLAG, opt_nolearn},
    {"--nommx", OPT_FLAG, FLAG(nommx)},
    {"--debug", OPT_FLAG, opt_debug},
    {"--super-debug", OPT_FLAG, opt_super_debug},
    {"--practice", OPT_FLAG, FLAG(practice)},
    {"--warp", OPT_FLAG, FLAG(warp)},
    {"--texture-detail", OPT_VALUE, opt_texture_detail},
    {"--ground-texture-detail", OPT_VALUE, opt_ground_texture_detail},
    {"--roostfrequency", OPT_VALUE, opt_roostfrequency},
    {"--erode", OPT_VALUE, opt_erode},
    {"--detail", OPT_VALUE, opt_detail},
    {"--max-detail-distance", OPT_VALUE, opt_max_detail_distance},
    {"--lod-scale", OPT_VALUE, opt_lod_scale},
    {"--lod-bias", OPT_VALUE, opt_lod_bias},
    {"--lock-fps", OPT_VALUE, opt_lock_fps},
    {"--fake-lag", OPT_VALUE, opt_fake_lag},
    {"--fake-loss", OPT_VALUE, opt_fake_loss},
    {"--record-audio", OPT_VALUE, opt_record_audio},
    {"--record-video", OPT_FLAG, FLAG(record_video)},
    {"--rotate-lineup", OPT_VALUE, opt_rotate_lineup},
    {"--editor", OPT_FLAG, FLAG(editor)},
    {"--hidden-pause", OPT_FLAG, FLAG(hidden_pause)},
    {"--hidden-hud", OPT_FLAG, FLAG(hidden_hud)},
    {"--bikes", OPT_VALUE, opt_bikes},
    {"--width", OPT_VALUE, opt_width},
    {"--height", OPT_VALUE, opt_height},
    {"--depth", OPT_VALUE, opt_depth},
    {"--draw-fps", OPT_VALUE, opt_draw_fps},
    {"--draw-time", OPT_VALUE, opt_draw_time},
    {"--draw-ping", OPT_VALUE, opt_draw_ping},
    {"--draw-render-stats", OPT_VALUE, opt_draw_render_stats},
    {"--accurate-skip", OPT_FLAG, FLAG(accurate_skip)},
    {"--track", OPT_VALUE, opt_track},
    {"--connect", OPT_VALUE, opt_connect},
    {"--password", OPT_VALUE, opt_password},
    {"--chase-center", OPT_VALUE, opt_chase_center},
    {"--open-home", OPT_FLAG, opt_open_home},
    {"--glfinish", OPT_FLAG, FLAG(glfinish)},
    {"--print-orientation", OPT_FLAG, FLAG(print_orientation)},
};

#undef FLAG

} // namespace

command_line_result command_line_parse(int argc, char** argv, command_line_flags* flags,
                                       settings_render_values* render, FILE* err)
{
    parse_state s = {flags, render, err, 0, 0};
    // Starts past the program name. With no further words the loop is skipped and the result is a
    // normal run.
    args_cursor c = {argc - 1, argv + 1, 0};
    int have_replay = 0;
    while (c.words_left > 0) {
        int matched = 0;
        for (const option_def& o : options) {
            // The matcher gets the cursor by pointer and may use up words without reporting a
            // match, so the count is tested before each try and again after the loop, before the
            // current word is read.
            if (c.words_left <= 0)
                break;
            const char* value = nullptr;
            // The matcher hands back a pointer into argv; the password's
            // bytes are overwritten there.
            if (!args_match_option(&c, o.name, o.kind == OPT_VALUE ? &value : nullptr))
                continue;
            matched = 1;
            if (!o.apply(&s, o.name, const_cast<char*>(value)))
                return s.open_home ? COMMAND_LINE_EXIT_OK : COMMAND_LINE_ERROR;
            break;
        }
        if (matched || c.words_left <= 0)
            continue;
        const char* w = *c.word;
        // Once the options have ended, a word starting with a dash is taken as a file name
        // instead.
        if (w[0] == '-' && !c.options_ended) {
            fprintf(err, "bad option '%s'\n", w);
            return COMMAND_LINE_ERROR;
        }
        // A separate marker counts the file, so even an empty word uses up the single place.
        if (have_replay) {
            fprintf(err, "Too many files!\n");
            return COMMAND_LINE_ERROR;
        }
        have_replay = 1;
        flags->replay = w;
        // No option consumed this word, so the cursor is moved by hand; otherwise the next pass
        // would meet it again and report too many files.
        c.word++;
        c.words_left--;
    }
    return COMMAND_LINE_RUN;
}
