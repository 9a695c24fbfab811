// SPDX-License-Identifier: MIT
// The lexical rules of libXpm's file reader (words, strings, comments),
// reproduced closely enough that a file's header and values line read the
// same here as in the full read.
#ifndef XPMPLUGIN_HEADER_LEXER_H
#define XPMPLUGIN_HEADER_LEXER_H

#include <stdio.h>

#include "query/input_stream.h"

// libXpm reads words into BUFSIZ-sized buffers; a longer run of non-blank
// characters is split into several words there, and so it must be here.
// BUFSIZ is the C library's: 8,192 with glibc, 512 with Windows' msvcrt.
enum { kWordLimit = BUFSIZ };

struct HeaderLexer {
    InputStream *in;
    int bos;           // byte that opens a string, 0 when lines are strings
    int eos;           // byte that closes a string, 0 for none
    const char *bcmt;  // comment opener of one or two bytes, or NULL
    const char *ecmt;  // comment closer, or NULL
};

// Skips blanks (not past eos) and copies up to limit non-blank bytes into
// word. Returns the count; 0 when eos or the end of data comes first.
unsigned int NextWord(HeaderLexer *lex, char *word, unsigned int limit);

// Reads the next word as an unsigned decimal number, wrapping modulo 2^32 as
// libXpm does. 1 with *value set, or 0 for an empty or non-digit word.
int NextNumber(HeaderLexer *lex, unsigned int *value);

// Moves to the start of the next string: past the end of the current one
// (when eos is set), then past comments up to the next bos.
void NextString(HeaderLexer *lex);

#endif
