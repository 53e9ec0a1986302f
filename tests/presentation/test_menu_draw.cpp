// The menu screens drawn for real: the Main Menu over the title picture,
// the console with text, long texts kept in their fields, the picker's
// pages and rows, the mouse finding the rows from the rectangles of one
// drawing, and the disclaimer's fade.
#include "presentation/support/overlay_test.h"

#include <cstring>

#include "foundation/font.h"
#include "foundation/msg_ring.h"
#include "platform/volp_gl.h"
#include "presentation/menu.h"
#include "presentation/render_world.h"
#include "presentation/widget_draw.h"
#include "presentation/widget_input.h"
#include "presentation/widget_value.h"
#include "presentation/widget_keys.h"

namespace {

double clock_now;
menu_text_storage<119> field{{"> ", 119, field.text, 0, WIDGET_TEXT_INSERT, {}}, {}};
int console_scroll;
unsigned last_console_key;

class MenuDraw : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        menu_reset();
        menu_hooks = {};
        menu_hooks.game_clock = [] { return clock_now; };
        menu_hooks.console_field = &field;
        menu_hooks.console_scroll = [] { return console_scroll; };
        menu_hooks.console_key = [](unsigned code, int) { last_console_key = code; };
        clock_now = 0;
        console_scroll = 0;
        widget_set_mouse(-1, -1);
    }
    void TearDown() override { menu_hooks = {}; }
};

void centre_of(const widget_rect& r, int* x, int* y)
{
    *x = (r.x0 + r.x1) / 2;
    *y = (r.y0 + r.y1) / 2;
}

int brightness(const overlay_rgb& p)
{
    return p.r + p.g + p.b;
}

}  // namespace

TEST_F(MenuDraw, MainMenuOverTheTitle)
{
    render_loading_screen("");
    menu_state.item = 2;
    menu_draw();
    std::vector<unsigned char> px = overlay_read();
    // Every row has its rectangle, one under the other, 15 units wide.
    const widget_rect* const* items = menu_screens[MENU_SCREEN_MAIN].items;
    ASSERT_EQ(menu_row_count(MENU_SCREEN_MAIN), 9);
    for (int i = 0; i < 9; i++) {
        const widget_rect& r = *items[i];
        EXPECT_LT(r.x0, r.x1);
        EXPECT_LT(r.y0, r.y1);
        EXPECT_EQ(r.x1 - r.x0, items[0]->x1 - items[0]->x0);
        if (i > 0) {
            EXPECT_GT(r.y0, items[i - 1]->y0);
        }
    }
    // The selected row is drawn light, the others dim over the title.
    int x, y;
    centre_of(*items[2], &x, &y);
    const int lit = brightness(overlay_pixel(px, items[2]->x1 - 4, y));
    centre_of(*items[3], &x, &y);
    const int dim = brightness(overlay_pixel(px, items[3]->x1 - 4, y));
    EXPECT_GT(lit, 500);
    EXPECT_LT(dim, lit - 150);
    overlay_compare_golden(px, "main_menu");
}

TEST_F(MenuDraw, HoverSelectsTheRowUnderTheCursorAfterOneDrawing)
{
    // Before any drawing no rectangle can be hit.
    menu_hover(OVERLAY_W / 4, OVERLAY_H / 2);
    EXPECT_EQ(menu_state.item, 0);
    menu_draw();
    int x, y;
    centre_of(*menu_screens[MENU_SCREEN_MAIN].items[5], &x, &y);
    menu_hover(x, y);
    EXPECT_EQ(menu_state.item, 5);
    // Off every row the selection stays.
    menu_hover(OVERLAY_W - 2, 2);
    EXPECT_EQ(menu_state.item, 5);
}

TEST_F(MenuDraw, DisclaimerShowsNineSecondsAndIsGoneAfterTen)
{
    // The disclaimer's lines sit near the bottom, centred.
    auto disclaimer_pixels = [] {
        overlay_begin_frame();
        menu_draw();
        std::vector<unsigned char> px = overlay_read();
        int n = 0;
        for (int y = OVERLAY_H * 35 / 40; y < OVERLAY_H * 39 / 40; y++)
            for (int x = OVERLAY_W / 4; x < OVERLAY_W * 3 / 4; x++)
                n += brightness(overlay_pixel(px, x, y)) > 400;
        return n;
    };
    clock_now = 0;
    const int at_start = disclaimer_pixels();
    clock_now = 8.9;
    const int before_nine = disclaimer_pixels();
    clock_now = 9.5;
    const int fading = disclaimer_pixels();
    clock_now = 10.5;
    const int gone = disclaimer_pixels();
    EXPECT_GT(at_start, 50);
    EXPECT_EQ(before_nine, at_start);
    EXPECT_EQ(gone, 0);
    EXPECT_LT(fading, at_start);
}

