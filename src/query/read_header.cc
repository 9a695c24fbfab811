// SPDX-License-Identifier: MIT
// The header query: an XPM file's header and values line, read the way
// libXpm's reader reads them, and nothing after.
#include <string.h>

#include "libxpm.h"
#include "query/header_lexer.h"
#include "query/input_stream.h"
#include "query/query.h"

enum Syntax { kNatural, kC, kLisp };

// Which syntax a third XPM2 header word names. libXpm compares only as many
// bytes as the word has, so an empty word is natural syntax and a beginning
// of "Lisp" ("L", "Li", "Lis") is Lisp; strncmp also stops at a NUL byte.
static int SyntaxFromWord(const char *word, unsigned int length, Syntax *syntax) {
    static const char *const kNames[] = {"", "C", "Lisp"};
    static const Syntax kSyntaxes[] = {kNatural, kC, kLisp};
    for (int i = 0; i < 3; i++) {
        if (strncmp(kNames[i], word, length) == 0) {
            *syntax = kSyntaxes[i];
            return 1;
        }
    }
    return 0;
}

// XPM 1 names its format in the second word: the tail from the last
// underscore must be "_format" or a beginning of it.
static int IsFormatName(char *word, unsigned int length) {
    word[length] = '\0';
    const char *tail = strrchr(word, '_');
    return tail && strncmp("_format", tail, length - (unsigned int)(tail - word)) == 0;
}

// Reads the header words of the first line and leaves the lexer at the values.
// XpmSuccess with *xpm1 telling the format, or XpmFileInvalid.
static int ReadHeaderLine(HeaderLexer *lex, char *word, int *xpm1) {
    lex->bos = '\0';
    lex->eos = '\n';
    lex->bcmt = lex->ecmt = nullptr;
    unsigned int l = NextWord(lex, word, kWordLimit);
    Syntax syntax = kC;
    *xpm1 = l == 7 && strncmp("#define", word, 7) == 0;
    if (*xpm1) {
        l = NextWord(lex, word, kWordLimit);
        if (l == 0 || !IsFormatName(word, l)) return XpmFileInvalid;
    } else {
        l = NextWord(lex, word, kWordLimit);
        if (l == 4 && strncmp("XPM2", word, 4) == 0) {
            l = NextWord(lex, word, kWordLimit);
            if (!SyntaxFromWord(word, l, &syntax)) return XpmFileInvalid;
        } else if (!(l == 3 && strncmp("XPM", word, 3) == 0)) {
            return XpmFileInvalid;
        }
    }
    if (syntax == kNatural) {
        lex->bcmt = "!";
        lex->ecmt = "\n";
        NextString(lex);  // the rest of the header line
        lex->bos = '\0';
        lex->eos = '\n';
        return XpmSuccess;
    }
    lex->bcmt = syntax == kC ? "/*" : ";";
    lex->ecmt = syntax == kC ? "*/" : "\n";
    if (*xpm1) {
        NextString(lex);  // the rest of the #define line
        return XpmSuccess;
    }
    lex->bos = '"';
    lex->eos = '\0';
    NextString(lex);  // up to the opening quote of the values string
    lex->eos = '"';
    return XpmSuccess;
}

// XPM 2 and 3: four numbers at the start of the values string. What may
// follow (a hotspot, "XPMEXT") cannot make the header invalid, so it is not
// read at all.
static int ReadValuesLine(HeaderLexer *lex, XpmHeaderValues *v) {
    if (NextNumber(lex, &v->width) && NextNumber(lex, &v->height) && NextNumber(lex, &v->ncolors) &&
        NextNumber(lex, &v->cpp)) {
        return XpmSuccess;
    }
    return XpmFileInvalid;
}

// XPM 1: four "#define NAME VALUE" lines in any order. The first underscore
// of NAME whose tail has the length of one of the four suffixes decides which
// value the line gives, and that tail must then be the suffix itself.
static int ReadDefineLines(HeaderLexer *lex, char *word, XpmHeaderValues *v) {
    static const struct {
        unsigned int length;
        const char *suffix;
    } kSuffixes[] = {{6, "_width"}, {7, "_height"}, {8, "_ncolors"}, {16, "_chars_per_pixel"}};
    unsigned int *targets[] = {&v->width, &v->height, &v->ncolors, &v->cpp};
    int seen[4] = {0, 0, 0, 0};
    for (int line = 0; line < 4; line++) {
        unsigned int l = NextWord(lex, word, kWordLimit);
        if (l != 7 || strncmp("#define", word, 7) != 0) return XpmFileInvalid;
        l = NextWord(lex, word, kWordLimit);
        if (l == 0) return XpmFileInvalid;
        word[l] = '\0';
        const char *ptr = word;
        int which = -1;
        while (which < 0) {
            ptr = strchr(ptr, '_');
            if (!ptr) return XpmFileInvalid;
            unsigned int tail = l - (unsigned int)(ptr - word);
            for (int k = 0; k < 4; k++) {
                if (kSuffixes[k].length == tail) which = k;
            }
            if (which < 0) ptr++;
        }
        if (seen[which] || strncmp(kSuffixes[which].suffix, ptr, kSuffixes[which].length) != 0 ||
            !NextNumber(lex, targets[which])) {
            return XpmFileInvalid;
        }
        seen[which] = 1;
        NextString(lex);  // the rest of the line
    }
    return XpmSuccess;
}

static int ReadHeaderFromStream(InputStream *in, XpmHeaderValues *result) {
    HeaderLexer lex = {in, 0, 0, nullptr, nullptr};
    char word[kWordLimit + 1];
    XpmHeaderValues values = {0, 0, 0, 0};
    int xpm1 = 0;
    int status = ReadHeaderLine(&lex, word, &xpm1);
    if (status == XpmSuccess) {
        status = xpm1 ? ReadDefineLines(&lex, word, &values) : ReadValuesLine(&lex, &values);
    }
    // Data cut short by a lack of memory is not an invalid file.
    if (status != XpmSuccess && in->failure != 0) status = in->failure;
    if (status == XpmSuccess) *result = values;
    return status;
}

// Reads the header from in, which opened with status, and closes it.
static int ReadOpenedStream(int status, InputStream *in, XpmHeaderValues *result) {
    if (status != XpmSuccess) return status;
    status = ReadHeaderFromStream(in, result);
    CloseInputStream(in);
    return status;
}

int ReadXpmHeaderValues(const char *path, XpmHeaderValues *result) {
    InputStream in;
    return ReadOpenedStream(OpenInputStream(path, &in), &in, result);
}

int ReadXpmHeaderValuesFromFile(int fd, XpmHeaderValues *result) {
    InputStream in;
    return ReadOpenedStream(OpenInputStreamOnFile(fd, &in), &in, result);
}

int ReadXpmHeader(const char *path, uint32_t *width, uint32_t *height, uint32_t *ncolors) {
    XpmHeaderValues values;
    int status = ReadXpmHeaderValues(path, &values);
    if (status != XpmSuccess) return status;
    *width = values.width;
    *height = values.height;
    *ncolors = values.ncolors;
    return XpmSuccess;
}
