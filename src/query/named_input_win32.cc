// SPDX-License-Identifier: MIT
// libXpm for Windows is built without pipes (simx.h sets NO_ZPIPE): it reads
// every name as the file it names, ".gz" and ".Z" included, and does not
// look for name.Z or name.gz when name is missing. Nothing is decompressed.
#include "libxpm.h"
#include "query/query.h"

int OpenNamedInput(const char *path, InputStream *in) {
    int fd = OpenFileForReading(path);
    if (fd < 0) return XpmOpenFailed;
    in->kind = kInputFile;
    in->fd = fd;
    return XpmSuccess;
}

// No stream here has a compressed source.
long ReadCompressedInput(InputStream *) {
    return -1;
}

void CloseCompressedInput(InputStream *) {}
