/*
 * Connects the start-up and race hooks to the audio library and the engine sounds. The audio hooks
 * share one handle, which either open hook sets and audio_close clears. The engine-sound hooks
 * that take a slot check it before they index engine_sounds, so a slot out of range does nothing.
 */
#include "game/sound_wire.h"

#include "game/app/app_hooks.h"
#include "game/race/race_hooks.h"
#include "platform/volp_sound.h"
#include "presentation/engine_sound.h"

namespace {

volp_audio* audio = nullptr;
int readback_bytes = 0; // of one render-only buffer

bool slot_ok(int slot)
{
    return slot >= 0 && slot < ENGINE_SOUND_SLOTS;
}

} // namespace

void sound_wire(void)
{
    app_hooks_table& h = app_hooks;
    h.audio_open = [](volp_window* w) {
        audio = volp_audio_open(w);
        return audio ? 1 : 0;
    };
    h.audio_open_readback = [](int rate, int frames) {
        audio = volp_audio_open_readback(nullptr, rate, frames);
        // Two bytes for each frame: 512 frames give 1024 bytes. A failed open leaves 0.
        readback_bytes = audio ? frames * 2 : 0;
        return audio ? 1 : 0;
    };
    h.audio_close = [] {
        // volp_audio_close returns at once for a null handle, so this hook may run without an open
        // before it.
        volp_audio_close(audio);
        audio = nullptr;
        readback_bytes = 0;
    };
    h.audio_update = [] { volp_audio_update(audio); };
    h.audio_mix_now = [](int* bytes) {
        const uint8_t* out = volp_audio_mix_now(audio);
        *bytes = out ? readback_bytes : 0;
        return (const unsigned char*)out;
    };
    h.enginesound_update = [](int slot, bike* b, float volume) {
        // A slot whose engine sound has no stream is passed over.
        if (slot_ok(slot) && b && engine_sounds[slot].stream)
            enginesound_update(b, &engine_sounds[slot], volume);
    };
    h.enginesound_free_slot = [](int slot) {
        if (slot_ok(slot))
            enginesound_free(&engine_sounds[slot]);
    };
    h.enginesound_free_tables = enginesound_free_tables;
    race_hooks.enginesound_create = [](int slot, bike* b) {
        if (slot_ok(slot))
            enginesound_create(&engine_sounds[slot], b, nullptr);
    };
    race_hooks.enginesound_free = [](int slot) {
        if (slot_ok(slot))
            enginesound_free(&engine_sounds[slot]);
    };
}
