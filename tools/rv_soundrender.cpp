// rv_soundrender: renders a bike's engine sound to a WAV file (8-bit
// stereo, 44100 Hz) through the game's own synthesis and mixer, for
// listening to an engine file without starting the game. The bike stands
// 10 ft in front of the listener; its engine turns at the rpm given (or
// sweeps from the first rpm to the second) with the throttle given.
//
// usage: rv_soundrender <bike type> <rpm[:rpm2]> <throttle 0..1> <seconds> <out.wav> [engine file]
//   e.g. rv_soundrender "crf250(2007)" 1500:13000 1 4 sweep.wav
// Data comes from the usual data folders (RV_HOME: the folder with zzzz.saf).

#include "bike/bike.h"
#include "bike/bike_control.h"
#include "bike/engine.h"
#include "bike/physics_world.h"
#include "foundation/data_file.h"
#include "platform/volp_sound.h"
#include "presentation/engine_sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 441; // 10 ms: one update per buffer, a 100 Hz frame rate

void put32(std::string* s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *s += (char)((v >> (8 * i)) & 0xFF);
}

void put16(std::string* s, uint16_t v)
{
    *s += (char)(v & 0xFF);
    *s += (char)(v >> 8);
}

std::string wav_header(uint32_t data_bytes)
{
    std::string h = "RIFF";
    put32(&h, 36 + data_bytes);
    h += "WAVEfmt ";
    put32(&h, 16);
    put16(&h, 1); // PCM
    put16(&h, 2);
    put32(&h, kRate);
    put32(&h, kRate * 2);
    put16(&h, 2);
    put16(&h, 8);
    h += "data";
    put32(&h, data_bytes);
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        fprintf(stderr, "usage: rv_soundrender <bike type> <rpm[:rpm2]> <throttle 0..1> <seconds> <out.wav> "
                        "[engine file]\n");
        return 2;
    }
    float rpm0 = strtof(argv[2], nullptr), rpm1 = rpm0;
    if (const char* colon = strchr(argv[2], ':'))
        rpm1 = strtof(colon + 1, nullptr);
    float throttle = strtof(argv[3], nullptr);
    int buffers = (int)(strtof(argv[4], nullptr) * kRate / kFrames);
    if (buffers <= 0 || buffers > 100 * 600) {
        fprintf(stderr, "rv_soundrender: seconds must be above 0 and at most 600\n");
        return 2;
    }
    if (!physics_world_create()) {
        fprintf(stderr, "rv_soundrender: no physics world\n");
        return 1;
    }
    volp_audio* audio = volp_audio_open_readback(nullptr, kRate, kFrames);
    if (!audio) {
        fprintf(stderr, "rv_soundrender: can't open the render-only audio driver\n");
        return 1;
    }
    bike* b = bike_create(argv[1], 0, "1", nullptr, nullptr, nullptr, nullptr);
    dBodySetPosition(bike_get_frame_body(b), 0, 0, 0);
    const float eye[3] = {0, 0, 10}, axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, still[3] = {0, 0, 0};
    enginesound_set_listener(eye, axes, still);
    engine_sound es{};
    enginesound_create(&es, b, argc == 7 ? argv[6] : nullptr);
    printf("%s: class %s, table %s\n", argv[1], bike_get_class(b), es.table ? es.table->name.c_str() : "none");

    std::string data;
    data.reserve((size_t)buffers * kFrames * 2);
    for (int i = 0; i < buffers; ++i) {
        float rpm = rpm0 + (rpm1 - rpm0) * (float)i / (float)(buffers > 1 ? buffers - 1 : 1);
        b->engine_speed = rpm / bike_rad_to_rpm;
        b->inputs.throttle = throttle;
        const uint8_t* out = volp_audio_mix_now(audio);
        data.append((const char*)out, kFrames * 2);
        enginesound_update(b, &es, 1.0f);
    }
    enginesound_free(&es);
    bike_free(b);
    volp_audio_close(audio);

    FILE* f = fopen(argv[5], "wb");
    if (!f) {
        fprintf(stderr, "rv_soundrender: can't write %s\n", argv[5]);
        return 1;
    }
    std::string header = wav_header((uint32_t)data.size());
    bool ok = fwrite(header.data(), 1, header.size(), f) == header.size() &&
              fwrite(data.data(), 1, data.size(), f) == data.size();
    if (fclose(f) != 0 || !ok) {
        fprintf(stderr, "rv_soundrender: can't write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
