// rv_trackgen: makes a track folder's ground from a track design.
//
//   rv_trackgen DESIGN OUTPUT_FOLDER [--name NAME]
//
// Writes "terrain.hf" (heights in "terrain.png"), "tilemap", "tileinfo" with
// its tile textures, "shadingx2.ppm", "shadows.pgm" and "desc". The folder's
// data name (the prefix of the texture names in "tileinfo") is the last
// component of OUTPUT_FOLDER unless --name gives it. The same design always
// gives the same files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/data_file.h"
#include "foundation/image.h"
#include "track/ground.h"
#include "track/shading.h"
#include "tools/track_design.h"
#include "tools/trackgen_noise.h"
#include "tools/trackgen_textures.h"

namespace {

// With a above b the lower test runs first, so a value under a still gives a.
float clampf(float v, float a, float b) { return v < a ? a : (v > b ? b : v); }
// The clamp comes first, so callers can pass distances outside the blend and get its end values.
float smoothstep01(float t) { return tg_smooth(clampf(t, 0, 1)); }

// ---------------------------------------------------------------------------
// Course profile along the centreline.

struct profile_point {
    float road;      // graded height of the course surface
    float feature;   // jumps, tables, rollers on top of it
    float berm;      // bank height at the outside edge
    int berm_side;   // +1 outside is the left of the riding direction, -1 right
    float width;
    bool mud;
};

// The exponent above 1 makes the face start flat and steepen toward the lip: halfway along it has
// reached about 0.42 of the height, not half. Callers test t < up first, so len is above 0 here.
float ramp_up(float t, float len) { return powf(clampf(t / len, 0, 1), 1.25f); }

// One feature's height at distance t past its start, 0 outside it.
float feature_height(const design_record& r, float t)
{
    // The result is height above the graded road, not above the ground, and make_profile adds it
    // to whatever other features cover the same sample.
    const std::string& k = r.keyword;
    if (k == "jump") {
        float up = design_number(r, "up", 14), h = design_number(r, "height", 5);
        float back = design_number(r, "back", 5), gap = design_number(r, "gap", 20);
        float face = design_number(r, "face", 5), land = design_number(r, "land", 28);
        // The landing defaults to nine tenths of the takeoff height, so a 5 ft jump gets a 4.5 ft
        // landing.
        float lh = design_number(r, "land_height", h * 0.9f);
        if (t < 0)
            return 0;
        // Each section that t has passed is subtracted, so every test below measures from its own
        // section's start. With the defaults, t = 50 loses 14, 5, 20 and 5 and ends 6 ft down the
        // 28 ft landing.
        if (t < up)
            return h * ramp_up(t, up);
        t -= up;
        if (t < back)
            return h * (1 - smoothstep01(t / back));
        t -= back;
        // Between takeoff and landing the course lies at road grade, so the gap isn't dug below
        // it.
        if (t < gap)
            return 0;
        t -= gap;
        if (t < face)
            return lh * smoothstep01(t / face);
        t -= face;
        if (t < land)
            return lh * (1 - smoothstep01(t / land));
        return 0;
    }
    // Same scheme as the jump, but the top holds the full height between the two faces: 80 ft in
    // all with the defaults.
    if (k == "tabletop") {
        float up = design_number(r, "up", 16), h = design_number(r, "height", 6);
        float top = design_number(r, "top", 36), down = design_number(r, "down", 28);
        if (t < 0)
            return 0;
        if (t < up)
            return h * ramp_up(t, up);
        t -= up;
        if (t < top)
            return h;
        t -= top;
        if (t < down)
            return h * (1 - smoothstep01(t / down));
        return 0;
    }
    return 0;
}

// Must use the same keys and defaults as feature_height: make_profile stops asking for heights
// past this length, so a shorter sum here would cut off the end of the landing. The default jump
// is 72 ft long.
float feature_length(const design_record& r)
{
    if (r.keyword == "jump")
        return design_number(r, "up", 14) + design_number(r, "back", 5) + design_number(r, "gap", 20) +
               design_number(r, "face", 5) + design_number(r, "land", 28);
    if (r.keyword == "tabletop")
        return design_number(r, "up", 16) + design_number(r, "top", 36) + design_number(r, "down", 28);
    return 0;
}

// Distance from a to b going forward around the loop.
float forward_distance(float a, float b, float L)
{
    // fmodf keeps the sign of b - a, so a stretch across the start line comes out negative and
    // needs one lap added: on a 1000 ft lap, 990 to 10 gives -980, then 20. Equal positions give
    // 0, not a whole lap.
    float d = fmodf(b - a, L);
    return d < 0 ? d + L : d;
}

// Holds the state that the steps hand on to each other. main fills in the design, folders and grid
// sizes, then calls the steps in the order they are declared; each one reads arrays that an
// earlier one filled. The vertex arrays are N by N and indexed i + N * j, with x = i * c and z = j
// * c.
struct generator {
    track_design d;
    // Goes only into the texture lines of "tileinfo"; files are written under out_dir.
    std::string folder;      // data name of the track folder (without "@")
    std::string out_dir;     // real output folder
    // N is vertices per side, 2^(n+1) + 1, and T is tiles per side, 2^n. A tile is two cells wide,
    // so n = 8 gives 513 vertices and 256 tiles.
    int n = 8, N = 0, T = 0;
    // c is the spacing of the vertices and E the side of the whole ground: 512 cells of 2 ft make
    // 1024 ft.
    float c = 2, E = 0;
    std::vector<float> natural;  // ground without the course
    std::vector<float> height;
    std::vector<profile_point> prof;  // per centreline sample
    // Per vertex: the course sample that shapes it, or -1, and the signed
    // lateral offset (left of the riding direction positive).
    std::vector<int> near_sample;
    // Means something only where near_sample is not -1; elsewhere it stays 0, which would read as
    // the centreline.
    std::vector<float> lateral;
    // T by T, indexed tx + T * tz, in the TILE_ numbering with the mud slot kept; write_all closes
    // that slot in its own copy if the design has no mud.
    std::vector<uint8_t> tile_map;
    // Shared by make_profile and shape_course. It limits the overlap messages but doesn't change
    // the exit code.
    int warnings = 0;

