/*
 * Loads the track's course from a text file into the one shared track_gates, writes it back in the
 * same section order, and answers which checkpoint a race gate number stands for. A load first
 * frees the old course, then reads start positions straight into the shared state, while
 * checkpoints and laps wait in local buffers and are handed over only when all of them are there.
 * During that hand-over the lap entries are brought into range, and the later lookups and layout
 * checks index the checkpoints on the strength of that. The scanning helpers work through a
 * file-wide pointer that is set only while a load runs.
 */
#include "track/timing_gates.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "foundation/byte_source.h"
#include "foundation/data_file.h"
#include "foundation/msg_ring.h"
#include "foundation/util_alloc.h"
#include "foundation/util_array.h"
#include "platform/volp_log.h"
#include "track/scenery.h"
#include "track/track_debug.h"
#include "track/track_file_util.h"
#include "track/track_folder.h"

track_gates_state track_gates;

static const double PI = 3.14159265358979323846;

// The slot must be zeroed or hold a samples pointer that may be freed, since the old pointer goes
// straight to free. A null one is fine there.
void track_line_reset(autopilot_line* line)
{
    free(line->samples);
    line->samples = nullptr;
    line->sample_count = 0;
    line->time1 = line->time2 = line->min1 = line->min2 = 1000000;
    line->tested = line->sum1 = line->sum2 = line->stalls = 0;
    line->id = 0;
}

// Works on a state that was never filled too, because the global starts as zeros and free accepts
// null.
void track_free_timing_gates(void)
{
    track_gates_state& t = track_gates;
    if (t.lines) {
        // The slot count comes from the same two counters that sized the table in keep_gates, so
        // they must stay unchanged while the table lives, and may be cleared only after this loop.
        const int slots = (t.first_counted + t.lap_counted) * TRACK_LINES_PER_SEGMENT;
        for (int i = 0; i < slots; i++)
            free(t.lines[i].samples);
        free(t.lines);
    }
    for (int v = 0; v < TRACK_BEST_LINE_VARIANTS; v++)
        free(t.best_lines[v]);
    free(t.checkpoints);
    free(t.sequence);
    // Clearing everything last leaves null pointers and zero counts, so a second call frees
    // nothing twice.
    memset(&t, 0, sizeof t);
}

// 2*pi*frac((a + pi) / (2*pi)) - pi for an angle outside [-pi, pi].
static float wrap_angle(float a)
{
    // An angle already in range comes back bit for bit, so loading and saving does not shift it by
    // rounding.
    if (a >= -PI && a <= PI)
        return a;
    // For 3.5 this gives about 1.057; the fraction 0.057 times 2*pi, less pi, is about -2.783,
    // which is 3.5 - 2*pi. Since floor rounds down, angles below -pi come out right as well.
    double t = ((double)a + PI) / (2 * PI);
    return (float)(2 * PI * (t - floor(t)) - PI);
}

namespace {

// The file as the scanner reads it, counting lines so that a warning can
// say where the text went wrong.
struct gates_source {
    // Must stay the first member: gates_source_read gets a pointer to it and casts that back to
    // the whole struct.
    byte_source src;
    data_file* file;
    int line;  // of the last byte read, from 1
};

int gates_source_read(byte_source* self)
{
    gates_source* g = (gates_source*)self;
    const int c = fs_getc(g->file);
    if (c == '\n')
        g->line++;
    return c;
}

gates_source* reading;     // the file being read
const char* reading_path;  // its name, for warnings

// Usable only while track_read_timing_gates has `reading` set. Like the scanf family it returns
// the number of places filled, which the callers compare with the full record.
int scan(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int r = scan_vformat(&reading->src, format, ap);
    va_end(ap);
    return r;
}

}  // namespace

