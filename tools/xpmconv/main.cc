// SPDX-License-Identifier: MIT
// xpmconv: converts images to and from XPM through the xpmplugin module,
// calling it exactly as a host application does.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "background.h"
#include "batch.h"
#include "convert.h"
#include "input_format.h"
#include "input_spool.h"
#include "interruption.h"
#include "module_loader.h"
#include "module_search.h"
#include "options.h"
#include "platform.h"
#include "private_directory.h"
#include "report.h"
#include "xpm_io.h"
#include "xpmplugin.h"

namespace {

// After a request to end, what failed because of it goes unsaid.
void PrintError(const std::string &message) {
    if (!InterruptionSignal()) fprintf(stderr, "xpmconv: %s\n", message.c_str());
}

// The private directory, made on first need and removed at the end.
struct Scratch {
    std::string path;
};

bool EnsureScratch(Scratch *scratch) {
    if (!scratch->path.empty()) return true;
    std::string error;
    if (CreatePrivateDirectory(&scratch->path, &error)) return true;
    PrintError(error);
    return false;
}

// Inputs that can be read only once, and their private copies.
struct Spools {
    std::string standard_input;  // "" until standard input is copied
    unsigned count;              // copies made, for their names
};

// The file to hand the module for input in *path: input itself when it is a
// plain file (or missing: the module looks for NAME.Z and NAME.gz), else a
// private copy named as its bytes are: of standard input (made once, since a
// second "-" would find it used up), of a pipe or device, or of a file whose
// name belies its compression. kExitOk, or the exit code after printing why
// there is none. *is_private: the file is a copy.
int ReadableInput(const std::string &input, Scratch *scratch, Spools *spools, std::string *path,
                  bool *is_private) {
    *is_private = input == "-";
    *path = "";
    if (input == "-" && !spools->standard_input.empty()) {
        *path = spools->standard_input;
        return kExitOk;
    }
    if (input != "-" && KindOfFile(input) != kFileOther && !NameBeliesContent(input)) {
        *path = input;
        return kExitOk;
    }
    *is_private = true;
    if (!EnsureScratch(scratch)) return kExitOutput;
    std::string base = InFolder(scratch->path, "input" + std::to_string(spools->count++));
    std::string error;
    FILE *file = input == "-" ? stdin : fopen(input.c_str(), "rb");
    int result = kExitInput;
    if (!file) {
        error = "cannot open " + input + ": " + SystemErrorText(errno);
    } else {
        result = SpoolInput(file, input == "-" ? "standard input" : input, base, path, &error);
        if (file != stdin) fclose(file);
    }
    if (result != kExitOk) {
        PrintError(error);
        return result;
    }
    if (input == "-") spools->standard_input = *path;
    return kExitOk;
}

// Prints the header query's numbers for each file; the exit code of the
// first failure, or kExitOk.
int RunInfo(const XpmModule &module, const std::vector<std::string> &files, Scratch *scratch) {
    int result = kExitOk;
    Spools spools = {"", 0};
    for (const std::string &file : files) {
        if (InterruptionSignal()) break;
        bool is_private = false;
        std::string path;
        int code = ReadableInput(file, scratch, &spools, &path, &is_private);
        HostImage image = {0, 0, 0, nullptr};
        if (code == kExitOk) {
            Report report = {"", false};
            std::string name = file == "-" ? "standard input" : file;
            FILE *opened = nullptr;
            ImageFormat format = kFormatXpm;
            code = OpenInput(path, name, &opened, &format, &report);
            if (opened) fclose(opened);
            if (code == kExitOk && !IsXpmFormat(format)) {
                AddError(&report, name + " is a " + FormatTitle(format) +
                                      " image; info reports the header of XPM files only");
                code = kExitData;
            }
            if (code == kExitOk) code = QueryXpm(module, path, name, &image, &report);
            fputs(report.lines.c_str(), stderr);
        }
        if (code != kExitOk) {
            if (result == kExitOk) result = code;
            continue;
        }
        printf("%s: %ux%u, %u %s\n", file.c_str(), (unsigned)image.width, (unsigned)image.height,
               (unsigned)image.ncolors, image.ncolors == 1 ? "colour" : "colours");
    }
    if (fflush(stdout) != 0 && result == kExitOk) {
        PrintError("cannot write to standard output");
        result = kExitOutput;
    }
    return result;
}

// Fills conversions from the options: inputs, outputs and their names, with
// standard input spooled. The exit code of a failure (printed), or kExitOk.
int PlanConversions(const Options &options, Color background, Scratch *scratch,
                    std::vector<Conversion> *conversions) {
    std::map<std::string, std::string> writers;  // output path -> the input written to it
    Spools spools = {"", 0};
    for (size_t i = 0; i < options.files.size() && !InterruptionSignal(); i++) {
        Conversion &conversion = (*conversions)[i];
        const std::string &input = options.files[i];
        int readable =
            ReadableInput(input, scratch, &spools, &conversion.input, &conversion.input_is_private);
        if (readable != kExitOk) return readable;
        conversion.input_name = input == "-" ? "standard input" : input;
        if (options.directory.empty()) {
            conversion.output = options.output == "-" ? "" : options.output;
        } else {
            conversion.output = OutputPathFor(input, options.directory, options.format);
            auto inserted = writers.insert({conversion.output, input});
            if (!inserted.second) {
                PrintError(inserted.first->second + " and " + input + " would both be written to " +
                           conversion.output);
                return kExitUsage;
            }
        }
        conversion.output_name = conversion.output.empty() ? "standard output" : conversion.output;
        conversion.format = options.format;
        conversion.background = background;
        // XPM for standard output, a pipe or a device goes through a file.
        bool one_pass = conversion.output.empty() || KindOfFile(conversion.output) == kFileOther;
        if (one_pass && IsXpmFormat(options.format) && !EnsureScratch(scratch)) return kExitOutput;
        conversion.scratch = scratch->path;
        conversion.phase.store(kPhaseWaiting);
        conversion.exit_code = kExitOk;
        conversion.report = Report{"", options.quiet};
    }
    return kExitOk;
}

// The folder that holds path ("." for a bare name), for a message.
std::string ParentFolder(std::string path) {
    while (path.size() > 1 && FolderPartEnd(path) == path.size() - 1) path.pop_back();
    size_t end = FolderPartEnd(path);
    if (end == std::string::npos) return ".";
    // A root ("/", "C:\") or a drive ("C:") keeps its last character.
    return path.substr(0, end == 0 || path[end] == ':' || (end == 2 && path[1] == ':') ? end + 1 : end);
}

// Makes the output folder when it is missing, as mkdir would (its parent
// must exist); false after printing why there is none.
bool EnsureOutputFolder(const std::string &directory) {
    FileKind kind = KindOfFile(directory);
    if (kind == kFileDirectory) return true;
    if (kind != kFileMissing) {
        PrintError("the output folder " + directory + " is not a folder");
        return false;
    }
    std::string error;
    // Another process may have made it meanwhile.
    if (MakeFolder(directory, &error) || KindOfFile(directory) == kFileDirectory) return true;
    std::string parent = ParentFolder(directory);
    FileKind parent_kind = KindOfFile(parent);
    if (parent_kind == kFileMissing) {
        error = "its parent " + parent + " does not exist (xpmconv makes the last folder only)";
    } else if (parent_kind != kFileDirectory) {
        error = "its parent " + parent + " is not a folder";
    }
    PrintError("cannot create the output folder " + directory + ": " + error);
    return false;
}

// Ends the process after a request: once the module calls in progress have
// returned (the module then has removed its own folder beside their
// output), without the temporary files, with 128 + the signal's number.
[[noreturn]] void EndOnRequest(const Scratch &scratch, bool flush_output) {
    FinishUnbroken();
    if (!scratch.path.empty()) RemovePrivateDirectory(scratch.path);
    // A worker may still be writing to standard output, which a flush would
    // wait for; info's lines are whole and go out.
    if (flush_output) fflush(stdout);
    fflush(stderr);
    _Exit(128 + InterruptionSignal());
}

// The batch's end after a request, while its workers may still run.
[[noreturn]] void EndConversionsOnRequest(void *scratch) {
    EndOnRequest(*static_cast<const Scratch *>(scratch), false);
}

int RunConvert(const XpmModule &module, const Options &options, Scratch *scratch) {
    if (!options.directory.empty() && !EnsureOutputFolder(options.directory)) return kExitOutput;
    Color background = {255, 255, 255};
    if (!options.background.empty()) {
        std::string error;
        if (BackgroundIsName(options.background) && !EnsureScratch(scratch)) return kExitOutput;
        if (!ParseBackground(module, options.background, scratch->path, &background, &error)) {
            PrintError(error);
            return kExitUsage;
        }
    }
    std::vector<Conversion> conversions(options.files.size());
    int planned = PlanConversions(options, background, scratch, &conversions);
    if (planned != kExitOk || InterruptionSignal()) return planned;
    unsigned jobs = options.jobs ? options.jobs : ProcessorCount();
    bool progress = !options.quiet && StandardErrorIsTerminal();
    return RunConversions(module, conversions.data(), conversions.size(), jobs, progress,
                          EndConversionsOnRequest, scratch);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        PrintUsage();
        return kExitUsage;
    }
    Options options;
    int parsed = ParseArguments(argc, argv, &options);
    if (parsed >= 0) return parsed;
    if (options.command == kCommandHelp) {
        PrintHelp();
        return kExitOk;
    }
    if (options.command == kCommandVersion) {
        printf("%s\n", VersionText());
        return kExitOk;
    }
    UseBinaryStandardStreams();
    CatchInterruptions();
    std::string error;
    std::string path = ChooseModule(options.module, &error);
    XpmModule module = {nullptr, nullptr, nullptr};
    if (path.empty()) {
        PrintError(error);
        return kExitModule;
    }
    if (!LoadXpmModule(path, &module, &error)) {
        PrintError("cannot load the module " + path + ": " + error);
        return kExitModule;
    }
    Scratch scratch;
    int result = options.command == kCommandInfo ? RunInfo(module, options.files, &scratch)
                                                 : RunConvert(module, options, &scratch);
    if (InterruptionSignal()) EndOnRequest(scratch, options.command == kCommandInfo);
    if (!scratch.path.empty()) RemovePrivateDirectory(scratch.path);
    UnloadXpmModule(&module);
    return result;
}
