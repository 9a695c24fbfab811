// SPDX-License-Identifier: MIT
// The heap a benchmark process runs in: glibc's allocator as a host has it,
// the same with another parsed image of many colours held open (two sizes of
// it), or the allocator told never to trim and never to map (a tidy, warm
// heap).
#ifndef XPMPLUGIN_BENCH_HEAP_STATE_H
#define XPMPLUGIN_BENCH_HEAP_STATE_H

#include <string>

// Names accepted by SetUpHeap, in the order the benchmarks report them.
extern const char *const kHeapStates[4];

// Puts the process's heap into state: "default" changes nothing; "open" and
// "busy" parse open_file with libXpm and keep the XpmImage until exit (call
// it before the image being timed is made; the benchmarks hold photo200k
// open in the first, photo355k-open in the second); "mallopt" sets M_MMAP_MAX 0 and
// M_TRIM_THRESHOLD -1 (call it before anything is allocated). False, with a
// message on standard error, for an unknown state or an unreadable file.
bool SetUpHeap(const std::string &state, const std::string &open_file);

// The "mallopt" state: glibc's allocator told never to map a block of its
// own and never to give memory back. False, with a message, where the
// allocator has no such settings.
bool KeepHeapMapped();

#endif