TEST_F(MenuDraw, ConsoleShowsTheRingTheMarkerAndTheField)
{
    msg_ring_clear();
    for (int i = 0; i < 60; i++)
        msg_printf("console line %d", i);
    msg_print("Dirt flies when the gate drops");
    widget_text_set(&field, "/renderstats");
    field.cursor = 3;
    menu_set_screen(MENU_SCREEN_CONSOLE, 0);
    menu_draw();
    std::vector<unsigned char> px = overlay_read();
    // The field's rectangle is the console's only row, at the bottom.
    ASSERT_EQ(menu_row_count(MENU_SCREEN_CONSOLE), 1);
    EXPECT_GT(field.rect.y0, OVERLAY_H * 9 / 10);
    EXPECT_GT(field.rect.x1 - field.rect.x0, OVERLAY_W * 3 / 4);
    // Focused: the field is light, and the veil darkens what is behind.
    EXPECT_GT(brightness(overlay_pixel(px, field.rect.x1 - 4, (field.rect.y0 + field.rect.y1) / 2)), 500);
    overlay_compare_golden(px, "console");

    // Scrolled back: the bottom line is the marker, not the newest line.
    console_scroll = 3;
    overlay_begin_frame();
    menu_draw();
    std::vector<unsigned char> scrolled = overlay_read();
    EXPECT_NE(scrolled, px);
    // A key goes to the console's own handling.
    menu_handle_key('a');
    EXPECT_EQ(last_console_key, (unsigned)'a');
    msg_ring_clear();
}

// A text as long as the field holds ("Name" 63, "Server" 127), focused
// with the cursor at the end or at the start, and unfocused: nothing of it
// shows right of the field's box, and the caret is in the box.
TEST_F(MenuDraw, LongTextStaysInItsFieldWithTheCaret)
{
    struct Case {
        int length;
        float width, split;
        int focused, cursor;
    };
    const Case cases[] = {
        {63, 20.333334f, 0.33f, 1, 63}, {63, 20.333334f, 0.33f, 1, 0}, {63, 20.333334f, 0.33f, 0, 63},
        {63, 20.333334f, 0.33f, 1, 30}, {127, 32, 0.1875f, 1, 127},    {127, 32, 0.1875f, 0, 0},
    };
    for (const Case& c : cases) {
        menu_text_storage<127> f{{"Field", c.length, f.text, 0, WIDGET_TEXT_INSERT, {}}, {}};
        widget_text_set(&f, std::string((size_t)c.length, 'W').c_str());
        f.cursor = c.cursor;
        overlay_begin_frame();
        widget_overlay_state();
        widget_layout l = widget_begin_menu(32, 0.5f, -8);
        widget_draw_text_field(&f, c.focused, l, c.width, 0, c.split);
        widget_end();
        std::vector<unsigned char> px = overlay_read();
        const widget_rect& r = f.rect;
        ASSERT_LT(r.x1 + 4, OVERLAY_W) << c.length;
        int outside = 0, caret = 0;
        for (int y = r.y0; y < r.y1; y++)
            for (int x = r.x1 + 2; x < OVERLAY_W; x++)
                outside += brightness(overlay_pixel(px, x, y)) > 0;
        // The caret: a column of its grey down the box.
        for (int x = r.x0; x < r.x1; x++) {
            int grey = 0;
            for (int y = r.y0; y < r.y1; y++) {
                const overlay_rgb p = overlay_pixel(px, x, y);
                auto near = [](int v) { return v >= 126 && v <= 130; };
                grey += near(p.r) && near(p.g) && near(p.b);
            }
            caret += grey >= 5;
        }
        EXPECT_EQ(outside, 0) << c.length << " cursor " << c.cursor << " focused " << c.focused;
        if (c.focused && c.cursor == c.length) {  // over the space past the end: no letter on it
            EXPECT_GE(caret, 1) << c.length << " cursor " << c.cursor;
        }
        // The part shown holds the cursor and fits the box.
        const float box = c.width * (1 - c.split) - WIDGET_BORDER;
        const widget_text_window w = widget_text_field_window(f.text, c.cursor, c.focused, box);
        EXPECT_GT(w.last, w.first);
        EXPECT_LE(text_width(std::string((size_t)(w.last - w.first), 'W').c_str()), box);
        if (c.focused) {
            EXPECT_LE(w.first, c.cursor);
            EXPECT_GE(w.last, c.cursor == c.length ? c.length : c.cursor + 1);
        } else {
            EXPECT_EQ(w.first, 0);
        }
    }
    // A text that fits is shown whole.
    const widget_text_window whole = widget_text_field_window("Kim Roostwell", 13, 1, 13.5f);
    EXPECT_EQ(whole.first, 0);
    EXPECT_EQ(whole.last, 13);
}