// Reads integers of one lap section into `out`; returns how many were kept.
static int read_lap_entries(int* out, int* counted, const char* section)
{
    int n = 0, v, dropped = 0;
    // The first text that is not a number ends the section; that is normally the next heading,
    // which read_heading then picks up.
    while (scan("%d", &v) == 1) {
        // Surplus entries are still read, just not stored. Stopping here instead would leave
        // numbers where the next heading is expected.
        if (n == TRACK_MAX_LAP_ENTRIES) {
            dropped++;
            continue;
        }
        out[n++] = v;
        // Counts entries without the flag, negative ones included. keep_gates later turns a
        // negative entry into 0, which is also unflagged, so the count still fits the stored
        // sequence.
        if (v < TRACK_GATE_NO_SEGMENT)
            (*counted)++;
    }
    if (dropped)
        msg_printf("%s warning: %s holds more than %d gates, %d ignored", reading_path, section,
                   TRACK_MAX_LAP_ENTRIES, dropped);
    return n;
}

// Stores each position directly in track_gates, so the start positions stay even when the rest of
// the file gives no usable course.
static void read_start_gates(void)
{
    track_gates_state& t = track_gates;
    float x, y, z, a;
    int dropped = 0;
    while (scan(" [ %f %f %f ] %f ", &x, &y, &z, &a) == 4) {
        if (t.start_count == TRACK_MAX_START_GATES) {
            dropped++;
            continue;
        }
        // A gate at no real place would put its riders there too.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(a)) {
            // The number shown is the index the position would have had; a skipped record uses
            // none up, so the next good one takes it.
            msg_printf("%s warning: start position %d has a bad number, ignored", reading_path, t.start_count);
            continue;
        }
        // Has to follow the finite test: an infinite angle would come out of the wrapping as NaN.
        a = wrap_angle(a);
        const int i = t.start_count++;
        t.start_pos[i][0] = x;
        t.start_pos[i][1] = y;
        t.start_pos[i][2] = z;
        t.start_angle[i] = a;
        // The gate itself stands 3 ft ahead of the position.
        t.start_statue[i] = track_add_statue(x - 3.0f * sinf(a), y, z - 3.0f * cosf(a), a, "@startgate.qd",
                                             "@startgate.ppm", "@startgate.shp");
    }
    if (dropped)
        msg_printf("%s warning: more than %d start positions, %d ignored", reading_path,
                   TRACK_MAX_START_GATES, dropped);
}

// Reads checkpoint records; 0 when the array could not grow.
static int read_checkpoints(util_array* cps)
{
    checkpoint c;
    // The scan fills seven floats only, so this is what makes `due` start at 0 in every record.
    memset(&c, 0, sizeof c);
    int dropped = 0;
    // A record with fewer than seven numbers ends the loop and is not appended, even though it may
    // have overwritten part of `c`.
    while (scan("%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.centre[0], &c.centre[1],
                    &c.centre[2], &c.direction[0], &c.direction[1], &c.direction[2]) == 7) {
        if (cps->count == TRACK_MAX_CHECKPOINTS) {
            dropped++;
            continue;
        }
        if (!util_array_append(cps, &c))
            return 0;
    }
    if (dropped)
        msg_printf("%s warning: more than %d checkpoints, %d ignored", reading_path,
                   TRACK_MAX_CHECKPOINTS, dropped);
    return 1;
}

