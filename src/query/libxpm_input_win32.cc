// SPDX-License-Identifier: MIT
// libXpm for Windows opens every name as the plain file it names and starts
// no process: the full read hands it the name as it stands.
#include "libxpm.h"
#include "query/query.h"

int ReadFileToXpmImageLikeLibXpm(const char *path, XpmImage *image) {
    return XpmReadFileToXpmImage(path, image, nullptr);
}
