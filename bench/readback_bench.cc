// SPDX-License-Identifier: MIT
// Read-back of files the module wrote, across its characters-per-pixel
// boundaries (92, 8,464, 65,536, 2,097,152 colours): the full read must stay
// linear in the number of colours, which is why the module changes to 4 and
// 5 characters per pixel well before 3 and 4 would run out of codes.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "query/query.h"

namespace {

const uint32_t kSide = 2048;

// 2048 x 2048 pixels taking exactly ncolors colours; multiplying by an odd
// constant modulo 2^24 keeps the colours distinct.
std::vector<unsigned char> Pixels(uint32_t ncolors) {
    std::vector<unsigned char> bgr((size_t)kSide * kSide * 3);
    for (size_t k = 0; k < (size_t)kSide * kSide; k++) {
        uint32_t v = (uint32_t)((k % ncolors) * 2654435761u) & 0xffffffu;
        bgr[3 * k] = (unsigned char)(v >> 16);
        bgr[3 * k + 1] = (unsigned char)(v >> 8);
        bgr[3 * k + 2] = (unsigned char)v;
    }
    return bgr;
}

std::string TempPath(uint32_t ncolors) {
    const char *dir =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    return std::string(dir) + "/xpm-readback-" + std::to_string(getpid()) + "-" + std::to_string(ncolors) +
           ".xpm";
}

void BM_ReadBack(benchmark::State &state) {
    const uint32_t ncolors = (uint32_t)state.range(0);
    std::string path = TempPath(ncolors);
    {
        std::vector<unsigned char> bgr = Pixels(ncolors);
        HostImage out = {kSide, kSide, 0, bgr.data()};
        if (WriteXpmImage(path.c_str(), &out) != XpmSuccess) {
            state.SkipWithError("write failed");
            return;
        }
    }
    XpmHeaderValues values;
    if (ReadXpmHeaderValues(path.c_str(), &values) != XpmSuccess || values.ncolors != ncolors) {
        state.SkipWithError("header query disagrees");
        unlink(path.c_str());
        return;
    }
    std::vector<unsigned char> back((size_t)kSide * kSide * 3);
    for (auto _ : state) {
        HostImage in = {kSide, kSide, 0, back.data()};
        if (ReadXpmImage(path.c_str(), &in) != XpmSuccess) state.SkipWithError("read failed");
    }
    unlink(path.c_str());
    state.counters["cpp"] = values.cpp;
    state.counters["time_per_colour"] = benchmark::Counter(
        (double)ncolors, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ReadBack)
    ->Arg(92)
    ->Arg(93)
    ->Arg(8464)
    ->Arg(8465)
    ->Arg(65536)
    ->Arg(65537)
    ->Arg(262144)
    ->Arg(2097152)
    ->Arg(2097153)
    ->Arg(4194304)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
