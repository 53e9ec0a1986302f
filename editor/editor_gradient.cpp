// Gradients: height profiles along a segment, evaluated along its
// direction (linear) or around its start (radial), placed and edited with
// tools 9 and 10.
#include "editor/editor.h"

#include <cmath>
#include <cstdlib>

#include "presentation/widget_input.h"
#include "track/ground.h"

namespace {

void cursor_world(float p[2])
{
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
}

float length_of(float dx, float dz)
{
    return std::sqrt(dx * dx + dz * dz);
}

float gradient_length(const gradient* gr)
{
    return length_of(gr->end[0] - gr->start[0], gr->end[1] - gr->start[1]);
}

// Points and flags run in parallel: flag i belongs to point i and gives the type of the segment
// from it to point i + 1, where 1 means curved. Both arrays are therefore always emptied together.
void empty_points(gradient* gr)
{
    util_array_free(&gr->points);
    util_array_free(&gr->flags);
    util_array_init(&gr->points, sizeof(gradient_point));
    util_array_init(&gr->flags, 1);
}

// The removed point's flag goes with it, so the joined segment takes its type from point i - 1.
void remove_point(gradient* gr, int i)
{
    util_array_remove(&gr->points, i);
    util_array_remove(&gr->flags, i);
}

// Slope of segment k; 0 for a segment that does not exist or has no length.
float segment_slope(const gradient* gr, int k)
{
    const int n = ed_grad_point_count(gr);
    if (k < 0 || k + 1 >= n)
        return 0;
    const gradient_point* a = ed_grad_point(gr, k);
    const gradient_point* b = ed_grad_point(gr, k + 1);
    const float dd = b->distance - a->distance;
    if (!(dd > 0))
        return 0;
    return (b->height - a->height) / dd;
}

// Outside the profile the first or last height holds; a null or empty gradient gives 0. Curved
// segments go through ed_grad_segment_value, which reads the selected gradient, so gr has to be
// the selected one. With straight points (0, 0) and (10, 5), x = 4 gives 2.
float profile_value(const gradient* gr, float x)
{
    const int n = ed_grad_point_count(gr);
    if (n == 0)
        return 0;
    const gradient_point* first = ed_grad_point(gr, 0);
    if (x < first->distance)
        return first->height;
    for (int i = 0; i + 1 < n; i++) {
        const gradient_point* a = ed_grad_point(gr, i);
        const gradient_point* b = ed_grad_point(gr, i + 1);
        if (a->distance <= x && x < b->distance) {
            const float span = b->distance - a->distance;
            if (*ed_grad_flag(gr, i) == 1)
                return ed_grad_segment_value(i, (x - a->distance) / span);
            return a->height + (x - a->distance) * (b->height - a->height) / span;
        }
    }
    return ed_grad_point(gr, n - 1)->height;
}

// Unit direction from start to end; 0 for a gradient without length.
int direction_of(const gradient* gr, float u[2])
{
    const float dx = gr->end[0] - gr->start[0], dz = gr->end[1] - gr->start[1];
    const float len = length_of(dx, dz);
    // Written as a negation so that a NaN length is refused too.
    if (!(len > 0) || !std::isfinite(len))
        return 0;
    u[0] = dx / len;
    u[1] = dz / len;
    return 1;
}

// True for at most two points, all at height 0, so an empty profile counts as flat. The placement
// code treats such a profile as free to be rebuilt when the length changes.
bool flat_profile(const gradient* gr)
{
    const int n = ed_grad_point_count(gr);
    if (n > 2)
        return false;
    for (int i = 0; i < n; i++)
        if (ed_grad_point(gr, i)->height != 0)
            return false;
    return true;
}

// The straight-line height at point i between its neighbours.
float between(const gradient* gr, int i)
{
    // Needs a neighbour on both sides, so i must lie in 1 to count - 2.
    const gradient_point* a = ed_grad_point(gr, i - 1);
    const gradient_point* p = ed_grad_point(gr, i);
    const gradient_point* b = ed_grad_point(gr, i + 1);
    const float span = b->distance - a->distance;
    if (!(span > 0))
        return a->height;
    return a->height + (p->distance - a->distance) * (b->height - a->height) / span;
}

} // namespace

float ed_grad_reach(void)
{
    // The farthest two points within one extent of the ground lie 3 x sqrt 2
    // extents apart.
    return ed.g ? 4.25f * ed.g->extent : 0;
}

// Accepts the square from -E to 2E on both axes: with an extent of 100, from -100 to 200. NaN
// fails. Without a ground only (0, 0) passes, so callers test ed.g first.
int ed_grad_end_in_reach(float x, float z)
{
    const float E = ed.g ? ed.g->extent : 0;
    return x >= -E && x <= 2 * E && z >= -E && z <= 2 * E;
}

