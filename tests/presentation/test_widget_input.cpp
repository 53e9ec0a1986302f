/*
 * Feeds key codes and cursor positions to the menu widgets and checks both the new state and the
 * returned changed flag. Choices, buttons, sliders and text fields are built locally, but the key
 * codes in menu_keys and the mouse position are shared by all of them. A mouse event is therefore
 * tested in two steps: widget_set_mouse places the cursor, then the widget receives the button or
 * drag code. The fixture resets the shared state, because one test replaces the key codes.
 */
#include "presentation/widget_input.h"
#include "presentation/widget_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class WidgetInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        menu_key_codes_reset();
        // Puts the cursor outside every rectangle used here, so a click code does nothing until a
        // test moves the mouse.
        widget_set_mouse(-1, -1);
    }
    // MenuKeysResolvedByNameDriveTheWidgets leaves altered codes behind, which would otherwise
    // leak into later tests.
    void TearDown() override { menu_key_codes_reset(); }
};

const char* const three[] = {"One", "Two", "Three"};

TEST_F(WidgetInput, ChoiceStepsAndWrapsBothWays)
{
    // Read inside the test, after SetUp has reset them, since menu_keys can change at run time.
    const unsigned K_LEFT = menu_keys.left, K_RIGHT = menu_keys.right;
    struct step_case {
        int from;
        unsigned code;
        int to;
    };
    // Right, both enter keys and space step forward, and left steps back. With three choices,
    // forward from 2 wraps to 0 and back from 0 wraps to 2.
    const step_case cases[] = {
        {2, K_RIGHT, 0},
        {0, K_LEFT, 2},
        {1, K_RIGHT, 2},
        {1, K_LEFT, 0},
        {2, menu_keys.enter, 0},
        {0, menu_keys.keypad_enter, 1},
        {0, WIDGET_CODE_SPACE, 1},
        {0, menu_keys.up, 0},     // rows move, the choice stays
        {0, 'a', 0},
        {0, menu_keys.cursor_left, 0}, // a click outside the (never drawn) widget
    };
    for (const step_case& c : cases) {
        menu_choice ch{"Test", three, 3, c.from, {}};
        int changed = widget_choice_key(&ch, c.code);
        EXPECT_EQ(ch.index, c.to) << c.from << " code " << c.code;
        // The flag means that the index differs afterwards, not that the key was recognised.
        EXPECT_EQ(changed, c.to != c.from);
    }
    menu_choice ch{"Test", three, 3, 2, {10, 10, 100, 30}};
    // The cursor is now inside the rectangle, so the click acts as a forward step, from 2 round to
    // 0.
    widget_set_mouse(50, 20);
    EXPECT_EQ(widget_choice_key(&ch, menu_keys.cursor_left), 1);
    EXPECT_EQ(ch.index, 0);

    // A single choice wraps onto itself: the key is a stepping key, but the index stays 0 and no
    // change is reported.
    menu_choice one{"Single", three, 1, 0, {}};
    EXPECT_EQ(widget_choice_key(&one, K_RIGHT), 0);
    EXPECT_EQ(one.index, 0);
    // With a count of 0 there is no index to wrap to and no list to read. A plain remainder by the
    // count would divide by zero.
    menu_choice empty{"Empty", nullptr, 0, 0, {}};
    EXPECT_EQ(widget_choice_key(&empty, K_RIGHT), 0);
    EXPECT_EQ(widget_choice_key(&empty, K_LEFT), 0);
    EXPECT_EQ(empty.index, 0);
}

