#include "bike/physics_threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct pool_state {
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake;
    // Bumped for each job; a worker runs a job once.
    unsigned long long generation = 0;
    bool quit = false;

    void (*fn)(int, void*) = nullptr;
    void* context = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<int> busy{0};

    ~pool_state();
} pool;

void run_items(void (*fn)(int, void*), void* context, int count)
{
    for (;;) {
        const int i = pool.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count)
            return;
        fn(i, context);
    }
}

void worker_main(void)
{
    unsigned long long seen = 0;
    for (;;) {
        void (*fn)(int, void*);
        void* context;
        int count;
        {
            std::unique_lock<std::mutex> hold(pool.lock);
            pool.wake.wait(hold, [&] { return pool.quit || pool.generation != seen; });
            if (pool.quit)
                return;
            seen = pool.generation;
            fn = pool.fn;
            context = pool.context;
            count = pool.count;
        }
        run_items(fn, context, count);
        pool.busy.fetch_sub(1, std::memory_order_acq_rel);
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
    for (int i = 1; i < count; i++)
        pool.workers.emplace_back(worker_main);
    return physics_threads_count();
}

int physics_threads_count(void)
{
    return 1 + (int)pool.workers.size();
}

int physics_threads_machine_count(void)
{
    if (const char* v = getenv("RV_THREADS")) {
        const int n = atoi(v);
        return n >= 1 ? (n > 64 ? 64 : n) : 1;
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw >= 1 ? (hw > 64 ? 64 : (int)hw) : 1;
}

void physics_threads_for(int count, void (*fn)(int i, void* context), void* context)
{
    if (count <= 0)
        return;
    if (pool.workers.empty() || count == 1) {
        for (int i = 0; i < count; i++)
            fn(i, context);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.fn = fn;
        pool.context = context;
        pool.count = count;
        pool.next.store(0, std::memory_order_relaxed);
        pool.busy.store((int)pool.workers.size(), std::memory_order_relaxed);
        pool.generation++;
    }
    pool.wake.notify_all();
    run_items(fn, context, count);
    // The workers finish their last item and check out; a short wait.
    while (pool.busy.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}
