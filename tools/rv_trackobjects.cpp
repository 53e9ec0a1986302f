// rv_trackobjects: makes a track folder's objects from its design.
//
//   rv_trackobjects DESIGN OBJECTS OUTPUT_FOLDER [--name NAME]
//
// DESIGN is the track design (the course); OBJECTS the design records of
// the track's objects (see data/tracks/hollowcrest.objects). The ground must
// already be in OUTPUT_FOLDER (rv_trackgen), reachable as the data name
// "@NAME" (run with RV_HOME at the folder above it): objects stand on it.
// Writes "timing_gates", "statues", "billboards", "flaggers", "lighting",
// "decals" and "map.png", with the marshal, sprite, decal and flare
// pictures they name. The same inputs always give the same files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/image.h"
#include "track/ground.h"
#include "track/timing_gates.h"
#include "tools/track_design.h"
#include "tools/trackgen_noise.h"
#include "tools/trackobjects_art.h"

namespace {

using trackart::canvas;
using trackart::marshal_pose;
using trackart::rgb;

// Single precision, like the angles and positions it is mixed with, so arithmetic on the two stays
// in float.
const float PI = 3.14159265358979f;

// A spot on the ground plane together with the course tangent there, so that whoever places
// something can also turn it to suit the riding direction. Height is left out; the output lines
// give it separately.
struct placed {
    float x, z;
    float tx, tz;  // riding direction there
};

// Holds the two parsed designs and builds each output file as a string before anything but
// pictures is written. The centreline must not be empty, the ground must be loaded and width must
// be filled before the other methods run; main and run see to this.
struct objects {
    track_design course;  // the centreline and features
    track_design items;   // the objects file's records
    std::string name;     // folder data name
    std::string out;      // real folder, ending "/"
    // Not owned: main loads this same ground before run and frees it afterwards. It is needed for
    // terrain heights and for extent, the world's side length.
    ground* g = current_ground;
    // Has one entry per centreline sample, in the same order. clearance, check_checkpoint and map
    // index both vectors with the same i, so the two must stay the same length.
    std::vector<float> width;  // course width per centreline sample (start area widened)
    // Counts complaints and failed writes. Any value above zero makes run return false and the
    // tool exit with 1, but work goes on after a complaint so that one run can report several.
    int problems = 0;
    // Names of the files that were written in full, relative to the output folder; main prints how
    // many there are.
    std::vector<std::string> written;

    // Text of the six output files, appended to record by record, so their line order follows the
    // order of the objects file.
    std::string timing, statues, billboards, flaggers, lighting, decals;

    // --- The course -------------------------------------------------------

    size_t index_at(float s) const
    {
        // The subtraction works only because the sample is bound by reference to an element of
        // course.centreline. Copying the sample into a local would make the index meaningless.
        const design_sample& q = design_sample_at(course, s);
        return (size_t)(&q - course.centreline.data());
    }

    // Distance from (x, z) to the nearest course edge (negative on it).
    float clearance(float x, float z) const
    {
        float best = 1e30f;
        const std::vector<design_sample>& c = course.centreline;
        // Every second sample is enough here and halves the work, since this runs for each
        // placement try. The half width is taken off before the minimum, so a wide start area can
        // be nearer than a narrower stretch whose centreline is closer. A point 9 from the centre
        // of a 12 wide course gives 3; one on the centreline gives about -6.
        for (size_t i = 0; i < c.size(); i += 2)
            best = std::fmin(best, std::hypot(x - c[i].x, z - c[i].z) - width[i] / 2);
        return best;
    }

    bool position(const design_record& r, const char* key, float* s) const
    {
        // False covers both an absent key and a value that design_position can't resolve, so
        // callers report the two cases alike.
        auto it = r.named.find(key);
        return it != r.named.end() && design_position(course, it->second, s);
    }

    // A point beside the course: along=S, side, offset.
    bool beside(const design_record& r, float s, placed* p)
    {
        // The tangent kept from this sample ends up in the result, so it stays the riding
        // direction even when the side is flipped below.
        const design_sample& q = design_sample_at(course, s);
        const std::string side = r.named.count("side") ? r.named.at("side") : "left";
        const float off = design_number(r, "offset", 0);
        // Left of the riding direction is (-tz, tx), as the ground has it.
        float nx = -q.tz, nz = q.tx;
        if (side == "right") {
            nx = -nx;
            nz = -nz;
        } else if (side == "inside" || side == "outside") {
            // Two samples 16 apart show which way the course bends: the change of tangent points
            // to the inside of the turn. Near the start line s - 8 is negative, and
            // design_sample_at is handed it as it is.
            const design_sample& a = design_sample_at(course, s - 8);
            const design_sample& b = design_sample_at(course, s + 8);
            float ix = b.tx - a.tx, iz = b.tz - a.tz;
            // The inside is where the tangent turns to.
            const float dot = ix * nx + iz * nz;
            // A positive dot means a left turn, where the left normal already points inside.
            // Heading (0, 1) has its left at (-1, 0); if the tangent changes by (0.1, 0), dot is
            // -0.1, so "inside" flips to (1, 0) and "outside" keeps the left. On a dead straight
            // stretch dot is 0, so "inside" means left and "outside" right.
            if ((dot < 0) == (side == "inside")) {
                nx = -nx;
                nz = -nz;
            }
        } else if (side != "left") {
            complain(r, "side must be left, right, inside or outside");
            return false;
        }
        *p = {q.x + nx * off, q.z + nz * off, q.tx, q.tz};
        return true;
    }

