// xpmconv: converts images to and from XPM through the xpmplugin module,
// calling it exactly as a host application does.
#include <stdio.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "background.h"
#include "batch.h"
#include "convert.h"
#include "module_loader.h"
#include "module_search.h"
#include "options.h"
#include "private_directory.h"
#include "report.h"
#include "standard_input_spool.h"
#include "standard_streams.h"
#include "worker_threads.h"
#include "xpm_io.h"
#include "xpmplugin.h"

namespace {

void PrintError(const std::string &message) {
    fprintf(stderr, "xpmconv: %s\n", message.c_str());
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

// Standard input's private copy; "" after printing why there is none. Made
// once: a second "-" would find standard input used up.
std::string SpooledInput(Scratch *scratch, std::string *spooled) {
    if (!spooled->empty()) return *spooled;
    std::string error;
    if (!EnsureScratch(scratch)) return "";
    if (!SpoolStandardInput(scratch->path, spooled, &error)) PrintError(error);
    return *spooled;
}

// Prints the header query's numbers for each file; the exit code of the
// first failure, or kExitOk.
int RunInfo(const XpmModule &module, const std::vector<std::string> &files, Scratch *scratch) {
    int result = kExitOk;
    std::string spooled;
    for (const std::string &file : files) {
        std::string path = file == "-" ? SpooledInput(scratch, &spooled) : file;
        int code = path.empty() ? kExitFile : kExitOk;
        HostImage image = {0, 0, 0, nullptr};
        if (code == kExitOk) {
            Report report = {"", false};
            code = QueryXpm(module, path, file == "-" ? "standard input" : file, &image, &report);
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
        result = kExitFile;
    }
    return result;
}

// Fills conversions from the options: inputs, outputs and their names, with
// standard input spooled. The exit code of a failure (printed), or kExitOk.
int PlanConversions(const Options &options, Color background, Scratch *scratch,
                    std::vector<Conversion> *conversions) {
    std::map<std::string, std::string> writers;  // output path -> the input written to it
    std::string spooled;
    for (size_t i = 0; i < options.files.size(); i++) {
        Conversion &conversion = (*conversions)[i];
        const std::string &input = options.files[i];
        conversion.input_is_private = input == "-";
        conversion.input = input == "-" ? SpooledInput(scratch, &spooled) : input;
        if (conversion.input.empty()) return kExitFile;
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
        if (conversion.output.empty() && IsXpmFormat(options.format)) {
            if (!EnsureScratch(scratch)) return kExitFile;
        }
        conversion.scratch = scratch->path;
        conversion.phase.store(kPhaseWaiting);
        conversion.exit_code = kExitOk;
        conversion.report = Report{"", options.quiet};
    }
    return kExitOk;
}

bool IsDirectory(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int RunConvert(const XpmModule &module, const Options &options, Scratch *scratch) {
    if (!options.directory.empty() && !IsDirectory(options.directory)) {
        PrintError("the output folder " + options.directory + " does not exist or is not a folder");
        return kExitFile;
    }
    Color background = {255, 255, 255};
    if (!options.background.empty()) {
        std::string error;
        if (BackgroundIsName(options.background) && !EnsureScratch(scratch)) return kExitFile;
        if (!ParseBackground(module, options.background, scratch->path, &background, &error)) {
            PrintError(error);
            return kExitUsage;
        }
    }
    std::vector<Conversion> conversions(options.files.size());
    int planned = PlanConversions(options, background, scratch, &conversions);
    if (planned != kExitOk) return planned;
    unsigned jobs = options.jobs ? options.jobs : ProcessorCount();
    bool progress = !options.quiet && StandardErrorIsTerminal();
    return RunConversions(module, conversions.data(), conversions.size(), jobs, progress);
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
    if (!scratch.path.empty()) RemovePrivateDirectory(scratch.path);
    UnloadXpmModule(&module);
    return result;
}
