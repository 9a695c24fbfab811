// SPDX-License-Identifier: MIT
// compress's LZW data (".Z" files, laid out in formats.h), decoded as it
// arrives: any largest code width from 9 to 16 bits, block mode or not.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "codec/decompression.h"
#include "codec/formats.h"

namespace {

enum Stage { kHeader, kCodes, kBad };

}  // namespace

struct LzwDecoder {
    Stage stage;
    unsigned header_bytes;  // of the three, seen so far
    unsigned max_width;
    int block_mode;
    unsigned width;        // of the next code
    uint32_t width_limit;  // free_entry beyond this widens the codes
    uint32_t free_entry;   // the next table entry to define
    uint32_t entry_limit;  // 1 << max_width: no entry from here on
    int32_t previous;      // the previous code, -1 after a start or a clear
    unsigned char first;   // the first byte of the previous code's string
    uint32_t bits;         // input bits not yet used, low bits first
    unsigned bit_count;    // how many of them
    unsigned group_codes;  // codes read in the current group
    uint32_t padding;      // bits still to drop before the next code
    uint32_t pending;      // bytes of stack still to hand out, last first
    uint16_t prefix[kLzwTableSize];
    unsigned char suffix[kLzwTableSize];
    unsigned char stack[kLzwTableSize];
};

LzwDecoder *NewLzwDecoder() {
    // Not zeroed: the tables are large and only read where defined (a code
    // at or past the next entry never reads them).
    LzwDecoder *d = (LzwDecoder *)malloc(sizeof(LzwDecoder));
    if (!d) return nullptr;
    memset(d, 0, offsetof(LzwDecoder, prefix));
    d->stage = kHeader;
    return d;
}

void FreeLzwDecoder(LzwDecoder *d) {
    free(d);
}

static void SetWidth(LzwDecoder *d, unsigned width) {
    d->width = width;
    d->width_limit = width == d->max_width ? d->entry_limit : (1u << width) - 1;
    d->group_codes = 0;
}

// The rest of the current group is padding.
static void EndGroup(LzwDecoder *d) {
    if (d->group_codes != 0) d->padding = (kLzwGroupCodes - d->group_codes) * d->width;
    d->group_codes = 0;
}

// Takes the three header bytes: 1 when done, 0 for more input.
static int TakeHeader(LzwDecoder *d, const unsigned char **in, size_t *in_len) {
    static const unsigned char kMagic[2] = {kCompressedMagic, kLzwMagic};
    while (d->header_bytes < 3) {
        if (*in_len == 0) return 0;
        const unsigned char c = **in;
        ++*in;
        --*in_len;
        if (d->header_bytes < 2) {
            if (c != kMagic[d->header_bytes]) d->stage = kBad;
        } else {
            // Bits 5 and 6 are unused; gzip reads such data all the same.
            d->max_width = c & kLzwWidthBits;
            d->block_mode = (c & kLzwBlockMode) != 0;
            if (d->max_width < kLzwFirstWidth || d->max_width > kLzwLargestWidth) d->stage = kBad;
        }
        if (d->stage == kBad) return 1;
        d->header_bytes++;
    }
    d->entry_limit = 1u << d->max_width;
    d->free_entry = d->block_mode ? kLzwClearCode + 1 : kLzwClearCode;
    d->previous = -1;
    SetWidth(d, kLzwFirstWidth);
    d->stage = kCodes;
    return 1;
}

// Fills the bit buffer until it holds the padding to drop and the next code.
// 1 with the code in *code, 0 when the input ran out first.
static int NextCode(LzwDecoder *d, const unsigned char **in, size_t *in_len, uint32_t *code) {
    for (;;) {
        while (d->padding > 0 && d->bit_count > 0) {
            unsigned drop = d->padding < d->bit_count ? d->padding : d->bit_count;
            d->bits = drop < 32 ? d->bits >> drop : 0;
            d->bit_count -= drop;
            d->padding -= drop;
        }
        if (d->padding == 0 && d->bit_count >= d->width) break;
        if (*in_len == 0) return 0;
        d->bits |= (uint32_t) * *in << d->bit_count;
        d->bit_count += 8;
        ++*in;
        --*in_len;
    }
    *code = d->bits & ((1u << d->width) - 1);
    d->bits >>= d->width;
    d->bit_count -= d->width;
    d->group_codes = (d->group_codes + 1) % kLzwGroupCodes;
    return 1;
}

// Puts the string of code on the stack, last byte first, and defines the
// next table entry. 0 for a code that is not defined yet.
static int ExpandCode(LzwDecoder *d, uint32_t code) {
    if (d->previous < 0) {
        // The first code of the data or after a clear stands for one byte.
        if (code >= kLzwClearCode) return 0;
        d->first = (unsigned char)code;
        d->stack[d->pending++] = d->first;
        d->previous = (int32_t)code;
        return 1;
    }
    const uint32_t this_code = code;
    if (code >= d->free_entry) {
        // The entry being defined: the previous string and its first byte.
        if (code > d->free_entry) return 0;
        d->stack[d->pending++] = d->first;
        code = (uint32_t)d->previous;
    }
    // Every code here is below the table's size; the loop says so too.
    while (code > 255 && code < kLzwTableSize) {
        d->stack[d->pending++] = d->suffix[code];
        code = d->prefix[code];
    }
    d->first = (unsigned char)code;
    d->stack[d->pending++] = d->first;
    if (d->free_entry < d->entry_limit) {
        d->prefix[d->free_entry] = (uint16_t)d->previous;
        d->suffix[d->free_entry] = d->first;
        d->free_entry++;
    }
    d->previous = (int32_t)this_code;
    if (d->free_entry > d->width_limit && d->width < d->max_width) {
        EndGroup(d);
        SetWidth(d, d->width + 1);
    }
    return 1;
}

int LzwDecode(LzwDecoder *d, const unsigned char **in, size_t *in_len, unsigned char **out,
              size_t *out_room) {
    for (;;) {
        while (d->pending > 0 && *out_room > 0) {
            *(*out)++ = d->stack[--d->pending];
            --*out_room;
        }
        if (d->pending > 0) return kLzwOutputFull;
        if (d->stage == kHeader && !TakeHeader(d, in, in_len)) return kLzwNeedInput;
        if (d->stage == kBad) return kLzwBadData;
        uint32_t code;
        if (!NextCode(d, in, in_len, &code)) return kLzwNeedInput;
        // With 9-bit codes at most, gzip and ncompress part ways once the
        // table is full: gzip widens the codes to 10 bits there, ncompress
        // does not. Neither reads on as the other does, so any code from
        // here on is refused, a clear code as much as any other.
        if (d->max_width == kLzwFirstWidth && d->free_entry == d->entry_limit) {
            d->stage = kBad;
            return kLzwBadData;
        }
        // A clear code where a first code is due is refused, as gzip refuses it.
        if (code == kLzwClearCode && d->block_mode && d->previous >= 0) {
            EndGroup(d);
            d->free_entry = kLzwClearCode + 1;
            d->previous = -1;
            SetWidth(d, kLzwFirstWidth);
            continue;
        }
        if (!ExpandCode(d, code)) {
            d->stage = kBad;
            return kLzwBadData;
        }
    }
}

int LzwDecodeComplete(const LzwDecoder *d) {
    return d->stage == kCodes && d->pending == 0;
}