    // Depends only on the design, so it can also be asked between vertices; the centreline samples
    // need that.
    float natural_at(float x, float z) const;
    bool position(const design_record& r, const char* key, float* s) const;
    void make_natural();
    void make_profile();
    void shape_course();
    void apply_zones();
    void make_tiles();
    bool write_all();
};

float generator::natural_at(float x, float z) const
{
    // Without a valley the ground is flat at the base height. With one, floor and rim replace the
    // base entirely.
    float h = d.base;
    if (d.valley.on) {
        // Dividing by sx and sz turns the valley's ellipse into a circle, so inner and outer are
        // shares of those radii and not feet.
        float dx = (x - d.valley.cx) / d.valley.sx, dz = (z - d.valley.cz) / d.valley.sz;
        float r = sqrtf(dx * dx + dz * dz);
        float rise = smoothstep01((r - d.valley.inner) / (d.valley.outer - d.valley.inner));
        h = d.valley.floor + (d.valley.rim - d.valley.floor) * rise;
        // Rolling ground, stronger on the valley sides than on its floor.
        float wob = tg_fbm(x, z, d.valley.noise_scale, 4, 0, d.seed);
        // The weight runs from 0.45 of the noise on the floor to all of it at the rim.
        h += d.valley.noise * wob * (0.45f + 0.55f * rise);
    }
    return h;
}

bool generator::position(const design_record& r, const char* key, float* s) const
{
    // A missing key returns false without touching *s, so callers may use the position only after
    // a true result.
    auto it = r.named.find(key);
    return it != r.named.end() && design_position(d, it->second, s);
}

void generator::make_natural()
{
    natural.assign((size_t)N * N, 0);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            natural[i + (size_t)N * j] = natural_at((float)i * c, (float)j * c);
}

void generator::make_profile()
{
    // An empty centreline is allowed: the profile stays empty, shape_course leaves the natural
    // ground and make_tiles lays dirt everywhere.
    const int k = (int)d.centreline.size();
    const float L = d.length;
    prof.assign(k, profile_point{});
    if (k == 0)
        return;
    // Raw ground under the centreline, graded by a wide moving average so
    // the course climbs and falls gently with the valley.
    std::vector<float> raw(k);
    for (int i = 0; i < k; i++)
        raw[i] = natural_at(d.centreline[i].x, d.centreline[i].z);
    // The window is 321 samples wide, counting the middle one, and the sum slides along instead of
    // being added up again for each sample. The double keeps rounding errors from building up
    // round the lap.
    const int half = 160;  // samples: 80 ft each way
    double sum = 0;
    // The extra + k is needed because % gives a negative result for a negative q. A course with
    // fewer samples than the window just counts some of them more than once, and the divisor stays
    // right.
    for (int q = -half; q <= half; q++)
        sum += raw[((q % k) + k) % k];
    const std::vector<float> widths = design_course_widths(d);
    for (int i = 0; i < k; i++) {
        prof[i].road = (float)(sum / (2 * half + 1));
        // Moves the window on for sample i + 1, so it must come after road is taken from the sum.
        sum += raw[(i + half + 1) % k] - raw[((i - half) % k + k) % k];
        prof[i].width = widths[i];
        // A first guess from the local curvature; samples under a berm get their final side in the
        // last loop.
        prof[i].berm_side = d.centreline[i].curvature > 0 ? -1 : 1;
    }
    // Records that overlap combine by kind: jumps, tabletops and rollers add up, berms keep the
    // higher bank, and mud is simply on or off.
    for (const design_record& r : d.records) {
        if (r.keyword == "jump" || r.keyword == "tabletop") {
            float at;
            if (!position(r, "at", &at)) {
                fprintf(stderr, "line %d: %s needs at=\n", r.line, r.keyword.c_str());
                warnings++;
                // A record without a usable position is dropped with a message, and the rest of
                // the design is still built.
                continue;
            }
            float len = feature_length(r);
            for (int i = 0; i < k; i++) {
                // Measured forward round the lap, so a feature that starts just before the start
                // line carries on past it.
                float t = forward_distance(at, d.centreline[i].s, L);
                if (t <= len)
                    prof[i].feature += feature_height(r, t);
            }
        } else if (r.keyword == "rhythm" || r.keyword == "berm" || r.keyword == "mud") {
            float from, to;
            if (!position(r, "from", &from) || !position(r, "to", &to)) {
                fprintf(stderr, "line %d: %s needs from= and to=\n", r.line, r.keyword.c_str());
                warnings++;
                continue;
            }
            // The stretch runs forward from "from" to "to": 950 to 30 on a 1000 ft lap is 80 ft
            // across the start line. Swapping the two would cover the rest of the lap instead.
            float span = forward_distance(from, to, L);
            for (int i = 0; i < k; i++) {
                float t = forward_distance(from, d.centreline[i].s, L);
                if (t > span)
                    continue;
                if (r.keyword == "rhythm") {
                    float sp = design_number(r, "spacing", 16), h = design_number(r, "height", 2);
                    // Whole rollers only: the run ends on a trough.
                    float whole = floorf(span / sp) * sp;
                    // The cosine gives 0 at each multiple of the spacing and the full height
                    // midway. A 70 ft run at 16 ft spacing holds four rollers and stays level
                    // after 64 ft; stopping at 70 would leave a cut-off step.
                    if (t <= whole)
                        prof[i].feature += h * 0.5f * (1 - cosf(6.2831853f * t / sp));
                } else if (r.keyword == "berm") {
                    float h = design_number(r, "height", 4);
                    // The bank fades in and out over 25 ft, or a third of a short berm, so the two
                    // fades never meet and the middle third reaches full height. A 60 ft berm
                    // fades over 20 ft at each end.
                    float ends = fminf(25.0f, span / 3);
                    float win = smoothstep01(t / ends) * smoothstep01((span - t) / ends);
                    prof[i].berm = fmaxf(prof[i].berm, h * win);
                } else {
                    prof[i].mud = true;
                }
            }
        }
    }
    // The berm leans against the outside of the turn: take the side from
    // the turn's overall direction over the berm, not the local wiggle.
    for (const design_record& r : d.records) {
        // Bad positions were already reported in the loop above, so here they are skipped in
        // silence.
        if (r.keyword != "berm")
            continue;
        float from, to;
        if (!position(r, "from", &from) || !position(r, "to", &to))
            continue;
        float span = forward_distance(from, to, L);
        double turn = 0;
        for (int i = 0; i < k; i++)
            if (forward_distance(from, d.centreline[i].s, L) <= span)
                turn += d.centreline[i].curvature;
        // Only the sign of the sum matters. Positive curvature puts the outside on the right (-1);
        // a sum of exactly 0 goes to the left. Where berms overlap, the later record sets the
        // side.
        int side = turn > 0 ? -1 : 1;
        for (int i = 0; i < k; i++)
            if (forward_distance(from, d.centreline[i].s, L) <= span)
                prof[i].berm_side = side;
    }
}

void generator::shape_course()
{
    // Starts as a copy, so vertices that the course doesn't reach keep the natural height.
    height = natural;
    near_sample.assign((size_t)N * N, -1);
    lateral.assign((size_t)N * N, 0);
    const int k = (int)d.centreline.size();
    if (k == 0)
        return;
    std::vector<float> best((size_t)N * N, 1e30f);
    // Each sample's shoulder (the blend back into the natural ground) widens
    // with the fill or the cut under it.
    std::vector<float> shoulder(k), reach(k);
    for (int q = 0; q < k; q++) {
        const design_sample& s = d.centreline[q];
        const profile_point& p = prof[q];
        float lift = fmaxf(p.feature, p.berm * 1.15f);
        float cut = fabsf(p.road - natural_at(s.x, s.z));
        // A 5 ft jump on a 2 ft cut adds 11 + 3.2 ft to the design's shoulder, which keeps the
        // side slopes from turning into walls.
        shoulder[q] = d.shoulder + 2.2f * lift + 1.6f * cut;
        // The 4 ft make room for the berm's crest, which pushes the blend outward by that much
        // below. Without them the blend would be cut off before it met the natural ground, leaving
        // a step.
        reach[q] = p.width / 2 + 4 + shoulder[q];
    }
    for (int q = 0; q < k; q++) {
        const design_sample& s = d.centreline[q];
        float R = reach[q];
        // Only the square of vertices around the sample is visited; the loops below clip it to the
        // grid, since a course near the border reaches past it.
        int i0 = (int)floorf((s.x - R) / c), i1 = (int)ceilf((s.x + R) / c);
        int j0 = (int)floorf((s.z - R) / c), j1 = (int)ceilf((s.z + R) / c);
        for (int j = j0 < 0 ? 0 : j0; j <= j1 && j < N; j++)
            for (int i = i0 < 0 ? 0 : i0; i <= i1 && i < N; i++) {
                float dx = (float)i * c - s.x, dz = (float)j * c - s.z;
                float dd = dx * dx + dz * dz;
                if (dd > R * R)
                    continue;
                size_t v = i + (size_t)N * j;
                // The nearest sample within reach wins, by squared distance. The strict test
                // leaves a tie with the earlier sample.
                if (dd < best[v]) {
                    // Two far-apart parts of the loop shaping one vertex
                    // would fight: the design must keep them apart.
                    int old = near_sample[v];
                    if (old >= 0) {
                        // Distance along the lap, taken the shorter way round, so samples on
                        // either side of the start line count as neighbours.
                        float apart = fabsf(d.centreline[old].s - s.s);
                        apart = fminf(apart, d.length - apart);
                        // Neighbouring samples replace each other all the time, so only parts well
                        // apart on the lap are reported: with a reach of 20 ft each, more than 100
                        // ft. The limit of 20 keeps a bad design from flooding the output.
                        if (apart > 2 * (reach[old] + R) + 20 && warnings < 20) {
                            fprintf(stderr, "warning: course parts at s=%.0f and s=%.0f overlap near (%.0f, %.0f)\n",
                                    d.centreline[old].s, s.s, (float)i * c, (float)j * c);
                            warnings++;
                        }
                    }
                    best[v] = dd;
                    near_sample[v] = q;
                    // Riding along +x, with tangent (1, 0), this is just dz, so a vertex at
                    // greater z lies to the left.
                    lateral[v] = -dx * s.tz + dz * s.tx;  // (P - Q) . left normal
                }
            }
    }
    // Heights are set only now that each vertex has its final nearest sample; setting them in the
    // loop above would use samples that are later replaced.
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            size_t v = i + (size_t)N * j;
            int q = near_sample[v];
            if (q < 0)
                continue;
            const profile_point& p = prof[q];
            // Left normal of the riding direction is (-tz, tx); lateral
            // offsets are measured along it.
            float off = lateral[v];
            float hw = p.width / 2;
            float out = off * (float)p.berm_side;  // toward the outside of the turn
            float e = fabsf(off) - hw;             // beyond the course edge
            float bank = 0;
            if (p.berm > 0) {
                // qn runs from -1 at the inside edge to 1 at the outside, and the square keeps the
                // inside nearly flat: a 4 ft berm gives 0 at the inside edge, 1 ft on the
                // centreline and 4 ft at the outside edge.
                float qn = clampf(out / hw, -1, 1);
                bank = p.berm * powf((qn + 1) / 2, 2.0f);
            }
            float surface = p.road + p.feature + bank;
            if (e <= 0) {
                height[v] = surface;
                continue;
            }
            // Beyond the edge the height blends from the edge's own height to the natural ground.
            // On the inside the bank is 0 at the edge, so road plus feature already meets the
            // surface there.
            float e0 = 0, edge = p.road + p.feature;
            if (p.berm > 0 && out > 0) {
                e0 = 4;
                // Past the outside edge the berm rises another 15 percent over 4 ft before the
                // blend starts, so a 4 ft bank crests at 4.6 ft. The 1.15 used for the shoulder
                // width above matches this.
                edge += p.berm * (1 + 0.15f * fminf(e, 4) / 4);
            }
            float t = smoothstep01((e - e0) / shoulder[q]);
            height[v] = edge + (natural[v] - edge) * t;
        }
}

