// Watching a file that another process writes: libXpm's compressor writes
// the file after libXpm has returned, as a process the module cannot wait
// for (it is not the caller's child). Its last close of the file is the
// moment the file is complete.
#ifndef XPMPLUGIN_OUTPUT_WATCH_H
#define XPMPLUGIN_OUTPUT_WATCH_H

struct OutputWatch {
    int fd;  // -1: no watch could be set; waiting is then plain sleeping
};

enum OutputEvent {
    kOutputClosed,   // the last descriptor writing to the file was closed
    kOutputWritten,  // the file was written to, and is still open
    kOutputQuiet,    // nothing seen (or, without a watch, time passed)
};

// Watches path, a file or a folder holding the file (then any file in it
// counts), from now on. Never fails: without a watch the waiting polls.
void StartOutputWatch(const char *path, OutputWatch *watch);

// Sleeps until the next event or for timeout_ms, without using the CPU.
OutputEvent WaitForOutput(OutputWatch *watch, int timeout_ms);

void StopOutputWatch(OutputWatch *watch);

#endif
