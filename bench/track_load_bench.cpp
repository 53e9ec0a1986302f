// Loading the default track, split by the loader's steps.
//
// The track comes from the base archive beside the program (or RV_HOME).
// With a GL window (SDL's offscreen driver when no display is set) every
// texture is uploaded as in the game. The first load meets empty caches;
// the later ones find the textures and models cached, as a restart on the
// same track does. Statues get their collision shapes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bike/statue_contacts.h"
#include "foundation/gl_ext.h"
#include "foundation/texture.h"
#include "platform/volp_test_window.h"
#include "track/ground.h"
#include "track/scenery.h"
#include "track/track_load.h"

namespace {

void print_steps(const char* what, double total)
{
    printf("%s: %.1f ms\n", what, total * 1000);
    for (int i = 0; i < track_load_profile.count; i++)
        printf("  %-28s %8.2f ms\n", track_load_profile.steps[i].what, track_load_profile.steps[i].seconds * 1000);
}

}  // namespace

int main()
{
    setenv("SDL_VIDEODRIVER", getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "offscreen", 1);
    volp_window* w = volp_test_window_open(640, 480);
    if (w)
        glx_load_extensions();
    printf("track_load_bench: %s\n", w ? gl_caps.renderer : "no GL window: textures are not uploaded");
    statue_contacts_connect();
    // The game's default: framebuffer objects where the driver has them.
    track_loader.render_method = RENDER_METHOD_FRAMEBUFFER;

    double t0 = bench_now();
    if (!track_load("hollowcrest")) {
        fprintf(stderr, "track_load_bench: the default track does not load\n");
        return 1;
    }
    const double cold = bench_now() - t0;
    print_steps("first load (empty caches)", cold);
    printf("  %d statues, %d billboards, %d KiB of textures\n", track_scenery.statues.count,
           track_scenery.billboards.count, tex_memory_used() / 1024);
    track_free();

    const int rounds = 10;
    std::vector<double> sums(TRACK_LOAD_STEPS_MAX, 0.0);
    std::vector<const char*> names(TRACK_LOAD_STEPS_MAX, nullptr);
    double total = 0;
    int steps = 0;
    for (int r = 0; r < rounds; r++) {
        t0 = bench_now();
        track_load("hollowcrest");
        total += bench_now() - t0;
        steps = track_load_profile.count;
        for (int i = 0; i < steps; i++) {
            sums[i] += track_load_profile.steps[i].seconds;
            names[i] = track_load_profile.steps[i].what;
        }
        track_free();
    }
    printf("load again, mean of %d: %.1f ms\n", rounds, total / rounds * 1000);
    for (int i = 0; i < steps; i++)
        printf("  %-28s %8.2f ms\n", names[i], sums[i] / rounds * 1000);
    if (w)
        volp_test_window_close(w);
    return 0;
}