TEST_F(WidgetInput, ButtonAndHoverNeedTheCursorStrictlyInside)
{
    // The rectangle is left, top, right, bottom. The cursor is still at -1, -1 here, so the keys
    // below activate the button without the mouse over it.
    menu_button b{"Start", {10, 20, 110, 40}};
    EXPECT_TRUE(widget_button_activated(&b, menu_keys.enter));
    EXPECT_TRUE(widget_button_activated(&b, menu_keys.keypad_enter));
    EXPECT_TRUE(widget_button_activated(&b, WIDGET_CODE_SPACE));
    EXPECT_FALSE(widget_button_activated(&b, menu_keys.right));
    EXPECT_FALSE(widget_button_activated(&b, menu_keys.cursor_right));

    struct at {
        int x, y, inside;
    };
    // All four edges are exclusive: x must be 11 to 109 and y 21 to 39, so 10, 110, 20 and 40
    // count as outside.
    const at points[] = {
        {11, 21, 1}, {109, 39, 1}, {60, 30, 1},
        {10, 30, 0}, {110, 30, 0}, {60, 20, 0}, {60, 40, 0}, {5, 30, 0}, {60, 45, 0},
    };
    for (const at& p : points) {
        widget_set_mouse(p.x, p.y);
        EXPECT_EQ(widget_mouse_inside(&b.rect), p.inside) << p.x << "," << p.y;
        EXPECT_EQ(widget_button_activated(&b, menu_keys.cursor_left), p.inside) << p.x << "," << p.y;
    }

    // Rows stacked in a list; an unset row (all -1) and a never drawn one
    // (all 0) are never found.
    widget_rect r0{0, 0, 100, 10}, unset{-1, -1, -1, -1}, never{0, 0, 0, 0}, r3{0, 10, 100, 20},
        r4{0, 15, 100, 30};
    // The list ends at the null pointer. The result is a position in this list with the unusable
    // rows counted, so r3 is found as 3 and not as 1.
    const widget_rect* list[] = {&r0, &unset, &never, &r3, &r4, nullptr};
    widget_set_mouse(50, 5);
    EXPECT_EQ(widget_find_under_mouse(list), 0);
    widget_set_mouse(50, 17); // inside both r3 and r4: the first wins
    EXPECT_EQ(widget_find_under_mouse(list), 3);
    widget_set_mouse(50, 25);
    EXPECT_EQ(widget_find_under_mouse(list), 4);
    // r0 ends at 10 and r3 starts there. As edges are exclusive, neither owns that pixel, and r4
    // only begins at 15.
    widget_set_mouse(50, 10); // on the border between r0 and r3
    EXPECT_EQ(widget_find_under_mouse(list), -1);
    // The cursor now lies exactly on the unset row's corner at -1, -1. Only the strict comparison
    // keeps that row from being found.
    widget_set_mouse(-1, -1);
    EXPECT_EQ(widget_find_under_mouse(list), -1);
    const widget_rect* none[] = {nullptr};
    EXPECT_EQ(widget_find_under_mouse(none), -1);
}

// A slider of 0..100 step 1 whose 200-pixel bar starts at x = 100.
menu_slider drawn_slider(double value)
{
    // After the label come value, step, minimum and maximum, then the rectangle and the bar's
    // start and end. The rectangle reaches beyond the bar on both sides, which leaves room to test
    // clicks beside it. One unit is two pixels wide.
    return menu_slider{"Test", value, 1, 0, 100, {20, 100, 320, 120}, 100, 300};
}

TEST_F(WidgetInput, SliderTakesItsValueFromTheBarUnderTheCursor)
{
    struct click {
        int x, y;
        unsigned code;
        double start, want;
    };
    const unsigned LMB = menu_keys.cursor_left;
    // A click must be inside the rectangle and at most 15 pixels from the bar, so x counts from 85
    // to 315. The position is (x - 100) / 200 of the range, rounded to a whole step and clamped:
    // 151 gives 25.5 and so 26, while 315 would give 107.5 and becomes 100.
    const click clicks[] = {
        {151, 110, LMB, 50, 26},              // floor(25.5 + 0.5)
        {151, 110, WIDGET_CODE_DRAG, 50, 26}, // a drag acts like a click
        {150, 110, LMB, 0, 25},
        {100, 110, LMB, 50, 0},
        {90, 110, LMB, 50, 0},     // 10 pixels left of the bar still counts
        {85, 110, LMB, 50, 0},     // 15 pixels: still the bar
        {84, 110, LMB, 50, 50},    // 16 pixels: not
        {80, 110, LMB, 50, 50},    // 20 pixels: nothing
        {315, 110, LMB, 50, 100},  // right of the bar, clamped
        {316, 110, LMB, 50, 50},
        {300, 110, LMB, 0, 100},
        {151, 100, LMB, 50, 50},   // on the rectangle's top edge: outside
        {151, 125, LMB, 50, 50},   // below it
        {151, 110, menu_keys.cursor_right, 50, 50},
        {151, 110, menu_keys.enter, 50, 50},
    };
    for (const click& c : clicks) {
        // Each case gets a new slider, so a value set by one click cannot carry over into the
        // next.
        menu_slider s = drawn_slider(c.start);
        widget_set_mouse(c.x, c.y);
        int changed = widget_slider_key(&s, c.code);
        EXPECT_EQ(s.value, c.want) << "x " << c.x << " y " << c.y << " code " << c.code;
        EXPECT_EQ(changed, c.want != c.start) << "x " << c.x;
    }

    // A slider that was never drawn has no bar to hit.
    menu_slider fresh{"Fresh", 5, 1, 0, 10, {}, 0, 0};
    // The cursor sits on the corner of the all-zero rectangle and on its bar at 0, so the
    // exclusive edges are what reject the click.
    widget_set_mouse(0, 0);
    EXPECT_EQ(widget_slider_key(&fresh, LMB), 0);
    EXPECT_EQ(fresh.value, 5);
    // A bar of no width inside a drawn rectangle does not divide by zero.
    menu_slider flat{"Flat", 5, 1, 0, 10, {0, 0, 100, 100}, 50, 50};
    // The cursor is inside the rectangle and right on the bar, so the position would be 0 / 0. The
    // value has to stay as it was, with no change reported.
    widget_set_mouse(50, 50);
    EXPECT_EQ(widget_slider_key(&flat, LMB), 0);
    EXPECT_EQ(flat.value, 5);
}

