/* SPDX-License-Identifier: MIT */
/* The sample host as a POSIX host loads the module: dlopen and dlsym. */
#include <dlfcn.h>

#include "sample_host.h"

int main(int argc, char **argv) {
    if (argc < 4) {
        fputs(SAMPLE_HOST_USAGE, stderr);
        return kSampleHostUsage;
    }
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return kSampleHostNoModule;
    }
    ReadXpmFunction read_xpm;
    WriteXpmFunction write_xpm;
    *(void **)&read_xpm = dlsym(module, "ReadXpm");
    *(void **)&write_xpm = dlsym(module, "WriteXpm");
    int status = read_xpm && write_xpm
                     ? RunSamples(read_xpm, write_xpm, argv[2], '/', argc - 3, argv + 3, stdout)
                     : kSampleHostNoModule;
    dlclose(module);
    return status;
}
