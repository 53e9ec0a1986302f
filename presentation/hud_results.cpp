// The results table once the leader has finished, and the text lines over
// every view: frame rate, race time, ping, render statistics, messages.
#include "presentation/hud.h"

#include "bike/bike_control.h"
#include "foundation/font.h"
#include "foundation/model.h"
#include "foundation/msg_ring.h"
#include "platform/volp_gl.h"
#include "presentation/menu.h"
#include "presentation/render_world.h"
#include "presentation/widget_draw.h"
#include "track/ground.h"

#include <cstdio>

// Draws the results table once the first rider in the standings has finished, and to its right, or
// in its place, a column of text lines. Layout works by moving the modelview matrix: a line is
// drawn at the origin and line_down shifts the origin for the next, so the order of calls is the
// order on screen. hud_draw_results chooses between live and final standings, and also restarts
// the frame-time statistics and updates the render maxima, so calling it has effects beyond
// drawing.
int hud_render_max[HUD_RENDER_COUNTERS] = {};
int hud_render_stats_on = 0;

void hud_render_stats_show(void)
{
    hud_render_stats_on = 1;
    // The frame's counters start again; the maxima cover the whole run.
    render_stats = {};
}

namespace {

const float kGrey = 0.75f;

const bike* slot_bike(int slot)
{
    return hud_input.bikes && slot >= 0 && slot < HUD_SLOTS ? hud_input.bikes[slot] : nullptr;
}

// A slot without a bike counts as not finished, so its row is left out of the table.
int finished(int slot)
{
    const bike* b = slot_bike(slot);
    return b && hud_input.is_finished && hud_input.is_finished(b);
}

// The distance follows the current scale: under glScalef(0.5) one line is half as high.
void line_down(float n = 1)
{
    glTranslatef(0, -n, 0);
}

void draw_table(const hud_standing* s, int count, int watched, int final_results)
{
    const hud_race_input& in = hud_input;
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    widget_fill_rect({0, 0, 0, 0.25f}, 0, 1, 17, -0.5f);
    text_draw_centered_shadow(1, 1, 1, 1, 0, 17, final_results ? "Final Results" : "Unofficial Results");
    line_down();
    // Headings are drawn at half size, so their columns are in half units: 34 is the table's width
    // of 17, and the edges 4 and 8.5 match the row columns ending at 2 and 4.25.
    glPushMatrix();
    glScalef(0.5f, 0.5f, 1);
    text_draw_centered_shadow(1, 1, 1, 1, 0, 4, "No.");
    text_draw_centered_shadow(1, 1, 1, 1, 4, 8.5f, "Lap");
    text_draw_centered_shadow(1, 1, 1, 1, 8.5f, 19, "Gap");
    text_draw_centered_shadow(1, 1, 1, 1, 19, 29, "Best Time");
    text_draw_centered_shadow(1, 1, 1, 1, 29, 34, "BLap");
    glPopMatrix();
    line_down();
    char text[128];
    int listed = 0;
    for (int i = 0; i < count; i++) {
        // Unfinished riders are skipped here but stay in the array passed on, so a row's gap is
        // still measured to the next rider ahead in the standings.
        if (!finished(s[i].slot))
            continue;
        hud_result_row_text row;
        hud_result_row(s, count, i, &row);
        // Counts drawn rows rather than i, so the stripes alternate even where riders were
        // skipped.
        if (listed++ % 2 == 1)
            widget_fill_rect({1, 1, 1, 0.25f}, 0, 1, 17, 0);
        const float c = s[i].slot == watched ? 1.0f : kGrey;
        text_draw_right_shadow(c, c, c, 1, 2, row.number);
        text_draw_right_shadow(c, c, c, 1, 4.25f, row.laps);
        text_draw_right_shadow(c, c, c, 1, 9, row.gap);
        text_draw_right_shadow(c, c, c, 1, 14.5f, row.best_time);
        text_draw_right_shadow(c, c, c, 1, 17, row.best_lap);
        line_down();
    }
    if (final_results) {
        char time[48];
        // The winner's tick is used, measured from the start tick.
        hud_time_millis(time, sizeof time, (s[0].tick - in.start_tick) * (double)in.tick_length);
        snprintf(text, sizeof text, "Total Race Time: %s", time);
        text_draw_shadow(kGrey, kGrey, kGrey, 1, text);
        line_down(2);
        glScalef(0.5f, 0.5f, 1);
        // Penalties are listed for riders who did not finish too.
        for (int i = 0; i < count; i++)
            if (hud_penalty_text(s[i], text, sizeof text)) {
                text_draw_shadow(1, 0, 0, 1, text);
                line_down();
            }
        glScalef(2, 2, 1);
        line_down(0.5f);
    }
    glPopMatrix();
}

void text_line(const char* text)
{
    text_draw_white_shadow(text);
    line_down();
}

}  // namespace

