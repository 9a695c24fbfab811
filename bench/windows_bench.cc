// SPDX-License-Identifier: MIT
// The paired benchmarks of bench/xpm_bench for the Windows build, run under
// Wine by bench/run-bench-windows: the full read, alone and after the header
// query as a host opens a file, against the Windows libXpm's parse, the write against its floor, libXpm's
// writer and the same conversion written without the save's folder, check and move, the save over an existing
// file against the save of a new one. Google Benchmark is not built for this toolchain (its win32 thread
// model has no std::thread or std::mutex, which the library needs), so this program repeats the paired loop
// itself and writes its results in the same JSON form, which bench/ratios reads.
//
//   windows_bench --images=DIR --tmpdir=DIR --out=FILE.json [--heap=default|open|busy]
//                 [--open=FILE.xpm] [--repetitions=N] [--min-time=SECONDS] [--filter=REGEX]
//
// One repetition runs the parts of a benchmark in rotating order until the
// first part has taken min-time (at least once); a warm-up repetition comes
// first and is not reported. --filter keeps the benchmarks whose name
// (read/IMAGE, write/IMAGE, replace/IMAGE) it matches anywhere.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "bench_images.h"
#include "heap_state.h"
#include "libxpm.h"
#include "paired_parts.h"
#include "plugin/plugin.h"
#include "write/write_conversion.h"
#include "write_floor.h"
#include "xpmplugin.h"