    // Resolves the two ways a record can give its place. A usable at= wins over x= and z=; a point
    // given by x and z has no course direction, so it gets the fixed direction (1, 0).
    bool where(const design_record& r, placed* p)
    {
        float s;
        if (position(r, "at", &s))
            return beside(r, s, p);
        if (r.named.count("x") && r.named.count("z")) {
            *p = {design_number(r, "x", 0), design_number(r, "z", 0), 1, 0};
            return true;
        }
        complain(r, "needs at= or x= and z=");
        return false;
    }

    // Reports a fault by the record's line in the objects file and counts it, which fails the run
    // at the end without stopping it now.
    void complain(const design_record& r, const char* what)
    {
        fprintf(stderr, "rv_trackobjects: line %d (%s): %s\n", r.line, r.keyword.c_str(), what);
        problems++;
    }

    // An empty value falls back just as an absent key does. The output lines are split by spaces,
    // so an empty word would shift the columns after it; "null" keeps the place filled.
    static std::string word(const design_record& r, const char* key, const char* fallback = "null")
    {
        auto it = r.named.find(key);
        return it == r.named.end() || it->second.empty() ? fallback : it->second;
    }

    float height(float x, float z) const { return terrain_height_at(g, x, z); }

    // Builds the name under which the game finds a file of this folder, as opposed to out + file,
    // which is the real path used for writing. Track "hill" and "map.png" give "@hill/map.png".
    std::string data_name(const std::string& file) const { return "@" + name + "/" + file; }

    // --- Pictures ---------------------------------------------------------

    bool write_png(const std::string& file, const canvas& cv, int channels = 4)
    {
        // The channel count must match in both calls: it sets how the canvas is packed and how the
        // writer reads the buffer.
        std::vector<unsigned char> px = cv.bytes(channels);
        const std::string path = out + file;
        if (!img_write_png(path.c_str(), px.data(), cv.w, cv.h, channels, 8, nullptr, 0)) {
            fprintf(stderr, "rv_trackobjects: can't write %s\n", path.c_str());
            problems++;
            return false;
        }
        written.push_back(file);
        return true;
    }

    // An animated texture of PNG frames "<base>-<k>.png", stepping every
    // `step` ticks, looping.
    void write_seq(const std::string& base, const std::vector<canvas>& frames, int step)
    {
        // For four frames and a step of 24 the text starts "ANIM1", "4 4 24 1" and "0 1 2 3",
        // followed by one PNG line per frame. The frame lines are added in the same order as the
        // indices, so index k means picture k.
        std::string text = "ANIM1\n" + std::to_string(frames.size()) + " " + std::to_string(frames.size()) + " " +
                           std::to_string(step) + " 1\n";
        for (size_t k = 0; k < frames.size(); k++)
            text += std::to_string(k) + " ";
        text += "\n";
        for (size_t k = 0; k < frames.size(); k++) {
            const std::string frame = base + "-" + std::to_string(k) + ".png";
            write_png(frame, frames[k]);
            text += "PNG " + data_name(frame) + "\n";
        }
        write_text(base + ".seq", text);
    }

    void write_text(const std::string& file, const std::string& text)
    {
        const std::string path = out + file;
        // Binary mode keeps the line ends as they are on every platform, so the same inputs give
        // the same bytes.
        FILE* f = fopen(path.c_str(), "wb");
        // The result of fclose counts too, because buffered data may reach the disk only then and
        // a full disk would otherwise go unnoticed.
        if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
            fprintf(stderr, "rv_trackobjects: can't write %s\n", path.c_str());
            problems++;
            return;
        }
        written.push_back(file);
    }

    // --- Timing gates -----------------------------------------------------

