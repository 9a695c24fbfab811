// SPDX-License-Identifier: MIT
// The netpbm family through libnetpbm.
#include "netpbm_io.h"

#include <netpbm/pam.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "stream_size.h"

namespace {

const size_t kMessageSize = 256;

// libnetpbm reports an error through one process-wide message hook and jump
// buffer, so its calls are made one thread at a time, under this lock, which
// also guards the message buffer and the one-time set-up.
std::mutex netpbm_lock;
char netpbm_message[kMessageSize];
bool netpbm_ready;

void KeepNetpbmError(const char *message) {
    snprintf(netpbm_message, kMessageSize, "libnetpbm: %s", message);
}

// libnetpbm's informational messages are for its own programs' users.
void DropNetpbmMessage(const char *) {}

// Call with netpbm_lock held.
void PrepareNetpbm() {
    if (!netpbm_ready) {
        pm_init("xpmconv", 0);
        pm_setusererrormsgfn(KeepNetpbmError);
        pm_setusermessagefn(DropNetpbmMessage);
        netpbm_ready = true;
    }
    netpbm_message[0] = '\0';
}

// Everything a read holds, so that one function releases it whichever way
// the reading ended, a longjmp out of libnetpbm included.
struct NetpbmReader {
    FILE *file;
    Color background;
    struct pam pam;
    jmp_buf *previous;  // the jump buffer to restore, set after the setjmp
    tuple *row;
    unsigned char *scale;  // maxval + 1 entries: each sample value in 8 bits
    unsigned char *line;   // one row of blue, green, red, alpha
    BgrImage image;
    std::string error;
    int failure;  // the exit code of a failure
};

// The bytes of raster the header promises, for the formats whose raster has
// a fixed size; 0 for the plain (text) formats.
uint64_t RasterBytes(const struct pam &pam) {
    uint64_t rows = (uint64_t)pam.height;
    if (pam.format == RPBM_FORMAT) return rows * (((uint64_t)pam.width + 7) / 8);
    if (pam.format == RPGM_FORMAT || pam.format == RPPM_FORMAT || pam.format == PAM_FORMAT) {
        return rows * (uint64_t)pam.width * pam.depth * pam.bytes_per_sample;
    }
    return 0;
}

// Reads reader->file into reader->image; false with reader->error set.
// Call with netpbm_lock held. What must survive a longjmp out of libnetpbm
// lives in reader, not in locals.
bool DecodeNetpbm(NetpbmReader *reader) {
    jmp_buf jump;
    if (setjmp(jump)) {
        pm_setjmpbuf(reader->previous);
        reader->error = netpbm_message[0] ? netpbm_message : "libnetpbm could not read the image";
        return false;
    }
    pm_setjmpbufsave(&jump, &reader->previous);
    struct pam &pam = reader->pam;
    pnm_readpaminit(reader->file, &pam, PAM_STRUCT_SIZE(opacity_plane));
    bool ok = false;
    if (!pam.visual || (pam.color_depth != 1 && pam.color_depth != 3)) {
        reader->error = std::string("a PAM of tuple type \"") + pam.tuple_type + "\" holds no image";
    } else if (pam.width <= 0 || pam.height <= 0) {
        reader->error = "the image is empty";
    } else if (!StreamHolds(reader->file, RasterBytes(pam))) {
        reader->error = "the data is cut short";
    } else if (!AllocateImage((uint32_t)pam.width, (uint32_t)pam.height, &reader->image, &reader->error)) {
        reader->failure = kExitMemory;
    } else {
        reader->row = pnm_allocpamrow(&pam);
        reader->line = static_cast<unsigned char *>(calloc((size_t)pam.width, 4));
        // A table in place of a division per sample (maxval is at most 65535).
        reader->scale = static_cast<unsigned char *>(malloc(pam.maxval + 1));
        if (!reader->line || !reader->scale) reader->error = "not enough memory for a row";
        if (!reader->line || !reader->scale) reader->failure = kExitMemory;
        ok = reader->line && reader->scale;
        for (sample v = 0; ok && v <= pam.maxval; v++) {
            reader->scale[v] = (unsigned char)((v * 255 + pam.maxval / 2) / pam.maxval);
        }
    }
    // A grey image's one plane is plane 0, where a colour image has red.
    const bool grey = pam.color_depth == 1;
    const unsigned green = grey ? 0 : PAM_GRN_PLANE;
    const unsigned blue = grey ? 0 : PAM_BLU_PLANE;
    const unsigned char *scale = reader->scale;
    for (int y = 0; ok && y < pam.height; y++) {
        pnm_readpamrow(&pam, reader->row);
        unsigned char *out = reader->image.pixels + (size_t)y * reader->image.width * 3;
        // Only an image with opacity goes through the line and compositing.
        unsigned char *line = pam.have_opacity ? reader->line : out;
        size_t step = pam.have_opacity ? 4 : 3;
        for (size_t x = 0; x < (size_t)pam.width; x++) {
            const tuple t = reader->row[x];
            unsigned char *pixel = line + step * x;
            pixel[0] = scale[t[blue]];
            pixel[1] = scale[t[green]];
            pixel[2] = scale[t[PAM_RED_PLANE]];
            if (pam.have_opacity) pixel[3] = scale[t[pam.opacity_plane]];
        }
        if (pam.have_opacity) CompositeOver(line, (size_t)pam.width, reader->background, out);
    }
    pm_setjmpbuf(reader->previous);
    return ok;
}

}  // namespace

