// SPDX-License-Identifier: MIT
// The names a save writes under.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "save/save.h"

// libXpm names the file's C array after the base name it writes to, past
// the last '/'.
static const char *BaseName(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// libXpm itself turns '.' and '-' into '_' and copies every other byte into
// the array name, where a '"' opens a string before the values line and the
// file no longer reads back. Bytes as they stand, not the locale's letters.
static char ArrayNameByte(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    if (c == '_' || c == '.' || c == '-') return c;
    return '_';
}

char *JoinPath(const char *folder, const char *name) {
    size_t folder_length = strlen(folder), name_length = strlen(name);
    if (name_length > SIZE_MAX - 2 - folder_length) return nullptr;
    const size_t size = folder_length + name_length + 2;
    char *path = (char *)malloc(size);
    if (path) (void)snprintf(path, size, "%s/%s", folder, name);
    return path;
}

char *TamedFileName(const char *path) {
    char *name = strdup(BaseName(path));
    if (!name) return nullptr;
    for (char *p = name; *p; p++) *p = ArrayNameByte(*p);
    return name;
}
