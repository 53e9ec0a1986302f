// The track editor's heaviest steps on an n = 9 ground (1025 x 1025
// vertices, 2-ft cells): one Smooth application at Strength 5 (a 63-row
// kernel), Radius 128 pixels at Zoom -3 in a 768-pixel window (the brush
// covers the whole ground), and one commit with its undo snapshot.
#include <chrono>
#include <cstdio>

#include "bench/bench_clock.h"
#include "editor/editor.h"
#include "presentation/widget_input.h"
#include "track/ground.h"
#include "track/ground_fixture.h"
#include "track/shading.h"

int main()
{
    ground* g = new ground();
    ground_reset(g);
    ground_fixture_bumps(g, 9, 2.0f, 6.0f, 40.0f, 7);
    ed_view = {1024, 768};
    ed_init(g);
    editor_widgets.strength.value = 5;
    editor_widgets.radius.value = 128;
    editor_widgets.zoom.value = -3;
    ed_set_tool(ED_TOOL_SMOOTH);
    widget_set_mouse(512, 384);

    double smooth_best = 1e30, commit_best = 1e30;
    for (int r = 0; r < 5; r++) {
        ed.tick_counter = 0;
        double t0 = bench_now();
        ed_brush_tick();
        double t = bench_now() - t0;
        if (t < smooth_best)
            smooth_best = t;
        ed.edits_pending = 1;
        t0 = bench_now();
        ed_commit_edits();
        t = bench_now() - t0;
        if (t < commit_best)
            commit_best = t;
    }
    double t0 = bench_now();
    shading_relight_rect(g, 0, 0, g->N - 1, g->N - 1);
    const double relight = bench_now() - t0;
    const double vertices = (double)g->N * g->N;
    printf("editor smooth (strength 5, radius 128, zoom -3, n 9): %.1f ms per application (%.1f ns per vertex)\n",
           smooth_best * 1e3, smooth_best * 1e9 / vertices);
    printf("  of which relighting the whole ground: %.1f ms\n", relight * 1e3);
    printf("editor commit with undo snapshot (n 9): %.2f ms\n", commit_best * 1e3);
    ed_free();
    ground_free(g);
    delete g;
    return 0;
}
