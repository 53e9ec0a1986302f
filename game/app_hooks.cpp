#include "game/app_hooks.h"

app_hooks_table app_hooks = {};

namespace {
int installed = 0;
}

// Each module that serves steps adds its wiring call here. A second call
// does nothing, so a test can install, replace entries, then run app_main.
void app_hooks_install(void)
{
    if (installed)
        return;
    installed = 1;
    app_hooks = {};
}

void app_hooks_reset_for_test(void)
{
    installed = 0;
    app_hooks = {};
}
