// The few file operations the module does itself, behind plain functions so
// that a port replaces only their one source file.
#ifndef XPMPLUGIN_FILE_ACCESS_H
#define XPMPLUGIN_FILE_ACCESS_H

#include <stddef.h>
#include <stdint.h>

// A descriptor for reading path (not inherited by child processes), or -1.
int OpenFileForReading(const char *path);

// Up to size bytes from the current position; 0 at the end, -1 on error.
long ReadFromFile(int fd, unsigned char *dst, size_t size);

// 1 when the file's first two bytes are those given, without moving the read
// position; 0 otherwise, also when the file cannot be read that way.
int FileStartsWith(int fd, unsigned char first, unsigned char second);

// Moves the read position back to the file's start; 1 on success.
int RewindFile(int fd);

void CloseFile(int fd);

// 1 with *size set when path is a regular file, 0 when it is something else
// (a device, a pipe), -1 when it cannot be examined.
int RegularFileSize(const char *path, uint64_t *size);

#endif
