// The track editor's entries: set up with each track loaded under
// "--editor", and fed the window size and the cursor before each of its
// events and ticks.
#include "editor/editor.h"
#include "editor/editor_draw.h"
#include "editor/editor_objects.h"
#include "game/app/app_hooks.h"
#include "game/app/frame_pass.h"
#include "platform/volp_window.h"
#include "presentation/widget_input.h"
#include "track/ground.h"
#include "track/track_load.h"

namespace {

void editor_sees_frame(void)
{
    int w = 0, h = 0;
    if (track_loader.window)
        volp_window_client_size(track_loader.window, &w, &h);
    if (w > 0 && h > 0) {
        ed_view.width = w;
        ed_view.height = h;
    }
    widget_set_mouse(frame_pass.cursor_x, frame_pass.cursor_y);
}

} // namespace

void editor_wire(void)
{
    app_hooks_table& h = app_hooks;
    ed_objects_install();
    h.ed_key = [](unsigned int code, int pressed) {
        editor_sees_frame();
        return ed_key(code, pressed);
    };
    h.ed_draw = [] {
        editor_sees_frame();
        ed_draw();
    };
    h.ed_update = [] {
        editor_sees_frame();
        ed_update();
    };
    track_loader.editor_init = [] { ed_init(current_ground); };
    track_loader.editor_free = ed_free;
}
