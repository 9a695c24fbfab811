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

#include "libxpm.h"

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
// (a device, a pipe), -1 when it cannot be examined (Windows).
int RegularFileSize(const char *path, uint64_t *size);

// Reads exactly size bytes at offset: 1, or 0 when the file ends first or
// a read fails. On Windows the descriptor must be a binary one (the
// save's), and its position moves.
int ReadAllAt(int fd, unsigned char *bytes, size_t size, uint64_t offset);

// Writes all size bytes at offset: 1, or 0 when a write fails (POSIX).
int WriteAllAt(int fd, const unsigned char *bytes, size_t size, uint64_t offset);

// --- Decompression -------------------------------------------------------------
// What gzip -d makes of a compressed file, decoded inside the module: gzip
// members by zlib, compress's LZW data by the module's own decoder.

// compress's LZW data (".Z": 0x1f 0x9d, a flags byte, codes of 9 to 16
// bits, block mode or not), decoded as it arrives. The format's numbers,
// which the save's encoder shares: codes start 9 bits wide and grow to at
// most 16; in block mode code 256 clears the table; codes go in groups of
// eight, and a group is padded out when the codes widen or are cleared.
const uint32_t kLzwFirstWidth = 9;
const uint32_t kLzwLargestWidth = 16;
const uint32_t kLzwTableSize = 65536;  // 1 << kLzwLargestWidth
const uint32_t kLzwClearCode = 256;
const uint32_t kLzwGroupCodes = 8;

struct LzwDecoder;

enum LzwResult {
    kLzwNeedInput,   // all input taken and all output given: more input, or the end
    kLzwOutputFull,  // no room left for the bytes decoded
    kLzwBadData,     // not LZW data, or a code not defined yet
};

// A decoder at the start of the data, or NULL when out of memory.
LzwDecoder *NewLzwDecoder();

// Takes bytes from *in and writes decoded bytes to *out, moving both on,
// until one of the three results. Once kLzwBadData, always kLzwBadData.
int LzwDecode(LzwDecoder *decoder, const unsigned char **in, size_t *in_len, unsigned char **out,
              size_t *out_room);

// 1 when the data may end here: past its header, nothing held back. LZW
// has no end marker, so a file cut short ends cleanly too.
int LzwDecodeComplete(const LzwDecoder *decoder);

void FreeLzwDecoder(LzwDecoder *decoder);

// A compressed file read as its decompressed bytes: gzip members one after
// another (each with its CRC and length checked), then LZW data to the end
// of the file, as gzip -d reads them. Bytes after the last member that begin
// no other are ignored, as gzip ignores them.
struct Decompression;

// Starts reading the file open at fd, at its start. Takes fd: it is closed
// on failure or by EndDecompression. XpmSuccess or XpmNoMemory.
int StartDecompression(int fd, Decompression **decompression);

// Up to size decompressed bytes into dst: the count, 0 at the end of the
// data, or -1 with *failure set: XpmFileInvalid (not compressed data,
// damaged, cut short, or a format gzip knows and this does not: pack, LZH),
// XpmOpenFailed (a read failed) or XpmNoMemory. After -1 or 0, always 0.
long Decompress(Decompression *decompression, unsigned char *dst, size_t size, int *failure);

// Releases everything and closes the file; nothing for NULL.
void EndDecompression(Decompression *decompression);

// --- The input stream ----------------------------------------------------------
// A byte stream over an XPM file opened the way libXpm's reader opens it.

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
    uint64_t delivered;  // bytes handed out of buf so far
    int at_end;          // sticky, as stdio's end-of-file indicator
    int failure;         // 0, or the status that cut the data short
    int pushback[4];
    int pushed;
};

// Opens path (NULL: standard input) as libXpm's reader does on this platform
// (see OpenNamedInput). XpmSuccess, XpmOpenFailed, or XpmNoMemory.
int OpenInputStream(const char *path, InputStream *in);

// The next byte (0-255), or -1 at the end of the data or on a read error;
// in->failure then tells a shortage of memory or damaged compressed data
// from a plain end.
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

// Opens path as libXpm's reader does: a descriptor in *fd, and *compressed
// set to 1 when libXpm would read it through its decompressor. XpmSuccess,
// XpmOpenFailed or XpmNoMemory.
int OpenLikeLibXpm(const char *path, int *fd, int *compressed);

// Opens path into the freshly reset in: sets kind and fd or the
// decompression. XpmSuccess, XpmOpenFailed or XpmNoMemory; on failure in is
// still fit for CloseInputStream.
int OpenNamedInput(const char *path, InputStream *in);

// Fills in->buf from a compressed source: the byte count, 0 at the end, -1
// on failure (in->failure then tells damage, a failed read or a shortage of
// memory from an end).
long ReadCompressedInput(InputStream *in);

// Releases the decompression; nothing for a stream without one.
void CloseCompressedInput(InputStream *in);

// --- The full read's input for libXpm ---------------------------------------------

// XpmReadFileToXpmImage on exactly the bytes libXpm's reader would parse
// for path, opened as libXpm opens it, and without libXpm starting any
// process: on Linux a compressed file is decompressed by the module into an
// anonymous in-memory file that libXpm reads by its /proc name. libXpm's
// status, or the module's own XpmOpenFailed, XpmFileInvalid (damaged
// compressed data) or XpmNoMemory.
int ReadFileToXpmImageLikeLibXpm(const char *path, XpmImage *image);

// The most decompressed text the full read holds for an image with these
// values: its colour lines and rows as the module writes them, twice over,
// and kCommentMargin for comments. libXpm reads nothing after the last
// pixel row, so the text beyond this is not handed to it; a file that needs
// more before its last pixel ends early for libXpm, which then answers
// XpmFileInvalid.
uint64_t DecompressedTextBound(const XpmHeaderValues *values);
enum : uint64_t { kCommentMargin = 16u << 20 };

// Reads the header and values line from in, as ReadXpmHeaderValues does.
int ReadHeaderFromStream(InputStream *in, XpmHeaderValues *values);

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
