// The platform's part of the written length: libXpm for Windows has no
// compressor, and opens its output with _open and fdopen(fd, "w"), neither
// naming a mode, so msvcrt's _fmode decides between text and binary.
#include <fcntl.h>
#include <stdlib.h>

#include "save/written_length.h"

int IsCompressedOutputName(const char *) {
    return 0;
}

// msvcrt opens in text mode unless _fmode is exactly _O_BINARY.
unsigned int WrittenLineEndLength() {
    return _fmode == _O_BINARY ? 1 : 2;
}
