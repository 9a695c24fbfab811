// Whether a saved file holds all that libXpm wrote. libXpm's writer ignores
// failed writes and reports success, and its compressor goes on writing
// after libXpm has returned; the length of its output is known exactly
// (written_length.h), so the file is measured, or decoded, against it.
#ifndef XPMPLUGIN_SAVE_CHECK_H
#define XPMPLUGIN_SAVE_CHECK_H

#include "libxpm.h"

// For an uncompressed name: XpmSuccess when path is a regular file of the
// exact length libXpm writes for xpm under that name, or not a regular file
// at all (a device or a pipe cannot be measured); else XpmOpenFailed.
int CheckSavedFile(const char *path, const XpmImage *xpm);

// For a ".gz" or ".Z" name, once libXpm has returned: waits (sleeping)
// until the compressor has closed the file, or the file is complete and
// quiet, then XpmSuccess when it decodes to exactly what libXpm wrote
// (gzip: with an intact trailer, its CRC and size checked, and nothing
// after it). XpmOpenFailed for a file that does not, or when it stops
// changing for kCompressorStallMs without being complete. Not a regular
// file: XpmSuccess at once, there is nothing to check. private_file: path
// is in the save's private folder, where its writers can be asked after.
int WaitForCompressedFile(const char *path, const XpmImage *xpm, int private_file);

// How long a compressor may leave its file unchanged before the save is
// given up. It has little left to do once libXpm returns: the pipe's few
// kilobytes and its own buffers.
enum { kCompressorStallMs = 5000 };

// How long a file must stay unchanged, with its writer still there, before
// it is decoded to see whether it is complete all the same (a copy of the
// compressor's descriptor may live on in a process the host started).
enum { kQuietDecodeMs = 100 };

#endif
