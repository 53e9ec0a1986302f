// The editor's picture: the ground straight from above in an orthographic
// view centred on the view centre, the track objects over it, the current
// tool's overlays and the panel of widgets on the left.
#include "editor/editor_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "editor/editor.h"
#include "foundation/font.h"
#include "foundation/gl_ext.h"
#include "foundation/model.h"
#include "foundation/shader.h"
#include "platform/volp_gl.h"
#include "presentation/bike_draw.h"
#include "presentation/render_world.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_input.h"
#include "track/decal.h"
#include "track/ground.h"
#include "track/groundtex.h"
#include "track/lighting.h"
#include "track/scenery.h"
#include "track/terrain_mesh.h"
#include "track/timing_gates.h"

namespace {

constexpr float two_pi = 6.28318530717958647692f;

struct view_measures {
    float s;  // 2^Zoom
    float V;  // visible height, feet
    float m;  // marker unit
};

// Needs a ground. The marker unit is 1% of the visible height but not below one foot: extent 2048
// gives 20.48 at scale 1, and at scale 64 the 0.32 is raised to 1.
view_measures measures(void)
{
    view_measures v;
    v.s = ed_view_scale();
    v.V = ed.g->extent / v.s;
    v.m = std::fmax(1.0f, 0.01f * v.V);
    return v;
}

void grey(float k)
{
    glColor3f(k, k, k);
}

// A 64-sided outline lying in the ground plane at y = 0; its height does not matter to a view from
// straight above.
void circle(float x, float z, float r)
{
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 64; k++) {
        const float a = (float)k * two_pi / 64;
        glVertex3f(x + r * std::cos(a), 0, z + r * std::sin(a));
    }
    glEnd();
}

// A bar of width w from (x0, z0) to (x1, z1) at y = 0.
void bar(float x0, float z0, float x1, float z1, float w)
{
    float dx = x1 - x0, dz = z1 - z0;
    const float len = std::sqrt(dx * dx + dz * dz);
    // Without a length there is no direction to set the width across, and the division below would
    // be by zero.
    if (len <= 0)
        return;
    // Scaled to half the width, (dz, -dx) is the sideways offset from the centre line to either
    // long edge.
    dx *= 0.5f * w / len;
    dz *= 0.5f * w / len;
    glBegin(GL_QUADS);
    glVertex3f(x0 + dz, 0, z0 - dx);
    glVertex3f(x1 + dz, 0, z1 - dx);
    glVertex3f(x1 - dz, 0, z1 + dx);
    glVertex3f(x0 - dz, 0, z0 + dx);
    glEnd();
}

void marker_pass(float w)
{
    ed_draw_marker(0.5f, 4, w);
}

// A marker in a frame at (x, z) turned by `angle` about y, scaled by m.
void framed_marker(float x, float z, float angle, float m, float outer, float inner)
{
    // The wide pass goes first and the narrow one over it, leaving a rim of 0.0625 units on either
    // side of the strokes. This relies on later drawing covering earlier drawing at the same
    // depth, as ed_draw sets it up.
    glPushMatrix();
    glTranslatef(x, 0, z);
    glRotatef(angle * 180.0f / 3.14159265f, 0, 1, 0);
    glScalef(m, m, m);
    grey(outer);
    marker_pass(0.375f);
    grey(inner);
    marker_pass(0.25f);
    glPopMatrix();
}

// The same wide-then-narrow outline as framed_marker, with black around white when selected and
// grey around black otherwise.
void two_tone_ring(float x, float z, float m, bool selected)
{
    grey(selected ? 0.0f : 0.5f);
    ed_draw_ring(x, z, m / 2, 0.375f * m);
    grey(selected ? 1.0f : 0.0f);
    ed_draw_ring(x, z, m / 2, 0.25f * m);
}

void brush_circles(const view_measures& v)
{
    float p[2];
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
    const float H = (float)(ed_view.height > 0 ? ed_view.height : 1);
    // The same formula as the brush radius in ed_brush_tick, so the outer circle encloses exactly
    // the vertices a stroke can reach and the inner one those at full weight. Change both
    // together.
    const float R = (float)editor_widgets.radius.value * ed.g->extent / (v.s * H);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    if (editor_widgets.focus.value > 0)
        circle(p[0], p[1], (float)editor_widgets.focus.value * R);
    circle(p[0], p[1], R);
}

