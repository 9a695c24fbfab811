// Saving a built XpmImage: where libXpm writes it, how the save is finished
// and checked.
#ifndef XPMPLUGIN_SAVE_XPM_H
#define XPMPLUGIN_SAVE_XPM_H

#include "libxpm.h"

// Has libXpm write xpm to path (NULL: standard output) so that the save
// either completes or leaves the target as it was; XpmSuccess only for a
// complete file (as far as a file can be checked: not a device or a pipe).
// XpmOpenFailed, XpmNoMemory or libXpm's own status otherwise.
int SaveXpmImage(const char *path, XpmImage *xpm);

#endif
