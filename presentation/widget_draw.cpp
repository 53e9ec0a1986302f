// Layout frames and widget drawing on the plane z = -1 of the race view's
// projection (view_tangents gives its half extents).
#include "presentation/widget_draw.h"

#include "foundation/font.h"
#include "platform/volp_gl.h"
#include "presentation/render_world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Where a box's border is filled twice, a background alpha of 0.25 covers 1 - 0.75 * 0.75 =
// 0.4375.
const widget_colour widget_normal_bg = {0.5f, 0.5f, 0.5f, 0.25f};
const widget_colour widget_normal_text = {0.9f, 0.9f, 0.9f, 0.8f};
const widget_colour widget_highlight_bg = {0.9f, 0.9f, 0.9f, 0.8f};
const widget_colour widget_highlight_text = {0, 0, 0, 1};
const widget_colour widget_toggle_set_bg = {0.2f, 0.2f, 0.2f, 0.25f};
const widget_colour widget_toggle_clear_bg = {0.3f, 0.3f, 0.3f, 0.25f};
const widget_colour widget_caption_bg = {0, 0, 0, 0.25f};
const widget_colour widget_caption_text = {0.9f, 0.9f, 0.9f, 1};

// This is the same array the lens flare maps its pixels with. Widget rectangles already stored
// keep the old size until they are drawn again.
void widget_set_window_size(int width, int height)
{
    render_window_size[0] = width;
    render_window_size[1] = height;
}

// Nothing here is switched back on, and widget_end restores only the matrix, so later 3D drawing
// has to set these states itself.
void widget_overlay_state(void)
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
}

// Pushes a matrix that widget_end must pop. The returned cursor includes the margin beside or
// above the 4:3 area, because rectangles are measured from the window's corner. units must not be
// zero.
widget_layout widget_begin_menu(float units, float x, float y)
{
    const float tx = view_tangents.x, ty = view_tangents.y;
    const float W = (float)render_window_size[0], H = (float)render_window_size[1];
    widget_overlay_state();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    widget_layout l{};
    // Wide example: tx 1.5, ty 0.75, 30 units, window 1800 by 900. The scale is 0.05, the side
    // margin 0.5 / 0.05 = 10 units, and 30 pixels per unit make that 300 pixels. Tall example: tx
    // = ty = 1, 30 units, 600 by 600. The area is 450 pixels high, and the margin above it is 5
    // units of 15 pixels, or 75.
    if (tx > ty * 4.0f / 3.0f) {
        // Wide: the area is the window's height, centred across.
        const float s = 2 * ty / units;
        glTranslatef(-ty * 4.0f / 3.0f, ty, -1);
        glScalef(s, s, 1);
        l.x = x + (tx - ty * 4.0f / 3.0f) / s;
        l.y = y;
        l.ppu_x = H / units;
    } else {
        // Tall: the area is the window's width, centred up and down.
        const float s = 1.5f * tx / units;
        glTranslatef(-tx, 0.75f * tx, -1);
        glScalef(s, s, 1);
        l.x = x;
        l.y = y - (ty - 0.75f * tx) / s;
        l.ppu_x = W / (units * 4.0f / 3.0f);
    }
    l.ppu_y = -l.ppu_x;
    // Only x and y are added, since the corner translation above already holds the margin.
    glTranslatef(x, y, 0);
    return l;
}

// Moves the matrix and the cursor together. A bare glTranslatef would shift the drawing but leave
// the mouse rectangles behind.
void widget_move_cursor(widget_layout* l, float dx, float dy)
{
    glTranslatef(dx, dy, 0);
    l->x += dx;
    l->y += dy;
}

// Returns no layout, so it suits text and boxes that need no mouse rectangle. One unit is a line's
// height, and starting one unit down puts the first line's top on the window's edge. lines must
// not be zero.
void widget_begin_2d(float lines)
{
    const float tx = view_tangents.x, ty = view_tangents.y;
    const float unit = 2 * ty / lines;
    widget_overlay_state();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-tx, ty - unit, -1);
    glScalef(unit, unit, 1);
}

