#pragma once
// The sound module's steps of start-up, the frame pass, the race restart
// and shutdown: audio open and close, the per-frame engine-sound updates,
// the render-only driver's tick buffer for "--record-audio", and the
// engine sound of each slot made and freed with its bike.
void sound_wire(void);