void hud_draw_results(int watched)
{
    const hud_race_input& in = hud_input;
    widget_begin_2d(50);
    const int final_results = in.results_final;
    const hud_standing* s = final_results ? in.final_standings : in.live;
    const int count = final_results ? in.final_count : in.live_count;
    // In either kind of standings, entry 0 is the leader; the table waits for him, and an empty
    // list draws none.
    if (s && count > 0 && finished(s[0].slot)) {
        draw_table(s, count, watched, final_results);
        // The table spans 0.25 to 17.25, so the text lines start just clear of it.
        glTranslatef(17.5f, 0, 0);
    }
    char text[160];
    // The rate covers the frames since the previous call.
    const int fps = hud_fps(in.frame_max ? *in.frame_max : 0);
    // Restarted even when the FPS line is hidden. The maximum begins at 0 and the minimum at 1, so
    // the first frame measured, if shorter than a second, replaces both.
    if (in.frame_max)
        *in.frame_max = 0;
    if (in.frame_min)
        *in.frame_min = 1;
    if (in.draw_fps) {
        snprintf(text, sizeof text, "FPS - %d", fps);
        text_line(text);
    }
    if (in.draw_time) {
        // Held at 0 until the start tick, so no negative time appears.
        const int t = in.tick - in.start_tick;
        hud_time_tenths(text, sizeof text, "Time - ", (t > 0 ? t : 0) * (double)in.tick_length);
        text_line(text);
    }
    if (in.draw_ping && in.online && in.local_slot >= 0 && in.local_slot < HUD_SLOTS) {
        const int ping = in.ping_ticks ? in.ping_ticks(in.local_slot) : 0;
        // Ticks become milliseconds: at 1/128 s per tick, 16 ticks are 125 ms. The offset is
        // negative when the local tick is ahead of the server estimate.
        const double ms = in.tick_length * 1000.0;
        snprintf(text, sizeof text, "Ping - %dms (%dms offset)", (int)(ping * ms),
                 (int)((in.server_tick_estimate - in.tick) * ms));
        text_line(text);
    }
    if (in.draw_render_stats || hud_render_stats_on) {
        // The order here must match names and hud_render_max, which share the index. The maxima
        // are updated just while these lines are shown, and the ground's counts are 0 without a
        // track.
        const int now[HUD_RENDER_COUNTERS] = {
            current_ground ? current_ground->triangle_count : 0, model_cache.triangles_drawn, render_stats.billboards,
            current_ground ? current_ground->composition_count : 0, render_stats.texture_binds,
            render_stats.program_changes,
        };
        static const char* const names[HUD_RENDER_COUNTERS] = {
            "Ground polygons", "Model polygons", "Billboards", "Decals", "Texture Changes", "Shader Changes",
        };
        for (int i = 0; i < HUD_RENDER_COUNTERS; i++) {
            if (now[i] > hud_render_max[i])
                hud_render_max[i] = now[i];
            snprintf(text, sizeof text, "%s - %d max=%d", names[i], now[i], hud_render_max[i]);
            text_line(text);
        }
    }
    // The recent messages, oldest first.
    const msg_ring* ring = msg_ring_get();
    // The newest line sits just before write_index. With write_index at 2 and three recent lines,
    // the loop asks for -1, 0 and 1, and menu_ring_index brings the negative one back into the
    // ring.
    for (int i = ring->recent_count; i >= 1; i--)
        text_line(ring->lines[menu_ring_index(ring->write_index - i, MSG_RING_LINES)]);
    widget_end();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}
