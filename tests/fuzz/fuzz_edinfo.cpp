// The editor's "edinfo" file of hollowcrest through the editor's own read,
// then every gradient drawn as Grad Edit draws it, sampled as the brushes
// apply it, set from the terrain and written back.
#include <string>

#include "editor/editor.h"
#include "editor/editor_draw.h"
#include "editor/editor_objects.h"
#include "fuzz/fuzz_game.h"
#include "presentation/widget_keys.h"

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::game_ready();
    static const bool loaded = [] {
        menu_key_codes_reset();
        ed_widgets_reset();
        ed_objects_install();
        track_loader.editor_mode = 1;
        return track_load("hollowcrest") == 1 && ed.g == current_ground;
    }();
    if (!loaded)
        abort();
    const std::string bytes((const char*)data, size);
    if (fuzz::skip_known_faults() && fuzz::has_huge_number(bytes))
        return 0;
    fuzz::put(fuzz::user_dir(), "hollowcrest/edinfo", bytes);
    ed_grads_free();
    ed_edinfo_read();
    const int count = ed.gradients.count;
    for (int i = 0; i < count && i < 16; i++) {
        ed.selected_gradient = i;
        ed.selected_point = -1;
        ed.tool = ED_TOOL_GRAD_EDIT;
        if (fuzz::gl())
            ed_draw_gradient(i);
        const gradient* gr = ed_selected_gradient();
        if (gr) {
            ed_grad_linear_value(gr->start[0], gr->start[1]);
            ed_grad_radial_value(gr->end[0], gr->end[1]);
            ed_grad_profile_value(1.0f);
        }
        ed_grad_set_from_terrain();
    }
    ed_edinfo_write_to("@fz-edinfo");
    ed_grads_free();
    ed.selected_gradient = -1;
    return 0;
}
