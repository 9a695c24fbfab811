// SPDX-License-Identifier: MIT
// One operation per process, for callgrind profiles (xpm_probe) and for the
// heap figures of the memory targets (xpm_memory, the same program with the
// counting allocator of heap_count.c linked in).
//
//   xpm_probe query FILE.xpm        header query
//   xpm_probe read FILE.xpm         header query, host buffer, full read
//   xpm_probe parse FILE.xpm        libXpm's XpmReadFileToXpmImage alone
//   xpm_probe write IN OUT.xpm      WriteXpm of IN's pixels
//   xpm_probe libxpm-write IN OUT.xpm
//                                   the module builds the XpmImage, then
//                                   libXpm's XpmWriteFileFromXpmImage alone
//   xpm_probe floor IN OUT.xpm      the write's floor on the module's
//                                   XpmImage of IN (write_floor.h)
//   xpm_memory read FILE.xpm        heap figures of the full read
//   xpm_memory write IN OUT.xpm     heap figures of the write
//
// IN is a binary PPM, or an image drawn in memory: draw:allrgb (4096 x 4096,
// every colour once), draw:cycle:SIZE:N, draw:regions:SIZE.
// Each command prints one line with its wall time (and heap figures).
// Before the command, --heap=default|open|mallopt [--open=FILE.xpm] puts
// the heap into one of the states of heap_state.h ("open" needs --open).
#include <X11/xpm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "bench_images.h"
#include "heap_state.h"
#include "plugin/plugin.h"
#include "write/write_conversion.h"
#include "write_floor.h"
#include "xpmplugin.h"

#ifdef XPM_PROBE_HEAP
#include <malloc.h>

#include "heap_count.h"
#endif

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

bool LoadPixels(const std::string &in, BgrImage *image) {
    if (in == "draw:allrgb") {
        *image = DrawAllColors();
        return true;
    }
    unsigned size = 0, n = 0;
    if (sscanf(in.c_str(), "draw:cycle:%u:%u", &size, &n) == 2 && size > 0 && n > 0) {
        *image = DrawColorCycle(size, n);
        return true;
    }
    if (sscanf(in.c_str(), "draw:regions:%u", &size) == 1 && size >= 8) {
        *image = DrawRegions(size);
        return true;
    }
    return ReadPpmAsBgr(in, image);
}

int Usage() {
    fprintf(stderr,
            "usage: xpm_probe query|read|parse FILE.xpm\n"
            "       xpm_probe write|libxpm-write|floor IN.ppm|draw:... OUT.xpm\n"
            "       (each after [--heap=default|open|mallopt] [--open=FILE.xpm])\n");
    return 2;
}

int Query(const char *path) {
    HostImage image = {0, 0, 0, nullptr};
    double t = Now();
    int status = ReadXpmImage(path, &image);
    printf("query %s: status %d, %ux%u, %u colours, %.6f s\n", path, status, image.width, image.height,
           image.ncolors, Now() - t);
    return status == XpmSuccess ? 0 : 1;
}

int Parse(const char *path) {
    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    double t = Now();
    int status = XpmReadFileToXpmImage(path, &xpm, nullptr);
    XpmFreeXpmImage(&xpm);
    printf("parse %s: status %d, %.6f s\n", path, status, Now() - t);
    return status == XpmSuccess ? 0 : 1;
}

#ifndef XPM_PROBE_HEAP

int Read(const char *path) {
    HostImage image = {0, 0, 0, nullptr};
    double t = Now();
    int status = ReadXpmImage(path, &image);
    if (status != XpmSuccess) return 1;
    unsigned char *buffer = (unsigned char *)malloc((size_t)image.width * image.height * 3 + 1);
    if (!buffer) return 1;
    image.pixels = buffer;
    status = ReadXpmImage(path, &image);
    printf("read %s: status %d, %.6f s\n", path, status, Now() - t);
    free(buffer);
    return status == XpmSuccess ? 0 : 1;
}

// The module's XpmImage of pixels as a FormatCopy. The write and its floor
// both make it before they are timed, so that both run in a heap with the
// same history.
bool PrepareCopy(const BgrImage &pixels, FormatCopy *copy) {
    return CopyModuleFormat(pixels.width, pixels.height, pixels.pixels.data(), copy);
}

int Write(const char *in, const char *out) {
    BgrImage pixels;
    FormatCopy copy;
    if (!LoadPixels(in, &pixels) || !PrepareCopy(pixels, &copy)) return 1;
    HostImage image = {pixels.width, pixels.height, 0, pixels.pixels.data()};
    double t = Now();
    int status = WriteXpmImage(out, &image);
    printf("write %s: status %d, %.6f s\n", in, status, Now() - t);
    return status == XpmSuccess ? 0 : 1;
}

int Floor(const char *in, const char *out) {
    BgrImage pixels;
    FormatCopy copy;
    if (!LoadPixels(in, &pixels) || !PrepareCopy(pixels, &copy)) return 1;
    double t = Now();
    int status = WriteFloor(copy, out);
    printf("floor %s: status %d, %u colours, %.6f s\n", in, status, copy.ncolors, Now() - t);
    return status == XpmSuccess ? 0 : 1;
}

int LibXpmWrite(const char *in, const char *out) {
    BgrImage pixels;
    if (!LoadPixels(in, &pixels)) return 1;
    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    if (BuildXpmImageFromPixels(pixels.width, pixels.height, pixels.pixels.data(), &xpm) != XpmSuccess) {
        return 1;
    }
    double t = Now();
    int status = XpmWriteFileFromXpmImage(out, &xpm, nullptr);
    printf("libxpm-write %s: status %d, %u colours, %.6f s\n", in, status, xpm.ncolors, Now() - t);
    XpmFreeXpmImage(&xpm);
    return status == XpmSuccess ? 0 : 1;
}

