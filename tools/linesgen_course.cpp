#include "tools/linesgen_course.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <queue>
#include <vector>

#include "track/ground.h"
#include "track/timing_gates.h"

namespace {

// Puts p into the closed loop where it lengthens the loop least.
void insert_where_it_fits(std::vector<track_design::point>& loop, const track_design::point& p)
{
    size_t best = 0;
    float cost = 1e30f;
    for (size_t i = 0; i < loop.size(); i++) {
        const track_design::point &a = loop[i], &b = loop[(i + 1) % loop.size()];
        const float c = std::hypot(p.x - a.x, p.z - a.z) + std::hypot(b.x - p.x, b.z - p.z) -
                        std::hypot(b.x - a.x, b.z - a.z);
        if (c < cost) {
            cost = c;
            best = i + 1;
        }
    }
    loop.insert(loop.begin() + (long)best, p);
}

bool near_any(const std::vector<track_design::point>& loop, float x, float z, float d)
{
    for (const track_design::point& q : loop)
        if (std::hypot(q.x - x, q.z - z) < d)
            return true;
    return false;
}

bool on_course_tile(const ground* g, const std::vector<char>& course_tile, float x, float z)
{
    const int t = ground_tile_at(g, x, z);
    return t >= 0 && t < (int)course_tile.size() && course_tile[t];
}

// Where points moved across the course meet in a corner one can land behind
// the one before, or on it: taking it would make a loop.
bool folds_back(const std::vector<track_design::point>& pts, const track_design::point& p)
{
    if (pts.size() < 2)
        return false;
    const track_design::point &a = pts[pts.size() - 2], &b = pts.back();
    return (p.x - b.x) * (b.x - a.x) + (p.z - b.z) * (b.z - a.z) <= 0 || std::hypot(p.x - b.x, p.z - b.z) < 4;
}

// Moves the centreline onto the middle of the course's ground: the run of
// course tiles across it (the tile types under the checkpoints), where that
// run ends on both sides within reach; elsewhere it stays. Every 10 ft one
// point, smoothed, and the spline made again through them.
void fit_to_ground(track_design* d, const ground* g, const std::vector<char>& course_tile)
{
    const float reach = 150;
    auto on_course = [&](float x, float z) { return on_course_tile(g, course_tile, x, z); };
    for (int round = 0; round < 4; round++) {
        const std::vector<design_sample>& c = d->centreline;
        const int k = (int)c.size();
        if (k < 60)
            return;
        std::vector<float> off, wid;
        std::vector<const design_sample*> at;
        for (int i = 0; i < k; i += 20) {
            const design_sample& q = c[i];
            // Left of the riding direction is (tz, -tx).
            auto pos = [&](float o, float* x, float* z) {
                *x = q.x + o * q.tz;
                *z = q.z - o * q.tx;
            };
            // The run of course tiles across the line nearest to it.
            float o = 0, w = q.width, gap = 1e30f;
            const int steps = (int)(2 * reach / 0.5f);
            int run = -1;
            for (int n = 0; n <= steps + 1; n++) {
                float x, z;
                pos(-reach + 0.5f * (float)n, &x, &z);
                const bool in = n <= steps && on_course(x, z);
                if (in && run < 0)
                    run = n;
                if (!in && run >= 0) {
                    const float lo = -reach + 0.5f * (float)run, hi = -reach + 0.5f * (float)(n - 1);
                    const float miss = lo > 0 ? lo : hi < 0 ? -hi : 0;
                    // A run cut off by the window's edge says nothing of its middle.
                    if (run > 0 && n <= steps && hi - lo >= 8 && miss < gap) {
                        gap = miss;
                        o = (lo + hi) / 2;
                        w = hi - lo;
                    }
                    run = -1;
                }
            }
            off.push_back(o);
            wid.push_back(w);
            at.push_back(&q);
        }
        const int m = (int)off.size();
        std::vector<track_design::point> pts;
        for (int i = 0; i < m; i++) {
            float o = 0, w = 0;
            for (int k = -2; k <= 2; k++) {
                const float weight = (float)(3 - std::abs(k)) / 9;
                o += weight * off[(i + k + m) % m];
                w += weight * wid[(i + k + m) % m];
            }
            const design_sample& q = *at[i];
            const track_design::point p = {q.x + o * q.tz, q.z - o * q.tx, w};
            if (!folds_back(pts, p))
                pts.push_back(p);
        }
        if (pts.size() < 3)
            return;
        d->points = pts;
        design_build_centreline(d);
    }
}


// A point of the course left off its tiles goes to the middle of the
// nearest run of them. Inside a hairpin on a strip two tiles wide the
// smoothed shortest way cut the corner, and the moves across the course
// met there and were dropped: the course ran 17 ft inside the turn's tiles,
// over the grass, and the robots with it.
void keep_on_tiles(track_design* d, const ground* g, const std::vector<char>& course_tile)
{
    const float reach = 40, step = 0.5f;  // ft
    auto on_course = [&](float x, float z) { return on_course_tile(g, course_tile, x, z); };
    const std::vector<track_design::point>& pts = d->points;
    const int m = (int)pts.size();
    if (m < 3)
        return;
    std::vector<track_design::point> out;
    bool moved = false;
    for (int i = 0; i < m; i++) {
        track_design::point p = pts[i];
        if (!on_course(p.x, p.z)) {
            // Across the way the course runs here, to the nearer side.
            const track_design::point &a = pts[(i + m - 1) % m], &b = pts[(i + 1) % m];
            const float tx = b.x - a.x, tz = b.z - a.z, tl = std::hypot(tx, tz);
            float best = reach, nx = 0, nz = 0;
            for (int side = -1; tl > 0 && side <= 1; side += 2) {
                const float cx = side * tz / tl, cz = -side * tx / tl;
                for (float t = step; t < best; t += step)
                    if (on_course(p.x + cx * t, p.z + cz * t)) {
                        best = t, nx = cx, nz = cz;
                        break;
                    }
            }
            if (best < reach) {
                float far = best;
                while (far - best < reach && on_course(p.x + nx * (far + step), p.z + nz * (far + step)))
                    far += step;
                p.x += nx * (best + far) / 2;
                p.z += nz * (best + far) / 2;
                p.width = std::fmin(p.width, std::fmax(8.0f, far - best));
                moved = true;
            }
        }
        if (!folds_back(out, p))
            out.push_back(p);
    }
    if (!moved || out.size() < 3)
        return;
    d->points = out;
    design_build_centreline(d);
}

// Farther than this from the strip's edge all ground counts alike: on open
// ground of the course's tiles the way between two gates runs straight.
const float OPEN_ROOM = 40;  // ft
// How much dearer a foot off the course's tiles is than one in the middle
// of the strip, when looking for where the way leaves them.
const float OFF_STRIP = 50;

struct tile_grid {
    int T = 0;
    float ts = 4;
    std::vector<char> course;  // per tile, row-major by z
    std::vector<float> room;   // ft to the strip's edge, at most OPEN_ROOM

