/*
 * Reads a text description of a track, one keyword line at a time, into a track_design, and turns
 * its course points into a closed centreline of samples 0.5 ft apart. design_load splits each line
 * into words, keeps it as a record of plain arguments and key=value pairs, and copies the settings
 * it knows into typed fields. Keywords it doesn't know stay as records for later readers, which is
 * how design_course_widths finds its "start" lines. The centreline is built last, once the points
 * are in, and the lookups by position and the course widths depend on its samples and length.
 */
#include "tools/track_design.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/trackgen_noise.h"

namespace {

// Splits a line into words; double quotes group blanks into one word (the
// quotes themselves are dropped).
std::vector<std::string> split_words(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    bool in_word = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                cur += c;
            continue;
        }
        // Only an unquoted # starts a comment, even in mid-word: ab#c gives the word ab.
        if (c == '#')
            break;
        if (c == '"') {
            quoted = true;
            // Set at the opening quote so that "" still yields an empty word, and name="a b" stays
            // one word.
            in_word = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (in_word)
                out.push_back(cur);
            cur.clear();
            in_word = false;
            continue;
        }
        cur += c;
        in_word = true;
    }
    if (in_word)
        out.push_back(cur);
    return out;
}

// Succeeds only if the whole text is one finite number, so "12ft" and "inf" fail. *v is left alone
// on failure, so a caller's earlier value survives.
bool to_float(const std::string& s, float* v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    double d = strtod(s.c_str(), &end);
    if (*end || !std::isfinite(d))
        return false;
    *v = (float)d;
    return true;
}

// Works on the raw line, not the split words, so quotes and # in a title or description are kept
// as written.
std::string rest_of(const std::string& line, const std::string& keyword)
{
    size_t at = line.find(keyword);
    if (at == std::string::npos)
        return "";
    at += keyword.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        at++;
    // With nothing after the keyword, the last non-blank character is the keyword's own end,
    // before at, and the result is empty.
    size_t end = line.find_last_not_of(" \t\r\n");
    if (end == std::string::npos || end < at)
        return "";
    return line.substr(at, end - at + 1);
}

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Closed uniform Catmull-Rom through the points, value component k.
float catmull(float p0, float p1, float p2, float p3, float t)
{
    // The curve gives p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slopes there. So the
    // course passes through its points.
    float t2 = t * t, t3 = t2 * t;
    return 0.5f * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                   (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
}

}  // namespace

