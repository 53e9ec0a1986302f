#include "bike/physics_threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct pool_state {
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake;
    bool quit = false;

    // The job: set under the lock with a new generation, which is also
    // published for workers that spin rather than sleep.
    uint32_t generation = 0;
    std::atomic<uint32_t> published{0};
    int sleepers = 0;
    void (*fn)(int, void*) = nullptr;
    void* context = nullptr;
    int count = 0;
    // The job's generation above its next item: a worker that wakes late
    // finds another generation and takes nothing, so the caller waits for
    // the items only, never for a worker to be scheduled.
    std::atomic<uint64_t> cursor{0};
    std::atomic<int> done{0};

    ~pool_state();
} pool;

bool held_to_one;

void run_items(uint32_t generation, void (*fn)(int, void*), void* context, int count)
{
    uint64_t v = pool.cursor.load(std::memory_order_acquire);
    for (;;) {
        if ((uint32_t)(v >> 32) != generation || (int)(uint32_t)v >= count)
            return;
        if (!pool.cursor.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel))
            continue;
        fn((int)(uint32_t)v, context);
        pool.done.fetch_add(1, std::memory_order_release);
        v = pool.cursor.load(std::memory_order_acquire);
    }
}

// A tick asks for the threads several times a few tens of microseconds
// apart: a worker waits this long for the next job before it sleeps, as
// waking a sleeping thread costs about as much as the job.
constexpr std::chrono::microseconds spin_time{300};

void spin_for_job(uint32_t seen)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned k = 1; pool.published.load(std::memory_order_acquire) == seen; k++) {
        // Leaves the core to a sibling thread while it waits.
        __builtin_ia32_pause();
        if (k % 64 == 0 && std::chrono::steady_clock::now() - t0 > spin_time)
            return;
    }
}

void worker_main(void)
{
    uint32_t seen = 0;
    for (;;) {
        uint32_t generation;
        void (*fn)(int, void*);
        void* context;
        int count;
        spin_for_job(seen);
        {
            std::unique_lock<std::mutex> hold(pool.lock);
            pool.sleepers++;
            pool.wake.wait(hold, [&] { return pool.quit || pool.generation != seen; });
            pool.sleepers--;
            if (pool.quit)
                return;
            seen = generation = pool.generation;
            fn = pool.fn;
            context = pool.context;
            count = pool.count;
        }
        run_items(generation, fn, context, count);
    }
}

} // namespace

// Workers still running at exit are stopped, not left to abort the program.
pool_state::~pool_state()
{
    physics_threads_stop();
}

void physics_threads_stop(void)
{
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.quit = true;
    }
    pool.wake.notify_all();
    for (std::thread& t : pool.workers)
        t.join();
    pool.workers.clear();
    pool.quit = false;
}

int physics_threads_start(int count)
{
    physics_threads_stop();
    held_to_one = false;
    for (int i = 1; i < count; i++)
        pool.workers.emplace_back(worker_main);
    return physics_threads_count();
}

int physics_threads_count(void)
{
    return held_to_one ? 1 : 1 + (int)pool.workers.size();
}

void physics_threads_hold_to_one(int on)
{
    held_to_one = on != 0;
}

int physics_threads_machine_count(void)
{
    if (const char* v = getenv("RV_THREADS")) {
        const int n = atoi(v);
        return n >= 1 ? (n > 64 ? 64 : n) : 1;
    }
    // Beyond eight the world step gains nothing: its largest island and its
    // own one-thread part set the pace.
    const unsigned hw = std::thread::hardware_concurrency();
    return hw >= 1 ? (hw > 8 ? 8 : (int)hw) : 1;
}

void physics_threads_for(int count, void (*fn)(int i, void* context), void* context)
{
    if (count <= 0)
        return;
    if (pool.workers.empty() || held_to_one || count == 1) {
        for (int i = 0; i < count; i++)
            fn(i, context);
        return;
    }
    uint32_t generation;
    bool sleeping;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        generation = ++pool.generation;
        pool.fn = fn;
        pool.context = context;
        pool.count = count;
        pool.done.store(0, std::memory_order_relaxed);
        pool.cursor.store((uint64_t)generation << 32, std::memory_order_release);
        pool.published.store(generation, std::memory_order_release);
        sleeping = pool.sleepers > 0;
    }
    if (sleeping)
        pool.wake.notify_all();
    run_items(generation, fn, context, count);
    while (pool.done.load(std::memory_order_acquire) != count)
        std::this_thread::yield();
}
