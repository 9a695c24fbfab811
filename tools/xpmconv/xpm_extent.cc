// SPDX-License-Identifier: MIT
// The strings are counted as libXpm's reader takes them: XPM 3 and XPM 1
// are C text, strings in double quotes between /* */ comments, XPM 3 with a
// values string first and one string per colour entry, XPM 1 with a pair of
// strings per entry (the characters, the colour) and its values in
// #define lines; XPM 2 is lines, "!" starting a comment. Only counts and
// lengths are kept, so a file of any size is read in one pass through
// little memory. zlib reads gzip data and passes plain text through; the
// LZW data of compress(1) stays uncounted.
#include "xpm_extent.h"

#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "platform.h"
#include "report.h"

namespace {

enum Syntax { kSyntaxXpm3, kSyntaxXpm1, kSyntaxXpm2 };

// What the pass through the text has met so far.
struct Counter {
    Syntax syntax;
    uint32_t width;
    uint32_t height;
    uint32_t ncolors;
    uint64_t strings;        // strings met, the values string among them
    uint64_t color_strings;  // strings of colour entries met
    uint64_t cpp;            // characters per pixel; 0 while unknown
    bool extensions;         // an XPMEXT string was met: no rows after it
    bool closed;             // a closing brace since the last string (C text)
    std::string head;        // the first bytes of the string being read
    uint64_t length;         // the length of the string being read
    XpmExtent extent;
};

const size_t kHeadKept = 64;

// Reads the characters per pixel from a values string: "W H N CPP ...".
uint64_t ValuesCpp(const std::string &values) {
    unsigned width = 0, height = 0, ncolors = 0, cpp = 0;
    return sscanf(values.c_str(), "%u %u %u %u", &width, &height, &ncolors, &cpp) == 4 ? cpp : 0;
}

void CountRow(Counter *counter) {
    XpmExtent &extent = counter->extent;
    // Unknown characters per pixel leave every row its full width.
    uint64_t pixels = counter->cpp ? counter->length / counter->cpp : counter->width;
    if (extent.rows == 0) {
        extent.first_pixels = pixels;
        extent.rows_alike = true;
    }
    extent.rows_alike = extent.rows_alike && pixels == extent.first_pixels;
    extent.rows++;
    if (extent.short_row == 0 && extent.rows <= counter->height && pixels < counter->width) {
        extent.short_row = extent.rows;
        extent.short_pixels = pixels;
    }
}

// Takes the string just read (its first bytes in head, its length in
// length) as the values, a colour entry's or a row.
void CountString(Counter *counter) {
    uint64_t index = counter->strings++;
    counter->closed = false;
    bool has_values = counter->syntax != kSyntaxXpm1;
    if (has_values && index == 0) {
        counter->cpp = ValuesCpp(counter->head);
        return;
    }
    uint64_t per_entry = counter->syntax == kSyntaxXpm1 ? 2 : 1;
    if (counter->color_strings < (uint64_t)counter->ncolors * per_entry) {
        // XPM 1 has no values string: the characters of an entry tell cpp.
        if (!has_values && counter->color_strings == 0) counter->cpp = counter->length;
        counter->color_strings++;
        counter->extent.colors = counter->color_strings / per_entry;
        return;
    }
    if (counter->head.compare(0, 6, "XPMEXT") == 0) counter->extensions = true;
    if (!counter->extensions) CountRow(counter);
}

void TakeCharacter(Counter *counter, char c) {
    counter->length++;
    if (counter->head.size() < kHeadKept) counter->head += c;
}

void StartString(Counter *counter) {
    counter->head.clear();
    counter->length = 0;
}

// The C text of XPM 3 and XPM 1.
enum CState { kOutside, kSlash, kComment, kCommentStar, kInString };

void ScanC(Counter *counter, const char *text, size_t length, CState *state) {
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        switch (*state) {
            case kOutside:
                if (c == '"') {
                    StartString(counter);
                    *state = kInString;
                } else if (c == '/') {
                    *state = kSlash;
                } else if (c == '}') {
                    counter->closed = true;
                }
                break;
            case kSlash:
                *state = c == '*' ? kComment : c == '/' ? kSlash : kOutside;
                if (c == '"') {
                    StartString(counter);
                    *state = kInString;
                }
                break;
            case kComment:
                if (c == '*') *state = kCommentStar;
                break;
            case kCommentStar:
                *state = c == '/' ? kOutside : c == '*' ? kCommentStar : kComment;
                break;
            case kInString:
                if (c == '"') {
                    CountString(counter);
                    *state = kOutside;
                } else {
                    TakeCharacter(counter, c);
                }
                break;
        }
    }
}

