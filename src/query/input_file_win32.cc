// SPDX-License-Identifier: MIT
// The file behind an input stream on Windows, where libXpm reads every name
// as the file it names: always a plain file, nothing decompressed.
#include "files/files.h"
#include "libxpm.h"
#include "libxpm_input/libxpm_input.h"
#include "query/input_stream.h"

int OpenNamedInput(const char *path, InputStream *in) {
    int compressed = 0;
    int status = OpenLikeLibXpm(path, &in->fd, &compressed);
    if (status == XpmSuccess) in->kind = kInputFile;
    return status;
}

long ReadInputFile(InputStream *in) {
    return ReadFromFile(in->fd, in->buf, kInputChunk);
}

void CloseInputFile(InputStream *in) {
    CloseFile(in->fd);
}
