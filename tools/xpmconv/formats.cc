// SPDX-License-Identifier: MIT
#include "formats.h"

#include <string.h>

#include "platform.h"

namespace {

// Works out which image format a file name, a --to word or a file's leading bytes stand for, and
// builds names from formats. Name questions walk the table kFormats, where MatchedLength tells how
// much of a name's end an entry claims; OutputPathFor cuts that much before adding the new
// extension. DetectContent judges the bytes alone, so its answer for a file can differ from what
// the name says. The tables are constant, so no call depends on an earlier one.
struct FormatEntry {
    ImageFormat format;
    const char *name;       // for --to, and the extension after its dot
    const char *extension;  // compared ignoring letter case
    const char *suffix;     // compared exactly after the extension, or ""
};

// Longest extension first, so that ".xpm.gz" is not taken for another.
const FormatEntry kFormats[] = {
    {kFormatXpmGzip, "xpm.gz", ".xpm", ".gz"}, {kFormatXpmCompress, "xpm.Z", ".xpm", ".Z"},
    {kFormatXpm, "xpm", ".xpm", ""},           {kFormatPng, "png", ".png", ""},
    {kFormatPpm, "ppm", ".ppm", ""},           {kFormatPgm, "pgm", ".pgm", ""},
    {kFormatPbm, "pbm", ".pbm", ""},           {kFormatPam, "pam", ".pam", ""},
    {kFormatPnm, "pnm", ".pnm", ""},
};

// A match needs length bytes at offset. The length is stored because both TIFF patterns contain a
// zero byte, where strlen would stop short.
struct Signature {
    size_t offset;
    const char *bytes;
    size_t length;
    const char *foreign;
};

// Formats met often enough that naming them helps more than "not XPM".
const Signature kForeignSignatures[] = {
    {0, "\xff\xd8\xff", 3, "a JPEG image"},
    {0, "GIF87a", 6, "a GIF image"},
    {0, "GIF89a", 6, "a GIF image"},
    {0, "II*\0", 4, "a TIFF image"},
    {0, "MM\0*", 4, "a TIFF image"},
    {8, "WEBP", 4, "a WebP image"},
    {4, "ftypavif", 8, "an AVIF image"},
    {4, "ftypheic", 8, "a HEIF image"},
    {0, "qoif", 4, "a QOI image"},
    {0, "%PDF", 4, "a PDF document"},
    {0, "BM", 2, "a BMP image"},
};

char LowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// tail must already be lower case, since only text is folded. end is where the compared part
// stops, which lets MatchedLength leave out a suffix it has checked exactly; it must not exceed
// text.size().
bool EndsWithFolded(const std::string &text, size_t end, const char *tail) {
    size_t length = strlen(tail);
    if (end < length) return false;
    for (size_t i = 0; i < length; i++) {
        if (LowerCase(text[end - length + i]) != tail[i]) return false;
    }
    return true;
}

// The length of the entry's extension and suffix at the end of name, or 0.
size_t MatchedLength(const std::string &name, const FormatEntry &entry) {
    size_t suffix = strlen(entry.suffix);
    // The suffix is tested first and exactly: for the gzip entry "A.XPM.gz" gives 3 + 4 = 7, while
    // "a.xpm.GZ" gives 0. An empty suffix passes here and leaves the decision to the extension.
    if (name.size() < suffix || name.compare(name.size() - suffix, suffix, entry.suffix) != 0) return 0;
    if (!EndsWithFolded(name, name.size() - suffix, entry.extension)) return 0;
    return suffix + strlen(entry.extension);
}

}  // namespace

bool IsNetpbmBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

