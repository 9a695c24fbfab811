// Waiting for another process to finish writing a file: libXpm's compressor
// writes the file after libXpm has returned, as a process the module cannot
// wait for (it is not the caller's child). Its last close of the file is
// the moment the file is complete.
#ifndef XPMPLUGIN_FILE_WRITERS_H
#define XPMPLUGIN_FILE_WRITERS_H

// 0 when no process has path open for writing any more, 1 while one does,
// -1 when that cannot be told here. Only for a file in the save's private
// folder: the look takes a lease for an instant, and a lease broken by
// someone opening the file meanwhile would signal the host.
int FileHasWriters(const char *path);

// Sleeps ms milliseconds; a signal does not cut the sleep short.
void SleepMilliseconds(int ms);

#endif
