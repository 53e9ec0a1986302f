/*
 * Feeds bracketed [name:value] texts through the VOLP_OPTIONS environment variable and checks what
 * the int, bool and text queries return. Tables pair each text with a fallback, the wanted result
 * and whether a warning is logged. Because the options are read once and kept, each new text goes
 * through use_options, and the log is reset around each query whose warning is checked.
 */
#include "platform/volp_log.h"
#include "platform/volp_options.h"
#include "platform/support/test_files.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

struct Case {
    const char* options;
    const char* name;
    int fallback;
    int want;
    bool logged; // "unrecognized setting for <name>"
};

void use_options(const char* text)
{
    // The variable must be set before the reset. Without the reset an earlier text stays in force,
    // as ReadOncePerProcess shows by changing the variable alone.
    setenv("VOLP_OPTIONS", text, 1);
    volp_options_reset_for_test();
}

// Runs the query with a fresh log and says whether it logged the warning.
template <class Query>
bool logs_unrecognized(const char* name, Query q, int* result)
{
    std::string path = rv_temp_dir() + "/log.txt";
    volp_log_reset_for_test();
    setenv("VOLP_LOGFILE", path.c_str(), 1);
    *result = q();
    volp_log_reset_for_test();
    unsetenv("VOLP_LOGFILE");
    // The newline in the search makes the name match in full, so a warning about a longer name
    // with the same start does not count.
    return rv_read_file(path).find(std::string("unrecognized setting for ") + name + "\n") != std::string::npos;
}

TEST(VolpOptions, IntCases)
{
    // Blanks before the number are skipped and reading stops at the first non-digit, so " -12x"
    // gives -12. Numbers beyond int are held at its limits. A key without a number gives the
    // fallback and a warning; an absent key gives the fallback silently.
    const Case cases[] = {
        {"[sound-rate:44100]", "sound-rate", 22050, 44100, false},
        {"[sound-rate:fast]", "sound-rate", 22050, 22050, true},
        {"[sound-rate: -12x]", "sound-rate", 5, -12, false},
        {"[sound-rate:99999999999]", "sound-rate", 5, 2147483647, false},
        {"[sound-rate:-99999999999]", "sound-rate", 5, -2147483647 - 1, false},
        {"[sound-rate:]", "sound-rate", 9, 9, true},
        {"[dsnd:no][sound-rate:8000]", "sound-rate", 1, 8000, false},
        {"", "sound-rate", 7, 7, false},
    };
    for (const Case& c : cases) {
        use_options(c.options);
        int got = 0;
        bool logged = logs_unrecognized(c.name, [&] { return volp_option_int(c.name, c.fallback); }, &got);
        EXPECT_EQ(got, c.want) << c.options;
        EXPECT_EQ(logged, c.logged) << c.options;
    }
}

TEST(VolpOptions, BoolCases)
{
    // Values are case-sensitive: "No" is unrecognized and leaves the fallback 1. An entry without
    // its closing bracket also warns and falls back.
    const Case cases[] = {
        {"[dsnd:no][threaded:yes]", "threaded", 0, 1, false},
        {"[dsnd:no][threaded:yes]", "dsnd", 1, 0, false},
        {"[dsnd:No]", "dsnd", 1, 1, true},
        {"[dsnd:off]", "dsnd", 1, 0, false},
        {"[dsnd:on]", "dsnd", 0, 1, false},
        {"[dsnd:yes", "dsnd", 0, 0, true},
        {"[waveout:yes]", "dsnd", 1, 1, false},
    };
    for (const Case& c : cases) {
        use_options(c.options);
        int got = 0;
        bool logged = logs_unrecognized(c.name, [&] { return volp_option_bool(c.name, c.fallback); }, &got);
        EXPECT_EQ(got, c.want) << c.options << " " << c.name;
        EXPECT_EQ(logged, c.logged) << c.options << " " << c.name;
    }
}

TEST(VolpOptions, LongNameMatchesFirstSixtyCharacters)
{
    std::string name = std::string(60, 'a') + "bbbbbbbbbb";
    use_options(("[" + std::string(60, 'a') + ":yes]").c_str());
    EXPECT_EQ(volp_option_bool(name.c_str(), 0), 1);
    // The full 70-character key written out is not found by the cut name.
    use_options(("[" + name + ":yes]").c_str());
    EXPECT_EQ(volp_option_bool(name.c_str(), 0), 0);
}

TEST(VolpOptions, TextValue)
{
    use_options("[virtual-clock:yes][input-script:/tmp/some file.txt][x:1]");
    char buf[64];
    ASSERT_EQ(volp_option_text("input-script", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/tmp/some file.txt");
    // Five bytes hold four characters and the terminator; a cut value still returns 1.
    ASSERT_EQ(volp_option_text("input-script", buf, 5), 1);
    EXPECT_STREQ(buf, "/tmp");
    // A missing key also empties the buffer, so the earlier "/tmp" does not linger.
    EXPECT_EQ(volp_option_text("missing", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(VolpOptions, ReadOncePerProcess)
{
    use_options("[sound-channels:8]");
    EXPECT_EQ(volp_option_int("sound-channels", 16), 8);
    setenv("VOLP_OPTIONS", "[sound-channels:4]", 1);
    EXPECT_EQ(volp_option_int("sound-channels", 16), 8);
}

} // namespace
