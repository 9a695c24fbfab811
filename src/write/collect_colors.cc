// SPDX-License-Identifier: MIT
// Gathers the distinct colours of the host's pixels in order of first
// appearance, with one colour position per pixel.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "write/write_conversion.h"

namespace {

// Slots of a fresh lookup index: room for 256 colours at the load limit of
// one half.
const uint32_t kInitialSlots = 512;
// While the block stays within kSmallBlock bytes, one growth multiplies the
// slot count by kSmallGrowth instead of 2. In a heap full of small free
// blocks, each large allocation has the allocator sort thousands of them
// first, whatever its size: a photograph's 355,556 colours then take 5
// growths instead of 11. Above it, doubling keeps the index within twice
// what the colours need: an index grown ahead of the colours still to come
// would be fresh pages the scan pays a fault for, and for an image whose
// colours come evenly twice what it needs.
const uint32_t kSmallGrowth = 8;
const size_t kSmallBlock = (size_t)4 << 20;
// Entries of the direct table: one per 24-bit colour. It takes 64 MiB, with
// room for every colour in the same again beside it, of which only what the
// colours fill is ever touched. The lookup index gives way to it where it
// would grow past that (2^23 slots, 80 MiB, for more than 2^21 colours): for
// 16.7 million colours the index would end at 320 MiB after blocks of 160,
// 80 and 40 MiB, all of it fresh memory the system must clear.
const uint32_t kDirectColors = 1u << 24;
const size_t kDirectBytes = (size_t)kDirectColors * sizeof(uint32_t);

// A colour's key is the pixel's three bytes as they lie in the host's
// memory, read as a little-endian number (blue in bits 0-7, green 8-15, red
// 16-23), with bits 24-31 set: it is never 0, and on a little-endian machine
// it is one 4-byte load and one OR. A slot holds the key in its low half and
// the colour's position in its high half, so that one load both finds and
// answers a lookup; 0 marks an empty slot.
typedef uint32_t ColorKey;

// Swaps bits 0-7 and 16-23, which turns a key's low 24 bits into a
// PackedColor and back.
inline uint32_t SwapRedBlue(uint32_t value) {
    return ((value >> 16) & 0xff) | (value & 0xff00) | ((value & 0xff) << 16);
}

inline ColorKey KeyOf(PackedColor color) {
    return SwapRedBlue(color) | 0xff000000u;
}

inline PackedColor ColorOf(ColorKey key) {
    return SwapRedBlue(key);
}

inline uint64_t MakeSlot(ColorKey key, uint32_t position) {
    return ((uint64_t)position << 32) | key;
}

inline uint32_t SlotPosition(uint64_t slot) {
    return (uint32_t)(slot >> 32);
}

// The shift that leaves log2(slots) bits of a 32-bit hash; the slot count,
// mask + 1, is a power of two.
inline uint32_t ShiftFor(uint32_t mask) {
    return 32 - (uint32_t)__builtin_ctz(mask + 1);
}

// Home slot of a key: Fibonacci hashing, the top bits of the key times
// 2^32 / golden ratio, which depend on every bit of the key and so spread
// neighbouring colours (gradients, single-channel ramps) over the table.
// Returned as size_t, so that indexing with it needs no zero extension.
inline size_t HomeSlot(ColorKey key, uint32_t shift) {
    return (size_t)(uint32_t)(key * 0x9E3779B1u) >> shift;
}

// The slot holding key, or the empty slot where it belongs; the table must
// hold an empty slot.
inline uint32_t FindSlot(const uint64_t *lookup, uint32_t mask, ColorKey key) {
    uint32_t i = (uint32_t)HomeSlot(key, ShiftFor(mask));
    uint64_t entry;
    while ((ColorKey)(entry = lookup[i]) != key && entry != 0) {
        i = (i + 1) & mask;
    }
    return i;
}

// The key of the blue-green-red pixel at p, read with one 4-byte load: the
// byte after the pixel must be readable.
inline ColorKey LoadKeyWide(const unsigned char *p) {
    uint32_t word;
    memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word | 0xff000000u;
}

// Inserts entry (a key and its position) into the lookup index at the empty
// slot where its probe ends; the index must hold an empty slot.
inline void InsertSlot(uint64_t *lookup, uint32_t mask, uint64_t entry) {
    lookup[FindSlot(lookup, mask, (ColorKey)entry)] = entry;
}

// The bytes of a colour block whose lookup index has slots slots: the
// colours (half as many), then the index.
inline size_t BlockBytes(uint32_t slots) {
    return (size_t)slots / 2 * sizeof(PackedColor) + (size_t)slots * sizeof(uint64_t);
}

// The direct table's entry of key.
inline size_t DirectEntry(ColorKey key) {
    return key & (kDirectColors - 1);
}

// Replaces the colour block and its lookup index by a block of room for
// every colour and the direct table. 0, or 1 with the collection unchanged
// when memory runs out.
int SwitchToDirect(ColorCollection *collection) {
    PackedColor *colors = (PackedColor *)malloc(kDirectBytes);
    uint32_t *direct = (uint32_t *)calloc(kDirectColors, sizeof(uint32_t));
    if (colors == NULL || direct == NULL) {
        free(colors);
        free(direct);
        return 1;
    }
    // Both blocks are still untouched (or recycled, where the advice changes
    // nothing); the colours are written front to back, the table all over.
    RequestHugePages(colors, kDirectBytes);
    RequestHugePages(direct, kDirectBytes);
    memcpy(colors, collection->colors, (size_t)collection->count * sizeof(PackedColor));
    for (uint32_t position = 0; position < collection->count; ++position) {
        direct[DirectEntry(KeyOf(colors[position]))] = position + 1;
    }
    // The lookup index goes with the old colour block.
    free(collection->colors);
    collection->lookup = NULL;
    collection->lookup_mask = 0;
    collection->colors = colors;
    collection->capacity = kDirectColors;
    collection->direct = direct;
    return 0;
}

// Replaces the colour block by one whose lookup index holds count + 1
// colours at a load of at most one half, or by the direct table where that
// index would outgrow it; it holds the first count colours and their
// positions. Without a lookup index the collection is still empty, and this
// gives it its first block. 0, or 1 with the old block kept when memory runs
// out.
int GrowLookup(ColorCollection *collection) {
    uint64_t needed = ((uint64_t)collection->count + 1) * 2;
    const uint32_t old_slots = collection->lookup != NULL ? collection->lookup_mask + 1 : 0;
    uint32_t slots = old_slots != 0 ? old_slots * 2 : kInitialSlots;
    // needed is at most 2^25 + 2 (2^24 colours), so slots cannot overflow.
    while (slots < needed ||
           ((uint64_t)slots < (uint64_t)old_slots * kSmallGrowth && BlockBytes(slots * 2) <= kSmallBlock)) {
        slots *= 2;
    }
    if (BlockBytes(slots) > kDirectBytes) {
        return SwitchToDirect(collection);
    }
    // The colours first, then the index: capacity is a multiple of 256, so
    // the index's 8-byte slots stay aligned. At most 2^22 slots: 40 MiB.
    const uint32_t capacity = slots / 2;
    PackedColor *block = (PackedColor *)calloc(BlockBytes(slots) / sizeof(PackedColor), sizeof(PackedColor));
    if (block == NULL) {
        return 1;
    }
    // A fresh mapping is still untouched here (calloc knows it is zero); a
    // recycled block was cleared already, and the advice changes nothing.
    RequestHugePages(block, BlockBytes(slots));
    uint64_t *lookup = (uint64_t *)(block + capacity);
    const uint32_t mask = slots - 1;
    if (collection->lookup != NULL) {
        memcpy(block, collection->colors, (size_t)collection->count * sizeof(PackedColor));
        // In slot order: a key's home slot grows with its hash, so the new
        // index is written front to back instead of all over.
        for (uint32_t i = 0; i < old_slots; ++i) {
            uint64_t entry = collection->lookup[i];
            if (entry != 0) InsertSlot(lookup, mask, entry);
        }
    }
    free(collection->colors);
    collection->colors = block;
    collection->capacity = capacity;
    collection->lookup = lookup;
    collection->lookup_mask = mask;
    return 0;
}

// Returned by AddColor when the collection cannot grow; no position reaches
// it, since there are at most 2^24 colours.
const uint32_t kNoPosition = 0xffffffffu;

// Appends the colour of key, which is not in the direct table, and returns
// its position. The colour block has room for every colour.
inline uint32_t AddDirectColor(ColorKey key, ColorCollection *collection) {
    uint32_t position = collection->count;
    collection->colors[position] = ColorOf(key);
    collection->direct[DirectEntry(key)] = position + 1;
    collection->count = position + 1;
    return position;
}

// Appends the colour of key, which is not in the collection and whose empty
// slot is i, and returns its position; kNoPosition, with the collection
// unchanged, when the index cannot grow. The position is returned, not
// written through a pointer, so that the scan's copy of it can stay in a
// register.
uint32_t AddColor(ColorKey key, uint32_t i, ColorCollection *collection) {
    if (((uint64_t)collection->count + 1) * 2 > (uint64_t)collection->lookup_mask + 1) {
        if (GrowLookup(collection) != 0) {
            return kNoPosition;
        }
        if (collection->direct != NULL) {
            return AddDirectColor(key, collection);
        }
        i = FindSlot(collection->lookup, collection->lookup_mask, key);
    }
    uint32_t position = collection->count;
    collection->colors[position] = ColorOf(key);
    collection->lookup[i] = MakeSlot(key, position);
    ++collection->count;
    return position;
}

// StorePixelColor without its check of the previous pixel.
int FindOrAddColor(PackedColor color, ColorCollection *collection, uint32_t *position) {
    ColorKey key = KeyOf(color);
    if (collection->direct != NULL) {
        uint32_t entry = collection->direct[DirectEntry(key)];
        *position = entry != 0 ? entry - 1 : AddDirectColor(key, collection);
        return 0;
    }
    uint32_t i = FindSlot(collection->lookup, collection->lookup_mask, key);
    uint64_t entry = collection->lookup[i];
    if (entry != 0) {
        *position = SlotPosition(entry);
        return 0;
    }
    uint32_t added = AddColor(key, i, collection);
    if (added == kNoPosition) {
        return 1;
    }
    *position = added;
    return 0;
}

// Where ScanPixelsWithRuns stands between two spans. The previous pixel's
// position is not kept: it is the entry just written, slot[-1].
struct ScanCursor {
    const unsigned char *source;
    uint32_t *slot;
    ColorKey last;  // key of the previous pixel; 0, which no pixel has, at the start
};

// From this many slots on (512 KiB, a core's L2 cache here) the index
// outgrows the nearer caches and every lookup of a scattered colour would
// wait for memory; the scan then asks for the home slot of the pixel
// kPrefetchDistance ahead, so that several of those waits overlap.
const uint32_t kPrefetchSlots = 1u << 16;
const size_t kPrefetchDistance = 32;

// Gives the pixel at *source, which equals the one before, the previous
// pixel's position, and then the rest of the run, four pixels at a time
// while each of them equals the one before.
inline void TakeRun(const unsigned char **source, uint32_t **slot, const uint32_t *end) {
    const unsigned char *s = *source;
    uint32_t *out = *slot;
    uint32_t position = out[-1];
    *out++ = position;
    s += 3;
    while (end - out >= 4 && memcmp(s, s - 3, 12) == 0) {
        out[0] = out[1] = out[2] = out[3] = position;
        s += 12;
        out += 4;
    }
    *source = s;
    *slot = out;
}

// Scans the pixels of cursor up to stop, which lies before the last pixel
// (every pixel read is followed by a readable byte, and with kPrefetch the
// pixel kPrefetchDistance ahead is readable too). It also returns, with
// XpmSuccess, as soon as the lookup index gives way to the direct table, and
// without kPrefetch as soon as the index grows to kPrefetchSlots.
// A colour equal to the previous pixel's takes the previous position without
// a lookup, and inside a run four pixels that each equal the one before are
// taken at a time. A lookup that ends at the home slot is the straight path,
// with nothing to carry: 16 instructions a pixel, none of them waiting on the
// pixel before. The cursor, the colour count and the index are held in
// locals, stored back on return (and before a growth), because every store
// to indices might otherwise alias them and force reloads per pixel; a new
// colour that fits the index is added in place. With kDirect the colours
// are looked up in the direct table instead, which cannot fail.
template <bool kPrefetch, bool kDirect>
inline int ScanSpan(ColorCollection *collection, ScanCursor *cursor, const uint32_t *stop,
                    const uint32_t *end) {
    const unsigned char *source = cursor->source;
    uint32_t *slot = cursor->slot;
    ColorKey last = cursor->last;
    uint64_t *lookup = collection->lookup;
    uint32_t *const direct = collection->direct;
    PackedColor *colors = collection->colors;
    uint32_t count = collection->count;
    uint32_t mask = collection->lookup_mask;
    uint32_t shift = ShiftFor(mask);
    // Colours the index takes before it must grow: count + 1 at most half
    // its slots.
    uint32_t room = (mask + 1) / 2;
    int status = XpmSuccess;
    while (slot < stop) {
        ColorKey key = LoadKeyWide(source);
        if (key == last) {
            TakeRun(&source, &slot, end);
            continue;
        }
        if (kPrefetch) {
            ColorKey ahead = LoadKeyWide(source + 3 * kPrefetchDistance);
            if (kDirect) {
                __builtin_prefetch(&direct[DirectEntry(ahead)]);
            } else {
                __builtin_prefetch(&lookup[HomeSlot(ahead, shift)]);
            }
        }
        last = key;
        if (kDirect) {
            uint32_t *entry = &direct[DirectEntry(key)];
            uint32_t position = *entry;
            if (position == 0) {
                colors[count] = ColorOf(key);
                position = ++count;
                *entry = position;
            }
            *slot++ = position - 1;
            source += 3;
            continue;
        }
        size_t home = HomeSlot(key, shift);
        uint64_t entry = lookup[home];
        if (__builtin_expect((ColorKey)entry == key, 1)) {
            *slot++ = SlotPosition(entry);
            source += 3;
            continue;
        }
        uint32_t i = (uint32_t)home;
        while (entry != 0 && (ColorKey)(entry = lookup[i = (i + 1) & mask]) != key) {
        }
        uint32_t position;
        if (entry != 0) {
            position = SlotPosition(entry);
        } else if (count < room) {
            colors[count] = ColorOf(key);
            lookup[i] = MakeSlot(key, count);
            position = count++;
        } else {
            collection->count = count;
            position = AddColor(key, i, collection);
            if (position == kNoPosition) {
                status = XpmNoMemory;
                break;
            }
            count = collection->count;
            colors = collection->colors;
            lookup = collection->lookup;
            mask = collection->lookup_mask;
            shift = ShiftFor(mask);
            room = (mask + 1) / 2;
            // Ends the loop after this pixel, for the direct or the
            // prefetching scan.
            if (collection->direct != NULL || (!kPrefetch && mask + 1 >= kPrefetchSlots)) stop = slot + 1;
        }
        *slot++ = position;
        source += 3;
    }
    collection->count = count;
    cursor->source = source;
    cursor->slot = slot;
    cursor->last = last;
    return status;
}

// ScanPixels for StorePixelColor. StorePixelColor gives a pixel of the
// previous pixel's colour the previous pixel's position; the scan does the
// same without a lookup. All pixels but the last are read with one 4-byte
// load; the last is read byte by byte and handed to StorePixelColor itself.
// Once the lookup index has outgrown the caches, or given way to the direct
// table, the image but for its last kPrefetchDistance pixels is scanned with
// prefetching.
int ScanPixelsWithRuns(size_t count, ColorCollection *collection, const unsigned char *pixels) {
    if (count == 0) return XpmSuccess;
    uint32_t *const end = collection->indices + count;
    uint32_t *const last_pixel = end - 1;
    ScanCursor cursor = {pixels, collection->indices, 0};
    int status = XpmSuccess;
    while (status == XpmSuccess && cursor.slot < last_pixel) {
        const bool before_tail = (size_t)(last_pixel - cursor.slot) > kPrefetchDistance;
        const uint32_t *const tail = before_tail ? last_pixel - kPrefetchDistance : last_pixel;
        if (collection->direct != NULL) {
            if (before_tail) {
                ScanSpan<true, true>(collection, &cursor, tail, end);
            } else {
                ScanSpan<false, true>(collection, &cursor, last_pixel, end);
            }
        } else if (before_tail && collection->lookup_mask + 1 >= kPrefetchSlots) {
            status = ScanSpan<true, false>(collection, &cursor, tail, end);
        } else {
            status = ScanSpan<false, false>(collection, &cursor, last_pixel, end);
        }
    }
    if (status != XpmSuccess) return status;
    if (cursor.slot == last_pixel) {
        const unsigned char *source = cursor.source;
        PackedColor color = PackColor(source[2], source[1], source[0]);
        if (StorePixelColor(color, collection, cursor.slot) != 0) return XpmNoMemory;
    }
    return XpmSuccess;
}

}  // namespace

