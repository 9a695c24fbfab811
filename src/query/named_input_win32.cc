// SPDX-License-Identifier: MIT
// The input stream over a named file on Windows, where libXpm reads every
// name as the file it names: nothing is decompressed.
#include "libxpm.h"
#include "libxpm_input/libxpm_input.h"
#include "query/input_stream.h"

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