TEST_F(WidgetInput, SliderStepsClampAndKeepSinglePrecision)
{
    menu_slider s = drawn_slider(99);
    EXPECT_EQ(widget_slider_key(&s, menu_keys.right), 1);
    EXPECT_EQ(s.value, 100);
    EXPECT_EQ(widget_slider_key(&s, menu_keys.right), 0); // at the maximum
    EXPECT_EQ(s.value, 100);
    // A full step down would give -0.5. It is cut to the minimum 0, which still counts as a
    // change, while the next press does not.
    s.value = 0.5;
    EXPECT_EQ(widget_slider_key(&s, menu_keys.left), 1);
    EXPECT_EQ(s.value, 0);
    EXPECT_EQ(widget_slider_key(&s, menu_keys.left), 0);
    EXPECT_EQ(widget_slider_key(&s, menu_keys.up), 0);

    // Steps that are not binary fractions land on single-precision values.
    menu_slider mass{"Mass", 0.33, 0.01, 0.33, 0.5, {}, 0, 0};
    EXPECT_EQ(widget_slider_key(&mass, menu_keys.right), 1);
    // The value is stored as a double but rounded through float after the step, so it is not the
    // plain double sum.
    EXPECT_EQ(mass.value, (double)(float)(0.33 + 0.01));
    EXPECT_NE(mass.value, 0.33 + 0.01);
    // From 0.33 to 0.5 takes about 17 steps, so 40 presses run well past the maximum. The exact
    // comparison below works because 0.5 has no rounding error in either precision.
    for (int i = 0; i < 40; i++)
        widget_slider_key(&mass, menu_keys.right);
    EXPECT_EQ(mass.value, 0.5);
    EXPECT_EQ((double)(float)mass.value, mass.value);

    // Clicks snap to whole steps from the minimum.
    menu_slider ds{"Direct", 0, 0.125, 0, 1, {0, 0, 200, 20}, 0, 160};
    widget_set_mouse(75, 10); // 75/160 of the way: 3.75 steps, rounds to 4
    EXPECT_EQ(widget_slider_key(&ds, menu_keys.cursor_left), 1);
    EXPECT_EQ(ds.value, 0.5);
    // Steps are counted from the minimum, not from zero: 10 of 100 pixels is 0.4 of a step over
    // four steps, which rounds to 0 and lands on -2.
    menu_slider sprocket{"Sprocket", 0, 1, -2, 2, {0, 0, 200, 20}, 0, 100};
    widget_set_mouse(10, 10); // 0.4 steps from -2
    EXPECT_EQ(widget_slider_key(&sprocket, menu_keys.cursor_left), 1);
    EXPECT_EQ(sprocket.value, -2);
}

// Prepares a field of at most N characters. The text must fit, since strcpy does not check, while
// the cursor is stored unchecked so that a test can pass one beyond the end.
template <int N>
void set_field(menu_text_storage<N>& f, const char* text, int cursor, int mode)
{
    f.label = "Field";
    f.max_length = N;
    // The buffer points into the field's own storage, so a copy of the field would still edit the
    // original's text. Fill each field in place.
    f.buffer = f.text;
    std::memset(f.text, 0, sizeof f.text);
    std::strcpy(f.text, text);
    f.cursor = cursor;
    f.mode = mode;
    f.rect = {};
}

