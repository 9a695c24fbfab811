// SPDX-License-Identifier: MIT
#include "input_spool.h"

#include <errno.h>

#include "formats.h"
#include "interruption.h"
#include "platform.h"

// Copies a stream into a file whose name ends in the suffix its content calls for. The first block
// is read before the file is created, because DetectContent needs its bytes to choose that suffix;
// the loop then alternates writing and reading until a read gives nothing or a step fails. The
// path is handed back only on success.
int SpoolInput(FILE *input, const std::string &name, const std::string &base, std::string *path,
               std::string *error) {
    unsigned char buffer[65536];
    int read_error = 0;
    size_t got = ReadUntilRequest(input, buffer, sizeof buffer, &read_error);
    if (read_error) {
        *error = "cannot read " + name + ": " + SystemErrorText(read_error);
        return kExitInput;
    }
    ImageFormat format = DetectContent(buffer, got).format;
    std::string spool = base;
    if (format == kFormatXpmGzip) spool += ".xpm.gz";
    if (format == kFormatXpmCompress) spool += ".xpm.Z";
    FILE *file = fopen(spool.c_str(), "wb");
    if (!file) {
        *error = "cannot create " + spool + ": " + SystemErrorText(errno);
        return kExitOutput;
    }
    bool written = true;
    int failure = 0;
    while (written && got > 0) {
        written = fwrite(buffer, 1, got, file) == got;
        // errno is saved at once, as the fclose below may overwrite it.
        if (!written) failure = errno;
        got = written ? ReadUntilRequest(input, buffer, sizeof buffer, &read_error) : 0;
        if (read_error) {
            *error = "cannot read " + name + ": " + SystemErrorText(read_error);
            fclose(file);
            return kExitInput;
        }
    }
    // Buffered data may fail to be written only at close, so fclose counts as part of the copy; an
    // earlier write failure keeps its own errno.
    if (fclose(file) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (!written) {
        *error = "cannot copy " + name + " to " + spool + ": " + SystemErrorText(failure ? failure : EIO);
        return kExitOutput;
    }
    *path = spool;
    return kExitOk;
}
