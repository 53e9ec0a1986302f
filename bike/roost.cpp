/*
 * Throws dirt and water off the wheels as particles from one fixed pool, each linked into either
 * the free list or the active list. Emission reads a wheel's contact, finds the ground tile under
 * it and spawns from that tile's slots; the update flies the active particles and hands landed
 * ones back. A particle keeps a pointer to its slot, so the slots must outlive the flight. All
 * draws come from one shared generator, so their order matters.
 */
#include "bike/roost.h"

#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "bike/body_math.h"
#include "bike/physics_world.h"
#include "bike/sim_clock.h"
#include "bike/tcol.h"
#include "foundation/rng.h"
#include "track/ground.h"
#include "track/scenery.h"

roost_state roost;
roost_settings_record roost_settings = {100, 0};

namespace {

const float h = (float)sim_tick_length;

float u24(void) { return rng_form_u24(rng_next()); }
float u31(void) { return (float)rng_form_unit(rng_next()); }

billboard* particle_billboard(const roost_particle* p)
{
    if (p->billboard < 0 || p->billboard >= track_scenery.billboards.count)
        return nullptr;
    return track_billboard(p->billboard);
}

// v turned about the unit axis a by theta (right-hand rule).
v3 turn(v3 v, v3 a, float theta)
{
    const float c = cosf(theta), s = sinf(theta);
    return v * c + cross(a, v) * s + a * (dot(a, v) * (1 - c));
}

v3 jitter(float randomize)
{
    const float x = u24() - 0.5f, y = u24() - 0.5f, z = u24() - 0.5f;
    return v3{x, y, z} * randomize;
}

// Digs (negative) or heaps dirt; the ground marks its textures there stale.
void raise_ground(float x, float z, float amount)
{
    terrain_raise_at(current_ground, x, z, amount);
}

} // namespace

void roost_clear(void)
{
    roost.active = nullptr;
    roost.free_list = nullptr;
    // Each particle is pushed at the head, so counting down leaves pool[0] first in line, and
    // particles that own a billboard are handed out before those without.
    for (int i = ROOST_POOL - 1; i >= 0; i--) {
        roost_particle* p = &roost.pool[i];
        p->billboard = i < TRACK_ROOST_POOL && i < track_scenery.billboards.count ? i : -1;
        p->slot = nullptr;
        p->dirt = 0;
        p->next = roost.free_list;
        roost.free_list = p;
        if (billboard* b = particle_billboard(p))
            b->texture = 0;
    }
}

int roost_spawn(const float pos[3], const float vel[3], float amount, const roost_params* slot)
{
    roost_particle* p = roost.free_list;
    if (!p)
        return 0;
    roost.free_list = p->next;
    memcpy(p->pos, pos, sizeof p->pos);
    memcpy(p->vel, vel, sizeof p->vel);
    // A NaN amount counts as no dirt. The cap of 0.25 ft is the most the byte holds: 0.25 * 1020 =
    // 255, while 0.1 becomes 102.
    float a = amount != amount ? 0 : clampf(amount, 0, 0.25f);
    int dirt = (int)(a * 1020);
    p->dirt = (uint8_t)(dirt < 0 ? 0 : (dirt > 255 ? 255 : dirt));
    p->slot = slot;
    // Digs by the rounded byte, not by amount, so that landing heaps back the same quantity while
    // erode stays unchanged: 102 at erode 0.5 is 0.05 ft.
    if (roost_settings.erode != 0 && p->dirt)
        raise_ground(pos[0], pos[2], -(float)p->dirt * roost_settings.erode / 1020);
    if (billboard* b = particle_billboard(p)) {
        b->texture = slot->texture;
        b->size = 1;
        b->second_size = slot->size;
        b->x = pos[0], b->y = pos[1], b->z = pos[2];
        b->r = slot->r, b->g = slot->g, b->b = slot->b, b->a = slot->a;
    }
    p->next = roost.active;
    roost.active = p;
    return 1;
}