    void gates()
    {
        // Builds the whole timing_gates text. Gates and checkpoints are gathered first, since the
        // lap lists name checkpoints by number and can stand anywhere in the objects file.
        std::string starts, cps;
        std::vector<const design_record*> checkpoints;
        std::vector<std::string> first, lap;
        for (const design_record& r : items.records) {
            if (r.keyword == "startgate") {
                float s = 0;
                position(r, "at", &s);
                const int n = (int)design_number(r, "count", 40);
                const float spacing = design_number(r, "spacing", 3);
                const design_sample& q = design_sample_at(course, s);
                // Riders face along the course: forward is (-sin a, -cos a).
                const float a = std::atan2(-q.tx, -q.tz);
                for (int i = 0; i < n; i++) {
                    // Centres the row on the centreline. With 40 gates spaced 3 apart the offsets
                    // run from -58.5 to 58.5, and as positive is left of the riding direction,
                    // gate 0 is the rightmost.
                    const float off = ((float)i - (float)(n - 1) / 2) * spacing;
                    char line[128];
                    snprintf(line, sizeof line, "[%f %f %f] %f\n", q.x - q.tz * off, 0.0, q.z + q.tx * off, a);
                    starts += line;
                }
            } else if (r.keyword == "checkpoint") {
                // A checkpoint's number is its place among the checkpoint records, counted from 0.
                // Reordering those records in the objects file changes what the lap lists refer
                // to. The pointers stay good because items is not changed afterwards.
                checkpoints.push_back(&r);
            } else if (r.keyword == "firstlap") {
                // A later firstlap or normallap record replaces an earlier one; they are not
                // joined.
                first = r.args;
            } else if (r.keyword == "normallap") {
                lap = r.args;
            }
        }
        // Runs parallel to checkpoints, so one number from a lap list indexes both.
        std::vector<design_sample> centres(checkpoints.size());
        for (size_t k = 0; k < checkpoints.size(); k++) {
            const design_record& r = *checkpoints[k];
            float s;
            if (!position(r, "at", &s)) {
                complain(r, "needs at=");
                continue;
            }
            centres[k] = design_sample_at(course, s);
            const float radius = design_number(r, "radius", 20);
            const design_sample& q = design_sample_at(course, s);
            check_checkpoint(r, q, radius);
            char line[192];
            // Writes the radius, the point on the ground and then the riding direction as a level
            // vector. Unlike the start gates, the point carries the real terrain height.
            snprintf(line, sizeof line, "%f [%f %f %f] [%f %f %f]\n", radius, q.x, height(q.x, q.z), q.z, q.tx, 0.0,
                     q.tz);
            cps += line;
        }
        for (const std::vector<std::string>* list : {&first, &lap})
            for (const std::string& e : *list) {
                // Only the last five digits name the checkpoint, so 100003 means checkpoint 3. The
                // full entry is still what goes into the file below.
                const int v = atoi(e.c_str()) % 100000;
                if (v < 0 || v >= (int)checkpoints.size()) {
                    fprintf(stderr, "rv_trackobjects: lap entry %s names no checkpoint\n", e.c_str());
                    problems++;
                }
            }
        // Lap order: the first lap, then the normal lap, and round again.
        std::vector<int> order;
        // The normal lap goes in twice so that the step from its last checkpoint back to its first
        // is covered. With both lists 0 1 2 the order is 0 1 2 0 1 2 0 1 2, which contains the
        // pairs 0-1, 1-2 and 2-0.
        for (const std::vector<std::string>* list : {&first, &lap, &lap})
            for (const std::string& e : *list)
                order.push_back(atoi(e.c_str()) % 100000);
        std::vector<std::pair<int, int>> checked;
        // Written as i + 1 < size because size() - 1 would wrap to a huge number when both lists
        // are empty.
        for (size_t i = 0; i + 1 < order.size(); i++) {
            const std::pair<int, int> ab(order[i], order[i + 1]);
            const int a = ab.first, b = ab.second;
            // Numbers out of range were already reported above and must not index centres. A pair
            // met before is skipped so that repeated laps don't repeat the same complaint; 1-2 and
            // 2-1 count as different pairs.
            if (a < 0 || b < 0 || a >= (int)centres.size() || b >= (int)centres.size() || a == b ||
                std::find(checked.begin(), checked.end(), ab) != checked.end())
                continue;
            checked.push_back(ab);
            check_no_cut(*checkpoints[b], centres[a], centres[b], a, b);
        }
        timing = "startinggate:\n" + starts + "checkpoints:\n" + cps + "firstlap:\n";
        for (const std::string& e : first)
            timing += e + " ";
        timing += "\nnormallap:\n";
        for (const std::string& e : lap)
            timing += e + " ";
        timing += "\n";
    }

