/* SPDX-License-Identifier: MIT */
/* Compiled as C89, C99 and C11 by the test build: the public header must be
 * valid C in each. */
#include "xpmplugin.h"

/* A host's declarations carry no export or import attribute. */
#define STRINGIFY_(x) #x
#define STRINGIFY(x) STRINGIFY_(x)
XPMPLUGIN_STATIC_ASSERT(sizeof(STRINGIFY(XPMPLUGIN_API)) == 1, "XPMPLUGIN_API is empty for a host");

int header_c_check(void) {
    HostImage image = {0, 0, 0, NULL};
    ReadXpmFunction read = ReadXpm;
    WriteXpmFunction write = WriteXpm;
    return (int)image.width + (read != NULL) + (write != NULL) + XpmSuccess;
}