TEST_F(WidgetInput, TextFieldEditsInInsertAndOverwriteModes)
{
    // The flag covers cursor moves as well as edits: left from 1 to 0 reports 1 with the text
    // untouched. Pulling a stale cursor back does not count by itself, so Delete with the cursor
    // at 9 ends at 3 and reports 0.
    struct edit_case {
        const char* start;
        int cursor, mode;
        unsigned code;
        const char* want;
        int want_cursor, changed;
    };
    const unsigned L = menu_keys.left, R = menu_keys.right;
    // The modes differ only for typed characters: on "abc" at 1, inserting X gives "aXbc", where
    // overwriting would replace the b. Backspace and Delete remove a character in both.
    const int INS = WIDGET_TEXT_INSERT, OVR = WIDGET_TEXT_OVERWRITE;
    // Fields of at most 5 characters.
    const edit_case cases[] = {
        {"999", 0, OVR, '4', "499", 1, 1},
        {"999", 2, OVR, '4', "994", 3, 1},
        {"99", 2, OVR, '4', "994", 3, 1},       // overwriting at the end appends
        {"abcde", 5, OVR, 'x', "abcde", 5, 0},  // at the maximum length: ignored
        {"abc", 1, INS, 'X', "aXbc", 2, 1},
        {"abc", 3, INS, 'X', "abcX", 4, 1},
        {"abcde", 1, INS, 'X', "aXbcd", 2, 1},  // the rest is cut at the maximum
        {"abcde", 4, INS, 'X', "abcdX", 5, 1},
        {"abcde", 5, INS, 'X', "abcde", 5, 0},
        {"", 0, INS, ' ', " ", 1, 1},
        {"abc", 0, INS, WIDGET_CODE_BACKSPACE, "abc", 0, 0},
        {"abc", 2, INS, WIDGET_CODE_BACKSPACE, "ac", 1, 1},
        {"abc", 3, OVR, WIDGET_CODE_BACKSPACE, "ab", 2, 1},
        {"abc", 3, INS, WIDGET_CODE_DELETE, "abc", 3, 0},
        {"abc", 0, INS, WIDGET_CODE_DELETE, "bc", 0, 1},
        {"abc", 1, OVR, WIDGET_CODE_DELETE, "ac", 1, 1},
        {"abc", 0, INS, L, "abc", 0, 0},
        {"abc", 1, INS, L, "abc", 0, 1},
        {"abc", 3, INS, R, "abc", 3, 0},
        {"abc", 2, INS, R, "abc", 3, 1},
        {"abc", 1, INS, 0x1000 + 0x1E, "abc", 1, 0}, // a key code, not a character
        {"abc", 1, INS, 256, "abc", 1, 0},
        {"abc", 1, INS, '\n', "abc", 1, 0},
        {"abc", 1, INS, 31, "abc", 1, 0},
        {"abc", 1, INS, 200, "abc", 1, 0},
        {"abc", 1, INS, '~', "a~bc", 2, 1},
        {"abc", 9, INS, 'X', "abcX", 4, 1}, // a stale cursor is brought back to the text first
        {"abc", 9, INS, WIDGET_CODE_DELETE, "abc", 3, 0},
    };
    for (const edit_case& c : cases) {
        menu_text_storage<5> f;
        // Filled afresh for each case, as the key handler edits the text, and the cursor with it.
        set_field(f, c.start, c.cursor, c.mode);
        int changed = widget_text_key(&f, c.code);
        EXPECT_STREQ(f.text, c.want) << c.start << " at " << c.cursor << " code " << c.code;
        EXPECT_EQ(f.cursor, c.want_cursor) << c.start << " at " << c.cursor << " code " << c.code;
        EXPECT_EQ(changed, c.changed) << c.start << " at " << c.cursor << " code " << c.code;
        // Holds for rejected keys too. Inserting into a full field drops the last character
        // instead of growing the text.
        EXPECT_LE((int)std::strlen(f.text), 5);
    }
}

