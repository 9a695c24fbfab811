// SPDX-License-Identifier: MIT
// Worker threads for converting several files at once: started together,
// waited for with a time limit (so the starter can draw progress meanwhile),
// joined together.
#ifndef XPMCONV_WORKER_THREADS_H
#define XPMCONV_WORKER_THREADS_H

typedef void (*WorkFunction)(void *context);

// Opaque: the platform's threads and what tells when they have all ended.
struct WorkerThreads;

// Starts up to count threads, each running work(context). Returns null when
// not even one could be started (the caller then runs work itself).
WorkerThreads *StartWorkers(unsigned count, WorkFunction work, void *context);

// Waits until every worker has returned from work, or milliseconds have
// passed; true when all have returned.
bool WaitForWorkers(WorkerThreads *threads, unsigned milliseconds);

// Waits for every worker, joins it and frees the record; safe on null.
void JoinWorkers(WorkerThreads *threads);

#endif
