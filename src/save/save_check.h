// Whether a saved file holds all that libXpm wrote. libXpm's writer ignores
// failed writes and reports success; the length of its output is known
// exactly (written_length.h), so the file is measured against it.
#ifndef XPMPLUGIN_SAVE_CHECK_H
#define XPMPLUGIN_SAVE_CHECK_H

#include "libxpm.h"

// For an uncompressed name: XpmSuccess when path is a regular file of the
// exact length libXpm writes for xpm under that name, or not a regular file
// at all (a device or a pipe cannot be measured); else XpmOpenFailed.
int CheckSavedFile(const char *path, const XpmImage *xpm);

#endif
