// SPDX-License-Identifier: MIT
#include "convert.h"

#include <errno.h>
#include <stdio.h>

#include "color_facts.h"
#include "input_format.h"
#include "interruption.h"
#include "netpbm_io.h"
#include "platform.h"
#include "png_io.h"
#include "xpm_io.h"

namespace {

// Reads an input that DetectContent found to be PNG or of netpbm's family.
int ReadImageFile(FILE *file, const Conversion &conversion, ImageFormat format, BgrImage *image,
                  Report *report) {
    std::string error;
    if (format == kFormatPng) {
        int result = ReadPng(file, conversion.input_name, conversion.background, image, &error);
        if (result != kExitOk) AddError(report, error);
        return result;
    }
    int result = ReadNetpbm(file, conversion.background, image, &error);
    if (result != kExitOk) AddError(report, conversion.input_name + ": " + error);
    return result;
}

// Reads the input in the format its first bytes tell, which it stores in
// format.
int ReadInput(const XpmModule &module, const Conversion &conversion, BgrImage *image, ImageFormat *format,
              Report *report) {
    *image = BgrImage{0, 0, nullptr};
    const std::string &path = conversion.input;
    const std::string &name = conversion.input_name;
    FILE *file = nullptr;
    int result = OpenInput(path, name, &file, format, report);
    if (result == kExitOk && file && !IsXpmFormat(*format)) {
        result = ReadImageFile(file, conversion, *format, image, report);
    }
    if (file) fclose(file);
    if (result == kExitOk && !image->pixels) {
        result = LoadXpmThroughModule(module, path, name, !conversion.input_is_private, image, report);
    }
    return result;
}

// The netpbm format of the fewest tones that holds image exactly, for PNM
// output, among those this build writes.
ImageFormat LeastNetpbmFormat(const BgrImage &image) {
    Tones tones = ImageTones(image);
    if (tones == kTonesBlackAndWhite && NetpbmSupports(kFormatPbm)) return kFormatPbm;
    if (tones != kTonesColor && NetpbmSupports(kFormatPgm)) return kFormatPgm;
    return kFormatPpm;
}

// Notes what a grey or bitmap output loses of the image.
void NoteLostTones(const Conversion &conversion, ImageFormat format, const BgrImage &image, Report *report) {
    if (format != kFormatPgm && format != kFormatPbm) return;
    Tones tones = ImageTones(image);
    if (format == kFormatPgm && tones == kTonesColor) {
        AddNote(report, conversion.output_name + " is a greyscale format: the colours became grey");
    } else if (format == kFormatPbm && tones != kTonesBlackAndWhite) {
        AddNote(report, conversion.output_name +
                            " is a bitmap format: pixels of at least half brightness became white, the rest "
                            "black");
    }
}

// Opens where a one-pass output goes: standard output, or the pipe or device
// the output names. Null with errno set when it cannot be opened.
FILE *OpenOnePassOutput(const Conversion &conversion) {
    return conversion.output.empty() ? stdout : fopen(conversion.output.c_str(), "wb");
}

// Closes what OpenOnePassOutput opened, or flushes standard output; false
// with errno set when what was written did not all go out.
bool CloseOnePassOutput(const Conversion &conversion, FILE *file) {
    return conversion.output.empty() ? fflush(stdout) == 0 : fclose(file) == 0;
}

// Copies a finished file to a one-pass output.
bool CopyToOnePassOutput(const Conversion &conversion, const std::string &path, std::string *error) {
    FILE *file = fopen(path.c_str(), "rb");
    FILE *out = file ? OpenOnePassOutput(conversion) : nullptr;
    if (!out) {
        *error = SystemErrorText(errno);
        if (file) fclose(file);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    size_t got;
    while (ok && (got = fread(buffer, 1, sizeof buffer, file)) > 0) ok = fwrite(buffer, 1, got, out) == got;
    if (ok && ferror(file)) ok = false;
    int failure = errno;
    fclose(file);
    if (!CloseOnePassOutput(conversion, out) && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) *error = SystemErrorText(failure ? failure : EIO);
    return ok;
}

// XPM for a one-pass output goes through a file the module can be handed
// (and whose writing the module can check), named after the input, since
// libXpm names the image's array after the file.
int WriteXpmThroughFile(const XpmModule &module, const Conversion &conversion, const BgrImage &image,
                        Report *report) {
    std::string stem = conversion.input_is_private ? "image" : FileNamePart(conversion.input_name);
    std::string path = OutputPathFor(stem, conversion.scratch, kFormatXpm);
    int result = SaveXpmThroughModule(module, path, conversion.output_name, kFormatXpm, image, report);
    std::string error;
    if (result == kExitOk && !CopyToOnePassOutput(conversion, path, &error)) {
        AddError(report, "cannot write to " + conversion.output_name + ": " + error);
        result = kExitOutput;
    }
    remove(path.c_str());
    return result;
}

// Writes a PNG or netpbm output to a file it creates (and removes again when
// the write fails) or to a one-pass output (which it never removes).
int WriteImageFile(const Conversion &conversion, bool one_pass, ImageFormat format, const BgrImage &image,
                   Report *report) {
    FILE *file = one_pass ? OpenOnePassOutput(conversion) : fopen(conversion.output.c_str(), "wb");
    if (!file) {
        AddError(report, "cannot create " + conversion.output_name + ": " + SystemErrorText(errno));
        return kExitOutput;
    }
    // A file cut off half-written would be left beside the others; a pipe
    // or device keeps nothing.
    if (!one_pass) BeginUnbroken();
    std::string error;
    errno = 0;
    bool written =
        format == kFormatPng ? WritePng(file, image, &error) : WriteNetpbm(file, format, image, &error);
    int failure = errno;
    bool closed = one_pass ? CloseOnePassOutput(conversion, file) : fclose(file) == 0;
    if (written && !closed) {
        error = SystemErrorText(errno ? errno : failure ? failure : EIO);
        written = false;
    }
    if (!written && !one_pass) remove(conversion.output.c_str());
    if (!one_pass) EndUnbroken();
    if (!written) {
        AddError(report, "cannot write " + conversion.output_name + ": " + error);
        return kExitOutput;
    }
    return kExitOk;
}

int WriteOutput(const XpmModule &module, Conversion *conversion, const BgrImage &image) {
    Report *report = &conversion->report;
    ImageFormat format = conversion->format;
    // Standard output, a pipe or a device: written once, front to back.
    bool one_pass = conversion->output.empty() || KindOfFile(conversion->output) == kFileOther;
    if (IsXpmFormat(format)) {
        if (one_pass) return WriteXpmThroughFile(module, *conversion, image, report);
        if (format != kFormatXpm) conversion->phase.store(kPhaseCompressing);
        return SaveXpmThroughModule(module, conversion->output, conversion->output_name, format, image,
                                    report);
    }
    if (format == kFormatPnm) format = LeastNetpbmFormat(image);
    NoteLostTones(*conversion, format, image, report);
    return WriteImageFile(*conversion, one_pass, format, image, report);
}

// Notes what of an XPM input's colours its pixels do not show: how many
// were transparent, now black (why is in --help, not in each note of a
// batch), and the "#" colours read with 0 for what is not a hexadecimal
// digit.
void NoteColorFacts(const Conversion &conversion, bool count_none, Report *report) {
    ColorFacts facts = InspectColors(conversion.input, count_none);
    const std::string &name = conversion.input_name;
    if (facts.transparent != 0) {
        AddNote(report, name + " has " + GroupedNumber(facts.transparent) +
                            (facts.transparent == 1 ? " transparent (None) pixel, black in "
                                                    : " transparent (None) pixels, black in ") +
                            conversion.output_name);
    }
    if (facts.odd_hex != 0) {
        std::string read_as = "(read as " + ReadAsHex(facts.first_odd) + ")";
        AddNote(report, facts.odd_hex == 1 ? name + " has the colour " + facts.first_odd + " " + read_as +
                                                 ": characters that are not hexadecimal digits count as 0"
                                           : name + " has " + GroupedNumber(facts.odd_hex) +
                                                 " colours like " + facts.first_odd + " " + read_as +
                                                 ": characters that are not hexadecimal digits count as 0");
    }
}

}  // namespace

const char *PhaseText(int phase) {
    switch (phase) {
        case kPhaseWaiting:
            return "waiting";
        case kPhaseReading:
            return "reading";
        case kPhaseWriting:
            return "writing";
        case kPhaseCompressing:
            return "writing and compressing";
    }
    return "done";
}

void RunConversion(const XpmModule &module, Conversion *conversion) {
    conversion->phase.store(kPhaseReading);
    BgrImage image;
    ImageFormat input_format = kFormatXpm;
    int result = ReadInput(module, *conversion, &image, &input_format, &conversion->report);
    if (result == kExitOk) {
        conversion->phase.store(kPhaseWriting);
        result = WriteOutput(module, conversion, image);
    }
    // The module gives None as black: only an XPM input with black in it
    // can have had transparent pixels to count (the pixels are given back
    // before the file is read again).
    bool inspect =
        result == kExitOk && IsXpmFormat(input_format) && !conversion->report.quiet && !InterruptionSignal();
    bool count_none = inspect && HasBlackPixel(image);
    ReleaseImage(&image);
    if (inspect) NoteColorFacts(*conversion, count_none, &conversion->report);
    conversion->exit_code = result;
    conversion->phase.store(kPhaseDone);
}