void widget_end(void)
{
    // Selects the stack first, as drawing in between may have changed the matrix mode.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

widget_rect widget_rect_at(const widget_layout& l, float width)
{
    widget_rect r;
    r.x0 = (int)(l.x * l.ppu_x);
    r.y0 = (int)((l.y + 1) * l.ppu_y);
    r.x1 = (int)((l.x + width) * l.ppu_x);
    r.y1 = (int)(l.y * l.ppu_y);
    return r;
}

void widget_fill_rect(const widget_colour& c, float x0, float y0, float x1, float y1)
{
    // Texturing left on would tint the flat colour with whatever texture is bound.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(c.r, c.g, c.b, c.a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x1, y0, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x0, y1, 0);
    glEnd();
    glDisable(GL_BLEND);
}

float widget_draw_text_box(const char* text, const widget_colour& tc, const widget_colour& bg, float width,
                           float align)
{
    const float tw = text_width(text);
    const float W = std::max(width, tw), b = WIDGET_BORDER;
    // The border strips and then the whole box: a translucent colour shows
    // the border twice as dense as the inside.
    widget_fill_rect(bg, -b, 1, W + b, 1 + b);
    widget_fill_rect(bg, -b, -b, W + b, 0);
    widget_fill_rect(bg, -b, 0, 0, 1);
    widget_fill_rect(bg, W, 0, W + b, 1);
    // Overlaps the four strips above, which is what doubles the border.
    widget_fill_rect(bg, -b, -b, W + b, 1 + b);
    glPushMatrix();
    // Shifts by a share of the free space: width 10, text 4 and align 0.5 move it 3 units. Text
    // wider than the box leaves no space and no shift.
    glTranslatef((W - tw) * align, 0, 0);
    text_draw_rgba(tc.r, tc.g, tc.b, tc.a, text);
    glPopMatrix();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    return W;
}

// The rectangle takes the requested width, even when a long label widens the drawn box.
void widget_draw_button(menu_button* b, const widget_layout& l, float width, float align, const widget_colour& tc,
                        const widget_colour& bg)
{
    b->rect = widget_rect_at(l, width);
    widget_draw_text_box(b->label ? b->label : "", tc, bg, width, align);
}

void widget_draw_label(menu_button* b, int highlighted, const widget_layout& l, float width, float align)
{
    widget_draw_button(b, l, width, align, highlighted ? widget_highlight_text : widget_normal_text,
                       highlighted ? widget_highlight_bg : widget_normal_bg);
}

// The highlight hides the set or clear state; otherwise bit 0 of flags picks the background.
void widget_draw_toggle(menu_button* b, int highlighted, const widget_layout& l, float width, float align, int flags)
{
    if (highlighted)
        widget_draw_button(b, l, width, align, widget_highlight_text, widget_highlight_bg);
    else
        widget_draw_button(b, l, width, align, widget_normal_text,
                           (flags & 1) ? widget_toggle_set_bg : widget_toggle_clear_bg);
}

// Caption and value share the width, each giving up one border at the split. Width 20 and split
// 0.5 put the caption at 0..9.875 and the value at 10.125..20, so their borders meet at 10.
void widget_draw_choice(menu_choice* c, int highlighted, const widget_layout& l, float width, float align,
                        float split)
{
    c->rect = widget_rect_at(l, width);
    widget_draw_text_box(c->label, widget_caption_text, widget_caption_bg, width * split - WIDGET_BORDER, align);
    glPushMatrix();
    glTranslatef(width * split + WIDGET_BORDER, 0, 0);
    // An empty list or an index outside it shows an empty value instead of reading past the
    // choices.
    const char* value = c->count > 0 && c->index >= 0 && c->index < c->count ? c->choices[c->index] : "";
    widget_draw_text_box(value, highlighted ? widget_highlight_text : widget_normal_text,
                         highlighted ? widget_highlight_bg : widget_normal_bg, width * (1 - split) - WIDGET_BORDER,
                         align);
    glPopMatrix();
}

void widget_draw_slider(menu_slider* s, int highlighted, const widget_layout& l, float width, float align,
                        float split)
{
    char value[64], widest[64];
    snprintf(value, sizeof value, "%.2f", s->value);
    // The number's column is sized for the maximum, at least 1000.00, so the caption does not
    // shift as the value changes.
    snprintf(widest, sizeof widest, "%.2f", std::max(s->max, 1000.0));
    const float vw = text_width(widest);
    const float L = width * split;
    s->rect = widget_rect_at(l, width);
    // 0.375 is three borders: the caption's right one and the number's left and right ones.
    widget_draw_text_box(s->label, widget_caption_text, widget_caption_bg, L - vw - 0.375f, align);
    glPushMatrix();
    glTranslatef(L - vw - WIDGET_BORDER, 0, 0);
    widget_draw_text_box(value, widget_caption_text, widget_caption_bg, vw, 1);
    glPopMatrix();
    // The bar from L + 0.125 to the width, border included.
    const float bx0 = L + 2 * WIDGET_BORDER, bx1 = width - WIDGET_BORDER;
    const widget_colour& bar = highlighted ? widget_highlight_bg : widget_normal_bg;
    const widget_colour& fill = highlighted ? widget_colour{0, 0, 0, 1} : widget_normal_text;
    glPushMatrix();
    glTranslatef(bx0, 0, 0);
    widget_draw_text_box("", fill, bar, bx1 - bx0, 0);
    glPopMatrix();
    // An empty range counts as 0, and a value outside the range fills no more than the whole bar.
    double f = s->max > s->min ? (s->value - s->min) / (s->max - s->min) : 0;
    f = std::min(1.0, std::max(0.0, f));
    widget_fill_rect(fill, bx0, 0, bx0 + (bx1 - bx0) * (float)f, 1);
    // widget_slider_key turns a click into a value with these two pixels, so they must follow any
    // change to the bar's layout.
    s->bar_x0 = (int)((l.x + L + WIDGET_BORDER) * l.ppu_x);
    s->bar_x1 = (int)((l.x + width) * l.ppu_x);
}

namespace {

// Copies the span because text_width reads up to a terminator.
float span_width(const char* text, int a, int b)
{
    return b > a ? text_width(std::string(text + a, (size_t)(b - a)).c_str()) : 0;
}

// The block caret covers the character at c, a space's width at the end.
float caret_width(const char* text, int c)
{
    const char at[2] = {text[c] ? text[c] : ' ', 0};
    const float w = text_width(at);
    // A character without width would make the caret invisible, so it gets a space's width.
    return w > 0 ? w : text_width(" ");
}

} // namespace

// Drops characters from the left until the text before the cursor plus the caret fits, then
// extends to the right while the text fits. With characters 1 wide, a box of 5 and the cursor at 8
// of 10, first becomes 4 and last 9. Without focus the cursor is ignored and the window starts at
// 0.
widget_text_window widget_text_field_window(const char* text, int cursor, int focused, float box)
{
    const int n = (int)strlen(text);
    const int c = std::min(std::max(cursor, 0), n);
    widget_text_window w = {0, 0};
    if (focused) {
        const float caret = caret_width(text, c);
        while (w.first < c && span_width(text, w.first, c) + caret > box)
            w.first++;
    }
    w.last = w.first;
    while (w.last < n && span_width(text, w.first, w.last + 1) <= box)
        w.last++;
    return w;
}

void widget_draw_text_field(menu_text_field* f, int focused, const widget_layout& l, float width, float align,
                            float split)
{
    f->rect = widget_rect_at(l, width);
    widget_draw_text_box(f->label, widget_caption_text, widget_caption_bg, width * split - WIDGET_BORDER, align);
    glPushMatrix();
    glTranslatef(width * split + WIDGET_BORDER, 0, 0);
    const char* text = f->buffer ? f->buffer : "";
    const widget_colour& bg = focused ? widget_highlight_bg : widget_normal_bg;
    const widget_colour& tc = focused ? widget_highlight_text : widget_normal_text;
    const float box = width * (1 - split) - WIDGET_BORDER;
    // Drawn empty so that a long text cannot widen it; the caret and then the text go on top.
    widget_draw_text_box("", tc, bg, box, 0);
    // A long text shows the part that fits, around the cursor when focused.
    const widget_text_window w = widget_text_field_window(text, f->cursor, focused, box);
    if (focused) {
        // Clamped as in widget_text_field_window, so c is never before w.first.
        const int c = std::min(std::max(f->cursor, 0), (int)strlen(text));
        const float x0 = span_width(text, w.first, c);
        widget_fill_rect({0.5f, 0.5f, 0.5f, 1}, x0, 0, x0 + caret_width(text, c), 1);
    }
    const std::string shown(text + w.first, (size_t)(w.last - w.first));
    text_draw_rgba(tc.r, tc.g, tc.b, tc.a, shown.c_str());
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}