void all_gradients(void)
{
    for (int g = 0; g < ed.gradients.count; g++)
        ed_draw_gradient(g);
}

// Whole steps from `from` to reach `to` (0 when it is not ahead), held to
// what an int counts.
int steps_to(float from, float to, float step)
{
    // Done in double so that large coordinates keep their fraction; from 0 to 26 in steps of 10 is
    // 3. A NaN fails the comparison below and counts as 0, and the cap keeps the conversion within
    // int.
    const double k = std::ceil(((double)to - from) / step);
    return k > 0 ? (int)std::fmin(k, 1e9) : 0;
}

void gradient_profile(const view_measures& v)
{
    // Draws the selected profile as a graph laid on the map: distance runs along +x from the
    // gradient's start and height toward -z, which is up on the screen. The graph keeps this
    // direction whichever way the gradient itself points.
    gradient* gr = ed_selected_gradient();
    if (!gr)
        return;
    all_gradients();
    const int n = ed_grad_point_count(gr);
    if (n <= 0)
        return;
    const float d0 = ed_grad_point(gr, 0)->distance, d1 = ed_grad_point(gr, n - 1)->distance;
    // The grid and the curves are walked only where the profile is shown
    // within one extent of the ground, in whole steps from a count.
    const float E = ed.g->extent;
    // Distance d lands at world x = start[0] + d, so these limits keep x between -E and 2E. A very
    // long profile then costs no more steps than that range holds.
    const float lo = std::fmax(d0, -E - gr->start[0]), hi = std::fmin(d1, 2 * E - gr->start[0]);
    glPushMatrix();
    glTranslatef(gr->start[0], 0, gr->start[1]);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(d0, 0, 0);
    glVertex3f(d1, 0, 0);
    glVertex3f(d1, 0, -100);
    glVertex3f(d0, 0, -100);
    glEnd();
    const float steps[2] = {10, 2.5f}, alphas[2] = {0.25f, 0.0625f};
    for (int k = 0; k < 2; k++) {
        glColor4f(0, 0, 0, alphas[k]);
        glBegin(GL_LINES);
        for (int i = 0; (float)i * steps[k] <= 100.0f + 1e-3f; i++) {
            glVertex3f(d0, 0, -(float)i * steps[k]);
            glVertex3f(d1, 0, -(float)i * steps[k]);
        }
        // The lines across from d0 on, those outside the shown range left out.
        const int first = steps_to(d0, lo, steps[k]), count = steps_to(lo, hi, steps[k]) + 1;
        // Counting from d0 keeps the lines on multiples of the step. With d0 = 0, lo = 26, hi = d1
        // = 60 and step 10, first is 3 and the lines fall at 30, 40, 50 and 60; at 70 the break
        // ends the loop.
        for (int i = first; hi >= lo && i <= first + count; i++) {
            const float d = d0 + (float)i * steps[k];
            if (!(d <= d1))
                break;
            glVertex3f(d, 0, 0);
            glVertex3f(d, 0, -100);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
    glColor3f(0, 0, 0);
    glBegin(GL_LINE_LOOP);
    // The loop starts on the baseline, follows the profile and returns to the baseline at d1, so
    // that closing it draws the bottom edge.
    glVertex3f(d0, 0, 0);
    for (int i = 0; i < n; i++) {
        const gradient_point* q = ed_grad_point(gr, i);
        // The flag belongs to the point where a segment begins, hence i - 1. A straight segment
        // needs just its end points.
        if (i > 0 && *ed_grad_flag(gr, i - 1)) {
            const float from = ed_grad_point(gr, i - 1)->distance;
            const float a = std::fmax(from, lo), b = std::fmin(q->distance, hi);
            // Starts at 1 because the segment's first point is already a vertex. Between 10 and 11
            // feet this adds 10.25, 10.5 and 10.75; 11 itself ends the loop and is added as the
            // next point. A curve outside the shown range gets no inner vertices.
            const int first = std::max(1, steps_to(from, a, 0.25f)), count = steps_to(a, b, 0.25f) + 1;
            for (int j = first; b > a && j <= first + count; j++) {
                const float d = from + (float)j * 0.25f;
                if (!(d < q->distance))
                    break;
                glVertex3f(d, 0, -ed_grad_segment_value(i - 1, (d - from) / (q->distance - from)));
            }
        }
        glVertex3f(q->distance, 0, -q->height);
    }
    glVertex3f(d1, 0, 0);
    glEnd();
    // Drawn after the outline to lie over it, and still in the translated frame, so the rings need
    // no start offset.
    for (int i = 0; i < n; i++) {
        const gradient_point* q = ed_grad_point(gr, i);
        two_tone_ring(q->distance, -q->height, v.m, i == ed.selected_point);
    }
    glPopMatrix();
}

void gates_overlay(const view_measures& v)
{
    glDisable(GL_TEXTURE_2D);
    for (int j = 0; j < track_gates.checkpoint_count; j++) {
        const checkpoint* c = &track_gates.checkpoints[j];
        const bool sel = j == ed.selected_gate;
        grey(sel ? 1.0f : 0.0f);
        // Measured from +z toward +x, to match the sin and cos pairing of the arc below.
        const float th = std::atan2(c->direction[0], c->direction[2]);
        glBegin(GL_LINE_LOOP);
        glVertex3f(c->centre[0], 0, c->centre[2]);
        // A half circle on the side the gate faces, closed through the centre: 16 steps either
        // side of th, 33 points. The small tolerance keeps the last point when the added-up angle
        // rounds slightly past the end.
        for (float a = th - two_pi / 4; a <= th + two_pi / 4 + 1e-4f; a += two_pi / 64)
            glVertex3f(c->centre[0] + c->radius * std::sin(a), 0, c->centre[2] + c->radius * std::cos(a));
        glEnd();
        const float len = std::hypot(c->direction[0], c->direction[2]);
        // The handle sits on the arc in the gate's direction; a direction without horizontal
        // length puts it on the centre instead of dividing by zero.
        const float hx = c->centre[0] + (len > 0 ? c->direction[0] / len * c->radius : 0);
        const float hz = c->centre[2] + (len > 0 ? c->direction[2] / len * c->radius : 0);
        two_tone_ring(c->centre[0], c->centre[2], v.m, sel);
        two_tone_ring(hx, hz, v.m, sel);
    }
    // A second pass, so that no later gate's outline runs over a number.
    for (int j = 0; j < track_gates.checkpoint_count; j++) {
        const checkpoint* c = &track_gates.checkpoints[j];
        char text[16];
        snprintf(text, sizeof text, "%d", j);
        glPushMatrix();
        glTranslatef(c->centre[0], 0, c->centre[2]);
        // Lays the text flat: its up direction becomes -z, which is up on the screen, and it faces
        // the viewer.
        glRotatef(-90, 1, 0, 0);
        glScalef(25, 25, 25);
        text_draw_rgba(1, 1, 1, 1, text);
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
    }
}

void billboards_overlay(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const float black[3] = {0, 0, 0}, mid[3] = {0.5f, 0.5f, 0.5f}, white[3] = {1, 1, 1};
    // Entries before first_file_billboard get no marker in this loop. The selected one is drawn
    // again afterwards in its own colours, which puts it on top of its neighbours.
    for (int i = track_scenery.first_file_billboard; i < track_scenery.billboards.count; i++)
        ed_draw_billboard_marker(track_billboard(i), black, mid);
    if (ed.selected_billboard >= 0 && ed.selected_billboard < track_scenery.billboards.count)
        ed_draw_billboard_marker(track_billboard(ed.selected_billboard), white, black);
}

void statues_overlay(const view_measures& v)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int i = 0; i < track_scenery.statues.count; i++) {
        const statue* s = track_statue(i);
        const bool sel = i == ed.selected_statue;
        framed_marker(s->x, s->z, s->angle, v.m, sel ? 0.0f : 0.5f, sel ? 1.0f : 0.0f);
    }
}

