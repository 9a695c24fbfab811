// SPDX-License-Identifier: MIT
// The numbers of the two compressed formats the module reads and writes, in
// one place for its decoders and its compressors: gzip members, and
// compress's LZW data (".Z").
#ifndef XPMPLUGIN_CODEC_FORMATS_H
#define XPMPLUGIN_CODEC_FORMATS_H

#include <stdint.h>

// Every format gzip -d reads begins with this byte; the next one names it.
const unsigned char kCompressedMagic = 0x1f;
const unsigned char kGzipMagic = 0x8b;
const unsigned char kLzwMagic = 0x9d;
// pack, old gzip and LZH: gzip -d reads them, the module does not.
const unsigned char kPackMagic = 0x1e;
const unsigned char kOldGzipMagic = 0x9e;
const unsigned char kLzhMagic = 0xa0;

// compress's LZW data: the two magic bytes, a flags byte (the largest code
// width in its low five bits, block mode in bit 7), then codes of 9 bits
// and up, least significant bit first. Codes start 9 bits wide and grow to
// at most 16; in block mode code 256 clears the table; codes go in groups
// of eight, a group of n-bit codes taking n bytes, and a group is padded
// out when the codes widen or are cleared.
const unsigned char kLzwWidthBits = 0x1f;
const unsigned char kLzwBlockMode = 0x80;
const uint32_t kLzwFirstWidth = 9;
const uint32_t kLzwLargestWidth = 16;
const uint32_t kLzwTableSize = 65536;  // 1 << kLzwLargestWidth
const uint32_t kLzwClearCode = 256;
const uint32_t kLzwGroupCodes = 8;

#endif