void generator::apply_zones()
{
    // Zones replace the height outright, course included, so this must run after shape_course.
    // Where zones overlap, the later record wins.
    for (const design_record& r : d.records) {
        if (r.keyword != "zone" || r.args.empty())
            continue;
        const std::string& kind = r.args[0];
        float x0 = design_number(r, "x0", 0), z0 = design_number(r, "z0", 0);
        float x1 = design_number(r, "x1", E), z1 = design_number(r, "z1", E);
        float base = design_number(r, "base", d.base);
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                float x = (float)i * c, z = (float)j * c;
                // The near edges belong to the zone and the far ones don't, so two zones that
                // share a border never both set the same vertex.
                if (x < x0 || x >= x1 || z < z0 || z >= z1)
                    continue;
                float h;
                if (kind == "flat") {
                    h = design_number(r, "height", base);
                } else if (kind == "slope") {
                    float from = design_number(r, "from", x0), to = design_number(r, "to", x1);
                    // The angle is in degrees and becomes rise per foot: the default 10 gives
                    // about 0.176.
                    float grade = tanf(design_number(r, "angle", 10) * 3.14159265f / 180);
                    // Level at base before "from", and level again at the height reached after
                    // "to": a 100 ft slope at 10 degrees stays about 17.6 ft up.
                    h = base + grade * clampf(x - from, 0, to - from);
                } else if (kind == "ramp") {
                    // Profile along x only: up, plateau, down, then base again. With the defaults
                    // and x0 = 0, the climb ends at 32, the plateau at 96 and the descent at 128,
                    // so x = 112 is halfway down, at base + 4.
                    float from = design_number(r, "from", x0), to = design_number(r, "to", x0 + 32);
                    float rise = design_number(r, "rise", 8), plateau = design_number(r, "plateau", 64);
                    float down = design_number(r, "down", 32);
                    if (x < from)
                        h = base;
                    else if (x < to)
                        h = base + rise * (x - from) / (to - from);
                    else if (x < to + plateau)
                        h = base + rise;
                    else if (x < to + plateau + down)
                        h = base + rise * (1 - (x - to - plateau) / down);
                    else
                        h = base;
                } else if (kind == "step") {
                    h = base + (x >= design_number(r, "at", (x0 + x1) / 2) ? design_number(r, "rise", 3) : 0);
                } else {
                    // An unknown kind leaves the heights alone, but make_tiles still honours the
                    // zone's tile name.
                    continue;
                }
                height[i + (size_t)N * j] = h;
            }
    }
}

