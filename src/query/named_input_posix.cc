// SPDX-License-Identifier: MIT
// Names libXpm's reader treats as compressed, decompressed inside the
// module, and the name.Z / name.gz fallback for a missing name.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"
#include "query/query.h"

// The extension libXpm looks at: the text from the last '.' of the whole
// path, which must be exactly ".Z" or ".gz".
static int IsCompressedExtension(const char *ext) {
    return ext && (strcmp(ext, ".Z") == 0 || strcmp(ext, ".gz") == 0);
}

int OpenLikeLibXpm(const char *path, int *fd_out, int *compressed) {
    int fd = OpenFileForReading(path);
    if (fd >= 0) {
        *fd_out = fd;
        *compressed = IsCompressedExtension(strrchr(path, '.'));
        return XpmSuccess;
    }
    size_t len = strlen(path);
    if (len > SIZE_MAX - 4) return XpmOpenFailed;
    const size_t size = len + 4;  // room for ".gz" and the NUL
    char *alt = (char *)malloc(size);
    if (!alt) return XpmNoMemory;
    static const char *const kSuffixes[] = {".Z", ".gz"};
    int status = XpmOpenFailed;
    for (const char *suffix : kSuffixes) {
        (void)snprintf(alt, size, "%s%s", path, suffix);
        fd = OpenFileForReading(alt);
        if (fd >= 0) {
            *fd_out = fd;
            *compressed = 1;
            status = XpmSuccess;
            break;
        }
    }
    free(alt);
    return status;
}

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