// Rows are 1.5 units high. The step comes before the drawing, so code that adds a row calls this
// first.
void panel_row(widget_layout* l)
{
    widget_move_cursor(l, 0, -1.5f);
}

const widget_colour readout_bg = {0, 0, 0, 0.25f};
const widget_colour readout_text = {0.9f, 0.9f, 0.9f, 1};

void readout(widget_layout* l, const char* text)
{
    panel_row(l);
    widget_draw_text_box(text, readout_text, readout_bg, 20, 0);
}

// With the ground composed in memory the tile types have images but no GL
// textures: the preview uploads the one it shows (kept until another).
unsigned preview_texture(int t)
{
    static GLuint texture;
    static const uint8_t* uploaded;
    const ground* g = ed.g;
    // Texture 0 is the result for a type beyond the loaded ones, and likewise for one with neither
    // texture nor image.
    if (t >= g->tile_type_count)
        return 0;
    if (g->tile_texture[t] || !g->tile_image[t])
        return g->tile_texture[t];
    // The image's address tells whether the upload is current, so one texture object is reused and
    // refilled when the slider reaches another type.
    if (uploaded != g->tile_image[t]) {
        if (!texture)
            glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // One level is uploaded, and OpenGL's default minifying filter expects mipmaps; without
        // this setting the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g->tile_image_w[t], g->tile_image_h[t], 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, g->tile_image[t]);
        uploaded = g->tile_image[t];
    }
    return texture;
}