    // Riders may leave the course: the straight way from one checkpoint to
    // the next must stay on it (a rider may run wide onto the shoulder),
    // or cutting across the infield saves time.
    void check_no_cut(const design_record& r, const design_sample& a, const design_sample& b, int from, int to)
    {
        const float len = std::hypot(b.x - a.x, b.z - a.z);
        const float allowance = 6.0f;
        for (float t = 0; t <= len; t += 2.0f) {
            const float x = a.x + (b.x - a.x) * t / len, z = a.z + (b.z - a.z) * t / len;
            if (clearance(x, z) > allowance) {
                char what[200];
                snprintf(what, sizeof what,
                         "the straight way from checkpoint %d to %d leaves the course at (%.0f, %.0f): riders can "
                         "cut across there; add a checkpoint between them",
                         from, to, x, z);
                complain(r, what);
                return;
            }
        }
    }

    // A checkpoint must not be passed from another part of the course.
    void check_checkpoint(const design_record& r, const design_sample& q, float radius)
    {
        const std::vector<design_sample>& c = course.centreline;
        for (size_t i = 0; i < c.size(); i++) {
            // Distance along the lap, taken the shorter way round. On a course 1000 long, s = 950
            // and s = 50 differ by 900 but are only 100 apart through the start line.
            float apart = std::fabs(c[i].s - q.s);
            apart = std::fmin(apart, course.length - apart);
            // Nearby parts of the same stretch are ridden through anyway;
            // what matters is a way in from elsewhere on the lap.
            if (apart < std::fmax(2 * radius + 40, 200.0f))
                continue;
            const float dx = c[i].x - q.x, dz = c[i].z - q.z;
            // Compares with the course edge rather than its centre, because a rider hugging the
            // near edge would already be inside the radius.
            if (std::hypot(dx, dz) < radius + width[i] / 2) {
                char what[160];
                snprintf(what, sizeof what, "reaches the course at s = %.0f (%.0f, %.0f) from (%.0f, %.0f)", c[i].s,
                         c[i].x, c[i].z, q.x, q.z);
                complain(r, what);
                return;
            }
        }
    }

    // --- Statues ----------------------------------------------------------

    void statue(float x, float z, float yoff, float angle, const std::string& model, const std::string& texture,
                const std::string& shape)
    {
        char line[1024];
        snprintf(line, sizeof line, "[%f %f %f] %f %s %s %s\n", x, yoff, z, angle, model.c_str(), texture.c_str(),
                 shape.c_str());
        statues += line;
    }

    // Yaw that lays a model's x axis along the riding direction.
    static float along(const placed& p) { return std::atan2(-p.tz, p.tx); }

    void all_statues()
    {
        for (const design_record& r : items.records) {
            if (r.keyword == "bales") {
                float from, to;
                if (!position(r, "from", &from) || !position(r, "to", &to)) {
                    complain(r, "needs from= and to=");
                    continue;
                }
                // Lets a row of bales cross the start line. On a course 1000 long, from = 980 and
                // to = 20 becomes 980 to 1020, so beside is given distances past the course
                // length.
                if (to < from)
                    to += course.length;
                const float every = design_number(r, "every", 12);
                // The extra 0.01 keeps the last bale when rounding in the repeated additions
                // leaves s a hair above the end.
                for (float s = from; s <= to + 0.01f; s += every) {
                    placed p;
                    if (!beside(r, s, &p))
                        break;
                    // Only reports; the bale is still written, but the complaint makes the run
                    // fail. Clearance must be at least 1, so standing right at the edge is refused
                    // as well.
                    if (clearance(p.x, p.z) < 1)
                        complain(r, "a bale stands on the course");
                    statue(p.x, p.z, 0, along(p), "@haybale.qd", "@haybale.png", "@haybale.shp");
                }
            } else if (r.keyword == "statue") {
                placed p;
                if (!where(r, &p))
                    continue;
                // facing=gate wins over angle= and uses the same yaw as the start gates. Next
                // comes an explicit angle, then the riding direction for statues placed by at=. A
                // statue placed by x and z without an angle gets 0.
                float angle = design_number(r, "angle", 0);
                if (r.named.count("facing") && r.named.at("facing") == "gate")
                    angle = std::atan2(-p.tx, -p.tz);
                else if (r.named.count("at") && !r.named.count("angle"))
                    angle = along(p);
                if (clearance(p.x, p.z) < 1)
                    complain(r, ("stands on the course at " + std::to_string(p.x) + " " + std::to_string(p.z)).c_str());
                statue(p.x, p.z, design_number(r, "height", 0), angle, word(r, "model"), word(r, "texture"),
                       word(r, "shape"));
            } else if (r.keyword == "trees") {
                scatter(r, [&](float x, float z, float u, float) {
                    // Upright trees take an angle of -2 pi or less.
                    float yaw = u * 2 * PI - PI;
                    if (r.named.count("upright") && r.named.at("upright") == "yes")
                        yaw -= 4 * PI;
                    statue(x, z, 0, yaw, "@tree.qd", "@tree.png", "@tree.shp");
                });
            }
        }
    }

