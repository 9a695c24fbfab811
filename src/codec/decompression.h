// SPDX-License-Identifier: MIT
// What gzip -d makes of a compressed file, decoded inside the module: gzip
// members by zlib, compress's LZW data by the module's own decoder. The
// header query and the full read read ".gz" and ".Z" files through it, and
// a compressed save reads back what it wrote.
#ifndef XPMPLUGIN_CODEC_DECOMPRESSION_H
#define XPMPLUGIN_CODEC_DECOMPRESSION_H

#include <stddef.h>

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

// --- LZW -------------------------------------------------------------------------
// compress's LZW data (see formats.h), decoded as it arrives.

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

#endif
