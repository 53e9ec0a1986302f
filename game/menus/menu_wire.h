#pragma once
// The menus' and the HUD's entries of the start-up and frame-pass hook
// table, the console's links to them, and the per-frame hand-over of the
// race to the HUD.

// Sets app_hooks.menu_* and hud_*, menu_hooks and the console's
// description-changed and render-statistics hooks.
void menu_wire(void);
// Fills hud_input from the race, the track and the command line.
void hud_fill_input(void);