int ed_grad_point_count(const gradient* gr)
{
    return gr ? gr->points.count : 0;
}

gradient_point* ed_grad_point(const gradient* gr, int i)
{
    return (gradient_point*)util_array_at(&gr->points, i);
}

unsigned char* ed_grad_flag(const gradient* gr, int i)
{
    return (unsigned char*)util_array_at(&gr->flags, i);
}

// The flag is stored as exactly 0 or 1 because the evaluation compares it with 1. Distances must
// be appended in increasing order; nothing here checks that.
void ed_grad_append_point(gradient* gr, float distance, float height, int flag)
{
    const gradient_point p = {distance, height};
    const unsigned char f = (unsigned char)(flag ? 1 : 0);
    util_array_append(&gr->points, &p);
    util_array_append(&gr->flags, &f);
}

gradient* ed_selected_gradient(void)
{
    const int s = ed.selected_gradient;
    if (s < 0 || s >= ed.gradients.count)
        return nullptr;
    return (gradient*)util_array_at(&ed.gradients, s);
}

float ed_grad_profile_value(float distance)
{
    return profile_value(ed_selected_gradient(), distance);
}

// The tangent the curves use at point i. An end point takes the slope of its only segment. Inside,
// a straight neighbour dictates the slope so that a curve meets it without a kink, the earlier
// segment winning if both are straight. Between two curves it is the mean: slopes 1 and 3 give 2.
float ed_grad_slope_at(int i)
{
    const gradient* gr = ed_selected_gradient();
    const int n = ed_grad_point_count(gr);
    if (n < 2 || i < 0 || i >= n)
        return 0;
    if (i == 0)
        return segment_slope(gr, 0);
    if (i == n - 1)
        return segment_slope(gr, n - 2);
    if (*ed_grad_flag(gr, i - 1) != 1)
        return segment_slope(gr, i - 1);
    if (*ed_grad_flag(gr, i) != 1)
        return segment_slope(gr, i);
    return (segment_slope(gr, i - 1) + segment_slope(gr, i)) / 2;
}

float ed_grad_selected_slope(void)
{
    const gradient* gr = ed_selected_gradient();
    const int n = ed_grad_point_count(gr);
    const int p = ed.selected_point;
    if (p < 0 || p >= n)
        return 0;
    if (*ed_grad_flag(gr, p) == 1 || p == n - 1)
        return ed_grad_slope_at(p);
    // The segment after p is straight here, and for p + 1 ed_grad_slope_at returns exactly that
    // segment's slope, whether or not p + 1 is the last point.
    return ed_grad_slope_at(p + 1);
}

// Cubic Hermite height on segment i of the selected gradient, with t running from 0 to 1. It
// passes through both end heights and takes its end tangents from ed_grad_slope_at.
float ed_grad_segment_value(int i, float t)
{
    const gradient* gr = ed_selected_gradient();
    const int n = ed_grad_point_count(gr);
    if (n == 0 || i < 0)
        return 0;
    // At or past the last point no segment follows, so the last height is held.
    if (i >= n - 1)
        return ed_grad_point(gr, n - 1 < i ? n - 1 : i)->height;
    const gradient_point* a = ed_grad_point(gr, i);
    const gradient_point* b = ed_grad_point(gr, i + 1);
    const float p0 = a->height, p1 = b->height, l = b->distance - a->distance;
    // Slopes are per unit of distance while t covers the whole segment, hence the factor l. With
    // heights 0 and 10 and both slopes 0, t = 0.25 gives 30 / 16 - 20 / 64 = 1.5625.
    const float m0 = ed_grad_slope_at(i) * l, m1 = ed_grad_slope_at(i + 1) * l;
    return p0 + m0 * t + (3 * (p1 - p0) - 2 * m0 - m1) * t * t + (m0 + m1 + 2 * (p0 - p1)) * t * t * t;
}

float ed_grad_linear_value(float x, float z)
{
    const gradient* gr = ed_selected_gradient();
    if (ed_grad_point_count(gr) == 0)
        return 0;
    float u[2];
    if (!direction_of(gr, u))
        return profile_value(gr, 0);
    // The dot product is the distance along the direction; an offset to the side changes nothing.
    // From (0, 0) toward (0, 50), the point (7, 20) reads the profile at 20.
    return profile_value(gr, (x - gr->start[0]) * u[0] + (z - gr->start[1]) * u[1]);
}