// Tile types in the order they go into "tileinfo": the plain materials
// first (the editor's tile tool paints those), then the transitions and
// the variants. A design without mud leaves its slot out.
enum {
    // These values are the bytes of the tile map and also the order in which write_all adds the
    // types, so changing one means changing both.
    TILE_DIRT = 0,
    TILE_GRASS = 1,
    TILE_MUD = 2,
    // Mask m is stored as 3 + m - 1, so the fourteen mixed tiles fill 3 to 16. Masks 0 and 15 have
    // no slot here because they are plain dirt and plain grass.
    TILE_TRANSITION0 = 3,  // masks 1..14 follow
    TILE_DIRT_ALT = 17,
    TILE_TYPE_SLOTS = 18,
};

void generator::make_tiles()
{
    tile_map.assign((size_t)T * T, TILE_DIRT);
    const bool has_course = !d.centreline.empty();
    // Which vertices are course (dirt).
    std::vector<uint8_t> dirt((size_t)N * N, has_course ? 0 : 1);
    if (has_course)
        for (size_t v = 0; v < dirt.size(); v++) {
            int q = near_sample[v];
            // Dirt ends at the course's edge; the shoulders are shaped ground but count as grass.
            dirt[v] = q >= 0 && fabsf(lateral[v]) <= prof[q].width / 2;
        }
    float alt_share = 0.18f;
    for (const design_record& r : d.records)
        if (r.keyword == "tiles")
            alt_share = design_number(r, "alt", alt_share);
    for (int tz = 0; tz < T; tz++)
        for (int tx = 0; tx < T; tx++) {
            auto grass_at = [&](int i, int j) { return dirt[i + (size_t)N * j] ? 0 : 1; };
            // One bit for each corner, set for grass: 8 is the corner at low x and low z, 4 high
            // x, 2 high z, 1 both high. Corners are the even vertices and neighbouring tiles share
            // them, so the edges of their textures agree.
            int mask = grass_at(2 * tx, 2 * tz) << 3 | grass_at(2 * tx + 2, 2 * tz) << 2 |
                       grass_at(2 * tx, 2 * tz + 2) << 1 | grass_at(2 * tx + 2, 2 * tz + 2);
            int type;
            if (mask == 15) {
                type = TILE_GRASS;
            } else if (mask != 0) {
                type = TILE_TRANSITION0 + mask - 1;
            } else {
                type = TILE_DIRT;
                // The odd vertex is the middle of the tile and decides on mud. Only a tile with
                // four dirt corners gets this far, so mud never reaches a transition tile.
                int q = near_sample[(2 * tx + 1) + (size_t)N * (2 * tz + 1)];
                if (q >= 0 && prof[q].mud && design_find_material(d, "mud"))
                    type = TILE_MUD;
                else if (tg_unit((uint32_t)tx, (uint32_t)tz, d.seed + 7) < alt_share)
                    type = TILE_DIRT_ALT;
            }
            // Every type is below TILE_TYPE_SLOTS, so it fits the one byte a tile has in the file.
            tile_map[tx + (size_t)T * tz] = (uint8_t)type;
        }
    // Zones may name a plain material for their tiles.
    for (const design_record& r : d.records) {
        if (r.keyword != "zone")
            continue;
        auto it = r.named.find("tile");
        if (it == r.named.end())
            continue;
        // Any other name gives plain dirt. Mud can be chosen here even without a mud material;
        // write_all turns it back into dirt.
        int type = it->second == "mud" ? TILE_MUD : it->second == "grass" ? TILE_GRASS
                 : it->second == "dirt-alt1" ? TILE_DIRT_ALT : TILE_DIRT;
        float x0 = design_number(r, "x0", 0), z0 = design_number(r, "z0", 0);
        float x1 = design_number(r, "x1", E), z1 = design_number(r, "z1", E);
        for (int tz = 0; tz < T; tz++)
            for (int tx = 0; tx < T; tx++) {
                // A tile belongs to the zone when its centre does, so zone borders snap to whole
                // tiles.
                float x = (tx + 0.5f) * 2 * c, z = (tz + 0.5f) * 2 * c;
                if (x >= x0 && x < x1 && z >= z0 && z < z1)
                    tile_map[tx + (size_t)T * tz] = (uint8_t)type;
            }
    }
}