int CollectColors(uint32_t width, uint32_t height, const unsigned char *pixels, ColorCollection *collection) {
    collection->colors = NULL;
    collection->indices = NULL;
    collection->count = 0;
    collection->capacity = 0;
    collection->lookup = NULL;
    collection->lookup_mask = 0;
    collection->direct = NULL;

    // The second limit binds where size_t has 32 bits (i386, the 32-bit
    // Windows DLL). It also keeps the host's width * height * 3 bytes within
    // size_t there, which WriteXpm relies on without a check of its own.
    uint64_t pixel_count = (uint64_t)width * height;
    if (pixel_count > UINT32_MAX || pixel_count > SIZE_MAX / sizeof(uint32_t)) {
        return XpmNoMemory;
    }
    // One entry at least, so that an empty image still has a block to hand
    // over. Not zero-filled: the scan writes every entry before anything
    // reads one, and clearing a recycled block of 4 bytes a pixel would cost
    // a pass over it (a failed scan releases the block unread).
    size_t entries = pixel_count != 0 ? (size_t)pixel_count : 1;
    collection->indices = (uint32_t *)malloc(entries * sizeof(uint32_t));
    if (collection->indices == NULL) {
        return XpmNoMemory;
    }
    RequestHugePages(collection->indices, entries * sizeof(uint32_t));
    if (GrowLookup(collection) != 0) {
        ReleaseColorCollection(collection);
        return XpmNoMemory;
    }
    int status = ScanPixels(width, height, collection, StorePixelColor, pixels);
    if (status != XpmSuccess) {
        ReleaseColorCollection(collection);
        return status;
    }
    // The index only serves the scan: the block is cut back to the colours,
    // in place, before the colour table is built. Should that fail, the
    // block stays as it is.
    free(collection->direct);
    collection->direct = NULL;
    uint32_t kept = collection->count != 0 ? collection->count : 1;
    PackedColor *colors = (PackedColor *)realloc(collection->colors, (size_t)kept * sizeof(PackedColor));
    if (colors != NULL) {
        collection->colors = colors;
        collection->capacity = kept;
    }
    collection->lookup = NULL;
    collection->lookup_mask = 0;
    return XpmSuccess;
}

