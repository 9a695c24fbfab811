// SPDX-License-Identifier: MIT
// The save's compressors: a ".gz" or ".Z" save has libXpm write plain text,
// which is compressed in-process, gzip by zlib and ".Z" by the module's own
// LZW encoder (compress's format: block mode, up to 16-bit codes). Nothing
// here starts a process or needs gzip or compress.
#ifndef XPMPLUGIN_CODEC_COMPRESSION_H
#define XPMPLUGIN_CODEC_COMPRESSION_H

// Compresses everything from plain_fd's position on into packed_fd at its
// position. XpmSuccess, XpmOpenFailed (a read or a write failed) or
// XpmNoMemory.
int CompressGzip(int plain_fd, int packed_fd);
int CompressLzw(int plain_fd, int packed_fd);

#endif
