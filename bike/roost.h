#pragma once
// Roost: the dirt and water the wheels throw. A fixed pool of particles,
// emitted from the tyres' contacts by the roost slots of the material under
// them, flying under drag and gravity, growing and fading as billboards of
// the track's roost pool, and gone when they land. With erode set, a
// particle digs its dirt out of the ground where it starts and heaps it
// where it lands. Random numbers come from the race's generator, so the
// roost density changes every later draw of the race.

#include <cstdint>

struct bike;
struct roost_params;
struct wheel_contact;

enum { ROOST_POOL = 2000 };

struct roost_particle {
    float pos[3];              // ft
    float vel[3];              // ft/s
    int billboard;             // index into the track's billboards, -1 none
    uint8_t dirt;              // dug amount, 1020 to the foot (at erode 1)
    const roost_params* slot;  // the slot it came from
    roost_particle* next;
};

struct roost_state {
    roost_particle pool[ROOST_POOL];
    roost_particle* active;
    roost_particle* free_list;
};
extern roost_state roost;

// The settings roost reads: the frequency F (0..1000, 100 = one chance per
// wheel per tick) and the erode factor (0..1).
struct roost_settings_record {
    int frequency;
    float erode;
};
extern roost_settings_record roost_settings;

// Empties the active list, links the whole pool into the free list in pool
// order and clears the particles' billboards (each race restart).
void roost_clear(void);
// Emission for both wheels; simulated: this tick's contacts are valid.
void roost_emit_bike(bike* b, int simulated);
void roost_emit_wheel(wheel_contact* w, int simulated, int chances, float max_spread);
// 1 when a particle was taken from the free list.
int roost_spawn(const float pos[3], const float vel[3], float amount, const roost_params* slot);
// Moves every active particle one tick.
void roost_update(void);
// Active particles (tests, statistics).
int roost_active_count(void);