float ed_grad_radial_value(float x, float z)
{
    const gradient* gr = ed_selected_gradient();
    if (ed_grad_point_count(gr) == 0)
        return 0;
    const float q[2] = {x - gr->start[0], z - gr->start[1]};
    float u[2];
    if (!direction_of(gr, u))
        return profile_value(gr, length_of(q[0], q[1]));
    // Ahead of the start the profile is read at the distance from the start, behind it at the
    // distance from the axis line. The two agree where along is 0, so there is no step. With
    // direction (1, 0), offset (3, 4) reads at 5 and (-3, 4) at 4.
    const float along = q[0] * u[0] + q[1] * u[1];
    if (along >= 0)
        return profile_value(gr, length_of(q[0], q[1]));
    return profile_value(gr, length_of(q[0] - u[0] * along, q[1] - u[1] * along));
}

// Adds a gradient at the centre of the view, 50 long in +x, and selects it. The selection must be
// set before ed_grad_reset_points, which works on the selected gradient.
void ed_grad_new(void)
{
    gradient gr = {};
    float c[2];
    ed_screen_to_world((float)(ed_view.width / 2), (float)(ed_view.height / 2), c);
    gr.start[0] = c[0];
    gr.start[1] = c[1];
    gr.end[0] = c[0] + 50;
    gr.end[1] = c[1];
    util_array_init(&gr.points, sizeof(gradient_point));
    util_array_init(&gr.flags, 1);
    util_array_append(&ed.gradients, &gr);
    ed.selected_gradient = ed.gradients.count - 1;
    ed_grad_reset_points();
}

// Leaves two points at height 0, one at distance 0 and one at the gradient's present length,
// joined by a straight segment.
void ed_grad_reset_points(void)
{
    gradient* gr = ed_selected_gradient();
    if (!gr)
        return;
    empty_points(gr);
    ed_grad_append_point(gr, 0, 0, 0);
    ed_grad_append_point(gr, gradient_length(gr), 0, 0);
    ed.selected_point = -1;
}

void ed_grad_copy(void)
{
    const gradient* src = ed_selected_gradient();
    if (!src) {
        ed.status = "No gradient selected";
        return;
    }
    // The index is kept because ed_grad_new changes the selection, and src has to be looked up
    // again afterwards.
    const int from = ed.selected_gradient;
    ed_grad_new(); // may move the array
    src = (const gradient*)util_array_at(&ed.gradients, from);
    gradient* gr = ed_selected_gradient();
    // The copy is shifted 10 units sideways: a source running (30, 40) has length 50 and gives the
    // offset (8, -6).
    const float dx = src->end[0] - src->start[0], dz = src->end[1] - src->start[1];
    const float l = length_of(dx, dz);
    // To the right of the source's direction; a source without length is
    // copied in place.
    const float ox = l > 0 ? dz * 10 / l : 0, oz = l > 0 ? -dx * 10 / l : 0;
    gr->start[0] = src->start[0] + ox;
    gr->start[1] = src->start[1] + oz;
    gr->end[0] = src->end[0] + ox;
    gr->end[1] = src->end[1] + oz;
    // Drops the two default points ed_grad_new put in, so that only the source's points remain.
    empty_points(gr);
    for (int i = 0; i < ed_grad_point_count(src); i++) {
        const gradient_point* p = ed_grad_point(src, i);
        ed_grad_append_point(gr, p->distance, p->height, *ed_grad_flag(src, i));
    }
}

