// SPDX-License-Identifier: MIT
// The file behind an input stream on POSIX: a name libXpm's reader treats
// as compressed is decompressed inside the module.
#include "codec/decompression.h"
#include "files/files.h"
#include "libxpm.h"
#include "libxpm_input/libxpm_input.h"
#include "query/input_stream.h"

int OpenNamedInput(const char *path, InputStream *in) {
    int fd = -1, compressed = 0;
    int status = OpenLikeLibXpm(path, &fd, &compressed);
    if (status != XpmSuccess) return status;
    if (!compressed) {
        in->kind = kInputFile;
        in->fd = fd;
        return XpmSuccess;
    }
    in->kind = kInputCompressed;
    return StartDecompression(fd, &in->decompressed);
}

long ReadInputFile(InputStream *in) {
    if (in->kind == kInputFile) return ReadFromFile(in->fd, in->buf, kInputChunk);
    int failure = 0;
    long n = Decompress(in->decompressed, in->buf, kInputChunk, &failure);
    if (n < 0) in->failure = failure;
    return n;
}

void CloseInputFile(InputStream *in) {
    if (in->kind == kInputFile) {
        CloseFile(in->fd);
    } else {
        EndDecompression(in->decompressed);  // closes the file
        in->decompressed = nullptr;
    }
}
