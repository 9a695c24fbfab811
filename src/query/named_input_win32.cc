// SPDX-License-Identifier: MIT
// libXpm for Windows is built without pipes (simx.h sets NO_ZPIPE): it reads
// every name as the file it names, ".gz" and ".Z" included, and does not
// look for name.Z or name.gz when name is missing. Nothing is decompressed.
#include "libxpm.h"
#include "query/query.h"

int OpenLikeLibXpm(const char *path, int *fd_out, int *compressed) {
    int fd = OpenFileForReading(path);
    if (fd < 0) return XpmOpenFailed;
    *fd_out = fd;
    *compressed = 0;
    return XpmSuccess;
}

int OpenNamedInput(const char *path, InputStream *in) {
    int compressed = 0;
    int status = OpenLikeLibXpm(path, &in->fd, &compressed);
    if (status == XpmSuccess) in->kind = kInputFile;
    return status;
}

// No stream here has a compressed source.
long ReadCompressedInput(InputStream *) {
    return -1;
}

void CloseCompressedInput(InputStream *) {}
