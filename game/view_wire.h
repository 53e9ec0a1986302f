#pragma once
// The race view's entries of the start-up and frame-pass hook table, and
// the per-frame hand-over of the race to the view.

// Sets app_hooks.render_* and the track loader's loading screen.
void view_wire(void);
// Fills the view's settings and race input from the game (every view).
void view_fill_input(void);