#else

const size_t kMiB = 1024 * 1024;

// The full read's heap against host buffer + XpmImage + 1 MiB, and what it
// needs beyond what libXpm's parse needs on its own.
int Read(const char *path) {
    HostImage image = {0, 0, 0, nullptr};
    if (ReadXpmImage(path, &image) != XpmSuccess) return 1;

    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    size_t before = HeapInUse();
    HeapResetPeak();
    if (XpmReadFileToXpmImage(path, &xpm, nullptr) != XpmSuccess) return 1;
    size_t xpmimage = HeapInUse() - before;
    size_t parse_peak = HeapPeak() - before;
    XpmFreeXpmImage(&xpm);

    size_t base = HeapInUse();
    HeapResetPeak();
    size_t buffer_bytes = (size_t)image.width * image.height * 3;
    unsigned char *host = (unsigned char *)malloc(buffer_bytes);
    if (!host) return 1;
    size_t buffer = HeapInUse() - base;
    image.pixels = host;
    int status = ReadXpmImage(path, &image);
    size_t read_peak = HeapPeak() - base;
    free(host);
    if (status != XpmSuccess) return 1;
    size_t budget = buffer + xpmimage + kMiB;
    // libXpm's parse may need more than the XpmImage it returns (its code
    // hash for 3 or more characters per pixel): the budget cannot be below it.
    size_t floor = buffer + (parse_peak > xpmimage ? parse_peak : xpmimage);
    printf(
        "memory read %s: pixels %zu, colours %u, buffer %zu, xpmimage %zu, "
        "libxpm_parse_peak %zu, read_peak %zu, budget %zu, %s, beyond_libxpm %lld\n",
        path, (size_t)image.width * image.height, image.ncolors, buffer, xpmimage, parse_peak, read_peak,
        budget,
        read_peak <= budget         ? "within"
        : read_peak <= floor + kMiB ? "libxpm-parse"
                                    : "OVER",
        (long long)read_peak - (long long)floor);
    return 0;
}

// The colour index of a write, measured: the most the colour collection of
// the pixels holds beyond its index array (the lookup index and the colours,
// two blocks of them while one grows into the next).
size_t ColorIndexBytes(const BgrImage &pixels) {
    size_t base = HeapInUse();
    HeapResetPeak();
    ColorCollection collection;
    if (CollectColors(pixels.width, pixels.height, pixels.pixels.data(), &collection) != XpmSuccess) return 0;
    size_t indices = malloc_usable_size(collection.indices) + 8;
    size_t peak = HeapPeak() - base;
    ReleaseColorCollection(&collection);
    return peak > indices ? peak - indices : 0;
}

// The write's heap against XpmImage + colour index + 1 MiB (the host's
// pixels are not counted: they exist before the call).
int Write(const char *in, const char *out) {
    BgrImage pixels;
    if (!LoadPixels(in, &pixels)) return 1;
    HostImage image = {pixels.width, pixels.height, 0, pixels.pixels.data()};

    XpmImage xpm;
    memset(&xpm, 0, sizeof xpm);
    size_t base = HeapInUse();
    HeapResetPeak();
    if (BuildXpmImageFromPixels(pixels.width, pixels.height, pixels.pixels.data(), &xpm) != XpmSuccess) {
        return 1;
    }
    size_t xpmimage = HeapInUse() - base;
    size_t build_peak = HeapPeak() - base;
    size_t before_writer = HeapInUse();
    HeapResetPeak();
    if (XpmWriteFileFromXpmImage(out, &xpm, nullptr) != XpmSuccess) return 1;
    size_t writer_peak = HeapPeak() - before_writer;
    uint32_t ncolors = xpm.ncolors;
    XpmFreeXpmImage(&xpm);

    base = HeapInUse();
    HeapResetPeak();
    int status = WriteXpmImage(out, &image);
    size_t write_peak = HeapPeak() - base;
    if (status != XpmSuccess) return 1;
    size_t index = ColorIndexBytes(pixels);
    size_t budget = xpmimage + index + kMiB;
    printf(
        "memory write %s: pixels %zu, colours %u, xpmimage %zu, colour_index %zu, "
        "build_peak %zu, libxpm_writer_peak %zu, write_peak %zu, budget %zu, %s, "
        "beyond_budget %lld\n",
        in, (size_t)pixels.width * pixels.height, ncolors, xpmimage, index, build_peak, writer_peak,
        write_peak, budget, write_peak <= budget ? "within" : "OVER",
        (long long)write_peak - (long long)budget);
    return 0;
}

#endif

}  // namespace

int main(int argc, char **argv) {
    std::string heap = "default", open_file;
    int first = 1;
    for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
        if (strncmp(argv[first], "--heap=", 7) == 0) {
            heap = argv[first] + 7;
        } else if (strncmp(argv[first], "--open=", 7) == 0) {
            open_file = argv[first] + 7;
        } else {
            return Usage();
        }
    }
    if (!SetUpHeap(heap, open_file)) return 2;
    argc -= first - 1;
    argv += first - 1;
    if (argc < 3) return Usage();
    std::string command = argv[1];
    if (command == "query" && argc == 3) return Query(argv[2]);
    if (command == "read" && argc == 3) return Read(argv[2]);
    if (command == "parse" && argc == 3) return Parse(argv[2]);
    if (command == "write" && argc == 4) return Write(argv[2], argv[3]);
#ifndef XPM_PROBE_HEAP
    if (command == "libxpm-write" && argc == 4) return LibXpmWrite(argv[2], argv[3]);
    if (command == "floor" && argc == 4) return Floor(argv[2], argv[3]);
#endif
    return Usage();
}
