// SPDX-License-Identifier: MIT
// Ending xpmconv on request: SIGTERM, SIGINT or SIGHUP, or on Windows the
// console's Ctrl-C, Ctrl-Break and close events. The request is recorded;
// work that must not be cut off (a module call, the writing of an output
// file) runs to its end and none starts after it; then the main thread
// removes xpmconv's temporary files and exits with 128 + the signal's number.
#ifndef XPMCONV_INTERRUPTION_H
#define XPMCONV_INTERRUPTION_H

#include <stddef.h>
#include <stdio.h>

// Starts catching the requests; a signal ignored when xpmconv started (as
// under nohup) stays ignored. Call once, on the main thread, before any
// other thread starts.
void CatchInterruptions();

// The number of the signal that asked xpmconv to end, or 0. On Windows:
// SIGINT's 2 for Ctrl-C, msvcrt's SIGBREAK, 21, for Ctrl-Break, SIGHUP's 1
// for the console's closing, SIGTERM's 15 for logoff and shutdown.
int InterruptionSignal();

// Bracket work that must run to its end once begun. A request waits on the
// calling thread until EndUnbroken (no system call in the work is cut
// short); after a request, BeginUnbroken never returns (the process ends
// first). May nest.
void BeginUnbroken();
void EndUnbroken();

// Reads input as fread does (up to size bytes, fewer only at its end), for
// an input that may wait for ever (standard input, a pipe): a request ends
// the read, whether it comes during a wait or just before one. The bytes
// read; *error is 0, the system's error number, or EINTR after a request.
size_t ReadUntilRequest(FILE *input, void *buffer, size_t size, int *error);

// What ends xpmconv this way and its exit codes, for the help text: lines
// without a trailing line break.
const char *InterruptionText();

// For the main thread after a request: waits until no unbroken work is left
// on any thread, and keeps any more from starting.
void FinishUnbroken();

#endif