void tile_preview(widget_layout* l)
{
    panel_row(l);
    int t = (int)editor_widgets.tile.value;
    // The slider's value is held to 0 to 255 before it serves as an index.
    t = t < 0 ? 0 : t > 255 ? 255 : t;
    const unsigned tex = preview_texture(t);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Decal mode puts the texture over the white quad unshaded. Modulate is set again below for
    // the drawing that follows.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0.5f, -0.5f, 0);
    glTexCoord2f(1, 0);
    glVertex3f(4.5f, -0.5f, 0);
    glTexCoord2f(1, 1);
    glVertex3f(4.5f, -4.5f, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0.5f, -4.5f, 0);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    // The image ends 4.5 units below the cursor and the next row moves 1.5 by itself, so 3 units
    // remain to be moved here.
    widget_move_cursor(l, 0, -4.5f + 1.5f);
}

// Given to widgets the current tool does not show, so that their rectangles from an earlier frame
// do not linger on the screen.
constexpr widget_rect no_rect = {-1, -1, -1, -1};

void draw_panel(float hx, float hy)
{
    editor_widget_table& w = editor_widgets;
    const int W = ed_view.width, H = ed_view.height;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Puts the origin at the window's top left corner and scales so that 64 units fill its height
    // whatever the window size. The projection set by ed_draw stays in use, which is why hx and hy
    // are needed.
    glTranslatef(-hx, hy, -1);
    const float unit = 2 * hy / 64;
    glScalef(unit, unit, 1);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);

    // The panel's background as a rectangle in pixels, 20 units wide and full height: a window 768
    // high gives 240. Multiplying before dividing keeps the whole-number result close.
    w.dummy.rect = {0, 0, 20 * H / 64, H};

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    // Two quads: the dark panel, then a strip of a quarter unit fading to clear. Colour is carried
    // from vertex to vertex, so the order of the glColor4f calls shapes the fade.
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(0, 0);
    glVertex2f(21, 0);
    glVertex2f(21, -64);
    glVertex2f(0, -64);
    glVertex2f(21, 0);
    glColor4f(0, 0, 0, 0);
    glVertex2f(21.25f, 0);
    glVertex2f(21.25f, -64);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(21, -64);
    glEnd();
    glDisable(GL_BLEND);

    widget_layout l;
    l.x = 0;
    l.y = 0;
    // Pixels per unit for the widgets' rectangles. The y factor is negative because panel rows go
    // toward -y while window pixels count downward.
    l.ppu_x = (float)H / 64;
    l.ppu_y = -(float)H / 64;
    (void)W;
    glPushMatrix();
    widget_move_cursor(&l, 0.5f, 0);
    // The numbers compared with hov from here on are widget ids, which follow the order of
    // editor_widget_table; a widget moved there needs its number changed here too.
    const int hov = ed.hovered;
    for (int i = 0; i < 16; i++) {
        panel_row(&l);
        widget_draw_label(&w.tools[i], hov == i || ed.tool == i, l, 20, 0);
    }
    panel_row(&l);
    widget_draw_choice(&w.submode, hov == 16, l, 20, 0, 0.5f);
    panel_row(&l);
    widget_draw_label(&w.save, hov == 17, l, 20, 0);
    menu_slider* sliders[4] = {&w.zoom, &w.strength, &w.focus, &w.radius};
    for (int i = 0; i < 4; i++) {
        panel_row(&l);
        widget_draw_slider(sliders[i], hov == 18 + i, l, 20, 0, 0.5f);
    }
    const view_measures v = measures();
    const float Hf = (float)(H > 0 ? H : 1);
    // The radius in feet as the brush uses it, with the inner, full-weight radius in brackets.
    const float outer = (float)w.radius.value * ed.g->extent / (v.s * Hf);
    char text[96];
    snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", (double)outer, (double)(outer * (float)w.focus.value));
    readout(&l, text);
    snprintf(text, sizeof text, "Actual Strength: %.3f", std::exp2(w.strength.value));
    readout(&l, text);

    const int tool = ed.tool;
    // The rows below depend on the tool. Each block has an else that parks its rectangles, and a
    // new tool-specific widget needs the same.
    if (tool == ED_TOOL_BILLBOARDS) {
        panel_row(&l);
        widget_draw_slider(&w.spacing, hov == 22, l, 20, 0, 0.5f);
        panel_row(&l);
        widget_draw_slider(&w.height, hov == 23, l, 20, 0, 0.5f);
        // The selection is an index and may be out of range, so it is tested before the billboard
        // is fetched.
        const bool valid = ed.selected_billboard >= 0 && ed.selected_billboard < track_scenery.billboards.count;
        const char* name = valid ? track_billboard(ed.selected_billboard)->texture_name : nullptr;
        readout(&l, valid && name ? name : "[none]");
    } else {
        w.spacing.rect = no_rect;
        w.height.rect = no_rect;
    }
    if (tool == ED_TOOL_GRAD_PLACEMENT) {
        panel_row(&l);
        widget_draw_label(&w.new_gradient, hov == 24, l, 20, 0);
        panel_row(&l);
        widget_draw_label(&w.copy_gradient, hov == 25, l, 20, 0);
        if (const gradient* gr = ed_selected_gradient()) {
            snprintf(text, sizeof text, "Length: %.2f",
                     (double)std::hypot(gr->end[0] - gr->start[0], gr->end[1] - gr->start[1]));
            readout(&l, text);
        }
    } else {
        w.new_gradient.rect = no_rect;
        w.copy_gradient.rect = no_rect;
    }
    if (tool == ED_TOOL_GRAD_EDIT) {
        panel_row(&l);
        widget_draw_choice(&w.segment_type, hov == 26, l, 20, 0, 0.5f);
        panel_row(&l);
        widget_draw_slider(&w.granularity, hov == 27, l, 20, 0, 0.5f);
        // An extra step that leaves one empty row before the buttons.
        widget_move_cursor(&l, 0, -1.5f);
        panel_row(&l);
        widget_draw_label(&w.set_from_terrain, hov == 28, l, 20, 0);
        panel_row(&l);
        widget_draw_label(&w.flatten, hov == 29, l, 20, 0);
        const gradient* gr = ed_selected_gradient();
        if (gr && ed.selected_point >= 0 && ed.selected_point < ed_grad_point_count(gr)) {
            snprintf(text, sizeof text, "Slope: %.3f", (double)ed_grad_selected_slope());
            readout(&l, text);
            snprintf(text, sizeof text, "Height: %.2f", (double)ed_grad_point(gr, ed.selected_point)->height);
            readout(&l, text);
        }
    } else {
        w.segment_type.rect = no_rect;
        w.granularity.rect = no_rect;
        w.set_from_terrain.rect = no_rect;
        w.flatten.rect = no_rect;
    }
    if (tool == ED_TOOL_TILEMAP) {
        panel_row(&l);
        widget_draw_slider(&w.tile, hov == 30, l, 20, 0, 0.5f);
        tile_preview(&l);
    } else {
        w.tile.rect = no_rect;
    }
    if (tool == ED_TOOL_DECALS) {
        panel_row(&l);
        widget_draw_slider(&w.decal_spacing, hov == 31, l, 20, 0, 0.5f);
        panel_row(&l);
        widget_draw_choice(&w.orientation, hov == 32, l, 20, 0, 0.5f);
        panel_row(&l);
        widget_draw_choice(&w.hide_different, hov == 33, l, 20, 0, 0.5f);
    } else {
        w.decal_spacing.rect = no_rect;
        w.orientation.rect = no_rect;
        w.hide_different.rect = no_rect;
    }
    float p[2];
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
    // World x, ground height and world z under the mouse, in that order.
    snprintf(text, sizeof text, "%.2f %.2f %.2f", (double)p[0], (double)ed_height_at(ed.g, p[0], p[1]), (double)p[1]);
    readout(&l, text);
    readout(&l, ed.status ? ed.status : "");
    glPopMatrix();
}

} // namespace

