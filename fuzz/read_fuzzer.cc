// SPDX-License-Identifier: MIT
// Arbitrary bytes as an XPM file, through the header query and the full
// read, with libXpm as the judge: whenever libXpm's own full read succeeds,
// the query must succeed with libXpm's width, height and number of colours,
// and the full read must write exactly width * height * 3 bytes. Input that
// starts like gzip data is queried under a ".gz" name, and libXpm judges
// what /bin/gzip makes of it: the very bytes libXpm reads from a ".gz".
#include <X11/xpm.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "plugin/plugin.h"
#include "read/read_conversion.h"

namespace {

// Larger images are checked for the three numbers only: a buffer that size
// per input would make the fuzzer crawl.
const uint64_t kMaxCheckedBytes = 16u << 20;

struct Buffer {
    unsigned char *bytes;
    size_t size;
};

// A buffer of exactly size bytes (one, for an empty image), so that
// AddressSanitizer sees any write past the image.
Buffer MakeBuffer(size_t size, unsigned char fill) {
    Buffer b = {(unsigned char *)malloc(size ? size : 1), size};
    FUZZ_CHECK(b.bytes != nullptr);
    memset(b.bytes, fill, size ? size : 1);
    return b;
}

// Full read into a buffer filled with fill; returns the status.
int FullRead(const char *path, const XpmImage &xpm, Buffer *out, unsigned char fill) {
    *out = MakeBuffer((size_t)xpm.width * xpm.height * 3, fill);
    HostImage image = {xpm.width, xpm.height, 0x5a5a5a5a, out->bytes};
    int status = ReadXpmImage(path, &image);
    FUZZ_CHECK(image.width == xpm.width && image.height == xpm.height);
    FUZZ_CHECK(image.ncolors == (status == XpmSuccess ? xpm.ncolors : 0x5a5a5a5au));
    return status;
}

bool AllBytesAre(const Buffer &b, unsigned char value) {
    for (size_t i = 0; i < b.size; i++) {
        if (b.bytes[i] != value) return false;
    }
    return true;
}

// query_path is what the header query reads; path is the same XPM text as
// libXpm's reader sees it (the file itself, or its decompressed bytes).
void CheckAgainstLibXpm(const char *query_path, const char *path) {
    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    const int judge = XpmReadFileToXpmImage(path, &xpm, nullptr);

    HostImage query = {0xa1a1a1a1, 0xb2b2b2b2, 0xc3c3c3c3, nullptr};
    const int query_status = ReadXpmImage(query_path, &query);
    FUZZ_CHECK(query_status == XpmSuccess || query_status == XpmFileInvalid ||
               query_status == XpmOpenFailed || query_status == XpmNoMemory);
    if (query_status != XpmSuccess) {
        FUZZ_CHECK(query.width == 0xa1a1a1a1 && query.height == 0xb2b2b2b2 && query.ncolors == 0xc3c3c3c3);
    }

    if (judge != XpmSuccess) {
        // The module hands on libXpm's status, and writes nothing.
        unsigned char pixel[3] = {7, 7, 7};
        HostImage image = {1, 1, 9, pixel};
        FUZZ_CHECK(ReadXpmImage(path, &image) == judge);
        FUZZ_CHECK(pixel[0] == 7 && pixel[1] == 7 && pixel[2] == 7 && image.ncolors == 9);
        return;
    }
    FUZZ_CHECK(query_status == XpmSuccess);
    FUZZ_CHECK(query.width == xpm.width);
    FUZZ_CHECK(query.height == xpm.height);
    FUZZ_CHECK(query.ncolors == xpm.ncolors);

    if ((uint64_t)xpm.width * xpm.height * 3 <= kMaxCheckedBytes) {
        // The conversion alone, from libXpm's image, into a buffer of zeros;
        // the full read into one of 0xff bytes. Equal results mean every
        // byte of the image was written by both.
        Buffer expected = MakeBuffer((size_t)xpm.width * xpm.height * 3, 0x00);
        const int conversion = BuildPixelsFromXpmImage(&xpm, expected.bytes);
        Buffer got;
        FUZZ_CHECK(FullRead(path, xpm, &got, 0xff) == conversion);
        if (conversion == XpmSuccess || conversion == XpmColorError) {
            FUZZ_CHECK(memcmp(expected.bytes, got.bytes, got.size) == 0);
        } else {
            FUZZ_CHECK(AllBytesAre(expected, 0x00) && AllBytesAre(got, 0xff));
        }
        free(expected.bytes);
        free(got.bytes);
    }
    XpmFreeXpmImage(&xpm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string dir = FuzzScratchDirectory();
    const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const std::string path = dir + (gzip ? "/in.xpm.gz" : "/in.xpm");
    FUZZ_CHECK(FuzzWriteFile(path.c_str(), data, size));
    if (!gzip) {
        CheckAgainstLibXpm(path.c_str(), path.c_str());
        return 0;
    }
    const std::string plain = dir + "/gunzipped.xpm";
    FUZZ_CHECK(FuzzGunzip(path.c_str(), plain.c_str()));
    CheckAgainstLibXpm(path.c_str(), plain.c_str());
    return 0;
}
