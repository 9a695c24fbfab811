// SPDX-License-Identifier: MIT
#include "heap_state.h"

#include <stdio.h>
#include <string.h>

#include "libxpm.h"

const char *const kHeapStates[4] = {"default", "open", "busy", "mallopt"};

namespace {

// The image held open by the "open" and "busy" states; released only by the process's
// exit, as a host keeps a file open while it saves another.
XpmImage g_open_image;

}  // namespace

bool SetUpHeap(const std::string &state, const std::string &open_file) {
    if (state == "default") return true;
    if (state == "mallopt") return KeepHeapMapped();
    if (state == "open" || state == "busy") {
        memset(&g_open_image, 0, sizeof g_open_image);
        if (XpmReadFileToXpmImage(open_file.c_str(), &g_open_image, nullptr) != XpmSuccess) {
            fprintf(stderr, "heap state %s: libXpm cannot read %s\n", state.c_str(), open_file.c_str());
            return false;
        }
        return true;
    }
    fprintf(stderr, "unknown heap state %s (default, open, busy, mallopt)\n", state.c_str());
    return false;
}
