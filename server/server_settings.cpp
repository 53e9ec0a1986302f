// The server's options and its settings file: the same key=value lines as
// the game's own settings file, one option a line.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/server.h"

namespace {

// Takes the number only if the whole text is one: "20x" leaves end at the x and is refused. On
// refusal out keeps its old value, so a bad line cannot disturb a number already set.
int read_int(const std::string& v, int lo, int hi, int* out)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    const long n = strtol(v.c_str(), &end, 10);
    // For empty text strtol gives 0 with end at the terminator, which would pass as a real 0
    // without the empty check. The range is tested on the long, before the cast to int can cut it.
    if (v.empty() || *end || errno || n < lo || n > hi)
        return 0;
    *out = (int)n;
    return 1;
}

int read_real(const std::string& v, double lo, double hi, double* out)
{
    char* end = nullptr;
    const double x = strtod(v.c_str(), &end);
    // strtod also reads "nan" and "inf". A nan is neither below lo nor above hi, so the range test
    // alone would let it through.
    if (v.empty() || *end || !std::isfinite(x) || x < lo || x > hi)
        return 0;
    *out = x;
    return 1;
}

int read_flag(const std::string& v, int* out)
{
    if (v == "1" || v == "yes" || v == "on" || v == "true")
        *out = 1;
    else if (v == "0" || v == "no" || v == "off" || v == "false")
        *out = 0;
    else
        return 0;
    return 1;
}

// Line ends are cut at the back because fgets keeps the newline, and a file opened as binary may
// keep a carriage return before it.
std::string trim(const std::string& t)
{
    size_t a = 0, b = t.size();
    while (a < b && (t[a] == ' ' || t[a] == '\t'))
        a++;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t' || t[b - 1] == '\r' || t[b - 1] == '\n'))
        b--;
    return t.substr(a, b - a);
}

// A whole file's first line, without its line end; 0 when it cannot be read.
int read_first_line(const std::string& path, std::string* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    char line[512] = {};
    // An empty file fails here, while a blank first line succeeds and gives an empty string.
    const int ok = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!ok)
        return 0;
    *out = trim(line);
    return 1;
}

} // namespace

// Numbers and flags are stored only once they pass, but track, rotation, bind and log_dir are
// stored before their check, so a 0 return can leave those changed.
int server_set(server_settings* s, const std::string& key, const std::string& value, std::string* error)
{
    double x = 0;
    int ok = 1;
    if (key == "track") {
        // A track is a rotation of one, so whichever of track and rotation is set later replaces
        // the other.
        s->tracks.assign(1, value);
        ok = !value.empty();
    } else if (key == "rotation") {
        // Track folders separated by commas or blanks.
        s->tracks.clear();
        std::string word;
        // The added comma ends the last word. With "a, b" the first comma stores a, the blank
        // finds no word, and the added comma stores b.
        for (char ch : value + ",") {
            if (ch == ',' || ch == ' ' || ch == '\t') {
                if (!word.empty())
                    s->tracks.push_back(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        ok = !s->tracks.empty();
    } else if (key == "port") {
        ok = read_int(value, 0, 65535, &s->port);
    } else if (key == "bind") {
        s->bind = value;
        ok = !value.empty();
    } else if (key == "laps") {
        ok = read_int(value, 0, 100, &s->laps);
    } else if (key == "time") {
        ok = read_real(value, 0, 600, &s->minutes);
    } else if (key == "riders") {
        ok = read_int(value, 1, NET_SLOTS, &s->max_riders);
    } else if (key == "arcade") {
        ok = read_flag(value, &s->arcade);
    } else if (key == "off_course_scale" && (ok = read_real(value, 0, 1000, &x))) {
        s->off_course_scale = (float)x;
    } else if (key == "off_course_bias" && (ok = read_real(value, -1000, 1000, &x))) {
        s->off_course_bias = (float)x;
    } else if (key == "off_course_scale" || key == "off_course_bias") {
        // Reached when the number was refused in the two branches above; without this branch the
        // key would be reported as unknown.
        ok = 0;
    } else if (key == "password_file") {
        ok = read_first_line(value, &s->password);
        if (!ok && error)
            *error = "cannot read the password file";
        // Returns early so that the general message at the end does not replace the one about the
        // file.
        if (!ok)
            return 0;
    } else if (key == "motd") {
        s->motd = value;
    } else if (key == "warmup") {
        ok = read_real(value, 1, 600, &s->warmup);
    } else if (key == "pause") {
        ok = read_real(value, 0, 600, &s->pause);
    } else if (key == "finish_wait") {
        ok = read_real(value, 0, 3600, &s->finish_wait);
    } else if (key == "timeout") {
        ok = read_real(value, 0.5, 600, &s->timeout);
    } else if (key == "log_dir") {
        s->log_dir = value;
        ok = !value.empty();
    } else if (key == "password") {
        if (error)
            *error = "a password is read from password_file or RUTVANE_SERVER_PASSWORD only";
        return 0;
    } else {
        if (error)
            *error = "unknown setting '" + key + "'";
        return 0;
    }
    if (!ok && error)
        *error = "bad value for '" + key + "'";
    return ok;
}

// Stops at the first bad line, with the settings of the lines before it already applied. The error
// reads like "path:3: bad value for 'laps'".
int server_read_settings_file(server_settings* s, const char* path, std::string* error)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        if (error)
            *error = std::string("cannot open ") + path;
        return 0;
    }
    char line[1024];
    int number = 0, ok = 1;
    while (ok && fgets(line, sizeof line, f)) {
        number++;
        const std::string t = trim(line);
        // A # starts a comment only as the first character after blanks; later in a line it
        // belongs to the value.
        if (t.empty() || t[0] == '#')
            continue;
        // The first = splits the line, so "motd = a=b" gives the value "a=b".
        const size_t eq = t.find('=');
        std::string why;
        if (eq == std::string::npos) {
            why = "no '=' in the line";
            ok = 0;
        } else {
            ok = server_set(s, trim(t.substr(0, eq)), trim(t.substr(eq + 1)), &why);
        }
        if (!ok && error)
            *error = std::string(path) + ":" + std::to_string(number) + ": " + why;
    }
    fclose(f);
    return ok;
}
