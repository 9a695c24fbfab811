// A byte stream over an XPM file opened the way libXpm's reader opens it, so
// that the header query sees exactly the bytes the full read will see.
#ifndef XPMPLUGIN_INPUT_STREAM_H
#define XPMPLUGIN_INPUT_STREAM_H

#include <stddef.h>
#include <stdint.h>

struct z_stream_s;

// Small on purpose: the header query stops at the values line, normally within
// the first few hundred bytes, and must cost the same for any file size.
const size_t kInputChunk = 4096;

enum InputKind {
    kInputStdin,        // the process's standard input, read through stdio
    kInputFile,         // an uncompressed file descriptor
    kInputGzip,         // gzip data inflated with zlib
    kInputDecompressor  // the output pipe of a decompressor child process
};

struct InputStream {
    InputKind kind;
    int fd;                   // file, gzip source, or pipe from the child
    long child;               // decompressor process id, or 0
    struct z_stream_s *zlib;  // kInputGzip only
    unsigned char *inbuf;     // compressed bytes waiting for zlib
    unsigned char *buf;       // bytes ready to hand out
    size_t pos, len;
    uint64_t delivered;  // bytes handed out of buf so far
    uint64_t skip;       // decompressor output still to drop
    int at_end;          // sticky, as stdio's end-of-file indicator
    int failure;         // 0, or the status that cut the data short
    int pushback[4];
    int pushed;
};

// Opens path (NULL: standard input) as libXpm's reader does on this platform
// (see named_input.h). XpmSuccess, XpmOpenFailed, or XpmNoMemory.
int OpenInputStream(const char *path, InputStream *in);

// The next byte (0-255), or -1 at the end of the data or on a read error;
// in->failure then tells a shortage of memory or a failed start of the
// decompressor from a plain end.
int InputGetc(InputStream *in);

// Pushes c back like stdio's ungetc: -1 is ignored, other values are taken
// modulo 256.
void InputUngetc(InputStream *in, int c);

// Releases everything; standard input is left open. Safe on a stream that
// failed to open.
void CloseInputStream(InputStream *in);

#endif