    // Places `count` things on the valley sides, clear of the course.
    template <class F>
    void scatter(const design_record& r, F put)
    {
        const int count = (int)design_number(r, "count", 10);
        // Mixes the record's seed with the course's, so two records with different seeds don't
        // scatter onto the same points.
        const uint32_t seed = (uint32_t)design_number(r, "seed", 1) * 7919u + course.seed;
        const float inner = design_number(r, "inner", 300), outer = design_number(r, "outer", 500);
        const float clear = design_number(r, "clear", 20);
        const float E = g->extent;
        int made = 0;
        // The cap on tries ends the loop when the ring has too little free ground; what was placed
        // by then stays, and the shortfall is reported below.
        for (uint32_t tries = 0; made < count && tries < 20000; tries++) {
            const float a = tg_unit(tries, 1, seed) * 2 * PI;
            // The square root favours the outer part, where the ring has more area. With 300 and
            // 500, a draw of 0.25 already gives 400, halfway out.
            const float rr = inner + (outer - inner) * std::sqrt(tg_unit(tries, 2, seed));
            const float x = course.valley.cx + std::cos(a) * rr * course.valley.sx;
            const float z = course.valley.cz + std::sin(a) * rr * course.valley.sz;
            // Keeps everything 12 inside the edges of the ground and at least clear away from the
            // course edge. A refused point uses up a try but not a place.
            if (x < 12 || z < 12 || x > E - 12 || z > E - 12 || clearance(x, z) < clear)
                continue;
            put(x, z, tg_unit(tries, 3, seed), tg_unit(tries, 4, seed));
            made++;
        }
        if (made < count)
            complain(r, "not enough room for all of them");
    }

    // --- Billboards -------------------------------------------------------

    void billboard(float x, float z, float yoff, float size, float h, const std::string& texture)
    {
        char line[1024];
        snprintf(line, sizeof line, "[%f %f %f] %f %f %s\n", x, yoff, z, size, h, texture.c_str());
        billboards += line;
    }