    int at(float x, float z) const
    {
        const int i = (int)std::floor(x / ts), j = (int)std::floor(z / ts);
        return i < 0 || j < 0 || i >= T || j >= T ? -1 : i + T * j;
    }
    float cx(int c) const { return ((float)(c % T) + 0.5f) * ts; }
    float cz(int c) const { return ((float)(c / T) + 0.5f) * ts; }
    bool on(float x, float z) const
    {
        const int c = at(x, z);
        return c >= 0 && course[c];
    }
};

// The course's tiles and the room to their edge (the map's border counts
// as an edge), by a two-pass chamfer over the tiles.
tile_grid make_grid(const ground* g, const std::vector<char>& course_tile)
{
    tile_grid m;
    m.T = 1 << g->n;
    m.ts = g->tile_size;
    const int T = m.T, n = T * T;
    m.course.assign(n, 0);
    for (int c = 0; c < n; c++)
        m.course[c] = course_tile[g->tile_map ? g->tile_map[c] : 0];
    const float big = 1e9f, diag = std::sqrt(2.0f);
    std::vector<float> d(n);
    for (int c = 0; c < n; c++)
        d[c] = m.course[c] ? big : 0;
    auto get = [&](int i, int j) { return i < 0 || j < 0 || i >= T || j >= T ? 0.0f : d[i + T * j]; };
    for (int j = 0; j < T; j++)
        for (int i = 0; i < T; i++) {
            float& v = d[i + T * j];
            v = std::fmin(v, std::fmin(get(i - 1, j), get(i, j - 1)) + 1);
            v = std::fmin(v, std::fmin(get(i - 1, j - 1), get(i + 1, j - 1)) + diag);
        }
    for (int j = T - 1; j >= 0; j--)
        for (int i = T - 1; i >= 0; i--) {
            float& v = d[i + T * j];
            v = std::fmin(v, std::fmin(get(i + 1, j), get(i, j + 1)) + 1);
            v = std::fmin(v, std::fmin(get(i + 1, j + 1), get(i - 1, j + 1)) + diag);
        }
    m.room.resize(n);
    for (int c = 0; c < n; c++)
        m.room[c] = std::fmin(OPEN_ROOM, std::fmax(0.5f, d[c] - 0.5f) * m.ts);
    return m;
}

struct gate_line {
    int cp;
    float x, z, dx, dz;  // centre and unit direction
};

gate_line gate_of(int cp)
{
    const checkpoint& c = track_gates.checkpoints[cp];
    float dx = c.direction[0], dz = c.direction[2];
    const float l = std::hypot(dx, dz);
    dx = l > 0 ? dx / l : 1;
    dz = l > 0 ? dz / l : 0;
    return {cp, c.centre[0], c.centre[2], dx, dz};
}

gate_line flipped(gate_line q)
{
    q.dx = -q.dx;
    q.dz = -q.dz;
    return q;
}

// A gate closes the strip across its line: the way from it leaves forward
// and the way to it arrives from behind. The wall is 1.5 tiles thick (no
// step between tiles, diagonal ones too, hops over it) and reaches across
// the strip's tiles there and two tiles on.
void mark_wall(const tile_grid& m, const gate_line& q, std::vector<char>* wall)
{
    const float px = q.dz, pz = -q.dx;  // across
    float reach[2] = {0, 0};
    for (int side = 0; side < 2; side++) {
        const float s = side ? -1.0f : 1.0f;
        float r = 0;
        while (r < 200 && m.on(q.x + s * r * px, q.z + s * r * pz))
            r += m.ts / 2;
        reach[side] = r + 2 * m.ts;
    }
    const float thick = 0.75f * m.ts, r = std::fmax(reach[0], reach[1]);
    const int lo_i = std::max(0, (int)((q.x - r) / m.ts) - 1), hi_i = std::min(m.T - 1, (int)((q.x + r) / m.ts) + 1);
    const int lo_j = std::max(0, (int)((q.z - r) / m.ts) - 1), hi_j = std::min(m.T - 1, (int)((q.z + r) / m.ts) + 1);
    for (int j = lo_j; j <= hi_j; j++)
        for (int i = lo_i; i <= hi_i; i++) {
            const int c = i + m.T * j;
            const float ex = m.cx(c) - q.x, ez = m.cz(c) - q.z;
            const float along = ex * q.dx + ez * q.dz, across = ex * px + ez * pz;
            if (std::fabs(along) <= thick && across <= reach[0] && -across <= reach[1])
                (*wall)[c] = 1;
        }
}

// The tile nearest to a point 1.6 tiles ahead of the gate (side +1) or
// behind it (-1) that a way may use; -1 when none within 4 tiles.
int end_tile(const tile_grid& m, const std::vector<char>& wall, const gate_line& q, float side, bool relaxed)
{
    const float ax = q.x + side * 1.6f * m.ts * q.dx, az = q.z + side * 1.6f * m.ts * q.dz;
    int best = -1;
    float bd = 4 * m.ts;
    const int i0 = (int)(ax / m.ts), j0 = (int)(az / m.ts);
    for (int j = j0 - 5; j <= j0 + 5; j++)
        for (int i = i0 - 5; i <= i0 + 5; i++) {
            if (i < 0 || j < 0 || i >= m.T || j >= m.T)
                continue;
            const int c = i + m.T * j;
            if (wall[c] || (!relaxed && !m.course[c]))
                continue;
            if (((m.cx(c) - q.x) * q.dx + (m.cz(c) - q.z) * q.dz) * side <= 0)
                continue;
            const float dd = std::hypot(m.cx(c) - ax, m.cz(c) - az);
            if (dd < bd) {
                bd = dd;
                best = c;
            }
        }
    return best;
}

// The cheapest way over the tiles from one tile to another, eight
// neighbours a tile; a foot costs the more the nearer the strip's edge
// (OPEN_ROOM / room), so the way keeps to the strip's middle. Relaxed, it
// may cross other tiles at OFF_STRIP times the dearest. Empty when none.
std::vector<int> cheapest_way(const tile_grid& m, const std::vector<char>& wall, int from, int to, bool relaxed)
{
    const int n = m.T * m.T;
    std::vector<float> cost(n, 1e30f);
    std::vector<int> back(n, -1);
    auto density = [&](int c) {
        return m.course[c] ? OPEN_ROOM / m.room[c] : OFF_STRIP * OPEN_ROOM / (0.5f * m.ts);
    };
    using item = std::pair<float, int>;
    std::priority_queue<item, std::vector<item>, std::greater<item>> open;
    cost[from] = 0;
    open.push({0.0f, from});
    const int di[8] = {1, -1, 0, 0, 1, 1, -1, -1}, dj[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    while (!open.empty()) {
        const item top = open.top();
        open.pop();
        const int c = top.second;
        if (top.first > cost[c])
            continue;
        if (c == to)
            break;
        const int i = c % m.T, j = c / m.T;
        for (int k = 0; k < 8; k++) {
            const int a = i + di[k], b = j + dj[k];
            if (a < 0 || b < 0 || a >= m.T || b >= m.T)
                continue;
            const int e = a + m.T * b;
            if (wall[e] || (!relaxed && !m.course[e]))
                continue;
            const float step = (k < 4 ? 1.0f : std::sqrt(2.0f)) * m.ts;
            const float w = cost[c] + step * 0.5f * (density(c) + density(e));
            if (w < cost[e]) {
                cost[e] = w;
                back[e] = c;
                open.push({w, e});
            }
        }
    }
    std::vector<int> way;
    if (cost[to] >= 1e30f)
        return way;
    for (int c = to; c != -1; c = back[c])
        way.push_back(c);
    std::reverse(way.begin(), way.end());
    return way;
}

std::string describe_tiles(const std::vector<char>& course_tile)
{
    std::string s;
    for (int t = 0; t < (int)course_tile.size(); t++)
        if (course_tile[t])
            s += (s.empty() ? "" : ", ") + std::to_string(t);
    return "tile type" + std::string(s.find(',') == std::string::npos ? " " : "s ") + s;
}

// The tile types of one material: a type with its variants, or a type of
// its own; with the checkpoints standing on it and its count of tiles.
struct material {
    std::vector<char> types = std::vector<char>(256, 0);
    std::vector<int> gates;
    long tiles = 0;
};

material material_of(const ground* g, int type)
{
    material m;
    const int mat = g->tile_match[type] >> 16;
    for (int k = 0; k < g->tile_type_count && k < 256; k++)
        if ((g->tile_match[k] >> 16) == mat && ((g->tile_match[k] >> 8) & 255) == mat)
            m.types[k] = 1;
    m.types[type] = 1;
    const long n = (long)(1 << g->n) * (1 << g->n);
    for (long c = 0; c < n && g->tile_map; c++)
        m.tiles += m.types[g->tile_map[c]];
    return m;
}

std::string describe_gates(const std::vector<int>& cps)
{
    std::string s = cps.size() == 1 ? "checkpoint " : "checkpoints ";
    for (size_t i = 0; i < cps.size(); i++) {
        const checkpoint& c = track_gates.checkpoints[cps[i]];
        char text[80];
        snprintf(text, sizeof text, "%s%d (x %.0f, z %.0f)", i == 0 ? "" : i + 1 == cps.size() ? " and " : ", ",
                 cps[i], c.centre[0], c.centre[2]);
        s += text;
    }
    return s;
}

// The way along the course's tiles from gate a, left in its direction, to
// gate b, reached from behind it; empty when there is none.
std::vector<int> strip_way(const tile_grid& m, const gate_line& a, const gate_line& b)
{
    std::vector<char> wall(m.course.size(), 0);
    mark_wall(m, a, &wall);
    mark_wall(m, b, &wall);
    const int from = end_tile(m, wall, a, 1, false), to = end_tile(m, wall, b, -1, false);
    return from >= 0 && to >= 0 ? cheapest_way(m, wall, from, to, false) : std::vector<int>();
}

std::string lap_lists()
{
    const track_gates_state& t = track_gates;
    std::string s = "firstlap:";
    for (int k = 0; k < t.first_count; k++)
        s += " " + std::to_string(track_gate_checkpoint(k));
    s += ", normallap:";
    for (int k = 0; k < t.lap_count; k++)
        s += " " + std::to_string(track_gate_checkpoint(t.first_count + k));
    return s;
}

// Why the stretch from gate k to the next has no way along the strip.
std::string no_way_reason(const tile_grid& m, const std::vector<gate_line>& gates, size_t k, const std::string& tiles)
{
    const size_t n = gates.size();
    const gate_line &a = gates[k], &b = gates[(k + 1) % n];
    char text[900];
    snprintf(text, sizeof text, "no way along the course's tiles (%s, those under the gates) from the gate of "
             "checkpoint %d at x %.0f, z %.0f to the gate of checkpoint %d at x %.0f, z %.0f, each passed in its "
             "direction", tiles.c_str(), a.cp, a.x, a.z, b.cp, b.x, b.z);
    std::string out = text;
    // A gate turned the wrong way closes both its stretches, and turning it
    // round opens both.
    std::string against;
    int count = 0;
    for (size_t g : {k, (k + 1) % n}) {
        const gate_line &prev = gates[(g + n - 1) % n], &self = gates[g], &next = gates[(g + 1) % n];
        if (n > 1 && strip_way(m, prev, self).empty() && strip_way(m, self, next).empty() &&
            !strip_way(m, prev, flipped(self)).empty() && !strip_way(m, flipped(self), next).empty()) {
            snprintf(text, sizeof text, "%scheckpoint %d (direction x %.2f, z %.2f)", count ? " or " : "", self.cp,
                     self.dx, self.dz);
            against += text;
            count++;
        }
    }
    if (count)
        return out + ": " + against + " faces against the course (the way to it and the way from it both open when "
               "it is turned round); check the gates' directions and the lap's order (" + lap_lists() + ")";
    // Where the way leaves the strip: the same search over any ground.
    std::vector<char> wall(m.course.size(), 0);
    mark_wall(m, a, &wall);
    mark_wall(m, b, &wall);
    const int rf = end_tile(m, wall, a, 1, true), rt = end_tile(m, wall, b, -1, true);
    const std::vector<int> rough = rf >= 0 && rt >= 0 ? cheapest_way(m, wall, rf, rt, true) : std::vector<int>();
    int leaves = -1;
    for (int c : rough)
        if (!m.course[c]) {
            leaves = c;
            break;
        }
    if (leaves >= 0) {
        snprintf(text, sizeof text, ": it leaves them at x %.0f, z %.0f (%.0f ft from checkpoint %d); add a gate "
                 "there, on the ground it crosses (its tiles then count as the course's), or mend the strip of tiles",
                 m.cx(leaves), m.cz(leaves), std::hypot(m.cx(leaves) - a.x, m.cz(leaves) - a.z), a.cp);
        return out + text;
    }
    snprintf(text, sizeof text, ": the gates' own lines close it; check the direction of checkpoint %d (x %.2f, "
             "z %.2f) and of checkpoint %d (x %.2f, z %.2f) and the lap's order (", a.cp, a.dx, a.dz, b.cp, b.dx, b.dz);
    return out + text + lap_lists() + ")";
}

// 1 when the step from (x0, z0) to (x1, z1) enters the half disc of
// checkpoint c from behind, behind along (dx, dz).
bool enters_gate(const checkpoint& c, float dx, float dz, float x0, float z0, float x1, float z1)
{
    return !track_checkpoint_passed(&c, x0, 0, z0) && track_checkpoint_passed(&c, x1, 0, z1) &&
           (x0 - c.centre[0]) * dx + (z0 - c.centre[2]) * dz < 0;
}

// The lap's order refused: `way` (the part of the course looked at) from
// checkpoint a to checkpoint b passes checkpoint `passed` first.
std::string lap_order_message(const char* way, int a, int b, int passed)
{
    const checkpoint& c = track_gates.checkpoints[passed];
    char text[400];
    snprintf(text, sizeof text, ") is not the order of the gates along the course: the %s from checkpoint %d to "
             "checkpoint %d passes checkpoint %d (x %.0f, z %.0f) first; list the checkpoints in the order a rider "
             "meets them", way, a, b, passed, c.centre[0], c.centre[2]);
    return "the lap's order (" + lap_lists() + text;
}

// The first gate of `gates` other than a and b that the way from a to b
// rides through in its direction, or -1.
int gate_on_the_way(const std::vector<gate_line>& gates, size_t k, const std::vector<track_design::point>& way)
{
    const size_t n = gates.size();
    const int a = gates[k].cp, b = gates[(k + 1) % n].cp;
    for (size_t i = 0; i + 1 < way.size(); i++)
        for (const gate_line& q : gates) {
            if (q.cp == a || q.cp == b)
                continue;
            const track_design::point &p0 = way[i], &p1 = way[i + 1];
            if (enters_gate(track_gates.checkpoints[q.cp], q.dx, q.dz, p0.x, p0.z, p1.x, p1.z))
                return q.cp;
        }
    return -1;
}

}  // namespace

bool course_from_gates(track_design* d, const ground* g, std::string* error, std::vector<std::string>* warnings)
{
    const track_gates_state& t = track_gates;
    // The lap's gates in order, then first-lap gates the lap does not pass
    // where they fit.
    // (A place's width holds its checkpoint's index.)
    std::vector<int> cps;
    std::vector<track_design::point> places;
    for (int k = 0; k < t.lap_count; k++) {
        const int cp = track_gate_checkpoint(t.first_count + k);
        const checkpoint& c = t.checkpoints[cp];
        if (!places.empty() && near_any({places.back()}, c.centre[0], c.centre[2], 1))
            continue;
        places.push_back({c.centre[0], c.centre[2], (float)cp});
    }
    while (places.size() > 1 && std::hypot(places.back().x - places[0].x, places.back().z - places[0].z) < 1)
        places.pop_back();
    if (places.empty()) {
        *error = "the normal lap passes no checkpoint: no course to ride";
        return false;
    }
    for (int k = 0; k < t.first_count; k++) {
        const int cp = track_gate_checkpoint(k);
        const checkpoint& c = t.checkpoints[cp];
        if (!near_any(places, c.centre[0], c.centre[2], 10))
            insert_where_it_fits(places, {c.centre[0], c.centre[2], (float)cp});
    }
    for (const track_design::point& p : places)
        cps.push_back((int)p.width);
    // The course's tiles: the materials under the gates (a material's
    // variants with it).
    std::vector<int> gate_mat;
    for (int cp : cps) {
        const checkpoint& c = t.checkpoints[cp];
        const int type = ground_tile_at(g, c.centre[0], c.centre[2]);
        const bool off = !(c.centre[0] >= 0 && c.centre[0] <= g->extent && c.centre[2] >= 0 &&
                           c.centre[2] <= g->extent);
        if (off || type < 0 || type >= g->tile_type_count) {
            char text[200];
            snprintf(text, sizeof text, "checkpoint %d at x %.0f, z %.0f stands on no tile of the ground: no course "
                     "through it", cp, c.centre[0], c.centre[2]);
            *error = text;
            return false;
        }
        gate_mat.push_back(type);
    }
    std::vector<material> mats;
    for (size_t k = 0; k < cps.size(); k++) {
        size_t i = 0;
        while (i < mats.size() && !mats[i].types[gate_mat[k]])
            i++;
        if (i == mats.size())
            mats.push_back(material_of(g, gate_mat[k]));
        mats[i].gates.push_back(cps[k]);
    }
    // The material under the most gates is the course's; another one counts
    // as the course's too (a mud patch across the strip with a gate on it)
    // unless it covers more of the ground than that: then it is the ground
    // around the course, and a gate on it stands off the course.
    size_t main = 0;
    for (size_t i = 1; i < mats.size(); i++)
        if (mats[i].gates.size() > mats[main].gates.size())
            main = i;
    std::vector<char> course_tile(256, 0);
    for (size_t i = 0; i < mats.size(); i++)
        if (i == main || mats[i].tiles <= mats[main].tiles)
            for (int k = 0; k < 256; k++)
                course_tile[k] |= mats[i].types[k];
    if (mats.size() > 1) {
        std::string w = "the lap's gates stand on different tile types:";
        for (size_t i = 0; i < mats.size(); i++)
            w += std::string(i ? ";" : "") + " " + describe_gates(mats[i].gates) + " on " +
                 describe_tiles(mats[i].types);
        for (size_t i = 0; i < mats.size(); i++) {
            if (i == main)
                continue;
            if (mats[i].tiles > mats[main].tiles)
                w += "; " + describe_tiles(mats[i].types) + " covers more of the ground than the course's " +
                     describe_tiles(mats[main].types) + ", so it is taken for the ground beside the course: move " +
                     describe_gates(mats[i].gates) + " onto " + describe_tiles(mats[main].types);
            else
                w += "; " + describe_tiles(mats[i].types) + " counts as the course's too, so the course may cross "
                     "it anywhere";
        }
        warnings->push_back(w);
    }
    const tile_grid m = make_grid(g, course_tile);
    const std::string tiles = describe_tiles(course_tile);
    std::vector<gate_line> gates;
    for (int cp : cps)
        gates.push_back(gate_of(cp));
    std::vector<track_design::point> way;
    for (size_t k = 0; k < gates.size(); k++) {
        const gate_line &a = gates[k], &b = gates[(k + 1) % gates.size()];
        const std::vector<int> tiles_way = strip_way(m, a, b);
        if (tiles_way.empty()) {
            *error = no_way_reason(m, gates, k, tiles);
            return false;
        }
        std::vector<track_design::point> stretch = {{a.x, a.z, 0}};
        for (int c : tiles_way)
            stretch.push_back({m.cx(c), m.cz(c), 0});
        stretch.push_back({b.x, b.z, 0});
        // The lap lists the gates in another order than the strip has them:
        // the course would go round more than once.
        const int passed = gate_on_the_way(gates, k, stretch);
        if (passed >= 0) {
            *error = lap_order_message("way along the strip", a.cp, b.cp, passed);
            return false;
        }
        stretch.pop_back();
        way.insert(way.end(), stretch.begin(), stretch.end());
    }
    // A point every 10 ft along the way, smoothed, as wide as the room there.
    std::vector<float> acc(way.size() + 1, 0);
    for (size_t k = 0; k < way.size(); k++) {
        const track_design::point &a = way[k], &b = way[(k + 1) % way.size()];
        acc[k + 1] = acc[k] + std::hypot(b.x - a.x, b.z - a.z);
    }
    const float length = acc.back();
    if (length < 60) {
        *error = "the course along the gates' tiles is under 60 ft round: no course to ride";
        return false;
    }
    const int count = (int)(length / 10);
    std::vector<track_design::point> pts(count);
    size_t at = 0;
    for (int k = 0; k < count; k++) {
        const float s = length * (float)k / (float)count;
        while (acc[at + 1] < s)
            at++;
        const track_design::point &a = way[at], &b = way[(at + 1) % way.size()];
        const float f = (s - acc[at]) / std::fmax(acc[at + 1] - acc[at], 1e-3f);
        pts[k] = {a.x + (b.x - a.x) * f, a.z + (b.z - a.z) * f, 0};
    }
    for (int pass = 0; pass < 3; pass++) {
        std::vector<track_design::point> next(pts);
        for (int k = 0; k < count; k++) {
            float x = 0, z = 0;
            for (int q = -2; q <= 2; q++) {
                const float w = (float)(3 - std::abs(q)) / 9;
                x += w * pts[(k + q + count) % count].x;
                z += w * pts[(k + q + count) % count].z;
            }
            next[k].x = x;
            next[k].z = z;
        }
        pts = next;
    }
    for (track_design::point& p : pts) {
        const int c = m.at(p.x, p.z);
        p.width = std::fmax(16.0f, 2 * (c >= 0 && m.course[c] ? m.room[c] : 8.0f));
    }
    d->points = pts;
    design_build_centreline(d);
    fit_to_ground(d, g, course_tile);
    keep_on_tiles(d, g, course_tile);
    if (d->title.empty())
        d->title = "(the track's timing gates)";
    return true;
}


std::string course_lap_order_fault(const track_design& d)
{
    const track_gates_state& t = track_gates;
    const std::vector<design_sample>& c = d.centreline;
    const int K = (int)c.size(), L = t.lap_count;
    if (K < 3 || L < 2)
        return "";
    // Where the course passes each checkpoint of the lap: the samples whose
    // step enters its half disc from behind.
    std::vector<int> lap;
    for (int k = 0; k < L; k++)
        lap.push_back(track_gate_checkpoint(t.first_count + k));
    std::vector<std::vector<int>> passes(t.checkpoint_count);
    for (int i = 0; i < K; i++) {
        const design_sample &p = c[i], &q = c[(i + 1) % K];
        for (int cp : lap) {
            const checkpoint& g = t.checkpoints[cp];
            std::vector<int>& at = passes[cp];
            if ((at.empty() || at.back() != i) && enters_gate(g, g.direction[0], g.direction[2], p.x, p.z, q.x, q.z))
                at.push_back(i);
        }
    }
    for (int cp : lap)
        if (passes[cp].empty())
            return "";  // a gate off the course: the rides say which
    // Round the lap in its order, each gate at its next pass: more than
    // once round the course means the order is not the course's.
    auto next_pass = [&](int cp, int from) {
        int best = -1, gap = 2 * K;
        for (int i : passes[cp]) {
            const int g = ((i - from) % K + K) % K;
            if (g < gap) {
                gap = g;
                best = i;
            }
        }
        return best;
    };
    const int start = passes[lap[0]][0];
    long total = 0;
    int at = start;
    for (int k = 1; k <= L; k++) {
        const int cp = lap[k % L], to = next_pass(cp, at);
        total += ((to - at) % K + K) % K;
        at = to;
    }
    if (total <= K + K / 8)
        return "";
    at = start;
    for (int k = 1; k <= L; k++) {
        const int a = lap[k - 1], b = lap[k % L], to = next_pass(b, at);
        const int gap = ((to - at) % K + K) % K;
        for (int other : lap) {
            if (other == a || other == b)
                continue;
            const int o = next_pass(other, at), og = ((o - at) % K + K) % K;
            if (og > 0 && og < gap)
                return lap_order_message("course", a, b, other);
        }
        at = to;
    }
    return "";
}
