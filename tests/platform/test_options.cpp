#include "platform/volp_options.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

struct Case {
    const char* options;
    const char* name;
    int fallback;
    int want;
};

TEST(VolpOptions, IntAndBoolCases)
{
    const Case ints[] = {
        {"[sound-rate:44100]", "sound-rate", 22050, 44100},
        {"[sound-rate:fast]", "sound-rate", 22050, 22050},
        {"[sound-rate: -12x]", "sound-rate", 5, -12},
        {"[sound-rate:99999999999]", "sound-rate", 5, 2147483647},
        {"", "sound-rate", 7, 7},
    };
    for (const Case& c : ints) {
        setenv("VOLP_OPTIONS", c.options, 1);
        volp_options_reset_for_test();
        EXPECT_EQ(volp_option_int(c.name, c.fallback), c.want) << c.options;
    }
    const Case bools[] = {
        {"[dsnd:no][threaded:yes]", "threaded", 0, 1},
        {"[dsnd:no][threaded:yes]", "dsnd", 1, 0},
        {"[dsnd:No]", "dsnd", 1, 1},
        {"[dsnd:off]", "dsnd", 1, 0},
        {"[dsnd:on]", "dsnd", 0, 1},
    };
    for (const Case& c : bools) {
        setenv("VOLP_OPTIONS", c.options, 1);
        volp_options_reset_for_test();
        EXPECT_EQ(volp_option_bool(c.name, c.fallback), c.want) << c.options << " " << c.name;
    }
}

TEST(VolpOptions, LongNameMatchesFirstSixtyCharacters)
{
    std::string name(70, 'a');
    std::string opts = "[" + std::string(60, 'a') + ":yes]";
    setenv("VOLP_OPTIONS", opts.c_str(), 1);
    volp_options_reset_for_test();
    EXPECT_EQ(volp_option_bool(name.c_str(), 0), 1);
}

} // namespace
