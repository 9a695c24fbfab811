// SPDX-License-Identifier: MIT
// libXpm for Windows is built without pipes (simx.h sets NO_ZPIPE): it reads
// every name as the file it names, ".gz" and ".Z" included, does not look
// for name.Z or name.gz when name is missing, and starts no process. The
// name is opened as it stands, and the full read hands it over as it stands.
#include "files/files.h"
#include "libxpm.h"
#include "libxpm_input/libxpm_input.h"

int OpenLikeLibXpm(const char *path, int *fd_out, int *compressed) {
    int fd = OpenFileForReading(path);
    if (fd < 0) return XpmOpenFailed;
    *fd_out = fd;
    *compressed = 0;
    return XpmSuccess;
}

int ReadFileToXpmImageLikeLibXpm(const char *path, XpmImage *image) {
    return XpmReadFileToXpmImage(path, image, nullptr);
}
