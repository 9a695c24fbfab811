// Starting and stopping an external decompressor; the only process handling
// in the module, kept apart because it is platform-specific.
#ifndef XPMPLUGIN_DECOMPRESSOR_H
#define XPMPLUGIN_DECOMPRESSOR_H

// Starts /bin/gzip -dqc reading from input_fd, without a shell and without a
// PATH search. XpmSuccess with the read end of its output pipe in
// *output_fd and the process in *child, XpmNoMemory, or XpmOpenFailed;
// input_fd stays the caller's.
int StartDecompressor(int input_fd, int *output_fd, long *child);

// Closes output_fd, ends the child and reaps it.
void StopDecompressor(int output_fd, long child);

#endif
