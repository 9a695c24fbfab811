// SPDX-License-Identifier: MIT
// How much a stream still holds, so that a reader can refuse a short file
// before it allocates what the file's header asks for.
#ifndef XPMCONV_STREAM_SIZE_H
#define XPMCONV_STREAM_SIZE_H

#include <stdint.h>
#include <stdio.h>

// Whether file holds at least bytes more from its position. A stream that
// cannot seek is given the benefit of the doubt; the position is kept.
bool StreamHolds(FILE *file, uint64_t bytes);

#endif