// Takes over `cps`, which track_free_timing_gates later releases with free. Needs at least one
// checkpoint, since the clamp below would give -1 for none, and needs Fc and Lc to be the
// unflagged entries of the two laps.
static void keep_gates(checkpoint* cps, int count, const int* first, int F, const int* lap, int L,
                       int Fc, int Lc)
{
    track_gates_state& t = track_gates;
    int* seq = (int*)util_xmalloc(sizeof(int) * (size_t)(F + L));
    memcpy(seq, first, sizeof(int) * (size_t)F);
    memcpy(seq + F, lap, sizeof(int) * (size_t)L);
    for (int i = 0; i < F + L; i++) {
        const int e = seq[i];
        const int flag = e >= TRACK_GATE_NO_SEGMENT ? TRACK_GATE_NO_SEGMENT : 0;
        // With 12 checkpoints, entry 100015 splits into the flag and 15, which is clamped to 11
        // and stored as 100011 with a warning. Entry -2 keeps its sign here so that the warning
        // can show it, and is stored as 0.
        const int c = e < 0 ? e : e % TRACK_GATE_NO_SEGMENT;
        const int kept = c < 0 ? 0 : (c < count - 1 ? c : count - 1);
        // Read as the nearest checkpoint there is; the maker hears which.
        if (kept != c)
            msg_printf("%s warning: %s entry %d names checkpoint %d, which does not exist (checkpoints 0 to %d); "
                       "read as checkpoint %d",
                       reading_path, i < F ? "firstlap" : "normallap", i < F ? i : i - F, c, count - 1, kept);
        // From here on every entry is a valid checkpoint index, with or without the flag added.
        // Code that indexes the checkpoints by it makes no check of its own.
        seq[i] = e < 0 ? 0 : flag + kept;
    }
    // Only unflagged entries get a row: a first lap with 2 of them and a normal lap with 4 give 6
    // rows, or 270 line slots.
    const int rows = Fc + Lc;
    // The zeroed memory matters, because track_line_reset frees each slot's samples pointer in the
    // loop below.
    t.lines = (autopilot_line*)util_xcalloc((size_t)rows * TRACK_LINES_PER_SEGMENT,
                                            sizeof(autopilot_line));
    for (int i = 0; i < rows * TRACK_LINES_PER_SEGMENT; i++) {
        // Set here because track_line_reset leaves this field alone.
        t.lines[i].last_picked = -1000000;
        track_line_reset(&t.lines[i]);
    }
    for (int v = 0; v < TRACK_BEST_LINE_VARIANTS; v++)
        t.best_lines[v] = (int*)util_xcalloc((size_t)rows, sizeof(int));
    t.checkpoints = cps;
    t.checkpoint_count = count;
    t.sequence = seq;
    t.first_count = F;
    t.lap_count = L;
    t.first_counted = Fc;
    t.lap_counted = Lc;
    t.next_line_id = 0;
    if (track_debug_level >= 1)
        volp_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", count, F, L);
}

// The next word, where a heading may stand; "" at the end of the file.
static void read_heading(char heading[81], int* line)
{
    scan(" ");
    // The blanks are behind: the word begins on the line counted so far.
    *line = reading->line;
    // The width of 80 leaves room for the closing NUL in the 81-byte buffer.
    if (scan("%80s", heading) != 1)
        heading[0] = 0;
}

// Text where the section's records or the next heading belong ends the
// reading: say where, and what was wanted there.
static void stray_text(const char* heading, int line, const char* wanted)
{
    msg_printf("%s warning: line %d: '%.80s' where %s belongs; the rest of the file is not read", reading_path,
               line, heading, wanted);
}

