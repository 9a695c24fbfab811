// What libXpm's writer must produce for an image, so that a save can be
// checked for completeness without reading the file back.
#ifndef XPMPLUGIN_WRITTEN_LENGTH_H
#define XPMPLUGIN_WRITTEN_LENGTH_H

#include <stdint.h>

#include "libxpm.h"

// 1 when libXpm writes path through a compressor: on POSIX a name ending in
// ".Z" or ".gz", by the writer's own rule; never on Windows, where libXpm is
// built without pipes and writes every name as plain text.
int IsCompressedOutputName(const char *path);

// The bytes on disk for each "\n" libXpm writes: 1, or 2 on Windows while
// msvcrt opens files in text mode (its process-wide _fmode), which ends
// every line with CR LF.
unsigned int WrittenLineEndLength();

// The exact byte length of the file XpmWriteFileFromXpmImage writes for
// image to the uncompressed name path, with no XpmInfo, for an image as
// BuildXpmImageFromPixels makes it: only string and c_color set in each
// colour entry, every code cpp characters and every colour "#rrggbb". The
// lengths are known, so no string is measured.
uint64_t WrittenXpmLength(const char *path, const XpmImage *image);

#endif
