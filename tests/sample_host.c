/* SPDX-License-Identifier: MIT */
#include "sample_host.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Either separator ends a folder part on any platform, so "a\b/c.xpm" gives "c.xpm"; a path ending
   in one gives "". The result points into path. */
static const char *BaseName(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; p++) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

/* outdir, separator, name and suffix joined in a malloc'ed string. */
static char *JoinPath(const char *outdir, char separator, const char *name, const char *suffix) {
    size_t length = strlen(outdir) + 1 + strlen(name) + strlen(suffix) + 1;
    char *path = (char *)malloc(length);
    if (path) snprintf(path, length, "%s%c%s%s", outdir, separator, name, suffix);
    return path;
}

/* The two-call protocol; a malloc'ed buffer of the image's pixels, or NULL
 * with *status telling why. */
static unsigned char *ReadImage(ReadXpmFunction read_xpm, const char *path, HostImage *image, int *status) {
    /* RunSample reports these sizes even when the read fails, so they need values before the first
       call. */
    image->width = image->height = image->ncolors = 0;
    image->pixels = NULL;
    *status = read_xpm(path, image);
    if (*status != XpmSuccess) return NULL;
    /* Dividing keeps the test itself from overflowing: with a 32-bit size_t and width 65536,
       heights up to 21845 pass and width * height * 3 still fits. Zero width must be caught first,
       as it is the divisor. */
    if (image->width == 0 || (SIZE_MAX / 3) / image->width < image->height) {
        *status = XpmNoMemory;
        return NULL;
    }
    unsigned char *pixels = (unsigned char *)malloc((size_t)image->width * image->height * 3);
    if (!pixels) {
        *status = XpmNoMemory;
        return NULL;
    }
    image->pixels = pixels;
    *status = read_xpm(path, image);
    /* Unlike after the first call, a positive status keeps the pixels; RunSample then still writes
       them back but counts the sample as failed. */
    if (*status < 0) {
        free(pixels);
        return NULL;
    }
    return pixels;
}

static int WriteBytes(const char *path, const unsigned char *bytes, size_t size) {
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    int written = fwrite(bytes, 1, size, f) == size;
    /* The file is closed even after a short write, and buffered bytes may fail only at the close,
       so both results count. */
    return fclose(f) == 0 && written;
}

/* One sample; 0 when everything went as a correct module goes. */
static int RunSample(ReadXpmFunction read_xpm, WriteXpmFunction write_xpm, const char *outdir, char separator,
                     const char *sample, FILE *report) {
    const char *name = BaseName(sample);
    HostImage image;
    int status;
    unsigned char *pixels = ReadImage(read_xpm, sample, &image, &status);
    fprintf(report, "%s read %d %ux%u %u colours", name, status, image.width, image.height, image.ncolors);
    if (!pixels) {
        fprintf(report, "\n");
        return 1;
    }
    const size_t size = (size_t)image.width * image.height * 3;
    char *dump = JoinPath(outdir, '/', name, ".bgr");
    char *saved = JoinPath(outdir, separator, name, "");
    /* The tests stop at the first failure, so no dump is written unless the read succeeded fully
       and both paths exist. */
    int failed = status != XpmSuccess || !dump || !saved || !WriteBytes(dump, pixels, size);
    if (saved) {
        int written = write_xpm(saved, &image);
        HostImage back;
        int back_status;
        unsigned char *reread = ReadImage(read_xpm, saved, &back, &back_status);
        /* The sizes are compared first because memcmp reads size bytes from both buffers. */
        int same = reread && back.width == image.width && back.height == image.height &&
                   memcmp(reread, pixels, size) == 0;
        fprintf(report, ", write %d, read back %d %s", written, back_status, same ? "same" : "different");
        failed = failed || written != XpmSuccess || !same;
        free(reread);
    }
    fprintf(report, "\n");
    free(saved);
    free(dump);
    /* Freed only here because image.pixels points to this buffer during the write. */
    free(pixels);
    return failed;
}

int RunSamples(ReadXpmFunction read_xpm, WriteXpmFunction write_xpm, const char *outdir, char separator,
               int count, char **samples, FILE *report) {
    int failed = 0;
    for (int i = 0; i < count; i++)
        failed |= RunSample(read_xpm, write_xpm, outdir, separator, samples[i], report);
    return failed;
}
