// xpmconv: converts XPM to and from PNG or PPM through the xpmplugin module,
// calling it exactly as a host application does.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "image_io.h"
#include "module_loader.h"
#include "status_text.h"
#include "xpmplugin.h"

#ifndef XPMCONV_VERSION
#define XPMCONV_VERSION "1.0.0"
#endif

namespace {

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,
    kExitModule = 2,
    kExitFile = 3,
    kExitStatus = 4,
};

enum Command { kCommandHelp, kCommandVersion, kCommandInfo, kCommandToImage, kCommandFromImage };

// The parsed command line.
struct Options {
    Command command;
    std::string module;  // empty: search the default places
    std::vector<std::string> files;
    ImageFormat format;  // the PNG/PPM side of a conversion
};

const char *const kUsage =
    "Usage:\n"
    "  xpmconv [--module PATH] IN.xpm OUT.png|OUT.ppm\n"
    "  xpmconv [--module PATH] IN.png|IN.ppm OUT.xpm\n"
    "  xpmconv [--module PATH] info FILE.xpm...\n"
    "  xpmconv --help | --version\n";

void PrintError(const std::string &message) {
    fprintf(stderr, "xpmconv: %s\n", message.c_str());
}

int UsageError(const std::string &message) {
    PrintError(message);
    fprintf(stderr, "Try 'xpmconv --help' for more information.\n");
    return kExitUsage;
}

// The places searched, in order, when neither --module nor XPMCONV_MODULE
// names the module.
// An installed xpmconv comes first to its installed module, so that a build
// tree left behind is not picked up in its place.
std::vector<std::string> DefaultModuleCandidates() {
    std::vector<std::string> candidates;
    std::string directory = ExecutableDirectory();
    if (!directory.empty()) candidates.push_back(directory + "/../lib/xpmplugin/" + ModuleFileName());
#ifdef XPMCONV_DEFAULT_MODULE
    candidates.push_back(XPMCONV_DEFAULT_MODULE);
#endif
    if (!directory.empty()) candidates.push_back(directory + "/../" + ModuleFileName());
    return candidates;
}

bool FileIsReadable(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return false;
    fclose(file);
    return true;
}

void PrintHelp() {
    printf("%s", kUsage);
    printf(
        "\n"
        "Converts between XPM and PNG or PPM through the xpmplugin module, calling it\n"
        "as a host application does: ReadXpm for the header query, ReadXpm again into\n"
        "a buffer of width x height x 3 bytes, or WriteXpm.\n"
        "\n"
        "  IN.xpm OUT.png|OUT.ppm\n"
        "      Reads an XPM file (XPM 1, 2 or 3; a name ending in .gz or .Z is read\n"
        "      compressed, and a missing NAME is also looked for as NAME.Z and NAME.gz)\n"
        "      and writes an 8-bit RGB PNG or a binary PPM (P6, maxval 255), chosen by\n"
        "      the extension of OUT (.png or .ppm, any letter case; anything else is an\n"
        "      error). Transparent pixels (colour None) come out black. A colour string\n"
        "      the module could not parse, where another key of the entry served, is a\n"
        "      warning: the output is still written.\n"
        "  IN.png|IN.ppm OUT\n"
        "      Reads a PNG (any colour type and bit depth: palettes and grey are\n"
        "      expanded, 16-bit samples scaled to 8 bits, alpha is dropped) or a PPM\n"
        "      (P6 or P3, maxval up to 65535 scaled to 8 bits, comments allowed) and\n"
        "      has the module write OUT as an XPM 3 file; a name ending in .gz or .Z is\n"
        "      written compressed. The input's first bytes tell PNG from PPM, else its\n"
        "      extension. OUT must not end in .png or .ppm.\n"
        "  info FILE...\n"
        "      Header query only (nothing past the values line is read); prints one\n"
        "      line per file on standard output:\n"
        "        FILE: WIDTHxHEIGHT, NCOLORS colours      e.g. icon.xpm: 48x48, 16 colours\n"
        "      (\"1 colour\" for one). NCOLORS is the number of colour entries the file\n"
        "      declares. To convert a file named info, write ./info.\n"
        "\n"
        "Options:\n"
        "  --module PATH, --module=PATH   the module to load\n"
        "  -h, --help                     this text\n"
        "  --version                      the version of xpmconv\n"
        "  --                             ends the options\n"
        "\n"
        "Module search without --module:\n"
        "  1. the environment variable XPMCONV_MODULE, when set and not empty;\n"
        "  2. otherwise the first of these files that exists:\n");
    std::vector<std::string> candidates = DefaultModuleCandidates();
    for (const std::string &candidate : candidates) printf("       %s\n", candidate.c_str());
    printf(
        "     (the installed tree's <dir of xpmconv>/../lib/xpmplugin/%s, then\n"
        "     the module this xpmconv was built with, then <dir of xpmconv>/../%s).\n"
        "\n"
        "Exit codes:\n"
        "  0  done (also after a colour warning)\n"
        "  1  usage error: unknown option, wrong arguments, output extension not\n"
        "     .png or .ppm for an XPM input, or .png/.ppm for a PNG/PPM input\n"
        "  2  the module could not be found or loaded, or lacks ReadXpm or WriteXpm\n"
        "  3  a file could not be opened, read or written (also when the module\n"
        "     reports XpmOpenFailed), a PNG/PPM input is damaged, or an image is too\n"
        "     large to hold in memory\n"
        "  4  the module returned another error status: not a valid XPM file, out of\n"
        "     memory, a colour entry with no usable colour, ...\n"
        "Every failure prints one line naming the file on standard error.\n",
        ModuleFileName(), ModuleFileName());
}

