// The rider-view HUD: tachometer, shifter, pit board, warning bar, online
// name, lean arc, track map and start text, each in its own frame on the
// plane z = -1 scaled by the view's half-height.
#include "presentation/hud.h"

#include "bike/bike_control.h"
#include "bike/engine.h"
#include "foundation/font.h"
#include "foundation/texture.h"
#include "platform/volp_gl.h"
#include "presentation/render_world.h"
#include "presentation/widget_draw.h"
#include "track/ground.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Draws one view's HUD in immediate-mode OpenGL from hud_input, which it reads and leaves
// unchanged. hud_draw saves the modelview matrix and calls one drawing function after another: the
// rider's own elements when the slot holds a bike, then the map and the start text in any case. An
// element sets up its own matrix, so none depends on where the previous one ended, and blending
// and texturing are off again when it is done.
unsigned hud_textures[3] = {0, 0, 0};

namespace {

constexpr double kPi = 3.14159265358979323846;
// Unit sizes as fractions of the view's half-height. The dial is two units wide, 2 x 0.2334 =
// 0.4668, the same as one kMapUnit, so dial and map come out equally wide.
constexpr float kTachUnit = 0.23340251273656992f;
constexpr float kPitUnit = 0.6227179039811686f;
constexpr float kMapUnit = 0.46680502547313985f;
constexpr float kLeanUnit = 0.9336100509462797f;

const char* const kTextureNames[3] = {"!@tach.png", "!@shifter.png", "!@pitboard.png"};

// Looked up every frame: the cache keeps the picture in use across track
// changes, and a remembered id could outlive it.
unsigned texture(int i)
{
    return hud_textures[i] ? hud_textures[i] : tex_get(kTextureNames[i]);
}

// Identity, a point of the z = -1 plane, and a scale of hy.
void frame_at(float x, float y, float scale)
{
    glLoadIdentity();
    glTranslatef(x, y, -1);
    glScalef(scale, scale, 1);
}

void textured(unsigned t)
{
    // GL_MODULATE multiplies the texture by the current colour, so white has to be set or the
    // picture would take the tint of whatever was drawn before. With t = 0 the shape is filled
    // plain white.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (t) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
}

void plain(void)
{
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// Corner (x0, y0) gets texture point (s0, t0). Callers pass the top edge as y0, which puts the
// picture's first row at the top.
void quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1)
{
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glEnd();
}

void draw_tachometer(const bike* b, float hx, float hy)
{
    frame_at(hx, -hy, kTachUnit * hy);
    // Moves the origin to the dial's centre, so that its square from -1 to 1 touches the view's
    // right and bottom edges. Needle and shifter share this centre.
    glTranslatef(-1, 1, 0);
    // The dial: (0, 0) of the picture at the top-left.
    textured(texture(0));
    quad(-1, 1, 1, -1, 0, 0, 1, 1);
    // The needle sweeps from -135 degrees at 0 rpm through straight up at
    // 8000 rpm to +135 degrees at 16000.
    plain();
    glPushMatrix();
    // Positive angles turn counter-clockwise, hence the minus sign. At 12000 rpm, 12000 x
    // 0.000046875 - 0.375 = 0.1875 of a turn, so the needle stands 67.5 degrees right of straight
    // up. Nothing clamps it: past 16000 rpm it turns further.
    glRotatef(-(bike_engine_rpm(b) * 0.000046875f - 0.375f) * 360, 0, 0, 1);
    glColor3f(0.75f, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();
    // The shifter's cell of the gear in the 3 x 3 grid.
    textured(texture(1));
    int g = bike_get_gear(b);
    // A negative gear shows cell 0. Gear 5 gives column 2, row 1.
    g = g < 0 ? 0 : g;
    const float col = (float)(g % 3), row = (float)((g / 3) % 3);
    quad(-1.0f / 3, 1.0f / 3, 1.0f / 3, -1.0f / 3, col / 3, row / 3, (col + 1) / 3, (row + 1) / 3);
    plain();
}

void draw_pit_board(const bike* b, int slot, float hx, float hy)
{
    const hud_race_input& in = hud_input;
    frame_at(-hx, -hy, kPitUnit * hy);
    textured(texture(2));
    quad(0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
    const int count = in.live_count;
    // P equals the count when the slot is not in the standings; the board then shows one place
    // behind the last, with a gap of 0.
    const int P = hud_position(in.live, count, slot);
    char text[96];
    // From here the moves and scales add up: a move of -1 is one text line at the current scale,
    // so adding or dropping one shifts everything below it.
    glTranslatef(0.37109375f, 0.6796875f, 0);
    glScalef(0.0703125f, 0.0703125f, 1);
    text_draw_rgba(0, 0, 0, 1, bike_get_number(b));
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1);
    const int completed = in.laps_completed ? in.laps_completed(b) : 0;
    if (in.time_trial)
        snprintf(text, sizeof text, "P%d", P + 1);
    else
        snprintf(text, sizeof text, "L%d P%d", completed + 1, P + 1);
    text_draw_rgba(0, 0, 0, 1, text);
    glTranslatef(0, -1, 0);
    snprintf(text, sizeof text, "%+.1f ", hud_gap_ticks(in.live, count, P) * (double)in.tick_length);
    text_draw_rgba(0, 0, 0, 1, text);
    glTranslatef(-2, -1, 0);
    // A time left at 0 is not printed, but the move to the next line is still made, so Best keeps
    // its place without Last. Outside a time trial, Last waits for the second completed lap.
    double last = 0, best = 0;
    if (in.time_trial) {
        last = in.time_trial_last_ticks * (double)in.tick_length;
        best = in.time_trial_best_ticks * (double)in.tick_length;
    } else {
        if (completed >= 2 && in.lap_time)
            last = in.lap_time(b, -1);
        const int k = in.best_lap ? in.best_lap(b, nullptr) : 0;
        if (k > 0 && in.lap_time)
            best = in.lap_time(b, k);
    }
    if (last > 0) {
        hud_time_tenths(text, sizeof text, "Last - ", last);
        text_draw_rgba(0, 0, 0, 1, text);
    }
    glTranslatef(0, -1, 0);
    if (best > 0) {
        hud_time_tenths(text, sizeof text, "Best - ", best);
        text[strlen(text) - 1] = 0;  // no trailing blank on this line
        text_draw_rgba(0, 0, 0, 1, text);
    }
    plain();
}

void draw_warning(int slot, float hx, float hy)
{
    const hud_race_input& in = hud_input;
    char text[HUD_WARNING_CHARS + 64];
    hud_warning_text(in.live, in.live_count, hud_position(in.live, in.live_count, slot), text, sizeof text);
    if (!text[0])
        return;
    // Thirty units make up the view's height of 2 x hy, so the bar takes one thirtieth of it.
    const float unit = hy / 15;
    frame_at(-hx, -hy, unit);
    const float width = 2 * hx / unit;
    widget_fill_rect({0, 0.5f, 1, 0.5f}, 0, 0, width, 1);
    text_draw_centered(1, 1, 1, 1, 0, width, text);
    plain();
}

void draw_name(int slot)
{
    const hud_race_input& in = hud_input;
    if (!in.online || slot == in.local_slot || !in.rider_name)
        return;
    const char* name = in.rider_name(slot);
    if (!name || !name[0])
        return;
    const float lines = 30;
    widget_begin_2d(lines);
    glTranslatef(0, -28, 0);
    text_draw_centered_shadow(1, 1, 1, 1, 0, lines * view_tangents.x / view_tangents.y, name);
    widget_end();
    plain();
}

void map_square(float x, float z, float half, float E)
{
    // The map's side is 1 here, and half is in the same units, so a square keeps its size whatever
    // the extent. With E = 1000, a bike at x = 250, z = 500 lands at (0.25, -0.5).
    const float u = x / E, v = -z / E;
    glVertex2f(u - half, v - half);
    glVertex2f(u + half, v - half);
    glVertex2f(u + half, v + half);
    glVertex2f(u - half, v + half);
}

void draw_map(float hx, float hy)
{
    const hud_race_input& in = hud_input;
    const float E = in.extent;
    if (!in.map_texture || !(E > 0))
        return;
    frame_at(hx, hy, kMapUnit * hy);
    // World x runs right and world z down: (x, z) maps to (x / E, -z / E).
    glTranslatef(-1, 0, 0);
    textured(in.map_texture);
    quad(0, 0, 1, -1, 0, 0, 1, 1);
    plain();
    if (!in.bikes)
        return;
    // Black squares go down first, twice as wide as the coloured ones that follow, and remain
    // visible as their borders. A bike missing from the standings stays plain black.
    glColor3f(0, 0, 0);
    glBegin(GL_QUADS);
    for (int s = 0; s < HUD_SLOTS; s++)
        if (const bike* b = in.bikes[s]; b && bike_get_frame_body(b)) {
            const dReal* p = dBodyGetPosition(bike_get_frame_body(b));
            map_square((float)p[0], (float)p[2], 1.0f / 64, E);
        }
    glEnd();
    glBegin(GL_QUADS);
    // Last place is drawn first, so the leader's square ends up on top where riders overlap. A
    // finished leader is grey, since that test comes before the green one.
    for (int i = in.live_count - 1; i >= 0; i--) {
        const int s = in.live[i].slot;
        const bike* b = s >= 0 && s < HUD_SLOTS ? in.bikes[s] : nullptr;
        if (!b || !bike_get_frame_body(b))
            continue;
        if (in.is_finished && in.is_finished(b))
            glColor3f(0.25f, 0.25f, 0.25f);
        else if (i == 0)
            glColor3f(0, 1, 0);
        else
            glColor3f(1, 1, 1);
        const dReal* p = dBodyGetPosition(bike_get_frame_body(b));
        map_square((float)p[0], (float)p[2], 1.0f / 128, E);
    }
    glEnd();
    const int w = in.watched_slot;
    const bike* b = w >= 0 && w < HUD_SLOTS ? in.bikes[w] : nullptr;
    if (!b || !bike_get_frame_body(b))
        return;
    const dReal* p = dBodyGetPosition(bike_get_frame_body(b));
    const dReal* R = dBodyGetRotation(bike_get_frame_body(b));
    // The heading: the body's -z axis on the ground plane.
    float hxz[2] = {(float)-R[2], (float)-R[10]};
    // A climbing or diving bike shortens this projection, so it is scaled back to length 1 to keep
    // the arrow's size. With the axis exactly vertical, the arrow points up the map.
    const float len = sqrtf(hxz[0] * hxz[0] + hxz[1] * hxz[1]);
    if (len > 0) {
        hxz[0] /= len;
        hxz[1] /= len;
    } else {
        hxz[0] = 0, hxz[1] = -1;
    }
    const float u = (float)p[0] / E, v = -(float)p[2] / E;
    // Local x = (-hz, hx), local z = (-hx, -hz) in world (x, z).
    auto vertex = [&](float ax, float az) {
        // Heading (0, -1) leaves (ax, az) unchanged, and the tip at az = -o1 points up the map
        // because v - wz flips z. Heading (1, 0) turns the tip into wx = o1, wz = 0, which points
        // right.
        const float wx = ax * -hxz[1] + az * -hxz[0];
        const float wz = ax * hxz[0] + az * -hxz[1];
        glVertex2f(u + wx, v - wz);
    };
    // The larger arrow is drawn in black, then the smaller in red on top, which leaves a black
    // outline.
    const float o1 = 0.03515625f, o2 = 0.0234375f, o3 = 0.05859375f;
    const float i1 = 0.0234375f, i2 = 0.01171875f, i3 = 0.046875f;
    glBegin(GL_TRIANGLES);
    glColor3f(0, 0, 0);
    vertex(0, -o1), vertex(-o1, o1), vertex(o1, o1);
    vertex(0, -o1), vertex(-o2, o3), vertex(o2, o3);
    glColor3f(1, 0, 0);
    vertex(0, -i1), vertex(-i1, i1), vertex(i1, i1);
    vertex(0, -i1), vertex(-i2, i3), vertex(i2, i3);
    glEnd();
}

void draw_start_text(float hy)
{
    const hud_race_input& in = hud_input;
    const float t = in.tick * in.tick_length;
    if (!(t < 3))
        return;
    // Fully opaque until 2 seconds, then fading over the last one: at t = 2.5 alpha is 0.5.
    float alpha = 3 - t;
    alpha = alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
    frame_at(0, 0, 0.1f * hy);
    if (in.series_event) {
        text_draw_centered_shadow(1, 1, 1, alpha, -10, 10, in.series_event);
    } else {
        text_draw_centered_shadow(1, 1, 1, alpha, -10, 10, in.track_title ? in.track_title : "");
        char length[64];
        hud_race_length_text(length, sizeof length);
        glTranslatef(0, -1, 0);
        text_draw_centered_shadow(1, 1, 1, alpha, -10, 10, length);
    }
    plain();
}

}  // namespace

void hud_draw_arc(float a0, float a1, float r_in, float r_out, const float ci[4], const float co[4])
{
    // About 31 steps make a half turn. A quarter turn gives n = floor(15.5) = 15, hence 16
    // segments; a zero angle still gives one, so n + 1 is at least 1. Angles start at straight up
    // and grow clockwise.
    const int n = (int)floor(fabs(a1 - a0) * 31 / kPi);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= n + 1; i++) {
        const float a = a0 + (a1 - a0) * (float)i / (float)(n + 1);
        glColor4fv(ci);
        glVertex2f(r_in * sinf(a), r_in * cosf(a));
        glColor4fv(co);
        glVertex2f(r_out * sinf(a), r_out * cosf(a));
    }
    glEnd();
}