// Rebuilds centreline and length from the points alone. With fewer than 3 points it leaves no
// samples and a length of 0.
void design_build_centreline(track_design* d)
{
    d->centreline.clear();
    d->length = 0;
    const auto& P = d->points;
    const int m = (int)P.size();
    if (m < 3)
        return;
    // Dense parameter samples first, then even arc-length spacing.
    const int per = 400;
    std::vector<float> xs, zs, ws, us;
    for (int i = 0; i < m; i++) {
        const auto& a = P[(i - 1 + m) % m];
        const auto& b = P[i];
        const auto& c = P[(i + 1) % m];
        const auto& e = P[(i + 2) % m];
        for (int k = 0; k < per; k++) {
            float t = (float)k / per;
            xs.push_back(catmull(a.x, b.x, c.x, e.x, t));
            zs.push_back(catmull(a.z, b.z, c.z, e.z, t));
            // Width: smooth but never overshooting the two widths around it.
            float st = t * t * (3 - 2 * t);
            ws.push_back(b.width + (c.width - b.width) * st);
            // u counts points along the course: 2.25 is a quarter of the curve parameter from
            // point 2 to point 3. design_position searches by it.
            us.push_back((float)i + t);
        }
    }
    const int count = (int)xs.size();
    // One entry more than the samples: the last adds the piece from the final sample back to the
    // first, so acc[count] is the full lap.
    std::vector<double> acc(count + 1, 0.0);
    for (int i = 0; i < count; i++) {
        int j = (i + 1) % count;
        acc[i + 1] = acc[i] + hypot(xs[j] - xs[i], zs[j] - zs[i]);
    }
    d->length = (float)acc[count];
    const double step = 0.5;
    int at = 0;
    // s only grows, so at never has to go back. The gap that closes the loop may be shorter than
    // the step: a 100.3 ft lap has 201 samples, the last at 100, and 0.3 ft left over.
    for (double s = 0; s < acc[count]; s += step) {
        while (at < count - 1 && acc[at + 1] < s)
            at++;
        int j = (at + 1) % count;
        // Coinciding samples have no length between them; dividing by 1 instead avoids a division
        // by zero.
        double f = (s - acc[at]) / (acc[at + 1] - acc[at] > 0 ? acc[at + 1] - acc[at] : 1);
        design_sample q;
        q.x = (float)(xs[at] + (xs[j] - xs[at]) * f);
        q.z = (float)(zs[at] + (zs[j] - zs[at]) * f);
        q.width = (float)(ws[at] + (ws[j] - ws[at]) * f);
        // On the closing piece us[j] is 0, which would make u run backwards. It heads for m
        // instead: with 4 points, from 3.9975 to 4.
        q.u = (float)(us[at] + (j == 0 ? (float)m - us[at] : us[j] - us[at]) * f);
        q.s = (float)s;
        q.tx = q.tz = q.curvature = 0;
        d->centreline.push_back(q);
    }
    const int k = (int)d->centreline.size();
    // The tangent is the direction from 4 samples behind to 4 ahead, about 4 ft, wrapping round
    // the seam. Positions must all be in place first.
    for (int i = 0; i < k; i++) {
        design_sample& q = d->centreline[i];
        const design_sample& a = d->centreline[(i - 4 + k) % k];
        const design_sample& b = d->centreline[(i + 4) % k];
        float dx = b.x - a.x, dz = b.z - a.z;
        float len = hypotf(dx, dz);
        q.tx = len > 0 ? dx / len : 1;
        q.tz = len > 0 ? dz / len : 0;
    }
    // Curvature from the turn of the tangent over 10 ft.
    for (int i = 0; i < k; i++) {
        // A pass of its own, because it reads tangents of samples further on.
        design_sample& q = d->centreline[i];
        const design_sample& a = d->centreline[(i - 10 + k) % k];
        const design_sample& b = d->centreline[(i + 10) % k];
        // Cross and dot of two unit tangents give the signed turn in radians, positive from +x
        // towards +z. On a 50 ft radius, 10 ft turns 0.2 rad, giving 0.02, or 1/50.
        float cross = a.tx * b.tz - a.tz * b.tx;
        float dot = a.tx * b.tx + a.tz * b.tz;
        q.curvature = atan2f(cross, dot) / 10.0f;
    }
}


// A missing key and a value that isn't a number both give the fallback, so a caller can't tell
// them apart.
float design_number(const design_record& r, const char* key, float fallback)
{
    auto it = r.named.find(key);
    float v;
    if (it == r.named.end() || !to_float(it->second, &v))
        return fallback;
    return v;
}

// Reads the first count comma-separated values and ignores further ones. On false, out may already
// hold the leading values: "1,2,x" has written two.
bool design_numbers(const design_record& r, const char* key, float* out, int count)
{
    auto it = r.named.find(key);
    if (it == r.named.end())
        return false;
    std::stringstream ss(it->second);
    std::string part;
    int n = 0;
    while (n < count && std::getline(ss, part, ','))
        if (!to_float(part, &out[n++]))
            return false;
    return n == count;
}

// Takes either a plain distance, passed on without a range check, or "p" and a point number:
// "p2.5" gives the s of the sample whose u is nearest 2.5.
bool design_position(const track_design& d, const std::string& text, float* s)
{
    if (!text.empty() && text[0] == 'p') {
        float u;
        if (!to_float(text.substr(1), &u) || d.centreline.empty())
            return false;
        float best = 1e30f;
        for (const design_sample& q : d.centreline) {
            float du = fabsf(q.u - u);
            if (du < best) {
                best = du;
                *s = q.s;
            }
        }
        return true;
    }
    return to_float(text, s);
}

