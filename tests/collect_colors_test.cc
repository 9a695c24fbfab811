// SPDX-License-Identifier: MIT
// Colour collection: order of first appearance, per-pixel positions, growth
// of the colour list and its lookup index, and agreement with a plain
// map-based collection.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_pixels.h"
#include "write/write_conversion.h"

namespace {

struct Collected {
    int status = XpmSuccess;
    std::vector<PackedColor> colors;
    std::vector<uint32_t> indices;
};

// Runs CollectColors and copies out what it found, releasing the collection.
Collected Collect(uint32_t width, uint32_t height, const unsigned char *pixels) {
    Collected out;
    ColorCollection collection;
    out.status = CollectColors(width, height, pixels, &collection);
    if (out.status != XpmSuccess) {
        return out;
    }
    EXPECT_EQ(collection.lookup, nullptr) << "the lookup index outlived the scan";
    EXPECT_EQ(collection.direct, nullptr) << "the direct table outlived the scan";
    // Cut back to the colours (one entry for an empty image).
    EXPECT_EQ(collection.capacity, collection.count != 0 ? collection.count : 1u)
        << "colour block not cut back";
    out.colors.assign(collection.colors, collection.colors + collection.count);
    out.indices.assign(collection.indices, collection.indices + (size_t)width * height);
    ReleaseColorCollection(&collection);
    return out;
}

// The collection by the most direct means: an ordered map from colour to
// position, filled in scan order.
Collected ReferenceCollect(const std::vector<PackedColor> &pixels) {
    Collected out;
    std::map<PackedColor, uint32_t> seen;
    for (PackedColor color : pixels) {
        auto found = seen.find(color);
        if (found == seen.end()) {
            found = seen.emplace(color, (uint32_t)out.colors.size()).first;
            out.colors.push_back(color);
        }
        out.indices.push_back(found->second);
    }
    return out;
}

struct SmallImageCase {
    const char *name;
    uint32_t width;
    uint32_t height;
    std::vector<unsigned char> bytes;  // blue, green, red per pixel
    std::vector<PackedColor> colors;
    std::vector<uint32_t> indices;
};

class SmallImageTest : public ::testing::TestWithParam<SmallImageCase> {};

TEST_P(SmallImageTest, CollectsColoursInOrderOfFirstAppearance) {
    const SmallImageCase &c = GetParam();
    ASSERT_EQ(c.bytes.size(), (size_t)c.width * c.height * 3);
    // An empty image must not read its pixels at all: hand it no buffer.
    const unsigned char *pixels = c.bytes.empty() ? nullptr : c.bytes.data();
    Collected got = Collect(c.width, c.height, pixels);
    ASSERT_EQ(got.status, XpmSuccess);
    EXPECT_EQ(got.colors, c.colors);
    EXPECT_EQ(got.indices, c.indices);
}

const SmallImageCase kSmallImages[] = {
    {"ThreeByTwo",
     3,
     2,
     {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x04, 0x05, 0x06, 0xab, 0xcd,
      0xef},
     {0x00010203, 0x00040506, 0x00000000, 0x00abcdef},
     {0, 1, 0, 2, 1, 3}},
    {"SingleColour",
     2,
     3,
     {9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7},
     {0x00090807},
     {0, 0, 0, 0, 0, 0}},
    {"BlackIsAnOrdinaryColour",
     4,
     1,
     {0xff, 0xff, 0xff, 0, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0},
     {0x00ffffff, 0x00000000},
     {0, 1, 0, 1}},
    {"BlackFirst", 1, 3, {0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30}, {0x00000000, 0x00102030}, {0, 0, 1}},
    {"LowestBitOfEachChannel",
     5,
     1,
     {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
     {0x00000000, 0x00010000, 0x00000100, 0x00000001},
     {0, 1, 2, 3, 0}},
    {"HighestBitOfEachChannel",
     3,
     1,
     {0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80},
     {0x00800000, 0x00008000, 0x00000080},
     {0, 1, 2}},
    {"ZeroWidth", 0, 5, {}, {}, {}},
    {"ZeroHeight", 7, 0, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Images, SmallImageTest, ::testing::ValuesIn(kSmallImages),
                         [](const ::testing::TestParamInfo<SmallImageCase> &info) {
                             return std::string(info.param.name);
                         });

class CapacityGrowthTest : public ::testing::TestWithParam<uint32_t> {};

// One row of distinct colours, then the same row again, so that every colour
// is also found again after the colours and their index have moved. The
// first index holds 256 colours; 2,049 and 16,385 pass later growths, and
// 2,097,153 the move from the lookup index to the direct table.
TEST_P(CapacityGrowthTest, FindsEveryColourAgainAfterTheIndexGrew) {
    const uint32_t distinct = GetParam();
    std::vector<PackedColor> pixels;
    for (int row = 0; row < 2; ++row) {
        for (uint32_t i = 0; i < distinct; ++i) {
            pixels.push_back((i * 0x2545f1u) & 0xffffff);
        }
    }
    std::vector<unsigned char> bytes = PixelsFromColors(pixels);
    Collected got = Collect(distinct, 2, bytes.data());
    ASSERT_EQ(got.status, XpmSuccess);
    ASSERT_EQ(got.colors.size(), (size_t)distinct);
    for (uint32_t i = 0; i < distinct; ++i) {
        ASSERT_EQ(got.colors[i], pixels[i]) << "colour " << i;
        ASSERT_EQ(got.indices[i], i) << "first row, pixel " << i;
        ASSERT_EQ(got.indices[distinct + i], i) << "second row, pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, CapacityGrowthTest,
                         ::testing::Values(255u, 256u, 257u, 512u, 513u, 2049u, 16385u, 2097153u));

struct EquivalenceCase {
    const char *name;
    uint32_t width;
    uint32_t height;
    std::vector<PackedColor> (*make)(uint32_t count);
};

// Pixels drawn at random from a palette of 70,000 random colours.
std::vector<PackedColor> RandomFromLargePalette(uint32_t count) {
    std::mt19937 random(1234);
    std::vector<PackedColor> palette(70000);
    for (PackedColor &color : palette) {
        color = random() & 0xffffff;
    }
    std::vector<PackedColor> pixels(count);
    for (PackedColor &pixel : pixels) {
        pixel = palette[random() % palette.size()];
    }
    return pixels;
}

// Runs of 1 to 60 pixels, each run's colour from a palette of 5,000, so that
// runs often repeat a colour seen long before.
std::vector<PackedColor> RandomRuns(uint32_t count) {
    std::mt19937 random(99);
    std::vector<PackedColor> palette(5000);
    for (PackedColor &color : palette) {
        color = random() & 0xffffff;
    }
    std::vector<PackedColor> pixels;
    while (pixels.size() < count) {
        PackedColor color = palette[random() % palette.size()];
        uint32_t run = 1 + random() % 60;
        for (uint32_t i = 0; i < run && pixels.size() < count; ++i) {
            pixels.push_back(color);
        }
    }
    return pixels;
}

// Colours that differ only in their upper bits, and a two-channel gradient:
// the patterns a weak hash of the colour would pile into a few slots.
std::vector<PackedColor> StructuredColours(uint32_t count) {
    std::vector<PackedColor> pixels(count);
    for (uint32_t k = 0; k < count; ++k) {
        pixels[k] = (k % 3 == 0) ? ((k * 7) % 4096) << 12 : ((k % 256) | ((k / 256 % 256) << 8));
    }
    return pixels;
}

// Every pixel of the first tenth a new colour, then only those colours
// again: every growth of the index comes early in the scan.
std::vector<PackedColor> NewColoursFirst(uint32_t count) {
    std::vector<PackedColor> pixels(count);
    const uint32_t fresh = count / 10;
    for (uint32_t k = 0; k < count; ++k) {
        pixels[k] = ((k < fresh ? k : k % fresh) * 0x9e3779b1u) & 0xffffff;
    }
    return pixels;
}

// Two colours, then every pixel of the last tenth a new colour: every
// growth of the index comes late in the scan.
std::vector<PackedColor> NewColoursLast(uint32_t count) {
    std::vector<PackedColor> pixels(count);
    const uint32_t plain = count - count / 10;
    for (uint32_t k = 0; k < count; ++k) {
        pixels[k] = k < plain ? (k / 7 % 2) * 0xffffff : ((k + 2) * 0x9e3779b1u) & 0xffffff;
    }
    return pixels;
}

class EquivalenceTest : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P(EquivalenceTest, MatchesMapBasedCollection) {
    const EquivalenceCase &c = GetParam();
    std::vector<PackedColor> pixels = c.make(c.width * c.height);
    std::vector<unsigned char> bytes = PixelsFromColors(pixels);
    Collected expected = ReferenceCollect(pixels);
    Collected got = Collect(c.width, c.height, bytes.data());
    ASSERT_EQ(got.status, XpmSuccess);
    ASSERT_EQ(got.colors.size(), expected.colors.size());
    EXPECT_TRUE(got.colors == expected.colors);
    EXPECT_TRUE(got.indices == expected.indices);
}

const EquivalenceCase kEquivalenceCases[] = {
    {"RandomFromLargePalette", 300, 300, RandomFromLargePalette},
    {"RandomRuns", 300, 300, RandomRuns},
    {"StructuredColours", 512, 384, StructuredColours},
    {"NewColoursFirst", 600, 500, NewColoursFirst},
    {"NewColoursLast", 600, 500, NewColoursLast},
};

INSTANTIATE_TEST_SUITE_P(Images, EquivalenceTest, ::testing::ValuesIn(kEquivalenceCases),
                         [](const ::testing::TestParamInfo<EquivalenceCase> &info) {
                             return std::string(info.param.name);
                         });

// Under AddressSanitizer the full 4096 x 4096 (16.7 million colours, the
// direct table and its colour block, 128 MiB, with their shadow and
// quarantine) takes too long; it runs without it.
#if defined(__SANITIZE_ADDRESS__)
#define XPMPLUGIN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XPMPLUGIN_UNDER_ASAN 1
#endif
#endif
#ifdef XPMPLUGIN_UNDER_ASAN
const uint32_t kAllDistinctSide = 768;
#else
const uint32_t kAllDistinctSide = 4096;
#endif

// Every pixel its own colour: multiplying by an odd number is a bijection of
// the 24-bit colours, so the colours are all different and scattered.
TEST(CollectColorsTest, AllDistinctColoursGetPositionsInScanOrder) {
    const uint32_t side = kAllDistinctSide;
    const uint32_t count = side * side;
    std::vector<PackedColor> pixels(count);
    for (uint32_t k = 0; k < count; ++k) {
        pixels[k] = (k * 0x2545f1u) & 0xffffff;
    }
    std::vector<unsigned char> bytes = PixelsFromColors(pixels);
    ColorCollection collection;
    ASSERT_EQ(CollectColors(side, side, bytes.data(), &collection), XpmSuccess);
    EXPECT_EQ(collection.count, count);
    uint32_t wrong_colors = 0;
    uint32_t wrong_indices = 0;
    for (uint32_t k = 0; k < count; ++k) {
        wrong_colors += collection.colors[k] != pixels[k];
        wrong_indices += collection.indices[k] != k;
    }
    EXPECT_EQ(wrong_colors, 0u);
    EXPECT_EQ(wrong_indices, 0u);
    ReleaseColorCollection(&collection);
}

// Where size_t has 32 bits (i386, the 32-bit Windows DLL) an index array of
// 2^30 entries or more cannot be counted in it either; that limit also keeps
// the host's 3 bytes a pixel within size_t, which WriteXpm relies on.
TEST(CollectColorsTest, RefusesPixelCountsBeyond32BitsOrBeyondSizeT) {
    const struct {
        uint32_t width;
        uint32_t height;
        bool narrow_only;  // refused only where size_t has 32 bits
    } cases[] = {{65536, 65536, false},  {UINT32_MAX, 2, false},
                 {2, UINT32_MAX, false}, {UINT32_MAX, UINT32_MAX, false},
                 {32768, 32768, true},   {1431655766, 1, true},
                 {40000, 40000, true}};
    unsigned char pixel[3] = {1, 2, 3};
    for (const auto &c : cases) {
        if (c.narrow_only && SIZE_MAX > UINT32_MAX) continue;
        ColorCollection collection;
        EXPECT_EQ(CollectColors(c.width, c.height, pixel, &collection), XpmNoMemory)
            << c.width << " x " << c.height;
        EXPECT_EQ(collection.colors, nullptr);
        EXPECT_EQ(collection.indices, nullptr);
        EXPECT_EQ(collection.lookup, nullptr);
    }
}

// What ScanPixels handed to the store operation, call by call.
struct StoreCall {
    PackedColor color;
    ptrdiff_t slot;
};
std::vector<StoreCall> g_store_calls;
size_t g_fail_at_call = SIZE_MAX;

int RecordingStore(PackedColor color, ColorCollection *collection, uint32_t *slot) {
    g_store_calls.push_back({color, slot - collection->indices});
    return g_store_calls.size() - 1 == g_fail_at_call ? 1 : 0;
}

TEST(ScanPixelsTest, CallsStoreOncePerPixelInScanOrder) {
    const std::vector<unsigned char> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                              0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c};
    uint32_t indices[4] = {0, 0, 0, 0};
    ColorCollection collection = {};
    collection.indices = indices;

    g_store_calls.clear();
    g_fail_at_call = SIZE_MAX;
    ASSERT_EQ(ScanPixels(2, 2, &collection, RecordingStore, bytes.data()), XpmSuccess);
    ASSERT_EQ(g_store_calls.size(), 4u);
    const PackedColor expected[4] = {0x00010203, 0x00040506, 0x00070809, 0x000a0b0c};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(g_store_calls[k].color, expected[k]) << "pixel " << k;
        EXPECT_EQ(g_store_calls[k].slot, (ptrdiff_t)k) << "pixel " << k;
    }

    g_store_calls.clear();
    g_fail_at_call = 1;
    EXPECT_EQ(ScanPixels(2, 2, &collection, RecordingStore, bytes.data()), XpmNoMemory);
    EXPECT_EQ(g_store_calls.size(), 2u) << "pixels after the failing one were read";
    g_fail_at_call = SIZE_MAX;
}

TEST(ReleaseColorCollectionTest, IsSafeOnAZeroedRecordAndWhenRepeated) {
    ColorCollection zeroed = {};
    ReleaseColorCollection(&zeroed);
    EXPECT_EQ(zeroed.colors, nullptr);

    const unsigned char bytes[] = {1, 2, 3};
    ColorCollection collection;
    ASSERT_EQ(CollectColors(1, 1, bytes, &collection), XpmSuccess);
    ReleaseColorCollection(&collection);
    EXPECT_EQ(collection.colors, nullptr);
    EXPECT_EQ(collection.indices, nullptr);
    EXPECT_EQ(collection.lookup, nullptr);
    ReleaseColorCollection(&collection);
}

}  // namespace
