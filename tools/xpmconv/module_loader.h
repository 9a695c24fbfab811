// SPDX-License-Identifier: MIT
// Loading the xpmplugin module at run time. Everything that depends on the
// platform's dynamic loader lives behind these functions, in one source file
// per platform (module_loader_posix.cc, module_loader_win32.cc).
#ifndef XPMCONV_MODULE_LOADER_H
#define XPMCONV_MODULE_LOADER_H

#include <string>

#include "xpmplugin.h"

// A loaded module and its two entry points; all null when nothing is loaded.
struct XpmModule {
    void *handle;
    ReadXpmFunction read_xpm;
    WriteXpmFunction write_xpm;
};

// Loads the module at path and resolves ReadXpm and WriteXpm. Returns true
// with module filled, or false with module all null and a one-line reason in
// error.
bool LoadXpmModule(const std::string &path, XpmModule *module, std::string *error);

// Unloads a module filled by LoadXpmModule and nulls it; safe on a null one.
void UnloadXpmModule(XpmModule *module);

#endif
