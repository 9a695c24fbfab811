/*
 * Reads the first block of up to 65536 bytes before it opens the output, because that block's
 * content decides the name the copy gets. The loop then writes the block in hand and fetches the
 * next until a read gives nothing. Empty input still yields an empty file, and path is set only
 * once the copy has been closed without error.
 */
#include "standard_input_spool.h"

#include <errno.h>
#include <stdio.h>

#include "formats.h"
#include "system_error.h"

bool SpoolStandardInput(const std::string &scratch, std::string *path, std::string *error) {
    unsigned char buffer[65536];
    size_t got = fread(buffer, 1, sizeof buffer, stdin);
    if (ferror(stdin)) {
        *error = "cannot read standard input: " + SystemErrorText(errno);
        return false;
    }
    ImageFormat format = DetectContent(buffer, got).format;
    std::string spool = scratch + "/stdin";
    if (format == kFormatXpmGzip) spool += ".xpm.gz";
    if (format == kFormatXpmCompress) spool += ".xpm.Z";
    FILE *file = fopen(spool.c_str(), "wb");
    if (!file) {
        *error = "cannot create " + spool + ": " + SystemErrorText(errno);
        return false;
    }
    bool ok = true;
    int failure = 0;
    while (ok && got > 0) {
        ok = fwrite(buffer, 1, got, file) == got;
        // Kept at once, since the later fclose may change errno.
        if (!ok) failure = errno;
        got = ok ? fread(buffer, 1, sizeof buffer, stdin) : 0;
        if (ok && ferror(stdin)) {
            *error = "cannot read standard input: " + SystemErrorText(errno);
            fclose(file);
            return false;
        }
    }
    // fclose flushes what is still buffered, so a full disk may show only here; an earlier write
    // error keeps its own reason.
    if (fclose(file) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        *error = "cannot copy standard input to " + spool + ": " + SystemErrorText(failure ? failure : EIO);
        return false;
    }
    *path = spool;
    return true;
}