// Sections must come in a fixed order: optional start positions, checkpoints, first lap, normal
// lap. Each section reader stops at text it cannot use, and the word found there decides whether
// the next section follows or the reading ends.
static void read_gates_file(void)
{
    char heading[81] = "";
    int line = 1;
    read_heading(heading, &line);
    if (strcmp(heading, "startinggate:") == 0) {
        read_start_gates();
        read_heading(heading, &line);
    }
    if (strcmp(heading, "checkpoints:") != 0) {
        // An empty heading means the file has ended, which is no reason for a warning: a file with
        // start positions alone is accepted quietly.
        if (heading[0]) {
            char wanted[64];
            // After 5 good start positions the text asks for "start position 5 or 'checkpoints:'".
            // The other format has no place for the number, and snprintf ignores the extra
            // argument.
            snprintf(wanted, sizeof wanted, track_gates.start_count ? "start position %d or 'checkpoints:'"
                                                                    : "'startinggate:' or 'checkpoints:'",
                     track_gates.start_count);
            stray_text(heading, line, wanted);
        }
        return;
    }

    util_array cps;
    util_array_init(&cps, (int)sizeof(checkpoint));
    int first[TRACK_MAX_LAP_ENTRIES], lap[TRACK_MAX_LAP_ENTRIES];
    int F = 0, L = 0, Fc = 0, Lc = 0;
    int stray = 0;
    const int grown = read_checkpoints(&cps);
    if (grown) {
        read_heading(heading, &line);
        if (strcmp(heading, "firstlap:") == 0) {
            F = read_lap_entries(first, &Fc, "firstlap");
            read_heading(heading, &line);
            if (strcmp(heading, "normallap:") == 0) {
                L = read_lap_entries(lap, &Lc, "normallap");
                read_heading(heading, &line);
                // Text after the last lap is reported, but the course is still kept, as the test
                // further down does not look at `stray`.
                if (heading[0]) {
                    stray_text(heading, line, "a checkpoint number of the normal lap");
                    stray = 1;
                }
            } else if (heading[0]) {
                stray_text(heading, line, "a checkpoint number of the first lap or 'normallap:'");
                stray = 1;
            }
        } else if (heading[0]) {
            char wanted[64];
            snprintf(wanted, sizeof wanted, "checkpoint %d or 'firstlap:'", cps.count);
            stray_text(heading, line, wanted);
            stray = 1;
        }
    }

    // Each lap needs an entry, and an unflagged one at that, so both laps have at least one row in
    // the line tables.
    if (grown && cps.count > 0 && F && L && Fc && Lc) {
        keep_gates((checkpoint*)cps.data, cps.count, first, F, lap, L, Fc, Lc);
        return;
    }
    // Reached only when the array was not handed to keep_gates, so it is released here.
    util_array_free(&cps);
    if (stray)
        msg_printf("%s warning: no whole course (checkpoints, a first lap and a normal lap) was read: the track "
                   "has no timing gates",
                   reading_path);
}

void track_read_timing_gates(const char* path)
{
    // Comes before the open, so a missing file leaves the track without gates instead of with
    // those of the previous track.
    track_free_timing_gates();
    data_file* f = fs_open(path, "rb");
    if (!f)
        return;
    gates_source source = {{gates_source_read, 0, -1}, f, 1};
    reading = &source;
    reading_path = path;
    read_gates_file();
    // The source lives on this function's stack, so the pointer to it must not outlast the call.
    reading = nullptr;
    reading_path = nullptr;
    fs_close(f);
}

// Writes the sections in the order read_gates_file expects and leaves out empty ones, headings
// included. After a failed write it carries on, and the result stays 0.
int track_write_timing_gates_into(data_file* f)
{
    int ok = 1;
    // Every write counts: one lost line is a different course.
    auto out = [&](int r) { ok &= r >= 0; };
    const track_gates_state& t = track_gates;
    if (t.start_count > 0) {
        out(fs_printf(f, "startinggate:\n"));
        for (int i = 0; i < t.start_count; i++) {
            out(fs_printf(f, "[%f %f %f]", t.start_pos[i][0], t.start_pos[i][1], t.start_pos[i][2]));
            out(fs_printf(f, " %f\n", t.start_angle[i]));
        }
    }
    if (t.checkpoint_count > 0) {
        out(fs_printf(f, "checkpoints:\n"));
        for (int i = 0; i < t.checkpoint_count; i++) {
            const checkpoint& c = t.checkpoints[i];
            out(fs_printf(f, "%f ", c.radius));
            out(fs_printf(f, "[%f %f %f]", c.centre[0], c.centre[1], c.centre[2]));
            out(fs_printf(f, " "));
            out(fs_printf(f, "[%f %f %f]", c.direction[0], c.direction[1], c.direction[2]));
            out(fs_printf(f, "\n"));
        }
    }
    if (t.first_count > 0) {
        out(fs_printf(f, "firstlap:\n"));
        // Entries go out with their flag still added, so reading them back restores the same rows.
        for (int i = 0; i < t.first_count; i++)
            out(fs_printf(f, "%d ", t.sequence[i]));
        out(fs_printf(f, "\n"));
    }
    if (t.lap_count > 0) {
        out(fs_printf(f, "normallap:\n"));
        for (int i = 0; i < t.lap_count; i++)
            out(fs_printf(f, "%d ", t.sequence[t.first_count + i]));
        out(fs_printf(f, "\n"));
    }
    return ok;
}