void ed_draw_ring(float x, float z, float mid, float width)
{
    // mid is the radius to the middle of the band: mid 0.5 and width 0.25 span 0.375 to 0.625.
    const float r0 = mid - width / 2, r1 = mid + width / 2;
    glBegin(GL_QUAD_STRIP);
    // The 65th pair repeats the first one and closes the strip.
    for (int k = 0; k <= 64; k++) {
        const float a = (float)k * two_pi / 64;
        const float c = std::cos(a), s = std::sin(a);
        glVertex3f(x + r0 * c, 0, z + r0 * s);
        glVertex3f(x + r1 * c, 0, z + r1 * s);
    }
    glEnd();
}

void ed_draw_marker(float ring_radius, float handle, float width)
{
    // The bar runs from ring edge to ring edge. With radius 0.5 and handle 4 it goes from -0.5 to
    // -3.5 along z, and the arrow strokes run back from there to (-1, -2.5) and (1, -2.5). The
    // handle ring marks the direction that framed_marker turns.
    const float tip = handle - ring_radius;
    ed_draw_ring(0, 0, ring_radius, width);
    ed_draw_ring(0, -handle, ring_radius, width);
    bar(0, -ring_radius, 0, -tip, width);
    bar(0, -tip, -1, -tip + 1, width);
    bar(0, -tip, 1, -tip + 1, width);
}

