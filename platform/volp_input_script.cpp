/*
 * Reads a text file of timed input into entries sorted by time, then plays them into a window as
 * its clock reaches them. Each line becomes one entry with an absolute time in milliseconds, the
 * load-time origin added. Pumping moves a cursor forward and never back, so an entry is played at
 * most once. An entry that waits for log text stops the cursor, and the delay it caused is added
 * to the times of those after it.
 */
#include "platform/volp_input_script.h"

#include "platform/volp_events.h"
#include "platform/volp_log.h"
#include "platform/volp_window_state.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum entry_kind { ENTRY_KEY, ENTRY_TEXT, ENTRY_CODE, ENTRY_POINTER, ENTRY_WHEEL, ENTRY_AFTER };

// Which fields count depends on kind; the rest stay zero or empty from the value initialisation in
// the loader.
struct script_entry {
    int64_t at_ms;
    entry_kind kind;
    int down;
    SDL_Scancode scancode;
    uint32_t code;
    int x, y; // pointer position, or wheel steps in y
    std::string text;
    std::string line; // as written, for the log
};

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A "#" after a blank starts a comment that runs to the end of the line.
std::string strip_comment(const std::string& s)
{
    // Starts at 1 because a "#" needs a blank before it: "text a#b" stays whole, "text a #b" is
    // cut after the blank.
    for (size_t i = 1; i < s.size(); i++)
        if (s[i] == '#' && (s[i - 1] == ' ' || s[i - 1] == '\t'))
            return s.substr(0, i);
    return s;
}

// Splits "what down" or "what up" into what and the state; 0 otherwise.
bool split_state(const std::string& s, std::string* what, int* down)
{
    // Splits at the last blank, so names may hold blanks themselves: "Left Ctrl up" gives "Left
    // Ctrl" and 0.
    size_t sp = s.find_last_of(" \t");
    if (sp == std::string::npos)
        return false;
    std::string last = s.substr(sp + 1);
    if (last == "down")
        *down = 1;
    else if (last == "up")
        *down = 0;
    else
        return false;
    *what = trim(s.substr(0, sp));
    return !what->empty();
}

// A decimal integer within lo..hi at *p, blanks around it skipped.
bool read_int(const char** p, long lo, long hi, int* out)
{
    char* end = nullptr;
    errno = 0;
    long v = strtol(*p, &end, 10);
    // errno catches values too big for long, which strtol would otherwise return clamped. On
    // failure neither *p nor *out is touched.
    if (end == *p || errno || v < lo || v > hi)
        return false;
    while (*end == ' ' || *end == '\t')
        end++;
    *p = end;
    *out = (int)v;
    return true;
}

