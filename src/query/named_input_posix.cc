// SPDX-License-Identifier: MIT
// The input stream over a named file on POSIX: a name libXpm's reader
// treats as compressed is decompressed inside the module.
#include "codec/decompression.h"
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

long ReadCompressedInput(InputStream *in) {
    int failure = 0;
    long n = Decompress(in->decompressed, in->buf, kInputChunk, &failure);
    if (n < 0) in->failure = failure;
    return n;
}

void CloseCompressedInput(InputStream *in) {
    EndDecompression(in->decompressed);
    in->decompressed = nullptr;
}
