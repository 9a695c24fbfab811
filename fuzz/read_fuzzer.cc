// SPDX-License-Identifier: MIT
// Arbitrary bytes as an XPM file, through the header query and the full
// read, with libXpm as the judge: whenever libXpm's own full read succeeds,
// the query must succeed with libXpm's width, height and number of colours,
// and the full read must write exactly the pixels a plain per-pixel
// expansion of libXpm's image gives (the module's colour resolution, which
// the colour target checks, and nothing of its fast expansion). Input that
// starts like gzip or LZW data is read under a ".gz" or ".Z" name: what the
// module decodes must be what /bin/gzip (which libXpm ran) decodes, and
// libXpm judges that text; data the module refuses as damaged must not
// read at all.
#include <X11/xpm.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "codec/decompression.h"
#include "files/files.h"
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

// The pixels of libXpm's image, one at a time: blue, green, red of the
// resolved colour of each index. The status is the colour resolution's.
int ExpandOneByOne(const XpmImage &xpm, unsigned char *out) {
    PackedColor *resolved = (PackedColor *)calloc(xpm.ncolors ? xpm.ncolors : 1, sizeof(PackedColor));
    FUZZ_CHECK(resolved != nullptr);
    const int status = ResolveColors(xpm.colorTable, xpm.ncolors, resolved);
    if (status != XpmColorFailed) {
        for (size_t k = 0; k < (size_t)xpm.width * xpm.height; k++) {
            const PackedColor c = resolved[xpm.data[k]];
            out[3 * k] = (unsigned char)(c >> 16);
            out[3 * k + 1] = (unsigned char)(c >> 8);
            out[3 * k + 2] = (unsigned char)c;
        }
    }
    free(resolved);
    return status;
}

// module_path is what the module reads; path is the same XPM text as
// libXpm's reader sees it (the file itself, or its decompressed bytes).
void CheckAgainstLibXpm(const char *module_path, const char *path) {
    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    const int judge = XpmReadFileToXpmImage(path, &xpm, nullptr);

    HostImage query = {0xa1a1a1a1, 0xb2b2b2b2, 0xc3c3c3c3, nullptr};
    const int query_status = ReadXpmImage(module_path, &query);
    FUZZ_CHECK(query_status == XpmSuccess || query_status == XpmFileInvalid ||
               query_status == XpmOpenFailed || query_status == XpmNoMemory);
    if (query_status != XpmSuccess) {
        FUZZ_CHECK(query.width == 0xa1a1a1a1 && query.height == 0xb2b2b2b2 && query.ncolors == 0xc3c3c3c3);
    }

    if (judge != XpmSuccess) {
        // The module hands on libXpm's status, and writes nothing.
        unsigned char pixel[3] = {7, 7, 7};
        HostImage image = {1, 1, 9, pixel};
        FUZZ_CHECK(ReadXpmImage(module_path, &image) == judge);
        FUZZ_CHECK(pixel[0] == 7 && pixel[1] == 7 && pixel[2] == 7 && image.ncolors == 9);
        return;
    }
    FUZZ_CHECK(query_status == XpmSuccess);
    FUZZ_CHECK(query.width == xpm.width);
    FUZZ_CHECK(query.height == xpm.height);
    FUZZ_CHECK(query.ncolors == xpm.ncolors);

    if ((uint64_t)xpm.width * xpm.height * 3 <= kMaxCheckedBytes) {
        // The plain expansion, from libXpm's image, into a buffer of zeros;
        // the full read into one of 0xff bytes. Equal results mean every
        // byte of the image was written by both.
        Buffer expected = MakeBuffer((size_t)xpm.width * xpm.height * 3, 0x00);
        const int conversion = ExpandOneByOne(xpm, expected.bytes);
        Buffer got;
        FUZZ_CHECK(FullRead(module_path, xpm, &got, 0xff) == conversion);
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

// The module's own decoding of the compressed file at path into plain:
// 1 when it decodes without complaint.
int DecodeWithModule(const char *path, const char *plain) {
    int fd = OpenFileForReading(path);
    FUZZ_CHECK(fd >= 0);
    Decompression *d = nullptr;
    FUZZ_CHECK(StartDecompression(fd, &d) == XpmSuccess);
    FILE *out = fopen(plain, "wb");
    FUZZ_CHECK(out != nullptr);
    unsigned char chunk[65536];
    long n;
    int failure = 0;
    while ((n = Decompress(d, chunk, sizeof chunk, &failure)) > 0)
        FUZZ_CHECK(fwrite(chunk, 1, (size_t)n, out) == (size_t)n);
    FUZZ_CHECK(fclose(out) == 0);
    EndDecompression(d);
    return n == 0;
}

std::string FileBytes(const std::string &path) {
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string dir = FuzzScratchDirectory();
    const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const bool lzw = size >= 2 && data[0] == 0x1f && data[1] == 0x9d;
    const std::string path = dir + (gzip ? "/in.xpm.gz" : lzw ? "/in.xpm.Z" : "/in.xpm");
    FUZZ_CHECK(FuzzWriteFile(path.c_str(), data, size));
    if (!gzip && !lzw) {
        CheckAgainstLibXpm(path.c_str(), path.c_str());
        return 0;
    }
    const std::string plain = dir + "/decoded.xpm";
    const std::string by_gzip = dir + "/gunzipped.xpm";
    FUZZ_CHECK(FuzzGunzip(path.c_str(), by_gzip.c_str()));
    if (DecodeWithModule(path.c_str(), plain.c_str())) {
        FUZZ_CHECK(FileBytes(plain) == FileBytes(by_gzip));
        CheckAgainstLibXpm(path.c_str(), plain.c_str());
        return 0;
    }
    // Damaged: the query may get as far as the values line, the full read
    // reads nothing.
    HostImage query = {0, 0, 0, nullptr};
    const int query_status = ReadXpmImage(path.c_str(), &query);
    FUZZ_CHECK(query_status == XpmSuccess || query_status == XpmFileInvalid || query_status == XpmNoMemory);
    unsigned char pixel[3] = {7, 7, 7};
    HostImage image = {1, 1, 9, pixel};
    const int read_status = ReadXpmImage(path.c_str(), &image);
    FUZZ_CHECK(read_status == XpmFileInvalid || read_status == XpmNoMemory);
    FUZZ_CHECK(pixel[0] == 7 && pixel[1] == 7 && pixel[2] == 7 && image.ncolors == 9);
    return 0;
}
