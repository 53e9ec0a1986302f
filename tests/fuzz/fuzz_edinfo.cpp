// The editor's "edinfo" file of hollowcrest through the editor's own read,
// then each gradient drawn in the editor's view as Grad Edit draws it (the
// profile, its point rings), sampled as the brushes apply it, set from the
// terrain, and the set written back.
#include <string>

#include "editor/editor.h"
#include "editor/editor_draw.h"
#include "editor/editor_objects.h"
#include "foundation/support/write_into.h"
#include "fuzz/fuzz_game.h"
#include "foundation/font.h"
#include "foundation/shader.h"
#include "presentation/widget_input.h"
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
        if (fuzz::gl()) {
            shader_build_all();
            font_load_all();
        }
        ed_view = {256, 256};
        widget_set_mouse(160, 128);
        return track_load("hollowcrest") == 1 && ed.g == current_ground;
    }();
    if (!loaded)
        abort();
    const std::string bytes((const char*)data, size);
    fuzz::put(fuzz::user_dir(), "hollowcrest/edinfo", bytes);
    ed_grads_free();
    ed_edinfo_read();
    const int count = ed.gradients.count;
    for (int i = 0; i < count && i < 4; i++) {
        ed.selected_gradient = i;
        const gradient* gr = ed_selected_gradient();
        // The last point selected: its distance is the ring drawn.
        ed.selected_point = gr ? ed_grad_point_count(gr) - 1 : -1;
        ed.tool = ED_TOOL_GRAD_EDIT;
        if (gr && fuzz::gl()) {
            ed.centre[0] = gr->start[0];
            ed.centre[1] = gr->start[1];
            ed_update();
            ed_draw();
        }
        if (gr) {
            ed_grad_linear_value(gr->start[0], gr->start[1]);
            ed_grad_radial_value(gr->end[0], gr->end[1]);
            ed_grad_profile_value(1.0f);
        }
        ed_grad_set_from_terrain();
    }
    rv_write_into("@fz-edinfo", ed_edinfo_write_into);
    ed_grads_free();
    ed.selected_gradient = -1;
    return 0;
}
