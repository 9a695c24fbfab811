// SPDX-License-Identifier: MIT
// What differs between platforms about the standard streams.
#ifndef XPMCONV_STANDARD_STREAMS_H
#define XPMCONV_STANDARD_STREAMS_H

// Switches standard input and output to binary, so that image bytes pass
// unchanged (a no-op where text and binary streams are the same).
void UseBinaryStandardStreams();

// Whether standard error is a terminal, where a progress line may be drawn.
bool StandardErrorIsTerminal();

// The multiplication sign for messages: "×" in UTF-8 where terminals take
// it, "x" where the console's code page would show its bytes as two others.
const char *MultiplicationSign();

#endif
