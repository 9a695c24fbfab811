// SPDX-License-Identifier: MIT
// Worker threads through POSIX threads; the count of running workers is kept
// under a mutex with a condition variable on the monotonic clock, so that a
// wait with a time limit ends as soon as the last worker does.
#include "worker_threads.h"

#include <pthread.h>
#include <stdlib.h>
#include <time.h>

struct WorkerThreads {
    pthread_t *threads;
    unsigned started;
    unsigned running;  // guarded by lock
    pthread_mutex_t lock;
    pthread_cond_t ended;
    WorkFunction work;
    void *context;
};

namespace {

void *RunWorker(void *argument) {
    WorkerThreads *pool = static_cast<WorkerThreads *>(argument);
    pool->work(pool->context);
    // The count drops only after work has returned. The worker still uses the pool until it has
    // unlocked, so running at zero is not enough to free the pool; the thread must be joined
    // first.
    pthread_mutex_lock(&pool->lock);
    pool->running--;
    pthread_cond_broadcast(&pool->ended);
    pthread_mutex_unlock(&pool->lock);
    return nullptr;
}

void FreePool(WorkerThreads *pool) {
    pthread_cond_destroy(&pool->ended);
    pthread_mutex_destroy(&pool->lock);
    free(pool->threads);
    free(pool);
}

}  // namespace

WorkerThreads *StartWorkers(unsigned count, WorkFunction work, void *context) {
    WorkerThreads *pool = static_cast<WorkerThreads *>(calloc(1, sizeof(WorkerThreads)));
    if (!pool) return nullptr;
    // At least one element is requested, since calloc may return null for a size of zero, which
    // would look like a lack of memory.
    pool->threads = static_cast<pthread_t *>(calloc(count ? count : 1, sizeof(pthread_t)));
    pthread_condattr_t attributes;
    bool ready = pool->threads && pthread_condattr_init(&attributes) == 0;
    if (ready) {
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        ready = pthread_cond_init(&pool->ended, &attributes) == 0;
        pthread_condattr_destroy(&attributes);
    }
    // ready now means that the condition variable exists. FreePool cannot serve here, because it
    // would also destroy a mutex that was never initialised.
    if (!ready || pthread_mutex_init(&pool->lock, nullptr) != 0) {
        if (ready) pthread_cond_destroy(&pool->ended);
        free(pool->threads);
        free(pool);
        return nullptr;
    }
    pool->work = work;
    pool->context = context;
    // Held through the whole loop, so a worker that finishes at once waits here to lower running
    // until every start has been counted; otherwise it could decrement before its own increment.
    pthread_mutex_lock(&pool->lock);
    for (unsigned i = 0; i < count; i++) {
        // A failed start ends the loop but keeps the workers already running; the pool is given up
        // only when there are none.
        if (pthread_create(&pool->threads[i], nullptr, RunWorker, pool) != 0) break;
        pool->started++;
        pool->running++;
    }
    pthread_mutex_unlock(&pool->lock);
    if (pool->started == 0) {
        FreePool(pool);
        return nullptr;
    }
    return pool;
}

bool WaitForWorkers(WorkerThreads *pool, unsigned milliseconds) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
    // Carries whole seconds, as tv_nsec must stay below 1000000000: 700 ms past the second plus a
    // wait of 1500 ms gives 1200000000 ns, which becomes one more second and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&pool->lock);
    // Each ending worker wakes the waiter, and wakeups can be spurious, so running is tested again
    // each time. A nonzero result, such as the timeout, ends the wait.
    while (pool->running > 0 && pthread_cond_timedwait(&pool->ended, &pool->lock, &deadline) == 0) {
    }
    bool all_ended = pool->running == 0;
    pthread_mutex_unlock(&pool->lock);
    return all_ended;
}

void JoinWorkers(WorkerThreads *pool) {
    if (!pool) return;
    for (unsigned i = 0; i < pool->started; i++) pthread_join(pool->threads[i], nullptr);
    FreePool(pool);
}