namespace {

struct Options {
    std::string images, tmp, out, heap = "default", open, filter;
    int repetitions = 5;
    double min_time = 0.1;
};

// One repetition's mean seconds per call of each part.
typedef std::vector<double> Repetition;

// Runs parts for options.repetitions repetitions after a warm-up; empty,
// with a message, when a part fails.
std::vector<Repetition> Repeat(const std::vector<Part> &parts, const Options &options,
                               const std::string &name) {
    std::vector<Repetition> results;
    std::vector<double> once(parts.size()), sum(parts.size());
    std::vector<long> faults(parts.size());
    size_t turn = 0;
    for (int rep = -1; rep < options.repetitions; ++rep) {
        sum.assign(parts.size(), 0.0);
        size_t iterations = 0;
        do {
            int failed = RunPartsOnce(parts, turn++, once.data(), faults.data());
            if (failed >= 0) {
                fprintf(stderr, "windows_bench: %s: %s failed\n", name.c_str(), parts[failed].name.c_str());
                return std::vector<Repetition>();
            }
            for (size_t i = 0; i < parts.size(); ++i) sum[i] += once[i];
            ++iterations;
        } while (sum[0] < options.min_time);
        if (rep < 0) continue;
        Repetition mean(parts.size());
        for (size_t i = 0; i < parts.size(); ++i) mean[i] = sum[i] / (double)iterations;
        results.push_back(mean);
    }
    return results;
}

// The JSON records of one benchmark, one per repetition, as Google
// Benchmark writes them with manual time: real_time in milliseconds for the
// first part, every other part as a counter of its name in seconds.
void AddRecords(std::string *json, const std::string &name, const std::vector<Part> &parts,
                const std::vector<Repetition> &results, uint32_t pixels, uint32_t colors) {
    char buffer[256];
    for (size_t rep = 0; rep < results.size(); ++rep) {
        if (!json->empty()) *json += ",\n";
        snprintf(buffer, sizeof buffer,
                 "    {\"name\": \"%s/manual_time\", \"run_name\": \"%s/manual_time\", "
                 "\"run_type\": \"iteration\", \"repetitions\": %zu, \"repetition_index\": %zu, "
                 "\"real_time\": %.9g, \"time_unit\": \"ms\", \"pixels\": %u, \"colors\": %u",
                 name.c_str(), name.c_str(), results.size(), rep, results[rep][0] * 1e3, pixels, colors);
        *json += buffer;
        for (size_t i = 1; i < parts.size(); ++i) {
            snprintf(buffer, sizeof buffer, ", \"%s\": %.9g", parts[i].name.c_str(), results[rep][i]);
            *json += buffer;
        }
        *json += "}";
    }
}

bool Wanted(const Options &options, const std::string &name) {
    return options.filter.empty() || std::regex_search(name, std::regex(options.filter));
}

// The three benchmarks of one image, appended to json; false when one fails.
bool BenchImage(const Options &options, const std::string &image, std::string *json) {
    const std::string xpm = options.images + "/" + image + ".xpm";
    const std::string out = options.tmp + "/out-" + image + ".xpm";
    const char *path = out.c_str();
    if (Wanted(options, "read/" + image)) {
        HostImage host = {0, 0, 0, nullptr};
        if (ReadXpmImage(xpm.c_str(), &host) != XpmSuccess) {
            fprintf(stderr, "windows_bench: cannot query %s\n", xpm.c_str());
            return false;
        }
        std::vector<unsigned char> buffer((size_t)host.width * host.height * 3);
        host.pixels = buffer.data();
        // "load": what a host does to open a file, the header query and then
        // the full read.
        std::vector<Part> parts = {
            {"read", [&] { return ReadXpmImage(xpm.c_str(), &host); }, nullptr},
            {"load",
             [&] {
                 HostImage query = {0, 0, 0, nullptr};
                 int status = ReadXpmImage(xpm.c_str(), &query);
                 return status == XpmSuccess ? ReadXpmImage(xpm.c_str(), &host) : status;
             },
             nullptr},
            {"parse",
             [&] {
                 XpmImage parsed;
                 memset(&parsed, 0, sizeof parsed);
                 int status = XpmReadFileToXpmImage(xpm.c_str(), &parsed, nullptr);
                 if (status == XpmSuccess) XpmFreeXpmImage(&parsed);
                 return status;
             },
             nullptr},
        };
        std::vector<Repetition> results = Repeat(parts, options, "read/" + image);
        if (results.empty()) return false;
        AddRecords(json, "read/" + image, parts, results, host.width * host.height, host.ncolors);
    }
    const bool write = Wanted(options, "write/" + image), replace = Wanted(options, "replace/" + image);
    if (!write && !replace) return true;
    BgrImage pixels;
    const std::string ppm = options.images + "/" + image + ".ppm";
    if (!ReadPpmAsBgr(ppm, &pixels)) {
        fprintf(stderr, "windows_bench: cannot read %s\n", ppm.c_str());
        return false;
    }
    HostImage host = {pixels.width, pixels.height, 0, pixels.pixels.data()};
    const uint32_t count = pixels.width * pixels.height;
    auto remove = [path] { unlink(path); };
    unlink(path);
    if (write) {
        FormatCopy copy;
        if (!CopyModuleFormat(pixels.width, pixels.height, pixels.pixels.data(), &copy)) {
            fprintf(stderr, "windows_bench: cannot build the XpmImage of %s\n", ppm.c_str());
            return false;
        }
        XpmImage view = FormatView(&copy);
        // "convert": the write without the save around libXpm's writer (no
        // private folder, check or move), which shows what the file system
        // adds to a save on its own.
        std::vector<Part> parts = {
            {"write", [&] { return WriteXpmImage(path, &host); }, remove},
            {"floor", [&] { return WriteFloor(copy, path); }, remove},
            {"writer", [&] { return XpmWriteFileFromXpmImage(path, &view, nullptr); }, remove},
            {"convert",
             [&] {
                 XpmImage built;
                 memset(&built, 0, sizeof built);
                 int status =
                     BuildXpmImageFromPixels(pixels.width, pixels.height, pixels.pixels.data(), &built);
                 if (status == XpmSuccess) status = XpmWriteFileFromXpmImage(path, &built, nullptr);
                 XpmFreeXpmImage(&built);
                 return status;
             },
             remove},
        };
        std::vector<Repetition> results = Repeat(parts, options, "write/" + image);
        if (results.empty()) return false;
        AddRecords(json, "write/" + image, parts, results, count, copy.ncolors);
    }
    if (replace) {
        const std::string replaced = out + ".old.xpm";
        if (WriteXpmImage(replaced.c_str(), &host) != XpmSuccess) {
            fprintf(stderr, "windows_bench: cannot save %s\n", replaced.c_str());
            return false;
        }
        std::vector<Part> parts = {
            {"replace", [&] { return WriteXpmImage(replaced.c_str(), &host); }, nullptr},
            {"new", [&] { return WriteXpmImage(path, &host); }, remove},
        };
        std::vector<Repetition> results = Repeat(parts, options, "replace/" + image);
        unlink(replaced.c_str());
        if (results.empty()) return false;
        AddRecords(json, "replace/" + image, parts, results, count, 0);
    }
    return true;
}

bool Argument(const char *arg, const char *prefix, std::string *value) {
    size_t n = strlen(prefix);
    if (strncmp(arg, prefix, n) != 0) return false;
    *value = arg + n;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    std::string number;
    for (int i = 1; i < argc; ++i) {
        if (Argument(argv[i], "--images=", &options.images) || Argument(argv[i], "--tmpdir=", &options.tmp) ||
            Argument(argv[i], "--out=", &options.out) || Argument(argv[i], "--heap=", &options.heap) ||
            Argument(argv[i], "--open=", &options.open) || Argument(argv[i], "--filter=", &options.filter)) {
            continue;
        }
        if (Argument(argv[i], "--repetitions=", &number)) {
            options.repetitions = atoi(number.c_str());
        } else if (Argument(argv[i], "--min-time=", &number)) {
            options.min_time = atof(number.c_str());
        } else {
            fprintf(stderr, "windows_bench: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (options.images.empty() || options.tmp.empty() || options.out.empty() || options.repetitions < 1) {
        fprintf(stderr,
                "usage: windows_bench --images=DIR --tmpdir=DIR --out=FILE.json [--heap=default|open|busy]\n"
                "                     [--open=FILE.xpm] [--repetitions=N] [--min-time=S] [--filter=REGEX]\n");
        return 2;
    }
    if (options.open.empty()) {
        options.open = options.images + (options.heap == "busy" ? "/photo355k-open.xpm" : "/photo200k.xpm");
    }
    if (!SetUpHeap(options.heap, options.open)) return 1;
    std::string json;
    for (const char *image : {"icon64", "regions64", "colors5000", "photo200k", "photo355k", "distinct512",
                              "twocolor4096", "names", "col-1048576"}) {
        if (!BenchImage(options, image, &json)) return 1;
        fprintf(stderr, "windows_bench: %s done\n", image);
    }
    FILE *file = fopen(options.out.c_str(), "w");
    if (!file) {
        fprintf(stderr, "windows_bench: cannot write %s\n", options.out.c_str());
        return 1;
    }
    fprintf(file,
            "{\n  \"context\": {\"heap\": \"%s\", \"platform\": \"windows\", \"host_name\": \"wine\", "
            "\"repetitions\": %d%s%s%s},\n  \"benchmarks\": [\n%s\n  ]\n}\n",
            options.heap.c_str(), options.repetitions,
            options.heap == "default" ? "" : ", \"open_image\": \"",
            options.heap == "default" ? "" : options.open.c_str(), options.heap == "default" ? "" : "\"",
            json.c_str());
    return fclose(file) == 0 ? 0 : 1;
}
