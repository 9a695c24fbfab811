// How a save goes: by a rename over the target or in place, and the name
// libXpm writes the new file under.
#ifndef XPMPLUGIN_SAVE_PLAN_H
#define XPMPLUGIN_SAVE_PLAN_H

#include "save/save_target.h"

enum SaveMethod {
    kSaveByRename,  // a new file beside the target, renamed over it when complete
    kSaveInPlace,   // libXpm opens the target itself (and truncates it)
};

// By rename for a new file, or for a regular file that a new one can stand
// in for completely: one link, an owner the process can give, no extended
// attributes or ACLs, and writable (a rename must not let a save through
// that the file's own permissions refuse). In place otherwise.
SaveMethod ChooseSaveMethod(const char *path, const SaveTarget *target);

// folder + "/" + the base name of path with every byte other than an ASCII
// letter, digit, '_', '.' or '-' turned into '_', in memory from malloc;
// NULL when out of memory.
char *TemporaryFilePath(const char *folder, const char *path);

#endif
