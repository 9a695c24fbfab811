// SPDX-License-Identifier: MIT
#include "heap_state.h"

#include <X11/xpm.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>

const char *const kHeapStates[3] = {"default", "open", "mallopt"};

namespace {

// The image held open by the "open" state; released only by the process's
// exit, as a host keeps a file open while it saves another.
XpmImage g_open_image;

}  // namespace

bool SetUpHeap(const std::string &state, const std::string &open_file) {
    if (state == "default") return true;
    if (state == "mallopt") {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, -1);
        return true;
    }
    if (state == "open") {
        memset(&g_open_image, 0, sizeof g_open_image);
        if (XpmReadFileToXpmImage(open_file.c_str(), &g_open_image, nullptr) != XpmSuccess) {
            fprintf(stderr, "heap state open: libXpm cannot read %s\n", open_file.c_str());
            return false;
        }
        return true;
    }
    fprintf(stderr, "unknown heap state %s (default, open, mallopt)\n", state.c_str());
    return false;
}
