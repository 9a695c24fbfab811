// SPDX-License-Identifier: MIT
#include "input_format.h"

#include <errno.h>

#include "netpbm_io.h"
#include "platform.h"

namespace {

// Decides from a file's first bytes whether it can be read, and whether its name agrees with them.
// OpenInput runs DetectContent on the head, turns a text from Unreadable into an error, and
// otherwise hands the open stream to its caller. NameBeliesContent opens the path on its own for a
// plain yes or no and reports no errors.
std::string ReadableFormats() {
    return std::string("xpmconv reads XPM, PNG and ") + NetpbmFormatList();
}

// Why xpmconv does not read a file of kind, or "" when it does.
std::string Unreadable(const ContentKind &kind) {
    // The texts below start with a space because OpenInput puts the input's name straight before
    // them.
    bool compressed = kind.format == kFormatXpmGzip || kind.format == kFormatXpmCompress;
    if (kind.foreign) return std::string(" is ") + kind.foreign + "; " + ReadableFormats();
    if (IsNetpbmFormat(kind.format) && !NetpbmSupports(kind.format)) {
        return " is a " + FormatTitle(kind.format) + " image; this " + ReadableFormats();
    }
    if (compressed && !ModuleCompressesXpm()) {
        return " holds compressed data, which this xpmconv does not read: on this platform the module does "
               "not decompress XPM";
    }
    return "";
}

}  // namespace

bool NameBeliesContent(const std::string &path) {
    if (!ModuleCompressesXpm()) return false;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char head[kContentHeadSize];
    size_t length = fread(head, 1, sizeof head, file);
    fclose(file);
    ImageFormat content = DetectContent(head, length).format;
    bool compressed = content == kFormatXpmGzip || content == kFormatXpmCompress;
    // Another format (PNG, ...) is read by xpmconv itself, an empty file refused.
    if (!IsXpmFormat(content) || length == 0) return false;
    // Only compressed or not is compared: gzip bytes in "a.xpm" give true != false, a mismatch,
    // but gzip bytes under .Z count as agreeing.
    return compressed != (XpmFormatForName(path) != kFormatXpm);
}

int OpenInput(const std::string &path, const std::string &name, FILE **file, ImageFormat *format,
              Report *report) {
    *file = nullptr;
    *format = kFormatXpm;
    FILE *opened = fopen(path.c_str(), "rb");
    if (!opened) {
        if (errno == ENOENT) return kExitOk;
        AddError(report, "cannot open " + name + ": " + SystemErrorText(errno));
        return kExitInput;
    }
    unsigned char head[kContentHeadSize];
    size_t length = fread(head, 1, sizeof head, opened);
    // A short read can mean a small file or an error; testing for the error first keeps a failed
    // read from being reported as an empty file.
    if (ferror(opened)) {
        AddError(report, "cannot read " + name + ": " + SystemErrorText(errno));
        fclose(opened);
        return kExitInput;
    }
    ContentKind kind = DetectContent(head, length);
    // Empty input needs its own test, since DetectContent calls zero bytes kFormatXpm and
    // Unreadable would let that pass.
    std::string refusal = length == 0 ? " is empty" : Unreadable(kind);
    if (!refusal.empty()) {
        AddError(report, name + refusal);
        fclose(opened);
        return kExitData;
    }
    rewind(opened);
    *file = opened;
    *format = kind.format;
    return kExitOk;
}