void roost_emit_wheel(wheel_contact* W, int simulated, int b, float A)
{
    const ground* g = current_ground;
    if (!g->heights)
        return;
    contact_info& ci = W->contact;
    // Without a simulated tick the stored contact can't be relied on, so the wheel is tested
    // against the terrain again and the result written back into its contact.
    if (!simulated) {
        float depth = 0;
        if (tcol_wheel_terrain_b(g, W, ci.point, ci.normal, &depth) && depth > 0) {
            ci.depth = depth;
            v3 c = body_world_point_vel(W->body, v3_of(ci.point));
            ci.velocity[0] = c.x, ci.velocity[1] = c.y, ci.velocity[2] = c.z;
        } else {
            ci.depth = 0;
        }
    }
    const float d = ci.depth;
    if (!(d > 0))
        return;
    const int T = 1 << g->n;
    const float tile = 2 * g->cell_size;
    const v3 C = v3_of(ci.point);
    // Tiles are two cells wide. With 2 ft cells, x = 13 falls in tile 3 (13 / 4 = 3.25); a contact
    // off the map takes the nearest edge tile.
    const int tx = (int)clampf(floorf(C.x / tile), 0, (float)(T - 1));
    const int tz = (int)clampf(floorf(C.z / tile), 0, (float)(T - 1));
    const int type = g->tile_map ? g->tile_map[tz * T + tx] : 0;
    const roost_params* slots = g->roost[type];
    if (slots[0].mode == 0)
        return;

    dBodyID body = W->body;
    const v3 P = body_pos(body), Vw = body_lin_vel(body), ax = body_axis(body, 0);
    const v3 c = v3_of(ci.velocity);
    const float amount = fminf(d, 0.1f);
    const int tick = race_clock.tick;
    for (int si = 0; si < TILE_ROOST_SLOTS && slots[si].mode != 0; si++) {
        const roost_params& s = slots[si];
        const float fl = floorf(s.count);
        // A count of 2.3 gives 2 particles, or 3 with a chance of 0.3. The draw is made for whole
        // counts as well, and b caps each slot by itself.
        int k = (int)fl + (u31() < s.count - fl ? 1 : 0);
        if (k > b)
            k = b;
        if (s.mode == 2) {
            const v3 n = v3_of(ci.normal);
            const v3 t = Vw - n * dot(Vw, n);
            const float Tl = len(t);
            // No tangential motion, no direction to splash along.
            if (!(Tl > 0))
                continue;
            const v3 th = t * (1 / Tl);
            const v3 side = cross(n, th);
            // n and side are perpendicular unit vectors, so their sum has length 1.414 and the
            // factor 0.7071 gives each direction the wheel's tangential speed, 45 degrees up from
            // the ground.
            const v3 d1 = (n + side) * (Tl * 0.70710678f), d2 = (n - side) * (Tl * 0.70710678f);
            for (int i = 0; i < k; i++) {
                // The tick in the xor swaps the sides every tick, so a slot with a single particle
                // still splashes both ways.
                const v3 dir = ((i ^ tick) & 1) == 0 ? d1 : d2;
                const v3 pos = C + dir * (h * (float)i / (float)k);
                v3 vel = dir + jitter(s.randomize);
                vel = vel * (s.vscale * u31());
                const float pp[3] = {pos.x, pos.y, pos.z}, vv[3] = {vel.x, vel.y, vel.z};
                roost_spawn(pp, vv, s.dig * amount, &s);
            }
            continue;
        }
        if (s.slip_threshold * s.slip_threshold > len2(c))
            continue;
        // The fan is narrow unless the contact point moves against the wheel's travel, as under
        // wheelspin. Then it widens with the square of the spin rate: slow_speed 10, fast_speed 30
        // and a rate of 20 give f = (400 - 100) / 800 = 0.375. Equal speeds take the fast angle,
        // which avoids a division by zero.
        float S = 3.14159265f / 64;
        if (dot(Vw, c) < 0) {
            const float w2 = len2(body_ang_vel(body));
            const float span = s.fast_speed * s.fast_speed - s.slow_speed * s.slow_speed;
            const float f = span != 0 ? clampf((w2 - s.slow_speed * s.slow_speed) / span, 0, 1) : 1;
            S = fminf(A, s.slow_angle + f * (s.fast_angle - s.slow_angle));
        }
        // The throw leaves the tyre behind the contact, where the tread turns
        // up and away from the ground: turned about the axle the way the
        // wheel spins (the right-hand turn about the axle would take it to
        // the front of the contact, whose tread moves down into the ground).
        const float spin = dot(body_ang_vel(body), ax) < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < k; i++) {
            const float theta = u24() * S * spin;
            const v3 p = P + turn(C - P, ax, theta);
            const v3 pv = body_world_point_vel(body, p);
            const v3 pos = p + pv * (h * (float)i / (float)k);
            const v3 vel = (pv + jitter(s.randomize)) * s.vscale;
            const float pp[3] = {pos.x, pos.y, pos.z}, vv[3] = {vel.x, vel.y, vel.z};
            roost_spawn(pp, vv, s.dig * amount, &s);
        }
    }
}

void roost_emit_bike(bike* bk, int simulated)
{
    const int F = roost_settings.frequency;
    int b = F / 100;
    // The remainder is a percentage chance: F = 250 gives 2, or 3 half of the time. The draw comes
    // before the test of b, so the generator advances even at F = 0.
    if ((int)(rng_next() % 100u) < F % 100)
        b++;
    if (b <= 0)
        return;
    roost_emit_wheel(&bk->front_contact, simulated, b, 3.14159265f / 8);
    roost_emit_wheel(&bk->rear_contact, simulated, b, 2 * 3.14159265f);
}

void roost_update(void)
{
    roost_particle** link = &roost.active;
    const ground* g = current_ground;
    while (roost_particle* p = *link) {
        for (int k = 0; k < 3; k++)
            p->pos[k] += p->vel[k] * h;
        const float drag = p->slot ? p->slot->drag : 0;
        for (int k = 0; k < 3; k++)
            p->vel[k] -= p->vel[k] * (h * drag);
        p->vel[1] -= 32 * h;
        billboard* b = particle_billboard(p);
        if (b && p->slot) {
            b->x = p->pos[0], b->y = p->pos[1], b->z = p->pos[2];
            b->second_size += h * p->slot->grow;
            auto fade = [](uint8_t& c, int8_t d) {
                const int v = (int)c + d;
                c = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
            };
            fade(b->r, p->slot->fade_r);
            fade(b->g, p->slot->fade_g);
            fade(b->b, p->slot->fade_b);
            fade(b->a, p->slot->fade_a);
        }
        // Only a falling particle lands.
        if (p->vel[1] < 0 && g->heights && terrain_height_at(g, p->pos[0], p->pos[2]) > p->pos[1]) {
            if (b)
                b->texture = 0;
            if (roost_settings.erode != 0 && p->dirt)
                raise_ground(p->pos[0], p->pos[2], (float)p->dirt * roost_settings.erode / 1020);
            *link = p->next;
            // The list already skips p, so its next may be reused. link stays where it is, as it
            // now leads to the following particle.
            p->next = roost.free_list;
            roost.free_list = p;
            continue;
        }
        link = &p->next;
    }
}

int roost_active_count(void)
{
    int n = 0;
    for (const roost_particle* p = roost.active; p; p = p->next)
        n++;
    return n;
}
