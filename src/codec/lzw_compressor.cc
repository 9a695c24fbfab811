// SPDX-License-Identifier: MIT
// ".Z" output: LZW in compress's format (formats.h), which uncompress,
// gzip -d and the module's reader decode, in block mode with codes of up to
// 16 bits, as compress writes it by default.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "codec/compression.h"
#include "codec/formats.h"
#include "files/files.h"
#include "libxpm.h"

namespace {

const uint32_t kFirstEntry = kLzwClearCode + 1;
// Once the table is full, the ratio is looked at after this many more input
// bytes each time; a ratio that fell means the table no longer fits the
// data, and it is cleared.
const uint64_t kRatioCheckGap = 10000;
const size_t kChunk = 65536;

struct Encoder {
    // Open addressing: key (prefix code << 8 | byte) + 1, 0 for a free slot.
    uint32_t *keys;
    uint16_t *codes;
    uint32_t slot_mask;
    uint32_t free_entry;
    unsigned width;
    uint32_t width_limit;  // free_entry beyond this widens the codes
    unsigned group_codes;
    uint64_t bits;  // not yet written, low bits first
    unsigned bit_count;
    unsigned char *out;
    size_t out_len;
    int fd;
    int failed;
    // For the clear decision: bytes in and bits out since the last clear.
    uint64_t in_count, out_bits, next_check, best_ratio;
};

void Drain(Encoder *e) {
    if (!e->failed && !WriteToFile(e->fd, e->out, e->out_len)) e->failed = 1;
    e->out_len = 0;
}

// Moves whole bytes of the bit buffer to the output.
void FlushBytes(Encoder *e) {
    while (e->bit_count >= 8) {
        e->out[e->out_len++] = (unsigned char)e->bits;
        e->bits >>= 8;
        e->bit_count -= 8;
    }
    if (e->out_len > kChunk - 64) Drain(e);
}

void PutBits(Encoder *e, uint32_t value, unsigned count) {
    e->bits |= (uint64_t)value << e->bit_count;
    e->bit_count += count;
    e->out_bits += count;
    FlushBytes(e);
}

void PutCode(Encoder *e, uint32_t code) {
    PutBits(e, code, e->width);
    e->group_codes = (e->group_codes + 1) % kLzwGroupCodes;
}

// Zero bits up to the end of the current group.
void EndGroup(Encoder *e) {
    if (e->group_codes == 0) return;
    for (unsigned left = (kLzwGroupCodes - e->group_codes) * e->width; left > 0;) {
        unsigned n = left < 16 ? left : 16;
        PutBits(e, 0, n);
        left -= n;
    }
    e->group_codes = 0;
}

void SetWidth(Encoder *e, unsigned width) {
    e->width = width;
    e->width_limit = width == kLzwLargestWidth ? kLzwTableSize : (1u << width) - 1;
}

void ClearTable(Encoder *e) {
    memset(e->keys, 0, ((size_t)e->slot_mask + 1) * sizeof *e->keys);
    e->free_entry = kFirstEntry;
}

// Slot of key, or of the free slot where it would go.
uint32_t FindSlot(const Encoder *e, uint32_t key) {
    uint32_t i = (key * 2654435761u) >> 7 & e->slot_mask;
    while (e->keys[i] != 0 && e->keys[i] != key) i = (i + 1) & e->slot_mask;
    return i;
}

// Ends the current string with code: the code goes out, the codes widen
// once the next entry no longer fits them, and string + byte is defined.
void EndString(Encoder *e, uint32_t code, uint32_t slot, uint32_t key) {
    PutCode(e, code);
    if (e->free_entry > e->width_limit && e->width < kLzwLargestWidth) {
        EndGroup(e);
        SetWidth(e, e->width + 1);
    }
    if (e->free_entry < kLzwTableSize) {
        e->keys[slot] = key;
        e->codes[slot] = (uint16_t)e->free_entry++;
        return;
    }
    if (e->in_count < e->next_check) return;
    e->next_check = e->in_count + kRatioCheckGap;
    const uint64_t ratio = e->out_bits ? (e->in_count << 11) / e->out_bits : 0;
    if (ratio > e->best_ratio) {
        e->best_ratio = ratio;
        return;
    }
    PutCode(e, kLzwClearCode);
    EndGroup(e);
    SetWidth(e, kLzwFirstWidth);
    ClearTable(e);
    e->best_ratio = 0;
    e->in_count = e->out_bits = 0;
    e->next_check = kRatioCheckGap;
}

// Slots for the entries a text of size bytes can define, at most half full.
uint32_t SlotCountFor(uint64_t size) {
    uint64_t entries = size + kFirstEntry < kLzwTableSize ? size + kFirstEntry : kLzwTableSize;
    uint32_t slots = 1024;
    while (slots < 2 * entries) slots *= 2;
    return slots;
}

}  // namespace

int CompressLzw(int plain_fd, int packed_fd) {
    struct stat st;
    const uint64_t size = fstat(plain_fd, &st) == 0 && st.st_size > 0 ? (uint64_t)st.st_size : UINT64_MAX / 2;
    Encoder e;
    memset(&e, 0, sizeof e);
    const uint32_t slots = SlotCountFor(size);
    e.slot_mask = slots - 1;
    e.keys = (uint32_t *)calloc(slots, sizeof *e.keys);
    e.codes = (uint16_t *)malloc(slots * sizeof *e.codes);
    e.out = (unsigned char *)malloc(kChunk);
    unsigned char *in = (unsigned char *)malloc(kChunk);
    int status = e.keys && e.codes && e.out && in ? XpmSuccess : XpmNoMemory;
    if (status == XpmSuccess) {
        e.fd = packed_fd;
        e.free_entry = kFirstEntry;
        e.next_check = kRatioCheckGap;
        SetWidth(&e, kLzwFirstWidth);
        static const unsigned char kHeader[3] = {kCompressedMagic, kLzwMagic,
                                                 kLzwBlockMode | kLzwLargestWidth};
        memcpy(e.out, kHeader, sizeof kHeader);
        e.out_len = sizeof kHeader;
        int32_t string = -1;  // code of the string so far, -1 before the first byte
        long n;
        while ((n = ReadFromFile(plain_fd, in, kChunk)) > 0 && !e.failed) {
            for (long i = 0; i < n; i++) {
                const unsigned char c = in[i];
                e.in_count++;
                if (string < 0) {
                    string = c;
                    continue;
                }
                const uint32_t key = ((uint32_t)string << 8 | c) + 1;
                const uint32_t slot = FindSlot(&e, key);
                if (e.keys[slot] == key) {
                    string = e.codes[slot];
                    continue;
                }
                EndString(&e, (uint32_t)string, slot, key);
                string = c;
            }
        }
        if (n < 0) status = XpmOpenFailed;
        if (string >= 0) PutCode(&e, (uint32_t)string);
        if (e.bit_count > 0) PutBits(&e, 0, 8 - e.bit_count);
        Drain(&e);
        if (e.failed) status = XpmOpenFailed;
    }
    free(e.keys);
    free(e.codes);
    free(e.out);
    free(in);
    return status;
}
