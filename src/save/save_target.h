// What a save needs to know about the file it is going to replace, read
// from the file system before libXpm writes anything.
#ifndef XPMPLUGIN_SAVE_TARGET_H
#define XPMPLUGIN_SAVE_TARGET_H

#include <stdint.h>

enum SaveTargetKind {
    kTargetMissing,  // nothing there yet: a new file
    kTargetRegular,  // an existing regular file
    kTargetOther,    // a device, FIFO, directory, a symbolic link that leads
                     // nowhere, or a path that cannot be examined
};

struct SaveTarget {
    SaveTargetKind kind;
    char *path;  // the file a rename replaces: where symbolic links lead
    uint64_t size;
    unsigned int mode;  // permission bits, set-id and sticky bits included
    long owner, group;
    int more_links;      // more than one hard link
    int foreign_owner;   // an owner a new file of this process cannot get
    int extra_metadata;  // extended attributes or an access control list
    int writable;        // the process may write to the file
};

// Fills *target for the file path names. XpmSuccess, or XpmNoMemory with
// nothing to release.
int ExamineSaveTarget(const char *path, SaveTarget *target);

void ReleaseSaveTarget(SaveTarget *target);

#endif
