/* SPDX-License-Identifier: MIT */
/* pixbuf_load: the gdk-pixbuf peer of bench/compare-peers.
 *
 *   pixbuf_load IN OUT.ppm
 *
 * Loads IN with gdk_pixbuf_new_from_file (for an XPM file, gdk-pixbuf's own
 * XPM loader) and writes its RGB samples as a binary PPM, dropping alpha.
 * Exit status 0, or 1 with a message on standard error.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pixbuf_load IN OUT.ppm\n");
        return 1;
    }
    GError *error = NULL;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(argv[1], &error);
    if (pixbuf == NULL) {
        fprintf(stderr, "pixbuf_load: %s: %s\n", argv[1], error ? error->message : "failed");
        if (error) g_error_free(error);
        return 1;
    }
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    FILE *out = fopen(argv[2], "wb");
    int ok = out != NULL;
    unsigned char *row = malloc((size_t)width * 3 + 1);
    ok = ok && row != NULL;
    if (ok) ok = fprintf(out, "P6\n%d %d\n255\n", width, height) > 0;
    for (int y = 0; ok && y < height; y++) {
        const guchar *in = pixels + (size_t)y * stride;
        for (int x = 0; x < width; x++) {
            row[3 * x] = in[channels * x];
            row[3 * x + 1] = in[channels * x + 1];
            row[3 * x + 2] = in[channels * x + 2];
        }
        ok = fwrite(row, 3, (size_t)width, out) == (size_t)width;
    }
    free(row);
    if (out && fclose(out) != 0) ok = 0;
    g_object_unref(pixbuf);
    if (!ok) {
        fprintf(stderr, "pixbuf_load: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
