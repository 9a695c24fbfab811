// SPDX-License-Identifier: MIT
// Compressed files as a host sees them, through the module loaded with
// dlopen: an icon saved as .gz and .Z against the same icon saved plain,
// and the full read of a 4096 x 4096 image from .gz and .Z against the
// plain read plus the time of the decompression alone (zlib's inflate for
// .gz, the module's own LZW decoder for .Z, which has no other library to
// stand against). Every case and its reference run in the same loop, so the
// ratios (the counters *_ratio) hold while the machine's speed drifts.
//   build-bench/bench/compressed_bench --benchmark_repetitions=5
//   XPM_BENCH_DIR=/var/tmp build-bench/bench/compressed_bench   (on a disk)
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "codec/decompression.h"
#include "files/files.h"
#include "libxpm.h"
#include "xpmplugin.h"

namespace {

typedef int (*ReadFunction)(const char *, HostImage *);
typedef int (*WriteFunction)(const char *, const HostImage *);

struct Module {
    ReadFunction read;
    WriteFunction write;
};

Module LoadModule() {
    static Module module = {nullptr, nullptr};
    if (!module.read) {
        void *handle = dlopen(XPMPLUGIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            module.read = (ReadFunction)dlsym(handle, "ReadXpm");
            module.write = (WriteFunction)dlsym(handle, "WriteXpm");
        }
    }
    return module;
}

double Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// XPM_BENCH_DIR chooses the folder (a disk's, say); /dev/shm by default.
std::string ScratchPath(const std::string &name) {
    const char *dir = getenv("XPM_BENCH_DIR");
    if (!dir)
        dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    return std::string(dir) + "/xpm-compressed-bench-" + std::to_string(getpid()) + "-" + name;
}

// width x height pixels in about ncolors colours, in runs and bands.
std::vector<unsigned char> Pixels(uint32_t width, uint32_t height, uint32_t ncolors) {
    std::vector<unsigned char> bgr((size_t)width * height * 3);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint32_t c = ((x / 7) * 31 + (y / 5) * 17 + (x * y / 97)) % ncolors;
            uint32_t v = (c * 2654435761u) & 0xffffff;
            unsigned char *p = &bgr[3 * ((size_t)y * width + x)];
            p[0] = (unsigned char)v;
            p[1] = (unsigned char)(v >> 8);
            p[2] = (unsigned char)(v >> 16);
        }
    }
    return bgr;
}

// An icon (samples/icon.xpm) saved over its old file, plain, .gz and .Z in
// turn; the mean of each, and the two ratios. new_file: each save makes a
// new file instead (the old one removed outside the timing). The files go
// to /dev/shm where there is one: with no disk to wait for, the extra work
// of compressing weighs most there.
void IconSave(benchmark::State &state, bool new_file) {
    const Module module = LoadModule();
    if (!module.write) {
        state.SkipWithError("cannot load the module");
        return;
    }
    // The samples' icon, as a host holds it after reading it.
    const std::string sample = std::string(XPMPLUGIN_SOURCE_DIR) + "/samples/icon.xpm";
    HostImage icon = {0, 0, 0, nullptr};
    if (module.read(sample.c_str(), &icon) != XpmSuccess) {
        state.SkipWithError("cannot read samples/icon.xpm");
        return;
    }
    std::vector<unsigned char> pixels((size_t)icon.width * icon.height * 3);
    icon.pixels = pixels.data();
    if (module.read(sample.c_str(), &icon) != XpmSuccess) {
        state.SkipWithError("cannot read samples/icon.xpm");
        return;
    }
    const std::string names[3] = {ScratchPath("icon.xpm"), ScratchPath("icon.xpm.gz"),
                                  ScratchPath("icon.xpm.Z")};
    double total[3] = {0, 0, 0};
    for (auto _ : state) {
        for (int k = 0; k < 3; k++) {
            if (new_file) unlink(names[k].c_str());
            const double start = Now();
            if (module.write(names[k].c_str(), &icon) != XpmSuccess) state.SkipWithError("save failed");
            total[k] += Now() - start;
        }
    }
    for (const std::string &name : names) unlink(name.c_str());
    const double n = (double)state.iterations();
    state.counters["plain_us"] = total[0] / n * 1e6;
    state.counters["gz_us"] = total[1] / n * 1e6;
    state.counters["Z_us"] = total[2] / n * 1e6;
    state.counters["gz_ratio"] = total[1] / total[0];
    state.counters["Z_ratio"] = total[2] / total[0];
}

void BM_IconSaveOverOldFile(benchmark::State &state) {
    IconSave(state, false);
}
void BM_IconSaveNewFile(benchmark::State &state) {
    IconSave(state, true);
}

// zlib's inflate of the whole file, the output thrown away.
double InflateTime(const std::string &path, std::vector<unsigned char> *in, std::vector<unsigned char> *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return -1;
    in->resize(64u << 20);
    size_t n = fread(in->data(), 1, in->size(), f);
    fclose(f);
    const double start = Now();
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return -1;
    z.next_in = in->data();
    z.avail_in = (uInt)n;
    int rc;
    do {
        z.next_out = out->data();
        z.avail_out = (uInt)out->size();
        rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? Now() - start : -1;
}

// The module's LZW decoder over the whole file, the output thrown away.
double LzwTime(const std::string &path, std::vector<unsigned char> *out) {
    int fd = OpenFileForReading(path.c_str());
    Decompression *d = nullptr;
    if (fd < 0 || StartDecompression(fd, &d) != XpmSuccess) return -1;
    const double start = Now();
    int failure = 0;
    long n;
    while ((n = Decompress(d, out->data(), out->size(), &failure)) > 0) {
    }
    const double elapsed = Now() - start;
    EndDecompression(d);
    return n == 0 ? elapsed : -1;
}

void BM_LargeRead(benchmark::State &state) {
    const Module module = LoadModule();
    if (!module.write) {
        state.SkipWithError("cannot load the module");
        return;
    }
    const uint32_t side = 4096;
    std::vector<unsigned char> pixels = Pixels(side, side, 5000);
    HostImage image = {side, side, 0, pixels.data()};
    const std::string names[3] = {ScratchPath("large.xpm"), ScratchPath("large.xpm.gz"),
                                  ScratchPath("large.xpm.Z")};
    for (const std::string &name : names) {
        if (module.write(name.c_str(), &image) != XpmSuccess) {
            state.SkipWithError("save failed");
            return;
        }
    }
    std::vector<unsigned char> back(pixels.size()), in, out(1u << 20);
    double read[3] = {0, 0, 0}, inflate = 0, lzw = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; k++) {
            HostImage record = {side, side, 0, back.data()};
            const double start = Now();
            if (module.read(names[k].c_str(), &record) != XpmSuccess) state.SkipWithError("read failed");
            read[k] += Now() - start;
        }
        inflate += InflateTime(names[1], &in, &out);
        lzw += LzwTime(names[2], &out);
    }
    for (const std::string &name : names) unlink(name.c_str());
    const double n = (double)state.iterations();
    state.counters["plain_ms"] = read[0] / n * 1e3;
    state.counters["gz_ms"] = read[1] / n * 1e3;
    state.counters["Z_ms"] = read[2] / n * 1e3;
    state.counters["inflate_ms"] = inflate / n * 1e3;
    state.counters["lzw_decode_ms"] = lzw / n * 1e3;
    state.counters["gz_ratio"] = read[1] / (read[0] + inflate);
    state.counters["Z_ratio"] = read[2] / (read[0] + lzw);
}

BENCHMARK(BM_IconSaveOverOldFile)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_IconSaveNewFile)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_LargeRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
