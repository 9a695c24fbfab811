// Whether a compressed save holds all that libXpm wrote. libXpm's
// compressor goes on writing after libXpm has returned, as a process the
// module cannot wait for, so the file is watched until it is done and then
// decoded against the length libXpm's text must have (written_length.h).
// Only POSIX builds of libXpm write compressed files; on Windows every name
// is plain text (IsCompressedOutputName says no) and this is never reached.
#ifndef XPMPLUGIN_COMPRESSED_SAVE_CHECK_H
#define XPMPLUGIN_COMPRESSED_SAVE_CHECK_H

#include "libxpm.h"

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
