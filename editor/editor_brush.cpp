// The terrain brushes: Raise, Lower, Smooth, Smudge, the gradient painters
// and Snap. Targets come from the working heights (the heights at the last
// commit), so holding a brush over one place does not pile up.
#include "editor/editor.h"

#include <cmath>
#include <vector>

#include "presentation/widget_input.h"
#include "track/ground.h"
#include "track/shading.h"

namespace {

// Needs lo <= hi.
inline int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// floor/ceil of a world coordinate in cells, safe to convert to int.
inline int cell_floor(float v)
{
    // A NaN is the one value unequal to itself; it becomes cell 0. The limits below stay inside
    // int, because converting a float beyond int's range is undefined.
    if (!(v == v))
        return 0;
    if (v < -1e9f)
        return -1000000000;
    if (v > 1e9f)
        return 1000000000;
    return (int)std::floor(v);
}

inline int cell_ceil(float v)
{
    if (!(v == v))
        return 0;
    if (v < -1e9f)
        return -1000000000;
    if (v > 1e9f)
        return 1000000000;
    return (int)std::ceil(v);
}

// Clamped indices repeat the border vertices outward, so callers may ask beyond the grid.
inline float W(const ground* g, int i, int j)
{
    const int N = g->N;
    return ed.working[clampi(i, 0, N - 1) + N * clampi(j, 0, N - 1)];
}

// Steps 2 to 4 of the level query, with the offsets inside the coarse cell
// in vertex units (fractions allowed).
float level_height(const ground* g, int d, int e, int f, float ox, float oz)
{
    // The diagonal alternates like a chessboard. An even cell is split from (e, f) to (e+d, f+d),
    // an odd one along the other diagonal. A and R0 name the right-angled corner that the height
    // is interpolated from.
    const bool even = (((e / d) + (f / d)) & 1) == 0;
    int A, B;
    float m;
    if (even) {
        A = e + d;
        B = e;
        m = (float)d - ox;
    } else {
        A = e;
        B = e + d;
        m = ox;
    }
    int R0 = f, R1 = f + d;
    const float fd = (float)d;
    // Past the diagonal the other triangle applies: both offsets are mirrored and the corners
    // swapped, so one formula serves both. With d = 4 in an even cell at 0, ox = 3 and oz = 1 give
    // m = 1, and 1 + 1 <= 4 keeps the first triangle: its corner is (4, 0), with a quarter of each
    // edge's rise added.
    if (m + oz > fd) {
        m = fd - m;
        oz = fd - oz;
        int t = A;
        A = B;
        B = t;
        t = R0;
        R0 = R1;
        R1 = t;
    }
    const float h0 = W(g, A, R0), h1 = W(g, B, R0), h2 = W(g, A, R1);
    return h0 + (h1 - h0) * m / fd + (h2 - h0) * oz / fd;
}

// d = 2^(n - level), at least 1 and at most the grid.
int level_step(const ground* g, int level)
{
    // Level n is the full grid with step 1, and a level lower by one doubles the step.
    int k = g->n - level;
    k = clampi(k, 0, g->n + 1);
    return 1 << k;
}

// Rounds toward minus infinity: -3 with d = 4 gives -4.
inline int round_down(int v, int d)
{
    // d is a power of two; v may be negative.
    return v & ~(d - 1);
}

// The range grows and is not narrowed here, so it still bounds the heights after a peak is
// lowered.
void widen_range(ground* g, float v)
{
    if (v > g->max_height)
        g->max_height = v;
    if (v < g->min_height)
        g->min_height = v;
}

void mark_applied(ground* g, int i0, int j0, int i1, int j1)
{
    ed.edits_pending = 1;
    ed.status = "Update needed!";
    shading_relight_rect(g, i0, j0, i1, j1);
    g->lod_requested_gen++;
}

void cursor_world(float p[2])
{
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
}

// Running-sum mean over the round kernel of half widths w (Smooth). The
// rows of the kernel are found once per row of the brush; columns are
// clamped only near the ground's edges.
struct smooth_kernel {
    int K = 1;
    std::vector<int> w;     // half width per kernel row, by |r|
    std::vector<const float*> rows; // the working row of each kernel row, clamped
    double sum = 0;
    int count = 0;
    int last_i = -2, last_j = -2, rows_j = -1;

    void setup(int k)
    {
        K = k;
        w.resize((size_t)(2 * K - 1));
        // A row at offset r reaches floor(sqrt(K*K - r*r)) columns to either side and is stored at
        // index r + K - 1. K = 2 gives half widths 1, 2, 1, which is 3 + 5 + 3 = 11 samples.
        for (int r = -(K - 1); r <= K - 1; r++) {
            const int a = r < 0 ? -r : r;
            w[(size_t)(r + K - 1)] = (int)std::floor(std::sqrt((double)K * K - (double)a * a));
        }
        rows.resize((size_t)(2 * K - 1));
        // With -2 even column 0 cannot pass for the step after last_i, so the first call takes the
        // full sum.
        last_i = last_j = -2;
        rows_j = -1;
    }

