// SPDX-License-Identifier: MIT
#include "xpm_io.h"

#include <stdlib.h>

#include "file_reasons.h"
#include "interruption.h"
#include "memory_size.h"
#include "standard_streams.h"
#include "status_text.h"

namespace {

// XpmOpenFailed is a file problem like any the tool meets itself; every
// other error status is the module's verdict.
int ExitCodeForStatus(int status) {
    return status == XpmOpenFailed ? kExitFile : kExitStatus;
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

// Fills header only on success; on failure the message is already in report and the caller has
// just the exit code to pass on.
int QueryXpm(const XpmModule &module, const std::string &path, const std::string &name, HostImage *header,
             Report *report) {
    HostImage image = {0, 0, 0, nullptr};
    int status = ModuleRead(module, path, &image);
    if (status != XpmSuccess) {
        std::string reason = status == XpmOpenFailed ? ReadFailureReason(path) : "";
        AddError(report, QueryStatusMessage(status, name, reason));
        return ExitCodeForStatus(status);
    }
    *header = image;
    return kExitOk;
}

// Reads the file twice: the header query gives the size to allocate, then the full read fills that
// buffer. The pixels stay in the local read until every check has passed, so a failure leaves
// image empty with nothing for the caller to release, while success hands the buffer over.
int LoadXpmThroughModule(const XpmModule &module, const std::string &path, const std::string &name,
                         bool may_have_changed, BgrImage *image, Report *report) {
    *image = BgrImage{0, 0, nullptr};
    HostImage record = {0, 0, 0, nullptr};
    int result = QueryXpm(module, path, name, &record, report);
    if (result != kExitOk) return result;
    if (record.width == 0 || record.height == 0) {
        AddError(report, name + " declares an empty image (" + SizeText(record.width, record.height) + ")");
        return kExitFile;
    }
    BgrImage read;
    std::string error;
    if (!AllocateImage(record.width, record.height, &read, &error)) {
        AddError(report, DeclaresTooMuch(record) ? TooMuchDeclared(name, record) : name + ": " + error);
        return kExitFile;
    }
    // The module is given record to write to, so the queried figures are copied first;
    // DeclaresTooMuch must judge what the header declared, not what a failed read left behind.
    HostImage header = record;
    record.pixels = read.pixels;
    int status = ModuleRead(module, path, &record);
    // Only XpmSuccess (0) and XpmColorError (1) come with a usable image. libXpm's failures are
    // negative, and a value above 1 is refused as unknown.
    if (status < 0 || status > XpmColorError) {
        std::string reason = status == XpmOpenFailed ? ReadFailureReason(path) : "";
        bool too_much = status == XpmNoMemory && DeclaresTooMuch(header);
        AddError(report, too_much ? TooMuchDeclared(name, header)
                                  : ReadStatusMessage(status, name, reason, may_have_changed));
        ReleaseImage(&read);
        return ExitCodeForStatus(status);
    }
    if (status == XpmColorError) AddWarning(report, ReadStatusMessage(status, name, "", may_have_changed));
    // The buffer was sized from the header query, so if the full read reports another size, the
    // pixels cannot be taken as an image of the allocated dimensions.
    if (record.width != read.width || record.height != read.height) {
        AddError(report, "the module reported " + SizeText(record.width, record.height) + " for " + name +
                             " after a header query of " + SizeText(read.width, read.height));
        ReleaseImage(&read);
        return kExitStatus;
    }
    *image = read;
    return kExitOk;
}

// The system's reason is looked up only for XpmOpenFailed; when it comes back empty,
// WriteStatusMessage takes the failure for an incomplete write or a compressor that failed.
int SaveXpmThroughModule(const XpmModule &module, const std::string &path, const std::string &name,
                         ImageFormat format, const BgrImage &image, Report *report) {
    HostImage record = {image.width, image.height, 0, image.pixels};
    int status = ModuleWrite(module, path, &record);
    bool compressed = format != kFormatXpm;
    if (status != XpmSuccess) {
        std::string reason = status == XpmOpenFailed ? CreateFailureReason(path) : "";
        AddError(report, WriteStatusMessage(status, name, reason, compressed));
        return ExitCodeForStatus(status);
    }
    // The header query costs next to nothing and counts what was written.
    HostImage written = {0, 0, 0, nullptr};
    // A failure of this query is ignored, since the write itself has already succeeded. A file
    // with exactly kCommonReaderColors colours gets no note.
    if (ModuleRead(module, path, &written) == XpmSuccess && written.ncolors > kCommonReaderColors) {
        AddNote(report, name + " has " + GroupedNumber(written.ncolors) +
                            " colours: ImageMagick, netpbm and Pillow cannot open XPM files of more than " +
                            GroupedNumber(kCommonReaderColors) + " colours (libXpm and xpmplugin can)");
    }
    return kExitOk;
}
