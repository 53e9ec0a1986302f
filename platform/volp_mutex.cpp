/*
 * Wraps a recursive pthread mutex in a heap object: creation returns null on failure, and the
 * other calls accept null, lock then returning 0.
 */
#include "platform/volp_mutex.h"

#include <pthread.h>
#include <new>

struct volp_mutex {
    pthread_mutex_t m;
};

volp_mutex* volp_mutex_new(void)
{
    volp_mutex* vm = new (std::nothrow) volp_mutex;
    if (!vm)
        return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A thread already holding the lock can take it again; each successful lock needs its own
    // unlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int r = pthread_mutex_init(&vm->m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (r != 0) {
        delete vm;
        return nullptr;
    }
    return vm;
}

void volp_mutex_free(volp_mutex* m)
{
    if (!m)
        return;
    pthread_mutex_destroy(&m->m);
    delete m;
}

int volp_mutex_lock(volp_mutex* m)
{
    return m && pthread_mutex_lock(&m->m) == 0;
}

void volp_mutex_unlock(volp_mutex* m)
{
    if (m)
        pthread_mutex_unlock(&m->m);
}
