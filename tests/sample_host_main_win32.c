/* SPDX-License-Identifier: MIT */
/* The sample host as a Windows host loads the DLL: LoadLibrary and
 * GetProcAddress, the exports called with the default C calling convention.
 * Output paths use '\', as a Windows host's do. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "sample_host.h"

/* __cdecl: the C runtime calls main so, also in the build whose default
 * convention is __stdcall (-mrtd). */
int __cdecl main(int argc, char **argv) {
    if (argc < 4) {
        fputs(SAMPLE_HOST_USAGE, stderr);
        return kSampleHostUsage;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module) {
        fprintf(stderr, "LoadLibrary %s: error %lu\n", argv[1], (unsigned long)GetLastError());
        return kSampleHostNoModule;
    }
    ReadXpmFunction read_xpm = (ReadXpmFunction)(void (*)(void))GetProcAddress(module, "ReadXpm");
    WriteXpmFunction write_xpm = (WriteXpmFunction)(void (*)(void))GetProcAddress(module, "WriteXpm");
    int status = read_xpm && write_xpm
                     ? RunSamples(read_xpm, write_xpm, argv[2], '\\', argc - 3, argv + 3, stdout)
                     : kSampleHostNoModule;
    FreeLibrary(module);
    return status;
}