// Fills options from the command line, or returns the exit code of a usage
// error (after printing it); -1 on success.
int ParseArguments(int argc, char **argv, Options *options) {
    bool help = false;
    bool version = false;
    bool options_ended = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--module") {
            if (i + 1 >= argc) return UsageError("--module needs a path");
            options->module = argv[++i];
            if (options->module.empty()) return UsageError("--module needs a path");
        } else if (arg.compare(0, 9, "--module=") == 0) {
            options->module = arg.substr(9);
            if (options->module.empty()) return UsageError("--module needs a path");
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (help) {
        options->command = kCommandHelp;
        return -1;
    }
    if (version) {
        options->command = kCommandVersion;
        return -1;
    }
    if (!positional.empty() && positional[0] == "info") {
        if (positional.size() < 2) return UsageError("info needs at least one file");
        options->command = kCommandInfo;
        options->files.assign(positional.begin() + 1, positional.end());
        return -1;
    }
    if (positional.size() != 2) return UsageError("expected an input and an output file");
    const std::string &in = positional[0];
    const std::string &out = positional[1];
    options->files = positional;
    ImageFormat in_format = FormatFromMagic(in);
    if (in_format == kFormatUnknown) in_format = FormatFromExtension(in);
    ImageFormat out_format = FormatFromExtension(out);
    if (in_format != kFormatUnknown) {
        if (out_format != kFormatUnknown) {
            return UsageError("a PNG or PPM input is converted to XPM: " + out +
                              " must not end in .png or .ppm");
        }
        options->command = kCommandFromImage;
        options->format = in_format;
        return -1;
    }
    if (out_format == kFormatUnknown) {
        return UsageError("cannot tell the output format of " + out + ": use a name ending in .png or .ppm");
    }
    options->command = kCommandToImage;
    options->format = out_format;
    return -1;
}

// Loads the module named by --module, XPMCONV_MODULE or the default search;
// prints why on failure.
bool LoadModule(const Options &options, XpmModule *module) {
    std::string path = options.module;
    if (path.empty()) {
        const char *from_environment = getenv("XPMCONV_MODULE");
        if (from_environment && *from_environment) path = from_environment;
    }
    if (path.empty()) {
        std::vector<std::string> candidates = DefaultModuleCandidates();
        std::string looked;
        for (const std::string &candidate : candidates) {
            if (FileIsReadable(candidate)) {
                path = candidate;
                break;
            }
            looked += (looked.empty() ? "" : ", ") + candidate;
        }
        if (path.empty()) {
            PrintError("no module found (looked for " + looked +
                       "); name one with --module PATH or XPMCONV_MODULE");
            return false;
        }
    }
    std::string error;
    if (!LoadXpmModule(path, module, &error)) {
        PrintError("cannot load the module " + path + ": " + error);
        return false;
    }
    return true;
}

// XpmOpenFailed is a file problem like any the tool meets itself; every
// other error status is the module's verdict.
int ExitCodeForStatus(int status) {
    return status == XpmOpenFailed ? kExitFile : kExitStatus;
}

