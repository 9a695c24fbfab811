// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interruption.h"
#include "netpbm_io.h"
#include "platform.h"
#include "report.h"

#ifndef XPMCONV_VERSION
// Used only when the build defines no XPMCONV_VERSION of its own. Whatever replaces it must also
// be a string literal, because VersionText joins it to its prefix by placing the two literals side
// by side.
#define XPMCONV_VERSION "1.0.0"
#endif

namespace {

// Shared by PrintUsage and PrintHelp, so both show the same forms. It ends in a newline, which
// PrintUsage relies on to start its hint on a line of its own.
const char *const kUsage =
    "Usage:\n"
    "  xpmconv [OPTIONS] IN OUT\n"
    "  xpmconv [OPTIONS] --to FORMAT -d DIR IN...\n"
    "  xpmconv [OPTIONS] info FILE...\n"
    "  xpmconv --help | --version\n";

// Reports and yields the exit code in one step, so a check can end with a single return. The
// checks below answer -1 for "go on", and their callers test for >= 0, so the message has been
// printed by the time such a code is passed up.
int UsageError(const std::string &message) {
    fprintf(stderr, "xpmconv: %s\nTry 'xpmconv --help' for more information.\n", message.c_str());
    return kExitUsage;
}

// Short options come back as their letter, the others as a code past any
// character.
enum { kOptionTo = 256, kOptionBackground, kOptionModule, kOptionVersion };

// The last field ties everything together: getopt_long returns it and OptionFor finds the row
// again by it, so each value must be unique. A letter here must also stand in kShortOptions, with
// a colon there if it takes a value. The row of nulls ends both getopt's search and OptionFor's
// loop.
const struct option kOptions[] = {
    {"to", required_argument, nullptr, kOptionTo},
    {"directory", required_argument, nullptr, 'd'},
    {"jobs", required_argument, nullptr, 'j'},
    {"background", required_argument, nullptr, kOptionBackground},
    {"module", required_argument, nullptr, kOptionModule},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptionVersion},
    {nullptr, 0, nullptr, 0},
};

// "-": operands come back in their place, as option 1, so that options may
// follow them whatever POSIXLY_CORRECT says, and nothing in argv is moved.
// ":": a missing value is told apart from an unknown option.
const char kShortOptions[] = "-:d:j:hq";

// Leads a code back to its row, so that -d and --directory are both handled and reported under the
// long name. Null for a code no row has, such as the '?' of an unknown option.
const struct option *OptionFor(int code) {
    for (const struct option *option = kOptions; option->name; option++) {
        if (option->val == code) return option;
    }
    return nullptr;
}

// Whether arg names option as written in full: getopt_long also takes an
// abbreviated long name and several short options in one argument, which
// xpmconv refuses as unknown (a short option with a value takes the rest of
// the argument, as getopt does).
bool SpelledInFull(const char *arg, const struct option &option) {
    // With one dash, -q passes but -qh does not, since something follows a letter that takes no
    // value; -j4 passes because j takes the rest as its value.
    if (arg[1] != '-') return arg[1] == option.val && (option.has_arg != no_argument || arg[2] == '\0');
    size_t length = strlen(option.name);
    // An argument shorter than the name already differs at its terminator, so --dir fails here for
    // "directory". Past this line the whole name has matched, which keeps the read of arg[2 +
    // length] within the argument.
    if (strncmp(arg + 2, option.name, length) != 0) return false;
    char after = arg[2 + length];
    // For --directory=out the length is 9 and the character after the name is '=', which is
    // accepted because the option takes a value.
    return after == '\0' || (after == '=' && option.has_arg != no_argument);
}