    float mean(const ground* g, int i, int j)
    {
        const int N = g->N;
        if (rows_j != j) {
            for (int r = -(K - 1); r <= K - 1; r++)
                rows[(size_t)(r + K - 1)] = ed.working + (size_t)N * clampi(j + r, 0, N - 1);
            rows_j = j;
        }
        const int n = 2 * K - 1;
        // One column to the right of the last call, each kernel row gains one sample and loses
        // one, so the cost follows the number of rows and not the area. The count stays as it was,
        // since clamped samples are counted too.
        if (j == last_j && i == last_i + 1) {
            // The widest row has half width K, so columns i - K - 1 to i + K are the furthest
            // touched; when both lie on the grid no clamping is needed.
            if (i - K - 1 >= 0 && i + K <= N - 1) {
                for (int r = 0; r < n; r++) {
                    const float* row = rows[(size_t)r];
                    const int hw = w[(size_t)r];
                    sum += (double)row[i + hw] - (double)row[i - hw - 1];
                }
            } else {
                for (int r = 0; r < n; r++) {
                    const float* row = rows[(size_t)r];
                    const int hw = w[(size_t)r];
                    sum += (double)row[clampi(i + hw, 0, N - 1)] - (double)row[clampi(i - hw - 1, 0, N - 1)];
                }
            }
        } else {
            // The first vertex of a row, or a jump, starts from a full sum, which also drops the
            // rounding gathered along the previous row.
            sum = 0;
            count = 0;
            for (int r = 0; r < n; r++) {
                const float* row = rows[(size_t)r];
                const int hw = w[(size_t)r];
                for (int q = i - hw; q <= i + hw; q++)
                    sum += row[clampi(q, 0, N - 1)];
                count += 2 * hw + 1;
            }
        }
        last_i = i;
        last_j = j;
        return (float)(sum / count);
    }
};

} // namespace

float ed_height_at_level(const ground* g, int level, int i, int j)
{
    const int d = level_step(g, level);
    const int e = round_down(i, d), f = round_down(j, d);
    return level_height(g, d, e, f, (float)(i - e), (float)(j - f));
}

float ed_height_at_level_xz(const ground* g, int level, float x, float z)
{
    const int d = level_step(g, level);
    const float u = x / g->cell_size, v = z / g->cell_size;
    const int e = round_down(cell_floor(u), d), f = round_down(cell_floor(v), d);
    return level_height(g, d, e, f, u - (float)e, v - (float)f);
}