void hud_draw_lean_indicator(const bike* b)
{
    dBodyID body = bike_get_frame_body(b);
    if (!body)
        return;
    const dReal* p = dBodyGetPosition(body);
    float n[3] = {0, 1, 0};
    if (current_ground)
        terrain_normal_at(current_ground, (float)p[0], (float)p[2], n);
    dVector3 l;
    // Seen in the bike's axes, the ground's normal tips away from the lean: leaning 20 degrees
    // left puts it 20 degrees to the right, a positive lambda. A bike square to a banked surface
    // therefore reads 0.
    dBodyVectorFromWorld(body, n[0], n[1], n[2], l);
    // The ground's tilt relative to the bike.
    const float lambda = (float)atan2(l[0], l[1]);
    const float hy = view_tangents.y;
    frame_at(0, 0, kLeanUnit * hy);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const int red = fabsf(lambda) > (float)(kPi / 5);
    const float ci[4] = {red ? 1.0f : 0.0f, 0, 0, 0};
    const float co[4] = {red ? 1.0f : 0.0f, 0, 0, 0.25f};
    const float half = (float)(kPi / 2);
    // The arc grows up from the horizontal on the side the bike leans to, and has no length when
    // lambda is 0. Both calls run from the larger angle to the smaller, so the strip winds the
    // same way.
    if (lambda >= 0)
        hud_draw_arc(lambda - half, -half, 0.5f, 1, ci, co);
    else
        hud_draw_arc(half, lambda + half, 0.5f, 1, ci, co);
    plain();
}

void hud_draw(int slot)
{
    const hud_race_input& in = hud_input;
    const float hx = view_tangents.x, hy = view_tangents.y;
    widget_overlay_state();
    // The elements overwrite the modelview matrix, so the caller's is saved here. The mode is
    // selected again before the pop so that the pop acts on this same stack.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const bike* b = in.bikes && slot >= 0 && slot < HUD_SLOTS ? in.bikes[slot] : nullptr;
    if (b) {
        draw_tachometer(b, hx, hy);
        draw_pit_board(b, slot, hx, hy);
        draw_warning(slot, hx, hy);
        draw_name(slot);
        if (in.lean_indicator)
            hud_draw_lean_indicator(b);
    }
    draw_map(hx, hy);
    draw_start_text(hy);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    plain();
    glColor4f(1, 1, 1, 1);
}