// Replaces the selected profile with ground heights sampled along the segment, then thins the
// points in two passes. Without a selection, a ground or ed.working the old profile stays.
void ed_grad_set_from_terrain(void)
{
    gradient* gr = ed_selected_gradient();
    const ground* g = ed.g;
    if (!gr || !g || !ed.working)
        return;
    const float dx = gr->end[0] - gr->start[0], dz = gr->end[1] - gr->start[1];
    const float l = length_of(dx, dz);
    empty_points(gr);
    const float c = g->cell_size;
    if (l > 0 && std::isfinite(l)) {
        // One sample a cell, no farther than the editor reaches: beyond it
        // the ground's edge only goes on flat.
        const float walk = std::fmin(l, ed_grad_reach());
        // For a length of 25 and cells of 10 this gives 3 samples, at 0, 10 and 20; the end point
        // follows at 25.
        const int samples = (int)std::ceil(walk / c);
        for (int k = 0; k < samples; k++) {
            const float t = c * (float)k;
            // Rounding must not put a sample on or past the end, or the distances would stop
            // increasing.
            if (!(t < l))
                break;
            ed_grad_append_point(gr, t,
                                 ed_height_at_level_xz(g, g->n, gr->start[0] + dx * t / l, gr->start[1] + dz * t / l), 0);
        }
    }
    // The end is added at its full distance even when the walk was cut short. A gradient without
    // length gets this single point at 0.
    ed_grad_append_point(gr, l > 0 && std::isfinite(l) ? l : 0, ed_height_at_level_xz(g, g->n, gr->end[0], gr->end[1]), 0);
    const int n = ed_grad_point_count(gr);
    for (int i = 0; i < n; i++)
        *ed_grad_flag(gr, i) = 1;
    // First pass: a point within 1/1024 of the line between its present neighbours goes, and the
    // joined segment becomes straight. Going backwards keeps the indices still to visit valid, and
    // the two end points are never removed.
    for (int i = ed_grad_point_count(gr) - 2; i >= 1; i--) {
        if (std::fabs(ed_grad_point(gr, i)->height - between(gr, i)) < 1.0f / 1024) {
            remove_point(gr, i);
            *ed_grad_flag(gr, i - 1) = 0;
        }
    }
    // Second pass, with a looser tolerance, only between two curved segments. The joined segment
    // stays curved, and the straight ones found above keep their ends.
    for (int i = ed_grad_point_count(gr) - 2; i >= 1; i--) {
        if (*ed_grad_flag(gr, i - 1) == 1 && *ed_grad_flag(gr, i) == 1 &&
            std::fabs(ed_grad_point(gr, i)->height - between(gr, i)) < 0.0625f)
            remove_point(gr, i);
    }
    ed.selected_point = -1;
}

// Sets drag_mode for the ticks that follow: 1 drags the start, 2 the end, 0 nothing. The start is
// tested first, so it wins when both ends are within the pick radius.
void ed_grad_placement_press(void)
{
    float p[2];
    cursor_world(p);
    const float r = ed_pick_radius();
    gradient* sel = ed_selected_gradient();
    // Placement works on a selection: without one a press picks nothing
    // (New Gradient or Copy Gradient makes one).
    if (!sel) {
        ed.drag_mode = 0;
        return;
    }
    if (length_of(p[0] - sel->start[0], p[1] - sel->start[1]) <= r) {
        ed.drag_mode = 1;
    } else if (length_of(p[0] - sel->end[0], p[1] - sel->end[1]) <= r) {
        ed.drag_mode = 2;
    } else {
        ed.drag_mode = 0;
        // A press on another gradient only selects it; dragging it takes a further press. There is
        // no early exit, so the last match in the list wins.
        for (int i = 0; i < ed.gradients.count; i++) {
            const gradient* gr = (const gradient*)util_array_at(&ed.gradients, i);
            if (length_of(p[0] - gr->start[0], p[1] - gr->start[1]) <= r ||
                length_of(p[0] - gr->end[0], p[1] - gr->end[1]) <= r) {
                ed.selected_gradient = i;
                ed.selected_point = -1;
            }
        }
    }
}

// A flat profile lets each end move freely. Otherwise the length must keep matching the profile,
// so dragging the start moves the whole gradient and dragging the end only turns it.
void ed_grad_placement_tick(void)
{
    gradient* gr = ed_selected_gradient();
    if (!gr)
        return;
    float p[2];
    cursor_world(p);
    const bool flat = flat_profile(gr);
    if (ed.drag_mode == 1) {
        if (flat) {
            gr->start[0] = p[0];
            gr->start[1] = p[1];
        } else {
            const float mx = p[0] - gr->start[0], mz = p[1] - gr->start[1];
            gr->start[0] += mx;
            gr->start[1] += mz;
            gr->end[0] += mx;
            gr->end[1] += mz;
        }
    } else if (ed.drag_mode == 2) {
        if (flat) {
            gr->end[0] = p[0];
            gr->end[1] = p[1];
        } else {
            const float dx = p[0] - gr->start[0], dz = p[1] - gr->start[1];
            const float l = length_of(dx, dz);
            // On the start itself the direction is unknown: the end stays.
            if (l > 0) {
                const int n = ed_grad_point_count(gr);
                const float last = n > 0 ? ed_grad_point(gr, n - 1)->distance : 0;
                // The end is placed at the last point's distance in the cursor's direction: with
                // the start at (0, 0), the cursor at (30, 40) and a last distance of 100, it lands
                // on (60, 80).
                gr->end[0] = gr->start[0] + dx / l * last;
                gr->end[1] = gr->start[1] + dz / l * last;
            }
        }
    }
}

