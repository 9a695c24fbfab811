// Huge pages for the large blocks of the writing conversion. A fresh block
// of many megabytes (the index array of a 4096 x 4096 image is 64 MiB) is
// otherwise faulted in 4 KiB at a time as the scan first writes it: 16,384
// page faults for 64 MiB, which cost more than the writes themselves.
#ifndef XPMPLUGIN_HUGE_PAGES_H
#define XPMPLUGIN_HUGE_PAGES_H

#include <stddef.h>

// Asks the system to back the whole huge pages inside the size bytes at
// block with huge pages when they are first touched. Advice only: nothing
// observable changes, the block stays an ordinary heap block released with
// free(), and where the system has no such pages it does nothing. Call it
// before the block is first written.
void RequestHugePages(void *block, size_t size);

#endif
