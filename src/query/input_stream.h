// SPDX-License-Identifier: MIT
// The header query's input: a byte stream over an XPM file opened the way
// libXpm's reader opens it, with the stdio-like calls its lexer reads by.
#ifndef XPMPLUGIN_INPUT_STREAM_H
#define XPMPLUGIN_INPUT_STREAM_H

#include <stddef.h>

struct Decompression;

// Small on purpose: the header query stops at the values line, normally within
// the first few hundred bytes, and must cost the same for any file size.
const size_t kInputChunk = 4096;

enum InputKind {
    kInputStdin,       // the process's standard input, read through stdio
    kInputFile,        // an uncompressed file descriptor
    kInputCompressed,  // a compressed file, decompressed
};

struct InputStream {
    InputKind kind;
    int fd;                       // kInputFile only
    Decompression *decompressed;  // kInputCompressed only
    unsigned char *buf;           // bytes ready to hand out
    size_t pos, len;
    int at_end;    // sticky, as stdio's end-of-file indicator
    int failure;   // 0, or the status that cut the data short
    int pushback;  // the byte pushed back, or -1 for none
};

// Opens path (NULL: standard input) as libXpm's reader does on this platform
// (see OpenNamedInput). XpmSuccess, XpmOpenFailed, or XpmNoMemory.
int OpenInputStream(const char *path, InputStream *in);

// A stream over the plain file open at fd, from its position. Takes fd: it
// is closed on failure or by CloseInputStream. XpmSuccess or XpmNoMemory.
int OpenInputStreamOnFile(int fd, InputStream *in);

// The next byte (0-255), or -1 at the end of the data or on a read error;
// in->failure then tells a shortage of memory or damaged compressed data
// from a plain end.
int InputGetc(InputStream *in);

// Pushes c back like stdio's ungetc, which promises one byte before the
// next read; the lexer never pushes back more (header_lexer.cc). -1 is
// ignored, other values are taken modulo 256.
void InputUngetc(InputStream *in, int c);

// Releases everything; standard input is left open. Safe on a stream that
// failed to open.
void CloseInputStream(InputStream *in);

// --- The platform's part: the file behind a stream -------------------------------

// Opens path into the freshly reset in as libXpm's reader opens it: sets
// kind and fd or the decompression. XpmSuccess, XpmOpenFailed or
// XpmNoMemory; on failure in is still fit for CloseInputStream.
int OpenNamedInput(const char *path, InputStream *in);

// Fills in->buf from the file (kInputFile or kInputCompressed): the byte
// count, 0 at the end, -1 on failure (for a compressed file in->failure
// then tells damage, a failed read or a shortage of memory).
long ReadInputFile(InputStream *in);

// Closes the file (kInputFile or kInputCompressed) and its decompression.
void CloseInputFile(InputStream *in);

#endif