TEST_F(MenuDraw, PickerEntriesPastTheListCannotBeSelectedByTheMouse)
{
    static const char* names[25];
    static char text[25][16];
    for (int i = 0; i < 25; i++) {
        snprintf(text[i], sizeof text[i], "Track %d", i + 1);
        names[i] = text[i];
    }
    menu_choice c = {"Track", names, 25, 0, {}};
    menu_set_screen(MENU_SCREEN_MAIN, 3);
    menu_picker_open(&c, "Choose Track", nullptr);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_PICKER);
    menu_handle_key(menu_keys.down);
    menu_handle_key(menu_keys.enter);  // "Prev Page" on the first page stays
    EXPECT_EQ(menu_state.picker_page, 0);
    menu_state.item = 22;
    menu_handle_key(menu_keys.enter);  // "Next Page": entries 21..25
    EXPECT_EQ(menu_state.picker_page, 1);
    menu_state.item = 2 + 1;
    menu_draw();
    overlay_compare_golden(overlay_read(), "picker_last_page");
    const menu_button* e = menu_state.picker_entries;
    EXPECT_STREQ(e[0].label, "Track 21");
    EXPECT_GT(e[4].rect.x1, 0);
    // The sixth entry has no label: its rectangle is -1 and a click there
    // selects and chooses nothing.
    EXPECT_EQ(e[5].label, nullptr);
    EXPECT_EQ(e[5].rect.x0, -1);
    int x, y;
    centre_of(e[4].rect, &x, &y);
    const int below = y + (e[4].rect.y1 - e[4].rect.y0) + 2;
    menu_state.item = 0;
    menu_hover(x, below);
    EXPECT_EQ(menu_state.item, 0);
    menu_state.item = 2 + 5;
    menu_handle_key(menu_keys.cursor_left);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_PICKER);
    EXPECT_EQ(c.index, 0);
    // A click on the fifth entry chooses choice 25 and returns to the Main Menu at row 0.
    menu_hover(x, y);
    EXPECT_EQ(menu_state.item, 2 + 4);
    menu_handle_key(menu_keys.cursor_left);
    EXPECT_EQ(c.index, 24);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_MAIN);
    EXPECT_EQ(menu_state.item, 0);
}

TEST_F(MenuDraw, QuitScreenDrawsItsLinesAndAnyKeyRequestsTheQuit)
{
    menu_set_screen(MENU_SCREEN_QUIT, 0);
    menu_draw();
    std::vector<unsigned char> px = overlay_read();
    int bright = 0;
    for (int y = 0; y < OVERLAY_H; y++)
        for (int x = 0; x < OVERLAY_W; x++)
            bright += brightness(overlay_pixel(px, x, y)) > 600;
    EXPECT_GT(bright, 100);
    overlay_compare_golden(px, "quit_screen");
    EXPECT_EQ(menu_state.quit_requested, 0);
    menu_handle_key('x');
    EXPECT_EQ(menu_state.quit_requested, 1);
}

TEST_F(MenuDraw, PickerOverFortyFiveChoicesPagesAndSkipsEmptyRows)
{
    static const char* names[45];
    static char text[45][16];
    for (int i = 0; i < 45; i++) {
        snprintf(text[i], sizeof text[i], "Bike %d", i + 1);
        names[i] = text[i];
    }
    menu_choice c = {"Bike", names, 45, 7, {}};
    int chosen = -1;
    static int* chosen_at = nullptr;
    chosen_at = &chosen;
    menu_set_screen(MENU_SCREEN_GRAPHICS, 4);
    menu_picker_open(&c, "Choose Bike", [](int i) { *chosen_at = i; });
    EXPECT_EQ(menu_picker_pages(), 3);
    EXPECT_EQ(menu_state.picker_page, 0);
    EXPECT_EQ(menu_state.item, 0);
    // "up" on row 0 stays there.
    menu_handle_key(menu_keys.up);
    EXPECT_EQ(menu_state.item, 0);
    // To "Next Page" (row 22) and on to the last page, where it stays.
    for (int i = 0; i < 30; i++)
        menu_handle_key(menu_keys.down);
    EXPECT_EQ(menu_state.item, 22);
    for (int i = 0; i < 3; i++)
        menu_handle_key(menu_keys.enter);
    EXPECT_EQ(menu_state.picker_page, 2);
    EXPECT_STREQ(menu_state.picker_entries[4].label, "Bike 45");
    EXPECT_EQ(menu_state.picker_entries[5].label, nullptr);
    // Up from "Next Page" lands on the fifth entry; down from it on "Next Page".
    menu_handle_key(menu_keys.up);
    EXPECT_EQ(menu_state.item, 2 + 4);
    menu_handle_key(menu_keys.down);
    EXPECT_EQ(menu_state.item, 22);
    menu_handle_key(menu_keys.up);
    // Choosing the fifth entry of page 3 calls back with 44 and goes back.
    menu_handle_key(menu_keys.enter);
    EXPECT_EQ(chosen, 44);
    EXPECT_EQ(c.index, 7);  // a callback of its own: the choice is its to set
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_GRAPHICS);
    EXPECT_EQ(menu_state.item, 0);
    // Reopened, the picker starts on its first page again; "Cancel" returns.
    menu_picker_open(&c, "Choose Bike", nullptr);
    EXPECT_EQ(menu_state.picker_page, 0);
    EXPECT_STREQ(menu_state.picker_entries[0].label, "Bike 1");
    menu_handle_key(WIDGET_CODE_SPACE);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_GRAPHICS);
    EXPECT_EQ(c.index, 7);
    // An empty list: one page, no entries; down from "Prev Page" is "Next Page".
    menu_choice empty = {"Track", nullptr, 0, 0, {}};
    menu_picker_open(&empty, "Choose Track", nullptr);
    EXPECT_EQ(menu_picker_pages(), 1);
    menu_handle_key(menu_keys.down);
    menu_handle_key(menu_keys.down);
    EXPECT_EQ(menu_state.item, 22);
    menu_handle_key(menu_keys.enter);
    EXPECT_EQ(menu_state.picker_page, 0);
}