bool parse_line(const std::string& raw, int64_t origin_ms, script_entry* e)
{
    std::string line = trim(raw);
    const char* p = line.c_str();
    char* end = nullptr;
    double t = strtod(p, &end);
    // strtod also reads "inf" and "nan", which are refused here. The upper bound keeps the
    // conversion to milliseconds well inside 64 bits.
    if (end == p || !std::isfinite(t) || t < 0 || t > 1e9)
        return false;
    std::string rest = trim(end);
    size_t sp = rest.find_first_of(" \t");
    std::string verb = rest.substr(0, sp);
    std::string arg = sp == std::string::npos ? std::string() : trim(rest.substr(sp));
    // Rounded to the nearest millisecond: 0.52 with an origin of 3000 gives 3520.
    e->at_ms = origin_ms + (int64_t)llround(t * 1000.0);
    // Entries without a written state, such as close, count as pressed; split_state overwrites
    // this for the others.
    e->down = 1;
    if (verb == "close" && arg.empty()) {
        e->kind = ENTRY_CODE;
        e->code = VOLP_CLOSE_REQUEST;
        return true;
    }
    if (verb == "text" && !arg.empty()) {
        e->kind = ENTRY_TEXT;
        e->text = arg;
        return true;
    }
    if (verb == "after" && !arg.empty()) {
        e->kind = ENTRY_AFTER;
        e->text = arg;
        return true;
    }
    if (verb == "pointer") {
        // Client-area pixels; the window keeps the pointer inside itself.
        const char* q = arg.c_str();
        // The final *q test refuses anything left over after the two numbers.
        if (!read_int(&q, 0, 100000, &e->x) || !read_int(&q, 0, 100000, &e->y) || *q)
            return false;
        e->kind = ENTRY_POINTER;
        return true;
    }
    if (verb == "wheel") {
        const char* q = arg.c_str();
        e->x = 0;
        if (!read_int(&q, -1000, 1000, &e->y) || *q || e->y == 0)
            return false;
        e->kind = ENTRY_WHEEL;
        return true;
    }
    std::string what;
    // The verbs from here on need a trailing "down" or "up".
    if (!split_state(arg, &what, &e->down))
        return false;
    if (verb == "key") {
        e->kind = ENTRY_KEY;
        e->scancode = SDL_GetScancodeFromName(what.c_str());
        return e->scancode != SDL_SCANCODE_UNKNOWN;
    }
    if (verb == "mouse") {
        e->kind = ENTRY_CODE;
        // 0 stands for an unknown button name and makes the line fail below.
        e->code = what == "left"     ? VOLP_MOUSE_LEFT
                  : what == "middle" ? VOLP_MOUSE_MIDDLE
                  : what == "right"  ? VOLP_MOUSE_RIGHT
                                     : 0;
        return e->code != 0;
    }
    if (verb == "code") {
        const char* s = what.c_str();
        char* ce = nullptr;
        // Base 0 lets the prefix decide: 0x10 is 16, 10 is ten, and 010 is octal 8.
        unsigned long v = strtoul(s, &ce, 0);
        // Codes stop below bit 31 because the ring uses that bit to mark a release.
        if (ce == s || *ce || v == 0 || v >= 0x80000000ul)
            return false;
        e->kind = ENTRY_CODE;
        e->code = (uint32_t)v;
        return true;
    }
    return false;
}

// The modifier state a key event carries, as the keys held so far make it.
Uint16 update_mods(Uint16 mods, SDL_Scancode sc, int down)
{
    // Left and right keys have separate bits, so releasing one Shift leaves the other held. Keys
    // that are not modifiers return the state unchanged.
    Uint16 bit = 0;
    switch (sc) {
    case SDL_SCANCODE_LCTRL: bit = KMOD_LCTRL; break;
    case SDL_SCANCODE_RCTRL: bit = KMOD_RCTRL; break;
    case SDL_SCANCODE_LSHIFT: bit = KMOD_LSHIFT; break;
    case SDL_SCANCODE_RSHIFT: bit = KMOD_RSHIFT; break;
    case SDL_SCANCODE_LALT: bit = KMOD_LALT; break;
    case SDL_SCANCODE_RALT: bit = KMOD_RALT; break;
    default: return mods;
    }
    return down ? (Uint16)(mods | bit) : (Uint16)(mods & ~bit);
}

} // namespace

struct volp_input_script {
    std::vector<script_entry> entries;
    // Index of the first entry not played yet; everything before it is done.
    size_t next = 0;
    Uint16 mods = 0;
    int64_t late_ms = 0; // how long the "after" entries so far have waited
};

