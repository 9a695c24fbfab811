/* SPDX-License-Identifier: MIT */
/* Compiled as C99 by the test build: the public header must be valid C. */
#include "xpmplugin.h"

typedef int (*ReadFn)(const char *, HostImage *);
typedef int (*WriteFn)(const char *, const HostImage *);

int header_c_check(void) {
    HostImage image = {0, 0, 0, NULL};
    ReadFn read = ReadXpm;
    WriteFn write = WriteXpm;
    return (int)image.width + (read != NULL) + (write != NULL) + XpmSuccess;
}
