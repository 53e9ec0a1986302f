#include "platform/volp_input.h"
#include "platform/volp_keynames.h"
#include "platform/volp_log.h"
#include "platform/volp_test_window.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class KeyNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_path = rv_temp_dir() + "/log.txt";
        volp_log_reset_for_test();
        setenv("VOLP_LOGFILE", log_path.c_str(), 1);
        volp_system_key_names_reset_for_test();
        window = volp_test_window_open(32, 32);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        volp_test_window_close(window);
        volp_system_key_names_reset_for_test();
        volp_log_reset_for_test();
        unsetenv("VOLP_LOGFILE");
    }
    // 0 when the name finds nothing.
    volp_event_code lookup(const char* name)
    {
        volp_event_code c = 0;
        return volp_lookup_key(window, &c, name) ? c : 0;
    }
    std::string name_of(volp_event_code c)
    {
        const char* n = volp_key_name(window, c);
        return n ? n : "<none>";
    }
    std::string log() { return rv_read_file(log_path); }
    std::string log_path;
    volp_window* window = nullptr;
};

TEST_F(KeyNames, ExactLooseAndHexForms)
{
    struct {
        const char* name;
        volp_event_code code; // 0: not found
    } cases[] = {
        {"Space", 0x1039},        {" ", 0x1039},           {"left_shift", 0x102A},   {"LEFT   CTRL", 0},
        {"LeftCtrl", 0},          {"left ctrl", 0x101D},   {"0x1c", 0x101C},         {"0x1FF", 0x11FF},
        {"0x200", 0},             {"0x1c ", 0},            {"Mouse Left", 0x2000},   {"mouse_right", 0x2002},
        {"Close", 0xDEAD},        {"esc", 0x1001},         {"Escape", 0x1001},       {"keypad enter", 0x111C},
        {"Keypad Enter", 0x111C}, {"right ctrl", 0x111D},  {"page up", 0x1149},      {"pause", 0x1045},
        {"\\", 0x102B},           {".", 0x1034},           {"", 0},                  {"No Such Key", 0},
        {"cursor-left", 0x2000},  {"cursor-right", 0x2002},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookup(c.name), c.code) << '"' << c.name << '"';
}

TEST_F(KeyNames, NamesOfCodes)
{
    EXPECT_EQ(name_of(0x2000), "Mouse Left");
    EXPECT_EQ(name_of(0xDEAD), "Close");
    EXPECT_EQ(name_of(0x41), "<none>");   // a typed character
    EXPECT_EQ(name_of(0x2003), "<none>"); // nothing has it
    // SDL's US names come first where the layout has them.
    EXPECT_EQ(name_of(0x1001), "Escape");
    EXPECT_EQ(name_of(0x111D), "Right Ctrl");
    EXPECT_EQ(name_of(0x101E), "A");
    // Names are interned: the same pointer every time.
    EXPECT_EQ(volp_key_name(window, 0x101E), volp_key_name(window, 0x101E));
}

TEST_F(KeyNames, LayoutNamesThatWouldReadBackWrongAreDropped)
{
    std::vector<const char*> raw(VOLP_KEYBOARD_CODES, nullptr);
    raw[0x01] = "Quit";            // kept
    raw[0x02] = "quit";            // a lower code has it (loosely)
    raw[0x03] = "Esc";             // the built-in name of 0x01
    raw[0x04] = "mouse_left";      // a special
    raw[0x05] = "0x1c";            // would hide the hex form of 0x1C
    raw[0x06] = "Pad button 1";    // reads as a device button
    raw[0x07] = "Pad.key[2]";
    raw[0x08] = "Tab\nTwo";        // a control character would break the settings line
    raw[0x09] = "cursor-x";        // an alias
    raw[0x0A] = "";                // none
    raw[0x0B] = " ";               // the space bar's built-in second name
    raw[0x39] = "_";               // same code as " ": kept
    raw[0x1E] = "A";               // its own built-in name: kept
    raw[0x1F] = "\xc3\xa9t\xc3\xa9"; // UTF-8, kept
    raw[0x20] = "\xc3\x89T\xc3\x89"; // differs in bytes the fold leaves alone: kept
    volp_system_key_names_set(raw.data());

    EXPECT_EQ(name_of(0x1001), "Quit");
    EXPECT_EQ(name_of(0x1039), "_");
    EXPECT_EQ(name_of(0x101E), "A");
    EXPECT_EQ(name_of(0x101F), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(name_of(0x1020), "\xc3\x89T\xc3\x89");
    // The dropped ones fall back to the built-in name (0x02..0x0A are the
    // digits 1..9, 0x0B is 0).
    for (int k = 0x02; k <= 0x0B; k++) {
        std::string digit(1, k == 0x0B ? '0' : (char)('1' + k - 2));
        EXPECT_EQ(name_of(0x1000 + k), digit) << std::hex << k;
    }
    // Without any name: the hex form.
    EXPECT_EQ(name_of(0x1059), "0x59");
    // Each name reads back as its own code.
    for (int k = 0; k < VOLP_KEYBOARD_CODES; k++) {
        volp_event_code code = 0x1000 + k;
        EXPECT_EQ(lookup(name_of(code).c_str()), code) << std::hex << k << " " << name_of(code);
    }
    EXPECT_EQ(lookup("quit"), 0x1001u);
    EXPECT_EQ(lookup("Esc"), 0x1001u);
}

TEST_F(KeyNames, AliasesOneLevelAndTheSecondRefused)
{
    volp_alias_add("test-esc", "Esc");
    volp_alias_add("test-esc", "Tab");
    volp_alias_add("test-chain", "test-esc");
    EXPECT_EQ(lookup("test-esc"), 0x1001u);
    EXPECT_EQ(lookup("test-chain"), 0u); // "test-esc" is not resolved again
    EXPECT_STREQ(volp_alias_resolve("test-chain"), "test-esc");
    EXPECT_STREQ(volp_alias_resolve("nothing"), "nothing");
    volp_log_close();
    EXPECT_NE(log().find("Second alias for 'test-esc' ('Tab') ignored"), std::string::npos);
}

TEST(KeyNameCompare, LooseRules)
{
    struct {
        const char *a, *b;
        int equal;
    } cases[] = {
        {"left_ctrl", "Left Ctrl", 1}, {"LeftCtrl", "Left Ctrl", 0}, {"a\tb", "A_B", 1},
        {"ab", "abc", 0},              {"", "", 1},                 {"\xc3\xa9", "\xc3\x89", 0},
        {"\xff", "\xff", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(volp_names_equal_loose(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(volp_intern("intern me"), volp_intern(std::string("intern me").c_str()));
}

} // namespace