// Stores a value option; returns the exit code of a usage error, or -1.
int StoreValueOption(const std::string &name, const std::string &value, Options *options) {
    // CheckOutputs takes an empty directory to mean that no -d was given, so an empty value must
    // not get as far as being stored.
    if (value.empty()) return UsageError(name + " needs a value");
    if (name == "--to") {
        // kFormatUnknown also stands for "no --to given" in CheckOutputs, so a name that is not
        // recognised has to end the parsing here or it would pass for a missing option.
        options->format = FormatFromName(value);
        if (options->format == kFormatUnknown) {
            return UsageError("unknown format " + value + " for --to: use one of " + FormatNameList());
        }
    } else if (name == "--directory") {
        options->directory = value;
    } else if (name == "--jobs") {
        char *end = nullptr;
        long jobs = strtol(value.c_str(), &end, 10);
        // A value such as 4x leaves end on the x, and one without digits leaves it on the first
        // character, so both are refused; the empty string was turned away above. A number too big
        // for long comes back from strtol as the largest long and fails the upper bound. The
        // bounds also make the cast to unsigned exact.
        if (*end != '\0' || jobs < 1 || jobs > 1024)
            return UsageError("--jobs needs a number from 1 to 1024");
        options->jobs = (unsigned)jobs;
    } else if (name == "--background") {
        // Kept as text and not parsed here, so a bad colour name does not make ParseArguments
        // fail.
        options->background = value;
    } else {
        // What remains is --module. A new option with a value needs a branch of its own above, or
        // its value would land here.
        options->module = value;
    }
    return -1;
}

// An empty argument (an unset variable in a script) would otherwise be taken
// for a missing file, or as output for standard output; the exit code of a
// usage error, or -1.
int CheckNamed(const std::vector<std::string> &names, const char *what) {
    // Stops at the first empty name, so one message is printed however many are empty; what is the
    // word for it in the message, "input" or "output".
    for (const std::string &name : names) {
        if (name.empty()) return UsageError(std::string("an empty argument names no ") + what + " file");
    }
    return -1;
}

// Checks what a conversion's outputs are to be; the exit code of a usage
// error, or -1.
int CheckOutputs(const std::vector<std::string> &positional, Options *options) {
    // A directory selects the form with many inputs; without one there must be exactly an input
    // and an output. Both forms settle options->format before the checks at the end, which apply
    // to either.
    if (!options->directory.empty()) {
        // This form has no output name from which a format could be told, so --to is the only
        // source.
        if (options->format == kFormatUnknown) return UsageError("-d needs --to FORMAT: the outputs' format");
        if (positional.empty()) return UsageError("-d needs at least one input file");
        int unnamed = CheckNamed(positional, "input");
        if (unnamed >= 0) return unnamed;
        for (const std::string &input : positional) {
            if (input == "-")
                return UsageError("standard input (-) has no name to convert into " + options->directory);
        }
        // options->output stays empty in this form; the directory and the format describe the
        // outputs instead.
        options->files = positional;
    } else {
        if (positional.size() != 2) {
            return UsageError(positional.size() > 2 ? "several inputs need -d DIR and --to FORMAT"
                                                    : "expected an input and an output file");
        }
        options->files.assign(1, positional[0]);
        options->output = positional[1];
        // The output is looked at only when the input passed, so that two empty arguments give one
        // message. The fields are already filled by then, so a caller must go by the return value
        // and not by what options holds.
        int unnamed = CheckNamed(options->files, "input");
        if (unnamed < 0) unnamed = CheckNamed({options->output}, "output");
        if (unnamed >= 0) return unnamed;
        // Asked before the name is consulted, so that "-" gets this message and not the one about
        // a name's ending.
        if (options->format == kFormatUnknown && options->output == "-") {
            return UsageError("standard output (-) needs --to FORMAT");
        }
        // --to wins: the name decides the format only when none was given.
        if (options->format == kFormatUnknown) options->format = FormatFromOutputName(options->output);
        if (options->format == kFormatUnknown) {
            return UsageError(
                "cannot tell the output format of " + options->output +
                " from its name: end it in .xpm, .xpm.gz, .xpm.Z, .png, .ppm, .pgm, .pbm, .pam or "
                ".pnm, or give --to FORMAT");
        }
        // Plain XPM may go to standard output; the XPM formats refused here are the compressed
        // ones, since there is no name to make libXpm compress.
        if (options->output == "-" && options->format != kFormatXpm && IsXpmFormat(options->format)) {
            return UsageError("compressed XPM cannot go to standard output: use --to xpm and a compressor");
        }
        // libXpm compresses by the name alone.
        ImageFormat by_name = XpmFormatForName(options->output);
        // An explicit --to can disagree with the name. Asking for a compressed format under a name
        // that does not call for it is an error, as the file would not be what was asked for.
        if (IsXpmFormat(options->format) && options->output != "-" && by_name != options->format) {
            if (options->format != kFormatXpm) {
                return UsageError(
                    std::string("--to ") + FormatName(options->format) + " needs an output name ending in " +
                    (options->format == kFormatXpmGzip ? ".gz" : ".Z") + ": libXpm compresses by the name");
            }
            // Plain --to xpm gives way to the name: if XpmFormatForName answers kFormatXpmGzip,
            // that becomes the format, so the check on compression below judges what will really
            // be written.
            options->format = by_name;
        }
    }
    // Read again from options because the branches above may have changed it.
    ImageFormat format = options->format;
    if ((format == kFormatXpmGzip || format == kFormatXpmCompress) && !ModuleCompressesXpm()) {
        return UsageError(
            "this xpmconv writes no compressed XPM: on this platform the module writes a name "
            "ending in .gz or .Z as plain text; write .xpm and compress it separately");
    }
    // kFormatPnm is exempt because it stands for a choice among formats and NetpbmSupports answers
    // false for it; without the exemption each .pnm output would be refused. With the built-in PPM
    // code, .ppm passes here and .pgm is refused.
    if (IsNetpbmFormat(format) && format != kFormatPnm && !NetpbmSupports(format)) {
        return UsageError(std::string("this xpmconv writes only ") + NetpbmFormatList() +
                          " of the netpbm formats");
    }
    return -1;
}

}  // namespace

