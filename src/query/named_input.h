// Opening a named file the way libXpm's reader opens it on this platform,
// and reading it where libXpm reads through a decompressor. On POSIX a name
// ending in ".Z" or ".gz" is read decompressed and a missing name is looked
// for as name.Z, then name.gz; libXpm for Windows is built without pipes and
// reads every name as the file it names.
#ifndef XPMPLUGIN_NAMED_INPUT_H
#define XPMPLUGIN_NAMED_INPUT_H

#include "query/input_stream.h"

// Opens path into the freshly reset in: sets kind and fd, and for a
// compressed name the decompression state and buf. XpmSuccess, XpmOpenFailed
// or XpmNoMemory; on failure in is still fit for CloseInputStream.
int OpenNamedInput(const char *path, InputStream *in);

// Fills in->buf from a compressed source (any kind but kInputStdin and
// kInputFile): the byte count, 0 at the end, -1 on failure (in->failure
// then tells a shortage of memory or a failed decompressor from an end).
long ReadCompressedInput(InputStream *in);

// Releases the decompression state with its descriptor or process; nothing
// for a stream without one.
void CloseCompressedInput(InputStream *in);

#endif
