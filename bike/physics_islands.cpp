#include "bike/physics_islands.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bike/physics_threads.h"

namespace {

struct island_wait {
    std::atomic<int> done{0};
};

struct island_call {
    dThreadedCallFunction* fn;
    void* context;
    dcallindex_t index;
    // Dependencies still to finish; once started, one more held while the
    // function runs, so sub-calls it adds keep the call from completing.
    std::atomic<ddiffint> pending;
    std::atomic<int> started;
    std::atomic<int> fault;
    island_call* parent;
    int* summary_fault;
    island_wait* wait;
    island_call* next;
};

struct mutex_group {
    std::vector<std::mutex> locks;
    explicit mutex_group(unsigned count) : locks(count) {}
};

// The calls this thread has made ready while running one job, first in
// first out: the order is the island's own, whatever thread runs it.
struct local_queue {
    island_call* head = nullptr;
    island_call* tail = nullptr;
    bool active = false;
};
thread_local local_queue local;

// Spare call records of this thread. A call can be made on one thread and
// end on another (the world step's own calls end on the workers), so each
// store keeps a bounded number and frees the rest.
constexpr size_t spare_limit = 256;
std::atomic<long> records{0};
struct call_store {
    std::vector<island_call*> spare;
    ~call_store()
    {
        records.fetch_sub((long)spare.size(), std::memory_order_relaxed);
        for (island_call* c : spare)
            delete c;
    }
};
thread_local call_store store;

// Calls made ready outside any job (the world step's own posts): the jobs
// the threads share out.
std::mutex shared_lock;
std::vector<island_call*> shared;

island_call* new_call(void)
{
    if (store.spare.empty()) {
        records.fetch_add(1, std::memory_order_relaxed);
        return new island_call;
    }
    island_call* c = store.spare.back();
    store.spare.pop_back();
    return c;
}

void make_ready(island_call* c)
{
    c->next = nullptr;
    if (local.active) {
        if (local.tail)
            local.tail->next = c;
        else
            local.head = c;
        local.tail = c;
        return;
    }
    std::lock_guard<std::mutex> hold(shared_lock);
    shared.push_back(c);
}

void release(island_call* c);

void complete(island_call* c)
{
    const int fault = c->fault.load(std::memory_order_acquire);
    if (c->summary_fault)
        *c->summary_fault = fault;
    island_call* parent = c->parent;
    island_wait* wait = c->wait;
    if (store.spare.size() < spare_limit) {
        store.spare.push_back(c);
    } else {
        records.fetch_sub(1, std::memory_order_relaxed);
        delete c;
    }
    if (parent && fault)
        parent->fault.store(1, std::memory_order_release);
    if (wait)
        wait->done.store(1, std::memory_order_release);
    if (parent)
        release(parent);
}

void reached_zero(island_call* c)
{
    if (c->started.load(std::memory_order_acquire))
        complete(c);
    else
        make_ready(c);
}

void release(island_call* c)
{
    if (c->pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
        reached_zero(c);
}

void run(island_call* c)
{
    c->pending.store(1, std::memory_order_relaxed);
    c->started.store(1, std::memory_order_release);
    if (!c->fn(c->context, c->index, (dCallReleaseeID)c))
        c->fault.store(1, std::memory_order_release);
    release(c);
}

void run_job(int i, void* context)
{
    island_call* job = (*(std::vector<island_call*>*)context)[(size_t)i];
    local.active = true;
    run(job);
    while (island_call* c = local.head) {
        local.head = c->next;
        if (!local.head)
            local.tail = nullptr;
        run(c);
    }
    local.active = false;
}

// ---- the threading functions ODE calls

dMutexGroupID alloc_mutex_group(dThreadingImplementationID, dmutexindex_t count, const char* const*)
{
    return (dMutexGroupID) new mutex_group(count);
}

void free_mutex_group(dThreadingImplementationID, dMutexGroupID group)
{
    delete (mutex_group*)group;
}

void lock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
{
    ((mutex_group*)group)->locks[index].lock();
}

void unlock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
{
    ((mutex_group*)group)->locks[index].unlock();
}

dCallWaitID alloc_call_wait(dThreadingImplementationID)
{
    return (dCallWaitID) new island_wait;
}

void reset_call_wait(dThreadingImplementationID, dCallWaitID wait)
{
    ((island_wait*)wait)->done.store(0, std::memory_order_relaxed);
}

void free_call_wait(dThreadingImplementationID, dCallWaitID wait)
{
    delete (island_wait*)wait;
}

void post_call(dThreadingImplementationID, int* out_summary_fault, dCallReleaseeID* out_releasee,
               ddependencycount_t dependencies, dCallReleaseeID dependent, dCallWaitID wait,
               dThreadedCallFunction* fn, void* context, dcallindex_t index, const char*)
{
    island_call* c = new_call();
    c->fn = fn;
    c->context = context;
    c->index = index;
    c->pending.store((ddiffint)dependencies, std::memory_order_relaxed);
    c->started.store(0, std::memory_order_relaxed);
    c->fault.store(0, std::memory_order_relaxed);
    c->parent = (island_call*)dependent;
    c->summary_fault = out_summary_fault;
    c->wait = (island_wait*)wait;
    if (c->wait)
        c->wait->done.store(0, std::memory_order_relaxed);
    if (out_releasee)
        *out_releasee = (dCallReleaseeID)c;
    if (dependencies == 0)
        make_ready(c);
}

void alter_call_dependencies(dThreadingImplementationID, dCallReleaseeID target, ddependencychange_t change)
{
    island_call* c = (island_call*)target;
    if (!c || change == 0)
        return;
    if (c->pending.fetch_add(change, std::memory_order_acq_rel) + change == 0)
        reached_zero(c);
}

void wait_call(dThreadingImplementationID, int* out_status, dCallWaitID wait_id, const dThreadedWaitTime* timeout,
               const char*)
{
    island_wait* wait = (island_wait*)wait_id;
    std::vector<island_call*> jobs;
    while (!wait->done.load(std::memory_order_acquire)) {
        {
            std::lock_guard<std::mutex> hold(shared_lock);
            jobs.swap(shared);
        }
        if (jobs.empty()) {
            // Every job drains what it makes ready, so nothing can still be
            // coming: a call left waiting is a fault, reported, not waited
            // for forever.
            if (!timeout || timeout->wait_sec || timeout->wait_nsec)
                fprintf(stderr, "physics: a world step call was left waiting\n");
            if (out_status)
                *out_status = 0;
            return;
        }
        physics_threads_for((int)jobs.size(), run_job, &jobs);
        jobs.clear();
    }
    if (out_status)
        *out_status = 1;
}

unsigned retrieve_thread_count(dThreadingImplementationID)
{
    return (unsigned)physics_threads_count();
}

int preallocate_resources(dThreadingImplementationID, ddependencycount_t)
{
    return 1;
}

const dThreadingFunctionsInfo functions = {
    sizeof(dThreadingFunctionsInfo),
    alloc_mutex_group,
    free_mutex_group,
    lock_group_mutex,
    unlock_group_mutex,
    alloc_call_wait,
    reset_call_wait,
    free_call_wait,
    post_call,
    alter_call_dependencies,
    wait_call,
    retrieve_thread_count,
    preallocate_resources,
};

// ODE only compares the implementation's address with null.
int implementation_tag;

} // namespace

long physics_islands_call_records(void)
{
    return records.load(std::memory_order_relaxed);
}

void physics_islands_attach(dWorldID world)
{
    dWorldSetStepThreadingImplementation(world, &functions, (dThreadingImplementationID)&implementation_tag);
}