// Works in two stages. The loop stores options and gathers operands; only then do the operands
// choose the command and get checked, because an option that matters to them may come last, as in
// "a.xpm out --to png". Returns -1 when options is ready to act on, or the exit code of a usage
// error already reported. It resets both options and getopt's global state, so calls must not
// overlap between threads.
int ParseArguments(int argc, char **argv, Options *options) {
    *options = Options();
    options->command = kCommandConvert;
    // Marks that no --to has been seen.
    options->format = kFormatUnknown;
    bool help = false;
    bool version = false;
    std::vector<std::string> positional;
    // This may be called again. 0, not 1, starts getopt afresh: with 1,
    // glibc goes on inside the argument it stopped in, and mingw-w64 keeps
    // its place too; both take 0 for a reset (mingw-w64 as its optreset).
    optind = 0;
    // Silences getopt's own messages; UsageError prints the only one.
    opterr = 0;
    for (;;) {
        // No argument holds two options (refused below), so getopt starts
        // each call at the beginning of one: the one a message names.
        int next = optind > 0 ? optind : 1;
        // Taken before the call, because getopt_long moves optind on. Past the last argument it is
        // null, but then getopt_long returns -1 and the loop ends before arg is used.
        const char *arg = next < argc ? argv[next] : nullptr;
        int code = getopt_long(argc, argv, kShortOptions, kOptions, nullptr);
        if (code == -1) break;
        // An operand, kept in the order given, which decides what is IN and what is OUT.
        if (code == 1) {
            positional.push_back(optarg);
            continue;
        }
        // For a missing value code is only ':', and optopt holds the option concerned. The
        // spelling is tested before the missing value, so a final --dir is called unknown and not
        // told that it needs a value.
        const struct option *option = OptionFor(code == ':' ? optopt : code);
        if (code == '?' || !option || !SpelledInFull(arg, *option)) {
            return UsageError(std::string("unknown option ") + arg);
        }
        std::string name = std::string("--") + option->name;
        if (code == ':') return UsageError(name + " needs a value");
        // Only noted, not acted on, so a wrong option later in the line is still a usage error.
        if (code == 'h') {
            help = true;
        } else if (code == kOptionVersion) {
            version = true;
        } else if (code == 'q') {
            options->quiet = true;
        } else {
            // The options without a value are all dealt with above, so getopt has set optarg for
            // what comes here.
            int stored = StoreValueOption(name, optarg, options);
            if (stored >= 0) return stored;
        }
    }
    // What follows "--".
    for (int i = optind; i < argc; i++) positional.push_back(argv[i]);
    // Returns ahead of the operand checks, so --help works without any files. When both were
    // given, help wins.
    if (help || version) {
        options->command = help ? kCommandHelp : kCommandVersion;
        return -1;
    }
    // Only the first operand is compared, though options may stand before it: "-q info a.xpm" is a
    // query, while "a.xpm info" converts into a file named info, whose name must then pass
    // CheckOutputs.
    if (!positional.empty() && positional[0] == "info") {
        if (positional.size() < 2) return UsageError("info needs at least one file");
        options->command = kCommandInfo;
        // Leaves out the word info itself.
        options->files.assign(positional.begin() + 1, positional.end());
        return CheckNamed(options->files, "input");
    }
    return CheckOutputs(positional, options);
}

