// SPDX-License-Identifier: MIT
// Requests as console control events, which Windows delivers on a thread of
// its own: nothing on xpmconv's threads is cut short, except the main
// thread's wait for standard input or a pipe, whose read is cancelled
// (CancelSynchronousIo, looked up at run time: Windows Vista and later)
// unless the main thread is in unbroken work. For the console's closing,
// logoff and shutdown, Windows ends the process when the handler returns
// (or after its time-out, about five seconds), so the handler waits there
// while the main thread finishes and exits.
#include <errno.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "interruption.h"

namespace {

typedef BOOL(WINAPI *CancelIoFunction)(HANDLE thread);

volatile LONG requested;
CRITICAL_SECTION lock;
LONG active;           // unbroken work in progress, guarded by lock
bool finishing;        // guarded by lock
DWORD main_thread_id;  // set before the handler is installed
HANDLE main_thread;
volatile LONG main_depth;  // the main thread's unbroken nesting
CancelIoFunction cancel_io;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    LONG signal_number = event == CTRL_C_EVENT       ? 2
                         : event == CTRL_BREAK_EVENT ? 21
                         : event == CTRL_CLOSE_EVENT ? 1
                                                     : 15;
    InterlockedCompareExchange(&requested, signal_number, 0);
    // A cancellation finds nothing while the main thread is between two
    // reads, and the next one would wait for ever: cancel again until the
    // main thread has seen the request and begun to finish (under the lock,
    // so that nothing it does after that is cancelled), for up to 5 s.
    for (int round = 0; cancel_io && main_thread && round < 500; round++) {
        EnterCriticalSection(&lock);
        bool seen = finishing;
        if (!seen && InterlockedCompareExchange(&main_depth, 0, 0) == 0) cancel_io(main_thread);
        LeaveCriticalSection(&lock);
        if (seen) break;
        Sleep(10);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void CatchInterruptions() {
    InitializeCriticalSection(&lock);
    main_thread_id = GetCurrentThreadId();
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel) {
        cancel_io = reinterpret_cast<CancelIoFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "CancelSynchronousIo")));
    }
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptionSignal() {
    return (int)InterlockedCompareExchange(&requested, 0, 0);
}

void BeginUnbroken() {
    bool on_main = GetCurrentThreadId() == main_thread_id;
    if (on_main) InterlockedIncrement(&main_depth);
    EnterCriticalSection(&lock);
    while (finishing) {
        LeaveCriticalSection(&lock);
        Sleep(INFINITE);
    }
    active++;
    LeaveCriticalSection(&lock);
}

void EndUnbroken() {
    EnterCriticalSection(&lock);
    active--;
    LeaveCriticalSection(&lock);
    if (GetCurrentThreadId() == main_thread_id) InterlockedDecrement(&main_depth);
}

void FinishUnbroken() {
    EnterCriticalSection(&lock);
    finishing = true;
    LeaveCriticalSection(&lock);
    for (;;) {
        EnterCriticalSection(&lock);
        LONG left = active;
        LeaveCriticalSection(&lock);
        if (left == 0) return;
        Sleep(10);
    }
}

size_t ReadUntilRequest(FILE *input, void *buffer, size_t size, int *error) {
    size_t got = fread(buffer, 1, size, input);
    *error = InterruptionSignal() ? EINTR : ferror(input) ? (errno ? errno : EIO) : 0;
    return got;
}

const char *InterruptionText() {
    return "Ended by Ctrl-C, Ctrl-Break or the console's closing, xpmconv lets the\n"
           "module calls in progress return (the module removes its folder beside\n"
           "their output), starts no more, removes its temporary files and exits\n"
           "with 130, 149 or 129 (128 + SIGINT, SIGBREAK, SIGHUP); the console's\n"
           "closing gives it about five seconds.";
}
