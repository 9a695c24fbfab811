// The platform's part of the written length: libXpm pipes ".Z" and ".gz"
// names through a compressor and writes "\n" as it stands.
#include <string.h>

#include "save/written_length.h"

int IsCompressedOutputName(const char *path) {
    size_t len = strlen(path);
    return (len > 2 && strcmp(path + len - 2, ".Z") == 0) || (len > 3 && strcmp(path + len - 3, ".gz") == 0);
}

unsigned int WrittenLineEndLength() {
    return 1;
}