// Dragging a flat gradient may have changed its length, so its two points are rebuilt to fit. A
// shaped profile is left alone.
void ed_grad_placement_release(void)
{
    gradient* gr = ed_selected_gradient();
    if (gr && ed.drag_mode != 0 && flat_profile(gr))
        ed_grad_reset_points();
}

void ed_grad_edit_click(void)
{
    gradient* gr = ed_selected_gradient();
    if (!gr)
        return;
    float p[2];
    cursor_world(p);
    const float r = ed_pick_radius();
    const int n = ed_grad_point_count(gr);
    for (int i = 0; i < n; i++) {
        const gradient_point* q = ed_grad_point(gr, i);
        // The profile is laid out in world coordinates from the start: distance runs along +x and
        // height along -z.
        if (length_of(gr->start[0] + q->distance - p[0], gr->start[1] - q->height - p[1]) <= r) {
            ed.selected_point = i;
            ed.drag_mode = 1;
            editor_widgets.segment_type.index = *ed_grad_flag(gr, i) ? 1 : 0;
            return;
        }
    }
    ed.drag_mode = 0;
    if (n < 2)
        return;
    // No point was hit, so a click within a segment's x range inserts one there, however far it is
    // from the line. With the start at (100, 200), a click at (120, 190) makes a point at distance
    // 20 and height 10.
    for (int i = 1; i < n; i++) {
        const float lo = gr->start[0] + ed_grad_point(gr, i - 1)->distance;
        const float hi = gr->start[0] + ed_grad_point(gr, i)->distance;
        if (lo < p[0] && p[0] < hi) {
            const float d = p[0] - gr->start[0];
            // Rounding may put the new distance on a neighbour's: no point
            // then, as a segment without length has no slope.
            if (!(ed_grad_point(gr, i - 1)->distance < d && d < ed_grad_point(gr, i)->distance))
                return;
            const gradient_point np = {d, gr->start[1] - p[1]};
            // The new point inherits the segment's type, so both halves keep it.
            const unsigned char flag = *ed_grad_flag(gr, i - 1);
            // Makes room for one more entry in each array. The data pointers are taken only after
            // this, since appending may move the storage.
            util_array_append(&gr->points, nullptr);
            util_array_append(&gr->flags, nullptr);
            gradient_point* pts = (gradient_point*)gr->points.data;
            unsigned char* fl = (unsigned char*)gr->flags.data;
            for (int k = gr->points.count - 1; k > i; k--) {
                pts[k] = pts[k - 1];
                fl[k] = fl[k - 1];
            }
            pts[i] = np;
            fl[i] = flag;
            ed.selected_point = i;
            ed.drag_mode = 1;
            editor_widgets.segment_type.index = flag ? 1 : 0;
            return;
        }
    }
}

void ed_grad_edit_tick(void)
{
    gradient* gr = ed_selected_gradient();
    const int P = ed.selected_point;
    const int n = ed_grad_point_count(gr);
    if (!gr || ed.drag_mode != 1 || P < 0 || P >= n)
        return;
    float p[2];
    cursor_world(p);
    float d = p[0] - gr->start[0], h = gr->start[1] - p[1];
    const float g = (float)editor_widgets.granularity.value;
    // Rounds to the nearest multiple of the granularity: with 5, 12 becomes 10 and 12.6 becomes
    // 15. Zero turns snapping off and would otherwise divide by zero.
    if (g != 0) {
        d = std::floor(d / g + 0.5f) * g;
        h = std::floor(h / g + 0.5f) * g;
    }
    gradient_point* q = ed_grad_point(gr, P);
    // The end points change height only; their distances fix the range of the profile.
    if (P == 0 || P == n - 1) {
        q->height = h;
        return;
    }
    if (ed_grad_point(gr, P - 1)->distance < d && d < ed_grad_point(gr, P + 1)->distance) {
        q->distance = d;
        q->height = h;
    } else {
        // Dragging a point onto or past a neighbour deletes it, which keeps the distances strictly
        // increasing. Drag and selection end with it, so the next tick does not seize the point
        // that took its index.
        remove_point(gr, P);
        ed.drag_mode = 0;
        ed.selected_point = -1;
    }
}

// Each gradient owns its two arrays, so they are freed before the list that holds them.
void ed_grads_free(void)
{
    for (int i = 0; i < ed.gradients.count; i++) {
        gradient* gr = (gradient*)util_array_at(&ed.gradients, i);
        util_array_free(&gr->points);
        util_array_free(&gr->flags);
    }
    util_array_free(&ed.gradients);
    // The element size is set again so that ed_grad_new can append to the emptied list.
    ed.gradients.element_size = sizeof(gradient);
    ed.selected_gradient = -1;
    ed.selected_point = -1;
}