int ScanPixels(uint32_t width, uint32_t height, ColorCollection *collection, StoreColorFunc store,
               const unsigned char *pixels) {
    if (store == StorePixelColor) return ScanPixelsWithRuns((size_t)width * height, collection, pixels);
    const unsigned char *source = pixels;
    uint32_t *slot = collection->indices;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            PackedColor color = PackColor(source[2], source[1], source[0]);
            source += 3;
            if (store(color, collection, slot) != 0) {
                return XpmNoMemory;
            }
            ++slot;
        }
    }
    return XpmSuccess;
}

int StorePixelColor(PackedColor color, ColorCollection *collection, uint32_t *slot) {
    // Runs of one colour are common: the previous pixel's entry, already
    // written, answers most lookups without hashing.
    if (slot != collection->indices) {
        uint32_t previous = slot[-1];
        if (previous < collection->count && collection->colors[previous] == color) {
            *slot = previous;
            return 0;
        }
    }
    return FindOrAddColor(color, collection, slot);
}

void ReleaseColorCollection(ColorCollection *collection) {
    // The lookup index lives inside the colour block.
    free(collection->colors);
    free(collection->indices);
    free(collection->direct);
    collection->colors = NULL;
    collection->indices = NULL;
    collection->lookup = NULL;
    collection->lookup_mask = 0;
    collection->direct = NULL;
    collection->count = 0;
    collection->capacity = 0;
}
