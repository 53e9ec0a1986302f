// Console lines (commands and chat), one per input line, with the program's
// own wiring and no race; the line is also typed into the input field.
#include <string>

#include "fuzz/fuzz_game.h"
#include "game/settings/console.h"
#include "presentation/menu.h"

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::wired();
    console_reset();
    fuzz::reader in{data, size};
    for (int i = 0; in.n && i < 64; i++) {
        const std::string line = in.until('\n');
        console_execute(line.c_str());
    }
    console_reset();
    return 0;
}
