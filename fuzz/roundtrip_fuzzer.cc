// SPDX-License-Identifier: MIT
// Arbitrary pixels through WriteXpm and back through ReadXpm: the save must
// succeed, the query must report the size and the number of distinct
// colours, and the full read must return the very same pixels.
//
// Input: byte 0 gives the width (1 to 128), byte 1 the mode; the rest are
// pixels. Mode bit 0 clear: the rest is the image, blue, green, red per
// pixel, as many whole rows as it holds. Mode bit 0 set: an image of up to
// 12,000 pixels (20,000 with bit 7 set too) whose colours mix the bytes with
// the pixel's position, so that short inputs reach the two- and
// three-character codes and, past 16,384 colours, the colour collection's
// scan that prefetches its lookup index.
#include <X11/xpm.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "plugin/plugin.h"

namespace {

std::vector<unsigned char> Pixels(const uint8_t *data, size_t size, uint32_t *width, uint32_t *height) {
    std::vector<unsigned char> pixels;
    *width = 1 + data[0] % 128;
    const uint8_t mode = data[1];
    const uint8_t *rest = data + 2;
    size_t n = size - 2;
    if ((mode & 1) == 0) {
        *height = (uint32_t)(n / 3 / *width);
        pixels.assign(rest, rest + (size_t)*width * *height * 3);
        return pixels;
    }
    if (n == 0) {
        *height = 0;
        return pixels;
    }
    const uint32_t most_pixels = (mode & 0x80) ? 20000 : 12000;
    *height = std::min<uint32_t>(most_pixels / *width, 1 + (uint32_t)n * 8);
    const uint32_t spread = 1 + ((mode >> 1) & 0x3f);  // how many positions share a colour
    pixels.resize((size_t)*width * *height * 3);
    for (size_t k = 0; k < (size_t)*width * *height; k++) {
        uint32_t position = (uint32_t)(k / spread) * 2654435761u;
        pixels[3 * k] = (unsigned char)(rest[(3 * k) % n] ^ position);
        pixels[3 * k + 1] = (unsigned char)(rest[(3 * k + 1) % n] ^ (position >> 8));
        pixels[3 * k + 2] = (unsigned char)(rest[(3 * k + 2) % n] ^ (position >> 16));
    }
    return pixels;
}

uint32_t DistinctColours(const std::vector<unsigned char> &pixels) {
    std::vector<uint32_t> colours(pixels.size() / 3);
    for (size_t k = 0; k < colours.size(); k++) {
        colours[k] = pixels[3 * k] | (pixels[3 * k + 1] << 8) | ((uint32_t)pixels[3 * k + 2] << 16);
    }
    std::sort(colours.begin(), colours.end());
    return (uint32_t)(std::unique(colours.begin(), colours.end()) - colours.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    uint32_t width, height;
    std::vector<unsigned char> pixels = Pixels(data, size, &width, &height);
    std::string path = std::string(FuzzScratchDirectory()) + "/round.xpm";
    unlink(path.c_str());
    unsigned char none[3] = {0, 0, 0};  // pixels must not be NULL even for no rows
    HostImage out = {width, height, 0, pixels.empty() ? none : pixels.data()};
    int status = WriteXpmImage(path.c_str(), &out);
    if (height == 0) {
        FUZZ_CHECK(status == XpmFileInvalid);
        FUZZ_CHECK(access(path.c_str(), F_OK) != 0);
        return 0;
    }
    FUZZ_CHECK(status == XpmSuccess);

    HostImage in = {0, 0, 0, nullptr};
    FUZZ_CHECK(ReadXpmImage(path.c_str(), &in) == XpmSuccess);
    FUZZ_CHECK(in.width == width && in.height == height);
    FUZZ_CHECK(in.ncolors == DistinctColours(pixels));
    std::vector<unsigned char> back(pixels.size(), 0x3c);
    in.pixels = back.data();
    FUZZ_CHECK(ReadXpmImage(path.c_str(), &in) == XpmSuccess);
    FUZZ_CHECK(back == pixels);
    return 0;
}
