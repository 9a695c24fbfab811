// SPDX-License-Identifier: MIT
// Times the module's entry points beside libXpm alone on the same files and
// the same XpmImage, and the module's conversion steps in isolation, in one
// heap state per process.
//
//   xpm_bench [--images=DIR] [--tmpdir=DIR] [--heap=default|open|busy|mallopt]
//             [--open=FILE.xpm] [Google Benchmark flags]
//
// DIR defaults to XPMPLUGIN_BENCH_IMAGES or <build>/bench/images; missing
// images are generated there by bench/make-images. --heap picks the heap the
// benchmarks run in (heap_state.h): "default", glibc's allocator as a host
// has it; "open", the same with FILE (default DIR/photo200k.xpm) parsed by
// libXpm and held open; "busy", the same with a larger image open (default
// DIR/photo355k-open.xpm, 355,556 colours); "mallopt", never trimmed and
// never mapped. The steps in isolation and the sweep images below a million
// colours run in the default heap only. Every
// write goes to a file that does not exist yet. bench/ratios turns the JSON
// output (--benchmark_out=F --benchmark_out_format=json) into the tables.
#include <X11/xpm.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "heap_state.h"
#include "paired_parts.h"
#include "plugin/plugin.h"
#include "read/read_conversion.h"
#include "write/write_conversion.h"
#include "write_floor.h"
#include "xpmplugin.h"

namespace {

std::string g_images;
std::string g_tmp;

// Everything a benchmark of one image needs, made on first use so that a
// filtered run prepares only what it times.
struct ImageCase {
    std::string name;
    std::string xpm;  // empty: no file (an in-memory sweep image)
    std::string out;  // where writes go
    // Drawing of the pixels for an in-memory image; null: read the PPM.
    BgrImage (*draw)(uint32_t, uint32_t) = nullptr;
    uint32_t draw_size = 0, draw_colors = 0;