void ed_brush_tick(void)
{
    ground* g = ed.g;
    if (!g || !ed.working)
        return;
    const int taken = ed.tick_counter++;
    // The counter moves on before the test, so a count of 0 acts at once and then one tick in 32
    // does.
    if (taken % 32 != 0)
        return;
    const editor_widget_table& wt = editor_widgets;
    const int tool = ed.tool;
    // The slider is an exponent. The result serves as feet for Raise and Lower, kernel size for
    // Smooth, trail length in cells for Smudge and a rate for the gradients.
    const float a = std::exp2((float)wt.strength.value);
    const float s = ed_view_scale();
    const float H = (float)(ed_view.height > 0 ? ed_view.height : 1);
    // The radius is set in pixels, and extent / (s * H) is feet per pixel: extent 2048, scale 2
    // and height 1024 give 1 foot.
    const float Ro = g->extent / (s * H) * (float)wt.radius.value;
    const float Ri = Ro * (float)wt.focus.value;
    const int submode = wt.submode.index;
    const float c = g->cell_size;
    const int N = g->N;

    float p[2];
    cursor_world(p);
    float u[2] = {0, 0};
    if (tool == ED_TOOL_SMUDGE) {
        float q[2] = {ed.smudge_source[0], ed.smudge_source[1]};
        const float dx = q[0] - p[0], dz = q[1] - p[1];
        const float d2 = dx * dx + dz * dz;
        // The source trails the cursor at one foot, and u points from the cursor back to it. A
        // cursor nearer than that gives no direction, so nothing is smudged.
        if (!(d2 >= 1))
            return;
        const float len = std::sqrt(d2);
        q[0] = p[0] + dx / len;
        q[1] = p[1] + dz / len;
        ed.smudge_source[0] = q[0];
        ed.smudge_source[1] = q[1];
        u[0] = q[0] - p[0];
        u[1] = q[1] - p[1];
    }

    const int i0 = clampi(cell_floor((p[0] - Ro) / c), 0, N - 1);
    const int i1 = clampi(cell_ceil((p[0] + Ro) / c), 0, N - 1);
    const int j0 = clampi(cell_floor((p[1] - Ro) / c), 0, N - 1);
    const int j1 = clampi(cell_ceil((p[1] + Ro) / c), 0, N - 1);

    smooth_kernel kernel;
    if (tool == ED_TOOL_SMOOTH) {
        float kf = a;
        int K = kf >= 1024 ? 1024 : (kf < 1 ? 1 : (int)kf);
        kernel.setup(K);
    }
    // Strength -2 gives a rate of 0.25; from strength 0 up the rate is 1.
    const float rate = a < 0 ? 0 : (a > 1 ? 1 : a);

    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            const float vx = (float)i * c, vz = (float)j * c;
            const float ddx = vx - p[0], ddz = vz - p[1];
            const float dist = std::sqrt(ddx * ddx + ddz * ddz);
            if (!(dist < Ro))
                continue;
            float weight = 1;
            // Falls smoothly from 1 at Ri to 0 at Ro, with 0.5 halfway. When Ri equals Ro this
            // branch is not reached, so the division has a nonzero divisor.
            if (!(dist < Ri)) {
                const float t = (dist - Ri) / (Ro - Ri);
                weight = 1 - 3 * t * t + 2 * t * t * t;
            }
            const float w0 = ed.working[i + N * j];
            float T = w0;
            switch (tool) {
            case ED_TOOL_RAISE: T = w0 + a; break;
            case ED_TOOL_LOWER: T = w0 - a; break;
            case ED_TOOL_SMOOTH: T = kernel.mean(g, i, j); break;
            case ED_TOOL_SMUDGE: {
                double sum = 0;
                int n = 0;
                // Averages the working heights along the trail in half-cell steps, at least once:
                // strength 2 is four cells, so eight samples.
                for (float t = 0; n == 0 || t < c * a; t += c / 2) {
                    sum += ed_height_at_level_xz(g, g->n, vx + t * u[0], vz + t * u[1]);
                    n++;
                }
                T = (float)(sum / n);
                break;
            }
            case ED_TOOL_GRAD_LINEAR_PAINT: T = ed_grad_linear_value(vx, vz); break;
            case ED_TOOL_GRAD_LINEAR_ADD: T = ed_grad_linear_value(vx, vz) + w0; break;
            case ED_TOOL_GRAD_RADIAL_PAINT: T = ed_grad_radial_value(vx, vz); break;
            case ED_TOOL_GRAD_RADIAL_ADD: T = ed_grad_radial_value(vx, vz) + w0; break;
            default: break;
            }
            float v = w0 + (T - w0) * weight;
            float* live = &g->heights[i + N * j];
            const float h = *live;
            // A vertex moves only when the new value lies further from the working height than the
            // live one does. Raising 10 by 4 gives 14, and the next tick stops here because 4 is
            // not more than 4.
            if (!(std::fabs(v - w0) > std::fabs(h - w0)))
                continue;
            // Gradients approach their target in steps: from 10 toward 18 at rate 0.25 delta is 2,
            // so the live height goes 12, 14, 16, 18.
            if (tool >= ED_TOOL_GRAD_LINEAR_PAINT && tool <= ED_TOOL_GRAD_RADIAL_ADD) {
                const float delta = (v - w0) * rate;
                if (delta >= 0)
                    v = std::fmin(v, h + delta);
                else
                    v = std::fmax(v, h + delta);
            }
            // Submode 1 keeps the result from going below the working height, submode 2 from going
            // above it.
            if (submode == 1)
                v = std::fmax(v, w0);
            else if (submode == 2)
                v = std::fmin(v, w0);
            if (!g->locked && std::isfinite(v)) {
                g->modified = 1;
                widen_range(g, v);
                *live = v;
            }
        }
    }
    mark_applied(g, i0, j0, i1, j1);
}

void ed_snap_tick(void)
{
    ground* g = ed.g;
    if (!g || !ed.working)
        return;
    const int taken = ed.tick_counter++;
    if (taken % 16 != 0)
        return;
    const float a = std::exp2((float)editor_widgets.strength.value);
    const float c = g->cell_size;
    const int N = g->N;
    float p[2];
    cursor_world(p);
    // Doubles the cell until it is at least a feet wide: cell size 2 and a = 16 give k = 3, a
    // square of 8 cells.
    int k = 0;
    if (!(c >= a)) {
        k = 1;
        // The whole ground is the coarsest cell there is.
        while (a > c * (float)(1 << k) && k < g->n + 1)
            k++;
    }
    const int level = g->n - k;
    const int d = 1 << k;
    // A cursor left of or above the grid picks the first square, one beyond the far side the last
    // vertex.
    auto start = [&](float v) {
        int i0 = cell_floor(v / c);
        if (i0 < 0)
            return 0;
        i0 = round_down(i0, d);
        return i0 < N - 1 ? i0 : N - 1;
    };
    const int i0 = start(p[0]), j0 = start(p[1]);
    const int i1 = i0 + d < N - 1 ? i0 + d : N - 1;
    const int j1 = j0 + d < N - 1 ? j0 + d : N - 1;
    // The square, borders included, takes the coarse level's two flat triangles. Its corners keep
    // their working heights, and repeating the tick gives the same surface.
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            const float v = ed_height_at_level(g, level, i, j);
            if (!g->locked) {
                g->modified = 1;
                widen_range(g, v);
                g->heights[i + N * j] = v;
            }
        }
    }
    // One vertex wider on each side, since moved border vertices also tilt the triangles just
    // outside the square.
    mark_applied(g, i0 - 1, j0 - 1, i1 + 1, j1 + 1);
}