bool NetpbmSupports(ImageFormat format) {
    return format == kFormatPbm || format == kFormatPgm || format == kFormatPpm || format == kFormatPam;
}

const char *NetpbmFormatList() {
    return "PBM, PGM, PPM and PAM";
}

int ReadNetpbm(FILE *file, Color background, BgrImage *image, std::string *error) {
    NetpbmReader reader;
    reader.failure = kExitData;
    reader.file = file;
    reader.background = background;
    memset(&reader.pam, 0, sizeof reader.pam);
    reader.previous = nullptr;
    reader.row = nullptr;
    reader.scale = nullptr;
    reader.line = nullptr;
    reader.image = BgrImage{0, 0, nullptr};
    bool read = false;
    {
        std::lock_guard<std::mutex> hold(netpbm_lock);
        PrepareNetpbm();
        read = DecodeNetpbm(&reader);
        if (reader.row) pnm_freepamrow(reader.row);
    }
    free(reader.line);
    free(reader.scale);
    if (!read) {
        ReleaseImage(&reader.image);
        *error = reader.error;
    }
    *image = reader.image;
    return read ? kExitOk : reader.failure;
}

namespace {

// What a write holds, released by its caller whichever way it ended.
struct NetpbmWriter {
    struct pam pam;
    jmp_buf *previous;
    tuple *row;
    const BgrImage *image;
    std::string error;
};

// Writes writer->image; false with writer->error set. Call with
// netpbm_lock held; what survives a longjmp lives in writer.
bool EncodeNetpbm(NetpbmWriter *writer) {
    jmp_buf jump;
    if (setjmp(jump)) {
        pm_setjmpbuf(writer->previous);
        writer->error = netpbm_message[0] ? netpbm_message : "libnetpbm could not write the image";
        return false;
    }
    pm_setjmpbufsave(&jump, &writer->previous);
    struct pam &pam = writer->pam;
    const BgrImage &image = *writer->image;
    pnm_writepaminit(&pam);
    writer->row = pnm_allocpamrow(&pam);
    for (uint32_t y = 0; y < image.height; y++) {
        const unsigned char *in = image.pixels + (size_t)y * image.width * 3;
        for (uint32_t x = 0; x < image.width; x++, in += 3) {
            tuple t = writer->row[x];
            if (pam.depth == 3) {
                t[PAM_RED_PLANE] = in[2];
                t[PAM_GRN_PLANE] = in[1];
                t[PAM_BLU_PLANE] = in[0];
            } else if (pam.maxval == 1) {
                t[0] = Luminance(in) >= 128 ? PAM_BW_WHITE : PAM_BLACK;
            } else {
                t[0] = Luminance(in);
            }
        }
        pnm_writepamrow(&pam, writer->row);
    }
    pm_setjmpbuf(writer->previous);
    return true;
}

}  // namespace

bool WriteNetpbm(FILE *file, ImageFormat format, const BgrImage &image, std::string *error) {
    if (image.width > INT32_MAX || image.height > INT32_MAX) {
        *error = "a " + SizeText(image.width, image.height) + " image is too large for netpbm";
        return false;
    }
    NetpbmWriter writer;
    writer.previous = nullptr;
    memset(&writer.pam, 0, sizeof writer.pam);
    writer.row = nullptr;
    writer.image = &image;
    struct pam &pam = writer.pam;
    pam.size = sizeof pam;
    pam.len = PAM_STRUCT_SIZE(tuple_type);
    pam.file = file;
    pam.width = (int)image.width;
    pam.height = (int)image.height;
    pam.plainformat = 0;
    pam.maxval = format == kFormatPbm ? 1 : 255;
    pam.depth = format == kFormatPbm || format == kFormatPgm ? 1 : 3;
    pam.format = format == kFormatPbm   ? RPBM_FORMAT
                 : format == kFormatPgm ? RPGM_FORMAT
                 : format == kFormatPpm ? RPPM_FORMAT
                                        : PAM_FORMAT;
    const char *type = format == kFormatPbm   ? PAM_PBM_TUPLETYPE
                       : format == kFormatPgm ? PAM_PGM_TUPLETYPE
                                              : PAM_PPM_TUPLETYPE;
    snprintf(pam.tuple_type, sizeof pam.tuple_type, "%s", type);
    bool written = false;
    {
        std::lock_guard<std::mutex> hold(netpbm_lock);
        PrepareNetpbm();
        written = EncodeNetpbm(&writer);
        if (writer.row) pnm_freepamrow(writer.row);
    }
    if (!written) *error = writer.error;
    return written;
}