void ed_draw_gradient(int g)
{
    const gradient* gr = (const gradient*)util_array_at(&ed.gradients, g);
    const view_measures v = measures();
    const bool sel = g == ed.selected_gradient;
    // Full strength is for the selected gradient while it is being placed; in other cases it stays
    // faint.
    const float a = sel && ed.tool == ED_TOOL_GRAD_PLACEMENT ? 1.0f : 0.25f;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, a);
    glBegin(GL_LINES);
    glVertex3f(gr->start[0], 0, gr->start[1]);
    glVertex3f(gr->end[0], 0, gr->end[1]);
    // A cross marks the start, since both ends get the same rings.
    glVertex3f(gr->start[0] - 2 * v.m, 0, gr->start[1]);
    glVertex3f(gr->start[0] + 2 * v.m, 0, gr->start[1]);
    glVertex3f(gr->start[0], 0, gr->start[1] - 2 * v.m);
    glVertex3f(gr->start[0], 0, gr->start[1] + 2 * v.m);
    glEnd();
    for (const float* q : {gr->start, gr->end}) {
        glColor4f(0, 0, 0, a);
        ed_draw_ring(q[0], q[1], v.m / 2, 0.375f * v.m);
        glColor4f(1, 1, 1, a);
        ed_draw_ring(q[0], q[1], v.m / 2, 0.25f * v.m);
    }
    if (sel) {
        glColor4f(1, 1, 1, 0.25f);
        // The circle passes through the gradient's end. While editing with a point selected it has
        // that point's distance as radius instead, showing where a radial gradient reaches that
        // part of the profile.
        float r = std::hypot(gr->end[0] - gr->start[0], gr->end[1] - gr->start[1]);
        if (ed.tool == ED_TOOL_GRAD_EDIT && ed.selected_point >= 0 && ed.selected_point < ed_grad_point_count(gr))
            r = ed_grad_point(gr, ed.selected_point)->distance;
        circle(gr->start[0], gr->start[1], r);
    }
    glDisable(GL_BLEND);
}