// Prints the header query's numbers for each file; the exit code of the
// first failure, or kExitOk.
int RunInfo(const XpmModule &module, const std::vector<std::string> &files) {
    int result = kExitOk;
    for (const std::string &file : files) {
        HostImage image = {0, 0, 0, nullptr};
        int status = module.read_xpm(file.c_str(), &image);
        if (status != XpmSuccess) {
            PrintError(ReadStatusMessage(status, file));
            if (result == kExitOk) result = ExitCodeForStatus(status);
            continue;
        }
        printf("%s: %ux%u, %u %s\n", file.c_str(), (unsigned)image.width, (unsigned)image.height,
               (unsigned)image.ncolors, image.ncolors == 1 ? "colour" : "colours");
    }
    if (fflush(stdout) != 0 && result == kExitOk) {
        PrintError("cannot write to standard output");
        result = kExitFile;
    }
    return result;
}

// XPM to PNG or PPM: header query, buffer, full read, write.
int RunToImage(const XpmModule &module, const std::string &in, const std::string &out, ImageFormat format) {
    HostImage image = {0, 0, 0, nullptr};
    int status = module.read_xpm(in.c_str(), &image);
    if (status != XpmSuccess) {
        PrintError(ReadStatusMessage(status, in));
        return ExitCodeForStatus(status);
    }
    std::string size_text = std::to_string(image.width) + "x" + std::to_string(image.height);
    if (image.width == 0 || image.height == 0) {
        PrintError(in + " declares an empty image (" + size_text + ")");
        return kExitFile;
    }
    size_t size = 0;
    if (!RgbBufferSize(image.width, image.height, &size)) {
        PrintError(in + ": a " + size_text + " image does not fit in memory");
        return kExitFile;
    }
    RgbImage rgb = {image.width, image.height, static_cast<unsigned char *>(malloc(size))};
    if (!rgb.pixels) {
        PrintError("not enough memory for the " + size_text + " image of " + in);
        return kExitFile;
    }
    image.pixels = rgb.pixels;
    status = module.read_xpm(in.c_str(), &image);
    if (status < 0 || status > XpmColorError) {
        PrintError(ReadStatusMessage(status, in));
        ReleaseRgbImage(&rgb);
        return ExitCodeForStatus(status);
    }
    if (status == XpmColorError) PrintError(ReadStatusMessage(status, in));
    if (image.width != rgb.width || image.height != rgb.height) {
        PrintError("the module reported " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                   " for " + in + " after a header query of " + size_text);
        ReleaseRgbImage(&rgb);
        return kExitStatus;
    }
    SwapRedAndBlue(rgb.pixels, size / 3);
    std::string error;
    int result = kExitOk;
    if (!WriteRgbImage(out, format, rgb, &error)) {
        PrintError(error);
        result = kExitFile;
    }
    ReleaseRgbImage(&rgb);
    return result;
}

// PNG or PPM to XPM: read, reorder to blue-green-red, WriteXpm.
int RunFromImage(const XpmModule &module, const std::string &in, const std::string &out, ImageFormat format) {
    RgbImage rgb = {0, 0, nullptr};
    std::string error;
    if (!ReadRgbImage(in, format, &rgb, &error)) {
        PrintError(error);
        return kExitFile;
    }
    SwapRedAndBlue(rgb.pixels, (size_t)rgb.width * rgb.height);
    HostImage image = {rgb.width, rgb.height, 0, rgb.pixels};
    int status = module.write_xpm(out.c_str(), &image);
    ReleaseRgbImage(&rgb);
    if (status != XpmSuccess) {
        PrintError(WriteStatusMessage(status, out));
        return ExitCodeForStatus(status);
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    options.command = kCommandHelp;
    options.format = kFormatUnknown;
    if (argc < 2) {
        fprintf(stderr, "%sTry 'xpmconv --help' for more information.\n", kUsage);
        return kExitUsage;
    }
    int parsed = ParseArguments(argc, argv, &options);
    if (parsed >= 0) return parsed;
    if (options.command == kCommandHelp) {
        PrintHelp();
        return kExitOk;
    }
    if (options.command == kCommandVersion) {
        printf("xpmconv %s\n", XPMCONV_VERSION);
        return kExitOk;
    }
    XpmModule module = {nullptr, nullptr, nullptr};
    if (!LoadModule(options, &module)) return kExitModule;
    int result = kExitOk;
    switch (options.command) {
        case kCommandInfo:
            result = RunInfo(module, options.files);
            break;
        case kCommandToImage:
            result = RunToImage(module, options.files[0], options.files[1], options.format);
            break;
        case kCommandFromImage:
            result = RunFromImage(module, options.files[0], options.files[1], options.format);
            break;
        default:
            break;
    }
    UnloadXpmModule(&module);
    return result;
}
