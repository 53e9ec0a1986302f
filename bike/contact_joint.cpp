/*
 * Turns contact descriptions into ODE contact joints. On a thread that has a buffer set,
 * contact_add only copies the contact into it; otherwise it checks the values, derives ERP and
 * CFM, makes the joint and reports the outcome to the recorder. The buffer setting is per thread,
 * while the recorder is shared by all threads.
 */
#include "bike/contact_joint.h"

#include <cmath>
#include <cstring>

#include "bike/physics_world.h"

static contact_recorder* recorder;
static thread_local contact_buffer* collecting;

void contact_buffer_collect(contact_buffer* into)
{
    collecting = into;
    if (into)
        into->items.clear();
}

// Collecting must be off on this thread first: contact_add would otherwise store the contacts
// again instead of making joints.
void contact_buffer_flush(contact_buffer* buffer)
{
    for (const soft_contact& c : buffer->items)
        contact_add(&c);
    buffer->items.clear();
}

void contact_recorder_attach(contact_recorder* r)
{
    recorder = r;
    if (r) {
        r->count = 0;
        r->dropped = 0;
    }
}

contact_recorder* contact_recorder_current(void)
{
    return recorder;
}

// Both outputs are set to 0 first, so a refused contact is recorded with defined values. With h kp
// = 3 and kd = 1, ERP is 0.75 and CFM 0.25.
int contact_soft_params(float kp, float kd, double* erp, double* cfm)
{
    *erp = 0;
    *cfm = 0;
    if (!std::isfinite(kp) || !std::isfinite(kd) || kp < 0 || kd < 0)
        return 0;
    double hkp = sim_tick_length * kp;
    double denom = hkp + kd;
    // Both 0 would be 0/0; the joint would only feed NaN into the step.
    if (!(denom > 0))
        return 0;
    *erp = hkp / denom;
    *cfm = 1.0 / denom;
    return 1;
}

static int finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Once the records are full, made and refused contacts alike only raise the dropped count.
static void record(const soft_contact* c, double erp, double cfm, int mode, dJointID j)
{
    if (!recorder)
        return;
    if (recorder->count >= CONTACT_RECORDER_CAPACITY) {
        recorder->dropped++;
        return;
    }
    contact_record* r = &recorder->records[recorder->count++];
    r->c = *c;
    r->erp = erp;
    r->cfm = cfm;
    r->mode = mode;
    r->joint = j;
}

dJointID contact_add(const soft_contact* c)
{
    // Nothing is checked or recorded yet; that happens when the buffer is flushed.
    if (collecting) {
        collecting->items.push_back(*c);
        return nullptr;
    }
    double erp, cfm;
    int ok = contact_soft_params(c->kp, c->kd, &erp, &cfm);
    // A negative depth passes, but an infinite friction is refused.
    if (ok && !(finite3(c->pos) && finite3(c->normal) && std::isfinite(c->depth) &&
                std::isfinite(c->mu) && c->mu >= 0))
        ok = 0;
    if (ok && c->has_fdir1 && !finite3(c->fdir1))
        ok = 0;
    if (!ok || !physics.world) {
        record(c, erp, cfm, 0, nullptr);
        return nullptr;
    }

    dContact contact;
    // Clears the fields not set below, so ODE never reads stack leftovers.
    memset(&contact, 0, sizeof contact);
    int mode = dContactSoftERP | dContactSoftCFM;
    if (c->approx1)
        mode |= dContactApprox1;
    if (c->has_fdir1) {
        mode |= dContactFDir1;
        for (int k = 0; k < 3; k++)
            contact.fdir1[k] = c->fdir1[k];
    }
    contact.surface.mode = mode;
    contact.surface.mu = c->mu;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    for (int k = 0; k < 3; k++) {
        contact.geom.pos[k] = c->pos[k];
        contact.geom.normal[k] = c->normal[k];
    }
    contact.geom.depth = c->depth;

    dJointID j = dJointCreateContact(physics.world, physics.contact_group, &contact);
    dJointAttach(j, c->body1, c->body2);
    // ODE keeps this pointer and writes to it during the step, so the storage must outlive that
    // step.
    if (c->feedback)
        dJointSetFeedback(j, c->feedback);
    record(c, erp, cfm, mode, j);
    return j;
}
