// SPDX-License-Identifier: MIT
// libXpm's public header, included through here only. Built for Windows
// (FOR_MSW), xpm.h pulls in libXpm's simx.h, which includes <windows.h>,
// declares functions without C linkage and defines lower-case macros that
// would silently rewrite C++ code (index becomes strchr, open _open).
#ifndef XPMPLUGIN_LIBXPM_H
#define XPMPLUGIN_LIBXPM_H

#if defined(FOR_MSW)
// Included first and lean, so that simx.h's own include of it adds nothing
// and no C++ declaration of it ends up inside the extern "C" block.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
extern "C" {
#include <X11/xpm.h>
}
#else
#include <X11/xpm.h>
#endif

#undef open
#undef close
#undef fdopen
#undef index
#undef rindex
#undef strdup
#undef bzero

#endif
