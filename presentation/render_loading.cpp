/*
 * Draws the loading screen and copies the menu's option values into render_settings. The screen is
 * painted from back to front at distance 1 with the depth test off: a black rectangle, the title
 * picture, the build date and an optional message. Its sizes come from view_tangents, so the
 * projection must be set first; render_loading_screen_frame does both in that order.
 */
#include "foundation/font.h"
#include "foundation/texture.h"
#include "platform/volp_gl.h"
#include "platform/volp_log.h"
#include "platform/volp_window.h"
#include "presentation/menu.h"
#include "presentation/render_world.h"
#include "presentation/settings_options.h"

// The loading screen, and the view's settings taken from the records.

unsigned render_title_texture;

// Filled by position, so a field added to view_settings or moved within it shifts the values after
// it.
view_settings render_settings = {
    110.0f, 0.0f, 0.0f, 0, 0, 10.0f, 8, {0.0f, 2.52f, 0.52f}, 0, 0, 0, 0,
};

// Writes six fields and leaves the rest of the record as it was. For the two choices only index 1
// means on.
void render_settings_from_options(view_settings* s)
{
    const menu_option_table& o = menu_option;
    s->fov = (float)o.fov.value;
    s->first_person_height = (float)o.first_person_height.value;
    s->first_person_angle = (float)o.first_person_angle.value;
    s->rigid_camera = o.rigid_camera.index == 1;
    s->hide_rider = o.hide_rider.index == 1;
    s->ghost_fade_distance = (float)o.ghost_fade_distance.value;
}

void render_loading_screen(const char* message)
{
    const float tx = view_tangents.x, ty = view_tangents.y;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With the depth test off, pieces at the same distance cover each other in drawing order.
    // Alpha test, lighting and fog are not switched back on at the end.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-tx, -ty, -1);
    glVertex3f(tx, -ty, -1);
    glVertex3f(tx, ty, -1);
    glVertex3f(-tx, ty, -1);
    glEnd();

    // Loaded on first use and kept. A result of 0 is not remembered as a failure, so the next call
    // asks again.
    if (!render_title_texture)
        render_title_texture = tex_get("!@title.ppm");
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, render_title_texture);
    glColor4f(1, 1, 1, 1);
    // Half the side of a centred square that is ty wide, half the view's height. Texture row 0 is
    // at the top edge.
    const float h = ty / 2;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-h, h, -1);
    glTexCoord2f(0, 1);
    glVertex3f(-h, -h, -1);
    glTexCoord2f(1, 1);
    glVertex3f(h, -h, -1);
    glTexCoord2f(1, 0);
    glVertex3f(h, h, -1);
    glEnd();

    const char* build = menu_build_date;
    const float line = ty / 16;
    glPushMatrix();
    // text_width counts in line heights, so it is scaled before being taken off the right edge: a
    // width of 10 with ty 0.75 starts 0.469 left of it.
    glTranslatef(tx - text_width(build) * line, -ty, -1);
    glScalef(line, line, 1);
    text_draw_shadow(0.75f, 0.75f, 0.75f, 1, build);
    glPopMatrix();

    if (message && *message) {
        volp_log("%s\n", message);
        // A frame 25 lines high from the top-left corner.
        const float row = 2 * ty / 25;
        glPushMatrix();
        // One row is 2 * ty / 25, or 0.06 at ty 0.75. The origin goes one row below the top edge
        // so the first line fits inside the view.
        glTranslatef(-tx, ty - row, -1);
        glScalef(row, row, 1);
        text_draw_rgba(1, 1, 1, 1, message);
        glPopMatrix();
    }
    glEnable(GL_DEPTH_TEST);
}

void render_loading_screen_frame(const volp_frame* frame, const char* message)
{
    render_window_size[0] = frame->width;
    render_window_size[1] = frame->height;
    render_set_projection((float)frame->width, (float)frame->height);
    render_loading_screen(message);
}
