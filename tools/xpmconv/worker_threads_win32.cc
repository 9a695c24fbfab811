// SPDX-License-Identifier: MIT
// Worker threads through the Win32 API (the toolchain's thread model has no
// std::thread): a count of running workers, changed with interlocked
// operations, and a manual-reset event that the worker which takes the count
// to zero sets, so that a wait with a time limit ends as soon as it does.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <process.h>
#include <stdlib.h>

#include "worker_threads.h"

struct WorkerThreads {
    HANDLE *threads;
    unsigned started;
    volatile LONG running;  // the workers not yet returned, plus one while they are being started
    HANDLE ended;           // set once running has reached zero
    WorkFunction work;
    void *context;
};

namespace {

void ReleaseRunning(WorkerThreads *pool) {
    if (InterlockedDecrement(&pool->running) == 0) SetEvent(pool->ended);
}

// _beginthreadex, not CreateThread: the C runtime sets up its per-thread data
// (errno, strerror's buffer) for threads it starts itself.
unsigned __stdcall RunWorker(void *argument) {
    WorkerThreads *pool = static_cast<WorkerThreads *>(argument);
    pool->work(pool->context);
    ReleaseRunning(pool);
    return 0;
}

void FreePool(WorkerThreads *pool) {
    for (unsigned i = 0; i < pool->started; i++) CloseHandle(pool->threads[i]);
    if (pool->ended) CloseHandle(pool->ended);
    free(pool->threads);
    free(pool);
}

}  // namespace

WorkerThreads *StartWorkers(unsigned count, WorkFunction work, void *context) {
    WorkerThreads *pool = static_cast<WorkerThreads *>(calloc(1, sizeof(WorkerThreads)));
    if (!pool) return nullptr;
    pool->threads = static_cast<HANDLE *>(calloc(count ? count : 1, sizeof(HANDLE)));
    pool->ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!pool->threads || !pool->ended) {
        FreePool(pool);
        return nullptr;
    }
    pool->work = work;
    pool->context = context;
    // The starter holds one count while it starts workers, so that one which
    // ends at once does not set the event before the others have started.
    pool->running = 1;
    for (unsigned i = 0; i < count; i++) {
        InterlockedIncrement(&pool->running);
        uintptr_t thread = _beginthreadex(nullptr, 0, RunWorker, pool, 0, nullptr);
        if (thread == 0) {
            InterlockedDecrement(&pool->running);
            break;
        }
        pool->threads[pool->started++] = reinterpret_cast<HANDLE>(thread);
    }
    ReleaseRunning(pool);
    if (pool->started == 0) {
        FreePool(pool);
        return nullptr;
    }
    return pool;
}

bool WaitForWorkers(WorkerThreads *pool, unsigned milliseconds) {
    return WaitForSingleObject(pool->ended, milliseconds) == WAIT_OBJECT_0;
}

void JoinWorkers(WorkerThreads *pool) {
    if (!pool) return;
    for (unsigned i = 0; i < pool->started; i++) WaitForSingleObject(pool->threads[i], INFINITE);
    FreePool(pool);
}
