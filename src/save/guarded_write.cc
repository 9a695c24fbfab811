// SPDX-License-Identifier: MIT
#include <stdio.h>

#include "save/save.h"

// libXpm leaves standard output unflushed: its bytes must go out inside the
// guard, or a reader that went away would end the host at a later flush.
// The C library drops what a failed flush held, so no later one tries it
// again.
int GuardedLibXpmWrite(const char *file, XpmImage *xpm) {
    const int clean_output = file || !ferror(stdout);
    WriteSignalGuard guard;
    StartWriteSignalGuard(&guard);
    int status = XpmWriteFileFromXpmImage(file, xpm, nullptr);
    if (!file) {
        int flushed = fflush(stdout) == 0;
        if ((!flushed || (clean_output && ferror(stdout))) && status == XpmSuccess) status = XpmOpenFailed;
    }
    // A write that raised a signal lost data, whatever libXpm says.
    if (EndWriteSignalGuard(&guard) && status == XpmSuccess) status = XpmOpenFailed;
    return status;
}
