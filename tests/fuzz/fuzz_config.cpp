// The settings file "@config" (read, written back and read again), bike
// setup files through the console's "readsetup", and control bindings
// through their parser and writer.
// Input: selector byte, then the file (bindings: one per line).
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "game/settings/config_binding.h"
#include "game/settings/config_file.h"
#include "game/settings/console.h"
#include "fuzz/fuzz_game.h"
#include "presentation/widget_types.h"

FUZZ_SET_UP_BEFORE_RUNS

namespace {

std::string written()
{
    std::ifstream in(fuzz::user_dir() + "config", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::wired();
    fuzz::reader in{data, size};
    const int which = in.byte() % 3;
    const std::string bytes = in.rest();
    switch (which) {
    case 0:
    {
        fuzz::put(fuzz::user_dir(), "config", bytes);
        config_reset_plain();
        config_read();
        config_write();
        // What is written reads back the same: written again, not a byte moves.
        const std::string first = written();
        config_read();
        config_write();
        if (written() != first)
            abort();
        config_reset_plain();
        break;
    }
    case 1:
        fuzz::put(fuzz::user_dir(), "setups/fz", bytes);
        console_execute("/readsetup fz");
        console_execute("/writesetup fz2");
        break;
    case 2: {
        fuzz::reader lines{(const uint8_t*)bytes.data(), bytes.size()};
        while (lines.n) {
            const std::string line = lines.until('\n');
            control_binding b = {};
            if (config_parse_binding(&b, line.c_str())) {
                char out[512];
                if (config_format_binding(&b, out, sizeof out)) {
                    control_binding again = {};
                    config_parse_binding(&again, out);
                }
            }
        }
        break;
    }
    }
    return 0;
}
