/* SPDX-License-Identifier: MIT */
/* A host built against the installed header alone: loads the installed
 * module, saves an image, reads it back with the two-call protocol. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "xpmplugin.h"

/* Each step that can fail returns its own code, 2 to 8, so the exit status alone tells how far the
   run got. argv[1] is the module, argv[2] the image path, written first and then read. */
int main(int argc, char **argv) {
    if (argc != 3) return 2;
    void *module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    int (*read_xpm)(const char *, HostImage *);
    int (*write_xpm)(const char *, const HostImage *);
    *(void **)&read_xpm = dlsym(module, "ReadXpm");
    *(void **)&write_xpm = dlsym(module, "WriteXpm");
    if (!read_xpm || !write_xpm) return 4;

    unsigned char pixels[4 * 3 * 3];
    for (size_t i = 0; i < sizeof pixels; i++) pixels[i] = (unsigned char)(i * 37);
    HostImage out = {4, 3, 0, pixels};
    if (write_xpm(argv[2], &out) != XpmSuccess) return 5;

    HostImage in = {0, 0, 0, NULL};
    /* With no buffer yet, this call yields the size. Insisting on 4 x 3 makes back 4 * 3 * 3 = 36
       bytes, the length that memcmp reads from it below. */
    if (read_xpm(argv[2], &in) != XpmSuccess || in.width != 4 || in.height != 3) return 6;
    unsigned char *back = malloc((size_t)in.width * in.height * 3);
    if (!back) return 7;
    in.pixels = back;
    int status = read_xpm(argv[2], &in);
    int same = status == XpmSuccess && memcmp(back, pixels, sizeof pixels) == 0;
    free(back);
    dlclose(module);
    if (!same) return 8;
    printf("round trip through %s: ok\n", argv[1]);
    return 0;
}