TEST_F(MenuDraw, KeysAreIgnoredWhileTheScreenChangedGuardIsSet)
{
    menu_state.screen_changed = 1;
    menu_handle_key(menu_keys.down);
    EXPECT_EQ(menu_state.item, 0);
    menu_state.screen_changed = 0;
    menu_handle_key(menu_keys.down);
    EXPECT_EQ(menu_state.item, 1);
    // "Quit" opens the quit screen and sets the guard, so the same key's
    // further handling cannot leave it.
    menu_state.item = 8;
    menu_handle_key(menu_keys.enter);
    EXPECT_EQ(menu_state.screen, MENU_SCREEN_QUIT);
    EXPECT_EQ(menu_state.screen_changed, 1);
    menu_handle_key('q');
    EXPECT_EQ(menu_state.quit_requested, 0);
}

TEST_F(MenuDraw, TextWithBytesAboveTheAsciiRangeDrawsSafely)
{
    // Chat and server text can hold any byte: the glyphs are looked up by
    // unsigned character, never below the table.
    msg_ring_clear();
    msg_print("Kim: caf\xe9 \xff\x80\xa0 ok");
    widget_text_set(&field, "\xfe\xfd chat");
    menu_set_screen(MENU_SCREEN_CONSOLE, 0);
    menu_draw();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::vector<unsigned char> px = overlay_read();
    // Against the same screen without the line: its ASCII part shows.
    msg_ring_clear();
    overlay_begin_frame();
    menu_draw();
    std::vector<unsigned char> without = overlay_read();
    int lit = 0;
    for (int x = 0; x < OVERLAY_W / 2; x++)
        for (int y = 0; y < field.rect.y0; y++)
            lit += brightness(overlay_pixel(px, x, y)) != brightness(overlay_pixel(without, x, y));
    EXPECT_GT(lit, 20);
    msg_ring_clear();
}

TEST_F(MenuDraw, MenuFrameFitsA4To3AreaIntoWideAndTallWindows)
{
    struct row {
        int w, h;
        int x0, y1;     // a widget at the frame's origin: its left and lower pixel edges
        float ppu;
    } rows[] = {
        {320, 240, 0, 0, 7.5f},      // 4:3 exactly
        {640, 240, 160, 0, 7.5f},    // wide: centred across, the full height
        {240, 320, 0, 70, 5.625f},   // tall: centred up and down, the full width
    };
    const view_tangents_record saved = view_tangents;
    for (const row& r : rows) {
        widget_set_window_size(r.w, r.h);
        view_tangents = {1.0f, (float)r.h / (float)r.w};
        widget_layout l = widget_begin_menu(32, 0, 0);
        const widget_rect rect = widget_rect_at(l, 15);
        widget_end();
        EXPECT_NEAR(l.ppu_x, r.ppu, 1e-4f) << r.w << "x" << r.h;
        EXPECT_NEAR(l.ppu_y, -r.ppu, 1e-4f);
        EXPECT_NEAR(rect.x0, r.x0, 1) << r.w << "x" << r.h;
        EXPECT_NEAR(rect.y1, r.y1, 1) << r.w << "x" << r.h;
        EXPECT_NEAR(rect.x1 - rect.x0, 15 * r.ppu, 1);
        EXPECT_NEAR(rect.y1 - rect.y0, r.ppu, 1);
    }
    view_tangents = saved;
    widget_set_window_size(OVERLAY_W, OVERLAY_H);
}
