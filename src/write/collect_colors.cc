// Gathers the distinct colours of the host's pixels in order of first
// appearance, with one colour position per pixel.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "write_conversion.h"

namespace {

const uint32_t kColorStep = 256;
// Slots of a fresh lookup index: room for the first kColorStep colours at
// the load limit of one half.
const uint32_t kInitialSlots = 512;
// 2^24 colours at load one half need 2^25 slots; nothing larger is asked for.
const uint32_t kMaxSlots = 1u << 25;

// Home slot of a colour. The high half of a 64-bit Fibonacci product depends
// on every bit of the colour, so its low bits spread neighbouring colours
// (gradients, single-channel ramps) over the whole table.
inline uint32_t HomeSlot(PackedColor color, uint32_t mask) {
    return (uint32_t)(((uint64_t)color * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// First empty slot on color's probe sequence; the table must hold one.
inline uint32_t EmptySlotFor(const uint32_t *lookup, uint32_t mask, PackedColor color) {
    uint32_t i = HomeSlot(color, mask);
    while (lookup[i] != 0) {
        i = (i + 1) & mask;
    }
    return i;
}

// Replaces the lookup index by one large enough for count + 1 colours at a
// load of at most one half, holding the first count colours. 0, or 1 with
// the old index kept when memory runs out.
int GrowLookup(ColorCollection *collection) {
    uint64_t needed = ((uint64_t)collection->count + 1) * 2;
    uint32_t slots = collection->lookup != NULL ? collection->lookup_mask + 1 : kInitialSlots;
    while (slots < needed && slots < kMaxSlots) {
        slots *= 2;
    }
    if (slots < needed) {
        return 1;
    }
    uint32_t *lookup = (uint32_t *)calloc(slots, sizeof(uint32_t));
    if (lookup == NULL) {
        return 1;
    }
    uint32_t mask = slots - 1;
    for (uint32_t position = 0; position < collection->count; ++position) {
        lookup[EmptySlotFor(lookup, mask, collection->colors[position])] = position + 1;
    }
    free(collection->lookup);
    collection->lookup = lookup;
    collection->lookup_mask = mask;
    return 0;
}

}  // namespace

int CollectColors(uint32_t width, uint32_t height, const unsigned char *pixels, ColorCollection *collection) {
    collection->colors = NULL;
    collection->indices = NULL;
    collection->capacity = kColorStep;
    collection->count = 0;
    collection->lookup = NULL;
    collection->lookup_mask = 0;

    uint64_t pixel_count = (uint64_t)width * height;
    if (pixel_count > UINT32_MAX || pixel_count > SIZE_MAX / sizeof(uint32_t)) {
        return XpmNoMemory;
    }
    // One entry at least, so that an empty image still has a block to hand over.
    size_t entries = pixel_count != 0 ? (size_t)pixel_count : 1;
    collection->indices = (uint32_t *)calloc(entries, sizeof(uint32_t));
    if (collection->indices == NULL) {
        return XpmNoMemory;
    }
    collection->colors = (PackedColor *)malloc(kColorStep * sizeof(PackedColor));
    if (collection->colors == NULL || GrowLookup(collection) != 0) {
        ReleaseColorCollection(collection);
        return XpmNoMemory;
    }
    int status = ScanPixels(width, height, collection, StorePixelColor, pixels);
    if (status != XpmSuccess) {
        ReleaseColorCollection(collection);
        return status;
    }
    // The index only serves the scan; StorePixelColor rebuilds it if asked.
    free(collection->lookup);
    collection->lookup = NULL;
    collection->lookup_mask = 0;
    return XpmSuccess;
}

// StorePixelColor without its check of the previous pixel, for the scan,
// which has made that check already.
static inline int FindOrAddColor(PackedColor color, ColorCollection *collection, uint32_t *slot) {
    if (collection->lookup == NULL && GrowLookup(collection) != 0) {
        return 1;
    }
    uint32_t mask = collection->lookup_mask;
    uint32_t i = HomeSlot(color, mask);
    uint32_t entry;
    while ((entry = collection->lookup[i]) != 0) {
        if (collection->colors[entry - 1] == color) {
            *slot = entry - 1;
            return 0;
        }
        i = (i + 1) & mask;
    }

    if (collection->count >= collection->capacity) {
        uint32_t capacity = collection->capacity + kColorStep;
        PackedColor *colors =
            (PackedColor *)realloc(collection->colors, (size_t)capacity * sizeof(PackedColor));
        if (colors == NULL) {
            return 1;
        }
        collection->colors = colors;
        collection->capacity = capacity;
    }
    if (((uint64_t)collection->count + 1) * 2 > (uint64_t)collection->lookup_mask + 1) {
        if (GrowLookup(collection) != 0) {
            return 1;
        }
        i = EmptySlotFor(collection->lookup, collection->lookup_mask, color);
    }
    collection->colors[collection->count] = color;
    collection->lookup[i] = collection->count + 1;
    *slot = collection->count;
    ++collection->count;
    return 0;
}

// ScanPixels for StorePixelColor, which gives a colour equal to the previous
// pixel's the previous pixel's position: inside a run no lookup is made, and
// a long run is copied four pixels (twelve bytes) at a time. The index is
// held in locals, reloaded only after a new colour, because every store to
// indices might otherwise alias it and force a reload per pixel.
static int ScanPixelsWithRuns(size_t count, ColorCollection *collection, const unsigned char *pixels) {
    if (count == 0) return XpmSuccess;
    if (collection->lookup == NULL && GrowLookup(collection) != 0) return XpmNoMemory;
    const unsigned char *source = pixels;
    uint32_t *slot = collection->indices;
    const uint32_t *const end = slot + count;
    const uint32_t *lookup = collection->lookup;
    const PackedColor *colors = collection->colors;
    uint32_t mask = collection->lookup_mask;
    PackedColor last = PackColor(source[2], source[1], source[0]) ^ 1u;  // differs from the first pixel
    while (slot < end) {
        PackedColor color = PackColor(source[2], source[1], source[0]);
        if (color != last) {
            uint32_t i = HomeSlot(color, mask);
            uint32_t entry;
            while ((entry = lookup[i]) != 0 && colors[entry - 1] != color) i = (i + 1) & mask;
            if (entry != 0) {
                *slot = entry - 1;
            } else {
                if (FindOrAddColor(color, collection, slot) != 0) return XpmNoMemory;
                lookup = collection->lookup;
                colors = collection->colors;
                mask = collection->lookup_mask;
            }
            last = color;
            source += 3;
            ++slot;
            continue;
        }
        // A second pixel of one colour: a run has started.
        const uint32_t run_index = slot[-1];
        unsigned char run[12];
        for (int i = 0; i < 12; i += 3) memcpy(run + i, source, 3);
        *slot++ = run_index;
        source += 3;
        while (end - slot >= 4 && memcmp(source, run, 12) == 0) {
            slot[0] = slot[1] = slot[2] = slot[3] = run_index;
            source += 12;
            slot += 4;
        }
    }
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
    free(collection->colors);
    free(collection->indices);
    free(collection->lookup);
    collection->colors = NULL;
    collection->indices = NULL;
    collection->lookup = NULL;
    collection->lookup_mask = 0;
    collection->capacity = 0;
    collection->count = 0;
}
