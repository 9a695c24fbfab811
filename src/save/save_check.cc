#include "save/save_check.h"

#include <stdint.h>

#include "query/file_access.h"
#include "save/written_length.h"

int CheckSavedFile(const char *path, const XpmImage *xpm) {
    uint64_t size = 0;
    int regular = RegularFileSize(path, &size);
    if (regular < 0) return XpmOpenFailed;
    if (regular == 0) return XpmSuccess;
    return size == WrittenXpmLength(path, xpm) ? XpmSuccess : XpmOpenFailed;
}