ContentKind DetectContent(const unsigned char *head, size_t length) {
    ContentKind kind = {kFormatXpm, nullptr};
    if (length >= 8 && memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        kind.format = kFormatPng;
    } else if (length >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
               (IsNetpbmBlank(head[2]) || head[2] == '#')) {
        // Indexed by the digit less '1', so P1 and P4 both give PBM and P7 gives PAM; the range
        // test on head[1] keeps the index within 0 to 6.
        static const ImageFormat kNetpbm[] = {kFormatPbm, kFormatPgm, kFormatPpm, kFormatPbm,
                                              kFormatPgm, kFormatPpm, kFormatPam};
        kind.format = kNetpbm[head[1] - '1'];
    } else if (length >= 2 && head[0] == 0x1f && head[1] == 0x8b) {
        kind.format = kFormatXpmGzip;
    } else if (length >= 2 && head[0] == 0x1f && head[1] == 0x9d) {
        kind.format = kFormatXpmCompress;
    } else {
        for (const Signature &signature : kForeignSignatures) {
            // The whole pattern must lie within the bytes read: WEBP at offset 8 needs 12 of them.
            // A shorter head skips the entry and can end as kFormatXpm.
            if (length >= signature.offset + signature.length &&
                memcmp(head + signature.offset, signature.bytes, signature.length) == 0) {
                kind.format = kFormatUnknown;
                kind.foreign = signature.foreign;
                break;
            }
        }
    }
    return kind;
}

ImageFormat FormatFromOutputName(const std::string &path) {
    for (const FormatEntry &entry : kFormats) {
        if (MatchedLength(path, entry) != 0) return entry.format;
    }
    return kFormatUnknown;
}

ImageFormat FormatFromName(const std::string &name) {
    for (const FormatEntry &entry : kFormats) {
        std::string dotted = "." + name;
        // Requiring the match to cover all of dotted rejects file names: "png" matches 4 of 4
        // characters, "a.png" only 4 of 6.
        if (MatchedLength(dotted, entry) == dotted.size()) return entry.format;
    }
    // "xpm.z": on the command line the letter case of Z is a slip, not a choice.
    if (name == "xpm.z") return kFormatXpmCompress;
    return kFormatUnknown;
}

const char *FormatName(ImageFormat format) {
    for (const FormatEntry &entry : kFormats) {
        if (entry.format == format) return entry.name;
    }
    return "unknown";
}

std::string FormatTitle(ImageFormat format) {
    std::string title = FormatName(format);
    for (char &c : title) c = (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return title;
}

std::string FormatNameList() {
    std::string list;
    for (const FormatEntry &entry : kFormats) list += (list.empty() ? "" : ", ") + std::string(entry.name);
    return list;
}

ImageFormat XpmFormatForName(const std::string &path) {
    size_t n = path.size();
    // Looks at the compression suffix alone, unlike MatchedLength: "data.gz" counts as gzip here,
    // yet FormatFromOutputName finds no format for it.
    if (n >= 3 && path.compare(n - 3, 3, ".gz") == 0) return kFormatXpmGzip;
    if (n >= 2 && path.compare(n - 2, 2, ".Z") == 0) return kFormatXpmCompress;
    return kFormatXpm;
}

bool IsXpmFormat(ImageFormat format) {
    return format == kFormatXpm || format == kFormatXpmGzip || format == kFormatXpmCompress;
}

bool IsNetpbmFormat(ImageFormat format) {
    return format == kFormatPbm || format == kFormatPgm || format == kFormatPpm || format == kFormatPam ||
           format == kFormatPnm;
}

std::string FileNamePart(const std::string &path) {
    size_t end = FolderPartEnd(path);
    return end == std::string::npos ? path : path.substr(end + 1);
}

std::string OutputPathFor(const std::string &input, const std::string &directory, ImageFormat format) {
    std::string name = FileNamePart(input);
    // At most one ending is cut: "a.xpm.gz" to PNG becomes "a.png", while "photo.jpg", which no
    // entry matches, becomes "photo.jpg.png".
    for (const FormatEntry &entry : kFormats) {
        size_t length = MatchedLength(name, entry);
        // A name that is nothing but the extension keeps it as its stem.
        if (length != 0 && length < name.size()) {
            name.erase(name.size() - length);
            break;
        }
    }
    return InFolder(directory, name + "." + FormatName(format));
}