bool write_text(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Binary mode and an explicit size matter because the tile map goes through here too and may
    // hold zero bytes. Closing can fail when buffered data is flushed, so its result counts as
    // well.
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

void palette_colour(const track_design& d, const char* name, int* out, int r, int g, int b)
{
    // The design's colour wins; r, g and b are used only if it has no material of that name.
    const design_material* m = design_find_material(d, name);
    out[0] = m ? m->colour[0] : r;
    out[1] = m ? m->colour[1] : g;
    out[2] = m ? m->colour[2] : b;
}

// The material whose physics a tile type takes.
const design_material* tile_material(const track_design& d, int type)
{
    // The result can be null if the design lacks the material, and callers must check.
    if (type == TILE_GRASS)
        return design_find_material(d, "grass");
    if (type == TILE_MUD)
        return design_find_material(d, "mud");
    if (type == TILE_DIRT_ALT) {
        const design_material* m = design_find_material(d, "dirt-alt1");
        return m ? m : design_find_material(d, "dirt");
    }
    if (type >= TILE_TRANSITION0 && type < TILE_DIRT_ALT) {
        int mask = type - TILE_TRANSITION0 + 1;
        // Counts the grass corners: three make the tile ride as grass, while an even split stays
        // dirt. Mask 14 is 1110, so grass; mask 12 is 1100, so dirt.
        int grass = __builtin_popcount((unsigned)mask);
        return design_find_material(d, grass >= 3 ? "grass" : "dirt");
    }
    return design_find_material(d, "dirt");
}

std::string tile_file_name(int type)
{
    if (type == TILE_DIRT)
        return "dirt.png";
    if (type == TILE_GRASS)
        return "grass.png";
    if (type == TILE_DIRT_ALT)
        return "dirt-alt1.png";
    if (type == TILE_MUD)
        return "mud.png";
    // The digits are the corner bits in make_tiles' order, highest first: type 16 is mask 14 and
    // "dirt-grass-1110.png".
    int mask = type - TILE_TRANSITION0 + 1;
    char name[32];
    snprintf(name, sizeof name, "dirt-grass-%d%d%d%d.png", mask >> 3 & 1, mask >> 2 & 1, mask >> 1 & 1, mask & 1);
    return name;
}

bool generator::write_all()
{
    const std::string dir = out_dir + "/";
    // Heights, quantised as the file stores them; the shading is lit from
    // exactly what the game will read back.
    float lo = height[0], hi = height[0];
    for (float h : height) {
        lo = fminf(lo, h);
        hi = fmaxf(hi, h);
    }
    char header[128];
    // %f keeps six decimals, so the printed range can differ slightly from lo and hi. The samples
    // must be scaled by the printed values, or heights would shift when loaded.
    snprintf(header, sizeof header, "%d %f %f %f\n", n, (double)c, (double)lo, (double)hi);
    // Read back the printed range: the loader scales by these values.
    float flo = 0, fhi = 0;
    {
        int rn;
        float rc;
        sscanf(header, "%d %f %f %f", &rn, &rc, &flo, &fhi);
    }
    std::vector<unsigned short> samples((size_t)N * N);
    // Adding 0.5 before floorf rounds to the nearest step: 5 in a range of 0 to 10 is stored as
    // 32768. The clamp catches heights just outside the printed range, and level ground stores 0
    // throughout to avoid dividing by zero.
    for (size_t v = 0; v < samples.size(); v++)
        samples[v] = fhi > flo ? (unsigned short)clampf(floorf((height[v] - flo) / (fhi - flo) * 65535.0f + 0.5f), 0, 65535) : 0;
    if (!write_text(dir + "terrain.hf", header) ||
        !img_write_png_grey16((dir + "terrain.png").c_str(), samples.data(), N, N)) {
        fprintf(stderr, "rv_trackgen: can't write the heights in %s\n", out_dir.c_str());
        return false;
    }

    ground* g = new ground();
    ground_reset(g);
    ground_init_geometry(g, n, c);
    // The inverse of the scaling above, so this ground has the rounded heights and not the
    // generator's own.
    for (size_t v = 0; v < samples.size(); v++)
        g->heights[v] = flo + (float)samples[v] * (fhi - flo) / 65535.0f;
    g->min_height = flo;
    g->max_height = fhi;

    // Shadows: march from each vertex toward the sun over the heights; a
    // few sun directions close together soften the edges.
    const size_t NN = (size_t)N * N;
    std::vector<uint8_t> lit(NN);
    // Dividing by this makes the sun's ground direction one foot long, so t below counts
    // horizontal feet and rise is height gained per foot.
    const float horiz = sqrtf(d.sun[0] * d.sun[0] + d.sun[2] * d.sun[2]);
    const int rays = 5;
    bool shadows = true;
    for (const design_record& r : d.records)
        if (r.keyword == "light" && r.named.count("shadows") && r.named.at("shadows") == "no")
            shadows = false;
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            float x = (float)i * c, z = (float)j * c;
            // Lifted slightly so that the vertex's own surface doesn't block its ray through
            // rounding.
            float h0 = g->heights[i + (size_t)N * j] + 0.05f;
            int open = 0;
            for (int k = 0; k < rays; k++) {
                // With the sun straight overhead there is no direction to march in, so the vertex
                // counts as fully lit, as it does when the design turns shadows off.
                if (horiz < 1e-4f || !shadows) {
                    open++;
                    continue;
                }
                // The five rays turn from -0.06 to 0.06 radians, and their steepness varies from 8
                // percent below the sun's to 8 percent above.
                float turn = ((float)k - 2) * 0.03f;
                float sx = d.sun[0] / horiz, sz = d.sun[2] / horiz;
                float rx = sx * cosf(turn) - sz * sinf(turn), rz = sx * sinf(turn) + sz * cosf(turn);
                float rise = d.sun[1] / horiz * (1 + 0.04f * ((float)k - 2));
                bool blocked = false;
                for (float t = c; ; t += c) {
                    float px = x + rx * t, pz = z + rz * t;
                    float ray = h0 + rise * t;
                    // Ends the march once the ray is above the highest ground or has left the map.
                    // It must come before the height lookup, which then gets only points on the
                    // ground; a low sun still ends here at the border.
                    if (ray > fhi || px < 0 || pz < 0 || px > E || pz > E)
                        break;
                    if (terrain_height_at(g, px, pz) > ray) {
                        blocked = true;
                        break;
                    }
                }
                open += blocked ? 0 : 1;
            }
            // Each open ray is worth 51, so three out of five give 153.
            lit[i + (size_t)N * j] = (uint8_t)lrintf(255.0f * (float)open / rays);
        }
    g->shadows = (uint8_t*)calloc(NN, 1);
    // The ground holds darkness where the file holds light: a vertex written as 153 is 102 here.
    // This has to be filled before the shading loop, which works from g.
    for (size_t v = 0; v < NN; v++)
        g->shadows[v] = (uint8_t)(255 - lit[v]);
    shading_sun sun;
    memcpy(sun.direction, d.sun, sizeof sun.direction);
    memcpy(sun.color, d.sun_color, sizeof sun.color);
    memcpy(sun.ambient, d.ambient, sizeof sun.ambient);
    std::vector<uint8_t> shading(NN * 3);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            shading_light_vertex_with(g, &sun, i, j, &shading[3 * (i + (size_t)N * j)]);
    // The shading loop was the last user of g; ground_free needs the object itself, so delete
    // comes after it.
    ground_free(g);
    delete g;
    // With shadows turned off, "shadows.pgm" isn't written at all.
    if (!img_write_ppm((dir + "shadingx2.ppm").c_str(), shading.data(), N, N, 255) ||
        (shadows && !img_write_pgm((dir + "shadows.pgm").c_str(), lit.data(), N, N, 255))) {
        fprintf(stderr, "rv_trackgen: can't write the shading in %s\n", out_dir.c_str());
        return false;
    }

    // Tile map and types.
    const bool mud_slot = design_find_material(d, "mud") != nullptr;
    std::string tiles((const char*)tile_map.data(), tile_map.size());
    if (!mud_slot) {
        // Without mud its slot is left out of "tileinfo", so every higher type moves down one:
        // transitions start at 2 and the dirt variant becomes 16. This must match the slot skipped
        // in the loop below, or tiles would show the wrong texture.
        for (char& t : tiles) {
            if ((uint8_t)t == TILE_MUD)
                t = TILE_DIRT; // no mud material: plain dirt
            else if ((uint8_t)t > TILE_MUD)
                t = (char)((uint8_t)t - 1);
        }
    }
    if (!write_text(dir + "tilemap", tiles)) {
        fprintf(stderr, "rv_trackgen: can't write the tile map\n");
        return false;
    }
    int tex_size = 128;
    for (const design_record& r : d.records)
        if (r.keyword == "tiles")
            tex_size = (int)design_number(r, "size", 128);
    tg_palette pal;
    palette_colour(d, "dirt", pal.dirt, 124, 90, 60);
    palette_colour(d, "grass", pal.grass, 72, 108, 46);
    palette_colour(d, "dirt-alt1", pal.dirt_alt, 112, 78, 52);
    palette_colour(d, "mud", pal.mud, 74, 56, 42);
    const bool has_mud = design_find_material(d, "mud") != nullptr;
    std::string info;
    // The game's tile numbers follow the order of the addtile lines, so the slots must be written
    // in rising order.
    for (int t = 0; t < TILE_TYPE_SLOTS; t++) {
        if (t == TILE_MUD && !has_mud)
            continue;
        std::string file = tile_file_name(t);
        std::vector<uint8_t> rgb;
        if (t == TILE_DIRT)
            rgb = tg_plain_texture(TG_DIRT, tex_size, pal, d.seed);
        else if (t == TILE_GRASS)
            rgb = tg_plain_texture(TG_GRASS, tex_size, pal, d.seed);
        else if (t == TILE_DIRT_ALT)
            rgb = tg_plain_texture(TG_DIRT_ALT, tex_size, pal, d.seed);
        else if (t == TILE_MUD)
            rgb = tg_plain_texture(TG_MUD, tex_size, pal, d.seed);
        else
            rgb = tg_transition_texture(t - TILE_TRANSITION0 + 1, tex_size, pal, d.seed);
        if (!img_write_png((dir + file).c_str(), rgb.data(), tex_size, tex_size, 3, 8, nullptr, 0)) {
            fprintf(stderr, "rv_trackgen: can't write %s\n", file.c_str());
            return false;
        }
        info += "texture @" + folder + "/" + file + "\n";
        const design_material* m = tile_material(d, t);
        // A type without a material still gets its texture and addtile lines, which keeps the
        // numbering intact.
        if (m)
            for (const std::string& line : m->lines)
                info += line + "\n";
        info += "addtile\n";
    }
    if (!write_text(dir + "tileinfo", info)) {
        fprintf(stderr, "rv_trackgen: can't write tileinfo\n");
        return false;
    }

    // The title has to be the first line; the design's own description lines follow in their
    // order.
    std::string desc = d.title + "\n";
    for (const std::string& line : d.desc)
        desc += line + "\n";
    if (!write_text(dir + "desc", desc)) {
        fprintf(stderr, "rv_trackgen: can't write desc\n");
        return false;
    }
    printf("rv_trackgen: %s: %dx%d vertices, heights %.2f to %.2f ft, course %.0f ft, %d tile types\n",
           d.title.c_str(), N, N, (double)flo, (double)fhi, (double)d.length, has_mud ? TILE_TYPE_SLOTS : TILE_TYPE_SLOTS - 1);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: rv_trackgen DESIGN OUTPUT_FOLDER [--name NAME]\n");
        return 2;
    }
    generator gen;
    std::string error;
    if (!design_load(argv[1], &gen.d, &error)) {
        fprintf(stderr, "rv_trackgen: %s\n", error.c_str());
        return 1;
    }
    gen.out_dir = argv[2];
    // Trailing slashes go first, or the last component would be empty: "tracks/hill/" has to give
    // the name "hill".
    while (!gen.out_dir.empty() && gen.out_dir.back() == '/')
        gen.out_dir.pop_back();
    size_t slash = gen.out_dir.find_last_of('/');
    gen.folder = slash == std::string::npos ? gen.out_dir : gen.out_dir.substr(slash + 1);
    // Stopping one short of the end means --name always has a value after it. If it is given
    // twice, the last one counts.
    for (int i = 3; i + 1 < argc; i++)
        if (strcmp(argv[i], "--name") == 0)
            gen.folder = argv[++i];
    gen.n = gen.d.n;
    gen.c = gen.d.cell;
    gen.N = (1 << (gen.n + 1)) + 1;
    gen.T = 1 << gen.n;
    gen.E = gen.c * (float)(1 << (gen.n + 1));
    std::error_code ec;
    std::filesystem::create_directories(gen.out_dir, ec);
    // The error code is ignored and the folder itself is tested, so one that already exists is
    // fine.
    if (!std::filesystem::is_directory(gen.out_dir)) {
        fprintf(stderr, "rv_trackgen: can't make %s\n", gen.out_dir.c_str());
        return 1;
    }
    // The order is fixed: the course is cut into the natural ground using the profile, zones then
    // overrule it, tiles need the nearest samples from the shaping, and writing needs the final
    // heights and tiles.
    gen.make_natural();
    gen.make_profile();
    gen.shape_course();
    gen.apply_zones();
    gen.make_tiles();
    return gen.write_all() ? 0 : 1;
}
