// SPDX-License-Identifier: MIT
// The header query: an XPM file's header and values line read without
// libXpm, from the file opened the way libXpm's reader opens it, so that the
// query and the full read see the same bytes. The few file operations the
// module does itself are here too; the save measures its files with them.
#ifndef XPMPLUGIN_QUERY_H
#define XPMPLUGIN_QUERY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// The four numbers of an XPM file's values line (or of its XPM 1 defines).
struct XpmHeaderValues {
    uint32_t width, height, ncolors, cpp;
};

// Reads the file only as far as its values line, opening it the way libXpm's
// reader does. XpmSuccess with *values filled, or XpmOpenFailed,
// XpmFileInvalid (or XpmNoMemory) with *values untouched.
int ReadXpmHeaderValues(const char *path, XpmHeaderValues *values);

// ReadXpmHeaderValues without characters per pixel.
int ReadXpmHeader(const char *path, uint32_t *width, uint32_t *height, uint32_t *ncolors);

// --- Files -------------------------------------------------------------------
// Plain functions, so that a port replaces only their one source file.

// A descriptor for reading path (not inherited by child processes), or -1.
int OpenFileForReading(const char *path);

// Up to size bytes from the current position; 0 at the end, -1 on error.
long ReadFromFile(int fd, unsigned char *dst, size_t size);

void CloseFile(int fd);

// 1 with *size set when path is a regular file, 0 when it is something else
// (a device, a pipe), -1 when it cannot be examined.
int RegularFileSize(const char *path, uint64_t *size);

// --- The input stream ----------------------------------------------------------
// A byte stream over an XPM file opened the way libXpm's reader opens it.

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
// (see OpenNamedInput). XpmSuccess, XpmOpenFailed, or XpmNoMemory.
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

// --- Opening a name as libXpm does ------------------------------------------------
// On POSIX a name ending in ".Z" or ".gz" is read decompressed and a missing
// name is looked for as name.Z, then name.gz; libXpm for Windows is built
// without pipes and reads every name as the file it names.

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

// --- The decompressor ----------------------------------------------------------
// Starting and stopping an external decompressor, the only process handling
// in the module.

// Starts /bin/gzip -dqc reading from input_fd, without a shell and without a
// PATH search. XpmSuccess with the read end of its output pipe in
// *output_fd and the process in *child, XpmNoMemory, or XpmOpenFailed;
// input_fd stays the caller's.
int StartDecompressor(int input_fd, int *output_fd, long *child);

// Closes output_fd, ends the child and reaps it.
void StopDecompressor(int output_fd, long child);

// --- The lexer -----------------------------------------------------------------
// The lexical rules of libXpm's file reader (words, strings, comments),
// reproduced closely enough that a file's header and values line read the
// same here as in the full read.

// libXpm reads words into BUFSIZ-sized buffers; a longer run of non-blank
// characters is split into several words there, and so it must be here.
// BUFSIZ is the C library's: 8,192 with glibc, 512 with Windows' msvcrt.
enum { kWordLimit = BUFSIZ };

struct HeaderLexer {
    InputStream *in;
    int bos;           // byte that opens a string, 0 when lines are strings
    int eos;           // byte that closes a string, 0 for none
    const char *bcmt;  // comment opener, or NULL
    const char *ecmt;  // comment closer, or NULL
};

// Skips blanks (not past eos) and copies up to limit non-blank bytes into
// word. Returns the count; 0 when eos or the end of data comes first.
unsigned int NextWord(HeaderLexer *lex, char *word, unsigned int limit);

// Reads the next word as an unsigned decimal number, wrapping modulo 2^32 as
// libXpm does. 1 with *value set, or 0 for an empty or non-digit word.
int NextNumber(HeaderLexer *lex, unsigned int *value);

// Moves to the start of the next string: past the end of the current one
// (when eos is set), then past comments up to the next bos.
void NextString(HeaderLexer *lex);

#endif
