// SPDX-License-Identifier: MIT
#include "query/input_stream.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libxpm.h"

// Zeroing leaves kind at kInputStdin, for which CloseInputStream closes no file; fd and pushback
// need -1 because 0 is a valid descriptor and a valid byte.
static void ResetStream(InputStream *in) {
    memset(in, 0, sizeof *in);
    in->fd = -1;
    in->pushback = -1;
}

// Gives a file stream that opened with status its buffer; on failure
// closes it.
static int StartBuffer(InputStream *in, int status) {
    if (status == XpmSuccess) {
        in->buf = (unsigned char *)malloc(kInputChunk);
        if (!in->buf) status = XpmNoMemory;
    }
    // An open that failed before setting kind still has kInputStdin, so no file is closed.
    if (status != XpmSuccess) CloseInputStream(in);
    return status;
}

int OpenInputStream(const char *path, InputStream *in) {
    ResetStream(in);
    if (!path) {
        in->kind = kInputStdin;
        return XpmSuccess;
    }
    return StartBuffer(in, OpenNamedInput(path, in));
}

int OpenInputStreamOnFile(int fd, InputStream *in) {
    ResetStream(in);
    in->kind = kInputFile;
    in->fd = fd;
    return StartBuffer(in, XpmSuccess);
}

// Returns the first byte itself, so pos starts at 1: a read of 3 bytes leaves 2 for InputGetc.
static int Refill(InputStream *in) {
    if (in->kind == kInputStdin) return getc(stdin);
    long n = ReadInputFile(in);
    if (n <= 0) return -1;
    in->pos = 1;
    in->len = (size_t)n;
    return in->buf[0];
}

int InputGetc(InputStream *in) {
    if (in->pushback >= 0) {
        int c = in->pushback;
        in->pushback = -1;
        return c;
    }
    if (in->pos < in->len) return in->buf[in->pos++];
    if (in->at_end) return -1;
    int c = Refill(in);
    if (c < 0) in->at_end = 1;
    return c;
}

void InputUngetc(InputStream *in, int c) {
    // The mask undoes sign extension: -23 is stored as 233, so InputGetc's test for a non-negative
    // pushback holds.
    if (c != -1) in->pushback = c & 0xff;
}

void CloseInputStream(InputStream *in) {
    if (in->kind != kInputStdin) CloseInputFile(in);
    free(in->buf);
    // Clears buf and kind, so closing again releases nothing twice.
    ResetStream(in);
}