// The accepted area is a half disc. For centre (100, 100), radius 20 and direction (0, 1) in x and
// z, the point (110, 105) passes with 125 <= 400 and a product of 5, while (110, 95) gives -5 and
// does not. Only the sign of the product counts, so the direction may have any length.
int track_checkpoint_passed(const checkpoint* c, float x, float y, float z)
{
    (void)y;
    const float dx = x - c->centre[0], dz = z - c->centre[2];
    return dx * dx + dz * dz <= c->radius * c->radius &&
           dx * c->direction[0] + dz * c->direction[2] >= 0;
}

// With 3 first-lap and 4 normal-lap entries, gate 9 gives index 3 + (9 - 3) % 4 = 5. Negative
// gates read as gate 0.
int track_sequence_entry(const int* sequence, int first_count, int lap_count, int gate)
{
    // Also keeps the modulo below from dividing by zero.
    if (!sequence || first_count <= 0 || lap_count <= 0)
        return 0;
    if (gate < first_count)
        return sequence[gate < 0 ? 0 : gate];
    return sequence[first_count + (gate - first_count) % lap_count];
}

int track_sequence_checkpoint(const int* sequence, int first_count, int lap_count, int gate)
{
    const int e = track_sequence_entry(sequence, first_count, lap_count, gate);
    // One subtraction is enough for sequences built by keep_gates, which adds the flag at most
    // once.
    return e >= TRACK_GATE_NO_SEGMENT ? e - TRACK_GATE_NO_SEGMENT : e;
}

int track_gate_entry(int gate)
{
    const track_gates_state& t = track_gates;
    return track_sequence_entry(t.sequence, t.first_count, t.lap_count, gate);
}

int track_gate_checkpoint(int gate)
{
    const track_gates_state& t = track_gates;
    return track_sequence_checkpoint(t.sequence, t.first_count, t.lap_count, gate);
}

// With 3 first-lap and 4 normal-lap gates, gates 2, 6 and 10 close a lap, as r is then 0, 4 and 8.
int track_gate_closes_lap(int gate)
{
    const track_gates_state& t = track_gates;
    const int r = gate + 1 - t.first_count;
    // The r >= 0 test is needed because a negative multiple also leaves no remainder: with 5
    // first-lap and 4 normal-lap gates, gate 0 gives r = -4.
    return t.lap_count > 0 && r >= 0 && r % t.lap_count == 0;
}