volp_input_script* volp_input_script_load(const char* path, int64_t origin_ms)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        volp_log("input-script: can't open '%s'\n", path);
        return nullptr;
    }
    volp_input_script* s = new volp_input_script;
    std::string line;
    int number = 0;
    int c;
    bool more = true;
    while (more) {
        c = fgetc(f);
        if (c != EOF && c != '\n') {
            // Guard against a file with no line ends at all.
            if (line.size() < 4096)
                line += (char)c;
            continue;
        }
        // End of file closes a line as well, so a last line without a line end is still read.
        more = c != EOF;
        // Blank and comment lines are counted too, so the number logged for a bad line matches the
        // file.
        number++;
        std::string t = trim(strip_comment(line));
        line.clear();
        if (t.empty() || t[0] == '#')
            continue;
        script_entry e{};
        if (parse_line(t, origin_ms, &e)) {
            e.line = t;
            if (e.kind == ENTRY_AFTER)
                volp_log_watch(e.text.c_str());
            s->entries.push_back(std::move(e));
        }
        else
            volp_log("input-script: line %d not understood\n", number);
    }
    fclose(f);
    // Stable, so entries with equal times keep their file order; otherwise a press and release
    // written at the same time could swap.
    std::stable_sort(s->entries.begin(), s->entries.end(),
                     [](const script_entry& a, const script_entry& b) { return a.at_ms < b.at_ms; });
    volp_log("input-script: %d events from '%s'\n", (int)s->entries.size(), path);
    return s;
}

void volp_input_script_free(volp_input_script* s)
{
    // Null is fine here, as delete ignores it.
    delete s;
}

int volp_input_script_pump(volp_window* w, volp_input_script* s, int64_t now_ms)
{
    // Entries are in time order and share one delay, so the first that is not due ends the pass.
    // Several may be played in one call if the pump comes late.
    while (s->next < s->entries.size() && s->entries[s->next].at_ms + s->late_ms <= now_ms) {
        const script_entry& e = s->entries[s->next];
        // Held until the log has shown the text; what follows keeps its
        // spacing from here.
        if (e.kind == ENTRY_AFTER) {
            // The cursor has not moved yet, so the next pump tests this same entry again.
            if (!volp_log_seen(e.text.c_str()))
                break;
            // Replaced, not added to, because at_ms is the undelayed time and the difference is
            // already the total. An entry for 3000 released at 5000 gives 2000, so one written for
            // 4000 plays at 6000. The loop condition ensures the delay never shrinks.
            s->late_ms = now_ms - e.at_ms;
        }
        s->next++;
        // A test reads from the log what the program had done by then.
        volp_log("input-script: %s\n", e.line.c_str());
        // The stamp is the scheduled time, not the pump's. 1250 ms becomes 1 s and 250000 us.
        const int64_t at = e.at_ms + s->late_ms;
        int sec = (int)(at / 1000), us = (int)(at % 1000) * 1000;
        switch (e.kind) {
        case ENTRY_AFTER:
            break;
        case ENTRY_KEY: {
            SDL_Event ev{};
            ev.type = e.down ? SDL_KEYDOWN : SDL_KEYUP;
            ev.key.type = ev.type;
            ev.key.state = e.down ? SDL_PRESSED : SDL_RELEASED;
            ev.key.keysym.scancode = e.scancode;
            ev.key.keysym.sym = SDL_GetKeyFromScancode(e.scancode);
            // Updated before the event is filled in, so pressing Left Ctrl already carries its own
            // bit and releasing it no longer does.
            s->mods = update_mods(s->mods, e.scancode, e.down);
            ev.key.keysym.mod = s->mods;
            volp_translate_event(w, &ev, sec, us);
            break;
        }
        case ENTRY_TEXT:
            volp_push_text(w, e.text.c_str(), sec, us);
            break;
        case ENTRY_CODE:
            // Goes straight to the ring, without the translation that key and wheel entries pass
            // through.
            volp_event_push(w, e.code, e.down, sec, us);
            break;
        case ENTRY_POINTER:
            // As a real move does: the position the cursor device reads, and
            // a motion event for the mouse device.
            if (w->sdl)
                SDL_WarpMouseInWindow(w->sdl, e.x, e.y);
            break;
        case ENTRY_WHEEL: {
            SDL_Event ev{};
            ev.type = SDL_MOUSEWHEEL;
            ev.wheel.type = SDL_MOUSEWHEEL;
            ev.wheel.y = e.y;
            ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            volp_translate_event(w, &ev, sec, us);
            break;
        }
        }
    }
    // Still 1 while a waiting entry holds the script, even if its text never appears.
    return s->next < s->entries.size();
}
