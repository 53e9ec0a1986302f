// Engine sound files (".braap") and the "SOUNDTABLE" tables and samples they
// name, through the engine sound's creation for a bike and a second of its
// synthesis on the render-only audio driver.
// Input: rpm byte, engine file length (2 bytes), the engine file, table
// length (2 bytes), the table ("@fz.tab"), the sample ("@fz.raw").
#include <string>

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/engine.h"
#include "bike/physics_world.h"
#include "fuzz/fuzz_support.h"
#include "platform/volp_sound.h"
#include "presentation/engine_sound.h"

FUZZ_SET_UP_BEFORE_RUNS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    static volp_audio* audio = nullptr;
    static bike* b = nullptr;
    if (!b) {
        if (physics_world_create() != 1)
            abort();
        audio = volp_audio_open_readback(nullptr, 44100, 441);
        b = bike_create("crf250(2007)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        if (!audio || !b)
            abort();
        dBodySetPosition(bike_get_frame_body(b), 0, 0, 0);
        const float eye[3] = {0, 0, 10}, axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, still[3] = {0, 0, 0};
        enginesound_set_listener(eye, axes, still);
    }
    fuzz::reader in{data, size};
    const float rpm = 500.0f + 60.0f * in.byte();
    fuzz::put(fuzz::user_dir(), "fz.braap", in.take(in.u16()));
    fuzz::put(fuzz::user_dir(), "fz.tab", in.take(in.u16()));
    fuzz::put(fuzz::user_dir(), "fz.raw", in.rest());
    static engine_sound es;
    enginesound_create(&es, b, "@fz.png");
    b->engine_speed = rpm / bike_rad_to_rpm;
    for (int i = 0; i < 25; i++) {
        volp_audio_mix_now(audio);
        enginesound_update(b, &es, 1);
    }
    enginesound_free(&es);
    enginesound_free_tables();
    return 0;
}
