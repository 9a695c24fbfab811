// SPDX-License-Identifier: MIT
#include "input_spool.h"

#include <errno.h>

#include "formats.h"
#include "system_error.h"

bool SpoolInput(FILE *input, const std::string &name, const std::string &base, std::string *path,
                std::string *error) {
    unsigned char buffer[65536];
    size_t got = fread(buffer, 1, sizeof buffer, input);
    if (ferror(input)) {
        *error = "cannot read " + name + ": " + SystemErrorText(errno);
        return false;
    }
    ImageFormat format = DetectContent(buffer, got).format;
    std::string spool = base;
    if (format == kFormatXpmGzip) spool += ".xpm.gz";
    if (format == kFormatXpmCompress) spool += ".xpm.Z";
    FILE *file = fopen(spool.c_str(), "wb");
    if (!file) {
        *error = "cannot create " + spool + ": " + SystemErrorText(errno);
        return false;
    }
    bool written = true;
    int failure = 0;
    while (written && got > 0) {
        written = fwrite(buffer, 1, got, file) == got;
        if (!written) failure = errno;
        got = written ? fread(buffer, 1, sizeof buffer, input) : 0;
        if (written && ferror(input)) {
            *error = "cannot read " + name + ": " + SystemErrorText(errno);
            fclose(file);
            return false;
        }
    }
    if (fclose(file) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (!written) {
        *error = "cannot copy " + name + " to " + spool + ": " + SystemErrorText(failure ? failure : EIO);
        return false;
    }
    *path = spool;
    return true;
}
