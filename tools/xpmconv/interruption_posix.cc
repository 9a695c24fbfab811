// SPDX-License-Identifier: MIT
// Requests as signals, caught without SA_RESTART; unbroken work blocks them
// on its thread, so that it never sees EINTR itself. A read of standard input
// or a pipe waits in ppoll with them unblocked only there: a signal that came
// between a check of the request and a plain read would leave the read
// waiting for ever.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "interruption.h"

namespace {

const int kRequests[] = {SIGTERM, SIGINT, SIGHUP};

// Lock-free, so the handler may store into it.
std::atomic<int> requested{0};

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
unsigned active;  // unbroken work in progress, guarded by lock
bool finishing;   // guarded by lock

thread_local unsigned depth;
thread_local sigset_t mask_before;

void OnRequest(int signal_number) {
    int none = 0;
    requested.compare_exchange_strong(none, signal_number);
}

sigset_t RequestSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kRequests) sigaddset(&set, signal_number);
    return set;
}

}  // namespace

void CatchInterruptions() {
    for (int signal_number : kRequests) {
        struct sigaction action, before;
        if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        action.sa_handler = OnRequest;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(signal_number, &action, nullptr);
    }
}

int InterruptionSignal() {
    return requested.load();
}

void BeginUnbroken() {
    if (depth++ == 0) {
        sigset_t set = RequestSet();
        pthread_sigmask(SIG_BLOCK, &set, &mask_before);
    }
    pthread_mutex_lock(&lock);
    while (finishing) pthread_cond_wait(&changed, &lock);
    active++;
    pthread_mutex_unlock(&lock);
}

void EndUnbroken() {
    pthread_mutex_lock(&lock);
    active--;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
    if (--depth == 0) pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
}

void FinishUnbroken() {
    pthread_mutex_lock(&lock);
    finishing = true;
    while (active > 0) pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
}

size_t ReadUntilRequest(FILE *input, void *buffer, size_t size, int *error) {
    *error = 0;
    int fd = fileno(input);
    sigset_t set = RequestSet(), before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    size_t got = 0;
    while (got < size) {
        if (requested.load()) {
            *error = EINTR;
            break;
        }
        struct pollfd wait_for = {fd, POLLIN, 0};
        // Blocked before, as in unbroken work, the requests stay blocked.
        if (ppoll(&wait_for, 1, nullptr, &before) < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            break;
        }
        ssize_t count = read(fd, static_cast<char *>(buffer) + got, size - got);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count < 0) {
            *error = errno;
            break;
        }
        if (count == 0) break;
        got += (size_t)count;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return got;
}

const char *InterruptionText() {
    return "Ended by SIGTERM, SIGINT or SIGHUP, xpmconv lets the module calls in\n"
           "progress return (the module removes its folder beside their output),\n"
           "starts no more, removes its temporary files and exits with 128 + the\n"
           "signal's number: 143, 130, 129.";
}
