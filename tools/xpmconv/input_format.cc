// SPDX-License-Identifier: MIT
#include "input_format.h"

#include <errno.h>

#include "module_loader.h"
#include "netpbm_io.h"
#include "system_error.h"

namespace {

// Opens an input and decides from its first bytes whether xpmconv can take it. OpenInput reads a
// head, DetectContent classifies it, and Unreadable supplies the rest of a sentence that OpenInput
// starts with the input's name. The caller owns the stream only when *file is set; a refusal
// closes it here.
std::string ReadableFormats() {
    return std::string("xpmconv reads XPM, PNG and ") + NetpbmFormatList();
}

// Why xpmconv does not read a file of kind under path, or "" when it does.
std::string Unreadable(const ContentKind &kind, const std::string &path) {
    bool compressed = kind.format == kFormatXpmGzip || kind.format == kFormatXpmCompress;
    if (kind.foreign) return std::string(" is ") + kind.foreign + "; " + ReadableFormats();
    if (IsNetpbmFormat(kind.format) && !NetpbmSupports(kind.format)) {
        return " is a " + FormatTitle(kind.format) + " image; this " + ReadableFormats();
    }
    if (compressed && !ModuleCompressesXpm()) {
        return " holds compressed data, which this xpmconv does not read: on this platform the module does "
               "not decompress XPM";
    }
    // Tested on path, not on the name in messages: SpoolInput names its copy .xpm.gz or .xpm.Z, so
    // compressed data from a pipe passes, while the same bytes in a file called a.xpm are refused.
    if (compressed && XpmFormatForName(path) == kFormatXpm) {
        return " holds compressed data; xpmconv reads compressed XPM files only under a name ending in .gz "
               "or "
               ".Z";
    }
    return "";
}

}  // namespace

int OpenInput(const std::string &path, const std::string &name, FILE **file, ImageFormat *format,
              Report *report) {
    *file = nullptr;
    *format = kFormatXpm;
    FILE *opened = fopen(path.c_str(), "rb");
    if (!opened) {
        // Callers must test *file even after kExitOk.
        if (errno == ENOENT) return kExitOk;
        AddError(report, "cannot open " + name + ": " + SystemErrorText(errno));
        return kExitFile;
    }
    unsigned char head[kContentHeadSize];
    size_t length = fread(head, 1, sizeof head, opened);
    // A short count alone is no failure: a file smaller than head is classified by the length
    // bytes it has.
    if (ferror(opened)) {
        AddError(report, "cannot read " + name + ": " + SystemErrorText(errno));
        fclose(opened);
        return kExitFile;
    }
    ContentKind kind = DetectContent(head, length);
    std::string refusal = length == 0 ? " is empty" : Unreadable(kind, path);
    if (!refusal.empty()) {
        AddError(report, name + refusal);
        fclose(opened);
        return kExitFile;
    }
    // The head has been consumed; without this a reader would start past the signature.
    rewind(opened);
    *file = opened;
    *format = kind.format;
    return kExitOk;
}