// The lines of XPM 2: a line that starts with "!" is a comment.
struct LineState {
    bool at_start;
    bool comment;
};

void ScanLines(Counter *counter, const char *text, size_t length, LineState *state) {
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        if (state->at_start) {
            state->at_start = false;
            state->comment = c == '!';
            StartString(counter);
        }
        if (c == '\n') {
            if (!state->comment) CountString(counter);
            state->at_start = true;
        } else if (!state->comment && c != '\r') {
            TakeCharacter(counter, c);
        }
    }
}

// The syntax the first character that is not blank shows.
Syntax SyntaxOf(const char *text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r') continue;
        if (text[i] == '!') return kSyntaxXpm2;
        if (text[i] == '#') return kSyntaxXpm1;
        break;
    }
    return kSyntaxXpm3;
}

std::string Counted(uint64_t count, const char *one, const char *many) {
    return GroupedNumber(count) + " " + (count == 1 ? one : many);
}

}  // namespace

XpmExtent MeasureXpm(const std::string &path, uint32_t width, uint32_t height, uint32_t ncolors) {
    Counter counter = {kSyntaxXpm3, width, height, ncolors, 0, 0, 0, false, false, "", 0, XpmExtent()};
    counter.extent = XpmExtent{false, 0, 0, 0, 0, 0, false, false, false};
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return counter.extent;
    std::string chunk(65536, '\0');
    CState c_state = kOutside;
    LineState line_state = {true, false};
    bool first = true, failed = false;
    for (;;) {
        int got = gzread(file, &chunk[0], (unsigned)chunk.size());
        if (got <= 0) {
            // Data that ends too soon gives what came before it all the same.
            int status = Z_OK;
            gzerror(file, &status);
            if (status == Z_BUF_ERROR) counter.extent.data_cut_off = true;
            failed = (status != Z_OK && status != Z_BUF_ERROR) || (got < 0 && status == Z_OK);
            break;
        }
        if (first) {
            // compress's LZW data, which zlib passes through as it is.
            if (got >= 2 && (unsigned char)chunk[0] == 0x1f && (unsigned char)chunk[1] == 0x9d) failed = true;
            counter.syntax = SyntaxOf(chunk.data(), (size_t)got);
            first = false;
            if (failed) break;
        }
        if (counter.syntax == kSyntaxXpm2) {
            ScanLines(&counter, chunk.data(), (size_t)got, &line_state);
        } else {
            ScanC(&counter, chunk.data(), (size_t)got, &c_state);
        }
    }
    gzclose(file);
    if (failed) return counter.extent;
    // A last line without its line end is a line all the same.
    if (counter.syntax == kSyntaxXpm2 && !line_state.at_start && !line_state.comment) CountString(&counter);
    counter.extent.known = true;
    counter.extent.cut_off =
        counter.extent.data_cut_off ||
        (counter.syntax != kSyntaxXpm2 && (c_state != kOutside || (counter.strings > 0 && !counter.closed)));
    return counter.extent;
}

std::string ShortfallMessage(const std::string &name, const XpmExtent &extent, uint32_t width,
                             uint32_t height, uint32_t ncolors) {
    if (!extent.known) return "";
    std::string lead = name + (extent.cut_off ? " is cut off: it declares " : " declares ");
    std::string size =
        GroupedNumber(width) + " " + MultiplicationSign() + " " + GroupedNumber(height) + " pixels but ";
    // Rows after too few colour entries are taken for entries, as libXpm
    // takes them: the count is of the strings that follow the values.
    if (extent.colors < ncolors) {
        return lead + Counted(ncolors, "colour", "colours") + " but holds only " +
               Counted(extent.colors, "string", "strings") + " for colours and pixels";
    }
    if (extent.rows < height) {
        std::string message = lead + size + "holds " + Counted(extent.rows, "row", "rows");
        if (extent.rows > 0 && extent.rows_alike && extent.first_pixels < width) {
            message += " of " + Counted(extent.first_pixels, "pixel", "pixels");
        }
        return message;
    }
    if (extent.short_row != 0) {
        return lead + size + "its row " + GroupedNumber(extent.short_row) + " holds " +
               Counted(extent.short_pixels, "pixel", "pixels");
    }
    if (extent.data_cut_off) return name + " is cut off: its gzip data ends too soon";
    return "";
}