// A point on the passing side of checkpoint a that passes b too, sampled
// over a's half disc; false when there is none.
static bool circles_meet(const checkpoint& a, const checkpoint& b, float* x, float* z)
{
    float dx = a.direction[0], dz = a.direction[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    // Unit length makes the samples below lie at distance r from the centre. A zero direction
    // stays zero, and every sample then falls on the centre itself.
    if (len > 0) {
        dx /= len;
        dz /= len;
    }
    // Ring 0 is the centre and ring 8 the rim, so the edge of the half disc is tested too.
    for (int ring = 0; ring <= 8; ring++) {
        const float r = a.radius * (float)ring / 8;
        for (int k = 0; k <= 24; k++) {
            // Runs from -pi/2 to pi/2 in steps of 7.5 degrees; k = 12 points straight along the
            // direction.
            const float t = (float)(PI * (k / 24.0 - 0.5));
            const float px = a.centre[0] + r * (std::cos(t) * dx - std::sin(t) * dz);
            const float pz = a.centre[2] + r * (std::cos(t) * dz + std::sin(t) * dx);
            if (track_checkpoint_passed(&b, px, 0, pz)) {
                *x = px;
                *z = pz;
                return true;
            }
        }
    }
    return false;
}

std::vector<std::string> track_lap_layout_faults(void)
{
    std::vector<std::string> out;
    const track_gates_state& t = track_gates;
    if (t.checkpoint_count <= 0 || !t.sequence)
        return out;
    char text[256];
    int distinct = 0;
    // Compares checkpoint indices, not raw entries, so 3 and 100003 count as the same place. A lap
    // of one gate never finds a difference.
    for (int k = 0; k < t.lap_count; k++)
        if (track_gate_checkpoint(t.first_count + k) != track_gate_checkpoint(t.first_count))
            distinct = 1;
    // Returns at once, since the pair check below would only report the same checkpoint again.
    if (!distinct) {
        snprintf(text, sizeof text,
                 "the normal lap passes only checkpoint %d: a rider standing in it completes a lap every tick; "
                 "a lap needs two gates or more",
                 track_gate_checkpoint(t.first_count));
        out.push_back(text);
        return out;
    }
    // Gates in a row: through the first lap, into the normal lap and round it.
    std::vector<std::pair<int, int>> seen;
    // The last step pairs the final gate with gate F + L, which wraps to the start of the normal
    // lap. With 3 and 4 entries that is gates 6 and 7, where gate 7 reads entry 3 again.
    for (int g = 0; g < t.first_count + t.lap_count; g++) {
        const int a = track_gate_checkpoint(g), b = track_gate_checkpoint(g + 1);
        bool again = false;
        // Pairs are compared in order, so a repeated pair is reported once, but a later b to a is
        // looked at separately from a to b.
        for (const auto& p : seen)
            again = again || (p.first == a && p.second == b);
        if (again)
            continue;
        seen.push_back({a, b});
        // Filled only when circles_meet returns true, and read only in that branch. It is tried
        // both ways round because each call samples just the first checkpoint's half disc.
        float x, z;
        if (a == b) {
            snprintf(text, sizeof text, "gates %d and %d are both checkpoint %d: a rider standing in it takes both",
                     g, g + 1, a);
            out.push_back(text);
        } else if (circles_meet(t.checkpoints[a], t.checkpoints[b], &x, &z) ||
                   circles_meet(t.checkpoints[b], t.checkpoints[a], &x, &z)) {
            snprintf(text, sizeof text,
                     "checkpoints %d and %d follow each other and meet at (%.0f, %.0f): a rider standing there "
                     "takes both; move them apart",
                     a, b, x, z);
            out.push_back(text);
        }
    }
    return out;
}

std::vector<std::string> track_gates_off_ground(float extent)
{
    std::vector<std::string> out;
    const track_gates_state& t = track_gates;
    char text[256];
    // Written as "not inside" so that a NaN coordinate, which fails every comparison, counts as
    // outside. The edges 0 and extent count as inside.
    auto outside = [extent](float x, float z) { return !(x >= 0 && x <= extent && z >= 0 && z <= extent); };
    for (int i = 0; i < t.start_count; i++)
        if (outside(t.start_pos[i][0], t.start_pos[i][2])) {
            snprintf(text, sizeof text, "start position %d at (%.0f, %.0f) lies outside the ground (0 to %.0f ft)", i,
                     (double)t.start_pos[i][0], (double)t.start_pos[i][2], (double)extent);
            out.push_back(text);
        }
    for (int i = 0; i < t.checkpoint_count; i++)
        if (outside(t.checkpoints[i].centre[0], t.checkpoints[i].centre[2])) {
            snprintf(text, sizeof text, "checkpoint %d at (%.0f, %.0f) lies outside the ground (0 to %.0f ft)", i,
                     (double)t.checkpoints[i].centre[0], (double)t.checkpoints[i].centre[2], (double)extent);
            out.push_back(text);
        }
    return out;
}