std::vector<float> design_course_widths(const track_design& d)
{
    const std::vector<design_sample>& c = d.centreline;
    std::vector<float> width(c.size());
    for (size_t i = 0; i < c.size(); i++)
        width[i] = c[i].width;
    for (const design_record& r : d.records) {
        if (r.keyword != "start")
            continue;
        const float before = design_number(r, "before", 60), after = design_number(r, "after", 200);
        const float w = design_number(r, "width", 120), taper = design_number(r, "taper", 60);
        for (size_t i = 0; i < c.size(); i++) {
            const float s = c[i].s;
            // On a 1000 ft lap, s = 950 becomes -50, which lies within the default 60 ft before
            // the line and gets the full start width.
            const float rel = s > d.length / 2 ? s - d.length : s;  // signed distance from the gate line
            float win = 1;
            if (rel < -before)
                win = 1 - tg_smooth(clamp01((-before - rel) / taper));
            else if (rel > after)
                win = 1 - tg_smooth(clamp01((rel - after) / taper));
            // The start area can only widen the course, never narrow it. Several start records add
            // up, each working on the widths the one before left.
            const float want = width[i] + (w - width[i]) * win;
            if (want > width[i])
                width[i] = want;
        }
    }
    return width;
}

// Any s is wrapped into the lap, negative ones too: -3 on a 1000 ft lap becomes 997, index 1994.
// The centreline must not be empty, and the reference lasts only until it is rebuilt.
const design_sample& design_sample_at(const track_design& d, float s)
{
    const int k = (int)d.centreline.size();
    float L = d.length;
    float w = fmodf(s, L);
    if (w < 0)
        w += L;
    // The 0.5 must match the step in design_build_centreline. Near the lap's end rounding can
    // reach k, which the modulo turns into sample 0.
    int i = (int)lrintf(w / 0.5f);
    return d.centreline[((i % k) + k) % k];
}

// The first of several equal names wins; null means none. The pointer goes stale if materials
// grows.
const design_material* design_find_material(const track_design& d, const std::string& name)
{
    for (const design_material& m : d.materials)
        if (m.name == name)
            return &m;
    return nullptr;
}

