// SPDX-License-Identifier: MIT
#include "xpm_io.h"

#include <stdlib.h>

#include "file_reasons.h"
#include "interruption.h"
#include "platform.h"
#include "status_text.h"
#include "xpm_extent.h"

namespace {

// The exit code of a status of ReadXpm (reading) or WriteXpm, by what it
// says is wrong.
int ExitCodeForStatus(int status, bool reading) {
    switch (status) {
        case XpmOpenFailed:
            return reading ? kExitInput : kExitOutput;
        case XpmFileInvalid:  // reading: the data; writing: an empty image
        case XpmColorFailed:
            return kExitData;
        case XpmNoMemory:
            return kExitMemory;
    }
    // XPMPLUGIN_NO_PIXELS, or a status the module never returns.
    return kExitModule;
}

// The error of a full read that failed (or could not start: status
// XpmNoMemory for a buffer of the header's size that could not be had):
// first whether the file holds less than its header declares, which is the
// data's fault whatever the module met; kExitOk when it holds all of it.
int AddShortfall(const std::string &path, const std::string &name, const HostImage &header, Report *report) {
    XpmExtent extent = MeasureXpm(path, header.width, header.height, header.ncolors);
    std::string shortfall = ShortfallMessage(name, extent, header.width, header.height, header.ncolors);
    if (shortfall.empty()) return kExitOk;
    AddError(report, shortfall);
    return kExitData;
}

// What libXpm's full read holds for a header: a colour entry of six
// string pointers per declared colour and an index of one unsigned int per
// pixel, besides the host's buffer of three bytes per pixel. When that is
// more than the machine can give, the declaration, not the machine, is why
// the read ran out of memory.
bool DeclaresTooMuch(const HostImage &header) {
    uint64_t ceiling = MemoryCeiling();
    // Computed in double so that huge declared sizes cannot wrap around to a small need. With
    // 8-byte pointers and a 4-byte unsigned int, 1000 by 1000 pixels with 256 colours need 12288 +
    // 7000000 = 7012288 bytes. A ceiling of 0 never counts as exceeded.
    double pixels = (double)header.width * (double)header.height;
    double need = (double)header.ncolors * 6 * sizeof(void *) + pixels * (sizeof(unsigned int) + 3);
    return ceiling != 0 && need > (double)ceiling;
}

std::string TooMuchDeclared(const std::string &name, const HostImage &header) {
    return name + " declares " + GroupedNumber(header.width) + " " + MultiplicationSign() + " " +
           GroupedNumber(header.height) + " pixels with " + GroupedNumber(header.ncolors) +
           (header.ncolors == 1 ? " colour" : " colours") +
           ", more memory than this machine has: not enough memory to read it";
}

}  // namespace

// Serves both kinds of read: with null pixels in image it is the header query, with a buffer it is
// the full read. The status is held in a variable so that EndUnbroken pairs with BeginUnbroken
// before the return.
int ModuleRead(const XpmModule &module, const std::string &path, HostImage *image) {
    BeginUnbroken();
    int status = module.read_xpm(path.c_str(), image);
    EndUnbroken();
    return status;
}

int ModuleWrite(const XpmModule &module, const std::string &path, const HostImage *image) {
    BeginUnbroken();
    int status = module.write_xpm(path.c_str(), image);
    EndUnbroken();
    return status;
}

int QueryXpm(const XpmModule &module, const std::string &path, const std::string &name, HostImage *header,
             Report *report) {
    HostImage image = {0, 0, 0, nullptr};
    int status = ModuleRead(module, path, &image);
    if (status != XpmSuccess) {
        // Of a header it cannot read, the one count is whether gzip data
        // ends too soon.
        if (status == XpmFileInvalid) {
            int shortfall = AddShortfall(path, name, image, report);
            if (shortfall != kExitOk) return shortfall;
        }
        std::string reason = status == XpmOpenFailed ? ReadFailureReason(path) : "";
        AddError(report, QueryStatusMessage(status, name, reason));
        return ExitCodeForStatus(status, true);
    }
    *header = image;
    return kExitOk;
}

int LoadXpmThroughModule(const XpmModule &module, const std::string &path, const std::string &name,
                         bool may_have_changed, BgrImage *image, Report *report) {
    *image = BgrImage{0, 0, nullptr};
    HostImage record = {0, 0, 0, nullptr};
    int result = QueryXpm(module, path, name, &record, report);
    if (result != kExitOk) return result;
    if (record.width == 0 || record.height == 0) {
        AddError(report, name + " declares an empty image (" + SizeText(record.width, record.height) + ")");
        return kExitData;
    }
    BgrImage read;
    std::string error;
    if (!AllocateImage(record.width, record.height, &read, &error)) {
        int shortfall = AddShortfall(path, name, record, report);
        if (shortfall != kExitOk) return shortfall;
        AddError(report, DeclaresTooMuch(record) ? TooMuchDeclared(name, record) : name + ": " + error);
        return kExitMemory;
    }
    HostImage header = record;
    record.pixels = read.pixels;
    int status = ModuleRead(module, path, &record);
    if (status < 0 || status > XpmColorError) {
        ReleaseImage(&read);
        if (status == XpmFileInvalid || status == XpmNoMemory) {
            int shortfall = AddShortfall(path, name, header, report);
            if (shortfall != kExitOk) return shortfall;
        }
        std::string reason = status == XpmOpenFailed ? ReadFailureReason(path) : "";
        bool too_much = status == XpmNoMemory && DeclaresTooMuch(header);
        AddError(report, too_much ? TooMuchDeclared(name, header)
                                  : ReadStatusMessage(status, name, reason, may_have_changed));
        return ExitCodeForStatus(status, true);
    }
    if (status == XpmColorError) AddWarning(report, ReadStatusMessage(status, name, "", may_have_changed));
    // The module refuses a file whose size changed since the query
    // (XpmFileInvalid, above) before it writes a pixel: what it read has
    // the queried size.
    *image = read;
    return kExitOk;
}

int SaveXpmThroughModule(const XpmModule &module, const std::string &path, const std::string &name,
                         ImageFormat format, const BgrImage &image, Report *report) {
    HostImage record = {image.width, image.height, 0, image.pixels};
    int status = ModuleWrite(module, path, &record);
    bool compressed = format != kFormatXpm;
    if (status != XpmSuccess) {
        std::string reason = status == XpmOpenFailed ? CreateFailureReason(path) : "";
        AddError(report, WriteStatusMessage(status, name, reason, compressed));
        return ExitCodeForStatus(status, false);
    }
    // The header query costs next to nothing and counts what was written.
    HostImage written = {0, 0, 0, nullptr};
    if (ModuleRead(module, path, &written) == XpmSuccess && written.ncolors > kCommonReaderColors) {
        AddNote(report, name + " has " + GroupedNumber(written.ncolors) +
                            " colours: ImageMagick, netpbm and Pillow cannot open XPM files of more than " +
                            GroupedNumber(kCommonReaderColors) + " colours (libXpm and xpmplugin can)");
    }
    return kExitOk;
}
