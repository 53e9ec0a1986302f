/*
 * Checks how the menu widgets take a value from text, comparing the return value (1 taken, 0
 * refused) with what the widget holds afterwards. A choice needs the exact name of an entry, a
 * slider reads a leading number and clamps it, and a text field cuts to its maximum length. The
 * widgets are local to their tests except the server name field, which sits in the shared
 * menu_option and is therefore reset before and after its check.
 */
#include "presentation/settings_options.h"
#include "presentation/widget_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(WidgetValue, ChoiceSetByNameIsExactAndKeepsTheIndexOtherwise)
{
    static const char* const list[] = {"No", "Yes", "Front Only", "Yes"};
    menu_choice c{"Stop Wheelies", list, 4, 0, {}};
    struct name_case {
        const char* text;
        int ok, index;
    };
    // One choice serves all the cases, so their order matters: "Yes" leaves the index at 1, and
    // the refused names must keep it there until "No" moves it to 0.
    const name_case cases[] = {
        {"Front Only", 1, 2}, {"Yes", 1, 1}, // the first of equal entries
        {"yes", 0, 1},        {"Yes ", 0, 1}, {" Yes", 0, 1}, {"", 0, 1}, {"Front", 0, 1},
        {"No", 1, 0},
    };
    for (const name_case& n : cases) {
        EXPECT_EQ(widget_choice_set_by_name(&c, n.text), n.ok) << "'" << n.text << "'";
        EXPECT_EQ(c.index, n.index) << "'" << n.text << "'";
        EXPECT_STREQ(widget_choice_text(&c), list[c.index]);
    }
    menu_choice empty{"Track", nullptr, 0, 0, {}};
    EXPECT_EQ(widget_choice_set_by_name(&empty, "Anything"), 0);
    EXPECT_STREQ(widget_choice_text(&empty), "");
}

TEST(WidgetValue, SliderSetFromTextReadsOneNumberAndClamps)
{
    struct text_case {
        const char* text;
        int ok;
        double want; // the value afterwards, starting from 50
    };
    const text_case cases[] = {
        {"25", 1, 25},
        {"25.000000", 1, 25},
        {"  7.5xyz", 1, 7.5}, // leading blanks skipped, the rest ignored
        {"+3", 1, 3},
        {"-5", 1, 0},         // clamped
        {"250", 1, 100},
        {"1e99999", 1, 100},  // infinite: clamped like any large number
        {"-1e99999", 1, 0},
        {"0.1", 1, (double)0.1f}, // read at single precision, as "%f" stores
        {"abc", 0, 50},
        {"", 0, 50},
        {"nan", 0, 50},
        {"inf", 0, 50},
        {"-", 0, 50},
        {"e5", 0, 50},
    };
    for (const text_case& c : cases) {
        menu_slider s{"Test", 50, 1, 0, 100, {}, 0, 0};
        EXPECT_EQ(widget_slider_set_from_text(&s, c.text), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(s.value, c.want) << "'" << c.text << "'";
        EXPECT_TRUE(std::isfinite(s.value));
    }
    // The settings file writes "%f"; reading it back gives the float of it.
    menu_slider mass{"Mass", 0.4, 0.01, 0.33, 0.5, {}, 0, 0};
    // 0.33f widened to double is about 0.330000013, just over the minimum of 0.33, so the clamp
    // leaves it alone.
    ASSERT_EQ(widget_slider_set_from_text(&mass, "0.330000"), 1);
    EXPECT_EQ(mass.value, (double)0.33f);
    ASSERT_EQ(widget_slider_set_from_text(&mass, "0.3"), 1);
    EXPECT_EQ(mass.value, 0.33); // below the minimum: the minimum itself
}

TEST(WidgetValue, TextSetCutsAtTheMaximumAndKeepsTheCursorInside)
{
    menu_text_storage<3> f{};
    f.label = "Number";
    f.max_length = 3;
    f.buffer = f.text;
    f.mode = WIDGET_TEXT_OVERWRITE;
    EXPECT_EQ(widget_text_set(&f, "12345"), 1);
    EXPECT_STREQ(widget_text_value(&f), "123");
    // At the end of "123" the cursor would lie past the one-character "7", so the set has to pull
    // it back to 1.
    f.cursor = 3;
    EXPECT_EQ(widget_text_set(&f, "7"), 1);
    EXPECT_STREQ(f.text, "7");
    EXPECT_EQ(f.cursor, 1);
    EXPECT_EQ(widget_text_set(&f, ""), 1);
    EXPECT_STREQ(f.text, "");
    EXPECT_EQ(f.cursor, 0);
    EXPECT_EQ(widget_text_set(&f, "42"), 1);
    // Source and destination are the same memory here: a set that cleared the buffer before
    // reading would lose the text.
    EXPECT_EQ(widget_text_set(&f, f.buffer), 1); // its own text
    EXPECT_STREQ(f.text, "42");

    // The Server field takes 127 characters and no more.
    settings_reset_defaults();
    std::string long_name(200, 'h');
    widget_text_set(&menu_option.server_name, long_name.c_str());
    EXPECT_EQ(std::string(widget_text_value(&menu_option.server_name)), std::string(127, 'h'));
    settings_reset_defaults();
}

} // namespace