void ed_draw_billboard_marker(const billboard* b, const float c1[3], const float c2[3])
{
    const view_measures v = measures();
    glColor3fv(c1);
    // The product of the two sizes is the diameter: 20 and 1.5 give a radius of 15 feet.
    circle(b->x, b->z, b->size * b->second_size * 0.5f);
    glColor3fv(c2);
    ed_draw_ring(b->x, b->z, v.m / 2, 0.375f * v.m);
    glColor3fv(c1);
    ed_draw_ring(b->x, b->z, v.m / 2, 0.25f * v.m);
}

void ed_draw_snap_cell(void)
{
    float p[2];
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
    const float c = ed.g->cell_size;
    const float want = std::exp2((float)editor_widgets.strength.value);
    float d = c;
    // The same doubling as in ed_snap_tick, so that the outline has the size of the square Snap
    // flattens: cell size 2 and 16 wanted give 16 feet.
    while (d < want)
        d *= 2;
    // Squares start at whole multiples of d, and floor keeps that true for negative coordinates.
    const float x0 = std::floor(p[0] / d) * d, z0 = std::floor(p[1] / d) * d;
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0, z0);
    glVertex3f(x0 + d, 0, z0);
    glVertex3f(x0 + d, 0, z0 + d);
    glVertex3f(x0, 0, z0 + d);
    glEnd();
}

void ed_draw_statues(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    for (int i = 0; i < track_scenery.statues.count; i++) {
        statue* s = track_statue(i);
        // A statue without a mesh has nothing to draw here but still gets its marker from
        // statues_overlay.
        if (!s->mesh)
            continue;
        glPushMatrix();
        glBindTexture(GL_TEXTURE_2D, s->texture);
        glTranslatef(s->x, s->y, s->z);
        const float(*o)[3] = s->orientation;
        // OpenGL reads matrices column by column, so the orientation is written out transposed and
        // acts as the row-by-row matrix it is stored as.
        const float m[16] = {o[0][0], o[1][0], o[2][0], 0, o[0][1], o[1][1], o[2][1], 0,
                             o[0][2], o[1][2], o[2][2], 0, 0,       0,       0,       1};
        glMultMatrixf(m);
        glColor3f(0, 0, 0);
        const float pos[3] = {s->x, s->y, s->z};
        // A mesh may be a chain of parts, which share the texture bound above.
        for (model* mesh = s->mesh; mesh; mesh = mesh->next)
            model_draw_lit_simple(mesh, pos);
        glPopMatrix();
    }
}

void ed_draw_decal_markers(void)
{
    float p[2];
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
    ground* g = ed.g;
    // Without decal storage there is nothing to query.
    if (!g->decals.data)
        return;
    const view_measures v = measures();
    int n = 0;
    const int* list = decal_grid_query(g, p[0] - 100, p[1] - 100, p[0] + 100, p[1] + 100, &n);
    const bool hide = editor_widgets.hide_different.index == 1;
    const bool have_sel = ed.selected_decal >= 0 && ed.selected_decal < g->decals.count;
    const decal* sel = have_sel ? (const decal*)util_array_at(&g->decals, ed.selected_decal) : nullptr;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int k = 0; k < n; k++) {
        const decal* d = (const decal*)util_array_at(&g->decals, list[k]);
        // The query covers a square; this trims its corners to a circle of 100 feet around the
        // mouse.
        if (std::hypot(d->x - p[0], d->z - p[1]) > 100)
            continue;
        // With hiding on and no decal selected there is nothing to match, so no markers appear.
        if (hide && (!sel || d->image != sel->image || d->texture != sel->texture))
            continue;
        const bool s = list[k] == ed.selected_decal;
        framed_marker(d->x, d->z, d->angle, v.m, s ? 0.0f : 0.5f, s ? 1.0f : 0.0f);
    }
}

