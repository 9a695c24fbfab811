// SPDX-License-Identifier: MIT
#include "save/save.h"

#include <stdlib.h>
#include <string.h>

// libXpm names the file's C array after the base name it writes to, past
// the last '/'.
static const char *BaseName(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

SaveMethod ChooseSaveMethod(const char *path, const SaveTarget *target) {
    if (*BaseName(path) == '\0') return kSaveInPlace;
    if (target->kind == kTargetMissing) return kSaveByRename;
    if (target->kind != kTargetRegular) return kSaveInPlace;
    if (target->more_links || target->foreign_owner || target->extra_metadata || !target->writable) {
        return kSaveInPlace;
    }
    return kSaveByRename;
}

// libXpm itself turns '.' and '-' into '_' and copies every other byte into
// the array name, where a '"' opens a string before the values line and the
// file no longer reads back. Bytes as they stand, not the locale's letters.
static char ArrayNameByte(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    if (c == '_' || c == '.' || c == '-') return c;
    return '_';
}

char *TemporaryFilePath(const char *folder, const char *path) {
    const char *base = BaseName(path);
    size_t folder_len = strlen(folder), base_len = strlen(base);
    if (base_len > SIZE_MAX - 2 - folder_len) return nullptr;
    char *file = (char *)malloc(folder_len + 1 + base_len + 1);
    if (!file) return nullptr;
    memcpy(file, folder, folder_len + 1);
    file[folder_len] = '/';
    char *name = file + folder_len + 1;
    for (size_t i = 0; i < base_len; i++) name[i] = ArrayNameByte(base[i]);
    name[base_len] = '\0';
    return file;
}