    void all_billboards()
    {
        // Both sprites are written whether or not a record names them, and they depend only on the
        // course seed.
        write_png("tree-sprite.png", trackart::tree_sprite(course.seed));
        write_png("crowd.png", trackart::crowd_sprite(course.seed));
        for (const design_record& r : items.records) {
            if (r.keyword == "sprites") {
                const float size = design_number(r, "size", 0.5f), h = design_number(r, "height", 20);
                const float jitter = design_number(r, "jitter", 0);
                std::string texture = word(r, "texture");
                // A tint goes in front of the name as "#rrggbb#" (the design
                // files take "#" for a comment, so it is given apart).
                const std::string tint = word(r, "tint", "");
                if (!tint.empty()) {
                    if (tint.size() != 6 || tint.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                        complain(r, "tint= needs six hex digits");
                    texture = "#" + tint + "#" + texture;
                }
                scatter(r, [&](float x, float z, float, float v) {
                    // Jitter is a fraction of the height either way: with height 20 and jitter
                    // 0.25, v = 0 gives 15, v = 0.5 gives 20 and v = 1 gives 25.
                    billboard(x, z, 0, size, h * (1 + jitter * (2 * v - 1)), texture);
                });
            } else if (r.keyword == "billboard") {
                placed p;
                if (!where(r, &p))
                    continue;
                if (clearance(p.x, p.z) < 1)
                    complain(r, "stands on the course");
                billboard(p.x, p.z, design_number(r, "height_offset", 0), design_number(r, "size", 1),
                          design_number(r, "height", 6), word(r, "texture"));
            }
        }
    }

    // --- Flag marshals ----------------------------------------------------

    void marshal_pictures()
    {
        using namespace trackart;
        marshal_pose board;
        board.right_arm = PI * 0.92f;
        board.right = HOLD_BOARD;
        write_png("marshal-start-board.png", marshal(board));
        board.right = HOLD_BOARD_EDGE;
        write_png("marshal-start-turned.png", marshal(board));
        marshal_pose down;
        down.right_arm = 0.35f;
        write_png("marshal-start-down.png", marshal(down));
        std::vector<canvas> walk;
        // The stride passes through the middle twice, so the loop swings back and forth without a
        // jump. The arms move against each other: at stride 1 the left is at 0.45 and the right at
        // -0.05.
        for (float stride : {-1.0f, 0.0f, 1.0f, 0.0f}) {
            marshal_pose p;
            p.stride = stride;
            p.left_arm = 0.2f + 0.25f * stride;
            p.right_arm = 0.2f - 0.25f * stride;
            walk.push_back(marshal(p));
        }
        write_seq("marshal-start-walk", walk, 24);
        write_png("marshal-start-aside.png", marshal(marshal_pose{}));

        // The finish marshal: flags furled, crossed at half way, then the
        // white and the chequered flag waved.
        marshal_pose stand;
        stand.right = HOLD_FLAG;
        stand.right_arm = 0.25f;
        stand.right_flag.colour = rgb(40, 160, 60);
        write_png("marshal-finish-stand.png", marshal(stand));
        marshal_pose crossed;
        crossed.left = crossed.right = HOLD_FLAG;
        crossed.crossed = true;
        crossed.left_flag.colour = rgb(240, 240, 240);
        crossed.right_flag.colour = rgb(240, 240, 240);
        write_png("marshal-finish-crossed.png", marshal(crossed));
        for (int chequered = 0; chequered < 2; chequered++) {
            std::vector<canvas> wave;
            for (int k = 0; k < 4; k++) {
                marshal_pose p;
                p.right = HOLD_FLAG;
                // Over the four frames the sine is 0, 1, 0, -1, so the arm goes through 0.75,
                // 0.83, 0.75 and 0.67 of pi. The wave phase moves a quarter turn per frame, so
                // frame 3 leads back into frame 0.
                p.right_arm = PI * (0.75f + 0.08f * std::sin(k * PI / 2));
                p.right_flag.chequered = chequered;
                p.wave = (float)k * PI / 2;
                wave.push_back(marshal(p));
            }
            write_seq(chequered ? "marshal-finish-chequered" : "marshal-finish-white", wave, 12);
        }

        // Checkpoint marshals: the yellow flag furled, then waved.
        marshal_pose yellow = stand;
        yellow.right_flag.colour = rgb(250, 220, 20);
        write_png("marshal-yellow.png", marshal(yellow));
        std::vector<canvas> wave;
        for (int k = 0; k < 4; k++) {
            marshal_pose p;
            p.right = HOLD_FLAG;
            p.right_flag.colour = rgb(250, 220, 20);
            p.right_arm = PI * (0.7f + 0.12f * std::sin(k * PI / 2));
            p.wave = (float)k * PI / 2;
            wave.push_back(marshal(p));
        }
        write_seq("marshal-yellow-wave", wave, 12);
    }

    void marshals()
    {
        marshal_pictures();
        const design_record *start = nullptr, *finish = nullptr;
        std::vector<const design_record*> cps;
        for (const design_record& r : items.records) {
            // If a start or finish marshal is given more than once the last one counts, while each
            // checkpoint marshal gets its own line.
            if (r.keyword == "marshal_start")
                start = &r;
            else if (r.keyword == "marshal_finish")
                finish = &r;
            else if (r.keyword == "marshal_checkpoint")
                cps.push_back(&r);
        }
        // Without both of these no flaggers lines are made at all, not even for the checkpoint
        // marshals, as the start line and the finish line come first in the file.
        if (!start || !finish) {
            fprintf(stderr, "rv_trackobjects: the marshals need marshal_start and marshal_finish\n");
            problems++;
            return;
        }
        char line[1024];
        placed p, q;
        float s = 0;
        position(*start, "at", &s);
        beside(*start, s, &p);
        // Works on a copy of the record whose offset is swapped for walk_to, so beside finds the
        // spot the marshal walks to at the same distance and on the same side. The record in items
        // stays as it was.
        design_record walk = *start;
        walk.named["offset"] = walk.named["walk_to"];
        beside(walk, s, &q);
        snprintf(line, sizeof line, "[ %f %f %f ] [ %f %f %f ] %f %f %f\n", p.x, 0.0, p.z, q.x, 0.0, q.z, 0.5, 6.0,
                 design_number(*start, "time", 1));
        flaggers += line;
        // The order is part of the layout: board, board turned, arm down, walking, standing aside.
        for (const char* t : {"marshal-start-board.png", "marshal-start-turned.png", "marshal-start-down.png",
                              "marshal-start-walk.seq", "marshal-start-aside.png"})
            flaggers += data_name(t) + " ";
        flaggers += "\n";

        position(*finish, "at", &s);
        beside(*finish, s, &p);
        snprintf(line, sizeof line, "[ %f %f %f ] %f %f\n", p.x, 0.0, p.z, 0.5, 6.0);
        flaggers += line;
        for (const char* t : {"marshal-finish-stand.png", "marshal-finish-crossed.png", "marshal-finish-white.seq",
                              "marshal-finish-chequered.seq"})
            flaggers += data_name(t) + " ";
        flaggers += "\n";

        for (const design_record* r : cps) {
            if (!position(*r, "at", &s) || !beside(*r, s, &p))
                continue;
            int c[4] = {-1, -1, -1, -1};
            float v[4];
            const std::string list = r->named.count("checkpoints") ? r->named.at("checkpoints") : "";
            // sscanf stops at the first thing that isn't a number, and only the values it read are
            // copied. "3,4" gives n = 2 and the columns 3 4 -1 -1, so unused places hold -1.
            const int n = sscanf(list.c_str(), "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]);
            for (int i = 0; i < n && i < 4; i++)
                c[i] = (int)v[i];
            snprintf(line, sizeof line, "[ %f %f %f ] %f %f %d %d %d %d %s %s\n", p.x, 0.0, p.z, 0.5, 6.0, c[0], c[1],
                     c[2], c[3], data_name("marshal-yellow.png").c_str(), data_name("marshal-yellow-wave.seq").c_str());
            flaggers += line;
        }
    }

    // --- Decals -----------------------------------------------------------

    void all_decals()
    {
        write_png("finish-line.png", trackart::finish_line(16, 512));
        write_png("skid-marks.png", trackart::skid_marks(128, 256));
        for (const design_record& r : items.records) {
            if (r.keyword != "decal")
                continue;
            float s;
            if (!position(r, "at", &s)) {
                complain(r, "needs at=");
                continue;
            }
            const design_sample& q = design_sample_at(course, s);
            const float across = design_number(r, "across", 10), length = design_number(r, "length", 10);
            // The decal's length axis (its image rows) runs along its longer side.
            float angle, size, aspect;
            // Size is always the longer side and aspect the shorter over the longer, so aspect
            // stays at or below 1. A decal 16 across and 2 long gets size 16 and aspect 0.125; one
            // 4 across and 20 long gets size 20 and aspect 0.2, turned along the course. A square
            // one counts as across.
            if (across >= length) {
                angle = std::atan2(-q.tz, q.tx);  // rows across the course
                size = across;
                aspect = length / across;
            } else {
                angle = std::atan2(q.tx, q.tz);  // rows along it
                size = length;
                aspect = across / length;
            }
            // The record's own angle is added to the course direction, in radians, so 0 means
            // lined up with the course.
            angle += design_number(r, "angle", 0);
            char line[1024];
            snprintf(line, sizeof line, "[%f %f] %f %f %f %s\n", q.x, q.z, angle, size, aspect,
                     r.named.count("texture") ? r.named.at("texture").c_str() : "null");
            decals += line;
        }
    }

    // --- Lighting ---------------------------------------------------------

    void all_lighting()
    {
        using namespace trackart;
        write_png("flare-glow.png", flare(FLARE_GLOW));
        write_png("flare-ring.png", flare(FLARE_RING));
        write_png("flare-disc.png", flare(FLARE_DISC));
        char line[1024];
        // Shares the line buffer with the code around it; each line is appended to lighting before
        // the buffer is used again.
        auto vec = [&](const char* key, const float* v) {
            snprintf(line, sizeof line, "%s [ %f %f %f ]\n", key, v[0], v[1], v[2]);
            lighting += line;
        };
        vec("sun_vector", course.sun);
        vec("sun_color", course.sun_color);
        vec("ambient", course.ambient);
        for (const design_record& r : items.records) {
            if (r.keyword == "lighting") {
                // These defaults stand unless the record gives global_ambient, but the line itself
                // is written only when there is a lighting record.
                float ga[3] = {0.2f, 0.2f, 0.2f};
                design_numbers(r, "global_ambient", ga, 3);
                vec("global_ambient", ga);
            }
        }
        for (const char* face : {"n", "e", "s", "w", "u"}) {
            // These are plain data names without the track's folder: the sky pictures are not made
            // by this tool.
            snprintf(line, sizeof line, "sky_%s @sky-%s.ppm\n", face, face);
            lighting += line;
        }
        lighting += "sky_env @sky-env.ppm\n";
        for (const design_record& r : items.records) {
            if (r.keyword != "flare_element")
                continue;
            float c[3] = {1, 1, 1};
            design_numbers(r, "colour", c, 3);
            snprintf(line, sizeof line, "flare_element [ %f %f ] [ %f %f %f ] %f %s\n", design_number(r, "g", 0),
                     design_number(r, "h", 1), c[0], c[1], c[2], design_number(r, "size", 0.1f),
                     r.named.count("texture") ? r.named.at("texture").c_str() : "null");
            lighting += line;
        }
        // Uses the same vector as sun_vector above, so the flare lines up with the light.
        vec("flare_vector", course.sun);
        for (const design_record& r : items.records) {
            if (r.keyword != "lighting")
                continue;
            float fog[3];
            // Fog is optional: the array has no defaults and is read only when design_numbers
            // reports success.
            if (design_numbers(r, "fog", fog, 3)) {
                snprintf(line, sizeof line, "fog [ %f %f %f ] %f\n", fog[0], fog[1], fog[2],
                         design_number(r, "fog_density", 0));
                lighting += line;
            }
        }
    }

    // --- The map ----------------------------------------------------------

    void map()
    {
        // World (x, z) maps to (x / E, z / E) of the picture, top left at 0.
        const int S = 256;
        // k is pixels per world unit: a ground 1024 wide gives 0.25, so a course 12 wide is drawn
        // 3 pixels wide.
        const float E = g->extent, k = S / E;
        canvas cv(S, S);
        const std::vector<design_sample>& c = course.centreline;
        // The dark rim, 1.6 pixels wider, needs its own full pass before the light one. In a
        // single loop each new rim would paint over the light discs laid just before it.
        for (size_t i = 0; i < c.size(); i += 4)
            cv.disc(c[i].x * k, c[i].z * k, width[i] / 2 * k + 1.6f, rgb(20, 20, 20, 0.85f));
        for (size_t i = 0; i < c.size(); i += 4)
            cv.disc(c[i].x * k, c[i].z * k, width[i] / 2 * k, rgb(226, 196, 150, 0.9f));
        // The start gate line.
        const design_sample& q = design_sample_at(course, 0);
        const float h = width[index_at(0)] / 2 * k;
        // h is in pixels, so h / k turns it back into world units to be added to q, and the whole
        // point is then scaled. The ends lie on the left and right edges of the course.
        cv.line((q.x - q.tz * h / k) * k, (q.z + q.tx * h / k) * k, (q.x + q.tz * h / k) * k,
                (q.z - q.tx * h / k) * k, 1.0f, rgb(255, 255, 255));
        write_png("map.png", cv);
    }

    bool run()
    {
        // Must come first: clearance, check_checkpoint and map all index width.
        width = design_course_widths(course);
        gates();
        all_statues();
        all_billboards();
        marshals();
        all_decals();
        all_lighting();
        map();
        // The texts are written even when problems were found, so the result can be looked at; the
        // exit code still tells of the failure.
        for (const auto& [file, text] : {std::pair<const char*, std::string*>{"timing_gates", &timing},
                                         {"statues", &statues},
                                         {"billboards", &billboards},
                                         {"flaggers", &flaggers},
                                         {"lighting", &lighting},
                                         {"decals", &decals}})
            write_text(file, *text);
        // Read back as the game reads it: layouts a standing rider could
        // take laps on are worth a word, though they are not refused.
        const std::string gates = out + "timing_gates";
        // Needs the timing_gates file written just above. Faults found here are printed as
        // warnings and don't add to problems, so they leave the exit code alone.
        track_read_timing_gates(gates.c_str());
        for (const std::string& fault : track_lap_layout_faults())
            fprintf(stderr, "rv_trackobjects: %s: warning: %s\n", gates.c_str(), fault.c_str());
        track_free_timing_gates();
        return problems == 0;
    }
};

}  // namespace

// Returns 2 for wrong usage, 1 when loading fails or any problem was counted, and 0 when all went
// well. The ground is loaded before run and freed after it, whatever run returns.
int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        fprintf(stderr, "usage: rv_trackobjects DESIGN OBJECTS OUTPUT_FOLDER [--name NAME]\n");
        return 2;
    }
    objects o;
    std::string error;
    if (!design_load(argv[1], &o.course, &error) || !design_load(argv[2], &o.items, &error)) {
        fprintf(stderr, "rv_trackobjects: %s\n", error.c_str());
        return 1;
    }
    o.out = argv[3];
    // The slashes at the end have to go before the name is taken, because filename() of a path
    // ending in "/" is empty. "tracks/hill/" gives the name "hill", and one slash is put back
    // below for joining file names.
    while (!o.out.empty() && o.out.back() == '/')
        o.out.pop_back();
    o.name = std::filesystem::path(o.out).filename().string();
    if (argc == 6 && strcmp(argv[4], "--name") == 0)
        o.name = argv[5];
    o.out += "/";
    // Checked before anything else uses the course, as sampling it and measuring clearance need at
    // least one sample.
    if (o.course.centreline.empty()) {
        fprintf(stderr, "rv_trackobjects: the design has no course\n");
        return 1;
    }
    ground_reset(current_ground);
    // Loaded by data name, not by the output path, so the name must lead to the same folder the
    // files are written to; otherwise the objects would be fitted to another track's ground.
    if (!ground_load(current_ground, ("@" + o.name).c_str(), RENDER_METHOD_SOFTWARE)) {
        fprintf(stderr, "rv_trackobjects: can't load the ground of @%s\n", o.name.c_str());
        return 1;
    }
    const bool ok = o.run();
    ground_free(current_ground);
    if (!ok)
        return 1;
    printf("rv_trackobjects: %s: %zu files\n", o.name.c_str(), o.written.size());
    return 0;
}