// On false, *error names the path, line and reason, and *d may be partly filled. Lists are
// appended to, so d should start out fresh.
bool design_load(const char* path, track_design* d, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = std::string("can't open ") + path;
        return false;
    }
    std::string line;
    int number = 0;
    // Points into d->materials, which can't grow while a block is open: a "material" line inside a
    // block is taken as block text.
    design_material* block = nullptr;
    auto fail = [&](const std::string& what) {
        *error = std::string(path) + ":" + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        number++;
        std::vector<std::string> words = split_words(line);
        if (words.empty())
            continue;
        design_record r;
        r.keyword = words[0];
        r.line = number;
        for (size_t i = 1; i < words.size(); i++) {
            // Only the first = splits, so a=b=c gives a the value b=c. A word that starts with =
            // is a plain argument, and a repeated key keeps its last value.
            size_t eq = words[i].find('=');
            if (eq != std::string::npos && eq > 0)
                r.named[words[i].substr(0, eq)] = words[i].substr(eq + 1);
            else
                r.args.push_back(words[i]);
        }
        if (block) {
            if (r.keyword == "end") {
                block = nullptr;
            } else if (r.keyword == "colour" && r.args.size() == 3) {
                for (int c = 0; c < 3; c++)
                    block->colour[c] = atoi(r.args[c].c_str());
            } else {
                // Other block lines are kept as raw text, with quotes and trailing comments,
                // trimmed of blanks at the ends. A colour line without exactly three values lands
                // here too.
                std::string t = line.substr(line.find_first_not_of(" \t"));
                while (!t.empty() && (t.back() == '\r' || t.back() == ' '))
                    t.pop_back();
                block->lines.push_back(t);
            }
            // Block lines, "end" included, never reach d->records.
            continue;
        }
        const std::string& k = r.keyword;
        if (k == "title") {
            d->title = rest_of(line, "title");
        } else if (k == "desc") {
            d->desc.push_back(rest_of(line, "desc"));
        } else if (k == "grid") {
            // Checked before the conversion: a wild n is no int.
            const float n = design_number(r, "n", 8);
            d->cell = design_number(r, "cell", 2);
            if (!(n >= 7 && n <= 11) || !(d->cell > 0))
                return fail("grid needs 7 <= n <= 11 and cell > 0");
            d->n = (int)n;
        } else if (k == "tiles") {
            // The size of every tile texture the generator paints.
            const float size = design_number(r, "size", 128);
            // Only checked here; the size itself is kept in the record.
            if (!(size >= 16 && size <= 4096))
                return fail("tiles needs 16 <= size <= 4096");
        } else if (k == "seed" && !r.args.empty()) {
            d->seed = (unsigned)strtoul(r.args[0].c_str(), nullptr, 10);
        } else if (k == "light") {
            design_numbers(r, "sun", d->sun, 3);
            design_numbers(r, "color", d->sun_color, 3);
            design_numbers(r, "ambient", d->ambient, 3);
            // The sun direction is stored at unit length: 0,3,4 becomes 0,0.6,0.8.
            float len = sqrtf(d->sun[0] * d->sun[0] + d->sun[1] * d->sun[1] + d->sun[2] * d->sun[2]);
            if (!(len > 0))
                return fail("light sun must not be 0");
            for (float& v : d->sun)
                v /= len;
        } else if (k == "valley") {
            // Read into locals first, so a malformed pair leaves the valley's earlier values
            // whole.
            float c[2] = {0, 0}, st[2] = {1, 1};
            d->valley.on = true;
            if (design_numbers(r, "centre", c, 2)) {
                d->valley.cx = c[0];
                d->valley.cz = c[1];
            }
            if (design_numbers(r, "stretch", st, 2)) {
                d->valley.sx = st[0];
                d->valley.sz = st[1];
            }
            d->valley.floor = design_number(r, "floor", 0);
            d->valley.rim = design_number(r, "rim", 0);
            d->valley.inner = design_number(r, "inner", 0);
            d->valley.outer = design_number(r, "outer", 1);
            d->valley.noise = design_number(r, "noise", 0);
            d->valley.noise_scale = design_number(r, "noise_scale", 100);
            // inner=50 without an outer fails, as outer then falls back to 1.
            if (!(d->valley.outer > d->valley.inner))
                return fail("valley needs outer > inner");
        } else if (k == "course") {
            d->shoulder = design_number(r, "shoulder", d->shoulder);
        } else if (k == "base" && !r.args.empty()) {
            to_float(r.args[0], &d->base);
        } else if (k == "point") {
            track_design::point p;
            if (r.args.size() != 3 || !to_float(r.args[0], &p.x) || !to_float(r.args[1], &p.z) ||
                !to_float(r.args[2], &p.width) || !(p.width > 0))
                return fail("point needs X Z WIDTH");
            d->points.push_back(p);
        } else if (k == "material") {
            if (r.args.size() != 1)
                return fail("material needs a name");
            d->materials.push_back(design_material());
            block = &d->materials.back();
            block->name = r.args[0];
        }
        d->records.push_back(r);
    }
    if (block)
        return fail("material block without end");
    if (d->title.empty())
        return fail("no title");
    // No points at all is accepted and leaves an empty centreline; one or two can't form a loop.
    if (!d->points.empty() && d->points.size() < 3)
        return fail("a course needs at least 3 points");
    design_build_centreline(d);
    return true;
}
