// SPDX-License-Identifier: MIT
// The module's only exports; everything else is internal to xpm_core.
#include "plugin/plugin.h"

extern "C" XPMPLUGIN_API int XPMPLUGIN_CALL ReadXpm(const char *path, HostImage *image) {
    return ReadXpmImage(path, image);
}

extern "C" XPMPLUGIN_API int XPMPLUGIN_CALL WriteXpm(const char *path, const HostImage *image) {
    return WriteXpmImage(path, image);
}