// Goes to standard error, unlike PrintHelp, so it does not mix with output that is being piped.
void PrintUsage() {
    fprintf(stderr, "%sTry 'xpmconv --help' for more information.\n", kUsage);
}

// Formats, compression and module places come from the same functions that the parser and
// ChooseModule ask, so the text follows the build it is in. The long literals are printf formats:
// a literal percent sign in them must be doubled, and the arguments must keep the order of the
// conversions.
void PrintHelp() {
    printf("%s", kUsage);
    printf(
        "\n"
        "Converts images to and from XPM through the xpmplugin module, calling it as\n"
        "a host application does: ReadXpm for the header query, ReadXpm again into\n"
        "a buffer of width x height x 3 bytes, WriteXpm to save.\n"
        "\n"
        "  IN OUT\n"
        "      Converts one file. IN is read in the format its first bytes show, not\n"
        "      its name: XPM (XPM 1, 2 or 3, plain or compressed by gzip or compress;\n"
        "      a missing NAME is also looked for as NAME.Z and NAME.gz), PNG (any\n"
        "      colour type and depth), or netpbm's %s.\n"
        "      OUT's format is --to's, or else its name's:\n"
        "        .xpm .xpm.gz .xpm.Z  XPM 3, written by the module (compressed)\n"
        "        .png                 8-bit RGB PNG\n"
        "        .ppm .pam            24-bit RGB netpbm (raw)\n"
        "        .pgm .pbm            grey, and black and white (a note says what\n"
        "                             a colour image lost)\n"
        "        .pnm                 the least of PBM, PGM and PPM that holds the\n"
        "                             image exactly\n"
        "      Any other name is an error. IN may be - for standard input, which is\n"
        "      copied to a private temporary file first, as is any pipe or device\n"
        "      named as IN (the module reads an XPM file twice); OUT may be - for\n"
        "      standard output, with --to.\n"
        "  --to FORMAT -d DIR IN...\n"
        "      Converts each IN to a file in DIR named after it (icons/a.xpm becomes\n"
        "      DIR/a.png with --to png), several at once (-j). A file that fails is\n"
        "      reported and the rest are still converted.\n"
        "  info FILE...\n"
        "      Header query only (nothing past the values line is read); prints one\n"
        "      line per file on standard output:\n"
        "        FILE: WIDTHxHEIGHT, NCOLORS colours      e.g. icon.xpm: 48x48, 16 colours\n"
        "      (\"1 colour\" for one). NCOLORS is the number of colour entries the file\n"
        "      declares. A file that is not XPM is told by its bytes, as a conversion\n"
        "      tells it, with the same message and exit code (a PNG or netpbm file is\n"
        "      refused with exit code 4). To convert a file named info, write ./info.\n"
        "\n"
        "Transparency: the alpha of a PNG or PAM input (and a PNG's tRNS chunk) is\n"
        "composited over the background colour. The module's XPM output has no\n"
        "transparency, and an XPM input's None pixels come out black (the module\n"
        "gives its host no transparency; --background does not apply to them): a\n"
        "note per file says how many there were.\n"
        "\n",
        NetpbmFormatList());
    if (!ModuleCompressesXpm()) {
        printf(
            "On this platform the module neither decompresses nor compresses XPM:\n"
            "compressed XPM data is refused as input (exit code 4), output names\n"
            "ending in .gz or .Z as usage errors.\n"
            "\n");
    }
    printf(
        "Options:\n"
        "  --to FORMAT              the output format: %s\n"
        "  -d DIR, --directory DIR  the folder for the outputs, made when missing (as\n"
        "                           mkdir makes it: its parent must exist)\n"
        "  -j N, --jobs N           convert up to N files at once (default: one per\n"
        "                           processor this process may use, here %u)\n"
        "  --background COLOR       the colour under the alpha of PNG and PAM inputs:\n"
        "                           #rrggbb or a colour name of XPM (white, gray50,\n"
        "                           hot pink, ...); default white\n"
        "  -q, --quiet              errors only: no warnings, notes or progress line\n"
        "  --module PATH            the module to load (a bare name is a file in the\n"
        "                           current folder)\n"
        "  -h, --help               this text\n"
        "  --version                the version of xpmconv\n"
        "  --                       ends the options\n"
        "\n"
        "On standard error, besides errors: a warning for a colour string the module\n"
        "could not parse (another key of the entry served); a note when an XPM input\n"
        "had transparent (None) pixels, now black, with their count, or a \"#\" colour\n"
        "with characters that are not hexadecimal digits (the module reads each as\n"
        "0: #zzzzzz is black), when a saved XPM file has more than 65,536 colours\n"
        "(ImageMagick, netpbm and Pillow cannot open it) or a grey or bitmap output\n"
        "lost colours; and, when standard error is a terminal, a progress line for\n"
        "work that lasts more than a second.\n"
        "\n"
        "Module search without --module:\n"
        "  1. the environment variable XPMCONV_MODULE, when set and not empty (a path\n"
        "     as --module takes it);\n"
        "  2. otherwise this file, when it exists:\n",
        FormatNameList().c_str(), ProcessorCount());
    // The same list, in the same order, that ChooseModule tries.
    for (const std::string &candidate : DefaultModuleCandidates()) printf("       %s\n", candidate.c_str());
    std::string places = DefaultModuleCandidatesText();
    // Indents the continuation lines to match the first. The one newline becomes six characters,
    // and stepping over them keeps the search from finding the same newline forever: in "a\nb" the
    // newline is at 1, and the search goes on at 7, on the b.
    for (size_t at = 0; (at = places.find('\n', at)) != std::string::npos; at += 6)
        places.replace(at, 1, "\n     ");
    printf("     (%s).\n", places.c_str());
    // This table must be kept in step with the kExit codes by hand, as nothing here derives it
    // from them.
    printf(
        "\n"
        "Exit codes, by what is wrong (whoever noticed it):\n"
        "  0  done (also after a warning or a note)\n"
        "  1  usage error: unknown option, wrong arguments, an output name of no\n"
        "     known format, two inputs that would be written to the same output,\n"
        "     a bad background colour\n"
        "  2  the module could not be found or loaded, lacks ReadXpm or WriteXpm, or\n"
        "     returned what it never should (an unknown status)\n"
        "  3  an input cannot be opened or read: missing, a folder, no permission,\n"
        "     a read error\n"
        "  4  an input's data cannot be converted: empty, cut off, damaged, not\n"
        "     valid XPM, a header that declares more than the file holds, a colour\n"
        "     entry with no usable colour, an empty image, or a format xpmconv does\n"
        "     not read\n"
        "  5  an output cannot be written: it or its folder cannot be created, the\n"
        "     disk is full, its compressor failed, standard output is closed, or a\n"
        "     temporary file cannot be made\n"
        "  6  not enough memory: the image is larger than this machine can hold\n"
        "Every failure prints one line naming the file on standard error. With\n"
        "several inputs, the exit code is that of the first one that failed.\n"
        "%s\n",
        InterruptionText());
}

// A literal joined at compile time, so the caller must not free it; it has no newline at its end.
const char *VersionText() {
    return "xpmconv " XPMCONV_VERSION;
}
