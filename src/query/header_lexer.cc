// SPDX-License-Identifier: MIT
#include "query/header_lexer.h"

// The C locale's isspace, whatever locale the host has set: libXpm runs
// under the host's locale too, but files are written in the C locale.
static int IsBlank(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// libXpm keeps the bytes it reads in a plain char array and pushes them back
// from there; with a signed char the byte 0xff becomes EOF on the way back
// and is lost. Reproduced, because it changes what follows a comment.
static void PushBackStored(InputStream *in, int c) {
    InputUngetc(in, (int)(signed char)(unsigned char)c);
}

// Called after bcmt[0] was read. Skips the rest of the comment, or, when the
// next byte does not continue the opener, pushes it back to be read again.
// An opener has at most one byte after its first ("/*"), so a false start
// has read one byte, and one is all the stream needs to push back: after
// each push back the lexer reads again before it pushes back anything else.
static void SkipComment(HeaderLexer *lex) {
    InputStream *in = lex->in;
    int c = InputGetc(in);
    if (lex->bcmt[1] != '\0') {
        if (c != (unsigned char)lex->bcmt[1]) {
            PushBackStored(in, c);
            return;
        }
        c = InputGetc(in);
    }
    // c is the comment's first byte.
    for (;;) {
        const char *s2 = lex->ecmt;
        while (c != (unsigned char)*s2 && c != -1) c = InputGetc(in);
        do {
            c = InputGetc(in);
            s2++;
        } while (c == (unsigned char)*s2 && *s2 != '\0' && c != -1);
        if (*s2 == '\0') {
            PushBackStored(in, c);
            return;
        }
        // An unclosed comment runs to the end of the data.
        if (c == -1) return;
    }
}

unsigned int NextWord(HeaderLexer *lex, char *word, unsigned int limit) {
    InputStream *in = lex->in;
    unsigned int n = 0;
    int c;
    while ((c = InputGetc(in)) != -1 && IsBlank(c) && c != lex->eos) {
    }
    while (!IsBlank(c) && c != lex->eos && c != -1 && n < limit) {
        word[n++] = (char)c;
        c = InputGetc(in);
    }
    InputUngetc(in, c);
    return n;
}

int NextNumber(HeaderLexer *lex, unsigned int *value) {
    char word[kWordLimit];
    unsigned int length = NextWord(lex, word, kWordLimit);
    unsigned int n = 0;
    unsigned int i;
    for (i = 0; i < length && word[i] >= '0' && word[i] <= '9'; i++) {
        n = n * 10u + (unsigned int)(word[i] - '0');
    }
    if (i == 0 || i != length) return 0;
    *value = n;
    return 1;
}

void NextString(HeaderLexer *lex) {
    InputStream *in = lex->in;
    int c;
    if (lex->eos) {
        while ((c = InputGetc(in)) != lex->eos && c != -1) {
        }
    }
    if (lex->bos) {
        while ((c = InputGetc(in)) != lex->bos && c != -1) {
            if (lex->bcmt && c == (unsigned char)lex->bcmt[0]) SkipComment(lex);
        }
    } else if (lex->bcmt) {
        while ((c = InputGetc(in)) == (unsigned char)lex->bcmt[0] && c != -1) SkipComment(lex);
        InputUngetc(in, c);
    }
}
