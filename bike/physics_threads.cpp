#include "bike/physics_threads.h"

#include <ode/ode.h>

#include "bike/physics_world.h"

namespace {

dThreadingImplementationID impl;
dThreadingThreadPoolID pool;
int threads;

} // namespace

void physics_threads_stop(void)
{
    if (physics.world) {
        dWorldSetStepThreadingImplementation(physics.world, nullptr, nullptr);
        dWorldSetStepIslandsProcessingMaxThreadCount(physics.world, 1);
    }
    if (pool) {
        dThreadingImplementationShutdownProcessing(impl);
        dThreadingFreeThreadPool(pool);
        pool = nullptr;
    }
    if (impl) {
        dThreadingFreeImplementation(impl);
        impl = nullptr;
    }
    threads = 0;
}

int physics_threads_start(int count)
{
    physics_threads_stop();
    if (count <= 1 || !physics.world)
        return 0;
    impl = dThreadingAllocateMultiThreadedImplementation();
    if (!impl)
        return 0;
    pool = dThreadingAllocateThreadPool((unsigned)count, 0, dAllocateFlagBasicData, nullptr);
    if (!pool) {
        dThreadingFreeImplementation(impl);
        impl = nullptr;
        return 0;
    }
    dThreadingThreadPoolServeMultiThreadedImplementation(pool, impl);
    dWorldSetStepThreadingImplementation(physics.world, dThreadingImplementationGetFunctions(impl),
                                         impl);
    dWorldSetStepIslandsProcessingMaxThreadCount(physics.world, (unsigned)count);
    threads = count;
    return threads;
}
