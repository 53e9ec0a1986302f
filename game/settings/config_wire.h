#pragma once
// Connects the settings file, the console and the points series to
// start-up, shutdown and the race (app_hooks_install calls it).
void config_wire(void);
