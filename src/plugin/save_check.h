// Whether a saved file holds all that libXpm wrote. libXpm's writer ignores
// failed writes and reports success, and its compressor goes on writing
// after libXpm has returned; the length of its output is known exactly
// (written_length.h), so the file is measured, or decoded, against it.
#ifndef XPMPLUGIN_SAVE_CHECK_H
#define XPMPLUGIN_SAVE_CHECK_H

#include <X11/xpm.h>

#include "plugin/output_watch.h"

// For an uncompressed name: XpmSuccess when path is a regular file of the
// exact length libXpm writes for xpm under that name, or not a regular file
// at all (a device or a pipe cannot be measured); else XpmOpenFailed.
int CheckSavedFile(const char *path, const XpmImage *xpm);

// For a ".gz" or ".Z" name, with watch started before libXpm wrote: waits
// until the compressor has closed the file (or the file is complete and
// quiet), then XpmSuccess when it decodes to exactly the length libXpm
// wrote (gzip: with an intact trailer, its CRC and size checked, and
// nothing after it). XpmOpenFailed for a file that is not, or when nothing
// moves for kCompressorStallMs. Not a regular file: XpmSuccess at once.
int WaitForCompressedFile(const char *path, const XpmImage *xpm, OutputWatch *watch);

// How long a compressor may leave its file unchanged before the save is
// given up. It has little left to do once libXpm returns: the pipe's few
// kilobytes and its own buffers.
enum { kCompressorStallMs = 5000 };

#endif