void ed_draw(void)
{
    ground* g = ed.g;
    if (!g)
        return;
    const int W = ed_view.width > 0 ? ed_view.width : 1, H = ed_view.height > 0 ? ed_view.height : 1;
    float p[2];
    ed_screen_to_world((float)widget_mouse_x(), (float)widget_mouse_y(), p);
    // The ground's viewer is put under the mouse, without a view direction, before the texture
    // update and the terrain drawing receive the ground.
    g->viewer_pos[0] = p[0];
    g->viewer_pos[1] = 0;
    g->viewer_pos[2] = p[1];
    g->view_dir[0] = g->view_dir[1] = g->view_dir[2] = 0;

    groundtex_update(g);
    // Three further updates, four in a frame, while decals are being edited.
    if (ed.tool == ED_TOOL_DECALS)
        for (int i = 0; i < 3; i++)
            groundtex_update(g);

    float hx, hy;
    render_projection_tangents(render_settings.fov, (float)W, (float)H, &hx, &hy);
    // These shared values are set before any drawing below, so that it finds this window's
    // measures and not those of an earlier view.
    view_tangents = {hx, hy};
    render_window_size[0] = W;
    render_window_size[1] = H;
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-hx, hx, -hy, hy, -1000, 1000);
    if (shader_slots.slots[2].program) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        shader_set_envmat(identity);
    }
    glEnable(GL_DEPTH_TEST);
    // The test is on but passes everything: switching it off would also stop depth writes, and the
    // objects drawn later are compared with the ground's depth.
    glDepthFunc(GL_ALWAYS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Turns world up toward the viewer, so +x runs right and +z down the screen. Vertices meet
    // these calls in reverse: moved to the view centre, scaled, then turned.
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    const view_measures v = measures();
    // Feet to view units, so that extent / s feet fill the full height 2 * hy: extent 2048 at
    // scale 2 shows 1024 feet from top to bottom.
    const float k = v.s * 2 * hy / g->extent;
    glScalef(k, k, k);
    glTranslatef(-ed.centre[0], 0, -ed.centre[1]);

    // The setting is shared with other drawing, so it is saved, changed for this one call and put
    // back.
    const int finest = terrain_finest_near_level;
    if (ed.tool != ED_TOOL_DECALS)
        terrain_finest_near_level = 6;
    terrain_draw(g);
    terrain_finest_near_level = finest;

    const float sun[4] = {track_lighting.sun_direction[0], track_lighting.sun_direction[1],
                          track_lighting.sun_direction[2], 0};
    const float one[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
    // OpenGL transforms a light's position by the current matrix, so this must follow the view
    // set-up. The zero fourth component makes it a direction. Full ambient without diffuse or
    // specular leaves this light's contribution even from all sides.
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, one);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);

    // From here objects are tested against the ground and one another, and texels with alpha below
    // 0.75 are dropped.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    ed_draw_statues();
    const float eye[3] = {0, 1000, 0};
    render_track_objects(eye);
    glDisable(GL_ALPHA_TEST);
    // Overlays lie at y = 0, below much of a raised ground; an always-passing test shows them
    // anyway, and what is drawn last wins.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);

    switch (ed.tool) {
    case ED_TOOL_SNAP: ed_draw_snap_cell(); break;
    case ED_TOOL_GRAD_LINEAR_PAINT:
    case ED_TOOL_GRAD_LINEAR_ADD:
    case ED_TOOL_GRAD_RADIAL_PAINT:
    case ED_TOOL_GRAD_RADIAL_ADD:
        all_gradients();
        brush_circles(v);
        break;
    case ED_TOOL_GRAD_PLACEMENT: all_gradients(); break;
    case ED_TOOL_GRAD_EDIT: gradient_profile(v); break;
    case ED_TOOL_TIMING_GATE: gates_overlay(v); break;
    case ED_TOOL_BILLBOARDS: billboards_overlay(); break;
    case ED_TOOL_STATUES: statues_overlay(v); break;
    case ED_TOOL_DECALS: ed_draw_decal_markers(); break;
    case ED_TOOL_RAISE:
    case ED_TOOL_LOWER:
    case ED_TOOL_SMOOTH:
    case ED_TOOL_SMUDGE:
    case ED_TOOL_TILEMAP: brush_circles(v); break;
    default: break;
    }

    // Last, so that the panel covers the map and overlays. It replaces the world matrix, so
    // nothing in world coordinates may follow it.
    draw_panel(hx, hy);
    // Switches the depth test that draw_panel turned off back on, with the less-or-equal
    // comparison.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
}
