// SPDX-License-Identifier: MIT
// The few file calls the module makes itself, on descriptors of the
// platform's C library: the header query and the decoders read with them,
// the save measures, copies and compresses its files with them. Plain
// functions, so that a port replaces only their one source file.
#ifndef XPMPLUGIN_FILES_H
#define XPMPLUGIN_FILES_H

#include <stddef.h>
#include <stdint.h>

// A descriptor for reading path (not inherited by child processes), or -1.
// On Windows opened as libXpm opens its input (see files_win32.cc).
int OpenFileForReading(const char *path);

// Up to size bytes from the current position; 0 at the end, -1 on error.
long ReadFromFile(int fd, unsigned char *dst, size_t size);

// Writes all size bytes to fd at its position: 1 when they are all
// written, else 0.
int WriteToFile(int fd, const unsigned char *bytes, size_t size);

void CloseFile(int fd);

// 1 with *size set when path is a regular file, 0 when it is something else
// (a device, a pipe), -1 when it cannot be examined (Windows).
int RegularFileSize(const char *path, uint64_t *size);

// Reads exactly size bytes at offset: 1, or 0 when the file ends first or
// a read fails. On Windows the descriptor must be a binary one (the
// save's), and its position moves.
int ReadAllAt(int fd, unsigned char *bytes, size_t size, uint64_t offset);

// Writes all size bytes at offset: 1, or 0 when a write fails (POSIX).
int WriteAllAt(int fd, const unsigned char *bytes, size_t size, uint64_t offset);

#endif
