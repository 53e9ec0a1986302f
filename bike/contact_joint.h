#pragma once
#include <ode/ode.h>

#include <vector>
// Soft contact joints: every contact the game hands to ODE is made here, in
// the contact group, with ERP and CFM from a stiffness kp and a damping kd
// over one tick: ERP = h kp / (h kp + kd), CFM = 1 / (h kp + kd). The normal
// points toward body1, the body that receives the contact; a positive depth
// is penetration.

struct soft_contact {
    dBodyID body1; // receives the contact (none: the static world)
    dBodyID body2;
    float pos[3];
    float normal[3];
    float depth;
    float mu;        // Coulomb friction, both directions (0: frictionless)
    float kp;
    float kd;
    int approx1;     // friction pyramid approximation (dContactApprox1)
    int has_fdir1;   // fdir1 holds the first friction direction
    float fdir1[3];
    dJointFeedback* feedback; // filled by ODE in the next step, or none
};

// Adds the joint to the contact group; returns it, or none when the values
// cannot make a joint (kp and kd both 0, a non-finite value, or a negative
// stiffness): nothing is added then.
dJointID contact_add(const soft_contact* c);

// Soft ERP and CFM of kp and kd over one tick; 0 when they make no joint.
int contact_soft_params(float kp, float kd, double* erp, double* cfm);

// Test seam: while a recorder is attached, every joint made (and every one
// refused) is appended to it. Fixed capacity, so recording never allocates.
enum { CONTACT_RECORDER_CAPACITY = 512 };

struct contact_record {
    soft_contact c;
    double erp, cfm;
    int mode;        // the surface mode handed to ODE
    dJointID joint;  // none when refused
};

struct contact_recorder {
    contact_record records[CONTACT_RECORDER_CAPACITY];
    int count;       // records stored
    int dropped;     // joints made after the recorder was full
};

// Attaches a recorder (none detaches). Clears its records.
void contact_recorder_attach(contact_recorder* r);
// The attached recorder, or none.
contact_recorder* contact_recorder_current(void);

// Contacts made on a worker thread are held in the bike's buffer and handed
// to ODE afterwards on the calling thread, in the order the single-threaded
// pass would make them (ODE's joint lists are not for two threads at once).
struct contact_buffer {
    std::vector<soft_contact> items;
};
// While a buffer is set on this thread, contact_add stores into it (and
// returns none). None: contact_add makes joints again.
void contact_buffer_collect(contact_buffer* into);
// Makes the stored contacts' joints in order and empties the buffer.
void contact_buffer_flush(contact_buffer* buffer);