    bool parsed_ready = false;
    XpmImage parsed;  // libXpm's parse of xpm
    bool pixels_ready = false;
    BgrImage pixels;  // the host's pixels for a write
    bool copy_ready = false;
    FormatCopy copy;  // the content of the module's XpmImage of pixels
    // The next turn of each paired benchmark of the case, by its first
    // part's name: kept from one run of the benchmark to the next.
    std::map<std::string, size_t> turns;
};

std::vector<std::unique_ptr<ImageCase>> g_cases;

void Fail(benchmark::State &state, const std::string &what) {
    state.SkipWithError(what.c_str());
}

const XpmImage *Parsed(ImageCase *c) {
    if (!c->parsed_ready) {
        memset(&c->parsed, 0, sizeof c->parsed);
        if (XpmReadFileToXpmImage(c->xpm.c_str(), &c->parsed, nullptr) != XpmSuccess) {
            return nullptr;
        }
        c->parsed_ready = true;
    }
    return &c->parsed;
}

const BgrImage *Pixels(ImageCase *c) {
    if (!c->pixels_ready) {
        if (c->draw) {
            c->pixels = c->draw(c->draw_size, c->draw_colors);
        } else {
            std::string ppm = c->xpm.substr(0, c->xpm.size() - 4) + ".ppm";
            if (!ReadPpmAsBgr(ppm, &c->pixels)) return nullptr;
        }
        c->pixels_ready = true;
    }
    return &c->pixels;
}

// Frees what a case holds once its last benchmark has run, so that the big
// sweep images do not pile up.
void Release(ImageCase *c) {
    if (c->parsed_ready) XpmFreeXpmImage(&c->parsed);
    c->parsed_ready = c->copy_ready = false;
    c->pixels = BgrImage();
    c->copy = FormatCopy();
    c->pixels_ready = false;
}

// The module's XpmImage of the case's pixels as a FormatCopy.
FormatCopy *Copy(ImageCase *c) {
    if (!c->copy_ready) {
        const BgrImage *p = Pixels(c);
        if (!p || !CopyModuleFormat(p->width, p->height, p->pixels.data(), &c->copy)) return nullptr;
        c->copy_ready = true;
    }
    return &c->copy;
}

// Runs the parts of one of c's benchmarks once per iteration
// (RunPartsOnce). The benchmark's own (manual) time is the first part's;
// each other part's seconds per call become the counter of its name, and
// every part's minor page faults per call the counter faults or NAME_faults.
// The order goes on rotating from one repetition to the next (Google
// Benchmark runs the function anew for each), so that where a repetition is
// one iteration, as with the slowest images, each part still follows each
// other one. False on an error.
bool PairedLoop(benchmark::State &state, ImageCase *c, const std::vector<Part> &parts) {
    std::vector<double> seconds(parts.size(), 0.0), once(parts.size(), 0.0);
    std::vector<long> faults(parts.size(), 0), faults_once(parts.size(), 0);
    size_t &turn = c->turns[parts[0].name];
    for (auto _ : state) {
        int failed = RunPartsOnce(parts, turn++, once.data(), faults_once.data());
        if (failed >= 0) {
            Fail(state, parts[failed].name);
            return false;
        }
        state.SetIterationTime(once[0]);
        for (size_t i = 0; i < parts.size(); ++i) {
            seconds[i] += once[i];
            faults[i] += faults_once[i];
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0)
            state.counters[parts[i].name] =
                benchmark::Counter(seconds[i], benchmark::Counter::kAvgIterations);
        state.counters[i == 0 ? "faults" : parts[i].name + "_faults"] =
            benchmark::Counter((double)faults[i], benchmark::Counter::kAvgIterations);
    }
    return true;
}

void SetSize(benchmark::State &state, uint32_t width, uint32_t height, uint32_t ncolors) {
    double pixels = (double)width * height;
    state.counters["pixels"] = pixels;
    state.counters["colors"] = ncolors;
    state.SetItemsProcessed(state.iterations() * (int64_t)pixels);
}

// --- reading ---

void Query(benchmark::State &state, ImageCase *c) {
    HostImage image = {0, 0, 0, nullptr};
    for (auto _ : state) {
        image.pixels = nullptr;
        if (ReadXpmImage(c->xpm.c_str(), &image) != XpmSuccess) return Fail(state, "query");
        benchmark::DoNotOptimize(image.ncolors);
    }
    SetSize(state, image.width, image.height, image.ncolors);
}

// The full read, paired with its floor, libXpm's parse and release of the
// same file (counter "parse").
void FullRead(benchmark::State &state, ImageCase *c) {
    HostImage image = {0, 0, 0, nullptr};
    if (ReadXpmImage(c->xpm.c_str(), &image) != XpmSuccess) return Fail(state, "query");
    std::vector<unsigned char> buffer((size_t)image.width * image.height * 3);
    image.pixels = buffer.data();
    const char *path = c->xpm.c_str();
    std::vector<Part> parts = {
        {"read", [&] { return ReadXpmImage(path, &image); }, nullptr},
        {"parse",
         [&] {
             XpmImage xpm;
             memset(&xpm, 0, sizeof xpm);
             int status = XpmReadFileToXpmImage(path, &xpm, nullptr);
             if (status == XpmSuccess) XpmFreeXpmImage(&xpm);
             return status;
         },
         nullptr},
    };
    if (!PairedLoop(state, c, parts)) return;
    SetSize(state, image.width, image.height, image.ncolors);
}

// The whole reading conversion: resolution, expansion and its table.
void BuildPixels(benchmark::State &state, ImageCase *c) {
    const XpmImage *p = Parsed(c);
    if (!p) return Fail(state, "parse");
    std::vector<unsigned char> buffer((size_t)p->width * p->height * 3);
    for (auto _ : state) {
        if (BuildPixelsFromXpmImage(p, buffer.data()) != XpmSuccess) return Fail(state, "build");
        benchmark::ClobberMemory();
    }
    SetSize(state, p->width, p->height, p->ncolors);
}

void Resolve(benchmark::State &state, ImageCase *c) {
    const XpmImage *p = Parsed(c);
    if (!p) return Fail(state, "parse");
    std::vector<PackedColor> resolved(p->ncolors);
    for (auto _ : state) {
        if (ResolveColors(p->colorTable, p->ncolors, resolved.data()) != XpmSuccess) {
            return Fail(state, "resolve");
        }
        benchmark::ClobberMemory();
    }
    SetSize(state, p->width, p->height, p->ncolors);
}

void Emit(benchmark::State &state, ImageCase *c) {
    const XpmImage *p = Parsed(c);
    if (!p) return Fail(state, "parse");
    std::vector<PackedColor> resolved(p->ncolors);
    if (ResolveColors(p->colorTable, p->ncolors, resolved.data()) != XpmSuccess) {
        return Fail(state, "resolve");
    }
    std::vector<PixelWord> words(p->ncolors);
    for (unsigned i = 0; i < p->ncolors; ++i) words[i] = PixelWordOf(resolved[i]);
    std::vector<unsigned char> buffer((size_t)p->width * p->height * 3);
    for (auto _ : state) {
        EmitPixels(p->width, p->height, p->data, words.data(), buffer.data());
        benchmark::ClobberMemory();
    }
    SetSize(state, p->width, p->height, p->ncolors);
}

// What moving the host's bytes costs at least: a copy of width * height * 3
// bytes out of libXpm's index array into the host's buffer.
void Memcpy(benchmark::State &state, ImageCase *c) {
    const XpmImage *p = Parsed(c);
    if (!p) return Fail(state, "parse");
    size_t bytes = (size_t)p->width * p->height * 3;
    std::vector<unsigned char> buffer(bytes);
    for (auto _ : state) {
        memcpy(buffer.data(), p->data, bytes);
        benchmark::ClobberMemory();
    }
    SetSize(state, p->width, p->height, p->ncolors);
}

// --- writing ---

// The write, paired with its floor (counter "floor": libXpm's writer plus
// what its XpmImage format demands, made afresh in this heap, write_floor.h)
// and with libXpm's writer alone on the same content (counter "writer").
// Every call writes into a file that does not exist yet, as a host saving a
// new file has none to replace: the file is removed with the clock stopped.
void Write(benchmark::State &state, ImageCase *c) {
    const BgrImage *p = Pixels(c);
    FormatCopy *copy = Copy(c);
    if (!p || !copy) return Fail(state, "pixels");
    HostImage image = {p->width, p->height, 0, const_cast<unsigned char *>(p->pixels.data())};
    XpmImage view = FormatView(copy);
    const char *path = c->out.c_str();
    unlink(path);
    auto remove = [path] { unlink(path); };
    std::vector<Part> parts = {
        {"write", [&] { return WriteXpmImage(path, &image); }, remove},
        {"floor", [&] { return WriteFloor(*copy, path); }, remove},
        {"writer", [&] { return XpmWriteFileFromXpmImage(path, &view, nullptr); }, remove},
    };
    if (!PairedLoop(state, c, parts)) return;
    SetSize(state, p->width, p->height, copy->ncolors);
}

// A save over an existing file with content, which is renamed over it with
// the new file and its folder synced to the disk, paired with the save of a
// new file (counter "new"): what keeping the old image safe costs.
void Replace(benchmark::State &state, ImageCase *c) {
    const BgrImage *p = Pixels(c);
    if (!p) return Fail(state, "pixels");
    HostImage image = {p->width, p->height, 0, const_cast<unsigned char *>(p->pixels.data())};
    const std::string replaced = c->out + ".old.xpm";
    const char *path = c->out.c_str();
    if (WriteXpmImage(replaced.c_str(), &image) != XpmSuccess) return Fail(state, "first save");
    unlink(path);
    std::vector<Part> parts = {
        {"replace", [&] { return WriteXpmImage(replaced.c_str(), &image); }, nullptr},
        {"new", [&] { return WriteXpmImage(path, &image); }, [path] { unlink(path); }},
    };
    if (!PairedLoop(state, c, parts)) return;
    unlink(replaced.c_str());
    SetSize(state, p->width, p->height, 0);
}

void Collect(benchmark::State &state, ImageCase *c) {
    const BgrImage *p = Pixels(c);
    if (!p) return Fail(state, "pixels");
    uint32_t count = 0;
    for (auto _ : state) {
        ColorCollection collection;
        if (CollectColors(p->width, p->height, p->pixels.data(), &collection) != XpmSuccess) {
            return Fail(state, "collect");
        }
        count = collection.count;
        ReleaseColorCollection(&collection);
    }
    SetSize(state, p->width, p->height, count);
}

// The case's pixels, collected once outside the timed loop; null (with the
// benchmark failed) when either cannot be had.
const BgrImage *CollectedPixels(benchmark::State &state, ImageCase *c, ColorCollection *collection) {
    const BgrImage *p = Pixels(c);
    if (!p) {
        Fail(state, "pixels");
        return nullptr;
    }
    if (CollectColors(p->width, p->height, p->pixels.data(), collection) != XpmSuccess) {
        Fail(state, "collect");
        return nullptr;
    }
    return p;
}

// Table construction with its release: both happen once per write.
void ColorTable(benchmark::State &state, ImageCase *c) {
    ColorCollection collection;
    const BgrImage *p = CollectedPixels(state, c, &collection);
    if (!p) return;
    uint32_t n = collection.count;
    unsigned int cpp = CharsPerPixelFor(n);
    for (auto _ : state) {
        XpmColor *table = (XpmColor *)calloc(n ? n : 1, sizeof(XpmColor));
        if (!table || BuildColorTable(table, n, collection.colors, cpp) != XpmSuccess) {
            ReleaseColorTable(table, n);
            ReleaseColorCollection(&collection);
            return Fail(state, "table");
        }
        ReleaseColorTable(table, n);
    }
    ReleaseColorCollection(&collection);
    SetSize(state, p->width, p->height, n);
}

// The whole writing conversion, with the release of what it built.
void BuildImage(benchmark::State &state, ImageCase *c) {
    const BgrImage *p = Pixels(c);
    if (!p) return Fail(state, "pixels");
    uint32_t n = 0;
    for (auto _ : state) {
        XpmImage xpm;
        memset(&xpm, 0, sizeof xpm);
        if (BuildXpmImageFromPixels(p->width, p->height, p->pixels.data(), &xpm) != XpmSuccess) {
            return Fail(state, "build");
        }
        n = xpm.ncolors;
        XpmFreeXpmImage(&xpm);
    }
    SetSize(state, p->width, p->height, n);
}

void Done(benchmark::State &state, ImageCase *c) {
    for (auto _ : state) {
    }
    Release(c);
}

// --- registration ---

typedef void (*CaseBenchmark)(benchmark::State &, ImageCase *);

benchmark::internal::Benchmark *Add(const std::string &name, CaseBenchmark fn, ImageCase *c) {
    return benchmark::RegisterBenchmark(name.c_str(), [fn, c](benchmark::State &s) { fn(s, c); })
        ->Unit(benchmark::kMillisecond);
}

ImageCase *NewCase(const std::string &name) {
    g_cases.emplace_back(new ImageCase);
    ImageCase *c = g_cases.back().get();
    c->name = name;
    c->out = g_tmp + "/out-" + name + ".xpm";
    return c;
}

// The module's calls against their floors on one file. The write and its
// floor come before anything that keeps a parsed or built XpmImage, whose
// small blocks would change the heap they run in; with steps, the reading
// and writing steps in isolation follow.
void RegisterFileImage(const std::string &name, bool steps) {
    ImageCase *c = NewCase(name);
    c->xpm = g_images + "/" + name + ".xpm";
    Add("query/" + name, Query, c)->Unit(benchmark::kMicrosecond);
    Add("read/" + name, FullRead, c)->UseManualTime();
    Add("write/" + name, Write, c)->UseManualTime();
    Add("replace/" + name, Replace, c)->UseManualTime();
    if (steps) {
        Add("build_pixels/" + name, BuildPixels, c);
        Add("resolve_colors/" + name, Resolve, c)->Unit(benchmark::kMicrosecond);
        Add("emit_pixels/" + name, Emit, c);
        Add("memcpy/" + name, Memcpy, c);
        Add("collect_colors/" + name, Collect, c);
        Add("color_table/" + name, ColorTable, c)->Unit(benchmark::kMicrosecond);
        Add("build_xpmimage/" + name, BuildImage, c);
    }
    Add("done/" + name, Done, c)->Iterations(1)->Repetitions(1);
}

BgrImage DrawRegionsCase(uint32_t size, uint32_t) {
    return DrawRegions(size);
}
BgrImage DrawCycleCase(uint32_t size, uint32_t ncolors) {
    return DrawColorCycle(size, ncolors);
}
BgrImage DrawAllCase(uint32_t, uint32_t) {
    return DrawAllColors();
}

// The write, its floor and libXpm's writer for an image drawn in memory,
// with the collection and the table in isolation when steps is set; slow
// ones run once per repetition, and as many repetitions as the run asks
// for: their single calls spread by a third on a shared machine.
void RegisterDrawnImage(const std::string &name, BgrImage (*draw)(uint32_t, uint32_t), uint32_t size,
                        uint32_t ncolors, bool once, bool steps) {
    ImageCase *c = NewCase(name);
    c->draw = draw;
    c->draw_size = size;
    c->draw_colors = ncolors;
    std::vector<benchmark::internal::Benchmark *> added = {Add("write/" + name, Write, c)->UseManualTime()};
    if (steps) {
        added.push_back(Add("collect_colors/" + name, Collect, c));
        added.push_back(Add("color_table/" + name, ColorTable, c));
    }
    if (once) {
        for (auto *b : added) b->Iterations(1);
    }
    Add("done/" + name, Done, c)->Iterations(1)->Repetitions(1);
}

// The header query on a 1 KB file and on a file of about 500 MB, both made
// in the temporary directory now.
bool RegisterQuerySizes() {
    ImageCase *small = NewCase("1KB");
    small->xpm = g_tmp + "/query-1KB.xpm";
    ImageCase *large = NewCase("500MB");
    large->xpm = g_tmp + "/query-500MB.xpm";
    // 30 x 30: 990 bytes of rows; 20000 x 25000: 500,075,000 bytes of rows.
    if (!WriteTwoColorXpm(small->xpm, 30, 30) || !WriteTwoColorXpm(large->xpm, 20000, 25000)) {
        fprintf(stderr, "xpm_bench: cannot write the query files in %s\n", g_tmp.c_str());
        return false;
    }
    Add("query/1KB", Query, small)->Unit(benchmark::kMicrosecond);
    Add("query/500MB", Query, large)->Unit(benchmark::kMicrosecond);
    return true;
}

void RemoveTemporaries() {
    std::string command = "rm -rf '" + g_tmp + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "xpm_bench: cannot remove %s\n", g_tmp.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    std::string images;
    const char *env_images = getenv("XPMPLUGIN_BENCH_IMAGES");
    if (env_images && *env_images) images = env_images;
    std::string tmp_parent;
    const char *env_tmp = getenv("TMPDIR");
    tmp_parent = env_tmp && *env_tmp ? env_tmp : "/tmp";
    std::string heap = "default", open_file;
    std::vector<char *> args;
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "--images=", 9) == 0) {
            images = argv[i] + 9;
        } else if (strncmp(argv[i], "--tmpdir=", 9) == 0) {
            tmp_parent = argv[i] + 9;
        } else if (strncmp(argv[i], "--heap=", 7) == 0) {
            heap = argv[i] + 7;
        } else if (strncmp(argv[i], "--open=", 7) == 0) {
            open_file = argv[i] + 7;
        } else {
            args.push_back(argv[i]);
        }
    }
    // Before the images and the benchmarks allocate, for the mallopt state.
    if (heap == "mallopt" && !SetUpHeap(heap, open_file)) return 1;
    if (images.empty()) images = XPMPLUGIN_BENCH_DEFAULT_IMAGES;
    mkdir(images.c_str(), 0777);
    g_images = EnsureImages(images, XPMPLUGIN_BENCH_GENERATOR);
    if (g_images.empty()) {
        fprintf(stderr, "xpm_bench: cannot make the images in %s\n", images.c_str());
        return 1;
    }
    if (open_file.empty()) {
        open_file = g_images + (heap == "busy" ? "/photo355k-open.xpm" : "/photo200k.xpm");
    }
    if (heap != "mallopt" && !SetUpHeap(heap, open_file)) return 1;
    std::string pattern = tmp_parent + "/xpm_bench.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        fprintf(stderr, "xpm_bench: cannot make a directory in %s\n", tmp_parent.c_str());
        return 1;
    }
    g_tmp = name.data();

    int bench_argc = (int)args.size();
    benchmark::Initialize(&bench_argc, args.data());
    if (benchmark::ReportUnrecognizedArguments(bench_argc, args.data())) {
        RemoveTemporaries();
        return 1;
    }
    benchmark::AddCustomContext("heap", heap);
    if (heap == "open" || heap == "busy") benchmark::AddCustomContext("open_image", open_file);

    if (!RegisterQuerySizes()) {
        RemoveTemporaries();
        return 1;
    }
    const bool steps = heap == "default";
    for (const char *image : {"icon64", "regions64", "colors5000", "photo200k", "photo355k", "distinct512",
                              "twocolor4096", "names"}) {
        RegisterFileImage(image, steps);
    }
    // Time against pixels at 64 colours, and against colours at 2048 x 2048;
    // 92, 8,464 and 65,536 colours are the last of 1, 2 and 3 characters.
    // Only the 4096 x 4096 image, whose index array is mapped afresh by every
    // call, and the images of a million colours and more, whose lookup index
    // outgrows the caches, run in every heap.
    for (uint32_t size : {512u, 1024u, 2048u, 4096u}) {
        if (steps || size == 4096u) {
            RegisterDrawnImage("px" + std::to_string(size), DrawRegionsCase, size, 64, false, steps);
        }
    }
    for (uint32_t n : {92u, 1024u, 8464u, 65536u, 262144u, 1048576u, 2097152u, 4194304u}) {
        const bool millions = n > 262144u;
        if (steps || millions) {
            RegisterDrawnImage("col" + std::to_string(n), DrawCycleCase, 2048, n, millions, steps);
        }
    }
    RegisterDrawnImage("allrgb4096", DrawAllCase, 4096, 0, true, steps);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto &c : g_cases) Release(c.get());
    RemoveTemporaries();
    return 0;
}
