// SPDX-License-Identifier: MIT
// The record a rewrite in place keeps beside its copy of the old bytes,
// read back by the save that repairs after a kill. Its names are single
// names in a folder: the target's goes last, as it may hold any byte but
// the platform's separators and NUL.
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "save/save.h"

static const char kRecordMagic[] = "xpmplugin rewrite 2\n";

size_t FormatRewriteRecord(char *text, size_t size, const RewriteRecord *record) {
    const int length = snprintf(
        text, size, "%s%" PRIu64 " %" PRIu64 "\n%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n%s\n%s",
        kRecordMagic, record->folder_device, record->folder_index, record->file_device, record->file_index,
        record->old_length, record->new_length, record->new_name, record->name);
    return length <= 0 || (size_t)length >= size ? 0 : (size_t)length;
}

size_t FormatUnrepairableRecord(char *text, size_t size) {
    const int length = snprintf(text, size, "%s- -\n", kRecordMagic);
    return length <= 0 || (size_t)length >= size ? 0 : (size_t)length;
}

static int ParseNumbers(char **text, uint64_t *numbers, int count, char last) {
    for (int i = 0; i < count; i++) {
        char *end = nullptr;
        if (**text < '0' || **text > '9') return 0;
        errno = 0;
        numbers[i] = strtoull(*text, &end, 10);
        if (end == *text || errno != 0 || *end != (i + 1 < count ? ' ' : last)) return 0;
        *text = end + 1;
    }
    return 1;
}

// 1 for a single name: not empty, no byte of separators, not "." or "..".
static int IsSingleName(const char *name, const char *separators) {
    return *name != '\0' && !strpbrk(name, separators) && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

int ParseRewriteRecord(char *text, const char *separators, RewriteRecord *record) {
    const size_t magic_length = sizeof kRecordMagic - 1;
    if (strncmp(text, kRecordMagic, magic_length) != 0) return 0;
    text += magic_length;
    uint64_t numbers[6];
    if (!ParseNumbers(&text, numbers, 2, '\n') || !ParseNumbers(&text, numbers + 2, 4, '\n')) return 0;
    record->folder_device = numbers[0];
    record->folder_index = numbers[1];
    record->file_device = numbers[2];
    record->file_index = numbers[3];
    record->old_length = numbers[4];
    record->new_length = numbers[5];
    record->new_name = text;
    char *line = strchr(text, '\n');
    if (!line) return 0;
    *line = '\0';
    record->name = line + 1;
    return IsSingleName(record->new_name, separators) && IsSingleName(record->name, separators);
}