TEST_F(WidgetInput, TypingAWholeNumberIntoTheNumberField)
{
    menu_text_storage<3> f;
    set_field(f, "999", 0, WIDGET_TEXT_OVERWRITE);
    // 4, 2 and 7 replace the three nines and move the cursor to 3. The 1 then finds the field full
    // and is ignored. The cast keeps a negative char from turning into a huge unsigned code.
    for (char c : std::string("4271"))
        widget_text_key(&f, (unsigned char)c);
    EXPECT_STREQ(f.text, "427");
    EXPECT_EQ(f.cursor, 3);

    menu_text_storage<4> g;
    set_field(g, "", 0, WIDGET_TEXT_INSERT);
    // The first four letters fill the field. The rest arrive with the cursor at the end of a full
    // text and are dropped.
    for (char c : std::string("abcdefgh"))
        widget_text_key(&g, (unsigned char)c);
    EXPECT_STREQ(g.text, "abcd");
    // Four presses empty the field, and the other six must leave the text and the cursor at 0.
    for (int i = 0; i < 10; i++)
        widget_text_key(&g, WIDGET_CODE_BACKSPACE);
    EXPECT_STREQ(g.text, "");
    EXPECT_EQ(g.cursor, 0);
}

// Knows two names and matches them exactly, hyphen included. For other names it writes 0 and
// returns 0, so the resolver has to look at the result before it takes the code.
int fake_lookup(void*, unsigned* code, const char* name)
{
    if (std::strcmp(name, "left") == 0) {
        *code = 0x7001;
        return 1;
    }
    if (std::strcmp(name, "cursor-left") == 0) {
        *code = 0x2005;
        return 1;
    }
    *code = 0;
    return 0;
}

TEST_F(WidgetInput, MenuKeysResolvedByNameDriveTheWidgets)
{
    EXPECT_STREQ(menu_key_names[0], "left");
    EXPECT_STREQ(menu_key_names[5], "keypad enter");
    EXPECT_STREQ(menu_key_names[10], "cursor-left");
    const unsigned old_right = menu_keys.right;
    // The result is the number of names found, here left and cursor-left.
    EXPECT_EQ(menu_key_codes_resolve(fake_lookup, nullptr), 2);
    EXPECT_EQ(menu_keys.left, 0x7001u);
    EXPECT_EQ(menu_keys.cursor_left, 0x2005u);
    EXPECT_EQ(menu_keys.right, old_right); // not found: kept

    menu_choice ch{"Test", three, 3, 1, {0, 0, 10, 10}};
    EXPECT_EQ(widget_choice_key(&ch, 0x7001), 1);
    EXPECT_EQ(ch.index, 0);
    // This is the built-in code for left, which the resolved one has replaced.
    EXPECT_EQ(widget_choice_key(&ch, 0x1000 + 0x14B), 0); // the old code no longer steps
    // The cursor must be inside before the next two checks. The new click code then steps, and the
    // old one fails because of its code and not its position.
    widget_set_mouse(5, 5);
    EXPECT_EQ(widget_choice_key(&ch, 0x2005), 1);
    EXPECT_EQ(widget_choice_key(&ch, 0x2000), 0);

    // Setting the codes replaces the whole set, so the test changes a copy and keeps the two
    // resolved above.
    menu_key_codes codes = menu_keys;
    codes.enter = 0x4444;
    menu_key_codes_set(&codes);
    menu_button b{"B", {}};
    // The button has an empty rectangle, which does not matter to a key.
    EXPECT_TRUE(widget_button_activated(&b, 0x4444));
    EXPECT_FALSE(widget_button_activated(&b, 0x1000 + 0x1C));
}

TEST_F(WidgetInput, BuiltInMenuKeyCodes)
{
    // Until start-up resolves them the menus answer to the built-in keys.
    EXPECT_EQ(menu_keys.up, 0x1000u + 0x148);
    EXPECT_EQ(menu_keys.down, 0x1000u + 0x150);
    EXPECT_EQ(menu_keys.left, 0x1000u + 0x14B);
    EXPECT_EQ(menu_keys.right, 0x1000u + 0x14D);
    EXPECT_EQ(menu_keys.enter, 0x1000u + 0x1C);
    // Differs from enter by 0x100, so the two enter keys are separate codes and a widget has to
    // test for both.
    EXPECT_EQ(menu_keys.keypad_enter, 0x1000u + 0x11C);
    EXPECT_EQ(menu_keys.esc, 0x1000u + 0x01);
    EXPECT_EQ(menu_keys.pause, 0x1000u + 0x45);
    EXPECT_EQ(menu_keys.page_up, 0x1000u + 0x149);
    EXPECT_EQ(menu_keys.page_down, 0x1000u + 0x151);
    // Mouse buttons have codes in the same number space as keys, starting at 0x2000, so one code
    // argument can carry either.
    EXPECT_EQ(menu_keys.cursor_left, 0x2000u);
    EXPECT_EQ(menu_keys.cursor_right, 0x2002u);
}

} // namespace
