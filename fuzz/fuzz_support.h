// SPDX-License-Identifier: MIT
// Helpers shared by the fuzz targets; they build with clang for libFuzzer
// and with gcc for the replay driver.
#ifndef XPMPLUGIN_FUZZ_SUPPORT_H
#define XPMPLUGIN_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

// An oracle violation: says which and aborts, so that libFuzzer keeps the
// input and the replay test fails.
#define FUZZ_CHECK(cond)                                                             \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                 \
        }                                                                            \
    } while (0)

// A private directory for files that the module must read or write by name,
// on /dev/shm when it exists; made once per process.
const char *FuzzScratchDirectory();

// Writes data to the file at path (replacing it); returns 0 on failure.
int FuzzWriteFile(const char *path, const uint8_t *data, size_t size);

// Decompresses the file at in into out with /bin/gzip -dqc, the program
// libXpm runs for a ".gz" name, started without fork so that a large
// sanitizer process stays cheap to run it from. Returns 0 on failure to run.
int FuzzGunzip(const char *in, const char *out);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#endif
